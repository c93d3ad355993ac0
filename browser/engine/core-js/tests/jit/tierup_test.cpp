// The back-edge hook: counting, the region dump, the name-table bound, and the
// register loading that refuses variables a region cannot hold.
#include <cstdlib>
#include <string>

#include "core_js/jit/jit_native.h"
#include "core_js/jit/tier_marks.h"
#include "jit_test_util.h"

namespace {

using namespace jit_test;
using core_js::vm::RcStr;
namespace jit = core_js::jit;

std::size_t lowered_loops(std::string_view source) {
  auto chunk = compile(source);
  core_js::vm::Vm vm;
  vm.globals = core_js::vm::make_globals();
  EXPECT_TRUE(vm.exec(chunk->ops, 0, {}, Env::root()).has_value());
  std::size_t n = 0;
  for (const auto& [list, tier] : vm.jit.lists) n += tier.loops.size();
  vm.globals.clear();
  return n;
}

TEST(JitTierUp, ThirtySecondBackEdgeLowers) {
  EXPECT_EQ(lowered_loops("var s = 0; for (var i = 0; i < 31; i = i + 1) { s = s + i; }"), 0u);
  EXPECT_EQ(lowered_loops("var s = 0; for (var i = 0; i < 32; i = i + 1) { s = s + i; }"), 1u);
}

// Load x, Pop, Jump back: the dump of its first tier-up, once.
TEST(JitTierUp, RegionDump) {
  std::vector<Op> ops;
  ops.push_back(Op::variable(OpCode::Load, RcStr("x")));
  ops.push_back(Op::simple(OpCode::Pop));
  ops.push_back(Op::jump(OpCode::Jump, 0));
  jit::JitState state;
  core_js::vm::Globals globals;
  globals.emplace("x", Value::number(1));
  core_js::value_repr::EnvRc scope = Env::root();
  std::uint64_t steps = jit::STEP_BUDGET - 10;
  setenv("TOLVAR_JIT_DEBUG", "3", 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 40; ++i) (void)state.on_backedge(ops, 0, 2, globals, steps, scope, Value());
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("TOLVAR_JIT_DEBUG");
  EXPECT_EQ(err, "tolvar core-js: tier-1 region [0..=2]\n  <  0> Load(\"x\", 0)\n  <  1> Pop\n  <  2> Jump(0)\n");
  // The region ran into the step limit: the interpreter stops at its next op.
  EXPECT_GT(steps, jit::STEP_BUDGET);
  EXPECT_FALSE(state.refused(ops, 2));
}

// Reads of n distinct variables and a back edge.
std::vector<Op> many_names(std::size_t n) {
  std::vector<Op> ops;
  ops.reserve(2 * n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    ops.push_back(Op::variable(OpCode::Load, RcStr("v" + std::to_string(i))));
    ops.push_back(Op::simple(OpCode::Pop));
  }
  ops.push_back(Op::jump(OpCode::Jump, 0));
  return ops;
}

TEST(JitTierUp, RegisterTableHoldsSixtyFiveThousandFiveHundredThirtySixNames) {
  const auto full = many_names(65'536);
  auto loop = jit::analyze(full, 0, full.size() - 1);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->reg_names.size(), 65'536u);
  const auto over = many_names(65'537);
  EXPECT_FALSE(jit::analyze(over, 0, over.size() - 1));
}

TEST(JitTierUp, LoadRegsRefusals) {
  core_js::vm::Globals globals;
  globals.emplace("g", Value::number(1));
  core_js::value_repr::EnvRc root = Env::root();
  core_js::value_repr::EnvRc fn = Env::child(root, true);
  core_js::value_repr::EnvRc block = Env::child(fn, false);
  fn.borrow_mut()->bindings.insert_or_assign("y", Value::number(2));
  block.borrow_mut()->bindings.insert_or_assign("b", Value::number(3));
  const std::vector<std::string> names = {"y"};
  const std::vector<std::uint8_t> yes = {1}, no = {0};
  // A let register whose name an enclosing scope or the globals bind.
  EXPECT_FALSE(jit::load_regs(names, no, yes, globals, block));
  EXPECT_FALSE(jit::load_regs(std::vector<std::string>{"g"}, no, yes, globals, block));
  EXPECT_TRUE(jit::load_regs(std::vector<std::string>{"fresh"}, no, yes, globals, block));
  // A var register must bind in the loop's function scope.
  EXPECT_TRUE(jit::load_regs(names, yes, no, globals, block));
  EXPECT_FALSE(jit::load_regs(std::vector<std::string>{"b"}, yes, no, globals, block));
  EXPECT_FALSE(jit::load_regs(std::vector<std::string>{"g"}, yes, no, globals, block));
  // A global var register from top-level code.
  EXPECT_TRUE(jit::load_regs(std::vector<std::string>{"g"}, yes, no, globals, root));
  // Unbound names are refused; bound ones load with their binding.
  EXPECT_FALSE(jit::load_regs(std::vector<std::string>{"nowhere"}, no, no, globals, block));
  auto loaded = jit::load_regs(std::vector<std::string>{"b", "y", "g"}, std::vector<std::uint8_t>{0, 0, 0},
                               std::vector<std::uint8_t>{0, 0, 0}, globals, block);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->bindings[0].kind, 0u);
  EXPECT_EQ(loaded->bindings[1].depth, 1u);
  EXPECT_EQ(loaded->bindings[2].kind, 1u);
}

// What one run of a script left behind: its result, the steps it charged and,
// per backward jump of its top-level list, whether the tier refused it.
struct TierTrace {
  std::string text;
  std::uint64_t steps = 0;
  std::vector<bool> refused;
  bool operator==(const TierTrace&) const = default;
};

TierTrace trace_run(std::string_view source) {
  auto chunk = compile(source);
  core_js::vm::Vm vm;
  vm.globals = core_js::vm::make_globals();
  auto r = vm.exec(chunk->ops, 0, {}, Env::root());
  TierTrace out{r ? r->display_string() : "thrown", vm.steps, {}};
  for (std::size_t p = 0; p < chunk->ops.size(); ++p)
    if (chunk->ops[p].code() == OpCode::Jump && chunk->ops[p].target() < p)
      out.refused.push_back(jit::back_edge_refused(chunk->ops[p]));
  vm.globals.clear();
  return out;
}

// Whether the tier keeps a loop or lets it go is counted, not timed: the
// same script charges the same steps and leaves the same back edges refused
// however loaded the machine is. Each case also says which of its loops
// (in the order of their back edges) the tier refused: a loop it cannot
// lower, a region that costs more than the interpreter (an object made per
// iteration, which the native tier does not take) and an inner loop whose
// runs are too short to pay for their set-up leave it; a loop of numbers
// stays.
TEST(JitTierUp, DecisionsAreCountedNotTimed) {
  struct Case {
    const char* source;
    std::vector<bool> refused;
  };
  const Case cases[] = {
      {"var s = 0; for (var i = 0; i < 5000; i = i + 1) { s = s + i % 7; } s", {false}},
      {"var s = 0; for (var i = 0; i < 500; i = i + 1) { var d = new Object(); s = s + 1; } s", {true}},
      {"var s = 0; for (var i = 0; i < 5000; i = i + 1) { var o = {a: i}; s = s + o.a; } s", {true}},
      {"var s = 0; for (var i = 0; i < 3000; i = i + 1) { for (var j = 0; j < 2; j = j + 1) s = s + j; } s",
       {true, false}},
  };
  for (const Case& c : cases) {
    const TierTrace first = trace_run(c.source), second = trace_run(c.source);
    EXPECT_EQ(first, second) << c.source;
    EXPECT_EQ(first.refused, c.refused) << c.source;
  }
}

// The native state of the innermost loop the tier lowered (the one whose
// head comes last in the top-level list).
jit::NativeState::Kind innermost_native(std::string_view source) {
  auto chunk = compile(source);
  core_js::vm::Vm vm;
  vm.globals = core_js::vm::make_globals();
  EXPECT_TRUE(vm.exec(chunk->ops, 0, {}, Env::root()).has_value());
  std::size_t head = 0;
  jit::NativeState::Kind kind = jit::NativeState::Kind::Untried;
  for (const auto& [list, tier] : vm.jit.lists)
    for (const auto& [h, loop] : tier.loops)
      if (h >= head) {
        head = h;
        kind = loop.native.kind;
      }
  vm.globals.clear();
  return kind;
}

// A loop that would convert a long string at each native entry is compiled
// to native code only once its region runs showed that its entries pay for
// that: a long loop over a string of 3,000 units is; an inner loop of a few
// iterations per entry over it never is. Loops without such strings are
// compiled as soon as they are lowered.
TEST(JitTierUp, NativeCompileWaitsForEntriesThatPay) {
  if (!core_js::jit_native::native_enabled()) GTEST_SKIP() << "no native tier here";
  using Kind = jit::NativeState::Kind;
  struct Case {
    const char* source;
    Kind innermost;
  };
  const Case cases[] = {
      {"var s = 0; for (var i = 0; i < 5000; i = i + 1) { s = s + i % 7; } s", Kind::Compiled},
      {"var t = 'abcdefghij'.repeat(300), h = 0;"
       " for (var k = 0; k < 20000; k = k + 1) h = (h * 31 + t.charCodeAt(k % 3000)) | 0; h",
       Kind::Compiled},
      {"var t = 'abcdefghij'.repeat(300), h = 0;"
       " for (var b = 0; b < 40; b = b + 1) { for (var k = 0; k < t.length; k = k + 97) h = (h * 31 + t.charCodeAt(k)) | 0; }"
       " h",
       Kind::Rejected},
      {"var s = 0; for (var i = 0; i < 3000; i = i + 1) { for (var j = 0; j < 4; j = j + 1) s = s + j; } s",
       Kind::Compiled},
  };
  for (const Case& c : cases) EXPECT_EQ(innermost_native(c.source), c.innermost) << c.source;
}

TEST(JitTierUp, NameRoutines) {
  EXPECT_EQ(jit::simple_method_path("p.move"), (std::pair<std::string, std::string>{"p", "move"}));
  for (const char* t : {"a.b.c", ".x", "x.", "2d.x", "x.2", "f(x).y", "a[0].y", "plain"})
    EXPECT_FALSE(jit::simple_method_path(t)) << t;
  EXPECT_EQ(jit::method_segment("a.b.push"), "push");
  EXPECT_EQ(jit::method_segment("push"), "push");
  EXPECT_EQ(jit::method_segment("a."), "");
  EXPECT_TRUE(jit::is_math_intrinsic("sqrt"));
  EXPECT_FALSE(jit::is_math_intrinsic("random"));
  EXPECT_FALSE(jit::is_math_intrinsic("nothing"));
  jit::NameMap map;
  std::vector<std::string> list;
  EXPECT_EQ(jit::intern_prop("a", map, list), 0);
  EXPECT_EQ(jit::intern_prop("b", map, list), 1);
  EXPECT_EQ(jit::intern_prop("a", map, list), 0);
}

TEST(JitTierUp, ConstantKeyWriteScan) {
  auto key = Op::push_str(RcStr("k"));
  auto load = Op::variable(OpCode::Load, RcStr("x"));
  auto bin = Op::bin(core_js::binops::BinOp::Add);
  auto set = Op::simple(OpCode::SetIndex);
  const std::vector<Op> found = {key, load, Op::push_num(1), bin, set};
  EXPECT_EQ(jit::scan_const_key_write(found, 0), 4u);
  const std::vector<Op> direct = {key, set};
  EXPECT_FALSE(jit::scan_const_key_write(direct, 0));
  const std::vector<Op> call = {key, load, Op::call(OpCode::Call, 0, std::nullopt), set};
  EXPECT_FALSE(jit::scan_const_key_write(call, 0));
}

TEST(JitTierUp, Rendering) {
  using jit::FastKind;
  using jit::FastOp;
  EXPECT_EQ(FastOp::with(FastKind::LoadReg, 3).debug_text(), "LoadReg(3)");
  EXPECT_EQ(FastOp::binary(core_js::binops::BinOp::Lt).debug_text(), "Bin(Lt)");
  EXPECT_EQ(FastOp::with(FastKind::MathCall, 1, 2).debug_text(), "MathCall { method: 1, argc: 2 }");
  EXPECT_EQ(FastOp::with(FastKind::CallInlineRecv, 0, 1, 2).debug_text(), "CallInlineRecv { call: 0, prop: 1, argc: 2 }");
  EXPECT_EQ(FastOp::push_num(0.5).debug_text(), "PushNum(0.5)");
  EXPECT_EQ(FastOp::push_str(RcStr("a\"b")).debug_text(), "PushStrVal(\"a\\\"b\")");
  EXPECT_EQ(FastOp::jump(FastKind::JumpIfFalseInner, 7).debug_text(), "JumpIfFalseInner(7)");
  FastOp object = FastOp::simple(FastKind::MakeObject);
  object.keys = std::make_shared<std::vector<RcStr>>(std::vector<RcStr>{RcStr("a"), RcStr("b")});
  object.flag = true;
  EXPECT_EQ(object.debug_text(), "MakeObject([\"a\", \"b\"], true)");
  EXPECT_EQ(FastOp::simple(FastKind::Back).debug_text(), "Back");
  EXPECT_EQ(jit::fast_kind_name(FastKind::Nop), "Nop");
  EXPECT_EQ(static_cast<int>(FastKind::Nop), 41);
}

}  // namespace
