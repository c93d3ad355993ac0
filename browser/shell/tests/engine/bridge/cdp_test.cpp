// CdpCall on the engine thread: without a page, a result that merely contains
// the await key, and an await that never settles.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "browser_lib/engine/engine_bridge.h"

namespace {

namespace eb = browser_lib::engine_bridge;

template <typename T, typename Cmd>
eb::Reply<T> send_and_wait(eb::EngineSession& engine, Cmd command_without_reply) {
  eb::ReplyTx<T> tx;
  auto rx = tx.get_future();
  command_without_reply.reply = std::move(tx);
  EXPECT_TRUE(engine.send(eb::EngineCmd(std::move(command_without_reply))));
  return eb::wait_reply(rx);
}

TEST(EngineCdp, PendingOnlyForAnAwaitIdAndBoundedAwaiting) {
  auto engine = eb::spawn_engine_session(std::nullopt);
  auto none = send_and_wait<std::string>(*engine, eb::cmd::CdpCall{"Runtime.evaluate", "{}", {}});
  EXPECT_EQ(none.value(), R"({"error":{"code":-32000,"message":"no page loaded"}})");

  // A page whose protocol object answers with text that names the key, and
  // awaits that never settle.
  const char* html =
      "<script>globalThis.__cdp = { send(m, p) { return m === 'Tolvar.takeAwait' || m === 'Never.settle' "
      "? { cdpAwaitId: 4 } : { result: { value: 'cdpAwaitId' } }; } };</script>";
  auto loaded = send_and_wait<eb::PaintResult>(*engine, eb::cmd::Load{html, "", 50, {}, false});
  ASSERT_TRUE(loaded) << loaded.error();
  auto mention = send_and_wait<std::string>(*engine, eb::cmd::CdpCall{"Runtime.evaluate", "{}", {}});
  EXPECT_EQ(mention.value(), R"({"result":{"value":"cdpAwaitId"}})");
  auto never = send_and_wait<std::string>(*engine, eb::cmd::CdpCall{"Never.settle", "{}", {}});
  EXPECT_EQ(never.value(), R"x({"exceptionDetails":{"text":"awaitPromise: promise did not settle (timer-bound)"}})x");
  // A failing evaluation is a -32603 answer with the failure text.
  auto failing = send_and_wait<std::string>(*engine, eb::cmd::CdpCall{"X", "not json", {}});
  EXPECT_EQ(failing.value().rfind(R"({"error":{"code":-32603,"message":")", 0), 0u) << failing.value();
}

}  // namespace
