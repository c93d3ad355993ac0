// Colour values: hexadecimal, rgb(), hsl(), names, light-dark(), the modern
// functions, relative colours and color-mix().
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core_css/stylesheet.h"
#include "core_paint/color.h"
#include "core_paint/color_spaces.h"

using core_paint::Color;
using core_paint::FloatColor;
using core_paint::parse_color;
namespace cs = core_paint::color_spaces;

namespace {

// Checks parse_color, and the colour-space helpers in cs::, against fixed expected colours. Tables
// of exact answers go through check_table, which turns both sides into text with show, so that a
// refusal compares like a colour. Conversions that pass through floating point mostly go through
// near, which allows a small difference per channel. Some checks call the cs:: helpers directly,
// to see floats and refusals that a finished byte colour would hide. The light or dark setting in
// core_css outlives a test, so the test that changes it must put it back.
struct Case {
  const char* text;
  std::optional<Color> want;
};

// The casts are needed because brace initialisation rejects narrowing from int. A value outside
// 0..255 wraps modulo 256 instead of failing.
Color C(int r, int g, int b, int a = 255) {
  return Color{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
}

// A refusal becomes "none", so an unexpected colour and an unexpected refusal both fail with
// readable text. std::to_string widens the bytes to int and prints digits, not characters.
std::string show(const std::optional<Color>& c) {
  if (!c) return "none";
  return std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b) + "," +
         std::to_string(c->a);
}

void check_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // EXPECT keeps the loop going after a mismatch, and the appended text tells which row failed.
    EXPECT_EQ(show(parse_color(c.text)), show(c.want)) << c.text;
  }
}

// Within `tol` per channel.
void near(const char* text, Color want, int tol = 1) {
  auto got = parse_color(text);
  // Guards the dereferences below. A failed ASSERT returns from this helper only, so the calling
  // test goes on to its next check.
  ASSERT_TRUE(got.has_value()) << text;
  EXPECT_LE(std::abs(int(got->r) - int(want.r)), tol) << text << " got " << show(got);
  EXPECT_LE(std::abs(int(got->g) - int(want.g)), tol) << text << " got " << show(got);
  EXPECT_LE(std::abs(int(got->b) - int(want.b)), tol) << text << " got " << show(got);
  EXPECT_LE(std::abs(int(got->a) - int(want.a)), tol) << text << " got " << show(got);
}

}  // namespace

// Short forms double each digit: a becomes aa, which is 170. The last row has four bytes after the
// hash, the same count as the valid #abcd, so it must be refused for its digits and not for its
// length.
TEST(ColorValue, Hex) {
  check_table({
      {"#abc", C(170, 187, 204)},
      {"#abcd", C(170, 187, 204, 221)},
      {"#AbCdEf80", C(171, 205, 239, 128)},
      {"#000000", C(0, 0, 0)},
      {"  #fff  ", C(255, 255, 255)},
      {"#12", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#ggg", std::nullopt},
      {"#", std::nullopt},
      {"#red", std::nullopt},
      {"#ab\xc3\xa9", std::nullopt},
  });
}

// Blank text gives no colour at all, which stays distinct from "Transparent", a real colour with
// alpha 0.
TEST(ColorValue, NamesAndEmpty) {
  check_table({
      {" RED ", C(255, 0, 0)},
      {"Transparent", C(0, 0, 0, 0)},
      {"snow", C(255, 255, 255)},
      {"ivory", C(255, 255, 255)},
      {"cornflowerblue", C(100, 149, 237)},
      {"forestgreen", C(34, 139, 34)},
      {"tan", C(210, 180, 140)},
      {"rebeccapurple", std::nullopt},
      {"currentcolor", std::nullopt},
      {"canvastext", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\xe2\x80\x83red\xe2\x80\x83", C(255, 0, 0)},  // em spaces are trimmed too
  });
}

TEST(ColorValue, Rgb) {
  check_table({
      {"rgb(255 128 0 / 50%)", C(255, 128, 0, 127)},
      {"rgba(0,0,0,0.5)", C(0, 0, 0, 127)},
      {"rgb(100%, 50%, 0%)", C(255, 127, 0)},
      {"rgb(300, -5, 10.9)", C(255, 0, 10)},
      {"rgb(1 2)", std::nullopt},
      {"rgb(1, 2, 3, 0.5, 9)", C(1, 2, 3, 127)},
      {"rgb(a, b, c)", C(0, 0, 0)},
      {"RGB(10,20,30)", C(10, 20, 30)},
      {"rgb(10, 20 ,30 / 1)", C(10, 20, 30)},
      {"rgb(10 20 30", std::nullopt},
      {"rgb(nan, inf, -inf)", C(0, 255, 0)},
  });
}

// Hues wrap by full turns: 480 - 360 = 120 is green and -120 + 360 = 240 is blue. Channels round,
// so 50% grey is 127.5 and gives 128, while alpha still truncates to 127.
TEST(ColorValue, Hsl) {
  check_table({
      {"hsl(120, 100%, 50%)", C(0, 255, 0)},
      {"hsl(480deg 100% 50%)", C(0, 255, 0)},
      {"hsl(-120, 100%, 50%)", C(0, 0, 255)},
      {"hsl(0.5turn, 100%, 50%)", C(255, 0, 0)},
      {"hsl(0 0% 50%)", C(128, 128, 128)},
      {"hsla(240, 100%, 50%, 0.5)", C(0, 0, 255, 127)},
      {"hsl(30 100% 50%)", C(255, 128, 0)},
      {"hsl(1 2)", std::nullopt},
      {"hsl(from red h s l)", C(0, 0, 0, 0)},
  });
}

TEST(ColorValue, LightDark) {
  core_css::set_color_scheme(false);
  check_table({
      {"light-dark(white, black)", C(255, 255, 255)},
      {"light-dark(rgb(1,2,3), red)", C(1, 2, 3)},
      {"light-dark(red)", std::nullopt},
      {"light-dark()", std::nullopt},
      {"light-dark(light-dark(blue, red), black)", C(0, 0, 255)},
  });
  // The same text now takes its second argument, so a parsed result holds only for the scheme in
  // force when it was read.
  core_css::set_color_scheme(true);
  check_table({
      {"light-dark(white, black)", C(0, 0, 0)},
      {"light-dark(rgb(1,2,3), red)", C(255, 0, 0)},
  });
  // Restores the light scheme for the tests that follow: NestingIsBounded expects blue from
  // light-dark(blue, red). The checks above do not abort on failure, so this line is still reached
  // after a mismatch.
  core_css::set_color_scheme(false);
}

TEST(ColorValue, ModernFunctions) {
  near("oklch(0.628 0.2577 29.23)", C(255, 0, 0));
  near("oklch(70% 0.1 none)", *parse_color("oklch(0.7 0.1 0)"), 0);
  near("lab(50% 0 0)", *parse_color("lab(50 0 0)"), 0);
  near("lch(50 0 120)", *parse_color("lab(50 0 0)"), 0);
  // Lightness 50 is a luminance of (66 / 116)^3, about 0.184, which the sRGB curve turns into
  // 0.466, or 119 of 255.
  near("lab(50 0 0)", C(119, 119, 119));
  near("hwb(120 0% 0%)", C(0, 255, 0), 0);
  // Whiteness and blackness add up to 120%, so they are scaled to sum to one: 60 / 120 = 0.5, a
  // grey of 128 with no hue left.
  near("hwb(0 60% 60%)", C(128, 128, 128), 0);
  near("hwb(0 20 30)", C(102, 102, 102), 0);
  near("color(display-p3 1 0 0)", C(255, 0, 0), 0);
  // Linear 0.5 encodes to about 187.52, close to a rounding edge, hence the tolerance of one step.
  near("color(srgb-linear 0.5 0.5 0.5)", C(188, 188, 188), 1);
  near("color(xyz 1 0 0)", C(255, 0, 0), 0);
  near("color(srgb 0 0.5 1 / 0.25)", C(0, 128, 255, 64), 0);
  near("oklab(0.5 0.1 0.1 / 50%)", *parse_color("oklab(0.5 0.1 0.1 / 0.5)"), 0);
  // Alpha rounds in these functions: 127.5 gives 128, where rgb() gives 127. The next two lines
  // separate "none", which is transparent, from an unreadable alpha, which is opaque.
  EXPECT_EQ(parse_color("oklab(0.5 0.1 0.1 / 50%)")->a, 128);
  EXPECT_EQ(parse_color("oklab(0.5 0.1 0.1 / none)")->a, 0);
  EXPECT_EQ(parse_color("oklab(0.5 0.1 0.1 / x)")->a, 255);
  EXPECT_EQ(show(parse_color("oklch(0.5 0.1 30deg)")), show(parse_color("oklch(0.5 0.1 30)")));
  check_table({
      {"lab(50, 20, 30)", std::nullopt},
      {"oklch(0.5 0.1 0.5turn)", std::nullopt},
      {"oklch(0.5 0.1)", std::nullopt},
      {"color(display-p3 1 0)", std::nullopt},
      {"lab(50 0 0", std::nullopt},
      {"calc(1)", std::nullopt},
  });
}

TEST(ColorValue, Relative) {
  // Channel keywords are plain values that may stand in any slot, so "b g r" on red gives blue.
  // The word alpha is on a 0..1 scale, so opaque red puts 1, not 255, into the red slot.
  check_table({
      {"rgb(from red r g b / 50%)", C(255, 0, 0, 128)},
      {"rgb(from red b g r)", C(0, 0, 255)},
      {"rgb(from rgb(10 20 30 / 0.5) r g b)", C(10, 20, 30, 127)},  // origin read to bytes first
      {"rgb(from red 0 g 255)", C(0, 0, 255)},
      {"rgb(from red alpha g b)", C(1, 0, 0)},
  });
  near("lch(from blue l c h)", C(0, 0, 255));
  near("lab(from #336699 l a b)", C(0x33, 0x66, 0x99));
  near("oklab(from #336699 l a b)", C(0x33, 0x66, 0x99));
  near("oklch(from #336699 l c h)", C(0x33, 0x66, 0x99));
  // Keeps lightness and chroma, changes the hue.
  auto a = parse_color("oklch(from #ff0000 l c 120)");
  // These constants are the lightness and chroma of #ff0000 in this space, so the literal and
  // relative forms must agree to the byte.
  auto b = parse_color("oklch(0.627955 0.257683 120)");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(show(a), show(b));
  // Asks parse_relative itself, since parse_color may still answer after a refusal here: the Hsl
  // test expects 0,0,0,0 for the same hsl text.
  EXPECT_FALSE(cs::parse_relative("rgb(from red x g b)", &core_paint::parse_arg).has_value());
  EXPECT_FALSE(cs::parse_relative("hsl(from red h s l)", &core_paint::parse_arg).has_value());
  EXPECT_FALSE(cs::parse_relative("rgb(from red)", &core_paint::parse_arg).has_value());
  EXPECT_FALSE(cs::parse_relative("rgb(from nocolor r g b)", &core_paint::parse_arg).has_value());
}

// Percentages are scaled to sum to one, so 30% and 30% mix as halves. With only red 25% given,
// blue gets the rest: 63.75 rounds to 64 and 191.25 to 191. A second percentage on one colour
// replaces the first.
TEST(ColorValue, Mix) {
  check_table({
      {"color-mix(in srgb, red, blue)", C(128, 0, 128)},
      {"color-mix(in srgb, red 25%, blue)", C(64, 0, 191)},
      {"color-mix(in srgb, red 30%, blue 30%)", C(128, 0, 128)},
      {"color-mix(in srgb, black, white)", C(128, 128, 128)},
      {"color-mix(in hsl, red, blue)", C(128, 0, 128)},
      {"color-mix(in foo, red, blue)", C(128, 0, 128)},
      {"color-mix(in srgb, red 50% 20%, blue)", *parse_color("color-mix(in srgb, red 20%, blue)")},
      {"color-mix(in srgb, rgb(255 0 0 / 0), blue)", C(128, 0, 128, 128)},
      {"color-mix(srgb, red, blue)", std::nullopt},
      {"color-mix(in srgb, red)", std::nullopt},
      {"color-mix(in srgb, red, nocolor)", std::nullopt},
      {"color-mix(in , red, blue)", std::nullopt},
  });
  // Averaging in linear light gives 0.5, which encodes to 188; the same mix in srgb gives 128.
  near("color-mix(in srgb-linear, black, white)", C(188, 188, 188));
  // The short way between red (about 29 degrees) and blue (about 264): magenta.
  auto m = parse_color("color-mix(in oklch, red, blue)");
  ASSERT_TRUE(m);
  // The hues lie 235 degrees apart directly, so the path runs 125 degrees the other way and its
  // middle is near 326. The bounds are loose because only the direction matters.
  EXPECT_GT(m->r, 150);
  EXPECT_GT(m->b, 150);
  EXPECT_LT(m->g, 60);
  EXPECT_EQ(show(m), show(parse_color("color-mix(in oklch longer hue, red, blue)")));
  // Black has no hue: the mix keeps blue's hue all the way.
  for (const char* t : {"color-mix(in lch, black, blue)", "color-mix(in oklch, black, blue)"}) {
    auto c = parse_color(t);
    ASSERT_TRUE(c) << t;
    EXPECT_GT(c->b, c->r) << t;
    EXPECT_GT(c->b, c->g) << t;
  }
}

// Weights of 1 and 0 must give back the first colour: exactly in srgb, within 1e-3 where it is
// converted there and back. In the last check alpha is 1.5 * 1.0 - 0.5 * 0.5 = 1.25.
TEST(ColorValue, MixInWeights) {
  const FloatColor c1{0.2f, 0.4f, 0.6f, 1.0f};
  const FloatColor c2{0.9f, 0.1f, 0.3f, 0.5f};
  EXPECT_EQ(cs::mix_in("srgb", c1, c2, 1.0f, 0.0f), c1);
  for (const char* space : {"srgb-linear", "lab", "oklab", "lch", "oklch"}) {
    const FloatColor m = cs::mix_in(space, c1, c2, 1.0f, 0.0f);
    EXPECT_NEAR(m.r, c1.r, 1e-3) << space;
    EXPECT_NEAR(m.g, c1.g, 1e-3) << space;
    EXPECT_NEAR(m.b, c1.b, 1e-3) << space;
    EXPECT_EQ(m.a, c1.a) << space;
  }
  // Extrapolating percentages are taken at face value; alpha is not clamped.
  EXPECT_FLOAT_EQ(cs::mix_in("srgb", c1, c2, 1.5f, -0.5f).a, 1.25f);
}

TEST(ColorValue, SupportOperations) {
  EXPECT_EQ(cs::num("none", 5), 0.0f);
  // The second argument is what 100% stands for: half of 0.4 is 0.2.
  EXPECT_EQ(cs::num("50%", 0.4f), 0.2f);
  EXPECT_EQ(cs::num("30degdeg", 1), 30.0f);
  EXPECT_FALSE(cs::num("", 1));
  EXPECT_FALSE(cs::num("abc", 1));
  // The alpha is clamped to 0..1, but the text before the slash comes back untrimmed.
  auto [text, alpha] = cs::split_alpha("1 2 3 / 2");
  EXPECT_EQ(text, "1 2 3 ");
  EXPECT_EQ(alpha, 1.0f);
  EXPECT_EQ(cs::split_alpha("1 2 3 / -1").second, 0.0f);
  EXPECT_EQ(cs::explicit_alpha_token("a / b "), "b");
  EXPECT_FALSE(cs::explicit_alpha_token("a b"));
  // Only commas outside brackets split. Leading spaces and an empty middle piece are kept, while
  // the blank piece after the last comma is dropped.
  EXPECT_EQ(cs::split_args("a, f(b, c),, d, "),
            (std::vector<std::string>{"a", " f(b, c)", "", " d"}));
  const auto lab = cs::linear_srgb_to_lab(1, 1, 1);
  EXPECT_NEAR(lab.x, 100.0f, 0.01f);
  EXPECT_NEAR(lab.y, 0.0f, 0.02f);
  const auto ok = cs::linear_srgb_to_oklab(1, 0, 0);
  EXPECT_NEAR(ok.x, 0.627955f, 1e-4f);
}

TEST(ColorValue, NestingIsBounded) {
  std::string deep = "red";
  for (int i = 0; i < 200; ++i) deep = "color-mix(in srgb, " + deep + ", red)";
  // Too deep a nest refuses the whole colour instead of returning a partial mix. Mixing red with
  // red changes nothing, so the 8-level case below must still be exact red.
  EXPECT_FALSE(parse_color(deep).has_value());
  std::string ok = "red";
  for (int i = 0; i < 8; ++i) ok = "color-mix(in srgb, " + ok + ", red)";
  EXPECT_EQ(show(parse_color(ok)), "255,0,0,255");
  // light-dark() nests without limit (it is read in a loop).
  std::string ld = "blue";
  for (int i = 0; i < 2000; ++i) ld = "light-dark(" + ld + ", red)";
  EXPECT_EQ(show(parse_color(ld)), "0,0,255,255");
}
