// Direct and indirect eval, and the per-thread switch that forbids evaluating
// source text.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

// Whether a call is direct decides the scope its source sees. Plain eval('var q = 1') inside f
// declares q in that call of f, so typeof q outside stays undefined, while (0, eval)('var loc =
// 2') declares a global and leaves the local loc at 1. The results are display texts, in which an
// array is joined by commas and an undefined element is empty: [f(), seen] gives "8," because the
// local eval is really h, which returns 4 * 2, and its strict body sees an undefined this.
TEST(Eval, DirectAndIndirect) {
  const EvalCase cases[] = {
      {"function f() { eval('var q = 1'); return q } [f(), typeof q]", "1,undefined"},
      {"function f() { var loc = 1; (0, eval)('var loc = 2'); return loc } [f(), loc]", "1,2"},
      {"function f() { var loc = 3; return eval('loc + 1') } f()", "4"},
      {"function g() { var loc = 3; return (0, eval)('typeof loc') } g()", "undefined"},
      {"[eval(), eval(5), (0, eval)(), (0, eval)(6), (0, eval)('1 + 1')]", ",5,,6,2"},
      {"var o = {}; eval(o) === o", "true"},
      {"eval('')", "undefined"},
      {"eval('var z = 1')", "undefined"},
      {"eval('7; var z = 1')", "7"},
      {"eval('if (true) { 8 }')", "8"},
      {"function f() { return eval('this') } var o = {f: f}; o.f() === o", "true"},
      // Source that does not parse throws a SyntaxError, whichever way it is
      // evaluated (node's kinds).
      {"var r_; try { eval('var = ') } catch (e) { r_ = e.name } r_", "SyntaxError"},
      {"var r_; try { (0, eval)('(1') } catch (e) { r_ = e instanceof SyntaxError } r_", "true"},
      {"var r_; try { new Function('a b', '') } catch (e) { r_ = e.name } r_", "SyntaxError"},
      {"var r_; try { new Function('return )') } catch (e) { r_ = e.constructor === SyntaxError } r_", "true"},
      {"function f() { return eval('return 1') } var r_; try { f() } catch (e) { r_ = e.name + ': ' + e.message } r_",
       "SyntaxError: return outside of function"},
      {"var r_; try { eval('throw 3') } catch (e) { r_ = e } r_", "3"},
      {"var eval = 1; var r_; try { eval('1') } catch (e) { r_ = e.message } r_", "1 is not a function"},
      {"var seen = 0; function h(x) { 'use strict'; seen = this; return x * 2 }"
       "function f() { var eval = h; return eval(4) } [f(), seen]",
       "8,"},
      // Functions of the script called through call, apply or a callback from
      // code that eval or the Function constructor compiled run their own bodies.
      {"var h = {k: function (x) { return 'K' + x }};"
       " var f = eval('(function (h) { return [h.k.call(null, 1), h.k.apply(null, [2])] })'); f(h)",
       "K1,K2"},
      {"var h = {k: function (x) { return 'K' + x }}; var f = new Function('h',"
       " 'var lp = function (p, n) { return p[n] }; return lp(h, \"k\").call(null, 3)'); f(h)",
       "K3"},
      {"function top(x) { return x * 10 } var f = (0, eval)('(function () { return [1, 2].map(top).concat(top.call(null, 3)) })'); f()",
       "10,20,30"},      // The Function constructor reads object arguments through their toString.
      {"var body = {toString: function () { return 'return a + 1' }};"
       " [new Function('a', body)(1), Function('a', body)(2), Function.prototype.apply.call(Function, null, ['a', body])(3)]",
       "2,3,4"},
  };
  expect_results(cases);
}

// A name that resolves to a global while f runs without eval must still find a variable that eval
// adds to a later call. In the first case f(false) reads the global 1, f(true) gets its own x
// holding 2, and the last f(false) reads 1 again, because the added variable belongs to one call
// only. In the second, a and b come from the same inner function but keep different scopes, so
// reading a() again after b() must still give g.
TEST(Eval, DeclarationsByEvalReachCachedReads) {
  const EvalCase cases[] = {
      {"var x = 1; function f(e) { if (e) eval('var x = 2'); return x } [f(false), f(true), f(false)]", "1,2,1"},
      {"var y = 'g'; function f(e) { if (e) eval('var y = \"l\"'); return function () { return y } }"
       "var a = f(false), b = f(true); [a(), b(), a()]",
       "g,l,g"},
      {"var w = 1; function f(e) { if (e) eval('var w = 2'); w = 5; return w } f(false); var before = w;"
       "f(true); [before, w]",
       "5,5"},
  };
  expect_results(cases);
}

// The refusal is an ordinary EvalError that the script can catch. It covers source text given to
// eval or Function at run time, not the test scripts themselves, which still compile and reach
// their catch clauses while the switch is off.
TEST(Eval, ForbiddenByTheThreadsPolicy) {
  core_js::vm::set_eval_allowed(false);
  const EvalCase cases[] = {
      {"var r_; try { eval('1') } catch (e) { r_ = e.name } r_", "EvalError"},
      {"var r_; try { (0, eval)('1') } catch (e) { r_ = e.name } r_", "EvalError"},
      {"var r_; try { Function('return 1') } catch (e) { r_ = e.name } r_", "EvalError"},
      {"var r_; try { new Function('return 1') } catch (e) { r_ = e.name } r_", "EvalError"},
      // Values other than strings are not evaluated, so nothing is refused.
      {"eval(5)", "5"},
  };
  expect_results(cases);
  // The switch outlives a single evaluation, so it has to be turned back on before the check below
  // and before other tests on this thread. The cases are checked with EXPECT_EQ, which reports a
  // mismatch and goes on, so a failing case does not skip this line.
  core_js::vm::set_eval_allowed(true);
  EXPECT_EQ(eval_text("eval('1 + 1')"), "2");
}

}  // namespace
