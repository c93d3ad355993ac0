// Function declarations in blocks, case clauses and if bodies of sloppy code:
// the var of the enclosing function or script they also bind, set when the
// declaration is evaluated, and the names that stop that var. The expected
// texts are node's.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

TEST(BlockFunctions, SetTheVarWhenEvaluated) {
  const EvalCase cases[] = {
      {"(function () { var before = typeof f; { function f() { return 1 } } return [before, f()] })()",
       "undefined,1"},
      {"(function () { { function f() {} } var after = f; var f = 123; return typeof after })()", "function"},
      {"(function () { switch (1) { case 1: function f() { return 'c' } } return f() })()", "c"},
      {"(function () { if (true) function f() { return 'if' } return f() })()", "if"},
      {"(function () { if (false) function f() {} return typeof f })()", "undefined"},
      {"(function () { try { throw 1 } catch (e) { { function e() {} } } return typeof e })()", "function"},
      // The block keeps its own binding: writes inside it leave the var alone.
      {"(function () { var inner; { function f() { return 'decl' } f = 123; inner = f } return [inner, f()] })()",
       "123,decl"},
      {"{ function topLevel() { return 't' } } topLevel()", "t"},
      {"var r = eval('{ function inEval() { return 7 } } inEval()'); [r, typeof inEval]", "7,function"},
  };
  expect_results(cases);
}

TEST(BlockFunctions, NamesThatStopTheVar) {
  const EvalCase cases[] = {
      {"(function () { let f = 1; { function f() {} } return f })()", "1"},
      {"(function () { { let f = 2; { function f() {} } } return typeof f })()", "undefined"},
      {"(function (f) { { function f() {} } return f })(3)", "3"},
      {"(function () { try { throw {} } catch ({f}) { { function f() {} } } return typeof f })()", "undefined"},
      {"(function () { for (let f of [1]) { function f() {} } return typeof f })()", "undefined"},
      {"(function () { let f = 4; if (true) function f() {} return f })()", "4"},
      // Strict code keeps every block-level function in its block.
      {"(function () { 'use strict'; { function f() {} } return typeof f })()", "undefined"},
      // Generators and async functions never bind a var.
      {"(function () { { function* g() {} async function a() {} } return [typeof g, typeof a] })()",
       "undefined,undefined"},
  };
  expect_results(cases);
}

}  // namespace
