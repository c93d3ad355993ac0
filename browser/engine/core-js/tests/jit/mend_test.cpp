// Loops and calls whose tiered runs must keep the interpreter's rules: the
// write protections of objects, the order of element writes and pushes, the
// array length limit, Math methods replaced inside a loop, and the keying of
// loops by op list.
#include <string>

#include "jit_test_util.h"

namespace {

using namespace jit_test;

struct MendCase {
  const char* name;
  const char* source;
  const char* expected;
};

TEST(JitMend, WritesKeepTheInterpretersRules) {
  const MendCase cases[] = {
      {"frozen", "var o = Object.freeze({v: 1}); for (var i = 0; i < 100; i = i + 1) { o.v = i; } show(o)", "{v:1}"},
      {"sealed new key", "var o = Object.seal({v: 1}); for (var i = 0; i < 100; i = i + 1) { o.w = i; o.v = i; } show(o)", "{v:99}"},
      {"non-writable", "var o = {}; Object.defineProperty(o, 'v', {value: 1, enumerable: true, writable: false}); for (var i = 0; i < 100; i = i + 1) { o.v = i; } show(o.v)", "1"},
      {"push then write", "var r = []; for (var i = 0; i < 100; i = i + 1) { var a = []; a.push(1); a[0] = 5; r = a; } show(r)", "[5]"},
      {"length limit", "var a = [], k = 0; try { for (var i = 0; i < 100; i = i + 1) { a[i < 50 ? i : 67108864] = 1; k = i; } } catch (e) { k = e.name + k; } show([k, a.length])", "'RangeError49',50]"},
      {"math replaced", "var s = 0; for (var i = 0; i < 100; i = i + 1) { s = s + Math.floor(1.5); if (i == 40) Math.floor = function () { return 10; }; } show(s)", "631"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string(SHOW) + c.source;
    const RunOutcome off = run_script(source, false);
    const RunOutcome on = run_script(source, true);
    EXPECT_EQ(off.text, on.text) << c.name;
    EXPECT_NE(on.text.find(c.expected), std::string::npos) << c.name << ": " << on.text;
  }
}

// Two scripts of one interpreter with loops at the same positions: the
// second's loop runs its own code, not the first's region.
TEST(JitMend, LoopsAreKeyedByOpList) {
  core_js::vm::Vm vm;
  vm.globals = core_js::vm::make_globals();
  auto first = compile("var a = 0; for (var i = 0; i < 100; i = i + 1) { a = a + 1; } a");
  auto second = compile("var b = 0; for (var i = 0; i < 100; i = i + 1) { b = b + 2; } b");
  ASSERT_EQ(first->ops.size(), second->ops.size());
  auto r1 = vm.exec(first->ops, 0, {}, Env::root());
  auto r2 = vm.exec(second->ops, 0, {}, Env::root());
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->display_string(), "100");
  EXPECT_EQ(r2->display_string(), "200");
  EXPECT_EQ(vm.jit.lists.size(), 2u);
  vm.globals.clear();
}

// A loop in an eval text calls a function of the top-level script: the
// callee's body comes from the top-level list, not from the eval's.
TEST(JitMend, InlinedCalleeReadsItsOwnList) {
  const std::string source = std::string(SHOW) +
                             "function twice(x) { return x * 2; }"
                             "var r = eval('var s = 0; for (var i = 0; i < 100; i = i + 1) { s = s + twice(i); } s'); show(r)";
  const RunOutcome off = run_script(source, false);
  const RunOutcome on = run_script(source, true);
  EXPECT_EQ(on.text, "9900");
  EXPECT_EQ(off.text, on.text);
}

}  // namespace
