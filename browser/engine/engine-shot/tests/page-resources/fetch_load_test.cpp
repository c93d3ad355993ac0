// The fetch layer carries its context's page load: the parallel workers and
// the media threads record into, and are answered by, the load of the context
// that started them, never another thread's.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "core_net/capture.h"
#include "core_net/load_context.h"
#include "engine_shot/fetch.h"
#include "fixtures.h"

namespace {

using namespace page_resources_test;
namespace capture = core_net::capture;
using core_net::LoadScope;
using engine_shot::FetchContext;
using std::chrono::milliseconds;

std::set<std::string> keys_of(const capture::CaptureMap& map) {
  std::set<std::string> keys;
  for (const auto& [key, response] : map) keys.insert(key);
  return keys;
}

class FetchLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "root/a.txt", "alpha");
    server = std::make_unique<ResourceServer>(dir / "root");
    ASSERT_TRUE(server->running());
  }
  std::string href(const std::string& path) const { return server->base() + path; }
  engine_shot::RequestList list_of(const std::vector<std::string>& paths) const {
    engine_shot::RequestList list;
    for (std::size_t i = 0; i < paths.size(); ++i) list.emplace_back(i, url(href(paths[i])));
    return list;
  }
  std::set<std::string> keys_for(const std::vector<std::string>& paths) const {
    std::set<std::string> keys;
    for (const auto& p : paths) keys.insert("GET " + href(p));
    return keys;
  }
  TempDir dir;
  std::unique_ptr<ResourceServer> server;
};

TEST_F(FetchLoad, ParallelAndMediaFetchesRecordIntoTheLoadThatStartedThem) {
  static const FastClock fast(4);  // a 1.5 s media window; outlives the detached threads
  auto paths = [](const std::string& who) {
    std::vector<std::string> p;
    for (int i = 0; i < 6; ++i) p.push_back("/slow/20/a.txt?" + who + std::to_string(i));
    return p;
  };
  auto media = [](const std::string& who) {
    return std::vector<std::string>{"/files/a.txt?media-" + who, "/slow/30/a.txt?media-" + who};
  };
  capture::start_recording();  // process-wide: nobody here may record into it
  std::map<std::string, capture::CaptureMap> recorded;
  std::map<std::string, std::size_t> got;
  std::mutex mu;
  auto load_page = [&](const std::string& who) {
    auto load = core_net::new_load();
    capture::start_recording(*load);
    LoadScope scope(load);
    FetchContext ctx;  // takes the current load
    ctx.clock = &fast;
    EXPECT_EQ(ctx.load, load);
    auto results = engine_shot::fetch_resources_parallel(list_of(paths(who)), ctx.after(milliseconds(45000)), ctx);
    auto videos = engine_shot::fetch_videos_bounded(list_of(media(who)), ctx);
    std::lock_guard lock(mu);
    got[who] = results.size() + videos.size();
    recorded[who] = capture::take_recording(*load);
  };
  std::thread a(load_page, "a");
  std::thread b(load_page, "b");
  a.join();
  b.join();
  for (const std::string who : {"a", "b"}) {
    EXPECT_EQ(got[who], 8u) << who;
    auto want = keys_for(paths(who));
    for (const auto& k : keys_for(media(who))) want.insert(k);
    EXPECT_EQ(keys_of(recorded[who]), want) << who;
  }
  EXPECT_TRUE(capture::take_recording().empty());
}

TEST_F(FetchLoad, TheContextsLoadAnswersWhicheverThreadFetches) {
  auto load = core_net::new_load();
  capture::set_replay(*load, {{"GET " + href("/files/a.txt?r"), {{}, {'r', 'e', 'p'}, 200}}});
  FetchContext ctx;
  ctx.load = load;  // no load is current on this thread
  auto results = engine_shot::fetch_resources_parallel(list_of({"/files/a.txt?r", "/files/a.txt?miss"}),
                                                       ctx.after(milliseconds(45000)), ctx);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(as_text(results[0].second), "rep");
  core_net::cookie::CookieJar jar;
  core_net::cache::HttpCache cache;
  const auto direct = engine_shot::fetch_resource_ref(url(href("/files/a.txt?r")), jar, cache, ctx);
  ASSERT_TRUE(direct);
  EXPECT_EQ(as_text(*direct), "rep");
  EXPECT_EQ(core_net::current_load(), nullptr);  // the fetch's scope ended with it
  // The replay answered everything: the miss is an error, not a request.
  EXPECT_EQ(server->stats().count("requests /files/a.txt"), 0u);
  // Another context on this thread (no load) goes to the network.
  const auto plain = engine_shot::fetch_resource_ref(url(href("/files/a.txt?r")), jar, cache, FetchContext{});
  ASSERT_TRUE(plain);
  EXPECT_EQ(as_text(*plain), "alpha");
}

TEST_F(FetchLoad, AMediaThreadKeepsItsLoadAliveAfterTheCall) {
  static const FastClock fast(20);  // a 300 ms window; outlives the detached threads
  std::weak_ptr<core_net::LoadContext> watched;
  {
    auto load = core_net::new_load();
    capture::start_recording(*load);
    watched = load;
    FetchContext ctx;
    ctx.clock = &fast;
    ctx.load = load;
    const auto results = engine_shot::fetch_videos_bounded(list_of({"/slow/700/a.txt"}), ctx);
    EXPECT_TRUE(results.empty());
  }
  EXPECT_FALSE(watched.expired());  // the late thread still holds the load
  for (int i = 0; i < 300 && !watched.expired(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(watched.expired());
}

}  // namespace
