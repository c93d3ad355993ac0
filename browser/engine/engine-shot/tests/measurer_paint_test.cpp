// The measurer's fonts drawn by the software rasteriser, fonts shared between
// threads, and malformed font data.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <tuple>

#include "core_layout/font_registry.h"
#include "core_paint/text.h"
#include "engine_shot/gvar.h"
#include "engine_shot/measurer.h"
#include "engine_shot/system_fonts.h"
#include "engine_shot/varfont.h"
#include "font_builder.h"

using namespace engine_shot;
using Bytes = std::vector<std::uint8_t>;
namespace fb = font_builder;
namespace raster = core_paint::raster;

namespace {

Bytes square_font() {
  fb::FontDesc s;
  // Glyph 1 is a full 1000-unit square with an advance of 1100, so at size 10 it covers whole
  // pixels and its expected drawing can be stated exactly.
  s.glyphs = {fb::box(0, 0, 500, 700, 500), fb::box(0, 0, 1000, 1000, 1100)};
  s.cmap = {{U'H', 1}};
  return fb::build(s);
}

// A font with weight and optical size axes, for the tests of instances and of damaged data. Glyph
// 0 has no variation, glyph 1 varies with both axes and glyph 2 with optical size alone.
Bytes variable_font() {
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 400, 700, 500), fb::box(50, 0, 450, 700, 500), fb::box(0, 0, 300, 300, 400)};
  s.cmap = {{U'A', 1}, {U'B', 2}};
  s.axes = {{"wght", 100, 400, 900}, {"opsz", 8, 12, 72}};
  fb::Tuple t;
  t.peak = {1.0f, 0.0f};
  // A box has four points, numbered 0 to 3, so 5 is the second phantom point. Moving it by 50
  // changes the advance without touching the outline.
  t.points = std::vector<std::uint16_t>{0, 2, 5};
  t.dx = {-10, 100, 50};
  t.dy = {0, 10, 0};
  fb::Tuple u;
  u.peak = {0.0f, 1.0f};
  // The weight axis has peak 0 and is ignored. On the optical size axis the tuple starts to count
  // above normalized 0.5 and counts fully at 1.
  u.region.emplace(std::vector<float>{0.0f, 0.5f}, std::vector<float>{0.0f, 1.0f});
  u.points = std::vector<std::uint16_t>{};  // every point, phantoms included
  u.dx = {1, 2, 3, 4, 5, 6, 7, 8};
  u.dy = {8, 7, 6, 5, 4, 3, 2, 1};
  s.extra.push_back({"gvar", fb::build_gvar(2, {{1.0f, 1.0f}}, {fb::GlyphVar{}, fb::GlyphVar{{t, u}, std::nullopt},
                                                                 fb::GlyphVar{{u}, std::nullopt}})});
  return fb::build(s);
}

// A xorshift generator: the same seed gives the same sequence, so a failing round can be repeated.
// The state must not start at zero, as shifts and exclusive ors would keep it there.
std::uint32_t next(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Damaged copies: a few random bytes changed, sometimes cut short.
Bytes damage(const Bytes& in, std::uint32_t& rng) {
  Bytes out = in;
  const std::uint32_t edits = 1 + next(rng) % 8;
  // The check for empty input comes before the remainder by the size, which would otherwise divide
  // by zero.
  for (std::uint32_t i = 0; i < edits && !out.empty(); ++i) out[next(rng) % out.size()] = std::uint8_t(next(rng));
  // One copy in four is cut. Adding 1 to the size lets the new length be anything from 0 to the
  // full size, and keeps the divisor above zero for empty input.
  if (next(rng) % 4 == 0) out.resize(next(rng) % (out.size() + 1));
  return out;
}

}  // namespace

TEST(MeasurerPaint, ParsedFontsDrawExactPixels) {
  // Optical size variants and tracking are set in core_layout, apart from the fonts, so entries
  // from an earlier test could still apply here and move the glyphs.
  core_layout::set_opsz_variants({});
  core_layout::set_trak({});
  std::vector<Bytes> files = {square_font()};
  const auto fonts = paint_fonts(*parse_fonts(files));
  auto frame = raster::Framebuffer::transparent(16, 16);
  core_paint::Text t;
  t.rect = core_paint::Rect{2, 3, 0, 0};
  t.text = "H";
  t.size = 10;
  t.color = core_paint::Color{10, 20, 30, 255};
  raster::paint_text(frame, t, fonts);
  // Ascent 800 of 1000: baseline at 11; the 10 px square covers rows 1..10
  // and columns 2..11 fully.
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      const std::size_t i = frame.index(x, y);
      const bool in = x >= 2 && x < 12 && y >= 1 && y < 11;
      // The fourth byte of a pixel is its alpha. Every pixel is checked, so a glyph drawn one row
      // or column off fails on both sides.
      EXPECT_EQ(frame.pixels[i + 3], in ? 255 : 0) << x << "," << y;
      if (in) {
        EXPECT_EQ(frame.pixels[i], 10);
      }
    }
  const auto quads = raster::simple_text_quads(fonts, "HH", core_paint::Color{}, 0.0f, 5.0f, 10.0f, 0.0f,
                                               core_layout::FontFamily::sans());
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].x, 0);
  EXPECT_EQ(quads[1].x, 11);  // advance 1100 units
  EXPECT_EQ(quads[0].y, 3);  // baseline 13, 10 rows high
  EXPECT_EQ(quads[0].width, 10u);
  EXPECT_EQ(quads[0].height, 10u);
}

TEST(MeasurerPaint, EmbeddedFontsDrawText) {
  core_layout::set_opsz_variants({});
  core_layout::set_trak({});
  std::vector<Bytes> files = {test_font(), mono_font()};
  auto parsed = *parse_fonts(files);
  const auto fonts = paint_fonts(parsed);
  auto frame = raster::Framebuffer::transparent(120, 40);
  core_paint::Text t;
  t.rect = core_paint::Rect{4, 4, 0, 0};
  t.text = "Hello, world";
  t.size = 16;
  t.color = core_paint::Color{0, 0, 0, 255};
  t.family = core_paint::FontFamily{core_paint::FontFamily::Kind::Mono, 0};
  raster::paint_text(frame, t, fonts);
  std::size_t painted = 0;
  // Starts at the first alpha byte and steps by pixel, counting those with some coverage. The
  // limit below is loose, since the exact shapes of a real font are not the point here.
  for (std::size_t i = 3; i < frame.pixels.size(); i += 4) painted += frame.pixels[i] != 0;
  EXPECT_GT(painted, 100u);
  // Monospace: every character advances the same width.
  FontMeasurer m(parsed);
  const float one = m.text_width("i", false, core_layout::FontFamily::mono(), 16.0f);
  EXPECT_FLOAT_EQ(m.text_width("MMMM", false, core_layout::FontFamily::mono(), 16.0f), 4 * one);
  // The space moves the pen but has nothing to draw, so three characters give two quads.
  EXPECT_EQ(raster::simple_text_quads(fonts, "a b", core_paint::Color{}, 0, 0, 16, 0, core_layout::FontFamily::mono())
                .size(),
            2u);
}

TEST(MeasurerPaint, FontsAndInstancesAcrossThreads) {
  const Bytes var = variable_font();
  std::vector<Bytes> files = {var};
  const auto parsed = *parse_fonts(files);
  // The expected instance and bitmap are made before any thread starts, so each thread compares
  // against results from undisturbed calls.
  const auto want = *varfont::instance(var, std::vector<varfont::AxisSetting>{{"wght", 700}});
  const auto glyph = parsed[0]->rasterize(1, 24.0f);
  std::vector<std::thread> threads;
  // Each thread writes only its own element. A vector of bool would pack several results into one
  // byte, and writing them from different threads would be a data race.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      bool good = true;
      for (int k = 0; k < 20; ++k) {
        const std::vector<varfont::AxisSetting> s = {{"wght", 700}};
        // All threads ask for the same key, so filling the entry and reading it can overlap.
        auto got = varfont::instance_cached(var, "threads:wght:700", s);
        good = good && got && *got == want;
        auto g = parsed[0]->rasterize(1, 24.0f);
        good = good && g.coverage == glyph.coverage && parsed[0]->glyph_index(U'A') == 1;
      }
      ok[std::size_t(i)] = good;
    });
  // The results may be read only after the joins, which also keep the fonts and vectors captured
  // by reference alive while the threads use them.
  for (auto& t : threads) t.join();
  for (int v : ok) EXPECT_TRUE(v);
}

TEST(MeasurerPaint, GlyphCacheHandsOutTheRasterisedBytes) {
  std::vector<Bytes> files = {mono_font()};
  const auto font = (*parse_fonts(files))[0];
  const std::uint16_t g = font->glyph_or_zero(U'g');
  for (const float size : {13.0f, 13.5f, 40.0f}) {
    const raster::GlyphBitmap fresh = font->rasterize(g, size);
    const auto cached = font->glyph(g, size);
    EXPECT_EQ(cached->coverage, fresh.coverage) << size;
    EXPECT_EQ(std::tie(cached->xmin, cached->ymin, cached->width, cached->height),
              std::tie(fresh.xmin, fresh.ymin, fresh.width, fresh.height));
    EXPECT_EQ(cached->advance, fresh.advance);
    EXPECT_EQ(font->glyph(g, size), cached);  // kept: the same bitmap again
  }
  // Sizes differing in the last bit are different entries.
  EXPECT_NE(font->glyph(g, 13.0f), font->glyph(g, std::nextafter(13.0f, 14.0f)));
  // A cache filled past its byte budget is emptied and refilled; bytes stay right.
  const auto before = font->glyph(g, 13.0f);
  // Sizes from 200 to 599, each a separate entry with a large bitmap, to push the cache over its
  // budget.
  for (int i = 0; i < 400; ++i) (void)font->glyph(g, 200.0f + float(i));
  const auto after = font->glyph(g, 13.0f);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->coverage, before->coverage);
}

TEST(MeasurerPaint, FontOpenedOnFirstUseAnswersAsOneParsedAtOnce) {
  const auto bytes = std::make_shared<const Bytes>(mono_font());
  // The first argument owns the bytes and the second is the view that is read, so the font can
  // keep its data alive.
  const auto now = *ParsedFont::parse_view(bytes, *bytes, 0);
  const auto later = *ParsedFont::parse_on_first_use(bytes, *bytes, 0);
  // Its bounds come from the file before anything opens it.
  const auto b = later->vertical_bounds(20.0f);
  ASSERT_TRUE(b);
  EXPECT_GT(b->first, 10.0f);
  EXPECT_LT(b->second, 0.0f);
  for (const char32_t ch : {U'a', U'g', U'\u4E2D'}) EXPECT_EQ(later->glyph_index(ch), now->glyph_index(ch));
  EXPECT_EQ(later->units_per_em(), now->units_per_em());
  EXPECT_EQ(later->ascent(), now->ascent());
  EXPECT_EQ(later->glyph_count(), now->glyph_count());
  EXPECT_EQ(later->glyph(now->glyph_or_zero(U'g'), 17.0f)->coverage, now->rasterize(now->glyph_or_zero(U'g'), 17.0f).coverage);

  // A table directory FreeType refuses once opened: the font maps nothing and paints nothing.
  Bytes broken = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 'h', 'e', 'a', 'd', 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 54};
  broken.resize(28 + 54, 0);
  // Units per em is a big-endian word at offset 18 of head, so setting its low byte gives 64.
  broken[28 + 19] = 64;  // units per em
  const auto owner = std::make_shared<const Bytes>(broken);
  const auto bad = ParsedFont::parse_on_first_use(owner, *owner, 0);
  // The directory is enough to be accepted here. The failure to open shows only on use, as a font
  // without glyphs instead of an error.
  ASSERT_TRUE(bad);
  EXPECT_FALSE((*bad)->glyph_index(U'a'));
  EXPECT_EQ((*bad)->glyph_count(), 0u);
  EXPECT_TRUE((*bad)->rasterize(1, 12.0f).coverage.empty());
  // Without a table directory it is parsed at once, and refused.
  const auto junk = std::make_shared<const Bytes>(Bytes(64, 7));
  EXPECT_FALSE(ParsedFont::parse_on_first_use(junk, *junk, 0));
}

// A font that declares no glyph bounds: the painter then never leaves a run out.
class UnboundedFont final : public raster::Font {
 public:
  explicit UnboundedFont(FontRef f) : f_(std::move(f)) {}
  std::optional<std::uint16_t> glyph_index(char32_t ch) const override { return f_->glyph_index(ch); }
  std::optional<float> kerning(std::uint16_t l, std::uint16_t r) const override { return f_->kerning(l, r); }
  float units_per_em() const override { return f_->units_per_em(); }
  std::optional<float> ascent() const override { return f_->ascent(); }
  raster::GlyphBitmap rasterize(std::uint16_t g, float size) const override { return f_->rasterize(g, size); }

 private:
  // Shared ownership, so the wrapped font lives as long as the wrapper.
  FontRef f_;
};

TEST(MeasurerPaint, RunsThatCannotReachTheFrameAreLeftOutExactly) {
  // Runs placed around the frame's top and bottom edges give the same pixels
  // as with a font that declares no bounds (where every run is painted).
  std::vector<Bytes> files = {mono_font()};
  const auto parsed = *parse_fonts(files);
  const auto fonts = paint_fonts(parsed);
  const std::vector<raster::FontRef> unbounded = {std::make_shared<UnboundedFont>(parsed[0])};
  int left_out = 0;
  // The quarter-pixel fractions in the steps bring the run across both edges at different offsets,
  // starting and ending well outside the 50-pixel frame.
  for (float y = -70.0f; y <= 90.0f; y += 0.75f) {
    core_paint::Text t;
    t.rect = core_paint::Rect{2, y, 100, 20};
    // Tall letters, descenders and a bar, so the run reaches far both above and below its
    // baseline.
    t.text = "Hgjy|";
    t.size = 20;
    t.color = core_paint::Color{0, 0, 0, 255};
    t.family = core_paint::FontFamily{core_paint::FontFamily::Kind::Mono, 0};
    // Only runs in the lower part are slanted, so the bottom edge is tested with italics and the
    // top edge upright.
    t.italic = y > 30;
    raster::Framebuffer a(60, 50);
    raster::paint_text(a, t, fonts);
    raster::Framebuffer b(60, 50);
    raster::paint_text(b, t, unbounded);
    EXPECT_EQ(a.pixels, b.pixels) << "y=" << y;
    // Counted on the drawing without bounds, which skips nothing: if it equals a fresh frame, the
    // run really lies outside.
    if (b.pixels == raster::Framebuffer(60, 50).pixels) ++left_out;
  }
  EXPECT_GT(left_out, 20);  // the sweep reaches runs wholly outside the frame
}

TEST(MeasurerPaint, IntermediateRegionsAndSharedTuplesInAnInstance) {
  const Bytes var = variable_font();
  // opsz 72 is normalized 1: the intermediate tuple (0.5 .. 1, peak 1) counts fully.
  auto inst = varfont::instance(var, std::vector<varfont::AxisSetting>{{"opsz", 72}, {"wght", 400}, {"xx", 3}});
  ASSERT_TRUE(inst);
  std::vector<Bytes> files = {*inst};
  auto parsed = parse_fonts(files);
  ASSERT_TRUE(parsed);
  // Glyph 2 varied by the second tuple: its first two phantom points move by 5
  // and 6 units, so its advance grows by 1.
  EXPECT_FLOAT_EQ((*parsed)[0]->advance_px(2, 1000.0f), 401.0f);
}

TEST(MeasurerPaint, DamagedFontDataIsRefusedOrReadSafely) {
  // Fixed and not zero, so each run damages the fonts in the same way.
  std::uint32_t rng = 0x9E3779B9u;
  const Bytes sources[] = {variable_font(), square_font(), test_font()};
  const std::vector<varfont::AxisSetting> settings = {{"wght", 800}, {"opsz", 30}};
  for (int round = 0; round < 300; ++round) {
    // Alternates between the two small built fonts; the third source is kept for the shorter loop
    // below.
    const Bytes& src = sources[round % 2];
    const Bytes bad = damage(src, rng);
    (void)varfont::tables(bad);
    (void)varfont::trak_table(bad);
    (void)varfont::axis_range(bad, "wght");
    (void)system_fonts::sfnt_face_axes(bad);
    // A damaged font may be refused, but an instance that is produced must have a table directory
    // that can be read back.
    if (auto inst = varfont::instance(bad, settings)) {
      ASSERT_TRUE(varfont::tables(*inst));
    }
    auto font = ParsedFont::parse(std::make_shared<const Bytes>(bad), 0);
    if (font) {
      // The fonts have three and two glyphs, so these ids also reach past the last glyph.
      for (std::uint16_t g = 0; g < 4; ++g) {
        (void)(*font)->rasterize(g, 13.5f);
        (void)(*font)->advance_px(g, 13.5f);
        (void)(*font)->kerning(g, std::uint16_t(g + 1));
      }
      (void)(*font)->line_metrics();
    }
  }
  // The embedded serif font, damaged: only parse and draw a few glyphs.
  for (int round = 0; round < 30; ++round) {
    const Bytes bad = damage(sources[2], rng);
    auto font = ParsedFont::parse(std::make_shared<const Bytes>(bad), 0);
    if (font)
      for (char32_t c : {U'a', U'g', U'&'}) (void)(*font)->rasterize((*font)->glyph_or_zero(c), 20.0f);
  }
  // Random glyph records and variation data.
  for (int round = 0; round < 2000; ++round) {
    Bytes rec(next(rng) % 64);
    for (auto& b : rec) b = std::uint8_t(next(rng));
    // The high byte of the contour count. Zero keeps the count from being negative, so records get
    // past the refusal of composite glyphs and into the point decoding.
    if (!rec.empty()) rec[0] = 0;
    auto g = gvar::parse_simple(rec);
    // A refused record is replaced by a fixed four-point glyph, so the variation data below is
    // still tried on an outline.
    gvar::SimpleGlyph glyph = g.value_or(gvar::SimpleGlyph{{3}, {{0, 0, true}, {1, 1, false}, {2, 2, true}, {3, 0, true}}});
    // At least the 20 header bytes, and version 1 is written below, so that parsing is not stopped
    // by the length or the version and random offsets and tuples get read.
    Bytes table(20 + next(rng) % 96);
    for (auto& b : table) b = std::uint8_t(next(rng));
    table[0] = 0;
    table[1] = 1;
    if (auto gv = gvar::Gvar::parse(table)) {
      // The axis count in the table is random, so these three coordinates can be too few or too
      // many for it.
      const std::vector<float> coords = {0.5f, -1.0f, 1.0f};
      for (std::uint16_t id = 0; id < 4; ++id) (void)gv->deltas(id, coords, glyph);
    }
    (void)gvar::packed_points(rec, 0, 70000);
    (void)gvar::packed_deltas(rec, 0, 300);
  }
}
