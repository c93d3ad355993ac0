// Statement lists that declare nothing lexically run without a scope of their
// own, function statements leave the completion value alone, updates whose value
// is dropped keep no old value and a compound assignment to a member reads its
// object once. Each script's result is the one node gives for it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core_js/session/standalone.h"

namespace {

struct ResultCase {
  const char* source;
  const char* expected;
};

std::string result_text(std::string_view source) {
  auto r = core_js::vm::compile_and_run(source);
  return r ? r->display_string() : "error " + r.error();
}

void expect_results(std::span<const ResultCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(result_text(c.source), c.expected) << c.source;
}

// Inside functions: break, continue and labels through blocks, try/finally and
// catch without a parameter, switch, closures, generators, direct eval, updates
// and compound assignments.
TEST(ScopelessBlocks, FunctionBodies) {
  const ResultCase cases[] = {
      {"(function () { var r = []; outer: for (var i = 0; i < 5; i++) { { if (i == 1) continue; { if (i == 3) continue outer; if (i == 4) break outer; r.push(i); } } } return r.join(); })()",
       "0,2"},
      {"(function () { var r = ''; L: { r += 'a'; { if (r) break L; } r += 'b'; } return r; })()",
       "a"},
      {"(function () { var r = []; for (var i = 0; i < 3; i++) { { let k = i * 2; { if (i == 1) continue; r.push(k); } } } return r.join(); })()",
       "0,4"},
      {"(function () { var r = [], i = 0; do { { i++; if (i == 2) continue; if (i > 3) break; } r.push(i); } while (true); return r.join(); })()",
       "1,3"},
      {"(function () { var r = []; for (var i = 0; i < 3; i++) { try { { if (i == 1) break; r.push('t' + i); } } finally { { r.push('f' + i); } } } return r.join(); })()",
       "t0,f0,f1"},
      {"(function () { var r = ''; for (var i = 0; i < 3; i++) { try { if (i == 1) throw 1; r += 'a'; } catch { r += 'c'; continue; } finally { r += 'f'; } r += 'n'; } return r; })()",
       "afncfafn"},
      {"(function () { var r = ''; try { try { throw 1; } catch { { r += 'c'; throw 2; } } finally { r += 'f'; } } catch (e) { r += e; } return r; })()",
       "cf2"},
      {"(function () { function f() { for (;;) { { try { return 'r'; } finally { { var z = 1; } } } } } return f() + typeof z; })()",
       "rundefined"},
      {"(function () { var r = ''; for (var i = 0; i < 4; i++) { switch (i) { case 0: r += 'z'; break; case 1: continue; case 2: { r += 't'; } default: r += 'd'; } r += i; } return r; })()",
       "z0td2d3"},
      {"(function () { var r = ''; for (var i = 0; i < 3; i++) { switch (i) { case 1: let q = 'q' + i; r += q; break; default: r += i; } } return r; })()",
       "0q12"},
      {"(function () { var fs = []; for (var i = 0; i < 3; i++) { { fs.push(function () { return i; }); } } return fs.map(function (f) { return f(); }).join(); })()",
       "3,3,3"},
      {"(function () { var fs = []; for (var i = 0; i < 3; i++) { { let j = i; fs.push(function () { return j; }); } } return fs.map(function (f) { return f(); }).join(); })()",
       "0,1,2"},
      {"(function () { function* g() { for (var i = 0; i < 4; i++) { { try { { yield i; } } finally { { i += 0; } } } } } var r = []; for (var v of g()) { if (v == 2) break; r.push(v); } return r.join(); })()",
       "0,1"},
      {"(function () { function* g() { var a = 0; { let x = 1; { yield x; a += x; } } { yield a; } } return Array.from(g()).join(); })()",
       "1,1"},
      {"(function () { { eval(\"var v = 1; let w = 2;\"); } return typeof v + typeof w; })()",
       "numberundefined"},
      {"(function () { for (var i = 0; i < 2; i++) { eval(\"var e\" + i + \" = i; let q = i;\"); } return e0 + e1 + typeof q; })()",
       "1undefined"},
      {"(function () { for (var i = 0; i < 2; i++) { switch (i) { default: eval(\"let s = i\"); } } return typeof s; })()",
       "undefined"},
      {"(function () { var i = 0, o = {x: 1}, a = [5]; i++; o.x++; ++o.x; a[0]++; for (var k = 0; k < 3; k++, i++); var s = (i++, o.x--); return [i, o.x, a[0], s, k].join(); })()",
       "5,2,6,3,3"},
      {"(function () { var n = 0, o = {x: 1}; function f() { n++; return o; } f().x += 5; f().x **= 2; f().x >>>= 1; f().x++; return [n, o.x].join(); })()",
       "4,19"},
      {"(function () { var o = {get x() { return 2; }, set x(v) { this.y = v; }}; o.x <<= 3; o.x++; return o.y; })()",
       "3"},
      {"(function () { var t = {s: 'a'}; t.s += 1; t.s += 'b'; var b = {v: 1n}; b.v += 2n; b.v++; return t.s + b.v; })()",
       "a1b4"},
  };
  expect_results(cases);
}

// Scripts and eval code: the completion value of blocks and loops (eval code keeps
// it), and a direct eval in a block.
TEST(ScopelessBlocks, ScriptCompletionValues) {
  const ResultCase cases[] = {
      {"var r = []; for (var i = 0; i < 4; i++) { { if (i == 1) continue; if (i == 3) break; r.push(i); } } r.join()",
       "0,2"},
      {"[eval(\"{ 1; { 2; } }\"), eval(\"for (var i = 0; i < 2; i++) { i; }\"), eval(\"L: { 3; break L; }\"), eval(\"switch (1) { case 1: 'a'; }\")].join()",
       "2,1,3,a"},
      {"[eval(\"do { 'x'; } while (false)\"), eval(\"try { 'y' } catch { }\"), eval(\"if (true) { 'k' } else { 'j' }\"), eval(\"var n = 0; while (n < 3) { n++; }\")].join()",
       "x,y,k,2"},
      {"{ eval(\"var ev = 1; let lv = 2\"); } typeof ev + typeof lv",
       "numberundefined"},
      // with and for give undefined when their own statements leave no value; a
      // finally block that ends normally keeps the try's (or catch's) value.
      {"[eval('1; with ({}) { }'), eval('1; for (false; false; false);'), eval('6; try { 7; } finally { 8; }'),"
       " eval('9; try { throw 0; } catch (e) { 10; } finally { if (true) 11; }')].map(String).join()",
       "undefined,undefined,7,10"},
  };
  expect_results(cases);
}

}  // namespace
