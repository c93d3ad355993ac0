// Web Storage, IndexedDB and the script cookie jar, with persistence through
// an in-memory storage backend across page loads.
#include <gtest/gtest.h>

#include "core_js/webio/net.h"
#include "core_js/dom/cookies.h"
#include "core_js/bridges/storage.h"
#include "core_js/host/page_state.h"
#include "net_test_util.h"

namespace {

using namespace net_test;

// Installs a memory backend before each test and gives the test its own hold on the map behind it,
// so a test can read or plant the persisted text directly.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemoryBackend::Store>();
    // The host takes ownership of the backend, but the map is shared, so store_ stays usable
    // whatever happens to the backend.
    core_js::storage_host::set_storage_backend(std::make_unique<MemoryBackend>(store_));
  }
  // The backend setting is global to the process and is cleared so that later tests do not write
  // into this test's map.
  void TearDown() override { core_js::storage_host::set_storage_backend(nullptr); }
  // The session ends with the call, so the next call is a fresh page and shares only the stored
  // text with this one.
  std::vector<std::string> at(const std::string& url, const std::string& script) {
    vm::Session s = load(script, url);
    s.pump();
    return console_texts();
  }
  std::shared_ptr<MemoryBackend::Store> store_;
};

TEST_F(Storage, ItemsKeysAndLength) {
  EXPECT_EQ(at("http://a.test/",
               "localStorage.setItem('b', 1); localStorage.setItem('a'); localStorage.setItem('\\u00e9', 'e');"
               "var s = localStorage;"
               "console.log(s.getItem('b') + ' ' + typeof s.getItem('b') + ' ' + s.getItem('a') + ' ' + s.getItem('zz') + ' ' + s.length);"
               "console.log([s.key(0), s.key(2), s.key(3), s.key(-1), s.key(NaN), s.key(), s.key(1.9), s.key(1e30)].join());"
               "s.foo = 'bar'; console.log(s.getItem('foo') + ' ' + window.localStorage.getItem('b') + ' ' +"
               "  (window.localStorage !== window.localStorage));"
               "sessionStorage.setItem('x', 'y'); console.log(sessionStorage.length + ' ' + localStorage.getItem('x'));"
               "var fake = {__local__: 1, getItem: localStorage.getItem}; console.log(fake.getItem('x'));"),
            (std::vector<std::string>{"1 string undefined null 3", "a,\u00e9,,a,a,a,b,", "null 1 true", "1 null", "y"}));
}

TEST_F(Storage, PersistsPerOriginAndKeepsDoubleUnderscoreKeys) {
  at("http://a.test:8080/x",
     "localStorage.setItem('k', 'v'); localStorage.setItem('__x', 'kept'); sessionStorage.setItem('s', '1');");
  // The map key is the origin with its explicit port plus the kind of storage, and the text is
  // there once the page call has returned.
  EXPECT_TRUE(store_->contains({"http://a.test:8080", "local"}));
  EXPECT_EQ(at("http://a.test:8080/other", "console.log(localStorage.getItem('k') + ' ' + localStorage.getItem('__x') + ' ' +"
                                           "  sessionStorage.getItem('s'));"),
            (std::vector<std::string>{"v kept null"}));
  // Another port, and on the next line another scheme, is a separate origin and starts empty.
  EXPECT_EQ(at("http://a.test:8081/", "console.log(localStorage.length);"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(at("https://a.test:8080/", "console.log(localStorage.length);"), (std::vector<std::string>{"0"}));
  // A number member is dropped at load; removeItem of nothing still writes.
  (*store_)[{"http://b.test", "local"}] = "{\"n\":1,\"s\":\"t\"}";
  EXPECT_EQ(at("http://b.test/", "console.log(localStorage.length + ' ' + localStorage.getItem('s'));"
                                 "localStorage.removeItem('missing');"),
            (std::vector<std::string>{"1 t"}));
  // The planted number member is gone from the text as well, because the write caused by
  // removeItem saved only what had been loaded.
  EXPECT_EQ(((*store_)[{"http://b.test", "local"}]), "{\"s\":\"t\"}");
  // No origin: never written.
  at("file:///tmp/x.html", "localStorage.setItem('f', '1');");
  at("data:text/html,x", "localStorage.setItem('f', '1');");
  // The two entries are a.test:8080 and b.test. The pages that only read a length added none, and
  // neither did the file and data pages.
  EXPECT_EQ(store_->size(), 2u);
}

TEST(StorageOrigin, ProtocolHostAndExplicitPort) {
  EXPECT_EQ(vm::storage_origin("http://A.test:80/x"), "http://a.test");
  EXPECT_EQ(vm::storage_origin("https://a.test:444/"), "https://a.test:444");
  EXPECT_EQ(vm::storage_origin("ws://a.test/"), std::nullopt);
  EXPECT_EQ(vm::storage_origin("about:blank"), std::nullopt);
  EXPECT_EQ(vm::storage_origin(""), std::nullopt);
}

// A put without a key takes the object's id, here 5, or else the next "auto-N". A deleted number
// is not used again: after auto-0 is removed, add gives auto-2. The explicit key auto-9 does not
// move the counter within the page, so the next one is auto-3. The object under 'o' is held by
// reference and shows the later v = 2. Of two requests made in a row, the handler of the later one
// runs first.
TEST_F(Storage, IndexedDbRecordsKeysAndDeliveryOrder) {
  EXPECT_EQ(at("http://a.test/",
               "var order = [];"
               "var req = indexedDB.open('app', 2);"
               "req.onupgradeneeded = function (e) { order.push('up ' + (this === req.result) + ' ' + e.type);"
               "  this.createObjectStore('notes'); };"
               "req.onsuccess = function (e) { order.push('ok ' + (this === req) + ' ' + (e.target === req));"
               "  var st = req.result.transaction('notes').objectStore('notes');"
               "  var k1 = st.put('a').result, k2 = st.put('b').result, k3 = st.put({id: 5, v: 1}).result;"
               "  st.delete(k1); var k4 = st.add('c').result; var k5 = st.put('d', 'auto-9').result; var k6 = st.put('e').result;"
               "  var obj = {v: 1}; st.put(obj, 'o'); obj.v = 2;"
               "  st.put(function () {}, 'fn');"
               "  console.log([k1, k2, k3, k4, k5, k6].join() + ' ' + st.get('o').result.v + ' ' + typeof st.get('fn').result +"
               "    ' ' + st.get('none').result + ' ' + st.getAll().result.length + ' ' +"
               "    req.result.transaction().objectStore('nope').getAll().result.length +"
               "    ' ' + req.result.objectStoreNames.length + ' ' + req.result.version);"
               "  st.get('auto-1').onsuccess = function () { order.push('first'); };"
               "  st.get('auto-1').onsuccess = function () { order.push('second'); };"
               "  setTimeout(function () { console.log(order.join('|')); }, 0);"
               "};"),
            (std::vector<std::string>{"auto-0,auto-1,5,auto-2,auto-9,auto-3 2 function undefined 7 0 0 2",
                                      "up true success|ok true true|second|first"}));
  // After a reload: values from JSON, the function gone, the version kept, the
  // counter above the highest stored "auto-N".
  EXPECT_EQ(at("http://a.test/",
               "var req = indexedDB.open('app', 7);"
               "req.onsuccess = function () { var st = req.result.transaction('notes').objectStore('notes');"
               "  console.log(st.getAll().result.length + ' ' + st.get('o').result.v + ' ' + st.get('fn').result + ' ' +"
               "    req.result.version + ' ' + st.put('f').result); };"),
            (std::vector<std::string>{"6 2 undefined 7 auto-10"}));
  // The second page asked for version 7 and then stored a record, and the text still holds the
  // original version 2.
  const std::string& idb = (*store_)[{"http://a.test", "idb"}];
  EXPECT_NE(idb.find("\"app\":{\"version\":2,"), std::string::npos) << idb;
}

// Database and store names starting with "__" are persisted, while a record member starting with
// "__" is left out of the saved JSON. The script uses open().result at once, so the result must be
// available before the success event.
TEST_F(Storage, IndexedDbDoubleUnderscoreNamesPersistAndMalformedEntriesSkipped) {
  at("http://a.test/", "indexedDB.open('__db'); var st = indexedDB.open('__db').result.createObjectStore('__st');"
                       "st.put({__hidden: 1, shown: 2}, 'k');");
  EXPECT_EQ(at("http://a.test/", "var st = indexedDB.open('__db').result.transaction().objectStore('__st');"
                                 "console.log(JSON.stringify(st.getAll().result));"),
            (std::vector<std::string>{"[{\"shown\":2}]"}));
  (*store_)[{"http://c.test", "idb"}] =
      "{\"d\":{\"version\":\"x\",\"stores\":{\"s\":[[\"a\",\"1\"],[1,\"2\"],[\"b\",\"{\"],\"junk\",[\"c\",\"[3]\"]]}},\"e\":5}";
  // Only well-formed records survive: 'a' gives 1 and 'c' gives [3]. The record with a number as
  // key, the one whose text "{" does not parse and the bare string are skipped one by one, without
  // losing the rest of the store.
  EXPECT_EQ(at("http://c.test/", "var d = indexedDB.open('d', 9).result;"
                                 "console.log(JSON.stringify(d.transaction().objectStore('s').getAll().result));"
                                 "indexedDB.deleteDatabase('d');"),
            (std::vector<std::string>{"[1,[3]]"}));
}

// A NaN version must not make the persisted text unreadable (losing every database).
TEST_F(Storage, IndexedDbNonFiniteVersionKeepsThePersistedTextReadable) {
  // 'abc' becomes NaN as a version, and JSON has no way to write NaN. The second page must still
  // find the record of the other database, which shares the same text.
  at("http://a.test/", "indexedDB.open('keep').result.createObjectStore('s').put('v', 'k');"
                       "indexedDB.open('odd', 'abc').result.createObjectStore('t');");
  EXPECT_EQ(at("http://a.test/", "var d = indexedDB.open('keep').result; var o = indexedDB.open('odd', 3).result;"
                                 "console.log(d.transaction().objectStore('s').get('k').result);"),
            (std::vector<std::string>{"v"}));
  // The version is written as null, which keeps the text valid JSON.
  EXPECT_NE(((*store_)[{"http://a.test", "idb"}].find("\"odd\":{\"version\":null,")), std::string::npos);
}

// Each row applies its writes in order to an empty jar and compares the whole cookie string.
TEST(CookieJar, AssignmentsTable) {
  struct Case {
    std::vector<std::string> writes;
    std::string jar;
  };
  // A repeated name replaces the value in its old place, so a=3 stays before b=2, and names differ
  // by case. Only the part before the first semicolon can set a cookie, and it is split at its
  // first equals sign, so "a=b=c;d" gives "b=c" and "x;a=1" sets nothing. Trimming covers Unicode
  // spaces too. Of two max-age attributes the later one counts, a value that is no number is
  // ignored, and zero or less deletes.
  const std::vector<Case> cases = {
      {{"a=1", "b=2"}, "a=1; b=2"},
      {{"a=1", "b=2", "a=3"}, "a=3; b=2"},
      {{" a = 1 ; Path=/"}, "a=1"},
      {{"\u00a0a\u2003=\u30001"}, "a=1"},
      {{"a=1", "a=1; Max-Age=0"}, ""},
      {{"a=1", "a=2; max-age=-5"}, ""},
      {{"a=1", "a=1; expires=Thu, 01 Jan 1970 00:00:00 GMT"}, ""},
      // An Expires date in the past deletes, whatever its year; the date is
      // read as RFC 6265 reads cookie dates (what chromium keeps, in the comments).
      {{"a=1", "a=1; expires=Wed, 16 Dec 2020 18:01:31 GMT"}, ""},
      {{"a=1", "a=1; Expires=Sunday, 06-Nov-94 08:49:37 GMT"}, ""},
      {{"a=1", "a=1; expires=sun nov 6 08:49:37 1994"}, ""},
      {{"a=1; expires=Fri, 01 Jan 2100 00:00:00 GMT"}, "a=1"},
      {{"a=1; expires=Fri, 01 Jan 30 00:00:00 GMT"}, "a=1"},    // two-digit 30 is 2030
      {{"a=1; expires=yesterday"}, "a=1"},                      // no date: kept as a session cookie
      {{"a=1; expires=Wed, 32 Dec 2020 18:01:31 GMT"}, "a=1"},  // day 32: no date
      {{"a=1; max-age=abc"}, "a=1"},
      {{"a=1; max-age=99999999999999999999"}, "a=1"},
      {{"a=1; max-age=+-1"}, "a=1"},
      {{"a=1; max-age= +0 "}, ""},
      {{"a=1; max-age=5; max-age=0"}, ""},
      {{"a=1; ma=0; max-age=1"}, "a=1"},
      {{"novalue", "=x", " =y"}, ""},
      {{"a="}, "a="},
      {{"A=1", "a=2"}, "A=1; a=2"},
      {{"a=b=c;d"}, "a=b=c"},
      {{"x;a=1"}, ""},
  };
  for (const Case& c : cases) {
    // The jar is shared by the whole process, so it must be emptied or cookies from the previous
    // row would show up in this one.
    vm::page_registries().COOKIE_JAR.clear();
    for (const std::string& w : c.writes) vm::cookie_write(w);
    EXPECT_EQ(vm::cookie_read(), c.jar) << c.writes.front();
  }
}

// The cookies are written after the first load, because loading a page empties the jar and would
// discard them.
TEST(CookieJar, DocumentCookieReadsTheJarAndPageLoadEmptiesIt) {
  vm::Session s = load("", "http://a.test/");
  vm::cookie_write("a=1");
  vm::cookie_write("b=2");
  run(s, "console.log(document.cookie);");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"a=1; b=2"}));
  // The second load uses the same URL, so the empty result comes from the load itself and not from
  // a change of site.
  vm::Session next = load("console.log('[' + document.cookie + ']');", "http://a.test/");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"[]"}));
  EXPECT_TRUE(vm::page_registries().COOKIE_JAR.empty());
}

}  // namespace
