// Variables, scopes, with statements and the global object, checked once with
// the scope caches and once more in a child process with TOLVAR_NO_SCOPE_IC set:
// the results must be the same.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "interp_test_util.h"

namespace {

using namespace interp_test;

TEST(ScopeTables, Names) {
  const EvalCase cases[] = {
      {"{ let bl = 1 } typeof bl", "undefined"},
      {"{ let bl = 1; var seen = bl } seen", "1"},
      {"function f() { 'use strict'; ug = 3 } f(); ug", "3"},
      {"this", "[object Object]"},  // the empty globalThis object of a one-shot table
      {"nope", "Uncaught ReferenceError: nope is not defined"},
      {"typeof nope", "undefined"},
      {"var a = 1; function f() { var a = 2; function g() { return a } return g() } [f(), a]", "2,1"},
      {"var t = 0; for (var i = 0; i < 5; i++) { let k = i; t += k } t", "10"},
      {"function f(n) { var r = 0; for (var i = 0; i < n; i++) { r += i } return r } f(3) + f(4)", "9"},
      {"function f() { g = 1; var g; return g } f(); typeof g", "undefined"},
      {"globalThis.gp = 4; gp", "4"},
      {"globalThis.__get_gx = function () { return 42 }; gx + gx", "84"},
      {"globalThis.__get_gy = function () { throw 'g' }; var r_; try { gy } catch (e) { r_ = 'caught ' + e } r_", "caught g"},
      {"globalThis.__get_gz = function () { throw 'z' }; var r_; try { typeof gz } catch (e) { r_ = e } r_", "z"},
  };
  expect_results(cases);
}

TEST(ScopeTables, WithStatements) {
  const EvalCase cases[] = {
      {"var o = {a: 1}; with (o) { a = 5 } o.a", "5"},
      {"with ({}) { wb = 2 } wb", "2"},
      {"var r; with (5) { r = typeof toFixed } r", "undefined"},
      {"with (null) {}", "Uncaught TypeError: Cannot use 'with' on null or undefined"},
      {"var a = 'outer'; var o = {a: 'inner'}; function f() { with (o) { return a } } f()", "inner"},
  };
  expect_results(cases);
}

TEST(ScopeTables, WritesAndDeclarationsThroughCachedPositions) {
  const EvalCase cases[] = {
      // One store site each of x and y, in scopes that an eval filled in
      // different orders.
      {"function mk(order) { eval(order ? 'var x = 1; var y = 2' : 'var y = 2; var x = 1');"
       " return function () { x = x + 10; y = y + 1; return x + ':' + y } }"
       "var a = mk(true), b = mk(false); [a(), b(), a(), b()]",
       "11:3,11:3,21:4,21:4"},
      {"function f() { var t = 0; for (var i = 0; i < 4; i++) { var d = i * 2; let e = d + 1; t += e }"
       " return [t, d, i] } f() + ';' + f()",
       "16,6,4;16,6,4"},
      // A global's cached entry, then more globals made between two writes.
      {"var n = 0; function bump() { n++ } bump(); var more1 = 1, more2 = 2; globalThis.more3 = 3; bump(); n", "2"},
      {"var o = {x: 1}; function w() { var x = 0; with (o) { for (var i = 0; i < 3; i++) x = x + 1 } return [x, o.x] }"
       " w() + ';' + w()",
       "0,4;0,7"},
      {"function g(k) { let s = ''; for (let i = 0; i < 3; i++) { if (k) { let q = i; s += q }"
       " else { let r = -i, q = i; s += q + r } } return s } g(true) + '|' + g(false) + '|' + g(true)",
       "012|000|012"},
  };
  expect_results(cases);
}

TEST(ScopeTables, TopLevelDeclarationsLandInTheGlobals) {
  Snippets s;
  ASSERT_EQ(s.eval("var v = 1; let l = 2; const c = 3; function fn() {} { let inner = 4 } 0"), "0");
  for (const char* name : {"v", "l", "c", "fn"}) EXPECT_TRUE(s.vm.globals.contains(name)) << name;
  EXPECT_FALSE(s.vm.globals.contains("inner"));
}

TEST(ScopeTables, ACacheFollowsItsScopesAcrossActivations) {
  // One Load of `x`, run where x lies two scopes up and then where it does not.
  EXPECT_EQ(eval_text("var x = 'g'; function mk(bind) { if (bind) { var x = 'f' } return function () { {"
                      " return typeof x === 'undefined' ? 'none' : x } } }"
                      "var a = mk(true), b = mk(false); [a(), b(), a()]"),
            "f,none,f");
}

TEST(ScopeTables, SwitchMatchesTheEnvironment) {
  EXPECT_EQ(core_js::env::scope_ic_enabled(), std::getenv("TOLVAR_NO_SCOPE_IC") == nullptr);
}

TEST(ScopeCacheOff, SameResultsInAChildProcess) {
  if (std::getenv("TOLVAR_NO_SCOPE_IC")) GTEST_SKIP() << "already the child";
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string command = "TOLVAR_NO_SCOPE_IC= '" + std::string(self, static_cast<std::size_t>(n)) +
                              "' --gtest_filter='ScopeTables.*:Eval.*' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
