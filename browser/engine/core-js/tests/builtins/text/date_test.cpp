// Date fields, field changes, parsing and the date text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core_js/builtins/date.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {
namespace {

// Puts the time value straight into the "__time__" slot, with no parsing or clipping on the way,
// so a test can start from NaN or from a value far out of range.
Value date(double t) { return make_object(BorrowedPairs{{"__time__", Value::number(t)}}); }
// Reads the slot back, which lets a test compare what date_set stored with what it returned.
double time_of(const Value& d) { return get_member(d, "__time__").as_number(); }

// Fields beyond their range roll over instead of failing: month 13 of 2024 becomes January 1,
// 2025, and February 45 counts 16 days past the 29th. A time piece that can't be read counts as 0,
// so "30+05:00" loses both its seconds and its offset and leaves 10:20:00. The fraction is cut,
// not rounded, to three digits (.12345 gives 123 ms) and filled up on the right (.5 gives 500 ms).
// The row with two-byte characters after the point matters because a cut after three bytes would
// fall inside the second one.
TEST(ParseDateStr, Table) {
  struct Case {
    std::string_view text;
    double expected;  // NaN: expect NaN
  } cases[] = {
      {"2024-03-15", 1710460800000},
      {"2024-03-15T10:20:30.5Z", 1710498030500},
      {"2024-03-15 10:20", 1710498000000},
      {"2024-03-15T10:20:30+05:00", 1710498000000},  // the seconds piece is unreadable
      {"2024-13-01", 1735689600000},
      {"2024-03", NAN},
      {"March 15, 2024", NAN},
      {"+2024-03-15", 1710460800000},
      {"2024-03-15T00:00:00.5", 1710460800500},
      {"2024-03-15T00:00:00.12345", 1710460800123},
      {"2024-03-15T00:00:00.", 1710460800000},
      {"2024-03-15T00:00:00.x", 1710460800000},
      {"2024-03-15t10:20", NAN},  // a lower-case t separates nothing; "15t10:20" is no day
      {"  2024-03-15\xE2\x80\x83", 1710460800000},
      {"-2024-03-15", NAN},
      {"2024-02-45", 1710547200000},  // March 16
      {"2024-01-01-junk", 1704067200000},
      {"1970-01-01T00:00:00.\xC3\xA9\xC3\xA9", 0},
      {"", NAN},
      {"Fri Mar 15 2024 10:20:30 GMT+0000", NAN},
  };
  for (const Case& c : cases) {
    double got = parse_date_str(c.text);
    // NaN is unequal to itself, so EXPECT_EQ could not pass for the rows that expect it.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << c.text;
    else EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Two different outcomes for huge numbers: a field that fits 64 bits is accepted and the computed
// time stops at the nearer 64-bit end, while a field that doesn't fit makes the whole text
// unreadable.
TEST(ParseDateStr, ExtremeFieldsSaturateInsteadOfOverflowing) {
  // As a double the expected literal is 2^63, since 2^63 - 1 has no exact double.
  EXPECT_EQ(parse_date_str("9223372036854775807-01-01"), 9223372036854775807.0);
  EXPECT_EQ(parse_date_str("1970-9223372036854775807-9223372036854775807T9223372036854775807:9223372036854775807"),
            9223372036854775807.0);
  EXPECT_EQ(parse_date_str("1970-01-01T-9223372036854775808"), -9223372036854775808.0);
  EXPECT_TRUE(std::isnan(parse_date_str("99999999999999999999-01-01")));  // does not fit 64 bits
}

// A NaN time prints as the epoch in these five forms. The ISO year is filled with zeros to four
// characters, the sign included, so year 5 gives "0005" and year -1 gives "-001"; the other forms
// write the year unpadded. On the 12-hour clock hours 0 and 12 both show as 12, and 13:07:09 shows
// as 1:07:09 PM. Time -1 must round down to the day before, not toward zero, to give 23:59:59.999.
TEST(DateText, FormsTable) {
  struct Case {
    double t;
    std::string_view iso, text, utc, locale_date, locale_time;
  } cases[] = {
      {NAN, "1970-01-01T00:00:00.000Z", "Thu Jan 01 1970 00:00:00 GMT+0000", "Thu, 01 Jan 1970 00:00:00 GMT",
       "1/1/1970", "12:00:00 AM"},
      {1710498030500, "2024-03-15T10:20:30.500Z", "Fri Mar 15 2024 10:20:30 GMT+0000",
       "Fri, 15 Mar 2024 10:20:30 GMT", "3/15/2024", "10:20:30 AM"},
      {-62009366400000, "0005-01-01T00:00:00.000Z", "Sat Jan 01 5 00:00:00 GMT+0000", "Sat, 01 Jan 5 00:00:00 GMT",
       "1/1/5", "12:00:00 AM"},
      {-62198755200000, "-001-01-01T00:00:00.000Z", "Fri Jan 01 -1 00:00:00 GMT+0000",
       "Fri, 01 Jan -1 00:00:00 GMT", "1/1/-1", "12:00:00 AM"},
      {253402300800000, "10000-01-01T00:00:00.000Z", "Sat Jan 01 10000 00:00:00 GMT+0000",
       "Sat, 01 Jan 10000 00:00:00 GMT", "1/1/10000", "12:00:00 AM"},
      {43200000, "1970-01-01T12:00:00.000Z", "Thu Jan 01 1970 12:00:00 GMT+0000", "Thu, 01 Jan 1970 12:00:00 GMT",
       "1/1/1970", "12:00:00 PM"},
      {47229000, "1970-01-01T13:07:09.000Z", "Thu Jan 01 1970 13:07:09 GMT+0000", "Thu, 01 Jan 1970 13:07:09 GMT",
       "1/1/1970", "1:07:09 PM"},
      {-1, "1969-12-31T23:59:59.999Z", "Wed Dec 31 1969 23:59:59 GMT+0000", "Wed, 31 Dec 1969 23:59:59 GMT",
       "12/31/1969", "11:59:59 PM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date_to_iso(c.t), c.iso) << c.t;
    EXPECT_EQ(date_to_string(c.t), c.text) << c.t;
    EXPECT_EQ(date_to_utc_string(c.t), c.utc) << c.t;
    EXPECT_EQ(date_to_locale_date_string(c.t), c.locale_date) << c.t;
    EXPECT_EQ(date_to_locale_time_string(c.t), c.locale_time) << c.t;
  }
  // Extreme time values are read at the 64-bit ends without failing.
  EXPECT_FALSE(date_to_iso(1e300).empty());
  EXPECT_FALSE(date_to_string(-1e300).empty());
}

// The codes 0 to 7 stand for year, month from 0, day, weekday from Sunday as 0, hours, minutes,
// seconds and milliseconds. They are not the codes date_set takes: there 1 is the year, 2 the
// month and 3 the day, and no code sets a weekday.
TEST(MakeDateField, FieldsOfATimeValue) {
  Value d = date(1710498030500);  // Friday 2024-03-15 10:20:30.500
  double expected[] = {2024, 2, 15, 5, 10, 20, 30, 500};
  for (int code = 0; code < 8; ++code) EXPECT_EQ(make_date::field(d, code), expected[code]) << code;
  Value nan = date(NAN);
  double epoch[] = {1970, 0, 1, 4, 0, 0, 0, 0};
  for (int code = 0; code < 8; ++code) EXPECT_EQ(make_date::field(nan, code), epoch[code]) << code;
  EXPECT_EQ(make_date::field(Value::number(5), 0), 1970);  // no slot: NaN, read as 0
}

// The carry runs from the finest field up. For hours {25, 61, 61, 1001}, 1001 ms leave 1 ms and
// carry a second, 62 s leave 2 and carry a minute, 62 min leave 2 and carry an hour, and 26 h
// become 02:00 on the next day, March 16.
TEST(DateSet, RollsFieldsOver) {
  const double base = 1710498030500;  // 2024-03-15T10:20:30.500Z
  struct Case {
    int code;
    // The first value goes to the field named by the code and the rest to the next finer fields;
    // fields without a value keep what the date had. A NaN counts as 0 and a fraction is cut off,
    // so 1.9 ms becomes 1.
    std::vector<double> values;
    std::string_view iso;
  } cases[] = {
      {2, {12}, "2025-01-15T10:20:30.500Z"},         // setMonth(12)
      {3, {0}, "2024-02-29T10:20:30.500Z"},          // setDate(0)
      {4, {NAN}, "2024-03-15T00:20:30.500Z"},        // setHours(NaN)
      {1, {2023, 1, 29}, "2023-03-01T10:20:30.500Z"},
      {2, {-1}, "2023-12-15T10:20:30.500Z"},
      {4, {25, 61, 61, 1001}, "2024-03-16T02:02:02.001Z"},
      {5, {-1}, "2024-03-15T09:59:30.500Z"},
      {6, {59, 999}, "2024-03-15T10:20:59.999Z"},
      {7, {}, "2024-03-15T10:20:30.500Z"},  // setMilliseconds(): unchanged
      {7, {1.9}, "2024-03-15T10:20:30.001Z"},
      {3, {32}, "2024-04-01T10:20:30.500Z"},
  };
  for (const Case& c : cases) {
    Value d = date(base);
    double t = date_set(d, c.code, c.values);
    EXPECT_EQ(date_to_iso(t), c.iso) << c.code;
    EXPECT_EQ(time_of(d), t);
  }
  Value d = date(base);
  // Code 0 replaces the whole time value. With no value it stores NaN, unlike the field codes,
  // where an empty list changes nothing.
  EXPECT_TRUE(std::isnan(date_set(d, 0, {})));
  EXPECT_TRUE(std::isnan(time_of(d)));
  double v = 5;
  EXPECT_EQ(date_set(d, 0, std::span<const double>(&v, 1)), 5);
  // Without a slot the time starts from the epoch, so day 2 gives one day, 86400000 ms.
  EXPECT_EQ(date_set(Value::number(1), 3, std::vector<double>{2}), 86400000);  // no object: nothing stored
}

// The first two calls share one object, so the second starts from the upper end that the first one
// stored and must still come out at the lower end.
TEST(DateSet, ExtremeValuesSaturate) {
  Value d = date(0);
  double huge[] = {1e300, 1e300, 1e300};
  EXPECT_EQ(date_set(d, 1, huge), 9223372036854775807.0);
  double tiny[] = {-1e300};
  EXPECT_EQ(date_set(d, 4, tiny), -9223372036854775808.0);
  // Infinity saturates, whereas NaN in a field counts as 0.
  double inf[] = {std::numeric_limits<double>::infinity()};
  EXPECT_EQ(date_set(date(0), 7, inf), 9223372036854775807.0);
}

TEST(DateNatives, LocaleFormsMillisecondsAndToPrimitive) {
  Value d = date(1710498030500);
  EXPECT_EQ(date_locale_date_native(d, {})->display_string(), "3/15/2024");
  EXPECT_EQ(date_locale_time_native(d, {})->display_string(), "10:20:30 AM");
  EXPECT_EQ(date_get_milliseconds(d, {})->as_number(), 500);
  Value ms = Value::number(7);
  // This changes d itself: the checks below expect the time ending in 007.
  EXPECT_EQ(date_set_milliseconds(d, std::span<const Value>(&ms, 1))->as_number(), 1710498030007);
  Value undef;
  // The time stays at 007. Had the argument been read as NaN, the milliseconds would have become
  // 0.
  EXPECT_EQ(date_set_milliseconds(d, std::span<const Value>(&undef, 1))->as_number(), 1710498030007);
  // The "number" hint yields the time value; "default" and a missing hint both yield the date
  // text.
  Value number_hint = Value::string("number"), default_hint = Value::string("default");
  EXPECT_EQ(date_to_primitive(d, std::span<const Value>(&number_hint, 1))->as_number(), 1710498030007);
  EXPECT_EQ(date_to_primitive(d, std::span<const Value>(&default_hint, 1))->display_string(),
            "Fri Mar 15 2024 10:20:30 GMT+0000");
  EXPECT_EQ(date_to_primitive(d, {})->display_string(), "Fri Mar 15 2024 10:20:30 GMT+0000");
}

}  // namespace
}  // namespace core_js::vm
