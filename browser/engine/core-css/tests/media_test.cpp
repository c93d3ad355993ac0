// Media queries, calc(), numbers and absolute lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core_css/stylesheet.h"

using core_css::media_matches;
using core_css::query_matches;

namespace {

// Only the width is given in a row. The height follows from it at 16 to 10, so 800 wide means 500
// high, and the height and aspect-ratio rows rely on that.
struct QueryCase {
  const char* query;
  float width;
  bool expected;
};

// The colour scheme flag belongs to the thread and outlives a test. Resetting it in TearDown keeps
// a dark setting out of later tests, even when the body stops early.
class ColorSchemeReset : public ::testing::Test {
 protected:
  void TearDown() override { core_css::set_color_scheme(false); }
};

}  // namespace

// An empty query matches, and so does the empty part after the comma in "print,". Media types
// other than all and screen do not match, but an unknown feature or value in parentheses does, as
// with "(orientation: sideways)". Text with an unclosed parenthesis fails.
TEST(Media, QueryTable) {
  // An em or rem is 16 here, so 30em turns at 480, and calc(20em + 100px) is 320 + 100 = 420.
  // Plain equality allows less than half a pixel: 799.6 counts as 800 but 799.5 does not. A limit
  // that cannot be read, such as 50vw, passes as a minimum. An unreadable calc() passes as a
  // minimum and fails as a maximum, as a limit of 0 would. Unlike in container conditions, "and"
  // may stand directly between two parentheses.
  const QueryCase cases[] = {
      {"", 800, true},
      {"   ", 800, true},
      {"all", 800, true},
      {"ALL", 800, true},
      {"Screen", 800, true},
      {"print", 800, false},
      {"not print", 800, true},
      {"NOT print", 800, true},
      {"Not print", 800, true},
      {"nOt print", 800, false},
      {"not not print", 800, false},
      {"only screen", 800, true},
      {"only only screen", 800, true},
      {"print,", 800, true},
      {"print, tv", 800, false},
      {"screen and (min-width: 600px)", 600, true},
      {"screen and (min-width: 600px)", 599.5f, false},
      {"(width: 800px)", 799.6f, true},
      {"(width: 800px)", 800.4f, true},
      {"(width: 800px)", 799.5f, false},
      {"(width: 800px)", 800.5f, false},
      {"(height: 500px)", 800, true},
      {"(min-width: 30em)", 480, true},
      {"(min-width: 30em)", 479, false},
      {"(min-width: 30rem)", 480, true},
      {"(min-width: 30rem)", 479, false},
      {"(min-width: 50vw)", 1, true},
      {"(min-width: calc(20em + 100px))", 420, true},
      {"(min-width: calc(20em + 100px))", 419, false},
      {"(min-width: calc(-5px + 10px))", 0, true},
      {"(max-width: calc(-5px + 10px))", 1, false},
      {"(min-width: calc((100px + 20px) * 2))", 240, true},
      {"(min-width: calc((100px + 20px) * 2))", 239, false},
      {"(400px <= width <= 800px)", 400, true},
      {"(400px <= width <= 800px)", 800, true},
      {"(400px <= width <= 800px)", 801, false},
      {"(400px <= width <= 800px)", 399, false},
      {"(width > 50vw)", 1, true},
      {"(width > 600px)", 600, false},
      {"(width >= 600px)", 600, true},
      {"(600px < width)", 601, true},
      {"(height < 400px)", 800, false},
      {"(width > calc(100px * 2))", 201, true},
      {"(width > calc(100px * 2))", 200, false},
      {"(width = 600px)", 1, true},
      {"(400px < 500px)", 1, true},
      // The device-* features read the screen, which is the viewport (chromium
      // at 800x600 matches neither min-device-width: 2000px nor max 500px).
      {"(min-device-width: 2000px)", 800, false},
      {"(max-device-width: 500px)", 800, false},
      {"(max-device-width: 5000px)", 800, true},
      {"screen and (min-device-width: 768px)", 800, true},
      {"(device-width: 800px)", 800, true},
      {"(max-device-height: 400px)", 800, false},
      {"(min-device-aspect-ratio: 1/1)", 800, true},
      {"(device-width > 1000px)", 800, false},
      {"(hover: hover)", 800, true},
      {"(pointer: coarse)", 800, true},
      {"(prefers-reduced-motion)", 800, true},
      {"(prefers-reduced-motion: reduce)", 800, false},
      {"(prefers-reduced-motion: no-preference)", 800, true},
      {"(prefers-contrast: no-preference)", 800, true},
      {"(prefers-contrast: more)", 800, false},
      {"(forced-colors: none)", 800, true},
      {"(forced-colors: active)", 800, false},
      {"(inverted-colors: none)", 800, true},
      {"(orientation: portrait)", 1, false},
      {"(orientation: portrait)", 0.5f, true},
      {"(orientation: landscape)", 800, true},
      {"(orientation: sideways)", 800, true},
      {"(aspect-ratio: 16/10)", 1.6f, true},
      {"(aspect-ratio: 16/10)", 1920, true},
      {"(aspect-ratio: 16 / 9)", 1920, false},
      {"(aspect-ratio: 1.6)", 1920, true},
      {"(aspect-ratio: 16/x)", 1920, false},
      {"(aspect-ratio: x/1)", 800, false},
      {"(min-aspect-ratio: 1/1)", 800, true},
      {"(max-aspect-ratio: 1/1)", 800, false},
      {"(max-aspect-ratio: 8/0)", 800, true},
      {"not (prefers-contrast: more) or (forced-colors: active)", 800, true},
      {"not (hover) or (forced-colors: active)", 800, false},
      {"not (print) or (tv)", 800, false},
      {"not screen or print", 800, false},
      {"not print, tv", 800, true},
      {"not screen, print", 800, false},
      {"(MIN-WIDTH: 5000px)", 800, true},
      {"(min-width: 100px)and(max-width: 50px)", 800, false},
      {"(min-width: 100px)and(max-width: 5000px)", 800, true},
      {"((min-width: 5000px))", 800, true},
      {"((min-width: 5000px) and (color))", 800, false},
      {"((min-width: 100px) or (min-width: 5000px))", 800, true},
      {"(", 800, false},
      {"screen and (", 800, false},
      {"(min-width: 100px", 800, false},
      {"screen and stray", 800, false},
      {"landscape", 800, false},
      {"screen or print", 800, true},
      {"screen and print", 800, false},
      {"brand", 800, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media_matches(c.query, c.width), c.expected) << c.query << " @ " << c.width;
    // Both entry points must agree on each row, comma lists included.
    EXPECT_EQ(query_matches(c.query, c.width), c.expected) << c.query << " @ " << c.width;
  }
}

TEST_F(ColorSchemeReset, PrefersColorSchemeFollowsThreadFlag) {
  EXPECT_FALSE(core_css::prefers_dark());
  EXPECT_FALSE(media_matches("(prefers-color-scheme: dark)", 800));
  EXPECT_TRUE(media_matches("(prefers-color-scheme: light)", 800));
  // The capitalised value matches under both schemes, here and again below, unlike the lower-case
  // names, which follow the flag.
  EXPECT_TRUE(media_matches("(prefers-color-scheme: Dark)", 800));
  core_css::set_color_scheme(true);
  EXPECT_TRUE(core_css::prefers_dark());
  EXPECT_TRUE(media_matches("(prefers-color-scheme: dark)", 800));
  EXPECT_FALSE(media_matches("(prefers-color-scheme: light)", 800));
  EXPECT_TRUE(media_matches("(prefers-color-scheme: Dark)", 800));
  // Another thread has its own flag, light at start.
  bool other = true;
  // The result starts as true so that a thread which wrote nothing would fail the check, and the
  // join orders the write before the read.
  std::thread([&] { other = core_css::prefers_dark(); }).join();
  EXPECT_FALSE(other);
}

// When nothing splits, the whole text comes back as a single piece, where the container splitter
// reports nullopt. Pieces are not trimmed, so callers get the spaces too. The keyword must be in
// lower case, outside parentheses and not part of a longer word. Text that is just the keyword
// gives two empty pieces.
TEST(Media, SplitKeyword) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(core_css::split_media_kw("(a)and(b)", "and"), (V{"(a)", "(b)"}));
  EXPECT_EQ(core_css::split_media_kw("a and b", "and"), (V{"a ", " b"}));
  EXPECT_EQ(core_css::split_media_kw("landscape", "and"), (V{"landscape"}));
  EXPECT_EQ(core_css::split_media_kw("brand", "and"), (V{"brand"}));
  EXPECT_EQ(core_css::split_media_kw("a AND b", "and"), (V{"a AND b"}));
  EXPECT_EQ(core_css::split_media_kw("((a) and (b))", "and"), (V{"((a) and (b))"}));
  EXPECT_EQ(core_css::split_media_kw("and", "and"), (V{"", ""}));
}

// The input is what stands between the parentheses of calc(), so a nested "calc(1px)" is rejected
// while plain grouping works.
TEST(Media, Calc) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Each length turns into a plain pixel number before the arithmetic, which is why 10px * 2em is
  // accepted and gives 10 * 32 = 320. Multiplication binds tighter, and equal operators run from
  // the left: 10 - 2 - 3 is 5 and 24 / 2 / 3 is 4. Division by zero gives no value, even when the
  // zero is itself computed, as in 5px - 5px. Leading minus signs, percentages and leftover text
  // give none either, while no-break spaces count as spaces.
  const Case cases[] = {
      {"20em + 100px", 420.0f},
      {"10px * 2em", 320.0f},
      {"1rem+2px", 18.0f},
      {"2 * 3 + 4", 10.0f},
      {"2 + 3 * 4", 14.0f},
      {"10 - 2 - 3", 5.0f},
      {"24 / 2 / 3", 4.0f},
      {"(1 + 2) * 3", 9.0f},
      {"-5px + 10px", std::nullopt},
      {"10px / 0", std::nullopt},
      {"10px / (5px - 5px)", std::nullopt},
      {"10%", std::nullopt},
      {"calc(1px)", std::nullopt},
      {"10vw", std::nullopt},
      {"1 2", std::nullopt},
      {"(1 + 2", std::nullopt},
      {"", std::nullopt},
      {"1\u00a0+\u00a02", 3.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core_css::eval_media_calc(c.text), c.value) << c.text;
  }
}

// The whole text must be one number, so callers have to trim spaces and cut off units first.
TEST(Numbers, DecimalSyntax) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Digits may be missing on one side of the point but not on both, and an exponent mark needs
  // digits after it.
  const Case cases[] = {
      {"0", 0.0f},     {"12", 12.0f},    {"+1.5", 1.5f},   {"-2", -2.0f},    {".5", 0.5f},
      {"1.", 1.0f},    {"1e3", 1000.0f}, {"1E-2", 0.01f},  {"2e+1", 20.0f},  {"", std::nullopt},
      {".", std::nullopt},  {"e5", std::nullopt},  {"1e", std::nullopt}, {"1e+", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt},  {"0x10", std::nullopt}, {"1,5", std::nullopt},
      {"--1", std::nullopt}, {"nan(1)", std::nullopt}, {"infinit", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core_css::values::parse_number(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(*core_css::values::parse_number("inf")));
  EXPECT_TRUE(std::isinf(*core_css::values::parse_number("-Infinity")));
  // std::isinf accepts either sign, so the minus needs a check of its own.
  EXPECT_LT(*core_css::values::parse_number("-INF"), 0.0f);
  EXPECT_TRUE(std::isnan(*core_css::values::parse_number("NaN")));
  // Too large a value is still a number and becomes infinity, not nullopt, and too small a one
  // becomes 0. The double version below needs 1e400 to overflow, because 1e60 still fits in a
  // double.
  EXPECT_TRUE(std::isinf(*core_css::values::parse_number("1e60")));
  EXPECT_EQ(*core_css::values::parse_number("1e-60"), 0.0f);
  EXPECT_TRUE(std::isinf(*core_css::values::parse_number_f64("1e400")));
  EXPECT_EQ(*core_css::values::parse_number_f64("0.5"), 0.5);
}

// Spaces around the text and before the unit are accepted. Both em and rem are 16 pixels, so 2em
// is 32, and a bare number is taken as pixels. Upper-case units, vw and a unit without a number
// give no value.
TEST(Numbers, MediaNumberPx) {
  EXPECT_EQ(core_css::media_number_px(" 10px "), 10.0f);
  EXPECT_EQ(core_css::media_number_px("10 px"), 10.0f);
  EXPECT_EQ(core_css::media_number_px("2em"), 32.0f);
  EXPECT_EQ(core_css::media_number_px("2rem"), 32.0f);
  EXPECT_EQ(core_css::media_number_px("7"), 7.0f);
  EXPECT_EQ(core_css::media_number_px("10PX"), std::nullopt);
  EXPECT_EQ(core_css::media_number_px("50vw"), std::nullopt);
  EXPECT_EQ(core_css::media_number_px("px"), std::nullopt);
}

// Conversions go through 96 pixels to the inch: 12pt is 12 * 96 / 72 = 16, and 2pc is 2 * 16 = 32.
// Unit case does not matter here, unlike for media numbers.
TEST(Lengths, AbsoluteUnits) {
  EXPECT_EQ(core_css::values::parse_absolute_len("12pt"), 16.0f);
  EXPECT_EQ(core_css::values::parse_absolute_len("12PT"), 16.0f);
  EXPECT_EQ(core_css::values::parse_absolute_len("1in"), 96.0f);
  EXPECT_EQ(core_css::values::parse_absolute_len("2pc"), 32.0f);
  EXPECT_EQ(core_css::values::parse_absolute_len("5px"), 5.0f);
  // A Q is a quarter of a millimetre, so an inch holds 101.6 of them and 2Q is 2 * 96 / 101.6,
  // about 1.89. The metric results are not exact in float, hence the tolerance.
  EXPECT_NEAR(*core_css::values::parse_absolute_len("2Q"), 1.8898f, 1e-3);
  EXPECT_NEAR(*core_css::values::parse_absolute_len(" 3 mm "), 11.3386f, 1e-3);
  EXPECT_NEAR(*core_css::values::parse_absolute_len("1cm"), 37.795f, 1e-3);
  // A bare number is refused here, although the media and container readers take it as pixels.
  // Font-relative units and percentages are refused because they need a context to resolve.
  for (const char* bad : {"12", "px", "1em", "", "  ", "50%", "1 2px", "1ex"}) {
    EXPECT_EQ(core_css::values::parse_absolute_len(bad), std::nullopt) << bad;
  }
  // The expected value multiplies before it divides. An exact float comparison depends on that
  // order, since another one could round differently.
  EXPECT_EQ(core_css::values::absolute_unit_px("Q", 101.6f), (101.6f * 96.0f) / 101.6f);
  // The unit must already be in its expected case at this level, whereas parse_absolute_len also
  // takes "12PT".
  EXPECT_EQ(core_css::values::absolute_unit_px("PX", 1), std::nullopt);
  EXPECT_EQ(core_css::values::absolute_unit_px("em", 1), std::nullopt);
}
