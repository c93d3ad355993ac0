// One task budget for every tier: runaway loops and runaway recursion stop with
// the interpreter's uncatchable error whether the tiers run them or not, under
// a step cap and under a time limit; the tiers never charge more steps than
// the interpreter for the same program, so a program that fits the cap in the
// interpreter fits it with the tiers; deep recursion ends in a RangeError.
#include <chrono>
#include <string>

#include "core_js/interp/exec.h"
#include "core_js/values/task_budget.h"
#include "jit_test_util.h"

namespace {

using namespace jit_test;
namespace vm = core_js::vm;

struct Limited {
  std::string text;
  std::uint64_t used = 0;
};

// Runs the script as one task with the given limits, tiers on or off.
Limited run_limited(std::string_view source, bool tiers, vm::TaskLimits limits) {
  core_js::jit::TEST_FORCE_OFF = !tiers;
  Limited out;
  {
    auto chunk = compile(source);
    vm::Vm machine;
    machine.globals = vm::make_globals();
    machine.budget.limits = limits;
    machine.start_task();
    auto r = machine.exec(chunk->ops, 0, {}, Env::root());
    out.text = r ? r->display_string() : "thrown " + r.error().display_string();
    out.used = machine.budget.used(machine.steps);
    machine.globals.clear();
  }
  core_js::value_repr::collect_cycles();
  core_js::jit::TEST_FORCE_OFF = false;
  return out;
}

vm::TaskLimits steps_only(std::uint64_t cap) { return {std::nullopt, cap}; }

// Programs that never end on their own: plain loops the region and native
// tiers take, a loop of fast calls, and recursion the fast-call path and the
// native entry take (exponential, so it never runs out of depth). Each is
// wrapped in a try whose catch would finish the script.
constexpr const char* RUNAWAY[] = {
    "for (;;) {}",
    "var i = 0; while (true) { i = (i + 1) | 0; }",
    "var a = [1, 2, 3], s = 0; for (var k = 0; ; k = k + 1) { s = s + a[k % 3]; }",
    "function sq(x) { return x * x; } var t = 0; for (var j = 0; ; j = j + 1) { t = t + sq(j); }",
    "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(80);",
    "function walk(n, d) { if (d === 0) return n; return walk(n + 1, d - 1) + walk(n, d - 1); } walk(0, 60);",
};

TEST(TaskBudget, RunawayCodeStopsUnderAStepCapInEveryTier) {
  for (const char* body : RUNAWAY) {
    const std::string source = std::string("try { ") + body + " } catch (e) { 'caught'; }";
    for (const bool tiers : {false, true}) {
      const Limited r = run_limited(source, tiers, steps_only(3'000'000));
      EXPECT_EQ(r.text, "thrown Error: execution step limit exceeded") << body << " tiers " << tiers;
      EXPECT_GT(r.used, 3'000'000u) << body << " tiers " << tiers;
    }
  }
}

TEST(TaskBudget, RunawayCodeStopsUnderATimeLimitInEveryTier) {
  for (const char* body : RUNAWAY) {
    const std::string source = std::string("try { ") + body + " } catch (e) { 'caught'; }";
    for (const bool tiers : {false, true}) {
      const auto start = std::chrono::steady_clock::now();
      const Limited r = run_limited(source, tiers, {std::chrono::milliseconds(50), std::nullopt});
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(r.text, "thrown Error: execution time limit exceeded") << body << " tiers " << tiers;
      // Generous: a loaded machine may be slow, but the stop must come.
      EXPECT_LT(took, std::chrono::seconds(20)) << body;
    }
  }
}

// Finite programs of each kind: the step count the interpreter needs is a cap
// they finish under with the tiers as well, and one step less stops the
// interpreter.
TEST(TaskBudget, AProgramJustUnderTheCapFinishesInEveryTier) {
  constexpr const char* PROGRAMS[] = {
      "var s = 0; for (var i = 0; i < 200000; i = i + 1) { s = s + i % 7; } s",
      "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(22)",
      "function sq(x) { return x * x; } var t = 0; for (var j = 0; j < 100000; j = j + 1) { t = t + sq(j % 100); } t",
      "var a = []; for (var k = 0; k < 50000; k = k + 1) a.push(k * 2); var m = 0; "
      "for (var q = 0; q < a.length; q = q + 1) m = m + a[q]; m",
  };
  for (const char* source : PROGRAMS) {
    const Limited free_run = run_limited(source, false, vm::TaskLimits::none());
    ASSERT_EQ(free_run.text.find("thrown"), std::string::npos) << source;
    const std::uint64_t need = free_run.used;
    EXPECT_EQ(run_limited(source, false, steps_only(need)).text, free_run.text) << source;
    EXPECT_EQ(run_limited(source, false, steps_only(need - 1)).text, "thrown Error: execution step limit exceeded")
        << source;
    const Limited tiered = run_limited(source, true, steps_only(need));
    EXPECT_EQ(tiered.text, free_run.text) << source;
    // The tiers count the work they do: no more than the interpreter, and not
    // next to nothing either.
    EXPECT_LE(tiered.used, need) << source;
    EXPECT_GE(tiered.used * 4, need) << source;
  }
}

// A stopped task stays stopped until the next task starts; a fresh task runs.
TEST(TaskBudget, AStoppedTaskStaysStoppedUntilTheNextTask) {
  auto chunk = compile("var n = 0; try { for (;;) { n = n + 1; } } catch (e) {} n");
  auto after = compile("'after'");
  vm::Vm machine;
  machine.globals = vm::make_globals();
  machine.budget.limits = steps_only(1'000'000);
  machine.start_task();
  auto r = machine.exec(chunk->ops, 0, {}, Env::root());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display_string(), "Error: execution step limit exceeded");
  EXPECT_FALSE(machine.exec(after->ops, 0, {}, Env::root()).has_value());
  machine.start_task();
  auto again = machine.exec(after->ops, 0, {}, Env::root());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->display_string(), "after");
  machine.globals.clear();
}

// Recursion too deep for the frame limits ends in a RangeError that script
// can catch, in every tier and on every path a call can take.
TEST(TaskBudget, DeepRecursionIsACatchableRangeErrorInEveryTier) {
  constexpr const char* PROGRAMS[] = {
      "function f(n) { return n === 0 ? 0 : 1 + f(n - 1); } f(1e6)",
      "function g() { return g(); } g()",
      "function h(n) { return n < 0 ? 0 : h(n + 1) + 1; } h(0)",
      "var o = { m: function (n) { return this.m(n + 1); } }; o.m(0)",
      "function k(n) { return [n].map(function (x) { return k(x + 1); })[0]; } k(0)",
      "var p = { get x() { return this.x; } }; p.x",
      "function c(n) { return new c(n + 1); } c(0)",
  };
  for (const char* program : PROGRAMS) {
    const std::string source = std::string("var r; try { ") + program +
                               "; r = 'finished'; } catch (e) { r = (e instanceof RangeError) + ' ' + e.message; } r";
    for (const bool tiers : {false, true}) {
      EXPECT_EQ(run_limited(source, tiers, steps_only(vm::DEFAULT_STEP_CAP)).text,
                "true maximum call stack size exceeded")
          << program << " tiers " << tiers;
    }
  }
}

}  // namespace
