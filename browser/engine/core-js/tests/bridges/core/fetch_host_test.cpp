// The fetch bridge against a loopback HTTP server: ids, data: records ready at
// once, statuses, stale generations, the request-thread bound and the
// same-origin rules of cross-origin requests.
#include <gtest/gtest.h>

#include <map>

#include "bridge_test_util.h"
#include "core_js/bridges/fetch_host.h"

namespace {

namespace fetch_host = core_js::fetch_host;
using bridge_test::LoopbackServer;
using bridge_test::wait_until;

std::string done_body_text(const fetch_host::FetchDone& done) {
  if (!done.result) return "error: " + done.result.error();
  return std::string(done.result->body.begin(), done.result->body.end());
}

// Takes records until every id of `ids` has one (or 60 s pass: the loopback
// server answers many requests at once slowly on a loaded machine).
std::map<std::uint64_t, fetch_host::FetchDone> collect(const std::vector<std::uint64_t>& ids) {
  std::map<std::uint64_t, fetch_host::FetchDone> got;
  wait_until(
      [&] {
        while (auto done = fetch_host::poll_done()) got.emplace(done->id, std::move(*done));
        for (std::uint64_t id : ids)
          if (!got.contains(id)) return false;
        return true;
      },
      std::chrono::seconds(60));
  return got;
}

class FetchHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new LoopbackServer("http_server.py"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_GT(server_->port(), 0);
    fetch_host::next_generation();
    while (fetch_host::poll_done()) {
    }
  }
  // The document origin of these tests, and a URL of another origin (same
  // server, another host name).
  std::string same(std::string_view path) const { return server_->url("http", path); }
  std::string other(std::string_view path) const { return server_->url("http", path, "localhost"); }
  std::string origin() const { return server_->url("http", ""); }
  static LoopbackServer* server_;
};
LoopbackServer* FetchHost::server_ = nullptr;

TEST_F(FetchHost, DataRecordsAreWaitingBeforeStartReturnsAndIdsAreConsecutive) {
  const std::uint64_t a = fetch_host::start("data:,A", {});
  const std::uint64_t b = fetch_host::start("data:;base64,***", {});
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(fetch_host::in_flight(), 2u);
  auto first = fetch_host::poll_done();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, a);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(done_body_text(*first), "A");
  EXPECT_EQ(first->result->headers, (core_net::HeaderList{{"content-type", "text/plain;charset=US-ASCII"}}));
  auto second = fetch_host::poll_done();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(done_body_text(*second), "error: invalid data url: data:;base64,***");
  EXPECT_FALSE(fetch_host::poll_done());
  EXPECT_EQ(fetch_host::in_flight(), 0u);
}

TEST_F(FetchHost, StatusesAreResponsesAndBadUrlsAreErrors) {
  const std::uint64_t ok = fetch_host::start(same("/status/200"), {});
  const std::uint64_t missing = fetch_host::start(same("/status/404"), {});
  const std::uint64_t relative = fetch_host::start("/status/200", {});
  const std::uint64_t upper = fetch_host::start("DATA:,x", {});
  auto got = collect({ok, missing, relative, upper});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.at(ok).status, 200);
  EXPECT_EQ(done_body_text(got.at(ok)), "status 200");
  EXPECT_EQ(got.at(missing).status, 404);
  EXPECT_EQ(done_body_text(got.at(missing)), "status 404");
  EXPECT_EQ(done_body_text(got.at(relative)), "error: invalid url: /status/200");
  EXPECT_FALSE(got.at(upper).result);  // "DATA:" is not a data: URL; the network refuses its scheme
  EXPECT_EQ(fetch_host::in_flight(), 0u);
}

TEST_F(FetchHost, AStaleGenerationIsTakenAndDroppedAndNotCounted) {
  const std::uint64_t stale = fetch_host::start(same("/delay/300"), {});
  EXPECT_EQ(fetch_host::in_flight(), 1u);
  fetch_host::next_generation();
  EXPECT_EQ(fetch_host::in_flight(), 0u);  // the new page does not wait for it
  const std::uint64_t fresh = fetch_host::start(same("/status/200"), {});
  EXPECT_EQ(fetch_host::in_flight(), 1u);
  std::vector<std::uint64_t> seen;
  // Past the stale request's delay: its record has arrived and is dropped.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
  while (std::chrono::steady_clock::now() < until) {
    while (auto done = fetch_host::poll_done()) seen.push_back(done->id);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{fresh}));
  EXPECT_NE(stale, fresh);
  EXPECT_EQ(fetch_host::in_flight(), 0u);
}

TEST_F(FetchHost, MoreRequestsThanThreadsWaitAndAllFinish) {
  std::vector<std::uint64_t> ids;
  const std::size_t count = fetch_host::MAX_REQUEST_THREADS + 8;
  for (std::size_t i = 0; i < count; ++i) ids.push_back(fetch_host::start(same("/delay/50"), {}));
  EXPECT_EQ(fetch_host::in_flight(), count);
  auto got = collect(ids);
  ASSERT_EQ(got.size(), count);
  for (const auto& [id, done] : got) EXPECT_EQ(done_body_text(done), "slow") << id;
  EXPECT_EQ(fetch_host::in_flight(), 0u);
}

TEST_F(FetchHost, CrossOriginRequestsNeedTheAllowOriginHeader) {
  struct Case {
    std::string url;
    core_net::RequestInit init;
    std::optional<std::string> origin;
    fetch_host::Mode mode;
    std::string expect;  // body, or "error" for a network error
  };
  const std::string me = origin();
  const Case cases[] = {
      {other("/cors/none"), {}, me, fetch_host::Mode::Cors, "error"},
      {other("/cors/allow"), {}, me, fetch_host::Mode::Cors, "allowed"},
      {other("/echo-origin"), {}, me, fetch_host::Mode::Cors, me},                    // Origin is sent
      {same("/echo-origin"), {}, me, fetch_host::Mode::Cors, "-"},                    // not for the same origin
      {same("/cors/none"), {}, me, fetch_host::Mode::Cors, "secret"},
      {other("/cors/none"), {}, me, fetch_host::Mode::NoCors, "secret"},              // image loads
      {other("/cors/none"), {}, std::nullopt, fetch_host::Mode::Cors, "secret"},      // the embedder's own
      // Non-simple requests are preflighted.
      {other("/cors/allow"), {"PUT", {{"X-Custom", "1"}}, {}}, me, fetch_host::Mode::Cors, "allowed"},
      {other("/cors/allow"), {"DELETE", {}, {}}, me, fetch_host::Mode::Cors, "error"},
      {other("/cors/allow"), {"GET", {{"X-Other", "1"}}, {}}, me, fetch_host::Mode::Cors, "error"},
      {other("/cors/none"), {"PUT", {}, {}}, me, fetch_host::Mode::Cors, "error"},
      {other("/cors/allow"), {"POST", {{"Content-Type", "text/plain;charset=UTF-8"}}, {}}, me,
       fetch_host::Mode::Cors, "allowed"},
  };
  for (const Case& c : cases) {
    const std::uint64_t id = fetch_host::start(c.url, c.init, c.origin, c.mode);
    auto got = collect({id});
    ASSERT_TRUE(got.contains(id)) << c.url;
    const auto& done = got.at(id);
    if (c.expect == "error") {
      EXPECT_FALSE(done.result) << c.url << " " << c.init.method;
    } else {
      EXPECT_EQ(done_body_text(done), c.expect) << c.url << " " << c.init.method;
    }
  }
}

}  // namespace
