// The WebSocket bridge against a loopback echo server: event order, commands
// drained before reads, and close events that carry the peer's code (1005
// without one) or 1006 when the connection failed or dropped.
#include <gtest/gtest.h>

#include <map>

#include "bridge_test_util.h"
#include "core_js/bridges/ws_host.h"

namespace {

namespace ws_host = core_js::ws_host;
using bridge_test::LoopbackServer;
using bridge_test::wait_until;
using Evt = ws_host::WsEvt;

// A compact text of an event: "open", "message:x", "error:t",
// "close:code:clean" with ":reason" when there is one.
std::string text_of(const Evt& e) {
  switch (e.kind) {
    case Evt::Kind::Open: return "open";
    case Evt::Kind::Message: return "message:" + e.text;
    case Evt::Kind::Error: return "error:" + e.text;
    case Evt::Kind::Close:
      return "close:" + std::to_string(e.code) + ":" + (e.clean ? "clean" : "unclean") + (e.text.empty() ? "" : ":" + e.text);
  }
  return {};
}

// Every event of the connection up to and including its Close (10 s at most);
// the connection is then forgotten, as the event loop does.
std::vector<std::string> events_until_close(std::uint64_t id) {
  std::vector<std::string> seen;
  wait_until([&] {
    while (auto e = ws_host::next_event()) {
      EXPECT_EQ(e->first, id);
      seen.push_back(text_of(e->second));
      if (e->second.kind == Evt::Kind::Close) return true;
    }
    return false;
  });
  ws_host::forget(id);
  return seen;
}

// Events until `count` have arrived.
std::vector<std::string> events(std::size_t count) {
  std::vector<std::string> seen;
  wait_until([&] {
    while (auto e = ws_host::next_event()) seen.push_back(text_of(e->second));
    return seen.size() >= count;
  });
  return seen;
}

class WsHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new LoopbackServer("ws_server.py"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(server_->port(), 0); }
  void TearDown() override {
    EXPECT_EQ(ws_host::connection_count(), 0u);
    EXPECT_TRUE(wait_until([] { return ws_host::running_threads() == 0; }));
  }
  std::string url() const { return server_->url("ws", "/"); }
  static LoopbackServer* server_;
};
LoopbackServer* WsHost::server_ = nullptr;

TEST_F(WsHost, OpenMessagesInOrderThenOurCloseEchoedByThePeer) {
  const std::uint64_t id = ws_host::open(url());
  ws_host::send(id, "one");
  ws_host::send(id, "two");
  ws_host::send(id, "three");
  EXPECT_EQ(events(4), (std::vector<std::string>{"open", "message:one", "message:two", "message:three"}));
  ws_host::close(id, 4002, "done");
  EXPECT_EQ(events_until_close(id), (std::vector<std::string>{"close:4002:clean:done"}));
}

TEST_F(WsHost, ThePeersCloseCodeOr1005Or1006) {
  struct Case {
    std::string_view trigger;
    std::string_view close;
  };
  for (const Case& c : {Case{"close-me", "close:4001:clean:bye"}, Case{"close-bare", "close:1005:clean"},
                        Case{"drop", "close:1006:unclean"}}) {
    const std::uint64_t id = ws_host::open(url());
    ws_host::send(id, c.trigger);
    EXPECT_EQ(events_until_close(id), (std::vector<std::string>{"open", std::string(c.close)})) << c.trigger;
  }
}

TEST_F(WsHost, FailuresToOpenGiveErrorThenAnAbnormalClose) {
  const std::uint64_t relative = ws_host::open("/socket");
  EXPECT_EQ(events_until_close(relative), (std::vector<std::string>{"error:invalid url: /socket", "close:1006:unclean"}));
  // Nothing listens on port 1 of the loopback.
  const std::uint64_t refused = ws_host::open("ws://127.0.0.1:1/");
  const auto seen = events_until_close(refused);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("error:ws ", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "close:1006:unclean");
}

TEST_F(WsHost, CloseRightAfterOpenStillDeliversOpenFirst) {
  const std::uint64_t id = ws_host::open(url());
  ws_host::close(id);
  EXPECT_EQ(events_until_close(id), (std::vector<std::string>{"open", "close:1000:clean"}));
}

TEST_F(WsHost, BeyondTheBoundAnOpenGivesErrorAndClose) {
  // The table is filled with refused connections (no threads), then one more.
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < ws_host::MAX_CONNECTIONS; ++i) ids.push_back(ws_host::open("/socket"));
  const std::uint64_t extra = ws_host::open(url());
  // Every connection ends; the extra one without an open.
  std::map<std::uint64_t, std::vector<std::string>> by_id;
  wait_until([&] {
    while (auto e = ws_host::next_event()) by_id[e->first].push_back(text_of(e->second));
    std::size_t closed = 0;
    for (const auto& [id, list] : by_id) closed += !list.empty() && list.back().starts_with("close:");
    return closed == ids.size() + 1;
  });
  EXPECT_EQ(by_id[extra], (std::vector<std::string>{"error:too many WebSocket connections (at most 256)",
                                                     "close:1006:unclean"}));
  ws_host::close_all();
}

TEST_F(WsHost, CloseAllAtAPageLoadClosesEveryConnection) {
  const std::uint64_t a = ws_host::open(url());
  EXPECT_EQ(events(1), (std::vector<std::string>{"open"}));
  ws_host::close_all();
  EXPECT_EQ(ws_host::connection_count(), 0u);
  ws_host::send(a, "ignored");  // unknown id: nothing happens
  EXPECT_FALSE(ws_host::next_event());
}

}  // namespace
