// Per-load capture and replay through the HTTP client against the scripted
// loopback server: loads on concurrent threads record and are answered only
// for themselves, beside the process-wide state of threads without a load.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core_net/cache.h"
#include "core_net/capture.h"
#include "core_net/client.h"
#include "core_net/load_context.h"
#include "fixtures.h"

namespace {

namespace capture = core_net::capture;
using core_net::LoadScope;
using core_net::new_load;
using core_url::Url;
using namespace core_net_test;

std::string capture_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Drops the responses, so that a comparison shows missing and foreign requests alike.
std::set<std::string> keys_of(const capture::CaptureMap& map) {
  std::set<std::string> keys;
  for (const auto& [key, response] : map) keys.insert(key);
  return keys;
}

// One server serves the whole suite and its request log keeps growing, so tests compare the log's
// size with a count taken beforehand.
class LoadCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    server = new ScriptedServer(*dir, "loads");
  }
  static void TearDownTestSuite() {
    // The server goes first because it was started with the folder.
    delete server;
    delete dir;
  }
  void SetUp() override { ASSERT_TRUE(server->running()); }

  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server->port) + path; }

  // The paths one thread of a test fetches: slow answers (so the threads
  // overlap), a Set-Cookie answer, a cached GET and a request.
  static std::vector<std::string> paths_of(const std::string& who) {
    // The name is part of each path, so two loads never share a key. The cookie value is
    // percent-encoded: for "a" the query holds a%3D1, which comes back as the header value a=1.
    return {"/slow?ms=40&" + who, "/r?status=200&cookie=" + who + "%3D1", "/len/3?" + who, "/slow?ms=20&" + who};
  }
  static void fetch_all(const std::vector<std::string>& paths) {
    // Jar and cache are local to the call, so threads share neither cookies nor cached answers.
    core_net::cookie::CookieJar jar;
    core_net::cache::HttpCache cache;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Url u = *Url::parse(url(paths[i]));
      // Even positions go through the cache and odd ones through a plain request, so for the four
      // paths of paths_of() both ways into the client are recorded twice.
      auto r = i % 2 ? core_net::request(u, {}, jar) : core_net::fetch_cached(u, jar, cache);
      EXPECT_TRUE(r) << paths[i] << ": " << (r ? "" : r.error());
    }
  }
  static std::set<std::string> keys_for(const std::vector<std::string>& paths) {
    std::set<std::string> keys;
    for (const auto& p : paths) keys.insert("GET " + url(p));
    return keys;
  }

  static TempDir* dir;
  static ScriptedServer* server;
};
TempDir* LoadCapture::dir = nullptr;
ScriptedServer* LoadCapture::server = nullptr;

TEST_F(LoadCapture, ConcurrentLoadsRecordOnlyTheirOwnResponses) {
  auto a = new_load();
  auto b = new_load();
  capture::start_recording(*a);
  capture::start_recording(*b);
  capture::start_recording();  // the process-wide one: only for the thread without a load
  std::thread ta([&] {
    // The scope is opened inside the thread because a load applies to the thread that enters it.
    // Without it these fetches would land in the process-wide recording, like those of the loose
    // thread below.
    LoadScope scope(a);
    fetch_all(paths_of("a"));
  });
  std::thread tb([&] {
    LoadScope scope(b);
    fetch_all(paths_of("b"));
  });
  std::thread loose([] { fetch_all({"/len/5?loose"}); });
  // The recordings are taken after the joins, when no thread can still add to them.
  ta.join();
  tb.join();
  loose.join();
  const auto in_a = capture::take_recording(*a);
  const auto in_b = capture::take_recording(*b);
  const auto process = capture::take_recording();
  EXPECT_EQ(keys_of(in_a), keys_for(paths_of("a")));
  EXPECT_EQ(keys_of(in_b), keys_for(paths_of("b")));
  EXPECT_EQ(keys_of(process), keys_for({"/len/5?loose"}));
  // A's Set-Cookie answer is in A's recording only.
  const auto& cookie_answer = in_a.at("GET " + url(paths_of("a")[1]));
  bool has_cookie = false;
  for (const auto& [name, value] : cookie_answer.headers) has_cookie = has_cookie || value == "a=1";
  EXPECT_TRUE(has_cookie);
}

TEST_F(LoadCapture, AReplayAnswersItsOwnLoadOnly) {
  const std::string key = "GET " + url("/len/4");
  capture::set_replay(*new_load(), {});  // an unrelated load's replay changes nothing
  auto a = new_load();
  // The recorded body differs from the server's own answer to /len/4, which is "xxxx", so the body
  // alone tells where an answer came from.
  capture::set_replay(*a, {{key, {{{"Content-Type", "text/plain"}}, {'r', 'e', 'p'}, 200}}});
  const auto before = server->requests().size();
  // Results are carried out of the threads and checked after the joins, since a fatal assertion
  // inside a lambda would leave just the lambda and not the test.
  std::expected<core_net::Response, std::string> in_a, miss_a, in_b, loose;
  std::thread ta([&] {
    LoadScope scope(a);
    core_net::cookie::CookieJar jar;
    in_a = core_net::request(*Url::parse(url("/len/4")), {}, jar);
    // This URL is missing from the replay. A load with a replay fails on such a miss instead of
    // falling back to the network.
    miss_a = core_net::fetch(*Url::parse(url("/len/6")));
  });
  std::thread tb([&] {
    LoadScope scope(new_load());
    core_net::cookie::CookieJar jar;
    in_b = core_net::request(*Url::parse(url("/len/4")), {}, jar);
  });
  ta.join();
  tb.join();
  ASSERT_TRUE(in_a);
  EXPECT_EQ(capture_text(in_a->body), "rep");
  ASSERT_FALSE(miss_a);
  EXPECT_EQ(miss_a.error(), "capsule miss: GET " + url("/len/6"));
  ASSERT_TRUE(in_b) << in_b.error();
  EXPECT_EQ(capture_text(in_b->body), "xxxx");
  // Only B went to the network.
  EXPECT_EQ(server->requests().size(), before + 1);
  // Without a load, nothing replays.
  loose = core_net::fetch(*Url::parse(url("/len/4")));
  ASSERT_TRUE(loose);
  EXPECT_EQ(capture_text(loose->body), "xxxx");
}

TEST_F(LoadCapture, AProcessWideReplayAnswersOnlyThreadsWithoutALoad) {
  const std::string key = "GET " + url("/len/2");
  capture::set_replay({{key, {{}, {'p', 'w'}, 200}}});
  auto loose = core_net::fetch(*Url::parse(url("/len/2")));
  std::expected<core_net::Response, std::string> in_load;
  std::thread([&] {
    LoadScope scope(new_load());
    in_load = core_net::fetch(*Url::parse(url("/len/2")));
  }).join();
  // Cleared before the first fatal assertion: an early return would otherwise leave the
  // process-wide replay active for later tests.
  capture::clear_replay();
  ASSERT_TRUE(loose && in_load);
  EXPECT_EQ(capture_text(loose->body), "pw");
  EXPECT_EQ(capture_text(in_load->body), "xx");
}

TEST_F(LoadCapture, ANestedLoadRecordsIntoItsParent) {
  auto page = new_load();
  capture::start_recording(*page);
  {
    LoadScope outer(page);
    fetch_all({"/len/1?page"});
    // The recording was started on the page alone. The parent pointer given here is what leads the
    // frame's responses to it.
    auto frame = new_load(page.get());
    LoadScope inner(frame);
    fetch_all({"/len/1?frame"});
  }
  EXPECT_EQ(keys_of(capture::take_recording(*page)), keys_for({"/len/1?page", "/len/1?frame"}));
}

TEST_F(LoadCapture, ARedirectChainIsRecordedHopByHop) {
  auto load = new_load();
  capture::start_recording(*load);
  {
    LoadScope scope(load);
    // A single fetch: the answer for n=1 redirects to n=0, and both hops must appear under their
    // own keys.
    auto r = core_net::fetch(*Url::parse(url("/chain?n=1")));
    ASSERT_TRUE(r);
  }
  const auto recorded = capture::take_recording(*load);
  EXPECT_EQ(keys_of(recorded), keys_for({"/chain?n=1", "/chain?n=0"}));
  // Replayed on another load, the chain is answered whole from the recording.
  auto replay = new_load();
  capture::set_replay(*replay, recorded);
  const auto before = server->requests().size();
  LoadScope scope(replay);
  auto again = core_net::fetch(*Url::parse(url("/chain?n=1")));
  ASSERT_TRUE(again);
  // The final URL shows that the client followed the recorded redirect, and the unchanged request
  // count that neither hop reached the server.
  EXPECT_EQ(again->url.href(), url("/chain?n=0"));
  EXPECT_EQ(server->requests().size(), before);
}

}  // namespace
