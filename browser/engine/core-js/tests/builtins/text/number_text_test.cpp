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

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(FmtNumber, PositionalShortestDigitsTable) {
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
      {1.5e-7, "0.00000015"},
      {0.000001, "0.000001"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {123456789012345.67, "123456789012345.67"},
      {1e15, "1000000000000000"},
      {1152921504606846976.0, "1152921504606847000"},  // shortest digits, not the exact ones
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_number(c.x), c.expected) << c.x;
  std::string max = fmt_number(std::numeric_limits<double>::max());
  EXPECT_EQ(max, "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(fmt_number(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(fmt_number(-5e-324), "-0." + std::string(323, '0') + "5");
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
  EXPECT_EQ(js_exponential(100, 1).size(), std::string_view("1.").size() + 100 + 3);
}

std::string to_precision(double x, std::optional<double> p) {
  Value arg = p ? Value::number(*p) : Value();
  auto r = number_to_precision(Value::number(x), p ? std::span<const Value>(&arg, 1) : std::span<const Value>());
  return r->display_string();
}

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
  EXPECT_EQ(to_precision(1, 500), to_precision(1, 100));
  EXPECT_EQ(to_precision(1, 100).size(), 101u);
}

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
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << c.text;
    else EXPECT_EQ(got, c.expected) << c.text;
  }
}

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
  EXPECT_EQ(number_call(Value(), {})->as_number(), 0);
  EXPECT_EQ(number_call(Value(), std::span<const Value>(&five, 1))->as_number(), 5);
  Value big = Value::bigint(7);
  EXPECT_EQ(number_call(Value(), std::span<const Value>(&big, 1))->as_number(), 7);
  Value wrapper = *number_construct(Value(), std::span<const Value>(&five, 1));
  const auto& props = *wrapper.props().borrow();
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].first.view(), "__primitive__");
  EXPECT_EQ(props[0].second.as_number(), 5);
  EXPECT_EQ(props[1].first.view(), "__class__");
  EXPECT_EQ(props[1].second.display_string(), "Number");
  EXPECT_FALSE(number_is_finite(Value(), std::span<const Value>(&five, 1))->is_true());
  Value n = Value::number(5), nan = Value::number(std::nan("")), i = Value::number(inf);
  EXPECT_TRUE(number_is_finite(Value(), std::span<const Value>(&n, 1))->is_true());
  EXPECT_FALSE(number_is_finite(Value(), std::span<const Value>(&nan, 1))->is_true());
  EXPECT_FALSE(number_is_finite(Value(), std::span<const Value>(&i, 1))->is_true());
  EXPECT_FALSE(number_is_finite(Value(), {})->is_true());
}

// BigInt(x) as node answers it: integers of any size convert exactly, a
// fraction, NaN or Infinity is a RangeError, a text that is no integer a
// SyntaxError, undefined a TypeError.
TEST(BigIntCalled, ConvertsExactlyOrThrowsAsNode) {
  struct Case {
    Value arg;
    const char* expected;  // the digits, or the error kind thrown
  } cases[] = {
      {Value::number(std::nan("")), "RangeError"},
      {Value::number(std::numeric_limits<double>::infinity()), "RangeError"},
      {Value::number(1.5), "RangeError"},
      {Value::number(-1.5), "RangeError"},
      {Value::string("abc"), "SyntaxError"},
      {Value(), "TypeError"},
      {Value::number(1e40), "10000000000000000303786028427003666890752"},
      {Value::number(-1e40), "-10000000000000000303786028427003666890752"},
      {Value::string("12"), "12"},
  };
  for (const Case& c : cases) {
    auto r = bigint_call(Value(), std::span<const Value>(&c.arg, 1));
    const std::string got = r ? r->display_string() : r.error().display_string();
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.arg.debug_text() << " gave " << got;
    EXPECT_EQ(static_cast<bool>(r), std::string_view(c.expected).find("Error") == std::string_view::npos)
        << c.arg.debug_text();
  }
  EXPECT_FALSE(bigint_call(Value(), {}).has_value());
  // A BigInt passes through with all its bits.
  Value wide = Value::bigint((static_cast<__int128>(1) << 100) + 1);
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
  ASSERT_EQ(to_exp.kind(), value_access::ValueKind::Native);
  ASSERT_EQ(to_prec.kind(), value_access::ValueKind::Native);
  struct Case {
    Value arg;
    std::string_view exp, prec;
  } cases[] = {
      {Value(), "1.234568e+3", "1234.5678"},
      {Value::number(2), "1.23e+3", "1.2e+3"},
      {Value::number(-5), "1e+3", "1e+3"},
      {Value::number(std::nan("")), "1e+3", "1e+3"},
      {Value::number(0.9), "1e+3", "1e+3"},
  };
  for (const Case& c : cases) {
    std::span<const Value> args(&c.arg, 1);
    EXPECT_EQ(to_exp.native_fn()(x, args)->display_string(), c.exp) << c.arg.debug_text();
    EXPECT_EQ(to_prec.native_fn()(x, args)->display_string(), c.prec) << c.arg.debug_text();
  }
  EXPECT_EQ(to_exp.native_fn()(x, {})->display_string(), "1.234568e+3");
  EXPECT_EQ(js_exponential(0, 1234.5678), "1e+3");
}

}  // namespace
}  // namespace core_js::vm
