// Stand-alone evaluation: results, thrown values, syntax errors, the registries it
// resets and puts back, and the debugger tables it records.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>

#include "core_js/front/parser.h"
#include "core_js/host/event_queues.h"
#include "core_js/interp/debugger.h"
#include "core_js/session/standalone.h"

namespace {

using core_js::vm::compile_and_run;
using core_js::vm::debugger_registries;
using core_js::vm::event_loop_registries;

// The display text of the result, or the error text.
std::string eval_text(std::string_view source) {
  auto r = compile_and_run(source);
  return r ? r->display_string() : r.error();
}

struct EvalCase {
  const char* source;
  const char* expected;
};
void expect_results(std::span<const EvalCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(eval_text(c.source), c.expected) << c.source;
}

TEST(CompileAndRun, ResultsAndErrors) {
  const EvalCase cases[] = {
      {"1 + 2", "3"},
      {"var x = 5;", "undefined"},
      {"var x = 5; x * 2;", "10"},
      {"1; var y = 2;", "undefined"},
      {"", "undefined"},
      {"throw 'boom'; 1 + 2", "Uncaught boom"},
      {"throw 5", "Uncaught 5"},
      {"nothing", "Uncaught ReferenceError: nothing is not defined"},
      {"typeof nothing", "undefined"},
      {"this", "[object Object]"},  // the empty globalThis object of a one-shot table
      {"[NaN, Infinity, undefined]", "NaN,Infinity,"},
      {"with (null) {}", "Uncaught TypeError: Cannot use 'with' on null or undefined"},
      {"var o; o.p", "Uncaught TypeError: Cannot read properties of undefined (reading 'p')"},
      {"null.p = 1", "Uncaught TypeError: Cannot set properties of null (setting 'p')"},
      {"return 1", "Uncaught SyntaxError: return outside of function"},
      {"try { return 1 } catch (e) { 2 }", "Uncaught SyntaxError: return outside of function"},
      {"1n + 1", "Uncaught TypeError: Cannot mix BigInt and other types, use explicit conversions"},
      {"1n + 'x'", "1x"},
      {"var f = 1; f(1)", "Uncaught TypeError: f is not a function (1)"},
      {"function f() { return 3 } typeof f", "function"},
      {"1e21", "1e+21"},
      {"var s = 'a'; s += `${1 + 1}`; s", "a2"},
  };
  expect_results(cases);
}

TEST(CompileAndRun, PropertyWritesKeepTheObjectRules) {
  const EvalCase cases[] = {
      {"var o = {a: 1, __frozen__: true}; o.a = 2; o.b = 3; [o.a, o.b, delete o.a]", "1,,false"},
      {"var o = {a: 1, __sealed__: true}; o.a = 2; o.b = 3; [o.a, o.b]", "2,"},
      {"var o = {a: 1, __nonwritable_a: true}; [o.a = 2, o.a]", "2,1"},
      {"var o = {__frozen__: true}; o['k'] = 5; o.k", "undefined"},
      {"var o = {a: 1}; for (var i = 0; i < 3; i++) { if (i == 1) o.__frozen__ = true; o.a = i + 10 } o.a", "10"},
      {"var a = [1, 2, 3, 4, 5]; a.length = 2; a", "1,2"},
      {"var a = [1, 2]; a.length = -1", "Uncaught RangeError: Invalid array length"},
      {"var a = [1, 2]; try { a.length = 1.5 } catch (e) {} try { a.length = 'x' } catch (e) {} a", "1,2"},
      {"var a = []; a[5] = 1; [a.length, a[0] === undefined]", "6,true"},
      {"var a = [1, 2, 3]; delete a[1]; [a.length, a[1] === undefined]", "3,true"},
      {"var o = {p: 1, q: 2}; delete o.p; o.p = 3; o.p + o.q", "5"},
      {"var o = {a: 1, b: 2, a: 3}; o.a", "3"},
      {"var k = 'x'; var o = {[k + 1]: 1, ...{y: 2}, z: 3}; o.x1 + o.y + o.z", "6"},
      {"[...'ab', ...[1, 2]].length", "4"},
      {"var o = {a: {b: null}}; [o?.a?.b?.c, o.x?.y, o.a.b ?? 'd']", ",,d"},
      {"var a = []; a[4294967294] = 1", "Uncaught RangeError: Invalid array length"},
      {"var a = [1]; a.length = 4294967295; a.length", "4294967295"},
      {"var r = /x/g; r.lastIndex = -3; var p = r.lastIndex; r.lastIndex = 2.9; [p, r.lastIndex]", "-3,2.9"},
  };
  expect_results(cases);
}

TEST(CompileAndRun, FinallyBodiesKeepTheirOwnPendingCompletions) {
  const EvalCase cases[] = {
      // continue out of a finally body entered by a throw drops that throw
      {"var r = ''; for (var i = 0; i < 2; i++) { try { throw i } finally { r += 'f'; continue } }"
       " try {} finally { r += 'g' } r",
       "ffg"},
      {"var r = ''; for (var i = 0; i < 3; i++) { try { if (i == 0) throw 'x' } finally { r += i; if (i == 0) continue } }"
       " r",
       "012"},
      {"var r = ''; L: { try { throw 1 } finally { r += 'a'; break L } } r + 'b'", "ab"},
      // a try statement nested in a finally body does not take the outer throw
      {"var r = ''; try { try { throw 1 } finally { try { r += 'a' } finally { r += 'b' } r += 'c' } }"
       " catch (e) { r += 'e' + e } r",
       "abce1"},
      // a throw from a finally body replaces the pending one
      {"var r = ''; try { try { throw 1 } finally { r += 'a'; throw 2 } } catch (e) { r += e } r", "a2"},
      {"var r = ''; try { try { throw 1 } finally { try { throw 3 } catch (e) { r += e } } } catch (e) { r += 'e' + e } r",
       "3e1"},
  };
  expect_results(cases);
}

TEST(CompileAndRun, SyntaxErrorIsTheParsersTextAndTouchesNothing) {
  const std::string source = "var = 1";
  const auto parsed = core_js::parser::parse_program(source);
  ASSERT_FALSE(parsed.has_value());
  auto& loop = event_loop_registries();
  loop.DOM_EPOCH = 41;
  auto& dbg = debugger_registries();
  dbg.script_source = "earlier";
  EXPECT_EQ(eval_text(source), parsed.error());
  EXPECT_EQ(loop.DOM_EPOCH, 41u);
  EXPECT_EQ(dbg.script_source, "earlier");
  loop = {};
  dbg = {};
}

// Each statement is compiled as it is parsed, the hoisting after the last one:
// declarations still take effect before any statement runs, the directive
// prologue still decides strictness, and the last expression statement still
// gives the result.
TEST(CompileAndRun, StatementsCompiledAsParsedKeepHoistingStrictnessAndResult) {
  const EvalCase cases[] = {
      {"f(); function f() { return 7 } f()", "7"},
      {"var r = typeof g; function g() {} r", "function"},
      {"var r = v; var v = 3; [r, v]", ",3"},
      {"var a = 1; a + 1; function h() {}", "undefined"},
      {"let x = 1; { var y = x + 1 } y", "2"},
      {"function* gen() { yield 4 } gen().next().value", "4"},
      {"'use strict'", "use strict"},
      {"'use strict'; var o = Object.freeze({a: 1}); o.a = 2; o.a",
       "Uncaught TypeError: Cannot assign to read only property 'a' of object"},
      {"'x';\n'use strict'; var o = Object.freeze({a: 1}); o.a = 2; o.a",
       "Uncaught TypeError: Cannot assign to read only property 'a' of object"},
      {"'x'; var o = Object.freeze({a: 1}); o.a = 2; o.a", "1"},
      {"1; 'use strict'; var o = Object.freeze({a: 1}); o.a = 2; o.a", "1"},
  };
  expect_results(cases);
}

// Errors of a later statement or of the whole program's declarations are the
// parser's, as for a program parsed whole.
TEST(CompileAndRun, ErrorsFoundAfterEarlierStatementsAreTheParsers) {
  for (const char* source : {"var a = 1;\nvar b = 2;\nvar = 3", "let a = 1; var a = 2;", "var a = 1; let a = 2;",
                             "let b; let b;", "let c; function c() {}", "function c() {} const c = 1;",
                             "var d; { let d; var d; }", "{ let e; let e; } let f; let f;"}) {
    const auto parsed = core_js::parser::parse_program(source);
    ASSERT_FALSE(parsed.has_value()) << source;
    EXPECT_EQ(eval_text(source), parsed.error()) << source;
  }
}

TEST(CompileAndRun, PutsBackTheThreadsEventLoopWork) {
  auto& loop = event_loop_registries();
  loop.MICROTASKS.push_back({core_js::Value::number(1), {}, {}});
  loop.MACROTASKS.push_back({7, 100, core_js::Value::number(2), {}, std::nullopt});
  loop.CLEARED_TIMERS.insert(3);
  loop.DOM_EPOCH = 9;
  loop.CE_SWEEP_STATE = {1, 2};
  EXPECT_EQ(eval_text("1 + 2"), "3");
  EXPECT_EQ(eval_text("throw 1"), "Uncaught 1");
  ASSERT_EQ(loop.MICROTASKS.size(), 1u);
  ASSERT_EQ(loop.MACROTASKS.size(), 1u);
  EXPECT_EQ(loop.MACROTASKS[0].id, 7u);
  EXPECT_TRUE(loop.CLEARED_TIMERS.contains(3));
  EXPECT_EQ(loop.DOM_EPOCH, 9u);
  EXPECT_EQ(loop.CE_SWEEP_STATE, (std::pair<std::uint64_t, std::uint64_t>{1, 2}));
  loop = {};
}

TEST(CompileAndRun, RecordsTheDebuggerTables) {
  auto& d = debugger_registries();
  d = {};
  d.DEBUG_STATE.enabled = true;  // the script is captured only while the debugger is on
  d.BP_ACTIVE = true;
  d.BP_IPS = {99};
  EXPECT_EQ(eval_text("var a = 1;\nvar b = 2;\na + b"), "3");
  EXPECT_TRUE(d.BP_IPS.empty());
  EXPECT_FALSE(d.BP_ACTIVE);
  EXPECT_TRUE(d.LINE_IPS.empty());
  EXPECT_EQ(d.script_source, "var a = 1;\nvar b = 2;\na + b");
  EXPECT_EQ(d.script_lines, (std::vector<std::uint32_t>{1, 2, 3}));

  d.STEP_INTERACTIVE = true;
  d.BP_LINES = {2, 10};  // 10 lies past the last line: nothing to stop at
  // The breakpoint parks the run with no client to answer: a gate clock that
  // moves a full wait ahead at every reading lets the park run on at once
  // instead of after STEP_GATE_WAIT_SECONDS of real time.
  core_js::vm::set_step_gate_clock([] {
    static std::chrono::steady_clock::duration elapsed{};
    elapsed += std::chrono::seconds(core_js::vm::STEP_GATE_WAIT_SECONDS);
    return std::chrono::steady_clock::time_point(elapsed);
  });
  EXPECT_EQ(eval_text("var a = 1;\n\nvar b = 2;\na + b"), "3");
  core_js::vm::set_step_gate_clock({});
  EXPECT_EQ(d.LINE_IPS.size(), 3u);
  EXPECT_EQ(d.LINE_AT.size(), 3u);
  ASSERT_EQ(d.BP_IPS.size(), 1u);  // line 2 has no code: the stop moves to line 3
  EXPECT_EQ(d.LINE_AT.at(*d.BP_IPS.begin()), 3u);
  EXPECT_TRUE(d.BP_ACTIVE);
  d = {};
}

TEST(CompileAndRun, EvaluationsDoNotShareGlobals) {
  EXPECT_EQ(eval_text("var kept = 1; kept"), "1");
  EXPECT_EQ(eval_text("typeof kept"), "undefined");
}

// A document only the test owns, which an evaluation reaches as `keep`.
core_js::vm::DocHandle& kept_doc() {
  static core_js::vm::DocHandle doc = core_js::vm::DocHandle::make();
  return doc;
}
void put_keep(core_js::vm::Globals& g) {
  g.insert_or_assign("keep", core_js::Value::dom(kept_doc(), kept_doc().borrow()->root()));
}

// A one-shot evaluation (as a command thread that never ends runs them): what
// it hangs on the Iterator prototype goes with its global table, and the next
// evaluation starts from a prototype of its own.
TEST(CompileAndRun, TheIteratorPrototypeGoesWithItsGlobalTable) {
  auto r = compile_and_run("var o = {keep: keep}; o.self = o; Iterator.prototype.held = o; [1].values().held === o",
                           &put_keep);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->display_string(), "true");
  EXPECT_EQ(kept_doc().use_count(), 1);
  EXPECT_EQ(eval_text("typeof Iterator.prototype.held + ' ' + typeof Iterator.prototype.map"), "undefined function");
}

}  // namespace
