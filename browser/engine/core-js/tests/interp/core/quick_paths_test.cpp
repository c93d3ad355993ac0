// The instructions that the run loop finishes in line (numbers, equality,
// cached names and members, jumps): their results must equal the general
// handlers' for every kind of operand, and the step and heap limits must still
// stop a run made only of them.
#include "interp_test_util.h"

#include "core_js/values/heap_budget.h"

namespace {

using namespace interp_test;

// The bitwise operators on numbers past the 32-bit range, fractions, negative
// zero, NaN and the infinities, with the shift counts taken modulo 32.
TEST(QuickPaths, BitwiseOperatorsConvertAsToInt32) {
  static constexpr EvalCase CASES[] = {
      {"4294967301 | 0", "5"},
      {"-1 >>> 0", "4294967295"},
      {"(-1 >>> 0) | 0", "-1"},
      {"2147483648 | 0", "-2147483648"},
      {"1e20 | 0", "1661992960"},
      {"-1e20 | 0", "-1661992960"},
      {"9007199254740993 & 0xffff", "0"},
      {"NaN | 7", "7"},
      {"Infinity ^ 3", "3"},
      {"-Infinity & -1", "0"},
      {"-2.9 | 0", "-2"},
      {"2.9 & 3", "2"},
      {"-0 | 0", "0"},
      {"1 << 33", "2"},
      {"1 << 31", "-2147483648"},
      {"-8 >> 1", "-4"},
      {"-8 >>> 28", "15"},
      {"5 >> -31", "2"},
      {"0xff00 ^ 0x0ff0", "61680"},
      {"1e300 >>> 0", "0"},
  };
  expect_results(CASES);
}

// Equality between values of different kinds, where only a loose comparison of
// an object with a primitive converts the object (and so runs its valueOf).
TEST(QuickPaths, EqualityOfEveryKind) {
  static constexpr EvalCase CASES[] = {
      {"'ab' === 'a' + 'b'", "true"},
      {"'1' == 1", "true"},
      {"'1' === 1", "false"},
      {"null == undefined", "true"},
      {"null === undefined", "false"},
      {"null != 0", "true"},
      {"NaN == NaN", "false"},
      {"NaN !== NaN", "true"},
      {"0 === -0", "true"},
      {"true == 1", "true"},
      {"var o = {}; o === o", "true"},
      {"({}) == ({})", "false"},
      {"var a = [1]; a == '1'", "true"},
      {"var n = 0; var o = { valueOf: function () { n++; return 3; } }; (o == 3) + ',' + n", "true,1"},
      {"var n = 0; var o = { valueOf: function () { n++; return 3; } }; (o === 3) + ',' + n", "false,0"},
      {"var o = { valueOf: function () { return 3; } }; o != 4", "true"},
      {"var f = function () {}; f === f", "true"},
      {"10n == 10", "true"},
      {"10n === 10", "false"},
      {"var s = Symbol('x'); s === s", "true"},
      {"undefined === void 0", "true"},
  };
  expect_results(CASES);
}

// Member reads and writes that hit a site's cache give way to the general path
// when the object changed under them: a member made an accessor, deleted,
// frozen, or another object without the member at the same site.
TEST(QuickPaths, CachedMembersFollowChanges) {
  static constexpr EvalCase CASES[] = {
      {"function g(o) { return o.x; } var o = {x: 1}; var r = [g(o), g(o)];"
       "Object.defineProperty(o, 'x', { get: function () { return 7; } }); r.push(g(o)); r.join()",
       "1,1,7"},
      {"function g(o) { return o.x; } var o = {x: 1}; g(o); g(o); delete o.x; String(g(o))", "undefined"},
      {"function g(o) { return o.x; } var p = {x: 5}; var o = Object.create(p); o.y = 1; g(p); g(p); g(o)", "5"},
      {"'use strict'; function s(o, v) { o.x = v; } var o = {x: 1}; s(o, 2); s(o, 3); Object.freeze(o);"
       "var m; try { s(o, 4); } catch (e) { m = e.name; } m + ',' + o.x",
       "TypeError,3"},
      {"function s(o, v) { o.x = v; } var o = {x: 1}; s(o, 2); s(o, 3);"
       "var seen; Object.defineProperty(o, 'x', { set: function (v) { seen = v; } }); s(o, 9); seen",
       "9"},
      {"function s(o, v) { return o.x = v; } var o = {x: 1}; s(o, 2); s(o, 'y')", "y"},
      {"var a = {x: 1}, b = {y: 2, x: 3}; function g(o) { return o.x; } var r = 0;"
       "for (var i = 0; i < 6; i++) r += g(i % 2 ? a : b); r",
       "12"},
  };
  expect_results(CASES);
}

// A method read from a constructor's prototype that the site's cache knows
// gives way when the method is replaced, shadowed by an own member, made a
// getter, or the constructor's prototype replaced.
TEST(QuickPaths, CachedPrototypeMethodsFollowChanges) {
  static constexpr EvalCase CASES[] = {
      {"function C() { this.v = 1; } C.prototype.m = function () { return 'a'; };"
       "function g(o) { return o.m; } var o = new C(); var r = [g(o)(), g(o)()];"
       "C.prototype.m = function () { return 'b'; }; r.push(g(o)()); r.join()",
       "a,a,b"},
      {"function C() {} C.prototype.m = function () { return 'p'; };"
       "function g(o) { return o.m; } var o = new C(); g(o); g(o); o.m = function () { return 'own'; }; g(o)()",
       "own"},
      {"function C() {} C.prototype.m = function () { return 1; };"
       "function g(o) { return o.m; } var o = new C(); g(o); g(o);"
       "C.prototype = { m: function () { return 2; } }; g(new C())()",
       "2"},
      {"function C() {} C.prototype.m = function () { return 1; };"
       "function g(o) { return o.m; } var o = new C(); g(o); g(o);"
       "Object.defineProperty(C.prototype, 'm', { get: function () { return function () { return 9; }; } }); g(o)()",
       "9"},
      {"function C() {} C.prototype.m = function () { return 1; };"
       "function g(o) { return o.m; } var o = new C(); g(o); g(o); delete C.prototype.m; typeof g(o)",
       "undefined"},
      {"function C() {} C.prototype.m = function () { return 1; }; function D() {}"
       "D.prototype.m = function () { return 2; }; function g(o) { return o.m(); } var s = 0;"
       "for (var i = 0; i < 6; i++) s += g(i % 2 ? new C() : new D()); s",
       "9"},
      {"function C() {} function g(o) { return o.constructor === C; } var o = new C(); [g(o), g(o)].join()",
       "true,true"},
      {"class A { m() { return 'A'; } } function B() {} B.x = 1; B.prototype.m = function () { return 'B'; };"
       "var r = ''; for (var i = 0; i < 4; i++) { var o = i % 2 ? new A() : new B(); o.k = i; r += o.m(); } r",
       "BABA"},
  };
  expect_results(CASES);
}

// A method read on an object of many keys, which the site remembers lacks the
// name, finds the name once the object gets it: added after the reads, added
// after a delete leaves the size as it was, made by a later object (which may
// take a dead one's place), defined, or reached through a new prototype link.
#define MANY_KEYS_PRELUDE                                                                                  \
  "function C(own) { for (var i = 0; i < 14; i++) this['k' + i] = i;"                                  \
  " if (own) this.m = function () { return 'own'; }; else this.k14 = 14; }"                             \
  "C.prototype.m = function () { return 'p'; }; function g(o) { return o.m(); }"
TEST(QuickPaths, RememberedAbsentMethodsFollowChanges) {
  static constexpr EvalCase CASES[] = {
      {MANY_KEYS_PRELUDE "var o = new C(); var r = [g(o), g(o)]; o.m = function () { return 'own'; }; r.push(g(o)); r.join()",
       "p,p,own"},
      {MANY_KEYS_PRELUDE "var o = new C(); var r = [g(o), g(o)]; delete o.k3; o.m = function () { return 'own'; };"
                         " r.push(g(o)); r.join()",
       "p,p,own"},
      {MANY_KEYS_PRELUDE "var o = new C(); var r = [g(o), g(o)]; o.k14 = 0; delete o.k14;"
                         " o.m = function () { return 'own'; }; r.push(g(o)); r.join()",
       "p,p,own"},
      {MANY_KEYS_PRELUDE "var r = ''; for (var i = 0; i < 8; i++) r += g(new C(i == 5)); r", "pppppownpp"},
      {MANY_KEYS_PRELUDE "var a = new C(), b = new C(true); var r = ''; for (var i = 0; i < 6; i++) r += g(i % 3 ? a : b); r",
       "ownppownpp"},
      {MANY_KEYS_PRELUDE "var o = new C(); var r = [g(o), g(o)];"
                         " Object.defineProperty(o, 'm', { value: function () { return 'dp'; } }); r.push(g(o)); r.join()",
       "p,p,dp"},
      {MANY_KEYS_PRELUDE "var o = new C(); var r = [g(o), g(o)];"
                         " Object.setPrototypeOf(o, { m: function () { return 'sp'; } }); r.push(g(o)); r.join()",
       "p,p,sp"},
      {MANY_KEYS_PRELUDE "var o = new C(); var r = [g(o), g(o)]; C.prototype.m = function () { return 'q'; };"
                         " r.push(g(o)); r.join()",
       "p,p,q"},
  };
  expect_results(CASES);
}
#undef MANY_KEYS_PRELUDE

// A loop made only of in-line instructions still stops at the step limit.
TEST(QuickPaths, StepLimitStopsATightLoop) {
  EXPECT_EQ(eval_text("var i = 0; while (true) { i = (i + 1) | 0; }"), "Uncaught Error: execution step limit exceeded");
  EXPECT_EQ(eval_text("for (;;) {}"), "Uncaught Error: execution step limit exceeded");
}

// Passing the heap limit in a handler that allocates stops the run at its next
// step, even when the instructions after it are in-line ones.
TEST(QuickPaths, HeapLimitStopsTheRun) {
  const std::uint64_t base = core_js::vm::heap_budget().in_use;
  core_js::vm::set_heap_limit(base + (4u << 20));
  const std::string r =
      eval_text("var keep = []; var s = 'x'; for (var i = 0; i < 1e7; i++) { s = s + 'yyyyyyyy'; "
                "if ((i & 1023) == 0) { keep.push(s); s = 'x' + i; } var k = i | 0; k = k ^ 1; }");
  core_js::vm::set_heap_limit(0);
  (void)core_js::vm::take_heap_stop();
  EXPECT_EQ(r, "Uncaught RangeError: out of memory");
}

}  // namespace
