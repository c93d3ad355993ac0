// The fixed-locale number text and Number.prototype.toLocaleString.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core_js/builtins/intl.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::intl {
namespace {

// Rounding works on the exact binary value and breaks ties to even: 0.125 and 0.375 are exact ties
// at two digits and give 0.12 and 0.38. It comes before grouping, so 999.9999 carries into
// "1,000". A negative number that rounds to zero keeps its minus, but a negative zero passed in
// does not.
TEST(FormatNumber, Table) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    // Fraction digits: zeros at the end are dropped down to min, and min wins where it is larger
    // than max.
    int min, max;
    std::string_view expected;
  } cases[] = {
      {1234567.891, 0, 3, "1,234,567.891"},
      {1234.5, 2, 2, "1,234.50"},
      {0.125, 0, 2, "0.12"},  // exact tie: to even
      {0.375, 0, 2, "0.38"},
      {2.5, 0, 0, "2"},
      {-0.0001, 0, 3, "-0"},
      {-0.0, 0, 3, "0"},
      {std::nan(""), 0, 3, "NaN"},
      {inf, 0, 3, "\xE2\x88\x9E"},
      {-inf, 0, 3, "-\xE2\x88\x9E"},
      {1e21, 0, 0, "1,000,000,000,000,000,000,000"},
      {100, 0, 3, "100"},
      {999.9999, 0, 3, "1,000"},
      {0.1, 0, 25, "0.10000000000000000555"},  // capped at 20 digits
      {5, 3, 1, "5.000"},                          // zeros fill up to the minimum
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.x, c.min, c.max), c.expected) << c.x;
}

TEST(FormatNumber, LargestDoubleIsWrittenInFull) {
  std::string s = format_number(std::numeric_limits<double>::max(), 0, 3);
  EXPECT_TRUE(s.starts_with("179,769,313,486,231,570,"));
  // 309 digits take a comma before each group of three but the first, (309 - 1) / 3 = 102 commas.
  EXPECT_EQ(s.size(), 309u + 102u);
}

TEST(NumberToLocaleString, MemberAccessHandsOutTheNative) {
  Value x = Value::number(-1234.56789);
  Value fn = vm::get_member(x, "toLocaleString");
  ASSERT_EQ(fn.kind(), value_access::ValueKind::Native);
  // The receiver is passed as the first argument; with no options the text is rounded to three
  // fraction digits.
  EXPECT_EQ(fn.native_fn()(x, {})->display_string(), "-1,234.568");
}

}  // namespace
}  // namespace core_js::intl
