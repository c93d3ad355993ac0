/*
 * Builds small TrueType fonts in memory, runs them through the table directory reader, the sfnt
 * writer, the variable font instancer, its cache and the trak reader, and checks the resulting
 * bytes. Most instancer tests start from variable_desc, encode it with fb::build, pin the weight
 * axis through instance, then read single glyphs back out of the new font with glyph_of and
 * points_of. Expected numbers are worked out by hand from the box coordinates and deltas given
 * there, so changing that font means recalculating the tests. The last test instead compares an
 * installed font with outlines stored in a data file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine_shot/gvar.h"
#include "engine_shot/varfont.h"
#include "font_builder.h"

using namespace engine_shot::varfont;
using Bytes = std::vector<std::uint8_t>;
namespace fb = font_builder;

namespace {

// Font data is big-endian, so the first byte is the highest. There is no bounds check: the caller
// must know that four bytes exist at the offset.
std::uint32_t rd32(const Bytes& d, std::size_t at) {
  return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) |
         d[at + 3];
}
std::uint16_t rd16(const Bytes& d, std::size_t at) { return std::uint16_t((d[at] << 8) | d[at + 1]); }

// The result points into dir, so the directory must outlive it. Null means the table is absent,
// which some tests check for directly.
const TableEntry* find(const std::vector<TableEntry>& dir, const char* name) {
  for (const auto& e : dir)
    if (e.tag == fb::tag(name)) return &e;
  return nullptr;
}

// The glyf record, advance and left side bearing of a glyph of a font with
// long loca and one metric per glyph.
struct GlyphData {
  // Runs from this glyph's loca offset to the next one, so it includes any padding after the glyph
  // data.
  Bytes record;
  std::uint16_t advance;
  std::int16_t lsb;
};
GlyphData glyph_of(const Bytes& font, std::size_t gid) {
  auto dir = tables(font);
  EXPECT_TRUE(dir);
  const TableEntry* loca = find(*dir, "loca");
  const TableEntry* glyf = find(*dir, "glyf");
  const TableEntry* hmtx = find(*dir, "hmtx");
  // Entry gid is the glyph's start and entry gid + 1 its end, which is why loca holds one entry
  // more than there are glyphs.
  const std::uint32_t a = rd32(font, loca->offset + 4 * gid);
  const std::uint32_t b = rd32(font, loca->offset + 4 * gid + 4);
  GlyphData g;
  g.record.assign(font.begin() + std::ptrdiff_t(glyf->offset + a), font.begin() + std::ptrdiff_t(glyf->offset + b));
  g.advance = rd16(font, hmtx->offset + 4 * gid);
  g.lsb = std::int16_t(rd16(font, hmtx->offset + 4 * gid + 2));
  return g;
}

std::vector<engine_shot::gvar::GlyphPoint> points_of(const Bytes& record) {
  auto g = engine_shot::gvar::parse_simple(record);
  EXPECT_TRUE(g);
  return g ? g->points : std::vector<engine_shot::gvar::GlyphPoint>{};
}

Bytes composite_of(std::uint16_t component, std::int16_t dx, std::int16_t dy) {
  Bytes b;
  // A contour count of -1 marks a composite glyph.
  fb::put16(b, 0xFFFF);
  // The four box fields become 7, 8, 9 and 10, values that no real outline here has, so a
  // recomputed box would show up as a difference.
  for (int i = 0; i < 4; ++i) fb::put16(b, 7 + i);  // xMin 7 as stored
  fb::put16(b, 0x0001 | 0x0002);                    // word arguments, x/y offsets
  fb::put16(b, component);
  fb::put16(b, std::uint16_t(dx));
  fb::put16(b, std::uint16_t(dy));
  b.push_back(0xAB);  // odd length: the copy is padded
  return b;
}

// A variable font with a weight axis: .notdef, a box moved by its
// variations, a composite, an empty glyph and a very wide box.
fb::FontDesc variable_desc(bool with_gvar) {
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 400, 700, 500), fb::box(50, 0, 450, 700, 500), fb::Glyph{}, fb::Glyph{},
              fb::box(0, 0, 32000, 100, 1000)};
  // The raw bytes refer to glyph 1, the box that varies, with an offset of 30, 40.
  s.glyphs[2].raw = composite_of(1, 30, 40);
  s.glyphs[2].advance = 500;
  s.glyphs[3].advance = 250;
  s.cmap = {{U'A', 1}, {U'C', 2}, {U' ', 3}, {U'W', 4}};
  s.axes = {{"wght", 100, 400, 900}};
  s.extra.push_back({"STAT", Bytes(8, 0)});
  s.extra.push_back({"GSUB", Bytes(10, 0)});
  s.extra.push_back({"kern", Bytes{0, 0, 0, 0}});
  if (with_gvar) {
    fb::Tuple heavy;  // at wght 900: box 1 right edge +100, advance +50
    heavy.peak = {1.0f};
    // The box has outline points 0 to 3. Four phantom points follow, 4 for the left side and 5 for
    // the right, so moving point 5 by 50 widens the advance from 500 to 550.
    heavy.points = std::vector<std::uint16_t>{0, 1, 2, 3, 5};
    heavy.dx = {0, 0, 100, 100, 50};
    heavy.dy = {0, 0, 10, 0, 0};
    fb::Tuple wide;  // glyph 4 pushed past 32767
    wide.peak = {1.0f};
    wide.points = std::vector<std::uint16_t>{2, 3};
    // The right edge goes from 32000 to 34000 at full weight, more than a signed 16-bit coordinate
    // holds.
    wide.dx = {2000, 2000};
    wide.dy = {0, 0};
    // Entries go by glyph index, so glyphs without variations still need an empty one to keep the
    // later ones in place.
    s.extra.push_back({"gvar", fb::build_gvar(1, {}, {fb::GlyphVar{}, fb::GlyphVar{{heavy}, std::nullopt},
                                                       fb::GlyphVar{}, fb::GlyphVar{},
                                                       fb::GlyphVar{{wide}, std::nullopt}})});
  }
  return s;
}

std::vector<AxisSetting> wght(float v) { return {{"wght", v}}; }

}  // namespace

TEST(VarfontTables, DirectoryAndRefusals) {
  const Bytes f = fb::build(variable_desc(false));
  auto dir = tables(f);
  ASSERT_TRUE(dir);
  EXPECT_TRUE(find(*dir, "fvar"));
  EXPECT_TRUE(find(*dir, "glyf"));
  // One byte short of the 12-byte header.
  EXPECT_FALSE(tables(Bytes(11, 0)));
  Bytes bad = f;
  // A record is tag, checksum, offset and length, four bytes each, so byte 12 of the record is the
  // high byte of its length.
  bad[12 + 12] = 0x7F;  // first record's length far past the data
  EXPECT_FALSE(tables(bad));
  // Forty bytes hold the header, one full 16-byte record and part of a second.
  Bytes cut(f.begin(), f.begin() + 40);  // records run past the data
  EXPECT_FALSE(tables(cut));
}

TEST(VarfontBuildSfnt, SortsTagsAndWritesHeaderRecordsAndChecksums) {
  // The input is deliberately out of order. Tags sort by byte value, so the capital O of OS/2
  // comes before the lower-case tags.
  std::vector<std::pair<Tag, Bytes>> list = {
      {fb::tag("loca"), Bytes{0, 0, 0, 1}}, {fb::tag("glyf"), Bytes{1, 2, 3, 4, 5}}, {fb::tag("OS/2"), Bytes{9}}};
  const Bytes f = build_sfnt(list);
  EXPECT_EQ(rd32(f, 0), 0x00010000u);
  EXPECT_EQ(rd16(f, 4), 3);
  // The largest power of two not above 3 tables is 2, giving 2 * 16 = 32. Its logarithm is 1, and
  // the remainder is 3 * 16 - 32 = 16.
  EXPECT_EQ(rd16(f, 6), 32);  // searchRange
  EXPECT_EQ(rd16(f, 8), 1);   // entrySelector
  EXPECT_EQ(rd16(f, 10), 16);
  const char* order[] = {"OS/2", "glyf", "loca"};
  // Sums of big-endian words with zero padding: glyf is 0x01020304 + 0x05000000 = 0x06020304.
  const std::uint32_t sums[] = {0x09000000u, 0x06020304u, 1u};
  // Data starts after the header and three records, 12 + 48 = 60. Each table is padded to four
  // bytes, so one byte takes 4 and five bytes take 8, while the recorded lengths stay unpadded.
  const std::uint32_t offsets[] = {60, 64, 72};
  const std::uint32_t lengths[] = {1, 5, 4};
  for (int i = 0; i < 3; ++i) {
    const std::size_t rec = 12 + 16 * std::size_t(i);
    EXPECT_EQ(Tag(fb::tag(order[i])), (Tag{f[rec], f[rec + 1], f[rec + 2], f[rec + 3]}));
    EXPECT_EQ(rd32(f, rec + 4), sums[i]);
    EXPECT_EQ(rd32(f, rec + 8), offsets[i]);
    EXPECT_EQ(rd32(f, rec + 12), lengths[i]);
  }
  EXPECT_EQ(f.size(), 76u);
  EXPECT_EQ(f[60], 9);
  EXPECT_EQ(f[61], 0);  // padding
  auto dir = tables(f);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->size(), 3u);
}

TEST(VarfontInstance, StaticFontGivesNothing) {
  fb::FontDesc s = variable_desc(false);
  s.axes.clear();
  EXPECT_FALSE(instance(fb::build(s), wght(700)));
  EXPECT_FALSE(instance(Bytes{1, 2, 3}, wght(700)));
  EXPECT_FALSE(axis_range(fb::build(s), "wght"));
}

TEST(VarfontInstance, AxisRange) {
  const Bytes f = fb::build(variable_desc(false));
  auto r = axis_range(f, "wght");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::array<float, 3>{100, 400, 900}));
  EXPECT_FALSE(axis_range(f, "opsz"));
  // A three-letter prefix of an existing tag must not match it.
  EXPECT_FALSE(axis_range(f, "wgh"));
}

TEST(VarfontInstance, WithoutGvarOutlinesStayAndTablesAreRebuilt) {
  const Bytes src = fb::build(variable_desc(false));
  auto inst = instance(src, wght(900));
  ASSERT_TRUE(inst);
  auto dir = tables(*inst);
  ASSERT_TRUE(dir);
  for (const char* gone : {"fvar", "gvar", "STAT", "GSUB"}) EXPECT_FALSE(find(*dir, gone)) << gone;
  EXPECT_TRUE(find(*dir, "kern"));  // copied unchanged
  const TableEntry* head = find(*dir, "head");
  // Offset 50 in head is the loca format, where 1 means 32-bit offsets. glyph_of relies on this.
  EXPECT_EQ(rd16(*inst, head->offset + 50), 1);  // long loca
  const TableEntry* loca = find(*dir, "loca");
  EXPECT_EQ(loca->length, 4u * 5 + 4);
  const TableEntry* hhea = find(*dir, "hhea");
  // Offset 34 in hhea is the number of full metrics. With 5 for five glyphs, each hmtx entry is
  // four bytes, as glyph_of assumes.
  EXPECT_EQ(rd16(*inst, hhea->offset + 34), 5);
  EXPECT_EQ(find(*dir, "hmtx")->length, 4u * 5);

  const auto a = glyph_of(*inst, 1);
  // Decoded points are compared instead of bytes, so a different packing of flags and coordinates
  // would still pass.
  EXPECT_EQ(points_of(a.record), points_of(fb::encode_glyph(fb::box(50, 0, 450, 700, 500))));
  // The instruction length follows the 10-byte glyph header and the single two-byte contour end.
  EXPECT_EQ(rd16(a.record, 10 + 2), 0);  // no instructions
  EXPECT_EQ(a.advance, 500);
  EXPECT_EQ(a.lsb, 50);
}

TEST(VarfontInstance, GvarMovesPointsAndPhantomPointsMoveAdvances) {
  const Bytes src = fb::build(variable_desc(true));
  struct Case {
    float w;
    int right;
    int top_right_y;
    int advance;
  };
  // Weight 650 lies halfway between the default 400 and the maximum 900, so half of each delta
  // applies: 450 + 50, 700 + 5 and 500 + 25. Weight 100 is on the other side of the default, where
  // a tuple peaking at +1 has no effect, and 5000 is clamped to 900.
  for (const Case c : {Case{900, 550, 710, 550}, Case{650, 500, 705, 525}, Case{400, 450, 700, 500},
                       Case{100, 450, 700, 500}, Case{5000, 550, 710, 550}}) {
    auto inst = instance(src, wght(c.w));
    ASSERT_TRUE(inst) << c.w;
    const auto g = glyph_of(*inst, 1);
    const auto pts = points_of(g.record);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[2].x, c.right) << c.w;
    EXPECT_EQ(pts[2].y, c.top_right_y) << c.w;
    EXPECT_EQ(pts[0].x, 50);
    EXPECT_EQ(g.advance, c.advance) << c.w;
    // The header's bounding box follows the moved points.
    EXPECT_EQ(std::int16_t(rd16(g.record, 6)), c.right);
  }
}

TEST(VarfontInstance, CompositesCopyEmptyGlyphsAndClamping) {
  const Bytes src = fb::build(variable_desc(true));
  auto inst = instance(src, wght(900));
  ASSERT_TRUE(inst);
  const auto comp = glyph_of(*inst, 2);
  // The composite is 19 bytes long and its copy fills up to 20.
  Bytes want = composite_of(1, 30, 40);
  while (want.size() % 4) want.push_back(0);
  EXPECT_EQ(comp.record, want);
  // The bearing comes from the xMin stored in the composite's header, not from the placed
  // component.
  EXPECT_EQ(comp.lsb, 7);

  const auto space = glyph_of(*inst, 3);
  EXPECT_TRUE(space.record.empty());
  EXPECT_EQ(space.lsb, 0);
  EXPECT_EQ(space.advance, 250);

  const auto wide = glyph_of(*inst, 4);
  const auto pts = points_of(wide.record);
  // 32000 + 2000 would be 34000; the coordinate stops at the int16 limit instead of wrapping to a
  // negative one.
  EXPECT_EQ(pts[2].x, 32767);
  EXPECT_EQ(pts[3].x, 32767);
}

TEST(VarfontInstance, ReversedAndOverlongLocaRangesComeOutEmpty) {
  Bytes src = fb::build(variable_desc(false));
  auto dir = tables(src);
  const TableEntry* loca = find(*dir, "loca");
  const std::uint32_t end = rd32(src, loca->offset + 4 * 5);
  // Glyph 4 now starts past its end, and glyph 3 ends past the glyf table.
  const std::uint32_t bad = end + 8;
  // Overwrites loca entry 4, high byte first. That entry is both the end of glyph 3 and the start
  // of glyph 4, so one change breaks both ranges.
  for (int k = 0; k < 4; ++k) src[loca->offset + 4 * 4 + std::size_t(k)] = std::uint8_t(bad >> (24 - 8 * k));
  auto inst = instance(src, wght(500));
  ASSERT_TRUE(inst);
  for (int gid : {3, 4}) {
    const auto g = glyph_of(*inst, std::size_t(gid));
    EXPECT_TRUE(g.record.empty()) << gid;
    EXPECT_EQ(g.lsb, 0);
  }
}

TEST(VarfontInstance, CollectionsGiveNothing) {
  const Bytes font = fb::build(variable_desc(true));
  Bytes ttc;
  for (char c : std::string("ttcf")) ttc.push_back(std::uint8_t(c));
  fb::put32(ttc, 0x00010000);
  fb::put32(ttc, 1);
  // The collection header is 12 bytes plus one 4-byte font offset, so the font begins at byte 16.
  fb::put32(ttc, 16);
  Bytes shifted = font;
  const std::size_t n = rd16(font, 4);
  for (std::size_t i = 0; i < n; ++i) {
    // Table offsets in a collection count from the start of the file, so each record's offset
    // field, 8 bytes in, grows by the same 16.
    const std::size_t at = 12 + 16 * i + 8;
    const std::uint32_t off = rd32(font, at) + 16;
    for (int k = 0; k < 4; ++k) shifted[at + std::size_t(k)] = std::uint8_t(off >> (24 - 8 * k));
  }
  ttc.insert(ttc.end(), shifted.begin(), shifted.end());
  EXPECT_TRUE(axis_range(ttc, "wght"));  // the parser reads face 0 of the collection
  EXPECT_FALSE(instance(ttc, wght(700)));
}

TEST(VarfontCache, KeyIncludesTheFontBytes) {
  const Bytes a = fb::build(variable_desc(true));
  fb::FontDesc sb = variable_desc(true);
  // Shifting one box by 10 units makes the two fonts differ in content while sharing the cache
  // key.
  sb.glyphs[1] = fb::box(60, 0, 460, 700, 500);
  const Bytes b = fb::build(sb);
  const std::string key = "test-cache:same-key:wght:900";
  auto ia = instance_cached(a, key, wght(900));
  auto ib = instance_cached(b, key, wght(900));
  ASSERT_TRUE(ia && ib);
  EXPECT_NE(*ia, *ib);
  EXPECT_EQ(*ia, *instance(a, wght(900)));
  EXPECT_EQ(*ib, *instance(b, wght(900)));
  // The key alone decides for the same bytes: different settings under a used
  // key still give the cached instance.
  EXPECT_EQ(*instance_cached(a, key, wght(100)), *ia);
  // Failures are cached too.
  fb::FontDesc st = variable_desc(false);
  st.axes.clear();
  const Bytes s = fb::build(st);
  EXPECT_FALSE(instance_cached(s, "test-cache:static", wght(900)));
  EXPECT_FALSE(instance_cached(s, "test-cache:static", wght(900)));
}

namespace {

// Writes a trak table with one horizontal track set: a 12-byte header, 8 bytes of track data, 8
// bytes per track, the sizes, then the values. Each row of values needs one entry per size, or the
// later offsets no longer fit. The data is written at byte 12 whatever horiz says, so passing 0
// only changes the header.
Bytes trak_table_bytes(std::vector<std::int32_t> tracks, std::vector<float> sizes,
                       std::vector<std::vector<std::int16_t>> values, std::uint32_t version = 0x00010000,
                       std::uint16_t horiz = 12) {
  Bytes t;
  fb::put32(t, version);
  fb::put16(t, 0);
  fb::put16(t, horiz);
  fb::put16(t, 0);
  fb::put16(t, 0);
  fb::put16(t, std::uint16_t(tracks.size()));
  fb::put16(t, std::uint16_t(sizes.size()));
  const std::size_t size_at = 12 + 8 + 8 * tracks.size();
  fb::put32(t, std::uint32_t(size_at));
  // Offsets count from the start of the table. Three tracks and two sizes put the sizes at 12 + 8
  // + 24 = 44, the values at 52, and the rows at 52, 56 and 60.
  std::size_t values_at = size_at + 4 * sizes.size();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    fb::put32(t, std::uint32_t(tracks[i]));
    fb::put16(t, 256);
    fb::put16(t, std::uint16_t(values_at + 2 * sizes.size() * i));
  }
  // Sizes are 16.16 fixed point, so 12 is stored as 786432. Track numbers use the same format but
  // are passed in already scaled.
  for (float s : sizes) fb::put32(t, std::uint32_t(s * 65536.0f));
  for (const auto& v : values)
    for (std::int16_t x : v) fb::put16(t, std::uint16_t(x));
  return t;
}

Bytes font_with_trak(const Bytes& trak) {
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 400, 700, 500)};
  s.upem = 2048;
  s.extra.push_back({"trak", trak});
  return fb::build(s);
}

}  // namespace

TEST(VarfontTrak, NormalTrackSortedBySize) {
  // Track 0 is the second one, so its row 10, 20 belongs to sizes 24, 12. The result is ordered by
  // size, which also swaps the values.
  const Bytes f = font_with_trak(trak_table_bytes({-65536, 0, 65536}, {24, 12}, {{-5, -6}, {10, 20}, {7, 8}}));
  auto c = trak_table(f);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->units_per_em, 2048.0f);
  EXPECT_EQ(c->points, (std::vector<std::pair<float, float>>{{12, 20}, {24, 10}}));
}

TEST(VarfontTrak, MissingOrMalformedTablesGiveNothing) {
  // Tracks exist on both sides, but none is the normal track 0.
  EXPECT_FALSE(trak_table(font_with_trak(trak_table_bytes({-65536, 65536}, {12}, {{1}, {2}}))));
  EXPECT_FALSE(trak_table(font_with_trak(trak_table_bytes({0}, {12}, {{1}}, 0x00020000))));
  EXPECT_FALSE(trak_table(font_with_trak(trak_table_bytes({0}, {12}, {{1}}, 0x00010000, 0))));
  Bytes cut = trak_table_bytes({0}, {12, 24}, {{1, 2}});
  cut.resize(cut.size() - 2);  // the last value lies outside the table
  EXPECT_FALSE(trak_table(font_with_trak(cut)));
  fb::FontDesc s;
  s.glyphs = {fb::box(0, 0, 400, 700, 500)};
  EXPECT_FALSE(trak_table(fb::build(s)));
  // A track 0 without sizes is still a valid table, so the result is present but has no points.
  auto empty = trak_table(font_with_trak(trak_table_bytes({0}, {}, {{}})));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->points.empty());
}

// Instances of Debian's Inter variable font against fontTools' instancer
// (expected outlines written by tests/tools/inter_expected.py).
TEST(VarfontInter, MatchesFontToolsInstancer) {
  const char* path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "fonts-inter-variable is not installed";
  const Bytes font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream expected(std::string(TOLVAR_TEST_DIR) + "/data/inter_instances.txt");
  ASSERT_TRUE(expected);

  std::string line;
  // The instance, glyph index, advance and contour ends carry over between lines: a location line
  // must come before its glyphs, and each glyph line before its points line.
  std::optional<Bytes> inst;
  std::size_t glyphs = 0, points = 0, exact = 0;
  std::uint16_t want_adv = 0;
  std::size_t gid = 0;
  std::vector<std::uint16_t> ends;
  while (std::getline(expected, line)) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "location") {
      std::vector<AxisSetting> settings;
      std::string kv;
      while (ls >> kv) settings.push_back({kv.substr(0, 4), std::stof(kv.substr(5))});
      inst = instance(font, settings);
      ASSERT_TRUE(inst) << line;
    } else if (word == "glyph") {
      std::string w;
      // The words around the advance are read into w and dropped; the numbers up to the end of the
      // line are contour ends.
      ls >> gid >> w >> want_adv >> w;
      ends.clear();
      std::uint16_t e;
      while (ls >> e) ends.push_back(e);
    } else if (word == "points") {
      const auto g = glyph_of(*inst, gid);
      auto simple = engine_shot::gvar::parse_simple(g.record);
      ASSERT_TRUE(simple) << gid;
      EXPECT_EQ(simple->end_points, ends) << gid;
      EXPECT_NEAR(g.advance, want_adv, 1) << gid;
      std::size_t i = 0;
      std::string p;
      while (ls >> p) {
        int x, y, on;
        ASSERT_EQ(std::sscanf(p.c_str(), "%d,%d,%d", &x, &y, &on), 3);
        ASSERT_LT(i, simple->points.size());
        // The instancer rounds each point's summed delta half away from zero
        // before adding it; fontTools rounds the moved coordinate half up.
        // The two differ by one unit where a delta ends in exactly .5.
        EXPECT_NEAR(simple->points[i].x, x, 1) << "glyph " << gid << " point " << i;
        EXPECT_NEAR(simple->points[i].y, y, 1) << "glyph " << gid << " point " << i;
        EXPECT_EQ(simple->points[i].on_curve, on == 1);
        exact += simple->points[i].x == x && simple->points[i].y == y;
        ++i;
        ++points;
      }
      // The loop only visits expected points, so this catches extra points in the instance.
      EXPECT_EQ(i, simple->points.size());
      ++glyphs;
    }
  }
  // Without a fixed count, an empty or shortened data file would pass with nothing compared.
  EXPECT_EQ(glyphs, 33u);
  // Every other point matches exactly (about 93% here; the rest are halves).
  EXPECT_GE(double(exact), 0.9 * double(points)) << exact << " of " << points;
}
