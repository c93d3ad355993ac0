/*
 * Checks the binary operators on values, from operator text to result. Most tests go through bin,
 * which turns the text into a BinOp and hands both operands to apply_bin; loose equality is also
 * called directly. The tables cover numbers, strings, objects and BigInts, including the edges
 * where a result leaves the 128-bit inline form or comes back to it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "values_test_util.h"

namespace core_js::test {
namespace {

using binops::apply_bin;
using binops::BinOp;
using binops::loose_eq;

// The operator text must be one that from_str knows, since the result is dereferenced unchecked.
Value bin(std::string_view op, Value a, Value b) { return apply_bin(*BinOp::from_str(op), std::move(a), std::move(b)); }
__int128 big(Value v) { return v.bigint_value(); }
Value bi(__int128 v) { return Value::bigint(v); }

TEST(BinOpText, FromStr) {
  EXPECT_EQ(BinOp::from_str("+"), BinOp(BinOp::Add));
  EXPECT_EQ(BinOp::from_str(">>>"), BinOp(BinOp::UShr));
  EXPECT_EQ(BinOp::from_str("!=="), BinOp(BinOp::StrictNe));
  // Assignment, logical and keyword operators are not BinOps and give no value.
  for (std::string_view bad : {"=", "&&", "in", "", ">>>>", "instanceof", "??"}) EXPECT_FALSE(BinOp::from_str(bad)) << bad;
  // Codes 0 to 19 must survive the trip to text and back. NONE is 20, one past the last, so a new
  // operator changes both numbers.
  for (int i = 0; i < 20; ++i) {
    BinOp op(static_cast<BinOp::Code>(i));
    EXPECT_EQ(BinOp::from_str(op.text()), op);
  }
  EXPECT_EQ(BinOp::NONE, 20);
}

TEST(ApplyBin, AddAndPrimitives) {
  EXPECT_EQ(bin("+", str("1"), num(2)).display_string(), "12");
  EXPECT_EQ(bin("+", num(1), num(2)).as_number(), 3);
  EXPECT_EQ(bin("+", Value::boolean(true), num(1)).as_number(), 2);
  // Both arrays become text first, "1,2" and "3", and are then joined without a separator.
  EXPECT_EQ(bin("+", arr({num(1), num(2)}), arr({num(3)})).display_string(), "1,23");
  EXPECT_EQ(bin("+", obj({}), str("x")).display_string(), "[object Object]x");
  EXPECT_EQ(bin("+", Value::null(), num(1)).as_number(), 1);
  EXPECT_TRUE(std::isnan(bin("+", Value(), num(1)).as_number()));
  // The value under __primitive__ stands in for the object: 5 + 1.
  EXPECT_EQ(bin("+", obj({{"__primitive__", num(5)}}), num(1)).as_number(), 6);
  EXPECT_EQ(bin("+", num(-0.0), str("")).display_string(), "0");
  EXPECT_EQ(bin("+", Value::bigint(2), str("x")).display_string(), "2x");
  // Sub does not take the primitive first: an array converts by to_number
  EXPECT_EQ(bin("-", arr({num(5)}), num(1)).as_number(), 4);
}

TEST(ApplyBin, Arithmetic) {
  EXPECT_EQ(bin("%", num(7), num(-2)).as_number(), 1);
  // The remainder takes the sign of the left operand, so 7 % -2 is 1 and -7 % 2 is -1.
  EXPECT_EQ(bin("%", num(-7), num(2)).as_number(), -1);
  EXPECT_TRUE(std::isnan(bin("%", num(5), num(0)).as_number()));
  EXPECT_EQ(bin("%", num(5), num(INFINITY)).as_number(), 5);
  EXPECT_EQ(bin("**", num(2), num(10)).as_number(), 1024);
  EXPECT_EQ(bin("**", num(1), num(NAN)).as_number(), 1);
  EXPECT_EQ(bin("**", num(NAN), num(0)).as_number(), 1);
  // The sign of negative zero must survive into the division.
  EXPECT_EQ(bin("/", num(1), num(-0.0)).as_number(), -INFINITY);
  // NaN is unequal to itself, so the bits are compared; they must be the one canonical pattern.
  EXPECT_EQ(bin("/", num(0), num(0)).bits(), value_layout::CANONICAL_NAN);
  EXPECT_EQ(bin("*", str("3"), str("4")).as_number(), 12);
}

TEST(ApplyBin, Comparisons) {
  EXPECT_TRUE(bin("<", str("a"), str("b")).is_true());
  EXPECT_TRUE(bin("<", str("B"), str("a")).is_true());
  // Two strings compare as text, where "1" sorts before "9". With a number on one side, as in the
  // next line, both are numbers and 10 < 9 is false.
  EXPECT_TRUE(bin("<", str("10"), str("9")).is_true());
  EXPECT_FALSE(bin("<", num(10), str("9")).is_true());
  EXPECT_FALSE(bin("<", num(NAN), num(1)).is_true());
  // Both < and >= are false with NaN, so one cannot be computed as the negation of the other.
  EXPECT_FALSE(bin(">=", num(NAN), num(1)).is_true());
  EXPECT_TRUE(bin("<", str("ab"), str("abc")).is_true());
  EXPECT_TRUE(bin("<=", str("x"), str("x")).is_true());
  // Code unit order: U+1F600 (units D83D DE00) sorts before U+FF61
  EXPECT_FALSE(bin("<", str("\xEF\xBD\xA1"), str("\xF0\x9F\x98\x80")).is_true());
  // Comparing UTF-8 bytes would give the opposite answer, because F0 is greater than EF.
  EXPECT_TRUE(bin("<", str("\xF0\x9F\x98\x80"), str("\xEF\xBD\xA1")).is_true());
  EXPECT_FALSE(bin("<", arr({num(2)}), arr({num(10)})).is_true());  // texts "2" and "10"
}

TEST(ApplyBin, BitwiseAndShifts) {
  EXPECT_EQ(bin(">>>", num(-1), num(0)).as_number(), 4294967295.0);
  EXPECT_EQ(bin(">>", num(-1), num(28)).as_number(), -1);
  EXPECT_EQ(bin("<<", num(1), num(31)).as_number(), -2147483648.0);
  // Only the low five bits of the count are used, and 32 & 31 is 0.
  EXPECT_EQ(bin("<<", num(1), num(32)).as_number(), 1);
  EXPECT_EQ(bin("|", num(4294967296.0), num(0)).as_number(), 0);
  EXPECT_EQ(bin("|", num(2.9), num(0)).as_number(), 2);
  EXPECT_EQ(bin("|", num(-2.9), num(0)).as_number(), -2);
  // 1e300 is a multiple of 2^32, so nothing is left after the wrap. Casting it straight to an
  // integer type would be undefined in C++.
  EXPECT_EQ(bin("|", num(1e300), num(0)).as_number(), 0);
  EXPECT_EQ(bin("|", num(-1e300), num(0)).as_number(), 0);
  EXPECT_EQ(bin("|", num(INFINITY), num(0)).as_number(), 0);
  // 3000000000 - 4294967296 = -1294967296: values from 2^31 up wrap to negative.
  EXPECT_EQ(bin("^", num(3000000000.0), num(0)).as_number(), -1294967296.0);
  EXPECT_EQ(bin("&", num(-4294967297.0), num(-1)).as_number(), -1);
  // The fraction is cut first, giving -1, which wraps to 2^32 - 1.
  EXPECT_EQ(binops::to_uint32(-1.5), 4294967295u);
}

TEST(ApplyBin, BigInts) {
  // Bit 127 is the sign bit, so this is -2^127, and its complement below is 2^127 - 1.
  const __int128 MIN = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
  const __int128 MAX = ~MIN;
  const Value P130 = bin("<<", bi(1), bi(130));  // 2^130, past the inline form
  // Expected texts from node. An operation that throws in the language (zero
  // divisor, negative exponent) gives 0 here: the interpreter raises first.
  struct Case {
    std::string_view op;
    Value a, b;
    std::string_view want;
  };
  // Division rounds toward zero, so -7 / 2 is -3 with remainder -1, while a right shift rounds
  // down: (-1 - 2^130) >> 64 is one less than -2^130 >> 64. A negative count shifts the other way.
  // MIN / -1 is 2^127, one more than 128 signed bits can hold.
  const Case cases[] = {
      {"/", bi(7), bi(2), "3"},
      {"/", bi(-7), bi(2), "-3"},
      {"%", bi(-7), bi(2), "-1"},
      {"/", bi(5), bi(0), "0"},
      {"%", bi(5), bi(0), "0"},
      {"**", bi(2), bi(-1), "0"},
      {"/", bi(MIN), bi(-1), "170141183460469231731687303715884105728"},
      {"%", bi(MIN), bi(-1), "0"},
      {"**", bi(-2), bi(127), "-170141183460469231731687303715884105728"},
      {"**", bi(0), bi(0), "1"},
      {"<<", bi(1), bi(200), "1606938044258990275541962092341162602522202993782792835301376"},
      {"<<", bi(1), bi(-3), "0"},
      {">>", bi(-8), bi(1), "-4"},
      {">>", bi(1), bi(-3), "8"},
      {"*", bi(MAX), bi(2), "340282366920938463463374607431768211454"},
      {"*", bi(MIN), bi(MIN), "28948022309329048855892746252171976963317496166410141009864396001978282409984"},
      {"&", bi(-1), bi(12), "12"},
      {"^", P130, bi(-1), "-1361129467683753853853498429727072845825"},
      {">>", bin("-", bi(0), P130), bi(64), "-73786976294838206464"},
      {">>", bin("-", bi(-1), P130), bi(64), "-73786976294838206465"},
  };
  for (const Case& c : cases) EXPECT_EQ(bin(c.op, c.a, c.b).display_string(), c.want) << c.op << " " << c.a.display_string();
  // (2^130 - 5) + -2^130 is -5: two wide operands whose sum fits the inline form that bigint_value
  // reads.
  EXPECT_EQ(big(bin("+", bin("-", P130, bi(5)), bin("-", bi(0), P130))), -5);  // back to the inline form
  EXPECT_TRUE(bin("<", bi(5), bi(7)).is_true());
  EXPECT_TRUE(bin(">", P130, bi(MAX)).is_true());
  EXPECT_EQ(bin(">>>", bi(-1), bi(0)).as_number(), 4294967295.0);  // through doubles
  EXPECT_TRUE(bin("===", bi(5), bi(5)).is_true());
  // Two wide values made separately must be equal by content.
  EXPECT_TRUE(bin("===", P130, bin("<<", bi(2), bi(129))).is_true());
  EXPECT_EQ(bin("+", bi(1), num(1)).as_number(), 2);  // mixed: numbers
}

TEST(LooseEq, Table) {
  auto doc = new_doc();
  Value el = Value::dom(doc, doc.borrow_mut()->create_element("div"));
  Value a = arr({});
  struct Case {
    Value l, r;
    bool want;
  };
  // Arrays and objects meet a primitive through conversion: an empty array becomes "" and then 0.
  // Two objects are equal only by identity, so two fresh arrays differ while a equals itself.
  const Case cases[] = {
      {Value::null(), Value(), true},
      {Value::null(), num(0), false},
      {Value(), str(""), false},
      {str(""), num(0), true},
      {str("0"), Value::boolean(false), true},
      {str("1"), num(1), true},
      {Value::boolean(true), num(1), true},
      {arr({}), num(0), true},
      {arr({num(5)}), str("5"), true},
      {obj({{"__primitive__", num(5)}}), num(5), true},
      {obj({{"__primitive__", num(5)}}), str("5"), true},
      {str("5"), obj({{"__primitive__", num(5)}}), true},
      {Value::symbol("@@sym:1:a"), Value::symbol("@@sym:1:a"), true},
      {el, el, true},
      {arr({}), arr({}), false},
      {a, a, true},
      {arr({str("a")}), str("a"), false},
      {Value::bigint(2), num(2), true},
      {obj({{"__time__", num(3)}}), num(3), true},
      {obj({}), obj({}), false},
      {num(NAN), num(NAN), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loose_eq(c.l, c.r), c.want) << c.l.debug_text() << " == " << c.r.debug_text();
    // Each row also checks that != is the exact opposite.
    EXPECT_EQ(bin("!=", c.l, c.r).is_true(), !c.want);
  }
}

TEST(LooseEq, PrimitiveCycleGivesFalse) {
  Value o = obj({});
  // The object becomes its own primitive, so unwrapping it never reaches a plain value; loose_eq
  // must give up and not loop.
  vm::obj_set(*o.props().borrow_mut(), std::string_view("__primitive__"), o);
  EXPECT_FALSE(loose_eq(o, num(1)));
  EXPECT_FALSE(loose_eq(str("x"), o));
  // Removes the object's reference to itself, which would otherwise keep it alive after the test.
  o.props().borrow_mut()->clear();
}

}  // namespace
}  // namespace core_js::test
