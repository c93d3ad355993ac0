// The script debugger: breakpoint snapping, exact pause texts, the step gate
// driven from a second thread, travel back, the wait limit, and the
// `__debug_*` natives behind the host's attach switch.
#include <atomic>
#include <chrono>
#include <thread>

#include "core_js/session/event_loop.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"
#include "core_js/host/event_queues.h"
#include "core_js/interp/debugger.h"
#include "../../step_client.h"
#include "scripting_test_util.h"

namespace {

using namespace scripting_test;
using Lines = std::vector<std::uint32_t>;

// Runs small scripts with breakpoints, pause modes or the step gate set beforehand and checks what
// the debugger recorded. By default a pause only stores a snapshot and the script runs on, so
// hits, pause text and frame scope are read after compile_and_run has returned. In interactive
// mode the script really parks at each stop, and a second thread has to answer. Script calls to
// the __debug_ natives take effect only after debug_attach. This state is held outside any run, so
// the fixture resets it before and after each test.
class Debugger : public testing::Test {
 protected:
  void SetUp() override { reset_debugger(); }
  void TearDown() override { reset_debugger(); }
  // Gives "" when no pause is stored, so a missing pause shows up as a plain text mismatch.
  static std::string pause_text() { return vm::debug_snapshot_json().value_or(""); }
};

Lines trace_lines() {
  Lines lines;
  for (const vm::StepRecord& r : vm::debug_step_trace()) lines.push_back(r.line);
  return lines;
}

TEST_F(Debugger, BreakpointsSnapToTheNextLineWithAStatement) {
  // Lines 2 (blank) and 3 (comment) both snap to line 4: one breakpoint.
  const std::string_view source = "var a = 1;\n\n// note\nvar b = a + 1;\nvar c = b;\n";
  vm::debug_set_breakpoint(2);
  vm::debug_set_breakpoint(3);
  ASSERT_TRUE(vm::compile_and_run(source).has_value());
  EXPECT_EQ(vm::debug_hits(), 1u);
  // A line beyond the last statement gives no breakpoint.
  vm::debug_clear_breakpoints();
  vm::debug_set_breakpoint(40);
  ASSERT_TRUE(vm::compile_and_run(source).has_value());
  // Hits add up across runs: this is still the one from the first run, as neither clearing the
  // breakpoints nor running again resets the count.
  EXPECT_EQ(vm::debug_hits(), 1u);
  EXPECT_FALSE(vm::debugger_registries().BP_ACTIVE);
}

TEST_F(Debugger, EveryPositionOfTheSnappedLineCounts) {
  // Two statements on line 2: both positions carry the breakpoint.
  vm::debug_set_breakpoint(2);
  ASSERT_TRUE(vm::compile_and_run("var a = 0;\na = 1; a = 2;\n").has_value());
  EXPECT_EQ(vm::debug_hits(), 2u);
}

TEST_F(Debugger, PauseTextIsExact) {
  const std::string_view source =
      "function outer(z) {\n"
      "  function inner(a) {\n"
      "    var B = 'x\\ny', a2 = [1, 2];\n"
      "    { let a = 'in'; let q = {}; debugger; }\n"
      "  }\n"
      "  inner(7);\n"
      "}\n"
      "outer(1);\n";
  vm::debug_set_enabled(true);
  ASSERT_TRUE(vm::compile_and_run(source).has_value());
  // Only inner's own scopes appear, innermost first; z of outer is absent. Names come as B, a, a2,
  // capitals first and not as declared, since a is the parameter. Values are display strings, such
  // as 1,2 for the array, and the line break in B is escaped.
  EXPECT_EQ(pause_text(),
            R"({"reason":"debuggerStatement","function":"inner","scopes":[{"type":"block","vars":{"a":"in","q":"[object Object]"}},)"
            R"({"type":"local","vars":{"B":"x\ny","a":"7","a2":"1,2"}}]})");
  // The merged scope keeps the inner `a`.
  const auto& scope = vm::debugger_registries().DEBUG_FRAME_SCOPE;
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(vm::get_member(*scope, "a").display_string(), "in");
  EXPECT_EQ(vm::get_member(*scope, "a2").display_string(), "1,2");
  EXPECT_EQ(vm::debug_eval_frame("a + B.length + typeof q").value_or("failed"), "in3object");
  vm::debug_resume();
  EXPECT_EQ(vm::debug_eval_frame("a").error(), "<not paused>");
}

TEST_F(Debugger, UncaughtExceptionPauseCarriesADescription) {
  vm::debug_set_pause_on_exceptions("uncaught");
  // The run fails with the error, yet the snapshot still holds k: it was taken in f's frame before
  // that was left.
  EXPECT_FALSE(vm::compile_and_run("function f() { var k = 1; throw new RangeError('r'); }\nf();").has_value());
  EXPECT_EQ(pause_text(),
            R"({"reason":"uncaught exception","function":"f","description":"RangeError: r","scopes":[{"type":"local","vars":{"k":"1"}}]})");
}

using step_client::Client;

constexpr std::string_view STEPPED =
    "function g() {\n"      // 1
    "  var b = 2;\n"        // 2
    "  return b;\n"         // 3
    "}\n"                   // 4
    "function f() {\n"      // 5
    "  var a = g();\n"      // 6
    "  return a + 1;\n"     // 7
    "}\n"                   // 8
    "var x = f();\n"        // 9
    "x = x + 1;\n"          // 10
    "x";                    // 11

TEST_F(Debugger, OverIntoAndOutFromASecondThread) {
  vm::debug_set_interactive(true);
  vm::debug_set_breakpoint(9);
  std::expected<Value, std::string> r;
  {
    // 9 -into-> 6 -into-> 2 -out-> 6 (the rest of the line after g returned is
    // not a line start, so the next start is 7) -over-> ...
    Client client({"into", "into", "out", "over", "run"});
    // Runs on this thread and blocks at each park until the client answers, so the client has to
    // be started first.
    r = vm::compile_and_run(STEPPED);
    client.join();
    EXPECT_TRUE(client.ok());
  }
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->to_number(), 4);
  EXPECT_EQ(trace_lines(), (Lines{9, 6, 2, 7, 10}));
  const auto trace = vm::debug_step_trace();
  EXPECT_EQ(trace[0].reason, "breakpoint");
  EXPECT_EQ(trace[1].function, "f");
  EXPECT_EQ(trace[2].function, "g");
  EXPECT_GT(trace[2].depth, trace[1].depth);
  EXPECT_EQ(trace[3].depth, trace[1].depth);
  EXPECT_EQ(trace[4].reason, "step");
  EXPECT_EQ(trace[4].function, "");
}

TEST_F(Debugger, StepToThreeAfterFiveParksWaitsAtTheThird) {
  vm::debug_set_interactive(true);
  vm::debug_set_breakpoint(9);
  {
    Client client({"into", "into", "over", "over", "run"});
    ASSERT_TRUE(vm::compile_and_run(STEPPED).has_value());
    client.join();
    EXPECT_TRUE(client.ok());
  }
  ASSERT_EQ(vm::debug_step_trace().size(), 5u);
  // Steps count from 1, so with five records 0 and 6 are both refused.
  EXPECT_FALSE(vm::debug_step_to(0));
  EXPECT_FALSE(vm::debug_step_to(6));
  ASSERT_TRUE(vm::debug_step_to(3));
  {
    // The replay takes "into", "into" without waiting and parks at the third.
    Client client({"run"}, 3);
    ASSERT_TRUE(vm::compile_and_run(STEPPED).has_value());
    client.join();
    EXPECT_TRUE(client.ok());
  }
  EXPECT_EQ(trace_lines(), (Lines{9, 6, 2}));
  // Back from step 3 is a travel to step 2: trace and plan start afresh.
  EXPECT_TRUE(vm::debug_step_back());
  EXPECT_TRUE(vm::debug_step_trace().empty());
  EXPECT_FALSE(vm::debug_step_state().has_value());
}

TEST_F(Debugger, StepBackNeedsTwoRecordsAndStateIsEmptyBeforeAnyPark) {
  EXPECT_FALSE(vm::debug_step_state().has_value());
  EXPECT_FALSE(vm::debug_step_back());
}

TEST_F(Debugger, AParkWithoutAnAnswerRunsOnAfterThirtySecondsOfTheGateClock) {
  using Clock = std::chrono::steady_clock;
  // Static because the clock below is a lambda without captures, and atomic because the mover
  // thread changes it while the gate reads it.
  static std::atomic<Clock::rep> fake{0};
  fake = 0;
  vm::set_step_gate_clock([] { return Clock::time_point(Clock::duration(fake.load())); });
  vm::debug_set_interactive(true);
  vm::debug_set_breakpoint(1);
  // Moves the clock only once the script has parked, or the time would pass before the wait began.
  // At 29 s the park must hold; 2 s more make 31 and pass the limit.
  std::thread clock_mover([] {
    ASSERT_TRUE(step_client::wait_for_park(1));
    fake += std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(29)).count();
    // Real time for the waiting gate to look at the fake clock; without it the check could come
    // before an early release.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // Still parked after 29 s.
    auto state = vm::debug_step_state();
    EXPECT_TRUE(state && state->parked);
    fake += std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(2)).count();
  });
  auto r = vm::compile_and_run("var t = 1;\nt + 1");
  clock_mover.join();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->to_number(), 2);
  auto state = vm::debug_step_state();
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->parked);
  EXPECT_EQ(state->line, 1u);
}

// ---------------------------------------------------------------------------
// The natives and the attach switch

TEST_F(Debugger, PageCallsChangeNothingWithoutAnAttachedDebugger) {
  vm::Session session = load("<body>", {{std::nullopt,
      "__debug_set_interactive(1); __debug_enable(); __debug_set_breakpoint(1); __debug_pause_exceptions('all');\n"
      "debugger;\n"
      "try { throw 1; } catch (e) {}\n"
      "console.log(__debug_paused(), __debug_hits(), __debug_eval_frame('1'), JSON.stringify(__debug_possible_lines()));"}});
  // Had the calls in the page script worked, the debugger statement and the caught throw would
  // have counted as hits.
  EXPECT_FALSE(vm::debugger_registries().STEP_INTERACTIVE);
  EXPECT_FALSE(vm::debugger_registries().DEBUG_STATE.enabled);
  EXPECT_TRUE(vm::debugger_registries().BP_LINES.empty());
  EXPECT_EQ(vm::debugger_registries().DEBUG_STATE.pause_on_exceptions, 0);
  EXPECT_EQ(vm::debug_hits(), 0u);
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"null 0 <not paused> []"}));
  EXPECT_FALSE(vm::debug_step_state().has_value());
}

TEST_F(Debugger, NothingIsCapturedWhileTheDebuggerIsOff) {
  vm::debug_attach(true);
  // Emptied by hand so that a script captured earlier cannot pass for one captured here.
  vm::debugger_registries().script_source.clear();
  vm::debugger_registries().script_lines.clear();
  auto r = vm::compile_and_run("var a = 1;\nJSON.stringify(__debug_possible_lines()) + __debug_script_source()");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->display_string(), "[]");
  vm::debug_set_enabled(true);
  r = vm::compile_and_run("var a = 1;\n\nJSON.stringify(__debug_possible_lines())");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->display_string(), "[1,3]");
  EXPECT_EQ(vm::debug_script_source(), "var a = 1;\n\nJSON.stringify(__debug_possible_lines())");
}

TEST_F(Debugger, NativeArgumentConversions) {
  vm::debug_attach(true);
  struct Case {
    std::string_view argument;
    std::uint32_t line;
  };
  // Only numbers count: strings, true and a missing argument give 0. Fractions are cut off,
  // negatives and NaN give 0, and 1e12 is held at the largest unsigned 32-bit value.
  const Case cases[] = {{"'12'", 0}, {"12.9", 12}, {"-5", 0}, {"NaN", 0}, {"1e12", 4294967295u}, {"", 0}, {"true", 0}};
  for (const Case& c : cases) {
    vm::debug_clear_breakpoints();
    ASSERT_TRUE(vm::compile_and_run("__debug_set_breakpoint(" + std::string(c.argument) + ")").has_value());
    // BP_LINES keeps the line as asked for, before snapping: 12 is stored although the script has
    // one line.
    EXPECT_EQ(vm::debugger_registries().BP_LINES, std::set<std::uint32_t>{c.line}) << c.argument;
  }
  vm::debug_clear_breakpoints();
  ASSERT_TRUE(vm::compile_and_run("__debug_set_interactive('false')").has_value());
  // The argument is taken by truthiness, and 'false' is a non-empty string.
  EXPECT_TRUE(vm::debugger_registries().STEP_INTERACTIVE);
  vm::debug_set_interactive(false);
  ASSERT_TRUE(vm::compile_and_run("__debug_pause_exceptions('all')").has_value());
  EXPECT_EQ(vm::debugger_registries().DEBUG_STATE.pause_on_exceptions, 2);
  ASSERT_TRUE(vm::compile_and_run("__debug_pause_exceptions()").has_value());
  EXPECT_EQ(vm::debugger_registries().DEBUG_STATE.pause_on_exceptions, 0);
}

TEST_F(Debugger, NativesReadAndClearTheAttachedDebugger) {
  vm::debug_attach(true);
  const std::string_view source =
      "__debug_enable();\n"
      "var before = __debug_frame_scope() === __debug_frame_scope();\n"
      "function f(n) { var inside = n * 2; debugger; }\n"
      "f(21);\n"
      "var scope = __debug_frame_scope();\n"
      "var seen = [before, __debug_hits(), __debug_paused().reason, scope === __debug_frame_scope(), scope.inside,\n"
      "            __debug_eval_frame('inside + 1')];\n"
      "__debug_resume();\n"
      "seen.push(__debug_paused(), __debug_frame_scope().inside, JSON.stringify(__debug_possible_lines()));\n"
      "seen.join('|')";
  // The pause in f is only recorded, so the lines after f(21) read it. Unpaused, the scope native
  // gives a new object each call, hence false; paused, it gives the same one. inside is 21 * 2 =
  // 42, and the evaluation adds 1. After __debug_resume paused is null, which join prints as
  // nothing, while the scope still shows 42.
  auto r = vm::compile_and_run(source);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The evaluation in the frame was itself a prepared run: the captured script
  // is now its one-line wrapper.
  EXPECT_EQ(r->display_string(), "false|1|debuggerStatement|true|42|43||42|[1]");
  // __debug_resume leaves the host's pause text in place.
  EXPECT_TRUE(pause_text().starts_with(R"({"reason":"debuggerStatement","function":"f")")) << pause_text();
  vm::debug_resume();
  EXPECT_FALSE(vm::debug_snapshot_json().has_value());
}

// A fetch source that counts how often the event loop asked it for results.
std::atomic<int> FETCH_POLLS{0};

TEST_F(Debugger, EvaluatingInAPausedFrameLeavesThePageWhole) {
  vm::Session session = load("<body>");
  vm::host_sources().deliver_fetch = [](vm::Vm&, std::span<const core_js::vm::Op>) {
    ++FETCH_POLLS;
    return false;
  };
  // Leaves one microtask and one timer queued. The debugger is still off, so this debugger
  // statement is not counted.
  session.run_extra_script("var order = []; setTimeout(function () { order.push('timer'); }, 0);\n"
                           "Promise.resolve().then(function () { order.push('micro'); });\n"
                           "(function () { var local = 5; debugger; })();");
  EXPECT_EQ(vm::debug_hits(), 0u);
  vm::debug_set_enabled(true);
  session.run_extra_script("(function () { var local = 5; debugger; })();");
  ASSERT_EQ(vm::debug_hits(), 1u);
  // Evaluation must not turn the event loop, so the number of polls has to stay the same across
  // it.
  const int polls = FETCH_POLLS;
  EXPECT_EQ(vm::debug_eval_frame("local * 2").value_or("failed"), "10");
  EXPECT_EQ(FETCH_POLLS, polls);
  EXPECT_TRUE(static_cast<bool>(vm::host_sources().deliver_fetch));
  // The page's microtask and timer are still its own.
  EXPECT_EQ(vm::event_loop_registries().MICROTASKS.size(), 1u);
  EXPECT_EQ(vm::event_loop_registries().MACROTASKS.size(), 1u);
  session.vm.drain_microtasks(session.chunk.ops);
  session.vm.drain_timers(session.chunk.ops);
  vm::host_sources().deliver_fetch = nullptr;
  EXPECT_EQ(repl(session, "order.join()"), "micro,timer");
}

}  // namespace
