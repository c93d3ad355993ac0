// BigInt values past 128 bits: the inline and wide forms, the size limit and
// its errors. Operator results are checked against node by the js-value and
// text-values oracles; here are the engine's own rules.
#include <gtest/gtest.h>

#include <string>

#include "core_js/values/bigint.h"
#include "values_test_util.h"

namespace core_js::test {
namespace {

using binops::BinOp;

Value big_op(std::string_view op, const Value& a, const Value& b) {
  auto r = bigint::arithmetic(*BinOp::from_str(op), a, b);
  EXPECT_TRUE(r) << op;
  return r ? *r : Value();
}
Value pow2(std::uint64_t n) { return big_op("<<", Value::bigint(1), Value::bigint(n)); }

TEST(BigIntForms, ResultsThatFit128BitsAreInline) {
  const Value p127 = pow2(127);
  EXPECT_TRUE(p127.bigint_is_wide());
  EXPECT_FALSE(bigint::negate(p127).bigint_is_wide());  // -2^127 is the smallest inline value
  struct Case {
    Value v;
    bool wide;
    std::string_view text;
  };
  const Case cases[] = {
      {big_op("-", p127, Value::bigint(1)), false, "170141183460469231731687303715884105727"},
      {big_op("-", pow2(300), pow2(300)), false, "0"},
      {big_op("/", pow2(300), pow2(290)), false, "1024"},
      {big_op("%", big_op("+", pow2(300), Value::bigint(7)), pow2(64)), false, "7"},
      {big_op("&", pow2(200), Value::bigint(-1)), true, "1606938044258990275541962092341162602522202993782792835301376"},
      {big_op("*", Value::bigint(static_cast<__int128>(1) << 100), Value::bigint(static_cast<__int128>(1) << 30)), true,
       "1361129467683753853853498429727072845824"},
      {bigint::bit_not(big_op("-", Value::bigint(0), pow2(127))), false, "170141183460469231731687303715884105727"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.bigint_is_wide(), c.wide) << c.text;
    EXPECT_EQ(c.v.display_string(), c.text);
    EXPECT_EQ(c.v.debug_text(), "BigInt(" + std::string(c.text) + ")");
  }
  // Equal values compare equal whichever way they were made.
  EXPECT_EQ(big_op("*", pow2(100), pow2(100)), pow2(200));
  EXPECT_NE(pow2(200), bigint::negate(pow2(200)));
}

TEST(BigIntForms, WideValuesAreFreed) {
  const std::uint64_t before = value_repr::live_cells();
  {
    Value a = pow2(5000);
    Value b = big_op("*", a, a);
    Value copy = b;
    EXPECT_EQ(bigint::to_string(copy, 16).size(), 2501u);
  }
  EXPECT_EQ(value_repr::live_cells(), before);
}

// Past MAX_BITS (2^20) bits every operation fails with the size error instead of
// computing; up to it, it computes.
TEST(BigIntLimit, OperationsPastTheLimitFail) {
  const Value top = pow2(bigint::MAX_BITS - 1);  // MAX_BITS bits: the largest size allowed
  EXPECT_EQ(bigint::to_string(top, 2).size(), bigint::MAX_BITS);
  struct Case {
    std::string_view op;
    Value a, b;
  };
  const Case too_big[] = {
      {"<<", Value::bigint(1), Value::bigint(bigint::MAX_BITS)},
      {"<<", Value::bigint(-1), Value::bigint(static_cast<__int128>(1) << 100)},
      {"*", top, Value::bigint(2)},
      {"+", top, top},
      {"-", bigint::negate(top), top},
      {"**", Value::bigint(2), Value::bigint(bigint::MAX_BITS)},
      {"**", Value::bigint(3), Value::bigint(700'000)},
      {"**", Value::bigint(2), pow2(70)},
      {">>", Value::bigint(1), bigint::negate(pow2(70))},
  };
  for (const Case& c : too_big) {
    auto r = bigint::arithmetic(*BinOp::from_str(c.op), c.a, c.b);
    ASSERT_FALSE(r) << c.op;
    EXPECT_EQ(r.error(), "Maximum BigInt size exceeded (the limit is 1048576 bits)");
  }
  // At the edge and with huge counts that give small results, no error.
  EXPECT_TRUE(bigint::arithmetic(*BinOp::from_str("+"), top, Value::bigint(1)));
  EXPECT_EQ(big_op(">>", top, pow2(70)).display_string(), "0");
  EXPECT_EQ(big_op(">>", bigint::negate(top), pow2(70)).display_string(), "-1");
  EXPECT_EQ(big_op("**", Value::bigint(-1), pow2(70)).display_string(), "1");
  EXPECT_EQ(big_op("**", Value::bigint(0), pow2(70)).display_string(), "0");
  EXPECT_EQ(big_op("<<", Value::bigint(0), pow2(70)).display_string(), "0");
  // asUintN of a negative value needs 2^bits: past the limit that is the error.
  EXPECT_FALSE(bigint::as_uint_n(bigint::MAX_BITS + 1, Value::bigint(-1)));
  EXPECT_TRUE(bigint::as_uint_n(bigint::MAX_BITS, Value::bigint(-1)));
  EXPECT_EQ(bigint::as_int_n(std::uint64_t{1} << 52, Value::bigint(-5))->display_string(), "-5");
  // Texts: digits worth more than MAX_BITS bits are the size error, not a syntax error.
  auto long_text = bigint::parse(std::string(320'000, '7'));
  ASSERT_TRUE(long_text);
  EXPECT_FALSE(*long_text);
  auto ok_text = bigint::parse(std::string(30'000, '7'));
  ASSERT_TRUE(ok_text && *ok_text);
  EXPECT_EQ(bigint::to_string(**ok_text), std::string(30'000, '7'));
  EXPECT_FALSE(bigint::parse("12x"));
  EXPECT_FALSE(bigint::parse("0x"));
}

}  // namespace
}  // namespace core_js::test
