// The interpreter's debugger hooks: breakpoints, debugger statements, exception
// pauses and interactive stepping driven through the step gate by a client thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core_js/session/debugger.h"
#include "core_js/builtins/member_access.h"
#include "core_js/interp/debugger.h"
#include "../../step_client.h"

namespace {

namespace vm = core_js::vm;
using Lines = std::vector<std::uint32_t>;

// Every test starts and ends with the debugger off and no breakpoints.
class Debugger : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    vm::debug_clear_breakpoints();
    vm::debug_set_interactive(false);
    vm::debug_set_enabled(false);
    vm::debug_set_pause_on_exceptions("");
    vm::debug_resume();
    vm::debugger_registries().STEP = {};
    vm::debugger_registries().DEBUG_STATE.hits = 0;
  }
  static void run(std::string_view source) { ASSERT_TRUE(vm::compile_and_run(source).has_value()); }
  static std::string pause_text() { return vm::debug_snapshot_json().value_or(""); }
};

TEST_F(Debugger, BreakpointInALoopPausesOnEveryPassWithoutStopping) {
  vm::debug_set_breakpoint(3);
  auto r = vm::compile_and_run("var n = 0;\nfor (var i = 0; i < 4; i++) {\n  n += i;\n}\nn");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->to_number(), 6);
  EXPECT_EQ(vm::debug_hits(), 4u);
  // The loop body declares nothing, so it runs without a block scope of its own.
  EXPECT_EQ(pause_text(), R"J({"reason":"breakpoint","function":"(anonymous)","scopes":[{"type":"local","vars":{}}]})J");
}

TEST_F(Debugger, DebuggerStatementOnlyWhileEnabled) {
  const std::string_view source =
      "function f(a) {\n  var b = a + 1;\n  { let c = 'q\"'; debugger; }\n  return b;\n}\nf(1);";
  run(source);
  EXPECT_EQ(vm::debug_hits(), 0u);
  vm::debug_set_enabled(true);
  run(source);
  EXPECT_EQ(vm::debug_hits(), 1u);
  const std::string text = pause_text();
  EXPECT_TRUE(text.starts_with(R"J({"reason":"debuggerStatement","function":"f","scopes":[{"type":"block","vars":{"c":"q\""}},{"type":"local","vars":{)J"))
      << text;
  EXPECT_NE(text.find(R"J("a":"1")J"), std::string::npos) << text;
  EXPECT_NE(text.find(R"J("b":"2")J"), std::string::npos) << text;
  const auto& scope = vm::debugger_registries().DEBUG_FRAME_SCOPE;
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(vm::get_member(*scope, "c").display_string(), "q\"");
  EXPECT_EQ(vm::get_member(*scope, "b").to_number(), 2);
  const core_js::Value paused = *vm::debugger_registries().DEBUG_STATE.pause;
  EXPECT_EQ(vm::get_member(paused, "reason").display_string(), "debuggerStatement");
}

TEST_F(Debugger, ExceptionPausesFollowTheMode) {
  const std::string_view caught = "try { throw new Error('inside'); } catch (e) {}";
  vm::debug_set_pause_on_exceptions("uncaught");
  run(caught);
  EXPECT_EQ(vm::debug_hits(), 0u);
  EXPECT_FALSE(vm::compile_and_run("throw new TypeError('out');").has_value());
  EXPECT_EQ(vm::debug_hits(), 1u);
  EXPECT_TRUE(pause_text().starts_with(R"J({"reason":"uncaught exception","function":"(anonymous)","description":"TypeError: out")J"))
      << pause_text();
  vm::debug_set_pause_on_exceptions("all");
  run(caught);
  EXPECT_EQ(vm::debug_hits(), 2u);
  EXPECT_TRUE(pause_text().starts_with(R"J({"reason":"exception")J")) << pause_text();
}

using step_client::Client;

Lines trace_lines() {
  Lines lines;
  for (const vm::StepRecord& r : vm::debug_step_trace()) lines.push_back(r.line);
  return lines;
}

// Runs the script while a client answers its parks with `commands`; true when
// every command found its park.
bool stepped_run(std::string_view source, std::vector<std::string> commands, std::size_t first_park = 1) {
  Client client(std::move(commands), first_park);
  const bool ran = vm::compile_and_run(source).has_value();
  client.join();
  return ran && client.ok();
}

constexpr std::string_view STEPPED =
    "function f() {\n"    // 1
    "  var a = 1;\n"      // 2
    "  return a;\n"       // 3
    "}\n"                 // 4
    "var x = 0;\n"        // 5
    "x = f();\n"          // 6
    "x = x + 1;\n"        // 7
    "x";

TEST_F(Debugger, StepOverStaysInTheCaller) {
  vm::debug_set_interactive(true);
  vm::debug_set_breakpoint(6);
  Client client({"over", "run"});
  auto r = vm::compile_and_run(STEPPED);
  client.join();
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->to_number(), 2);
  EXPECT_EQ(trace_lines(), (Lines{6, 7}));
  const auto trace = vm::debug_step_trace();
  EXPECT_EQ(trace[0].reason, "breakpoint");
  EXPECT_EQ(trace[1].reason, "step");
}

TEST_F(Debugger, StepIntoThenOutAndReplayToAStep) {
  vm::debug_set_interactive(true);
  vm::debug_set_breakpoint(6);
  ASSERT_TRUE(stepped_run(STEPPED, {"into", "out", "run"}));
  const auto trace = vm::debug_step_trace();
  EXPECT_EQ(trace_lines(), (Lines{6, 2, 7}));
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[1].function, "f");
  EXPECT_GT(trace[1].depth, trace[0].depth);
  EXPECT_EQ(trace[2].depth, trace[0].depth);
  // Travel back to step 2: the next run replays "into" without waiting and parks
  // again inside f.
  ASSERT_TRUE(vm::debug_step_to(2));
  ASSERT_TRUE(stepped_run(STEPPED, {"run"}, 2));
  EXPECT_EQ(trace_lines(), (Lines{6, 2}));
  EXPECT_FALSE(vm::debug_step_to(0));
  EXPECT_FALSE(vm::debug_step_to(3));
}

TEST_F(Debugger, SwitchingSteppingOnStartsAFreshHistory) {
  // An earlier session's modes must not leak into the replay of this one.
  vm::debug_set_interactive(true);
  vm::debug_set_breakpoint(6);
  ASSERT_TRUE(stepped_run(STEPPED, {"over", "run"}));
  vm::debug_set_interactive(false);
  vm::debug_set_interactive(true);
  ASSERT_TRUE(stepped_run(STEPPED, {"into", "run"}));
  ASSERT_TRUE(vm::debug_step_to(2));
  ASSERT_TRUE(stepped_run(STEPPED, {"run"}, 2));
  EXPECT_EQ(trace_lines(), (Lines{6, 2}));
}

// A native that puts a breakpoint on every position of the running script.
core_js::vm::NativeResult arm_everywhere(const core_js::Value&, std::span<const core_js::Value>) {
  auto& d = vm::debugger_registries();
  for (std::size_t ip = 0; ip < 10000; ++ip) d.BP_IPS.insert(ip);
  d.BP_ACTIVE = true;
  return core_js::Value();
}

TEST_F(Debugger, RunStartedBeforeABreakpointIgnoresItNestedRunsHonourIt) {
  auto r = vm::compile_and_run("arm(); var after = 1; [1].forEach(function cb() { var inside = 1; }); after + 1",
                               [](vm::Globals& g) { g.insert_or_assign("arm", core_js::Value::native(&arm_everywhere)); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->to_number(), 2);
  EXPECT_GT(vm::debug_hits(), 0u);
  // The outer run went on after the callback without pausing.
  EXPECT_NE(pause_text().find(R"J("inside":"1")J"), std::string::npos) << pause_text();
}

TEST_F(Debugger, PauseWithoutInteractiveSteppingClearsTheStep) {
  vm::debugger_registries().STEP = {5, 2};
  vm::debug_set_breakpoint(1);
  run("var y = 1;\nvar z = 2;");
  EXPECT_EQ(vm::debugger_registries().STEP.mode, 0);
  EXPECT_EQ(vm::debug_hits(), 1u);
}

TEST_F(Debugger, AnEarlierScriptsStepPositionsStopNothing) {
  // Positions left by a stepped script, then a step request outliving its
  // session: the next script pauses only at its breakpoint.
  vm::LineTable earlier;
  for (std::size_t ip = 0; ip < 10000; ++ip) earlier.emplace_back(ip, 7);
  vm::record_line_ips(earlier);
  vm::record_line_at(earlier);
  vm::debugger_registries().STEP = {5, 2};
  vm::debug_set_breakpoint(2);
  run("var y = 1;\nvar z = 2;\nvar w = 3;");
  EXPECT_EQ(vm::debug_hits(), 1u);
  EXPECT_NE(pause_text().find(R"J("reason":"breakpoint")J"), std::string::npos) << pause_text();
}

}  // namespace
