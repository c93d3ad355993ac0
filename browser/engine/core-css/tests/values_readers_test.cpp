// The value readers of core_css/values.h: one table per reader, accepted and
// rejected forms side by side.
#include "core_css/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

using core_css::values::absolute_unit_px;
using core_css::values::keyword;
using core_css::values::number_before_unit;
using core_css::values::number_dropping_px;
using core_css::values::number_then_unit;
using core_css::values::parse_absolute_len;
using core_css::values::parse_canvas_color;
using core_css::values::parse_number;
using core_css::values::parse_number_f64;
using core_css::values::parse_plain_number;

// Numbers beyond the float range read as infinity instead of failing, so the table needs a name
// for it.
constexpr float INF = INFINITY;

// One input with the result expected from both float readers; nullopt means the text is refused.
// The readers differ only on the words for infinity and NaN, which parse_plain_number refuses.
struct NumberCase {
  std::string_view text;
  std::optional<float> css;    // parse_number
  std::optional<float> plain;  // parse_plain_number
};

TEST(ValueReaders, NumberTable) {
  // 1e39 is above the largest float, about 3.4e38, and becomes infinity, while 1e-60 is below the
  // smallest one and becomes zero. Neither counts as a parse failure.
  const NumberCase cases[] = {
      {"0", 0.0f, 0.0f},
      {"12", 12.0f, 12.0f},
      {"-1.5", -1.5f, -1.5f},
      {"+2", 2.0f, 2.0f},
      {".5", 0.5f, 0.5f},
      {"1.", 1.0f, 1.0f},
      {"1e3", 1000.0f, 1000.0f},
      {"1E-2", 0.01f, 0.01f},
      {"2.5e+1", 25.0f, 25.0f},
      {"1e39", INF, INF},
      {"-1e39", -INF, -INF},
      {"1e-60", 0.0f, 0.0f},
      {"inf", INF, std::nullopt},
      {"-Infinity", -INF, std::nullopt},
      // Rejected by both: empty, lone sign or point, white space, units,
      // a bare exponent, hexadecimal, comma decimals, two signs.
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1px", std::nullopt, std::nullopt},
      {"1e", std::nullopt, std::nullopt},
      {"1e+", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1,5", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {"calc(1)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.css) << c.text;
    EXPECT_EQ(parse_plain_number(c.text), c.plain) << c.text;
  }
  // NaN is tested apart from the table because it does not compare equal to itself, so EXPECT_EQ
  // could not match it.
  EXPECT_TRUE(std::isnan(*parse_number("NaN")));
  EXPECT_FALSE(parse_plain_number("nan"));
  // Equality with the double 0.1 holds only if the value never passes through a float on the way.
  EXPECT_EQ(parse_number_f64("0.1"), 0.1);
  // 1e400 is beyond even a double, whose limit is about 1.8e308. The 1e39 below fits, although it
  // overflows the float readers.
  EXPECT_TRUE(std::isinf(*parse_number_f64("1e400")));
  EXPECT_EQ(parse_number_f64("1e39"), 1e39);
}

// One input and unit with the results of both readers. The loose one allows white space before the
// number and between number and unit; the strict one wants them to touch.
struct UnitCase {
  std::string_view text;
  std::string_view unit;
  std::optional<float> loose;   // number_before_unit
  std::optional<float> strict;  // number_then_unit
};

TEST(ValueReaders, DimensionTable) {
  // The unit must be the exact end of the text, in the same case, so "12PX" and "12px " fail for
  // both readers. The number before it may carry an exponent: "-1.5e1px" is -15.
  const UnitCase cases[] = {
      {"12px", "px", 12.0f, 12.0f},
      {"-1.5e1px", "px", -15.0f, -15.0f},
      {"12 px", "px", 12.0f, std::nullopt},
      {" 12px", "px", 12.0f, std::nullopt},
      {"50%", "%", 50.0f, 50.0f},
      {"2rem", "rem", 2.0f, 2.0f},
      {"2rem", "em", std::nullopt, std::nullopt},  // "2r" is no number
      {"px", "px", std::nullopt, std::nullopt},
      {"12", "px", std::nullopt, std::nullopt},
      {"12PX", "px", std::nullopt, std::nullopt},
      {"12px ", "px", std::nullopt, std::nullopt},
      {"12em", "px", std::nullopt, std::nullopt},
      {"calc(1px)", "px", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_before_unit(c.text, c.unit), c.loose) << c.text;
    EXPECT_EQ(number_then_unit(c.text, c.unit), c.strict) << c.text;
  }
}

// Here the unit is optional: outer spaces are trimmed, trailing "px" is removed even when
// repeated, and the rest must be a number. In "10 px" a space is left after the 10, so it is
// refused.
TEST(ValueReaders, NumberDroppingPxTable) {
  const std::pair<std::string_view, std::optional<float>> cases[] = {
      {"10", 10.0f},        {"10px", 10.0f},         {" 10pxpx ", 10.0f}, {"-3.5px", -3.5f},
      {"px", std::nullopt}, {"10 px", std::nullopt}, {"10em", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(number_dropping_px(text), want) << text;
}

TEST(ValueReaders, AbsoluteLengthTable) {
  // Most of the accepted rows spell one inch, so they must all give 96: 6pc, 72pt, 2.54cm, 25.4mm
  // and 101.6Q. The comparison is exact, so a change to the conversion factors or the order of the
  // arithmetic can fail it by rounding alone.
  const std::pair<std::string_view, std::optional<float>> cases[] = {
      {"1in", 96.0f},        {"1IN", 96.0f},        {" 1 in ", 96.0f},     {"6pc", 96.0f},
      {"72pt", 96.0f},       {"2.54cm", 96.0f},     {"25.4mm", 96.0f},     {"101.6Q", 96.0f},
      {"101.6q", 96.0f},     {"3px", 3.0f},         {"-1in", -96.0f},      {"1", std::nullopt},
      {"1em", std::nullopt}, {"1%", std::nullopt},  {"1vw", std::nullopt}, {"in", std::nullopt},
      {"", std::nullopt},    {"1 i n", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_absolute_len(text), want) << text;
  // At 96px and 72pt to the inch, 3pt is 3 * 96 / 72 = 4px.
  EXPECT_EQ(absolute_unit_px("pt", 3.0f), 4.0f);
  EXPECT_EQ(absolute_unit_px("PX", 3.0f), std::nullopt);  // units arrive lowercased
  EXPECT_EQ(absolute_unit_px("em", 3.0f), std::nullopt);
}

// The reader works for any enum given a list of names. It matches the whole text exactly, without
// trimming or folding case, so callers must pass normalised text.
TEST(ValueReaders, KeywordTable) {
  enum class Pos : std::uint8_t { Static, Relative };
  auto read = [](std::string_view t) {
    return keyword<Pos>(t, {{"static", Pos::Static}, {"relative", Pos::Relative}});
  };
  EXPECT_EQ(read("static"), Pos::Static);
  EXPECT_EQ(read("relative"), Pos::Relative);
  EXPECT_EQ(read("Relative"), std::nullopt);  // computed values are lowercase already
  EXPECT_EQ(read(" static"), std::nullopt);
  EXPECT_EQ(read(""), std::nullopt);
}

// Packs a colour with red in the lowest byte and alpha in the highest: opaque red is 0xFF0000FF.
// Channels must be 0 to 255, since a larger value would spill into the next byte. The unsigned
// type keeps the shift of alpha by 24 bits well defined.
constexpr std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

TEST(ValueReaders, CanvasColourTable) {
  // Fractions are rounded to the nearest byte: 50% and an alpha of 0.5 both come to 127.5 and give
  // 128. A short hex digit is doubled, so the 8 in "#f008" becomes 0x88. Names are trimmed and
  // matched without regard to case.
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"red", rgba(255, 0, 0)},
      {" RED ", rgba(255, 0, 0)},
      {"transparent", 0u},
      {"#f00", rgba(255, 0, 0)},
      {"#f008", rgba(255, 0, 0, 0x88)},
      {"#00ff0080", rgba(0, 255, 0, 0x80)},
      {"#+f0000", rgba(15, 0, 0)},
      {"rgb(1, 2, 3)", rgba(1, 2, 3)},
      {"rgba(1 2 3 / 0.5)", rgba(1, 2, 3, 128)},
      {"rgb(100%, 0%, 50%)", rgba(255, 0, 128)},
      {"rgba(0,0,0,7)", rgba(0, 0, 0, 255)},  // alpha clamped
      {"hsl(120deg, 100%, 50%)", rgba(0, 255, 0)},
      {"HSL(0, 100%, 50%)", rgba(255, 0, 0)},
      {"rebeccapurple", rgba(102, 51, 153)},
      {"#ff", std::nullopt},
      {"#ggg", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_canvas_color(text), want) << text;
}

}  // namespace
