#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "core_layout/font_registry.h"
#include "../../core-layout/tests/font_tables_reset.h"
#include "engine_shot/measurer.h"
#include "font_builder.h"

using namespace engine_shot;
using core_layout::FontFamily;
using Bytes = std::vector<std::uint8_t>;
namespace fb = font_builder;

namespace {

// Font 0: A V x space H, with a kerning pair A-V of -80 units.
Bytes font0() {
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 500, 700, 500), fb::box(0, 0, 600, 700, 600), fb::box(0, 0, 600, 700, 600),
              fb::box(0, 0, 500, 500, 500), fb::Glyph{}, fb::box(0, 0, 1000, 1000, 1000)};
  s.glyphs[4].advance = 250;
  s.cmap = {{U'A', 1}, {U'V', 2}, {U'x', 3}, {U' ', 4}, {U'H', 5}};
  s.kern = {{1, 2, -80}};
  s.hhea = {800, -200, 100};
  return fb::build(s);
}
// Font 1: A (650 wide) and Z.
Bytes font1() {
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 500, 700, 500), fb::box(0, 0, 650, 700, 650), fb::box(0, 0, 700, 700, 700),
              fb::box(0, 0, 400, 400, 400)};
  s.cmap = {{U'A', 1}, {U'Z', 2}, {U'x', 3}};
  s.hhea = {900, -300, 0};
  return fb::build(s);
}
// Font 2: A and Q, and no line metrics at all.
Bytes font2() {
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 500, 700, 500), fb::box(0, 0, 300, 700, 300), fb::box(0, 0, 800, 700, 800)};
  s.cmap = {{U'A', 1}, {U'Q', 2}};
  s.hhea = {0, 0, 0};
  s.typo = {0, 0, 0};
  s.win = {0, 0};
  return fb::build(s);
}

FontList three_fonts() {
  std::vector<Bytes> files = {font0(), font1(), font2()};
  auto fonts = parse_fonts(files);
  EXPECT_TRUE(fonts);
  return *fonts;
}

using Measurer = core_layout_test::FontTablesReset;

}  // namespace

TEST_F(Measurer, ParseFontsSkipsGarbageAndFailsWhenNothingParses) {
  const std::vector<Bytes> mixed = {Bytes{1, 2, 3, 4}, font0()};
  auto fonts = parse_fonts(mixed);
  ASSERT_TRUE(fonts);
  EXPECT_EQ(fonts->size(), 1u);
  const std::vector<Bytes> garbage = {Bytes{1, 2, 3, 4}};
  auto none = parse_fonts(garbage);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no parsable fonts");
}

TEST_F(Measurer, SlotChoice) {
  // Font 2's face is registered with a range that covers only Q; a sibling
  // face of the same family, weight and style (font 1) covers everything.
  core_layout::WebFace q{"fam", {{U'Q', U'Q'}}, 2, 400, false};
  core_layout::WebFace all{"fam", {}, 1, 400, false};
  core_layout::set_web_fonts({q, all});
  FontMeasurer m(three_fonts());
  struct Case {
    char32_t ch;
    FontFamily family;
    std::uint16_t want;
  };
  const Case cases[] = {
      {U'A', FontFamily::sans(), 0},       // in the chain font
      {U'Z', FontFamily::sans(), 1},       // lowest slot that has it
      {U'Q', FontFamily::sans(), 2},
      {U'\u20AC', FontFamily::sans(), 0},  // nobody has it: the chain slot
      {U'A', FontFamily::mono(), 1},
      {U'V', FontFamily::mono(), 0},
      {U'\u20AC', FontFamily::serif(), 2},
      {U'A', FontFamily::custom(2), 1},    // the subset sibling wins over the face itself
      {U'Q', FontFamily::custom(2), 2},
      {U'V', FontFamily::custom(2), 0},    // the sibling lacks it: lowest slot
      {U'A', FontFamily::custom(9), 2},    // Custom beyond the list: the last font
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m.pick_slot(c.ch, c.family), c.want) << std::uint32_t(c.ch) << " " << debug_string(c.family);
    EXPECT_EQ(m.slot_of(c.ch, c.family), c.want);
    EXPECT_EQ(m.slot_of(c.ch, c.family), c.want);
  }
}

TEST_F(Measurer, WidthsWithKerningAndTracking) {
  FontMeasurer m(three_fonts());
  const FontFamily sans = FontFamily::sans();
  struct Case {
    const char* text;
    float want;
  };
  // Size 10 at 1000 units per em: 1 px per 100 units.
  const Case plain[] = {
      {"", 0.0f}, {"A", 6.0f}, {"AV", 6.0f + 6.0f - 0.8f}, {"VA", 12.0f}, {"AZ", 6.0f + 7.0f},
      {"ZA", 7.0f + 6.0f}, {"A A", 6.0f + 2.5f + 6.0f}, {"\u20AC", 5.0f},
  };
  for (const auto& c : plain) {
    EXPECT_FLOAT_EQ(m.text_width(c.text, false, sans, 10.0f), c.want) << c.text;
    EXPECT_FLOAT_EQ(m.text_width(c.text, true, sans, 10.0f), c.want) << c.text;
  }
  EXPECT_FLOAT_EQ(m.space_width(sans, 10.0f), 2.5f);

  // Tracking of slot 0: 100 units at every size, 1 px at size 10 per character.
  core_layout::set_trak({core_layout::TrakEntry{0, {{10.0f, 100.0f}}, 1000.0f}});
  FontMeasurer t(three_fonts());
  EXPECT_FLOAT_EQ(t.text_width("AV", false, sans, 10.0f), 6.0f + 6.0f - 0.8f + 2.0f);
  EXPECT_FLOAT_EQ(t.text_width("AZ", false, sans, 10.0f), 6.0f + 1.0f + 7.0f);  // Z's font has no tracking
}

TEST_F(Measurer, OpticalSizeVariantsDecideSlotsKerningAndBoxes) {
  // Slot 0 has variants: slot 1 at 12 px and slot 2 at 30 px.
  core_layout::set_opsz_variants({core_layout::OpszEntry{0, {{12.0f, 1}, {30.0f, 2}}}});
  FontMeasurer m(three_fonts());
  const FontFamily sans = FontFamily::sans();
  EXPECT_FLOAT_EQ(m.text_width("A", false, sans, 10.0f), 6.5f);      // font 1's A
  EXPECT_FLOAT_EQ(m.text_width("A", false, sans, 100.0f), 30.0f);    // font 2's A
  // A and V share the variant slot, which has no kerning pairs.
  EXPECT_FLOAT_EQ(m.text_width("AV", false, sans, 10.0f), 6.5f + 5.0f);
  // Boxes take the variant: font 1 at size 10 (ascent 900, descent -300).
  const auto box = m.font_box(sans, 10.0f);
  EXPECT_FLOAT_EQ(box.ascent, 9.0f);
  EXPECT_FLOAT_EQ(box.descent, 3.0f);
  // Font 2 at size 100 has no metrics.
  const auto none = m.font_box(sans, 100.0f);
  EXPECT_FLOAT_EQ(none.ascent, 80.0f);
  EXPECT_FLOAT_EQ(none.descent, 20.0f);
}

TEST_F(Measurer, FontAndLineBoxes) {
  FontMeasurer m(three_fonts());
  // Font 0: ascent 800, descent -200, line gap 100.
  const auto box = m.font_box(FontFamily::sans(), 13.0f);
  EXPECT_FLOAT_EQ(box.ascent, 800.0f * 13.0f / 1000.0f);
  EXPECT_FLOAT_EQ(box.descent, 2.0f);  // floor(2.6)
  const auto line = m.line_box(FontFamily::sans(), 13.0f);
  EXPECT_FLOAT_EQ(line.ascent, 800.0f * 13.0f / 1000.0f);
  EXPECT_FLOAT_EQ(line.descent, 200.0f * 13.0f / 1000.0f);
  EXPECT_FLOAT_EQ(line.line_gap, 100.0f * 13.0f / 1000.0f);

  // A font without line metrics gives the defaults.
  std::vector<Bytes> only2 = {font2()};
  FontMeasurer bare(*parse_fonts(only2));
  const auto d = bare.font_box(FontFamily::sans(), 20.0f);
  EXPECT_FLOAT_EQ(d.ascent, 16.0f);
  EXPECT_FLOAT_EQ(d.descent, 4.0f);
  const auto l = bare.line_box(FontFamily::sans(), 20.0f);
  EXPECT_EQ(l.ascent, 0.0f);
  EXPECT_EQ(l.descent, 0.0f);
  EXPECT_EQ(l.line_gap, 0.0f);
}

TEST_F(Measurer, TypographicMetricsWhenTheFontAsksForThem) {
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 500, 700, 500)};
  s.hhea = {800, -200, 0};
  s.typo = {700, -300, 50};
  s.use_typo = true;
  std::vector<Bytes> f = {fb::build(s)};
  FontMeasurer m(*parse_fonts(f));
  const auto line = m.line_box(FontFamily::sans(), 10.0f);
  EXPECT_FLOAT_EQ(line.ascent, 7.0f);
  EXPECT_FLOAT_EQ(line.descent, 3.0f);
  EXPECT_FLOAT_EQ(line.line_gap, 0.5f);
}

TEST_F(Measurer, WidthCacheIsEmptiedAtItsLimit) {
  FontMeasurer m(three_fonts());
  const FontFamily sans = FontFamily::sans();
  const float first = m.text_width("AV", false, sans, 10.0f);
  std::string text;
  for (std::size_t i = 1; i < FontMeasurer::WIDTH_CACHE_LIMIT; ++i) {
    text = std::to_string(i);
    m.text_width(text, false, sans, 10.0f);
  }
  EXPECT_EQ(m.cached_widths(sans, 10.0f), FontMeasurer::WIDTH_CACHE_LIMIT);
  m.text_width("one more", false, sans, 10.0f);
  EXPECT_EQ(m.cached_widths(sans, 10.0f), 1u);
  EXPECT_EQ(m.cached_widths(sans, 11.0f), 0u);
  EXPECT_FLOAT_EQ(m.text_width("AV", false, sans, 10.0f), first);
}

// A long text is measured through the per-(size, family) ASCII tables
// without entering the width cache (a 50 MB text node was copied into it), and
// mixing in characters outside ASCII keeps kerning and fallback slots right.
TEST_F(Measurer, LongTextsAreMeasuredWithoutTheWidthCache) {
  FontMeasurer m(three_fonts());
  const FontFamily sans = FontFamily::sans();
  std::string av;
  for (int i = 0; i < 300; ++i) av += "AV";
  // 300 "AV" pairs kerned -0.8 each, no kerning between V and A.
  EXPECT_NEAR(m.text_width(av, false, sans, 10.0f), 300 * (12.0f - 0.8f), 0.01f);
  EXPECT_EQ(m.cached_widths(sans, 10.0f), 0u);
  std::string mixed;
  for (int i = 0; i < 100; ++i) mixed += "AZ\u20ACAV";
  const float unit = (6.0f + 7.0f) + 5.0f + (6.0f + 6.0f - 0.8f);
  EXPECT_NEAR(m.text_width(mixed, false, sans, 10.0f), 100 * unit, 0.01f);
  EXPECT_GT(mixed.size(), FontMeasurer::WIDTH_CACHE_TEXT_BYTES);
  EXPECT_EQ(m.cached_widths(sans, 10.0f), 0u);
  // A short text measured through the same tables gives the cached value.
  EXPECT_FLOAT_EQ(m.text_width("AZ\u20ACAV", false, sans, 10.0f), unit);
  EXPECT_EQ(m.cached_widths(sans, 10.0f), 1u);
}

// Canvas text is kerned within a word, as chromium draws it, and never tracked.
TEST_F(Measurer, CanvasWidthKernsWithoutTracking) {
  core_layout::set_trak({core_layout::TrakEntry{0, {{10.0f, 100.0f}}, 1000.0f}});
  FontMeasurer m(three_fonts());
  EXPECT_FLOAT_EQ(m.text_width(std::string_view("AV"), std::string_view("sans-serif"), 10.0f), 12.0f - 0.8f);
  EXPECT_FLOAT_EQ(m.text_width(std::string_view("A"), std::string_view("monospace"), 10.0f), 6.5f);
  EXPECT_FLOAT_EQ(m.text_width(std::string_view(""), std::string_view("serif"), 10.0f), 0.0f);
}

namespace {

struct Canvas {
  std::uint32_t w = 40, h = 20;
  std::vector<std::uint8_t> px = std::vector<std::uint8_t>(40 * 20 * 4, 0);
  std::array<std::uint8_t, 4> at(int x, int y) const {
    const std::size_t i = (std::size_t(x) + std::size_t(y) * w) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
  // Columns of row y that are painted.
  std::string row(int y) const {
    std::string s;
    for (int x = 0; x < int(w); ++x) s += at(x, y)[3] ? '#' : '.';
    return s;
  }
};

}  // namespace

TEST_F(Measurer, FillTextPlacesAlignsAndClips) {
  FontMeasurer m(three_fonts());
  const std::array<std::uint8_t, 4> red = {255, 0, 0, 255};
  struct Case {
    float x;
    const char* align;
    int first;
  };
  // "H" is a 10 x 10 px square at size 10, drawn with its baseline at y 15.
  for (const Case c : {Case{5, "left", 5}, Case{5, "start", 5}, Case{5, "bogus", 5}, Case{25, "right", 15},
                       Case{25, "end", 15}, Case{20, "center", 15}, Case{20, "Center", 20}, Case{-5, "left", -5}}) {
    Canvas cv;
    m.fill_text(cv.px, cv.w, cv.h, "H", c.x, 15.0f, 10.0f, red, c.align, "sans-serif");
    std::string want(40, '.');
    for (int x = c.first; x < c.first + 10; ++x)
      if (x >= 0 && x < 40) want[std::size_t(x)] = '#';
    for (int y = 0; y < 20; ++y) EXPECT_EQ(cv.row(y), y >= 5 && y < 15 ? want : std::string(40, '.')) << c.align;
    if (c.first >= 0) {
      EXPECT_EQ(cv.at(c.first, 5), red);
    }
  }
}

TEST_F(Measurer, FillTextBlendsAndSkipsTinySizes) {
  FontMeasurer m(three_fonts());
  Canvas white;
  std::fill(white.px.begin(), white.px.end(), 255);
  const std::array<std::uint8_t, 4> half_red = {255, 0, 0, 128};
  m.fill_text(white.px, white.w, white.h, "H", 0.0f, 12.0f, 10.0f, half_red, "left", "serif");
  EXPECT_EQ(white.at(3, 5), (std::array<std::uint8_t, 4>{255, 127, 127, 255}));
  EXPECT_EQ(white.at(15, 5), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

  Canvas clear;
  m.fill_text(clear.px, clear.w, clear.h, "H", 0.0f, 12.0f, 10.0f, half_red, "left", "serif");
  EXPECT_EQ(clear.at(3, 5), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));

  Canvas tiny;
  std::fill(tiny.px.begin(), tiny.px.end(), 7);
  const auto before = tiny.px;
  m.fill_text(tiny.px, tiny.w, tiny.h, "H", 0.0f, 12.0f, 0.5f, half_red, "left", "serif");
  EXPECT_EQ(tiny.px, before);
  m.fill_text(tiny.px, tiny.w, tiny.h, "", 0.0f, 12.0f, 10.0f, half_red, "left", "serif");
  EXPECT_EQ(tiny.px, before);
  const std::array<std::uint8_t, 4> invisible = {255, 255, 255, 0};
  m.fill_text(tiny.px, tiny.w, tiny.h, "H", 0.0f, 12.0f, 10.0f, invisible, "left", "serif");
  EXPECT_EQ(tiny.px, before);

  // A buffer shorter than width x height x 4 is written only where it exists.
  std::vector<std::uint8_t> short_buf(10 * 4, 0);
  m.fill_text(short_buf, 40, 20, "H", 0.0f, 10.0f, 10.0f, half_red, "left", "serif");
  EXPECT_EQ(short_buf[3], 128);
}

TEST_F(Measurer, RasterisesLightlyHintedCoverage) {
  std::vector<Bytes> f = {font0()};
  auto fonts = *parse_fonts(f);
  const ParsedFont& font = *fonts[0];
  EXPECT_EQ(font.glyph_index(U'H'), 5);
  EXPECT_FALSE(font.glyph_index(U'q'));
  EXPECT_EQ(font.kerning(1, 2), -80.0f);
  EXPECT_FALSE(font.kerning(2, 1));
  EXPECT_EQ(font.units_per_em(), 1000.0f);
  EXPECT_EQ(font.ascent(), 800.0f);
  // A: 600 x 700 units at 10 px, whole pixels.
  const auto g = font.rasterize(1, 10.0f);
  EXPECT_EQ(g.xmin, 0);
  EXPECT_EQ(g.ymin, 0);
  EXPECT_EQ(g.width, 6u);
  EXPECT_EQ(g.height, 7u);
  EXPECT_FLOAT_EQ(g.advance, 6.0f);
  EXPECT_EQ(g.coverage[0], 255);
  // x: 500 x 500 units at 9.5 px is 4.75 px square. Light hinting moves its
  // top edge onto a pixel row and leaves its right edge where it is.
  const auto frac = font.rasterize(3, 9.5f);
  EXPECT_EQ(frac.width, 5u);
  EXPECT_EQ(frac.height, 5u);
  // FreeType's coverage is the covered area x 256, at most 255.
  EXPECT_EQ(frac.coverage[0], 255);  // top row: whole
  EXPECT_EQ(frac.coverage[4], 192);  // top right: 0.75 of the pixel, across only
  EXPECT_EQ(frac.coverage[5 * 4], 255);
  // Above the hinted sizes the outline is exact: 149.75 px square, its top
  // row 0.75 covered.
  const auto big = font.rasterize(3, 299.5f);
  ASSERT_EQ(big.width, 150u);
  EXPECT_EQ(big.coverage[0], 192);
  EXPECT_EQ(big.coverage[149], 144);
  // Moved by quarters of a pixel: A's 6 px box moved by half a pixel covers
  // half of its first and last of 7 columns.
  const auto moved = font.glyph_shifted(1, 10.0f, 2);
  ASSERT_EQ(moved->width, 7u);
  EXPECT_EQ(moved->xmin, 0);
  EXPECT_EQ(moved->coverage[0], 128);
  EXPECT_EQ(moved->coverage[1], 255);
  EXPECT_EQ(moved->coverage[6], 128);
  EXPECT_FLOAT_EQ(moved->advance, 6.0f);
  EXPECT_EQ(font.glyph_shifted(1, 10.0f, 0)->coverage, g.coverage);
  EXPECT_EQ(font.glyph_shifted(1, 10.0f, 3)->coverage[0], 64);
  EXPECT_TRUE(font.rasterize(4, 10.0f).coverage.empty());  // the space
  EXPECT_TRUE(font.rasterize(1, 0.0f).coverage.empty());
  EXPECT_TRUE(font.rasterize(1, 1e9f).coverage.empty());  // too large to rasterise
  EXPECT_TRUE(font.rasterize(9999, 10.0f).coverage.empty());
}

TEST_F(Measurer, LiberationSansKernsAV) {
  std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
  if (!in) GTEST_SKIP() << "fonts-liberation2 is not installed";
  std::vector<Bytes> files = {Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
  FontMeasurer m(*parse_fonts(files));
  const FontFamily sans = FontFamily::sans();
  const float a = m.text_width("A", false, sans, 16.0f);
  const float v = m.text_width("V", false, sans, 16.0f);
  EXPECT_LT(m.text_width("AV", false, sans, 16.0f), a + v - 0.5f);
  EXPECT_FLOAT_EQ(a, 1366.0f * 16.0f / 2048.0f);
}

// Canvas text outlines: one closed contour per square glyph, placed along the
// pen with y upwards negative, the advance the text's width; a bold weight
// without a bold face widens each outline, and the upright bold glyphs are
// drawn a pixel wider.
TEST_F(Measurer, CanvasTextOutlinesAndSyntheticBold) {
  FontMeasurer m(three_fonts());
  auto bounds = [](const std::vector<std::array<float, 2>>& c) {
    std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& p : c) b = {std::min(b[0], p[0]), std::min(b[1], p[1]), std::max(b[2], p[0]), std::max(b[3], p[1])};
    return b;
  };
  const auto plain = m.text_outline("HH", "sans-serif", 10.0f, {400, false});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->contours.size(), 2u);
  EXPECT_FLOAT_EQ(plain->advance, 20.0f);
  const auto first = bounds(plain->contours[0]), second = bounds(plain->contours[1]);
  EXPECT_NEAR(first[0], 0.0f, 0.02f);
  EXPECT_NEAR(first[1], -10.0f, 0.02f);
  EXPECT_NEAR(first[2], 10.0f, 0.02f);
  EXPECT_NEAR(first[3], 0.0f, 0.02f);
  EXPECT_NEAR(second[0], 10.0f, 0.02f);
  EXPECT_NEAR(second[2], 20.0f, 0.02f);

  const auto bold = m.text_outline("H", "sans-serif", 10.0f, {700, false});
  ASSERT_TRUE(bold);
  ASSERT_EQ(bold->contours.size(), 1u);
  const auto wide = bounds(bold->contours[0]);
  EXPECT_GT(wide[2] - wide[0], 10.3f);
  EXPECT_FLOAT_EQ(m.styled_text_width("H", "sans-serif", 10.0f, {700, false}), 10.0f);
  // Nothing to outline: no contours, no width; a size that is not a number gives none.
  EXPECT_TRUE(m.text_outline("", "serif", 10.0f, {})->contours.empty());
  EXPECT_FALSE(m.text_outline("H", "serif", NAN, {}));

  const std::array<std::uint8_t, 4> red = {255, 0, 0, 255};
  Canvas regular, heavy;
  m.fill_styled_text(regular.px, regular.w, regular.h, "H", 5.0f, 15.0f, 10.0f, red, "left", "sans-serif", {});
  m.fill_styled_text(heavy.px, heavy.w, heavy.h, "H", 5.0f, 15.0f, 10.0f, red, "left", "sans-serif", {700, false});
  EXPECT_EQ(regular.row(10), ".....##########.........................");
  EXPECT_EQ(heavy.row(10), ".....###########........................");
}
