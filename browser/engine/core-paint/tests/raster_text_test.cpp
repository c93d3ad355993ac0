// Text runs: font choice, glyph placement, coverage gain, subpixel rows,
// synthetic italic and bold, fills, decorations and the GPU glyph quads,
// over small fonts whose glyph bitmaps are given exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "core_layout/font_registry.h"
#include "../../core-layout/tests/font_tables_reset.h"
#include "core_paint/text.h"
#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using LFamily = core_layout::FontFamily;
using paint_test::px;
using Px = paint_test::Px;

namespace {

// A font with given glyph bitmaps (the same at every size).
class TestFont final : public Font {
 public:
  std::map<char32_t, std::uint16_t> cmap;
  std::map<std::uint32_t, float> kern;  // left * 65536 + right -> font units
  float upem = 1000;
  std::optional<float> asc = 800.0f;
  std::map<std::uint16_t, GlyphBitmap> glyphs;

  std::optional<std::uint16_t> glyph_index(char32_t ch) const override {
    auto it = cmap.find(ch);
    if (it == cmap.end()) return std::nullopt;
    return it->second;
  }
  std::optional<float> kerning(std::uint16_t l, std::uint16_t r) const override {
    auto it = kern.find(std::uint32_t(l) * 65536u + r);
    if (it == kern.end()) return std::nullopt;
    return it->second;
  }
  float units_per_em() const override { return upem; }
  std::optional<float> ascent() const override { return asc; }
  GlyphBitmap rasterize(std::uint16_t glyph, float) const override {
    auto it = glyphs.find(glyph);
    return it == glyphs.end() ? GlyphBitmap{} : it->second;
  }
};

// A w x h block of one coverage value, its bottom on the baseline.
GlyphBitmap block(std::uint32_t w, std::uint32_t h, std::uint8_t cov, float advance, std::int32_t xmin = 0,
                  std::int32_t ymin = 0) {
  GlyphBitmap g;
  g.xmin = xmin;
  g.ymin = ymin;
  g.width = w;
  g.height = h;
  g.advance = advance;
  g.coverage.assign(std::size_t(w) * h, cov);
  return g;
}

// Font with 'a' (glyph 1: 2 x 3 block, advance 5), 'v' (glyph 2: 1 x 2 block,
// advance 4) and glyph 0 (3 x 1 block, advance 6); kerning a-v -100 units.
std::shared_ptr<TestFont> font_av() {
  auto f = std::make_shared<TestFont>();
  f->cmap = {{U'a', 1}, {U'v', 2}};
  f->kern = {{1u * 65536u + 2u, -100.0f}};
  f->glyphs = {{0, block(3, 1, 255, 6)}, {1, block(2, 3, 255, 5)}, {2, block(1, 2, 255, 4)}};
  return f;
}

// Font with 'z' (glyph 7: 1 x 1 block, advance 3) and 'a' (glyph 8); kerns a-z.
std::shared_ptr<TestFont> font_z() {
  auto f = std::make_shared<TestFont>();
  f->cmap = {{U'z', 7}, {U'a', 8}};
  f->kern = {{8u * 65536u + 7u, -1000.0f}, {1u * 65536u + 7u, -1000.0f}, {7u * 65536u + 2u, -1000.0f}};
  f->glyphs = {{7, block(1, 1, 255, 3)}, {8, block(2, 2, 255, 7)}};
  f->asc = std::nullopt;  // 0.8 of the size
  return f;
}

Text run(const std::string& s, float x, float y, float size = 10.0f) {
  Text t;
  t.rect = Rect{x, y, 0, 0};
  t.text = s;
  t.color = Color{255, 0, 0, 255};
  t.size = size;
  return t;
}

// Painted columns of one row as text ('#' painted, '.' clear).
std::string row(const Framebuffer& f, std::uint32_t y) {
  std::string s;
  for (std::uint32_t x = 0; x < f.width; ++x) s += px(f, x, y)[3] ? '#' : '.';
  return s;
}

std::string cols(std::uint32_t width, std::initializer_list<std::pair<int, int>> ranges) {
  std::string s(width, '.');
  for (auto [a, b] : ranges)
    for (int x = a; x < b; ++x) s[std::size_t(x)] = '#';
  return s;
}

using RasterText = core_layout_test::FontTablesReset;

}  // namespace

TEST_F(RasterText, PlacesGlyphsOnTheBaselineAndKernsPairsOfOneFont) {
  std::vector<FontRef> fonts = {font_av()};
  Framebuffer f = Framebuffer::transparent(30, 20);
  // Ascent 800 of 1000 at size 10: baseline at 8 + y.
  paint_text(f, run("aav", 2, 4), fonts);
  // Baseline 12. a at pen 2, a at 7, v at 12 - 1 (kerned a-v).
  for (std::uint32_t y : {10u, 11u}) EXPECT_EQ(row(f, y), cols(30, {{2, 4}, {7, 9}, {11, 12}})) << y;
  EXPECT_EQ(row(f, 9), cols(30, {{2, 4}, {7, 9}}));
  EXPECT_EQ(row(f, 12), cols(30, {}));
  EXPECT_EQ(row(f, 8), cols(30, {}));
  EXPECT_EQ(px(f, 2, 9), (Px{255, 0, 0, 255}));
}

TEST_F(RasterText, FallsBackPerCharacterWithoutKerningAcrossFonts) {
  std::vector<FontRef> fonts = {font_av(), font_z()};
  Framebuffer f = Framebuffer::transparent(30, 20);
  // z comes from font 1 and is not kerned against a or v; the missing
  // character (x) is glyph 0 of the primary font.
  paint_text(f, run("azvx", 0, 0), fonts);
  EXPECT_EQ(row(f, 7), cols(30, {{0, 2}, {5, 6}, {8, 9}, {12, 15}}));
}

TEST_F(RasterText, LetterSpacingAndTrackingAdvanceThePen) {
  core_layout::set_trak({core_layout::TrakEntry{0, {{10.0f, 200.0f}}, 1000.0f}});  // 2 px at size 10
  std::vector<FontRef> fonts = {font_av()};
  Framebuffer f = Framebuffer::transparent(30, 20);
  Text t = run("aa", 0, 0);
  t.letter_spacing = 1;
  paint_text(f, t, fonts);
  EXPECT_EQ(row(f, 7), cols(30, {{0, 2}, {8, 10}}));
}

TEST_F(RasterText, OpticalSizeVariantGivesTheBaseline) {
  auto big = font_av();
  big->asc = 1500.0f;
  std::vector<FontRef> fonts = {font_av(), big};
  core_layout::set_opsz_variants({core_layout::OpszEntry{0, {{10.0f, 1}}}});
  Framebuffer f = Framebuffer::transparent(30, 30);
  paint_text(f, run("a", 0, 0), fonts);
  // Baseline 15: the block covers rows 12..14.
  EXPECT_EQ(row(f, 14), cols(30, {{0, 2}}));
  EXPECT_EQ(row(f, 11), cols(30, {}));
}

TEST_F(RasterText, GainOfCoverage) {
  EXPECT_EQ(apply_gain(100, 1.2f), 120);
  EXPECT_EQ(apply_gain(250, 1.2f), 255);
  EXPECT_EQ(apply_gain(0, 1.2f), 0);
  EXPECT_EQ(apply_gain(100, 1.0f), 100);
  EXPECT_EQ(apply_gain(3, 1.5f), 5);  // 4.5 rounds away from zero
  EXPECT_EQ(apply_gain(100, -1.0f), 0);
  EXPECT_EQ(apply_gain(100, std::numeric_limits<float>::quiet_NaN()), 0);
  struct Case {
    std::optional<std::string> v;
    std::optional<float> want;
  };
  const Case cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt},   {"1", 1.0f},
                        {"0.5", 0.5f},                {"+2", 2.0f},         {"-1", -1.0f},
                        {"1e1", 10.0f},               {"abc", std::nullopt}, {"1.5x", std::nullopt},
                        {" 1", std::nullopt},         {"+-1", std::nullopt}, {"inf", std::numeric_limits<float>::infinity()}};
  for (const auto& c : cases) EXPECT_EQ(gain_from(c.v), c.want) << c.v.value_or("(unset)");
  EXPECT_TRUE(subpixel_from(std::string("lerp")));
  EXPECT_FALSE(subpixel_from(std::string("Lerp")));
  EXPECT_FALSE(subpixel_from(std::string("")));
  EXPECT_FALSE(subpixel_from(std::nullopt));
}

// The correction against chromium on Linux: the coverage FreeType gives a
// lightly hinted DejaVu Sans 'H' (its stems, 11 to 24 px) and the coverage
// chromium's pixels show there, (background - pixel) / (background - ink) x
// 255, for grey inks on white and white on black. A plain gain of 1.2 (what
// was drawn before) is off by up to 25.
TEST_F(RasterText, CoverageCorrectionFollowsChromium) {
  struct Case {
    std::uint8_t ink;  // grey level of the text colour
    std::uint8_t raw;  // coverage from the rasteriser
    std::uint8_t seen;  // coverage chromium's pixels show
  };
  const Case cases[] = {
      {0x00, 20, 20},   {0x00, 60, 60},   {0x00, 108, 106}, {0x00, 144, 141}, {0x00, 200, 194}, {0x00, 240, 235},
      {0x33, 32, 34},   {0x33, 108, 110}, {0x33, 200, 200}, {0x55, 36, 39},   {0x55, 128, 132}, {0x55, 216, 219},
      {0x77, 48, 51},   {0x77, 120, 126}, {0x77, 196, 201}, {0x99, 60, 65},   {0x99, 140, 148}, {0x99, 228, 230},
      {0xbb, 84, 94},   {0xbb, 160, 169}, {0xbb, 200, 206}, {0xff, 8, 14},    {0xff, 20, 30},   {0xff, 60, 75},
      {0xff, 108, 124}, {0xff, 160, 172}, {0xff, 216, 222}, {0x00, 0, 0},     {0xff, 0, 0},     {0x00, 255, 255},
      {0xff, 255, 255}, {0x77, 255, 255},
  };
  for (const Case& c : cases) {
    const Color ink{c.ink, c.ink, c.ink, 255};
    const int got = text_coverage_correction(c.raw, text_luminance(ink));
    EXPECT_LE(std::abs(got - int(c.seen)), 2) << "ink " << int(c.ink) << " coverage " << int(c.raw) << " gave " << got;
  }
  // The luminance weighs green most and blue least.
  EXPECT_EQ(text_luminance(Color{255, 255, 255, 255}), 255);
  EXPECT_EQ(text_luminance(Color{0, 255, 0, 255}), 182);
  EXPECT_EQ(text_luminance(Color{0, 0, 255, 255}), 18);
  EXPECT_EQ(text_luminance(Color{255, 0, 0, 255}), 53);
}

TEST_F(RasterText, SwitchesAreReadOncePerProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TOLVAR_TEXT_GAIN", "1", 1);
        setenv("TOLVAR_TEXT_SUBPIXEL", "lerp", 1);
        bool ok = glyph_coverage(100, Color{}) == 100 && glyph_coverage(100, Color{255, 255, 255, 255}) == 100 && subpixel_lerp();
        setenv("TOLVAR_TEXT_GAIN", "2", 1);
        unsetenv("TOLVAR_TEXT_SUBPIXEL");
        ok = ok && glyph_coverage(100, Color{}) == 100 && subpixel_lerp() && !text_is_gpu_simple(false, false, false);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("TOLVAR_TEXT_GAIN");
        unsetenv("TOLVAR_TEXT_SUBPIXEL");
        std::_Exit(glyph_coverage(100, Color{}) == text_coverage_correction(100, 0) &&
                           glyph_coverage(100, Color{255, 255, 255, 255}) == text_coverage_correction(100, 255) &&
                           !subpixel_lerp()
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RasterText, PaintedCoverageHasTheGain) {
  if (subpixel_lerp()) GTEST_SKIP() << "TOLVAR_TEXT_SUBPIXEL is set";
  auto font = font_av();
  font->glyphs[1] = block(2, 1, 100, 5);
  font->glyphs[1].coverage[1] = 250;
  std::vector<FontRef> fonts = {font};
  Framebuffer f = Framebuffer::transparent(10, 10);
  paint_text(f, run("a", 0, 0), fonts);
  EXPECT_EQ(px(f, 0, 7)[3], glyph_coverage(100, Color{255, 0, 0, 255}));
  EXPECT_EQ(px(f, 1, 7)[3], glyph_coverage(250, Color{255, 0, 0, 255}));
}

TEST_F(RasterText, RowsStartAtTheRoundedPosition) {
  if (subpixel_lerp()) GTEST_SKIP() << "TOLVAR_TEXT_SUBPIXEL is set";
  std::vector<FontRef> fonts = {font_av()};
  for (const auto& [x, first] : std::vector<std::pair<float, int>>{{10.4f, 10}, {10.6f, 11}, {10.5f, 11}}) {
    Framebuffer f = Framebuffer::transparent(20, 10);
    paint_text(f, run("v", x, 0), fonts);
    EXPECT_EQ(row(f, 7), cols(20, {{first, first + 1}})) << x;
  }
}

TEST_F(RasterText, SubpixelRowsSpreadOverOneMoreColumn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TOLVAR_TEXT_SUBPIXEL", "lerp", 1);
        setenv("TOLVAR_TEXT_GAIN", "1", 1);
        std::vector<FontRef> fonts = {font_av()};
        bool ok = true;
        for (float x : {10.25f, 10.75f}) {
          Framebuffer f = Framebuffer::transparent(20, 10);
          paint_text(f, run("v", x, 0), fonts);
          const float frac = x - 10.0f;
          // Column 10 gets (1 - f) of the coverage, column 11 gets f.
          ok = ok && row(f, 7) == cols(20, {{10, 12}}) &&
               px(f, 10, 7)[3] == std::uint8_t(std::round(255.0f * (1.0f - frac))) &&
               px(f, 11, 7)[3] == std::uint8_t(std::round(255.0f * frac));
        }
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RasterText, ItalicShearsRowsAboveTheBaseline) {
  if (subpixel_lerp()) GTEST_SKIP() << "TOLVAR_TEXT_SUBPIXEL is set";
  auto font = font_av();
  font->glyphs[1] = block(1, 10, 255, 5);
  std::vector<FontRef> fonts = {font};
  Framebuffer f = Framebuffer::transparent(20, 20);
  Text t = run("a", 5, 10);  // baseline 18, rows 8..17
  t.italic = true;
  paint_text(f, t, fonts);
  // Row 8 lies 10 px above the baseline: shifted by 2.1 px; row 17: 0.21 px.
  EXPECT_EQ(row(f, 8), cols(20, {{7, 8}}));
  EXPECT_EQ(row(f, 10), cols(20, {{7, 8}}));  // 8 px: 1.68
  EXPECT_EQ(row(f, 11), cols(20, {{6, 7}}));  // 7 px: 1.47
  EXPECT_EQ(row(f, 17), cols(20, {{5, 6}}));
}

TEST_F(RasterText, GlyphsAcrossTheFrameEdgesPaintAsInAWiderFrame) {
  // Glyphs wholly outside the frame are skipped: a sheared, emboldened run
  // crossing both side edges paints the same columns as in a frame wide
  // enough to hold it (each column to the pixel; no offset lands on a half
  // pixel, which rounds away from zero on either side of it). A long run
  // (of 320 characters) may stop being walked past the right edge.
  auto font = font_av();
  font->glyphs[1] = block(3, 12, 200, 4, -1);
  font->glyphs[2] = block(2, 9, 255, 3, 1, -2);
  std::vector<FontRef> fonts = {font};
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "avaavvaa";
  for (const std::string& text : {std::string("avaavvaaavavaav"), long_text}) {
    for (const bool italic : {false, true}) {
      for (const float x : {-30.25f, -7.25f, -2.75f, 0.25f, 11.25f, 23.75f}) {
        Framebuffer narrow = Framebuffer::transparent(24, 20);
        Text t = run(text, x, 3);
        t.italic = italic;
        t.bold = true;
        paint_text(narrow, t, fonts);
        Framebuffer wide = Framebuffer::transparent(124, 20);
        t.rect.x = x + 64.0f;
        paint_text(wide, t, fonts);
        for (std::uint32_t y = 0; y < 20; ++y) {
          for (std::uint32_t c = 0; c < 24; ++c) {
            ASSERT_EQ(px(narrow, c, y), px(wide, c + 64, y))
                << text.size() << " " << italic << " x=" << x << " col " << c << " row " << y;
          }
        }
      }
    }
  }
}

TEST_F(RasterText, LongRunsPastTheRightEdgeStillPaintGlyphsThatComeBack) {
  // A run of 300 'a' (5 px each) from x = 0 leaves a 24 px frame after five
  // glyphs; the walk may end there only when no later glyph can come back.
  // The final 'v' comes back to column 5, below the baseline (rows 11-12),
  // by its own left offset or by a kerning pair.
  struct Case {
    const char* name;
    std::int32_t v_xmin;
    float kern_av;  // font units (100 = 1 px at size 10)
  };
  for (const Case& c : {Case{"left offset", -1495, 0.0f}, Case{"kerning", 0, -149500.0f}}) {
    auto font = font_av();
    font->glyphs[2] = block(1, 2, 255, 4, c.v_xmin, -5);
    font->kern.clear();
    if (c.kern_av != 0.0f) font->kern[1u * 65536u + 2u] = c.kern_av;
    std::vector<FontRef> fonts = {font};
    Framebuffer f = Framebuffer::transparent(24, 20);
    paint_text(f, run(std::string(300, 'a') + "v", 0, 0), fonts);
    EXPECT_EQ(row(f, 7), cols(24, {{0, 2}, {5, 7}, {10, 12}, {15, 17}, {20, 22}})) << c.name;
    EXPECT_EQ(row(f, 11), cols(24, {{5, 6}})) << c.name;
    EXPECT_EQ(row(f, 12), cols(24, {{5, 6}})) << c.name;
  }
  // A negative letter spacing walks the run leftwards from right of the
  // frame across all its columns.
  std::vector<FontRef> fonts = {font_av()};
  Framebuffer f = Framebuffer::transparent(24, 20);
  Text t = run(std::string(300, 'a'), 100, 0);
  t.letter_spacing = -6.0f;
  paint_text(f, t, fonts);
  EXPECT_EQ(row(f, 7), cols(24, {{0, 24}}));
}

TEST_F(RasterText, BoldIsOnePixelWider) {
  std::vector<FontRef> fonts = {font_av()};
  Framebuffer plain = Framebuffer::transparent(20, 10);
  paint_text(plain, run("a", 3, 0), fonts);
  Framebuffer bold = Framebuffer::transparent(20, 10);
  Text t = run("a", 3, 0);
  t.bold = true;
  paint_text(bold, t, fonts);
  EXPECT_EQ(row(plain, 7), cols(20, {{3, 5}}));
  EXPECT_EQ(row(bold, 7), cols(20, {{3, 6}}));
}

TEST_F(RasterText, GradientFillColoursEachPixel) {
  if (subpixel_lerp()) GTEST_SKIP() << "TOLVAR_TEXT_SUBPIXEL is set";
  auto font = font_av();
  font->glyphs[1] = block(10, 1, 255, 10);
  std::vector<FontRef> fonts = {font};
  Framebuffer f = Framebuffer::transparent(12, 10);
  Text t = run("a", 0, 0);
  const Stops stops = {GradientStop{0, Color{255, 0, 0, 255}}, GradientStop{1, Color{0, 0, 255, 255}}};
  t.fill = TextFill{TextFill::Linear{Rect{0, 0, 10, 10}, 90.0f, stops}};
  paint_text(f, t, fonts);
  for (std::uint32_t x = 0; x < 10; ++x) {
    const float p = (float(x) + 0.5f) * std::sin(90.0f * 0.017453292f) - 7.5f * std::cos(90.0f * 0.017453292f);
    float lo = 0, hi = 0;
    for (float cx : {0.0f, 10.0f})
      for (float cy : {0.0f, 10.0f}) {
        const float v = cx * std::sin(90.0f * 0.017453292f) - cy * std::cos(90.0f * 0.017453292f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    const Color want = gradient_color_at(stops, std::clamp((p - lo) / (hi - lo), 0.0f, 1.0f));
    EXPECT_EQ(px(f, x, 7), (Px{want.r, want.g, want.b, want.a})) << x;
  }
  EXPECT_GT(px(f, 0, 7)[0], px(f, 9, 7)[0]);

  Framebuffer r = Framebuffer::transparent(12, 10);
  t.fill = TextFill{TextFill::Radial{Rect{0, 0, 10, 10}, stops}};
  paint_text(r, t, fonts);
  EXPECT_EQ(px(r, 5, 7), px(r, 4, 7));  // symmetric about the centre column 5
  Framebuffer c = Framebuffer::transparent(12, 10);
  t.fill = TextFill{TextFill::Conic{Rect{0, 0, 10, 10}, 0.0f, stops}};
  paint_text(c, t, fonts);
  EXPECT_LT(px(c, 3, 7)[0], px(c, 7, 7)[0]);  // below the centre the left side is later on the turn
}

TEST_F(RasterText, DecorationsInOrderFromTheRunStartToTheFurtherEnd) {
  std::vector<FontRef> fonts = {font_av()};
  Framebuffer f = Framebuffer::transparent(40, 40);
  Text t = run("aa", 2, 10, 10);  // ascent 8
  t.rect.width = 6;               // the pen ends at 12, past x + w = 8
  t.underline = true;             // at 10 + 8 + 2 = 20
  t.overline = true;              // at 10 + 8 - 9.8 = 8.2
  t.strike = true;                // at 10 + 4.96 = 14.96
  t.deco_color = Color{0, 0, 255, 255};
  paint_text(f, t, fonts);
  EXPECT_EQ(row(f, 20), cols(40, {{2, 12}}));
  EXPECT_EQ(row(f, 8), cols(40, {{2, 12}}));
  EXPECT_EQ(row(f, 14), cols(40, {{2, 12}}));
  EXPECT_EQ(row(f, 9), cols(40, {}));
  EXPECT_EQ(px(f, 11, 20), (Px{0, 0, 255, 255}));

  // A thickness of 0.1 is raised to 0.5: a line from 20.7 to 21.2 covers row 20.
  Framebuffer thin = Framebuffer::transparent(40, 40);
  t.overline = t.strike = false;
  t.deco_offset = 0.7f;
  t.deco_thickness = 0.1f;
  paint_text(thin, t, fonts);
  EXPECT_EQ(row(thin, 20), cols(40, {{2, 12}}));

  // A wider rect takes the line past the pen.
  Framebuffer wide = Framebuffer::transparent(40, 40);
  t.deco_thickness.reset();
  t.deco_offset = 0;
  t.rect.width = 30;
  paint_text(wide, t, fonts);
  EXPECT_EQ(row(wide, 20), cols(40, {{2, 32}}));
}

TEST_F(RasterText, NoFontsPaintNothing) {
  Framebuffer f = Framebuffer::transparent(10, 10);
  Text t = run("a", 0, 0);
  t.underline = true;
  paint_text(f, t, {});
  EXPECT_EQ(paint_test::painted(f, paint_test::CLEAR_PX), 0u);
}

TEST_F(RasterText, FontChoice) {
  auto a = font_av();
  auto z = font_z();
  auto a2 = font_av();
  std::vector<FontRef> fonts = {a, z, a2};
  // Face 2 covers only 'v'; its sibling (font 1) covers everything.
  core_layout::set_web_fonts({core_layout::WebFace{"fam", {{U'v', U'v'}}, 2, 400, false},
                              core_layout::WebFace{"fam", {}, 1, 400, false}});
  struct Case {
    char32_t ch;
    LFamily family;
    const Font* want;
  };
  const Case cases[] = {
      {U'a', LFamily::sans(), a.get()},  {U'z', LFamily::sans(), z.get()},
      {U'q', LFamily::sans(), a.get()},  {U'a', LFamily::mono(), z.get()},
      {U'v', LFamily::mono(), a.get()},  {U'a', LFamily::serif(), a2.get()},
      {U'a', LFamily::custom(2), z.get()},  // the covering sibling first
      {U'v', LFamily::custom(2), a2.get()}, {U'a', LFamily::custom(7), a2.get()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(&pick_font_at(fonts, c.ch, c.family, 10.0f), c.want) << std::uint32_t(c.ch) << " "
                                                                     << core_layout::debug_string(c.family);
  // The chosen slot's optical-size variant, kept inside the list.
  core_layout::set_opsz_variants({core_layout::OpszEntry{1, {{10.0f, 2}}}, core_layout::OpszEntry{0, {{10.0f, 9}}}});
  EXPECT_EQ(&pick_font_at(fonts, U'z', LFamily::sans(), 10.0f), a2.get());
  EXPECT_EQ(&pick_font_at(fonts, U'a', LFamily::sans(), 10.0f), a2.get());
}

TEST_F(RasterText, FontDebugLine) {
  std::vector<FontRef> fonts = {font_av(), font_z()};
  setenv("TOLVAR_FONT_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  pick_font_at(fonts, U'z', LFamily::custom(1), 10.0f);
  pick_font_at(fonts, U'\'', LFamily::custom(0), 10.0f);
  pick_font_at(fonts, U'z', LFamily::sans(), 10.0f);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("TOLVAR_FONT_DEBUG");
  EXPECT_EQ(err, "pick 'z' fam=Custom(1) primary=1 n=2 has=7\npick '\\'' fam=Custom(0) primary=0 n=2 has=0\n");
  ::testing::internal::CaptureStderr();
  pick_font_at(fonts, U'z', LFamily::custom(1), 10.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(RasterText, GpuQuads) {
  std::vector<FontRef> fonts = {font_av()};
  // Size 10, ascent 8, y -6: baseline 2. 'a' (3 rows) would start at row -1
  // and is dropped; 'v' (2 rows) starts at row 0.
  const auto quads = simple_text_quads(fonts, "av", Color{1, 2, 3, 255}, 0.4f, -6.0f, 10.0f, 0.0f, LFamily::sans());
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].x, 4);  // pen 0.4 + 5 - 1 (kerned) = 4.4
  EXPECT_EQ(quads[0].y, 0);
  EXPECT_EQ(quads[0].width, 1u);
  EXPECT_EQ(quads[0].height, 2u);
  EXPECT_EQ(quads[0].color, (Color{1, 2, 3, 255}));
  EXPECT_EQ(quads[0].coverage, (std::vector<std::uint8_t>{glyph_coverage(255, Color{1, 2, 3, 255}), glyph_coverage(255, Color{1, 2, 3, 255})}));

  auto half = font_av();
  half->glyphs[1] = block(1, 1, 100, 5);
  std::vector<FontRef> hf = {half};
  const auto q2 = simple_text_quads(hf, "a a", Color{}, 0.5f, 0.0f, 10.0f, 1.0f, LFamily::sans());
  ASSERT_EQ(q2.size(), 3u);  // the unmapped space draws glyph 0
  EXPECT_EQ(q2[0].x, 1);     // 0.5 rounds away from zero
  EXPECT_EQ(q2[1].x, 7);     // 0.5 + 5 + 1
  EXPECT_EQ(q2[2].x, 14);    // 6.5 + 6 + 1
  EXPECT_EQ(q2[0].coverage[0], glyph_coverage(100, Color{}));
  EXPECT_EQ(simple_text_quads({}, "a", Color{}, 0, 0, 10, 0, LFamily::sans()).size(), 0u);
}

TEST_F(RasterText, GpuSimpleRuns) {
  const bool base = !subpixel_lerp();
  EXPECT_EQ(text_is_gpu_simple(false, false, false), base);
  EXPECT_FALSE(text_is_gpu_simple(true, false, false));
  EXPECT_FALSE(text_is_gpu_simple(false, true, false));
  EXPECT_FALSE(text_is_gpu_simple(false, false, true));
}

TEST_F(RasterText, RasterItemsPaintTextItems) {
  std::vector<FontRef> fonts = {font_av()};
  Framebuffer f = Framebuffer::transparent(20, 10);
  const std::vector<DisplayItem> items = {DisplayItem{run("a", 1, 0)}};
  raster_items(f, items, fonts);
  EXPECT_EQ(row(f, 7), cols(20, {{1, 3}}));
}

// A glyph crossing a frame's top edge (a band of a longer page): the rows
// inside keep the places they have in a frame of the whole page, and the row
// that starts above the edge stays outside instead of landing on row 0.
TEST_F(RasterText, AGlyphCrossingTheFrameTopPaintsOnlyItsRowsInside) {
  auto font = std::make_shared<TestFont>();
  font->cmap = {{U'a', 1}};
  font->glyphs = {{1, block(2, 3, 128, 5)}};
  std::vector<FontRef> fonts = {font};
  Framebuffer whole = Framebuffer::transparent(10, 20);
  paint_text(whole, run("a", 2, 4.5f), fonts);  // baseline 12.5: rows from 9.5
  Framebuffer band = Framebuffer::transparent(10, 10);
  paint_text(band, run("a", 2, 4.5f - 10.0f), fonts);  // the band from row 10 of the page
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_EQ(px(band, x, y), px(whole, x, y + 10)) << x << "," << y;
  EXPECT_NE(px(band, 2, 0)[3], 0);
}
