// Number text: the general form, scientific and precision forms, parseFloat
// and the script-free Number and BigInt natives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core_js/builtins/number_text.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {
namespace {

// Checks conversions between numbers and text in both directions, mostly with tables that pair an
// input with its exact result. Formatting and parsing functions are called directly, while natives
// get a receiver and a span of arguments and return a result that may hold a thrown error. An
// empty span stands for a call without arguments, which several tests check apart from an explicit
// undefined. The last test fetches its natives through `get_member`, the way a property read on a
// number finds them.
constexpr double inf = std::numeric_limits<double>::infinity();

// Expected texts are node's String(x).
TEST(FmtNumber, ShortestDigitsWithExponentsOutsideTheStandardRangeTable) {
  // Plain digits are used from 1e-6 up to, but not including, 1e21: 0.000001 and 1e20 are written
  // out, 1e-7 and 1e21 take an exponent. A positive exponent carries a plus sign, and minus zero
  // prints as 0. The table also covers both ends of the double range, the largest finite value and
  // the smallest denormal.
  struct Case {
    double x;
    std::string_view expected;
  } cases[] = {
      {std::nan(""), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {0.0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e-7, "1e-7"},
      {-1e-7, "-1e-7"},
      {123e-20, "1.23e-18"},
      {1e21, "1e+21"},
      {1.2e21, "1.2e+21"},
      {-1e22, "-1e+22"},
      {1e20, "100000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {123456789012345.67, "123456789012345.67"},
      {1e15, "1000000000000000"},
      {1152921504606846976.0, "1152921504606847000"},  // shortest digits, not the exact ones
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      {1.5e300, "1.5e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_number(c.x), c.expected) << c.x;
}

// With no argument the mantissa has just as many digits as are needed to read the same double
// back, so 123.456 gives 1.23456e+2. The exponent is written even when it is zero.
TEST(NumberToExponential, WithoutDigitsUsesTheShortestDigits) {
  struct Case {
    double x;
    std::string_view expected;
  } cases[] = {
      {0, "0e+0"},         {-0.0, "0e+0"},   {123.456, "1.23456e+2"}, {1e-7, "1e-7"},
      {5e-324, "5e-324"}, {-1.5, "-1.5e+0"}, {1e21, "1e+21"},         {inf, "Infinity"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(number_to_exponential(Value::number(c.x), {})->display_string(), c.expected) << c.x;
}

TEST(JsExponential, RoundsTheExactValueTiesToEven) {
  struct Case {
    int digits;
    double x;
    std::string_view expected;
  } cases[] = {
      {2, 12345, "1.23e+4"},  {1, 0.00015, "1.5e-4"}, {0, 1, "1e+0"},       {1, 1.25, "1.2e+0"},
      {1, 1.35, "1.4e+0"},    {1, 1.45, "1.4e+0"},    {0, 2.5, "2e+0"},     {0, 3.5, "4e+0"},
      {2, -0.0, "0.00e+0"},   {0, 0, "0e+0"},         {3, 1e21, "1.000e+21"}, {1, 9.96, "1.0e+1"},
      {2, std::nan(""), "NaN"}, {2, inf, "Infinity"}, {2, -inf, "-Infinity"}, {6, -123.456, "-1.234560e+2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(js_exponential(static_cast<std::uint16_t>(c.digits), c.x), c.expected) << c.x << " at " << c.digits;
  // Two characters for `1.`, 100 zeros and three for `e+0` make 105.
  EXPECT_EQ(js_exponential(100, 1).size(), std::string_view("1.").size() + 100 + 3);
}

// An empty `p` calls the native with no argument at all, not with undefined.
std::string to_precision(double x, std::optional<double> p) {
  Value arg = p ? Value::number(*p) : Value();
  // The span only points at `arg`, so `arg` must outlive the call.
  auto r = number_to_precision(Value::number(x), p ? std::span<const Value>(&arg, 1) : std::span<const Value>());
  return r->display_string();
}

// A precision below 1 or NaN acts as 1, so 1.5 with NaN gives 2. The exponent form is used when
// the exponent reaches the precision (123 with 2 digits) or falls below -6. Otherwise the exponent
// fixes the number of decimals before rounding: 9.99 with 2 digits gets one decimal and then
// rounds up to 10.0.
TEST(ToPrecision, Table) {
  struct Case {
    double x;
    std::optional<double> p;
    std::string_view expected;
  } cases[] = {
      {1.25, 2, "1.2"},          {9.99, 2, "10.0"},   {123, 2, "1.2e+2"},  {0.0000001234, 2, "1.2e-7"},
      {0, 3, "0.00"},            {-0.0, 1, "0"},      {5, 0, "5"},          {5, -3, "5"},
      {1.5, std::nan(""), "2"},  {inf, 3, "Infinity"}, {-inf, 3, "-Infinity"}, {std::nan(""), 3, "NaN"},
      {123.456, std::nullopt, "123.456"}, {0.000001234, 2, "0.0000012"}, {99.5, 2, "100"} /* layout fixed before rounding */, {1, 3, "1.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_precision(c.x, c.p), c.expected) << c.x;
  // A precision above 100 acts as 100, with no error. One digit, the point and 99 zeros make 101
  // characters.
  EXPECT_EQ(to_precision(1, 500), to_precision(1, 100));
  EXPECT_EQ(to_precision(1, 100).size(), 101u);
}

// The longest numeric prefix counts: `1e` and `1e+` give 1 because an exponent without digits is
// not part of the number, and `0x10` stops at the x and gives 0. Leading white space may be
// Unicode, such as U+2003. That literal is split in two because the hex escape would otherwise
// swallow the digits of 42.
TEST(ParseFloat, Table) {
  struct Case {
    std::string_view text;
    double expected;  // NaN: expect NaN
  } cases[] = {
      {" 3.14abc", 3.14}, {"1e5x", 100000}, {"1e", 1},        {"1e+", 1},     {"-.5", -0.5},
      {".e1", NAN},       {"0x10", 0},      {"Infinity", NAN}, {"1.2.3", 1.2}, {" +7e+2 ", 700},
      {"", NAN},          {"-", NAN},       {"abc", NAN},     {"1e400", inf}, {"-1e400", -inf},
      {"\xE2\x80\x83" "42\xE3\x80\x80", 42}, {".5", 0.5}, {"5.", 5}, {"1e-2e3", 0.01}, {"++1", NAN},
  };
  for (const Case& c : cases) {
    double got = parse_float(c.text);
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << c.text;
    else EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Unlike `parse_float`, this takes the whole text or nothing: `1e` has no value here though the
// prefix reader gets 1 from it. The words `inf` and `nan`, which C's `strtod` accepts, are refused
// as well.
TEST(DecimalToDouble, WholeTextOnly) {
  EXPECT_EQ(decimal_to_double("1."), 1.0);
  EXPECT_EQ(decimal_to_double("-.5"), -0.5);
  EXPECT_FALSE(decimal_to_double("."));
  EXPECT_FALSE(decimal_to_double("inf"));
  EXPECT_FALSE(decimal_to_double("nan"));
  EXPECT_FALSE(decimal_to_double("1e"));
  EXPECT_FALSE(decimal_to_double("--1"));
  EXPECT_EQ(decimal_to_double("0.1"), 0.1);
}

TEST(NumberNatives, CalledConstructedAndIsFinite) {
  Value five = Value::string("5");
  // No argument gives 0, whereas a conversion of undefined would give NaN in standard script.
  EXPECT_EQ(number_call(Value(), {})->as_number(), 0);
  EXPECT_EQ(number_call(Value(), std::span<const Value>(&five, 1))->as_number(), 5);
  Value big = Value::bigint(7);
  EXPECT_EQ(number_call(Value(), std::span<const Value>(&big, 1))->as_number(), 7);
  // Construction gives an object instead of a number: the converted value is stored first, then
  // the class name, and the test fixes that order.
  Value wrapper = *number_construct(Value(), std::span<const Value>(&five, 1));
  const auto& props = *wrapper.props().borrow();
  // Ends the test if the count is wrong, because the lines below index both entries.
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].first.view(), "__primitive__");
  EXPECT_EQ(props[0].second.as_number(), 5);
  EXPECT_EQ(props[1].first.view(), "__class__");
  EXPECT_EQ(props[1].second.display_string(), "Number");
  // The text `5` is not converted first, so it is not finite here, while the number 5 is.
  EXPECT_FALSE(number_is_finite(Value(), std::span<const Value>(&five, 1))->is_true());
  Value n = Value::number(5), nan = Value::number(std::nan("")), i = Value::number(inf);
  EXPECT_TRUE(number_is_finite(Value(), std::span<const Value>(&n, 1))->is_true());
  EXPECT_FALSE(number_is_finite(Value(), std::span<const Value>(&nan, 1))->is_true());
  EXPECT_FALSE(number_is_finite(Value(), std::span<const Value>(&i, 1))->is_true());
  EXPECT_FALSE(number_is_finite(Value(), {})->is_true());
}

// BigInt(value) as node answers it: any size, RangeError for a number that is
// not an integer, SyntaxError for a text that is none, TypeError for undefined.
TEST(BigIntCalled, ConvertsExactlyOrThrows) {
  // 1e40 prints the exact integer that the double holds, hence the digits after the first zeros.
  // White space around a text is ignored and an empty text is zero. A sign goes with decimal
  // digits only: `-12` converts, `-0x1` does not.
  struct Case {
    Value arg;
    std::string_view want;
  } cases[] = {
      {Value::number(1e40), "10000000000000000303786028427003666890752"},
      {Value::number(-1e40), "-10000000000000000303786028427003666890752"},
      {Value::number(-0.0), "0"},
      {Value::string(" 0x1F "), "31"},
      {Value::string("-12"), "-12"},
      {Value::string(""), "0"},
      {Value::boolean(true), "1"},
      {Value::number(1.5), "RangeError: The number 1.5 cannot be converted to a BigInt because it is not an integer"},
      {Value::number(std::nan("")), "RangeError: The number NaN cannot be converted to a BigInt because it is not an integer"},
      {Value::string("abc"), "SyntaxError: Cannot convert abc to a BigInt"},
      {Value::string("-0x1"), "SyntaxError: Cannot convert -0x1 to a BigInt"},
      {Value(), "TypeError: Cannot convert undefined to a BigInt"},
  };
  // Folds both outcomes into one string, so that values and thrown errors can share a table.
  auto text = [](const NativeResult& r) {
    if (r) return r->display_string();
    return get_member(r.error(), "name").display_string() + ": " + get_member(r.error(), "message").display_string();
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(bigint_call(Value(), std::span<const Value>(&c.arg, 1))), c.want) << c.arg.debug_text();
  EXPECT_EQ(text(bigint_call(Value(), {})), "TypeError: Cannot convert undefined to a BigInt");
  // A BigInt passes through with all its bits.
  Value wide = Value::bigint((static_cast<__int128>(1) << 100) + 1);
  // 2^100 + 1 needs 101 bits, and a double carries 53, so a detour through a number would lose the
  // final 1.
  EXPECT_TRUE(bigint_call(Value(), std::span<const Value>(&wide, 1))->bigint_value() == wide.bigint_value());
}

}  // namespace
}  // namespace core_js::vm

namespace core_js::vm {
namespace {

TEST(NumberMethods, MemberAccessHandsOutTheNatives) {
  Value x = Value::number(1234.5678);
  Value to_exp = get_member(x, "toExponential");
  Value to_prec = get_member(x, "toPrecision");
  // Both kinds are checked before `native_fn` is used on the values below.
  ASSERT_EQ(to_exp.kind(), value_access::ValueKind::Native);
  ASSERT_EQ(to_prec.kind(), value_access::ValueKind::Native);
  // Undefined means no digit count. -5, NaN and 0.9 all come down to 0 digits for the exponential
  // form, and the precision form raises them to 1, which is why both columns read 1e+3.
  struct Case {
    Value arg;
    std::string_view exp, prec;
  } cases[] = {
      {Value(), "1.2345678e+3", "1234.5678"},
      {Value::number(2), "1.23e+3", "1.2e+3"},
      {Value::number(-5), "1e+3", "1e+3"},
      {Value::number(std::nan("")), "1e+3", "1e+3"},
      {Value::number(0.9), "1e+3", "1e+3"},
  };
  for (const Case& c : cases) {
    std::span<const Value> args(&c.arg, 1);
    // The number is passed as the receiver explicitly, since the native is called here outside any
    // method call.
    EXPECT_EQ(to_exp.native_fn()(x, args)->display_string(), c.exp) << c.arg.debug_text();
    EXPECT_EQ(to_prec.native_fn()(x, args)->display_string(), c.prec) << c.arg.debug_text();
  }
  EXPECT_EQ(to_exp.native_fn()(x, {})->display_string(), "1.2345678e+3");
  // The direct call with 0 digits must agree with the rows whose argument comes down to 0.
  EXPECT_EQ(js_exponential(0, 1234.5678), "1e+3");
}

}  // namespace
}  // namespace core_js::vm
