// The debugger and developer-tools commands: the engine-thread ones through
// the queue, the stepping ones on the step gate while the engine thread is
// parked in it, with calls queued behind it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"

namespace {

namespace eb = browser_lib::engine_bridge;
namespace platform = browser_lib::platform;

// One call in flight; its answer text once it came.
class Pending {
 public:
  // The resolver captures this, so the object must stay in place and alive until the answer has
  // come. Dispatching from the body means the members are already initialised if the answer
  // arrives before the constructor returns.
  Pending(const std::string& name, const std::string& args) {
    platform::Invocation call{name, args, "chrome", "main", platform::make_resolver([this](std::string answer) {
                                std::lock_guard guard(mutex_);
                                text_ = std::move(answer);
                                done_ = true;
                                // Notified with the mutex still held: a waiter cannot return, and
                                // so cannot destroy cv_, until this call is over.
                                cv_.notify_all();
                              }),
                              "tolvar://localhost/index.html"};
    dispatched_ = browser_lib::lib::dispatch(call);
  }
  // The answer, waiting at most `limit` (empty when none came).
  std::string wait(std::chrono::seconds limit = std::chrono::seconds(600)) {
    std::unique_lock guard(mutex_);
    // The predicate covers an answer that came before the wait began, as well as spurious wakeups.
    cv_.wait_for(guard, limit, [this] { return done_; });
    // text_ is copied, not moved, so a later wait gives the same answer again.
    return done_ ? text_ : std::string();
  }
  bool done() {
    std::lock_guard guard(mutex_);
    return done_;
  }
  bool dispatched() const { return dispatched_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string text_;
  bool done_ = false;
  bool dispatched_ = false;
};

// Blocks until the answer is there; the temporary Pending lives to the end of the full expression,
// which covers the wait. With no answer in 600 s it gives an empty string, which fails the
// callers' comparisons.
std::string answer(const std::string& name, const std::string& args = "{}") { return Pending(name, args).wait(); }

class DebuggerCommands : public ::testing::Test {
 protected:
  // Every test starts with a session of its own, with no page loaded.
  void SetUp() override { browser_lib::manage_engine(eb::spawn_engine_session(std::nullopt)); }
  void TearDown() override { browser_lib::manage_engine(nullptr); }
};

TEST_F(DebuggerCommands, AnswersWithoutAPage) {
  // The value under ok is itself JSON carried as a string, hence the escaped quotes; reading its
  // fields takes a second parse, as done for the sources below.
  EXPECT_EQ(answer("engine_session_debugger_step_state"), R"({"ok":"{\"parked\":false,\"line\":0,\"paused\":null}"})");
  EXPECT_EQ(answer("engine_session_debugger_timeline"), R"({"ok":"[]"})");
  EXPECT_EQ(answer("engine_session_debugger_step_to", R"({"k":0})"), R"({"ok":false})");
  EXPECT_EQ(answer("engine_session_debugger_step_back"), R"({"ok":false})");
  EXPECT_EQ(answer("engine_session_debugger_step", R"({"cmd":"continue"})"), R"({"ok":null})");
  EXPECT_EQ(answer("engine_session_devtools_record", R"({"on":false,"clear":true})"), R"({"ok":null})");
  EXPECT_EQ(answer("engine_session_debugger_state"), R"({"ok":"{\"hits\":0,\"paused\":null}"})");
  EXPECT_EQ(answer("engine_session_inspect"), R"({"err":"no page loaded"})");
  EXPECT_EQ(answer("engine_session_devtools"), R"({"err":"no page loaded"})");
  EXPECT_EQ(answer("engine_session_console_eval", R"({"source":"1"})"), R"({"err":"no page loaded"})");
  EXPECT_EQ(answer("engine_session_debugger_control", R"({"clearBreakpoints":false})"),
            R"({"err":"invalid args `resume` for command `engine_session_debugger_control`: command engine_session_debugger_control missing required key resume"})");
  EXPECT_EQ(answer("engine_session_debugger_control", R"({"resume":false,"clearBreakpoints":false})"), R"({"ok":null})");
  auto sources = nlohmann::json::parse(answer("engine_session_debugger_sources"));
  ASSERT_TRUE(sources["ok"].is_string()) << sources.dump();
  auto inner = nlohmann::json::parse(sources["ok"].get<std::string>());
  EXPECT_TRUE(inner["source"].is_string() && inner["lines"].is_array()) << inner.dump();
}

TEST_F(DebuggerCommands, ConsoleEvalGivesValueAndErrorTextsAsText) {
  // Console evaluation and inspection answer with an error while no page is loaded, so a page has
  // to come first.
  ASSERT_NE(answer("engine_session_load", R"({"html":"<p>x</p>","css":"","width":100})").find("\"ok\""),
            std::string::npos);
  EXPECT_EQ(answer("engine_session_console_eval", R"({"source":"6*7"})"), R"({"ok":"42"})");
  // Reading a property of null throws, yet the call still answers under ok, with the failure as
  // text. Only the type is checked, not the wording.
  auto thrown = nlohmann::json::parse(answer("engine_session_console_eval", R"({"source":"null.x"})"));
  EXPECT_TRUE(thrown["ok"].is_string()) << thrown.dump();
  auto inspect = nlohmann::json::parse(answer("engine_session_inspect"));
  EXPECT_TRUE(inspect["ok"].is_string()) << inspect.dump().substr(0, 200);
}

TEST(DebuggerJson, StepStateAndTimelineTexts) {
  EXPECT_EQ(eb::step_state_json(std::nullopt), R"({"parked":false,"line":0,"paused":null})");
  // The paused text goes in as raw JSON, so {"a":1} becomes an object and not a quoted string. The
  // depth key is there only when a view is given.
  EXPECT_EQ(eb::step_state_json(eb::StepView{R"({"a":1})", 2, true, 7}),
            R"({"parked":true,"depth":2,"line":7,"paused":{"a":1}})");
  // The quote in the second reason and the backslash in its function name check that both strings
  // are escaped.
  const eb::StepEntry trace[] = {{"step", 3, "", 0}, {"break\"point", 0, "f\\g", 12}};
  EXPECT_EQ(eb::timeline_json(trace),
            R"([{"reason":"step","line":3,"function":"","depth":0},{"reason":"break\"point","line":0,"function":"f\\g","depth":12}])");
  EXPECT_EQ(eb::timeline_json({}), "[]");
}

// 64 calls queue behind an engine thread parked in the step gate; stepping,
// a database-free synchronous command and another engine command's wait do
// not starve, and the queued calls run in order once the thread is released.
TEST_F(DebuggerCommands, QueuedCallsWaitBehindAParkedThreadWithoutStarvingOthers) {
  // Must come before the load, because the page's script reaches its debugger statement while the
  // load is still running.
  ASSERT_EQ(answer("engine_session_debugger_control",
                   R"({"enable":true,"interactive":true,"resume":false,"clearBreakpoints":false})"),
            R"({"ok":null})");
  // Held as a Pending instead of going through answer(), which would block here: this load cannot
  // finish until the step command further down releases the thread.
  Pending load("engine_session_load",
               R"({"html":"<script>var n = 0; function f(){ debugger; n = 1; } f();</script>","css":"","width":100})");
  // Wait until the engine thread is parked.
  bool parked = false;
  // Parking happens on another thread at an unknown moment, so the state is polled, up to 6000
  // times with 5 ms between tries (about 30 s plus the calls themselves).
  for (int i = 0; i < 6000 && !parked; ++i) {
    // The state is JSON inside a JSON string, so the quotes around parked have backslashes in the
    // raw answer, and the search text must have them too.
    parked = answer("engine_session_debugger_step_state").find("\\\"parked\\\":true") != std::string::npos;
    if (!parked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(parked) << answer("engine_session_debugger_step_state");
  // Pointers, because a Pending cannot be moved: it owns a mutex, and its resolver keeps its
  // address.
  std::vector<std::unique_ptr<Pending>> queued;
  for (int i = 0; i < 64; ++i)
    queued.push_back(std::make_unique<Pending>("engine_session_pump", "{}"));
  // These answer while the engine thread is parked.
  const auto limit = std::chrono::seconds(20);
  // The 20 s limit turns a starved call into an empty answer and a failed check, in place of the
  // default ten-minute wait.
  EXPECT_NE(Pending("engine_session_debugger_step_state", "{}").wait(limit).find("parked\\\":true"), std::string::npos);
  EXPECT_EQ(Pending("engine_eval_js", R"({"source":"1+1"})").wait(limit),
            R"({"ok":{"ok":true,"value":"2","output":[],"error":null}})");
  EXPECT_NE(Pending("engine_session_debugger_timeline", "{}").wait(limit), "");
  // Neither the load nor the last queued pump may have an answer yet, which shows that the calls
  // above did not get through by releasing the thread.
  EXPECT_FALSE(load.done());
  EXPECT_FALSE(queued.back()->done());
  // Released: the load, then each of the 64 once.
  EXPECT_EQ(answer("engine_session_debugger_step", R"({"cmd":"continue"})"), R"({"ok":null})");
  EXPECT_NE(load.wait().find("\"ok\""), std::string::npos);
  // rfind from position 0 is a prefix test. iVBOR is how base64 of the PNG signature begins, so
  // each pump must return a painted image and not the unchanged reply, whose pngBase64 is empty.
  for (auto& call : queued) EXPECT_EQ(call->wait().rfind(R"({"ok":{"pngBase64":"iVBOR)", 0), 0u);
  // Turns interactive stepping off and clears the breakpoints before TearDown drops the session.
  answer("engine_session_debugger_control", R"({"enable":false,"interactive":false,"resume":true,"clearBreakpoints":true})");
}

}  // namespace
