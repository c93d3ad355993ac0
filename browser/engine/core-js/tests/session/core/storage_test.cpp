// Script storage: storage origins, the Storage natives and the round trip of
// both kinds through a backend.
#include <gtest/gtest.h>

#include <map>

#include "core_js/host/storage_host.h"
#include "core_js/session/session.h"
#include "core_js/bridges/storage.h"
#include "core_js/host/page_state.h"
#include "session_test_util.h"

namespace {

using namespace session_test;
namespace vm = core_js::vm;
namespace sh = core_js::storage_host;

// A backend over a map shared with the test, recording every call.
struct MockBackend : sh::StorageBackend {
  struct Log {
    std::map<std::pair<std::string, std::string>, std::string> stored;
    std::vector<std::string> calls;
  };
  explicit MockBackend(Log& log) : log(log) {}
  std::optional<std::string> load(std::string_view origin, std::string_view kind) override {
    log.calls.push_back("load " + std::string(origin) + " " + std::string(kind));
    // A pair with no entry gives nullopt, which tells the host that nothing was stored. That
    // differs from returning an entry whose text is empty.
    auto it = log.stored.find({std::string(origin), std::string(kind)});
    if (it == log.stored.end()) return std::nullopt;
    return it->second;
  }
  void store(std::string_view origin, std::string_view kind, std::string_view json) override {
    log.calls.push_back("store " + std::string(origin) + " " + std::string(kind));
    // Assigning through the subscript replaces the earlier text, so the map holds just the latest
    // text for an origin and kind. The order of writes has to be read from `calls`.
    log.stored[{std::string(origin), std::string(kind)}] = std::string(json);
  }
  // A reference, because the host takes ownership of the backend while the test goes on reading
  // the log. The log therefore has to outlive the installed backend.
  Log& log;
};

class Storage : public ::testing::Test {
 protected:
  void SetUp() override { sh::set_storage_backend(std::make_unique<MockBackend>(log_)); }
  void TearDown() override {
    // The backend refers to `log_`, so it is uninstalled here, before the fixture and its log are
    // destroyed.
    sh::set_storage_backend(nullptr);
    auto& r = vm::page_registries();
    r.DOCUMENT_URL.reset();
    r.LOCAL_STORAGE.clear();
    r.SESSION_STORAGE.clear();
    r.IDB.clear();
    r.STORAGE_ORIGIN.reset();
  }
  // A page load's storage steps for the URL.
  void load_page(std::string_view url) {
    // Emptying the in-memory maps first means that whatever a test finds after the load came from
    // the backend. The URL has to be set before the restore, which takes the storage origin from
    // it. Session storage is left as it is.
    auto& r = vm::page_registries();
    r.LOCAL_STORAGE.clear();
    r.IDB.clear();
    vm::set_document_url(url);
    vm::restore_storage();
  }
  static std::string call(const Value& storage, std::string_view method, std::vector<Value> args) {
    // The method is looked up on the storage object and called with that same object as `this`, as
    // script code would do it.
    return call_text_this(storage, member(storage, method), std::move(args));
  }
  static std::string call_text_this(const Value& self, const Value& f, std::vector<Value> args) {
    auto r = f.native_fn()(self, args);
    // Unlike `call_text`, this drops the thrown value, so a failing call shows up as the bare word
    // "throws".
    return r ? r->display_string() : "throws";
  }
  MockBackend::Log log_;
};

TEST(StorageOrigin, HttpAndHttpsWithAHostOnly) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  // The origin is scheme, host and port without path or query. A port is left out when it is the
  // scheme's default, so http with 80 and https with 443 lose it while https with 444 keeps it.
  // Schemes other than http and https give no origin.
  const Case cases[] = {
      {"https://a.example/x?y", "https://a.example"},
      {"http://a.example:8080/", "http://a.example:8080"},
      {"http://a.example:80/", "http://a.example"},
      {"https://a.example:443/", "https://a.example"},
      {"https://a.example:444/", "https://a.example:444"},
      {"file:///tmp/a.html", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"about:blank", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vm::storage_origin(c.url), c.origin) << c.url;
}

TEST_F(Storage, LocalRoundTripThroughTheBackend) {
  load_page("https://a.example/");
  const Value local = vm::make_storage(true);
  // The number is turned into text on the way in: `getItem` gives "1" and the stored JSON holds
  // "1" in quotes.
  call(local, "setItem", {str("k"), num(1)});
  call(local, "setItem", {str("q\"uote"), str("v")});
  EXPECT_EQ(call(local, "getItem", {str("k")}), "1");
  EXPECT_EQ(call(local, "getItem", {str("missing")}), "null");
  // The length is read by calling its getter native directly, since `call` only invokes functions
  // and does not read properties.
  EXPECT_EQ(call(local, "__get_length", {}), "2");
  EXPECT_EQ(call(local, "key", {num(0)}), "k");
  EXPECT_EQ(call(local, "key", {num(5)}), "null");
  // No explicit save comes before this check, so `setItem` itself writes the whole map to the
  // backend. The quote inside the second key has to come out escaped.
  EXPECT_EQ((log_.stored[{"https://a.example", "local"}]), R"({"k":"1","q\"uote":"v"})");
  call(local, "removeItem", {str("q\"uote")});
  EXPECT_EQ((log_.stored[{"https://a.example", "local"}]), R"({"k":"1"})");
  // The next page of the origin sees the stored items.
  load_page("https://a.example/other");
  // `load_page` emptied the map, so the item can only have come back from the backend. The path
  // differs from the first load, but the origin is the same.
  EXPECT_EQ(vm::page_registries().LOCAL_STORAGE, (std::map<std::string, std::string>{{"k", "1"}}));
}

TEST_F(Storage, IdbRoundTripThroughTheBackend) {
  // Of the five records in store "s" only k1 and k4 are usable: k2's text is not JSON, k3 has no
  // value and the fourth has a number as its key. Store "t" is not a list, and "old" has a version
  // that is not a number and stores that are not an object.
  log_.stored[{"https://a.example", "idb"}] =
      R"({"db":{"version":3,"stores":{"s":[["k1","{\"a\":1}"],["k2","not json"],["k3"],[1,"2"],["k4","[2]"]],)"
      R"("t":5}},"old":{"version":"x","stores":7}})";
  load_page("https://a.example/");
  auto& idb = vm::page_registries().IDB;
  ASSERT_EQ(idb.size(), 2u);
  EXPECT_EQ(idb["db"].version, 3);
  // A version that cannot be read falls back to 1, and the database itself is kept instead of
  // being dropped.
  EXPECT_EQ(idb["old"].version, 1);
  EXPECT_TRUE(idb["old"].stores.empty());
  ASSERT_EQ(idb["db"].stores["s"].size(), 2u);
  EXPECT_EQ(idb["db"].stores["s"][0].first, "k1");
  EXPECT_EQ(idb["db"].stores["s"][1].first, "k4");
  EXPECT_TRUE(idb["db"].stores["t"].empty());
  // Persisting writes what the restore kept, not the text it read: the three bad records are gone,
  // "t" has become an empty list, and "old" has version 1 and no stores.
  vm::persist_idb();
  EXPECT_EQ((log_.stored[{"https://a.example", "idb"}]),
            R"({"db":{"version":3,"stores":{"s":[["k1","{\"a\":1}"],["k4","[2]"]],"t":[]}},)"
            R"("old":{"version":1,"stores":{}}})");
  // Loading the rewritten text again has to give the same two records, which shows that the
  // written form can be read back.
  load_page("https://a.example/");
  EXPECT_EQ(vm::page_registries().IDB["db"].stores["s"].size(), 2u);
}

TEST_F(Storage, LocalRestoreKeepsStringsOnly) {
  // Values that are not strings are dropped on restore and not converted, unlike in `setItem`,
  // which turns a number into text.
  log_.stored[{"https://a.example", "local"}] = R"({"a":"1","n":2,"o":{},"b":"x"})";
  load_page("https://a.example/");
  EXPECT_EQ(vm::page_registries().LOCAL_STORAGE, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x"}}));
}

TEST_F(Storage, UnreadableStoredTextStartsEmpty) {
  // "[1,2]" and "\"s\"" are valid JSON but not objects, so parsing alone is not enough to accept a
  // stored text.
  for (const char* text : {"not json", "[1,2]", "\"s\"", ""}) {
    log_.stored[{"https://a.example", "local"}] = text;
    load_page("https://a.example/");
    EXPECT_TRUE(vm::page_registries().LOCAL_STORAGE.empty()) << text;
  }
}

TEST_F(Storage, PagesWithoutAnOriginNeverCallTheBackend) {
  load_page("file:///tmp/a.html");
  call(vm::make_storage(true), "setItem", {str("k"), str("v")});
  EXPECT_TRUE(log_.calls.empty());
  // The item still lives in memory for the page; only the backend is left out.
  EXPECT_EQ(vm::page_registries().LOCAL_STORAGE.size(), 1u);
}

TEST_F(Storage, SessionStorageIsNeverStored) {
  load_page("https://a.example/");
  // Loading the page makes backend calls of its own, so the log is emptied to leave just those of
  // the session storage.
  log_.calls.clear();
  const Value session = vm::make_storage(false);
  call(session, "setItem", {str("k"), str("v")});
  call(session, "clear", {});
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(Storage, TheOriginIsTheOneTakenAtLoad) {
  load_page("https://a.example/");
  // Changing the URL after the load does not move the storage: the origin was fixed during the
  // restore, so the item is stored under a.example.
  vm::set_document_url("https://b.example/");
  call(vm::make_storage(true), "setItem", {str("k"), str("v")});
  EXPECT_TRUE(log_.stored.contains({"https://a.example", "local"}));
  EXPECT_FALSE(log_.stored.contains({"https://b.example", "local"}));
}

TEST_F(Storage, StoringTwiceKeepsTheSecondText) {
  load_page("https://a.example/");
  const Value local = vm::make_storage(true);
  call(local, "setItem", {str("k"), str("1")});
  call(local, "clear", {});
  // `clear` stores an empty object over the earlier text and does not remove the backend's entry.
  EXPECT_EQ((log_.stored[{"https://a.example", "local"}]), "{}");
}

}  // namespace
