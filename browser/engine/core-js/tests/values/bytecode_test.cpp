/*
 * Checks the instruction form of the bytecode and what instructions share when copied. Ops are
 * built by factory functions and appended to a Chunk by emit; ops that name a variable or member
 * carry a cache cell, read through slot(). Copies of an op share that cell, and functions made
 * from one template share its compiled state, so the tests look closely at which parts are common
 * and which are separate.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core_js/regex/regex.h"
#include "core_js/builtins/member_access.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

using vm::Op;
using vm::OpCode;
using value_repr::RcStr;

TEST(Bytecode, OpShape) {
  // Sixteen-byte alignment suits the 128-bit BigInt operand.
  static_assert(sizeof(Op) == 32 && alignof(Op) == 16);
  Op op = Op::push_bigint(-5);
  // The opcode must be the first byte of the op.
  EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(&op), static_cast<std::uint8_t>(OpCode::PushBigInt));
  EXPECT_EQ(op.bigint(), -5);
  std::vector<Op> list;
  list.push_back(Op::push_num(1));
  list.push_back(Op::simple(OpCode::Pop));
  EXPECT_EQ(reinterpret_cast<const char*>(&list[1]) - reinterpret_cast<const char*>(&list[0]), 32);
  EXPECT_EQ(vm::op_name(OpCode::MakeObjectSpread), "MakeObjectSpread");
  // Pins the opcode's number, so inserting an opcode before it fails here.
  EXPECT_EQ(static_cast<int>(OpCode::MakeObjectSpread), 63);
}

TEST(Bytecode, EmitInsideWithDisablesCaches) {
  vm::Chunk c;
  c.emit(Op::variable(OpCode::Load, RcStr("a")));
  c.in_with = true;
  // Inside a with block emit sets the slot to -2, even for the next op, which asks for 5. The op
  // emitted earlier keeps its 0.
  std::size_t i = c.emit(Op::variable(OpCode::Store, RcStr("b")));
  c.emit(Op::variable(OpCode::LoadOrUndefined, RcStr("c"), 5));
  std::size_t j = c.emit(Op::named(OpCode::GetMember, RcStr("x")));
  c.in_with = false;
  EXPECT_EQ(c.ops[0].slot().get(), 0);
  EXPECT_EQ(c.ops[i].slot().get(), -2);
  EXPECT_EQ(c.ops[2].slot().get(), -2);
  EXPECT_EQ(j, 3u);
  // the cache cell is shared by copies of the op
  Op copy = c.ops[0];
  copy.set_slot(4);
  EXPECT_EQ(c.ops[0].slot().get(), 4);
  // forward jumps are patched by overwriting the op
  std::size_t k = c.emit(Op::jump(OpCode::JumpIfFalse, 0));
  // The jump is the fifth op, at index 4, so ops.size() is now 5, the index of the next op.
  c.ops[k] = Op::jump(OpCode::JumpIfFalse, c.ops.size());
  EXPECT_EQ(c.ops[k].target(), 5u);
}

// Cache cells are recycled per thread: cells made on a thread that has ended and
// freed on another, and cells freed on the thread that ends, stay distinct and
// keep their values when taken again.
TEST(Bytecode, CacheCellsAcrossThreads) {
  std::vector<Op> made_there;
  std::thread maker([&] {
    // This list dies on the maker thread, so its cells are freed there; made_there outlives the
    // thread and is freed by the test's thread.
    std::vector<Op> dying;
    for (int i = 0; i < 5000; ++i) {
      made_there.push_back(Op::variable(OpCode::Load, RcStr("a"), i));
      dying.push_back(Op::variable(OpCode::Store, RcStr("b"), -i));
    }
  });
  maker.join();
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(made_there[i].slot().get(), i);
  // Puts 5000 cells up for reuse on this thread before the 20000 below are taken.
  made_there.clear();
  std::vector<Op> here;
  for (int i = 0; i < 20000; ++i) here.push_back(Op::variable(OpCode::Load, RcStr("c"), i));
  // Every op gets a different number before any is read back, so two ops sharing a cell would show
  // one wrong value.
  for (int i = 0; i < 20000; ++i) here[i].set_slot(i + 1);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(here[i].slot().get(), i + 1);
  for (int i = 0; i + 1 < 20000; ++i) ASSERT_FALSE(here[i].slot().same(here[i + 1].slot()));
}

TEST(Bytecode, DebugTexts) {
  auto re = value_repr::RegexRc::make(*regex::Regex::parse("a+", "g"));
  EXPECT_EQ(Op::push_num(1.5).debug_text(), "PushNum(1.5)");
  EXPECT_EQ(Op::push_regex(re).debug_text(), "PushRegex(/a+/g)");
  EXPECT_EQ(Op::push_str(RcStr("s")).debug_text(), "PushStr(\"s\")");
  // The second operand is the cache slot, 0 when none is given.
  EXPECT_EQ(Op::variable(OpCode::Load, RcStr("x")).debug_text(), "Load(\"x\", 0)");
  EXPECT_EQ(Op::bin(binops::BinOp::UShr).debug_text(), "Bin(UShr)");
  EXPECT_EQ(Op::call(OpCode::Call, 2, std::nullopt).debug_text(), "Call(2, None)");
  EXPECT_EQ(Op::call(OpCode::CallMethod, 1, RcStr("f")).debug_text(), "CallMethod(1, Some(\"f\"))");
  EXPECT_EQ(Op::new_op(0, RcStr("C")).debug_text(), "New(0, \"C\")");
  EXPECT_EQ(Op::simple(OpCode::Dup).debug_text(), "Dup");
  EXPECT_EQ(Op::make_array_spread({true, false}).debug_text(), "MakeArraySpread([true, false])");
  EXPECT_EQ(Op::make_object({RcStr("a"), std::nullopt}).debug_text(), "MakeObject([Some(\"a\"), None])");
  EXPECT_EQ(Op::push_bigint(12).debug_text(), "PushBigInt(12)");
  EXPECT_EQ(vm::hof_name(84), "None");
}

TEST(Bytecode, MakeFunctionCopiesShare) {
  auto tmpl = vm::FnDef::make({"a"}, 7, RcStr("f"), {.is_arrow = true});
  auto code = vm::OpListRc::make();
  // Both instances take the parameters, tier states and entry point of the template, but each is
  // an object of its own.
  auto a = vm::FnDef::instantiate(tmpl, code);
  auto b = vm::FnDef::instantiate(tmpl, code);
  EXPECT_FALSE(a.ptr_eq(b));
  EXPECT_TRUE(a.frozen().params.ptr_eq(b.frozen().params));
  EXPECT_TRUE(a.frozen().fast.ptr_eq(tmpl.frozen().fast));
  EXPECT_TRUE(a.frozen().native_entry.ptr_eq(b.frozen().native_entry));
  EXPECT_TRUE(a.frozen().code.ptr_eq(code));
  EXPECT_EQ(a.frozen().entry, 7u);
  EXPECT_TRUE(a.frozen().is_arrow);
  // Properties are kept per instance: writing to a must leave b empty.
  vm::obj_set(a.borrow_mut()->props, std::string_view("x"), num(1));
  EXPECT_TRUE(b.frozen().props.empty());
  // a tier's verdict on one copy is seen by every copy
  a.frozen().fast.borrow_mut()->kind = vm::TierState<vm::FastTranslation>::Kind::Impossible;
  EXPECT_EQ(b.frozen().fast.borrow()->kind, vm::TierState<vm::FastTranslation>::Kind::Impossible);
}

TEST(Bytecode, HofFor) {
  // The numbers are fixed indexes that hof_name turns back into names, so reordering the list
  // breaks them.
  EXPECT_EQ(vm::hof_for("map"), 0);
  EXPECT_EQ(vm::hof_for("findLastIndex"), 13);
  EXPECT_EQ(vm::hof_for("join"), 38);
  EXPECT_EQ(vm::hof_for("groupBy"), 84);  // Hof::None: not an array method intrinsic
}

}  // namespace
}  // namespace core_js::test
