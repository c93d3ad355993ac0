/*
 * Fixes the bit patterns of a Value and the lifetime of what it points at. The first tests build
 * Values from raw 64-bit words or doubles and compare them with the constants in value_layout.
 * Others look at a heap cell's tag and counts, at the sharing of arrays, scopes and documents, and
 * at the debug texts. The release tests read a process-wide counter before and after a block, so
 * they compare with the starting count and not with zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_js/regex/regex.h"
#include "core_js/builtins/member_access.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

using value_access::ValueKind;
namespace lay = value_layout;

TEST(ValueLayout, NumbersAndImmediatesClassify) {
  struct Case {
    std::uint64_t bits;
    ValueKind kind;
  };
  // Doubles are stored as their own bits. The immediates take words that would be NaNs as doubles:
  // 0x7ffc at the top and 1 to 4 in the low bits for undefined, null and the two booleans.
  const Case cases[] = {
      {0x8000000000000000ULL, ValueKind::Number},  // -0
      {0x7ff0000000000000ULL, ValueKind::Number},  // +inf
      {0xfff0000000000000ULL, ValueKind::Number},  // -inf
      {0x7ff8000000000000ULL, ValueKind::Number},  // canonical NaN
      {0xfff8000000000000ULL, ValueKind::Number},  // negative quiet NaN still reads as a number
      {0x7ffc000000000001ULL, ValueKind::Undefined},
      {0x7ffc000000000002ULL, ValueKind::Null},
      {0x7ffc000000000003ULL, ValueKind::Bool},
      {0x7ffc000000000004ULL, ValueKind::Bool},
  };
  for (const Case& c : cases) EXPECT_EQ(Value::from_bits(c.bits).kind(), c.kind) << std::hex << c.bits;
  EXPECT_EQ(Value::boolean(true).bits(), lay::TRUE_BITS);
  EXPECT_EQ(Value::boolean(false).bits(), lay::FALSE_BITS);
  EXPECT_EQ(Value().bits(), lay::UNDEFINED_BITS);
  EXPECT_EQ(Value::null().bits(), lay::NULL_BITS);
}

TEST(ValueLayout, EveryNaNIsCanonical) {
  // The volatile variable keeps the division from being worked out at compile time, so the NaN has
  // the sign and payload the processor gives it.
  volatile double zero = 0;
  Value v = Value::number(zero / zero);
  EXPECT_EQ(v.bits(), lay::CANONICAL_NAN);
  // Kept as it is, this NaN would carry the same high bits as the immediates and could be taken
  // for something other than a number, so Value::number must replace it.
  std::uint64_t odd = 0x7fffffffffffffffULL;  // a NaN whose bits 50..62 are all set
  double d;
  std::memcpy(&d, &odd, 8);
  EXPECT_EQ(Value::number(d).bits(), lay::CANONICAL_NAN);
  EXPECT_EQ(Value::number(-std::numeric_limits<double>::quiet_NaN()).bits(), lay::CANONICAL_NAN);
  // The operand of a push instruction follows the same rule. The bits are copied out and compared
  // because a NaN does not equal itself.
  double pushed = vm::Op::push_num(d).number();
  std::uint64_t pbits;
  std::memcpy(&pbits, &pushed, 8);
  EXPECT_EQ(pbits, lay::CANONICAL_NAN);
}

// The words tested lie just outside the four valid immediates, with low bits 0 and 5. Both kind
// and truthy must stop the process with a message that names the word, not return some answer.
// EXPECT_DEATH runs the statement in a child process, so the other tests go on.
TEST(ValueLayoutDeathTest, MalformedWordStops) {
  EXPECT_DEATH((void)Value::from_bits(0x7ffc000000000000ULL).kind(),
               "internal error: entered unreachable code: malformed Value bits 7ffc000000000000");
  EXPECT_DEATH((void)Value::from_bits(0x7ffc000000000005ULL).truthy(), "malformed Value bits 7ffc000000000005");
}

TEST(ValueLayout, HeapWordsPointAtTheTagWithCountsBefore) {
  Value s = str("a");
  EXPECT_GE(s.bits(), lay::HEAP_MIN);
  // The low part of a heap word is the address of the tag byte, not of the start of the block; the
  // counts are reached from it by a fixed offset.
  auto* tag = reinterpret_cast<unsigned char*>(s.bits() & lay::ADDRESS_MASK);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tag) % 16, 0u);
  EXPECT_EQ(*tag, lay::TAG_STR);
  auto* strong = reinterpret_cast<std::uint64_t*>(tag + lay::STRONG_FROM_TAG);
  // A new cell starts with both counts at 1, though no weak handle was made. Copying the Value
  // raises the strong count to 2 and gives the same word, so a copy shares the cell.
  EXPECT_EQ(strong[0], 1u);
  EXPECT_EQ(strong[1], 1u);  // weak
  Value copy = s;
  EXPECT_EQ(strong[0], 2u);
  EXPECT_EQ(copy.bits(), s.bits());
}

TEST(ValueLayout, TagsMapToKinds) {
  // Tags and kinds are numbered differently: a string has tag 0 and kind 4, a bigint tag 2 and
  // kind 1. One cannot be cast to the other.
  EXPECT_EQ(str("x").tag(), 0);
  EXPECT_EQ(str("x").kind(), ValueKind::Str);
  EXPECT_EQ(static_cast<int>(ValueKind::Str), 4);
  Value b = Value::bigint(5);
  EXPECT_EQ(b.tag(), 2);
  EXPECT_EQ(static_cast<int>(b.kind()), 1);
  EXPECT_EQ(Value::symbol("@@x").kind(), ValueKind::Symbol);
  EXPECT_EQ(Value::intrinsic(3).kind(), ValueKind::Intrinsic);
  EXPECT_EQ(Value::intrinsic(3).hof(), 3);
  EXPECT_EQ(arr({}).kind(), ValueKind::Array);
  EXPECT_EQ(obj({}).kind(), ValueKind::Object);
  auto doc = new_doc();
  EXPECT_EQ(Value::dom(doc, core_dom::NodeId{0}).kind(), ValueKind::Dom);
  EXPECT_EQ(Value::dom_style(doc, core_dom::NodeId{0}).kind(), ValueKind::DomStyle);
  EXPECT_EQ(Value::dom_class_list(doc, core_dom::NodeId{0}).kind(), ValueKind::DomClassList);
  EXPECT_EQ(Value::dom_dataset(doc, core_dom::NodeId{0}).kind(), ValueKind::DomDataset);
  // This test creates no node 7; the handle and id are enough to make the Value and read its kind.
  EXPECT_EQ(Value::canvas_ctx(doc, core_dom::NodeId{7}).kind(), ValueKind::CanvasCtx);
  EXPECT_EQ(value_access::kind_name(ValueKind::DomClassList), "DomClassList");
}

TEST(ValueLayout, SharedArraysAlias) {
  auto elems = value_repr::ArrayRc::make(std::vector<Value>{num(1)});
  Value a = Value::array_rc(elems);
  Value b = Value::array_rc(elems);
  // The push goes through b and is seen through a, since both cells hold the same element list.
  b.array_data().borrow_mut()->push_back(num(2));
  EXPECT_EQ(a.array_data().borrow()->size(), 2u);
  EXPECT_NE(a.bits(), b.bits());  // two cells, one element list
  // With a and elems gone, b has the last share, and the list must still hold both elements.
  a = Value();
  elems = value_repr::ArrayRc();
  EXPECT_EQ(b.array_data().borrow()->size(), 2u);
}

TEST(ValueLayout, ReleasingAFunctionReleasesItsScopeShare) {
  // The locals scope and def hold one share each. The function adds one to both, so the counts go
  // from 1 to 2 and return to 1 when the block ends.
  auto scope = env::Env::root();
  auto def = vm::FnDef::make({}, 0, value_repr::RcStr("f"), {});
  {
    Value f = Value::function(def, scope);
    EXPECT_EQ(scope.use_count(), 2u);
    EXPECT_EQ(def.use_count(), 2u);
  }
  EXPECT_EQ(scope.use_count(), 1u);
  EXPECT_EQ(def.use_count(), 1u);
}

TEST(ValueLayout, WeakKeepsMemoryNotPayload) {
  // Declared outside the block so that it outlives the array. It does not keep the elements alive,
  // yet it can still be asked afterwards, when alive is false and upgrade gives nothing.
  value_repr::Weak<value_repr::ArrayData> weak;
  {
    Value a = arr({str("x")});
    weak = value_repr::Weak<value_repr::ArrayData>(a.array_data());
    EXPECT_TRUE(weak.alive());
    EXPECT_TRUE(weak.designates(a.array_data()));
  }
  EXPECT_FALSE(weak.alive());
  EXPECT_FALSE(weak.upgrade());
}

TEST(ValueLayout, DebugTexts) {
  auto re = value_repr::RegexRc::make(*regex::Regex::parse("a+", "g"));
  auto doc = new_doc();
  struct Case {
    Value v;
    std::string text;
  };
  // Some texts differ from what a script would print: 1e21 is written with all its digits and
  // minus zero keeps its sign. The bigint is minus two to the power 100, past 64 bits. An object's
  // length counts entries, so a repeated key counts twice.
  const Case cases[] = {
      {num(1), "Number(1)"},
      {num(0.5), "Number(0.5)"},
      {num(-0.0), "Number(-0)"},
      {num(1e21), "Number(1000000000000000000000)"},
      {num(std::numeric_limits<double>::infinity()), "Number(inf)"},
      {num(-std::numeric_limits<double>::infinity()), "Number(-inf)"},
      {num(std::nan("")), "Number(NaN)"},
      {Value(), "Undefined"},
      {Value::null(), "Null"},
      {Value::boolean(false), "Bool(false)"},
      {Value::boolean(true), "Bool(true)"},
      {str("a\"b\\\n"), "Str(\"a\\\"b\\\\\\n\")"},
      {Value::symbol("@@iterator"), "Symbol(\"@@iterator\")"},
      {Value::bigint(-(static_cast<__int128>(1) << 100)), "BigInt(-1267650600228229401496703205376)"},
      {Value::regex(re, value_repr::LastIndexRc::make(0)), "RegexV(/a+/g)"},
      {Value::function(vm::FnDef::make({}, 0, {}, {}), env::Env::root()), "Function"},
      {Value::native(&vm::constant::undefined), "Native"},
      {Value::intrinsic(0), "Intrinsic(Map)"},
      {Value::intrinsic(38), "Intrinsic(ArrayJoin)"},
      {arr({num(1), num(2), num(3)}), "Array(len=3)"},
      {obj({{"a", num(1)}, {"a", num(2)}}), "Object(len=2)"},
      {Value::dom(doc, core_dom::NodeId{12}), "Dom(12)"},
      {Value::canvas_ctx(doc, core_dom::NodeId{7}), "CanvasCtx(7)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.debug_text(), c.text);
}

TEST(ValueLayout, MillionNestedArraysReleaseWithoutRecursion) {
  std::uint64_t before = value_repr::live_cells();
  {
    Value v = arr({});
    // Moving v into the new array leaves the wrapper as the sole owner of the chain. The count is
    // the million wrappers plus the empty array at the core, 1000001. A release that called itself
    // once per level could run out of stack here.
    for (int i = 0; i < 1000000; ++i) v = arr({std::move(v)});
    EXPECT_EQ(value_repr::live_cells() - before, 1000001u);
  }
  EXPECT_EQ(value_repr::live_cells(), before);
}

// Does the same for scopes linked to their parents and for objects linked through a property,
// 300000 deep each. Both chains end at the closing brace, and the count of tracked boxes must
// return to where it began.
TEST(ValueLayout, LongScopeAndObjectChainsReleaseWithoutRecursion) {
  std::uint64_t before = value_repr::live_tracked_boxes();
  {
    auto scope = env::Env::root();
    for (int i = 0; i < 300000; ++i) scope = env::Env::child(scope, false);
    Value o = obj({});
    for (int i = 0; i < 300000; ++i) o = obj({{"next", std::move(o)}});
  }
  EXPECT_EQ(value_repr::live_tracked_boxes(), before);
}

TEST(ValueLayout, DocumentHandlesAreSharedPerDocument) {
  auto d1 = new_doc();
  auto d2 = new_doc();
  // All three use node id 3, so only the document tells them apart: a and b share a handle, c does
  // not.
  Value a = Value::canvas_ctx(d1, core_dom::NodeId{3});
  Value b = Value::canvas_ctx(d1, core_dom::NodeId{3});
  Value c = Value::canvas_ctx(d2, core_dom::NodeId{3});
  EXPECT_TRUE(a.doc().same(b.doc()));
  EXPECT_FALSE(a.doc().same(c.doc()));
}

}  // namespace
}  // namespace core_js::test
