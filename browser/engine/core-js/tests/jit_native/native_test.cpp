// The native tier: runtime helpers, Math lowering and the inline-body check,
// the property-write refusals, compiled loops and their code mappings.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "../jit/jit_test_util.h"
#include "core_js/jit/jit_native.h"
#include "core_js/jit/jit_native_entry.h"
#include "core_js/jit/jit.h"
#include "core_js/values/task_budget.h"
#include <chrono>

#include <unistd.h>
#include <cstdio>

namespace {

namespace jn = core_js::jit_native;
using core_js::jit::FastKind;
using core_js::jit::FastOp;

TEST(JitNative, ToUint32) {
  const struct {
    double in;
    std::uint32_t out;
  } cases[] = {{4294967296.0, 0},         {-1, 4294967295u}, {9007199254740992.0, 0}, {3.9, 3},
               {-3.9, 4294967293u},       {NAN, 0},          {0.0, 0},               {-0.0, 0},
               {INFINITY, 0},             {-INFINITY, 0},    {2147483648.0, 2147483648u},
               // Large magnitudes on both sides of 2^63.
               {4611686018427393024.0, 5120u}, {9223372036854774784.0, 4294966272u}, {-4294967301.5, 4294967291u},
               {9223372036854775808.0, 0},     {-9223372036854775808.0, 0},        {1e19, 2313682944u},
               {-1e19, 1981284352u}};
  for (const auto& c : cases) EXPECT_EQ(static_cast<std::uint32_t>(jn::n_to_int32(c.in)), c.out) << c.in;
}

TEST(JitNative, MathHelpers) {
  EXPECT_EQ(jn::nm_round(-0.2), 0.0);
  EXPECT_FALSE(std::signbit(jn::nm_round(-0.2)));
  EXPECT_EQ(jn::nm_round(2.5), 3);
  EXPECT_EQ(jn::nm_round(-2.5), -2);
  EXPECT_EQ(jn::nm_round(0.49999999999999994), 1);
  EXPECT_TRUE(std::signbit(jn::nm_sign(-0.0)));
  EXPECT_EQ(jn::nm_clz32(0), 32);
  EXPECT_EQ(jn::nm_clz32(-1), 0);
  EXPECT_EQ(jn::nm_imul(4294967295.0, 5), -5);
  EXPECT_TRUE(std::signbit(jn::nm_max2(-0.0, 0.0)));
  EXPECT_FALSE(std::signbit(jn::nm_max2(0.0, -0.0)));
  EXPECT_TRUE(std::isnan(jn::nm_min2(NAN, 1)));
  EXPECT_EQ(jn::nm_hypot2(3, 4), 5);
  EXPECT_EQ(jn::nm_hypot1(1e200), INFINITY);
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  jn::n_ta_store(reinterpret_cast<std::uintptr_t>(bytes), 9, 0, 7);
  jn::n_ta_store(reinterpret_cast<std::uintptr_t>(bytes), 10, 0, 7);
  EXPECT_EQ(bytes[0], 1);
  jn::n_ta_store(reinterpret_cast<std::uintptr_t>(bytes), 2, 1, 300);  // clamped
  EXPECT_EQ(bytes[1], 255);
}

TEST(JitNative, MathLowering) {
  using K = jn::MathLowering::Kind;
  EXPECT_EQ(jn::math_lower("max", 0).kind, K::Unsupported);
  EXPECT_EQ(jn::math_lower("abs", 2).kind, K::Unsupported);
  EXPECT_EQ(jn::math_lower("pow", 1).kind, K::Unsupported);
  EXPECT_EQ(jn::math_lower("random", 0).kind, K::Unsupported);
  EXPECT_EQ(jn::math_lower("sqrt", 1).kind, K::Inline);
  const auto h = jn::math_lower("hypot", 2);
  EXPECT_EQ(h.kind, K::Call2);
  EXPECT_STREQ(h.symbol, "tolvar_m_hypot2");
}

TEST(JitNative, InlineBodyCheck) {
  const FastOp add[] = {FastOp::with(FastKind::LoadArg, 0), FastOp::with(FastKind::LoadArg, 1),
                        FastOp::binary(core_js::binops::BinOp(core_js::binops::BinOp::Add))};
  EXPECT_TRUE(jn::inline_body_check(add, 0, 2, 2));
  EXPECT_FALSE(jn::inline_body_check(add, 0, 1, 2));
  EXPECT_FALSE(jn::inline_body_check(add, 0, 2, 1));
  const FastOp boolean[] = {FastOp::push_bool(true)};
  EXPECT_FALSE(jn::inline_body_check(boolean, 0, 0, 0));
  EXPECT_FALSE(jn::inline_body_check({}, 0, 0, 0));
}

// Whether /proc/self/maps lists a mapping both writable and executable.
bool any_writable_executable() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    if (perms.size() >= 3 && perms[1] == 'w' && perms[2] == 'x') return true;
  }
  return false;
}

// The permissions of the mapping holding the address, or "".
std::string perms_of(const void* p) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  while (std::getline(maps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash;
    std::string perms;
    std::istringstream in(line);
    in >> std::hex >> lo >> dash >> hi >> perms;
    if (a >= lo && a < hi) return perms;
  }
  return "";
}

TEST(JitNative, CompiledLoopRunsAndKeepsWxorX) {
  if (!jn::native_enabled()) GTEST_SKIP() << "no executable memory here";
  // s = s + i; i = i + 1; while i < 10, over registers [s, i].
  using core_js::binops::BinOp;
  std::vector<FastOp> region = {
      FastOp::with(FastKind::LoadReg, 1), FastOp::push_num(10), FastOp::binary(BinOp(BinOp::Lt)),
      FastOp::simple(FastKind::JumpIfFalseExit), FastOp::simple(FastKind::Pop),
      FastOp::with(FastKind::LoadReg, 0), FastOp::with(FastKind::LoadReg, 1), FastOp::binary(BinOp(BinOp::Add)),
      FastOp::with(FastKind::StoreReg, 0), FastOp::simple(FastKind::Pop), FastOp::with(FastKind::LoadReg, 1),
      FastOp::push_num(1), FastOp::binary(BinOp(BinOp::Add)), FastOp::with(FastKind::StoreReg, 1),
      FastOp::simple(FastKind::Pop), FastOp::simple(FastKind::Back)};
  const std::uint8_t hints[] = {11, 11};
  auto loop = jn::compile(region, 2, {}, {}, hints, {});
  ASSERT_TRUE(loop.has_value());
  EXPECT_FALSE(any_writable_executable());
  EXPECT_EQ(perms_of(loop->entry).substr(0, 3), "r-x");
  std::uint64_t numbers[2] = {std::bit_cast<std::uint64_t>(0.0), std::bit_cast<std::uint64_t>(0.0)};
  std::uint64_t handles[2] = {0, 0};
  std::int64_t lengths[2] = {0, 0};
  jn::NativeRunResult r = loop->run(numbers, handles, lengths, 1'000);
  EXPECT_EQ(r.outcome, 0);
  EXPECT_EQ(r.count, 10);
  EXPECT_EQ(std::bit_cast<double>(numbers[0]), 45);
  // A budget of 1: one iteration, then the back-edge exit.
  numbers[0] = numbers[1] = std::bit_cast<std::uint64_t>(0.0);
  r = loop->run(numbers, handles, lengths, 1);
  EXPECT_EQ(r.outcome, 1);
  EXPECT_EQ(std::bit_cast<double>(numbers[1]), 1);
  const void* entry = loop->entry;
  loop.reset();
  EXPECT_EQ(perms_of(entry), "");  // dropping the loop unmaps its code
}

TEST(JitNative, RegionsTheNativeTierRejects) {
  const std::uint8_t hints[] = {11};
  // The last instruction must be Back.
  const FastOp nop[] = {FastOp::simple(FastKind::Nop)};
  EXPECT_FALSE(jn::compile(nop, 1, {}, {}, hints, {}).has_value());
  // GetProp right after Dup.
  const FastOp dup_get[] = {FastOp::with(FastKind::LoadReg, 0), FastOp::simple(FastKind::Dup),
                            FastOp::with(FastKind::GetProp, 0), FastOp::simple(FastKind::Pop),
                            FastOp::simple(FastKind::Pop), FastOp::simple(FastKind::Back)};
  const std::string names[] = {"x"};
  EXPECT_FALSE(jn::compile(dup_get, 1, {}, {}, hints, names).has_value());
}

struct ScriptCase {
  const char* name;
  const char* source;
};

TEST(JitNative, ScriptsPrintTheSameWithEveryTier) {
  const ScriptCase cases[] = {
      {"nan stored canonical", "var a = [0], s = 0; for (var i = 0; i < 100; i = i + 1) { a[0] = 0 / 0; s = s + i; } show([a, s])"},
      {"string slot not overwritten", "var a = ['x', 1]; for (var i = 0; i < 100; i = i + 1) { a[0] = i; } show(a)"},
      {"index past the end bails", "var a = [1, 2], s = 0; for (var i = 0; i < 100; i = i + 1) { s = s + (a[i % 3] | 0); } show(s)"},
      {"char codes past the end", "var t = 'ab', s = 0; for (var i = 0; i < 100; i = i + 1) { s = s + (t.charCodeAt(i) || 0); } show(s)"},
      {"frozen object keeps its value", "var o = Object.freeze({x: 1}), s = 0; for (var i = 0; i < 100; i = i + 1) { o.x = i; s = s + 1; } show([o.x, s])"},
      {"typed arrays", "var t = new Int16Array(8), f = new Float32Array(4); for (var i = 0; i < 100; i = i + 1) { t[i % 8] = i * 1000; f[i % 4] = i / 3; } show([t[0], t[3], t[7], f[0], f[2]])"},
      // Element writes of an inner loop, then a guard of the same iteration
      // fails: the iteration's writes are taken back before the interpreter
      // runs it again (else the elements would be counted twice).
      {"inner writes undone, plain array", "var a = [0, 0, 0, 0], b = [], s = 0; for (var k = 0; k < 100; k++) b.push(k == 70 ? 'x' : k); for (var i = 0; i < 100; i = i + 1) { for (var j = 0; j < 4; j = j + 1) { a[j] = a[j] + i; } s = s + b[i]; } show([a, s])"},
      {"inner writes undone, typed arrays", "var t = new Int8Array(4), u = new Float64Array(3), b = [], s = 0; for (var k = 0; k < 100; k++) b.push(k == 60 ? 'x' : k); for (var i = 0; i < 100; i = i + 1) { for (var j = 0; j < 4; j = j + 1) { t[j] = t[j] + 3 * i; u[j % 3] = u[j % 3] - i / 7; } s = s + b[i]; } show([t[0], t[1], t[2], t[3], u[0], u[1], u[2], s])"},
      // More writes in one iteration than the undo log first holds.
      {"long undo log", "var t = new Int32Array(5000), b = [], s = 0; for (var k = 0; k < 60; k++) b.push(k == 50 ? 'x' : k); for (var i = 0; i < 60; i = i + 1) { for (var j = 0; j < 5000; j = j + 1) { t[j] = t[j] + i + j; } s = s + b[i]; } show([t[0], t[1234], t[4999], s])"},
      {"sieve", "var n = 3000, sv = new Uint8Array(n + 1), c = 0; for (var i = 2; i <= n; i = i + 1) { if (sv[i] === 0) { c = c + 1; for (var j = i * i; j <= n; j = j + i) { sv[j] = 1; } } } show(c)"},
      {"element read after its write", "var a = [1, 2, 3], s = 0; for (var i = 0; i < 100; i = i + 1) { a[i % 3] = a[(i + 1) % 3] + i; s = s + a[i % 3]; } show([a, s])"},
      // Property reads after writes of the same iteration: the same object
      // through two names, another object with the same key, and a guard
      // failing after the write.
      {"property read after its write", "var o = {x: 0, y: 5, z: 0}, p = o, q = {x: 100}, s = 0; for (var i = 0; i < 100; i = i + 1) { o.x = o.x + i; o.z = o.x % 7; s = s + p.x + q.x + p.z; } show([o, s])"},
      // Properties reached through their value's address, and the entries
      // that refuse that: a key absent at entry, a key holding text, a setter,
      // a write through an array element beside a read through a register.
      {"two objects, one key", "var o = {x: 1}, q = {x: 2}; for (var i = 0; i < 100; i = i + 1) { o.x = i; q.x = o.x + q.x; } show([o, q])"},
      {"key added by the loop", "var o = {y: 1}; for (var i = 0; i < 100; i = i + 1) { o.x = i; o.y = o.y + 1; } show(o)"},
      {"key holding text", "var o = {x: 'a', y: 0}; for (var i = 0; i < 100; i = i + 1) { o.x = i; o.y = o.y + 1; } show(o)"},
      {"element receiver beside a register", "var o = {x: 0}, arr = [o], s = 0; for (var i = 0; i < 100; i = i + 1) { arr[0].x = i; s = s + o.x; } show([o, s])"},
      // Methods reading `this` through their value's address: a key absent
      // at entry, a key holding text, and the method replaced midway.
      {"method reads", "var pt = {x: 3, y: 4, dot: function (k) { return this.x * k + this.y; }}, t = 0; for (var i = 0; i < 100; i = i + 1) { t = (t + pt.dot(i)) % 1009; } show(t)"},
      {"method reads an absent key", "var pt = {x: 3, dot: function (k) { return this.x * k + this.y; }}, t = 0; for (var i = 0; i < 100; i = i + 1) { t = t + pt.dot(i); } show(t)"},
      {"method reads text", "var pt = {x: 'a', dot: function (k) { return this.x * k; }}, t = 0; for (var i = 0; i < 100; i = i + 1) { t = t + pt.dot(i); } show(t)"},
      {"method replaced", "var pt = {x: 3, dot: function (k) { return this.x * k; }}, t = 0; for (var i = 0; i < 100; i = i + 1) { t = t + pt.dot(i); if (i == 70) pt.dot = function (k) { return -k; }; } show(t)"},
      {"property write then a guard", "var o = {x: 0, z: 0}, b = [], s = 0; for (var k = 0; k < 100; k++) b.push(k == 90 ? 'x' : k); for (var i = 0; i < 100; i = i + 1) { o.x = o.x + i; o.z = o.x + b[i]; } show(o)"},
      // for-of over arrays read in place: to their end, left early, grown and
      // shrunk while walked; then a Map and a generator at the same loop.
      {"for-of to the end", "var a = [], s = 0; for (var k = 0; k < 100; k++) a.push(k); for (const x of a) { s = s + x; } show(s)"},
      {"for-of left early", "var a = [], s = 0; for (var k = 0; k < 100; k++) a.push(k); for (const x of a) { if (x > 80) break; s = s + x; } show(s)"},
      {"for-of over a growing array", "var a = [1, 2, 3], s = 0; for (const x of a) { if (a.length < 100) a.push(x + 1); s = s + x; } show([a.length, s])"},
      {"for-of over a shrinking array", "var a = [], s = 0; for (var k = 0; k < 100; k++) a.push(k); for (const x of a) { if (x == 50) a.length = 60; s = s + x; } show(s)"},
      {"for-of over arrays and iterators at one loop", "function* g() { for (var k = 0; k < 50; k++) yield k; } function sum(it) { var s = 0; for (const x of it) { s = s + x; } return s; } var a = [], t = 0; for (var k = 0; k < 50; k++) a.push(k); for (var r = 0; r < 40; r++) { t = t + sum(a) + sum(new Set(a)) + sum(g()); } show(t)"},
      // Last: an object with accessors stays registered by the address of its
      // property list, which later objects of this process may reuse (they
      // would then be left to the interpreter).
      {"setter", "var o = {set x(v) { this.y = v * 2; }, y: 0}; for (var i = 0; i < 100; i = i + 1) { o.x = i; } show(o.y)"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string(jit_test::SHOW) + c.source;
    EXPECT_EQ(jit_test::run_script(source, true).text, jit_test::run_script(source, false).text) << c.name;
  }
}

}  // namespace

namespace {

using core_js::binops::BinOp;
namespace jne = core_js::jit_native_entry;

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), as the body analysis lowers it.
std::vector<FastOp> fib_body() {
  return {FastOp::with(FastKind::LoadArg, 0),  FastOp::push_num(2),
          FastOp::binary(BinOp(BinOp::Lt)),     FastOp::jump(FastKind::JumpIfFalseInner, 7),
          FastOp::simple(FastKind::PopVal),     FastOp::with(FastKind::LoadArg, 0),
          FastOp::jump(FastKind::JumpInner, 19), FastOp::simple(FastKind::PopVal),
          FastOp::with(FastKind::LoadUpvalue, 0), FastOp::with(FastKind::LoadArg, 0),
          FastOp::push_num(1),                  FastOp::binary(BinOp(BinOp::Sub)),
          FastOp::with(FastKind::SelfCall, 1),  FastOp::with(FastKind::LoadUpvalue, 0),
          FastOp::with(FastKind::LoadArg, 0),   FastOp::push_num(2),
          FastOp::binary(BinOp(BinOp::Sub)),    FastOp::with(FastKind::SelfCall, 1),
          FastOp::binary(BinOp(BinOp::Add))};
}

TEST(JitNativeEntry, FibThroughItsEntry) {
  if (!jn::native_enabled()) GTEST_SKIP() << "no executable memory here";
  const std::string free[] = {"fib"};
  auto entry = jne::compile_entry(fib_body(), 1, free, "fib");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ((*entry)->debug_text(), "NativeEntry { arity: 1 }");
  const double arg = 30, self = 0;
  // Each of the 2,692,537 runs of the body is charged its shortest path: 7
  // instructions (the test, the jump, the pop, the argument, the jump out).
  EXPECT_EQ((*entry)->weight, 7u);
  core_js::jit::StepMeter meter;
  auto r = (*entry)->call(&arg, &self, meter);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 832040);
  EXPECT_EQ(meter.own, 2'692'537u * 7);
  // Without the self-call the body is refused.
  std::vector<FastOp> plain = {FastOp::with(FastKind::LoadArg, 0), FastOp::push_num(1),
                               FastOp::binary(BinOp(BinOp::Add))};
  EXPECT_FALSE(jne::compile_entry(plain, 1, {}, "g").has_value());
  // A self-call with too few arguments is refused.
  std::vector<FastOp> short_call = {FastOp::with(FastKind::LoadUpvalue, 0), FastOp::with(FastKind::SelfCall, 0)};
  EXPECT_FALSE(jne::compile_entry(short_call, 1, free, "fib").has_value());
}

TEST(JitNativeEntry, DeepRecursionGivesUp) {
  if (!jn::native_enabled()) GTEST_SKIP() << "no executable memory here";
  // down(n) = n == 0 ? 0 : down(n - 1)
  std::vector<FastOp> body = {
      FastOp::with(FastKind::LoadArg, 0),    FastOp::push_num(0),
      FastOp::binary(BinOp(BinOp::StrictEq)), FastOp::jump(FastKind::JumpIfFalseInner, 7),
      FastOp::simple(FastKind::PopVal),      FastOp::push_num(0),
      FastOp::jump(FastKind::JumpInner, 13),  FastOp::simple(FastKind::PopVal),
      FastOp::with(FastKind::LoadUpvalue, 0), FastOp::with(FastKind::LoadArg, 0),
      FastOp::push_num(1),                   FastOp::binary(BinOp(BinOp::Sub)),
      FastOp::with(FastKind::SelfCall, 1)};
  const std::string free[] = {"down"};
  auto entry = jne::compile_entry(body, 1, free, "down");
  ASSERT_TRUE(entry.has_value());
  const double self = 0, small = 150, big = 1000;
  EXPECT_EQ((*entry)->call(&small, &self), std::optional<double>(0));
  EXPECT_EQ((*entry)->call(&big, &self), std::nullopt);
}

// The entry charges the task's counter as it goes: with a time limit the
// budget is looked at every CHECK_STEPS steps and the call goes on through
// the refills; a step cap below the call's cost stops it (the entry gives up
// and the counter stands past the mark, so the interpreter stops the task).
TEST(JitNativeEntry, ChargesTheTaskBudgetAndStopsAtItsCap) {
  if (!jn::native_enabled()) GTEST_SKIP() << "no executable memory here";
  const std::string free[] = {"fib"};
  auto entry = jne::compile_entry(fib_body(), 1, free, "fib");
  ASSERT_TRUE(entry.has_value());
  const double arg = 30, self = 0;
  {
    core_js::vm::TaskBudget budget;
    budget.limits = core_js::vm::TaskLimits{std::chrono::hours(1), std::nullopt};
    std::uint64_t counter = 0;
    budget.start(counter);
    core_js::jit::StepMeter meter{&counter, &budget};
    EXPECT_EQ((*entry)->call(&arg, &self, meter), std::optional<double>(832040));
    EXPECT_GE(budget.used(counter), 2'692'537u * 7);
    EXPECT_LT(budget.used(counter), 2'692'537u * 7 + 100);
    EXPECT_FALSE(budget.spent);
  }
  {
    core_js::vm::TaskBudget budget;
    budget.limits = core_js::vm::TaskLimits{std::nullopt, 1'000'000};
    std::uint64_t counter = 0;
    budget.start(counter);
    core_js::jit::StepMeter meter{&counter, &budget};
    EXPECT_EQ((*entry)->call(&arg, &self, meter), std::nullopt);
    EXPECT_TRUE(budget.spent);
    EXPECT_GT(counter, core_js::vm::STEP_MARK);
  }
}

TEST(JitNativeEntry, ScriptsGiveTheSameResults) {
  const ScriptCase cases[] = {
      {"fib", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } show(fib(24))"},
      {"countdown", "function d(n) { return n == 0 ? 0 : d(n - 1) + 1; } var s = 0; for (var i = 0; i < 60; i++) s = s + d(1000); show(s)"},
      {"string free variable", "var k = 'x'; function f(n) { return n < 1 ? k : f(n - 1); } var r; for (var i = 0; i < 60; i++) r = f(3); show(r)"},
      {"bit operators", "function g(n) { return n < 1 ? (n | 0) ^ -1 : (g(n - 1) << 1) >>> 0; } var r = 0; for (var i = 0; i < 60; i++) r = g(40); show(r)"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string(jit_test::SHOW) + c.source;
    EXPECT_EQ(jit_test::run_script(source, true).text, jit_test::run_script(source, false).text) << c.name;
  }
}

// Each stage failure breaks the tier with one line, printed once.
TEST(JitNativeDeathTest, StageFailuresPrintTheDisabledLineOnce) {
  const char* stages[] = {"isa setup", "symbol declaration", "function declaration", "function definition",
                          "executable mapping"};
  for (const char* stage : stages) {
    EXPECT_EXIT(
        {
          std::FILE* log = std::tmpfile();
          dup2(fileno(log), 2);
          const std::string free[] = {"fib"};
          jn::fail_next_stage(stage);
          const bool first = jne::compile_entry(fib_body(), 1, free, "fib").has_value();
          jn::fail_next_stage("isa setup");
          const bool second = jne::compile_entry(fib_body(), 1, free, "fib").has_value();
          std::fflush(stderr);
          std::rewind(log);
          std::string text;
          for (int ch; (ch = std::fgetc(log)) != EOF;) text += static_cast<char>(ch);
          const std::string line = std::string("tolvar core-js: native JIT disabled for this process (") + stage +
                                   " failed; the baseline tier takes over)\n";
          std::_Exit(!first && !second && text == line && jn::NATIVE_BROKEN.load() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << stage;
  }
}

}  // namespace

namespace {

using core_js::value_repr::PropList;
using core_js::value_repr::PropsRc;
using core_js::value_repr::RcStr;
using core_js::value_repr::Value;

Value object_of(std::initializer_list<std::pair<const char*, Value>> props) {
  PropList list;
  for (const auto& [k, v] : props) list.emplace_back(RcStr(k), v);
  return Value::object_rc(PropsRc::make(std::move(list)));
}

double read(const Value& o, int slot, bool& hit) {
  std::uint64_t out = 0;
  hit = jn::n_get_prop(static_cast<std::int64_t>(o.bits()), slot, reinterpret_cast<std::uintptr_t>(&out)) != 0;
  return std::bit_cast<double>(out);
}

// Runs in a process of its own: objects that earlier tests registered as
// having accessors may leave their addresses to the objects made here.
void prop_cache_checks() {
  const std::string names[] = {"x", "y", "__proto__", "__get_x", "__set_x", "__proxy_target", "__proto", "get_x",
                               "proxy"};
  jn::install_prop_names(names);
  bool hit = false;
  Value o = object_of({{"x", Value::number(1)}, {"s", Value::string("t")}, {"y", Value()}});
  EXPECT_EQ(read(o, 0, hit), 1);
  EXPECT_TRUE(hit);
  (void)read(o, 1, hit);  // y holds undefined
  EXPECT_FALSE(hit);
  Value other = object_of({{"y", Value::number(7)}, {"x", Value::number(2)}});
  EXPECT_EQ(read(other, 0, hit), 2);  // the cached position holds another key: rescanned
  EXPECT_TRUE(hit);
  Value text = object_of({{"x", Value::string("a")}});
  (void)read(text, 0, hit);
  EXPECT_FALSE(hit);
  (void)read(o, 99, hit);
  EXPECT_FALSE(hit);
  // Write checks by name.
  const std::int64_t w = static_cast<std::int64_t>(o.bits());
  for (int slot : {2, 3, 4, 5}) EXPECT_EQ(jn::n_set_prop_ok(w, slot), 0) << names[slot];
  EXPECT_EQ(jn::n_set_prop_ok(w, 0), 1);
  EXPECT_EQ(jn::n_set_prop_ok(w, 99), 0);
  // Writes the interpreter refuses stay with it.
  Value frozen = object_of({{"x", Value::number(1)}, {"__frozen__", Value::boolean(true)}});
  EXPECT_EQ(jn::n_set_prop_ok(static_cast<std::int64_t>(frozen.bits()), 0), 0);
  Value sealed = object_of({{"x", Value::number(1)}, {"__sealed__", Value::boolean(true)}});
  EXPECT_EQ(jn::n_set_prop_ok(static_cast<std::int64_t>(sealed.bits()), 1), 0);
  Value readonly = object_of({{"x", Value::number(1)}, {"__nonwritable_x", Value::boolean(true)}});
  EXPECT_EQ(jn::n_set_prop_ok(static_cast<std::int64_t>(readonly.bits()), 0), 0);
  // An absent property is appended and its position cached; NaN is stored canonical.
  jn::n_set_prop(w, 1, static_cast<std::int64_t>(0x7ff8000000000001ull));
  jn::n_set_prop(w, 0, static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(5.0)));
  auto list = o.props().borrow();
  EXPECT_EQ((*list)[0].second.as_number(), 5);
  // y existed with undefined: the write replaces it in place.
  EXPECT_EQ((*list)[2].first.view(), "y");
  EXPECT_EQ((*list)[2].second.bits(), 0x7ff8000000000000ull);
}

TEST(JitNativePropCacheDeathTest, ReadsOnlyNumbersAndFollowsShapes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        prop_cache_checks();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The native compiler's answer for the outermost loop of a snippet (the last
// back edge), every register without a hint: "compiled" with the register
// types, or "rejected".
std::string compile_first_loop(std::string_view source) {
  auto chunk = jit_test::compile(source);
  std::optional<std::pair<std::size_t, std::size_t>> at;
  for (std::size_t p = 0; p < chunk->ops.size(); ++p)
    if (chunk->ops[p].code() == core_js::vm::OpCode::Jump && chunk->ops[p].target() < p)
      at = std::pair{chunk->ops[p].target(), p};
  if (!at) return "no loop";
  auto lowered = core_js::jit::analyze(chunk->ops, at->first, at->second);
  if (!lowered) return "not lowered";
  std::vector<std::uint8_t> hints(lowered->reg_names.size(), jn::TY_NUMBER);
  auto loop = jn::compile(lowered->code, lowered->reg_names.size(), lowered->math_names, {}, hints,
                          lowered->prop_names);
  if (!loop) return "rejected";
  std::string out = "compiled";
  for (std::size_t r = 0; r < loop->reg_ty.size(); ++r)
    out += " " + lowered->reg_names[r] + ":" + std::to_string(loop->reg_ty[r]);
  return out;
}

std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(JitNativeAdmission, RegionsAndTheirTypes) {
  if (!jn::native_enabled()) GTEST_SKIP() << "no executable memory here";
  const std::string sets16 = "var a = [0], i = 0; while (i < 9) { " + repeat("a[0] = i; ", 16) + "i = i + 1; }";
  const std::string sets17 = "var a = [0], i = 0; while (i < 9) { " + repeat("a[0] = i; ", 17) + "i = i + 1; }";
  const std::string props8 = "var o = {x: 1}, i = 0; while (i < 9) { " + repeat("o.x = i; ", 8) + "i = i + 1; }";
  const std::string props9 = "var o = {x: 1}, i = 0; while (i < 9) { " + repeat("o.x = i; ", 9) + "i = i + 1; }";
  const struct {
    std::string source;
    const char* expected;
  } cases[] = {
      {"var i = 0, s = 0; while (i < 9) { s = s + i; i = i + 1; }", "compiled i:11 s:11"},
      {sets16, "compiled i:11 a:12"},
      {sets17, "rejected"},
      {props8, "compiled i:11 o:16"},
      {props9, "rejected"},
      // An exit test after a store of the same iteration.
      {"var n = 0, i = 0; while ((n = n + 1) < 100) { i = i + 1; }", "rejected"},
      // An inner back edge over an element write (written in place, with an
      // undo log), over a property write (deferred, one per instruction), and
      // over arithmetic only.
      {"var a = [0], i = 0; while (i < 9) { var j = 0; while (j < 3) { a[0] = j; j = j + 1; } i = i + 1; }",
       "compiled i:11 j:11 a:12"},
      {"var o = {x: 1}, i = 0; while (i < 9) { var j = 0; while (j < 3) { o.x = j; j = j + 1; } i = i + 1; }",
       "rejected"},
      {"var s = 0, i = 0; while (i < 9) { var j = 0; while (j < 3) { s = s + j; j = j + 1; } i = i + 1; }",
       "compiled i:11 j:11 s:11"},
      // Element and property writes together; a read of a property written
      // before it (the read takes the waiting value); a read of an element
      // written before it.
      {"var a = [0], o = {x: 1}, i = 0; while (i < 9) { a[0] = i; o.x = i; i = i + 1; }", "rejected"},
      {"var o = {x: 1}, s = 0, i = 0; while (i < 9) { o.x = i; s = s + o.x; i = i + 1; }", "compiled i:11 o:16 s:11"},
      {"var a = [0], s = 0, i = 0; while (i < 9) { a[0] = i; s = s + a[0]; i = i + 1; }", "compiled i:11 a:12 s:11"},
      {"var o = {x: 1}, i = 0; while (i < 9) { o.x = o.x + i; i = i + 1; }", "compiled i:11 o:16"},
      // A register used only for its length is array-like.
      {"var a = [1, 2], i = 0; while (i < a.length) { i = i + 1; }", "compiled i:11 a:12"},
      // Update operators and Math.
      {"var s = 0; for (var i = 0; i < 9; i++) { s += Math.sqrt(i) + Math.max(i, 2); }", "compiled i:11 s:11"},
      // Strings, objects built in the loop and typeof stay with the baseline tier.
      {"var s = '', i = 0; while (i < 9) { s = s + 'a'; i = i + 1; }", "rejected"},
      {"var o, i = 0; while (i < 9) { o = {a: i}; i = i + 1; }", "rejected"},
      // A block declaration starts undefined: dropped when its register is
      // assigned before any read and no branch before the assignment lands
      // past it; a read of the undefined value, or a branch that may pass the
      // assignment by, keeps the loop out.
      {"var s = 0, i = 0; while (i < 9) { let x = i * 2; s = s + x; i = i + 1; }", "compiled i:11 x:11 s:11"},
      {"var s = 0, i = 0; while (i < 9) { let x; x = i * 2; s = s + x; i = i + 1; }", "compiled i:11 x:11 s:11"},
      {"var s = 0, i = 0; while (i < 9) { let x; s = s + x; x = i; i = i + 1; }", "rejected"},
      {"var s = 0, i = 0; while (i < 9) { let x; if (i > 3) { s = s + 1; } x = i; s = s + x; i = i + 1; }",
       "compiled i:11 x:11 s:11"},
      {"var s = 0, i = 0; while (i < 9) { let x; if (i > 3) { x = i; s = s + x; } i = i + 1; }", "rejected"},
      // for-of over an array read in place: the element is read at the head
      // of the body, and the step past the array's end is left to the
      // interpreter.
      {"var a = [1, 2, 3], s = 0; for (const x of a) { s = s + x; }", "compiled __fe_i30_n:11 __fe_i30_a:12 x:11 __fe_i30:11 s:11"},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_first_loop(c.source), c.expected) << c.source;
}

// Regions built by hand, for shapes the lowering never produces from source:
// the smallest region, calls through one register bound to two bodies, and
// a jump target that no path reaches.
TEST(JitNativeAdmission, HandBuiltRegions) {
  if (!jn::native_enabled()) GTEST_SKIP() << "no executable memory here";
  using K = FastKind;
  const FastOp back = FastOp::simple(K::Back), nop = FastOp::simple(K::Nop), pop = FastOp::simple(K::Pop);
  const FastOp load0 = FastOp::with(K::LoadReg, 0);
  auto call = [](std::uint16_t body) { return FastOp::with(K::CallInline, body, 0); };
  auto jump = [](std::size_t t) { return FastOp::jump(K::JumpInner, t); };
  std::vector<core_js::jit::InlineBody> bodies(2);
  bodies[0].code = {FastOp::push_num(1)};
  bodies[1].code = {FastOp::push_num(2)};
  const struct {
    const char* name;
    std::vector<FastOp> region;
    std::size_t regs;
    const char* expected;  // "rejected", or the register types in order
  } cases[] = {
      // Nothing but the back edge: an empty stack reaches it.
      {"back edge alone", {back}, 0, ""},
      {"back edge alone, one register", {back}, 1, "11"},
      {"one body through one register, twice", {load0, call(0), pop, load0, call(0), pop, back}, 1, "14"},
      {"two bodies through one register", {load0, call(0), pop, load0, call(1), pop, back}, 1, "rejected"},
      // Position 1 is skipped by the jump before it and nothing falls into 3.
      {"forward target reached by no path", {jump(2), jump(3), jump(4), nop, back}, 0, "rejected"},
      {"forward targets all reached", {jump(2), jump(2), jump(4), nop, back}, 0, ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> hints(c.regs, jn::TY_NUMBER);
    auto loop = jn::compile(c.region, c.regs, {}, bodies, hints, {});
    std::string got = "rejected";
    if (loop) {
      got.clear();
      for (std::uint8_t t : loop->reg_ty) got += (got.empty() ? "" : " ") + std::to_string(t);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
