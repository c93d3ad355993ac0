/*
 * Checks the text helpers at the borders of their rules: which code points count as white space,
 * which letters change case, and how floating-point numbers are written out.
 */
#include "core_base/float_text.h"
#include "core_base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace core_base;

TEST(Text, WhiteSpaceProperty) {
  for (unsigned c : {0x09, 0x0B, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x3000})
    EXPECT_TRUE(is_white_space(c)) << std::hex << c;
  // 0x08 and 0x200B lie just outside the white-space runs that start at 0x09 and end at 0x200A.
  for (unsigned c : {0x08, 0x200B, 0xFEFF, 0x180E, 0x61}) EXPECT_FALSE(is_white_space(c)) << std::hex << c;
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // ZWSP is not white space
  EXPECT_EQ(trim_white_space("   "), "");
  // The ASCII trim stops at the no-break space C2 A0, so the plain space behind it stays too.
  EXPECT_EQ(trim_ascii_whitespace("\xC2\xA0 x \f"), "\xC2\xA0 x");
}

TEST(Text, AsciiCaseChangesOnlyLatinLetters) {
  EXPECT_EQ(to_ascii_lower("AbC\xC3\x89[]"), "abc\xC3\x89[]");
  EXPECT_EQ(to_ascii_upper("abz{"), "ABZ{");
  EXPECT_TRUE(eq_ignore_ascii_case("DiV", "div"));
  EXPECT_FALSE(eq_ignore_ascii_case("div", "dvi"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("URL(x)", "url("));
}

TEST(FloatText, ShortestRoundTripWithoutExponent) {
  struct {
    float v;
    const char* want;
  } f32[] = {{16.f, "16"}, {0.1f, "0.1"}, {145.79964f, "145.79964"}, {-0.f, "-0"},
             {1e20f, "100000000000000000000"}, {1.5e-7f, "0.00000015"}, {13.28f, "13.28"}};
  // The shortest digits are chosen for the float type: 0.1f gives 0.1, though the same value as a
  // double would need more digits.
  for (auto& c : f32) EXPECT_EQ(float_text(c.v), c.want);
  EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(float_text(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(double_text(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(double_text(2.0), "2");
}
