/*
 * Checks the reading of a font's gvar table and the point deltas computed from it. Some tests hand
 * small byte arrays straight to packed_points, packed_deltas, parse_simple and be32, where a
 * missing value means the data was refused. The delta tests build a whole table with font_builder,
 * parse it and ask for the deltas of a four-point glyph at normalized axis coordinates. A delta
 * there passes through the choice of tuple, the scaling by the coordinates and the inference for
 * unlisted points before it is compared. A result holds one entry for each outline point, then
 * four for the phantom points.
 */
#include <gtest/gtest.h>

#include "engine_shot/gvar.h"
#include "engine_shot/varfont.h"
#include "font_builder.h"

using namespace engine_shot::gvar;
using Bytes = std::vector<std::uint8_t>;

namespace {

SimpleGlyph square4() {
  // One 4-point contour; the phantom points follow as 4, 5, 6, 7.
  SimpleGlyph g;
  g.end_points = {3};
  // The coordinates are picked for the inference tests: point 1 lies between points 0 and 2 on
  // both axes, while point 3 lies past point 2 in x and below point 0 in y.
  g.points = {{0, 0, true}, {50, 25, true}, {100, 100, true}, {150, -10, true}};
  return g;
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. Refused deltas come back as an empty vector, which the callers' check for size 8
// then catches.
std::vector<Delta> deltas_at(const Bytes& table, std::vector<float> coords, const SimpleGlyph& g) {
  auto gv = Gvar::parse(table);
  EXPECT_TRUE(gv.has_value());
  auto d = gv->deltas(0, coords, g);
  EXPECT_TRUE(d.has_value());
  return d.value_or(std::vector<Delta>{});
}

}  // namespace

TEST(GvarPackedPoints, CountZeroMeansAllPoints) {
  const Bytes data = {0x00};
  auto r = packed_points(data, 0, 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (std::vector<std::uint16_t>{0, 1, 2, 3, 4}));
  // The second member is the position after the data read, so only the count byte was used here.
  EXPECT_EQ(r->second, 1u);
}

TEST(GvarPackedPoints, RunsOfBytesAndWordsAccumulate) {
  // 4 points: a byte run (0, +2) then a word run (+300, +1).
  const Bytes data = {0x04, 0x01, 0x00, 0x02, 0x81, 0x01, 0x2C, 0x00, 0x01};
  auto r = packed_points(data, 0, 1000);
  ASSERT_TRUE(r);
  // Each stored number is a step from the previous point, and the sum carries on from the byte run
  // into the word run: 0, 0 + 2 = 2, 2 + 300 = 302, 302 + 1 = 303.
  EXPECT_EQ(r->first, (std::vector<std::uint16_t>{0, 2, 302, 303}));
  EXPECT_EQ(r->second, data.size());
}

TEST(GvarPackedPoints, StopsInTheMiddleOfARunAndReadsTwoByteCounts) {
  // The control byte 0x04 announces five one-byte steps, but the count of 2 ends the reading after
  // two of them. The position is then 4: count, control byte and two steps.
  const Bytes mid = {0x02, 0x04, 0x01, 0x01, 0x01, 0x01, 0x01};
  auto r = packed_points(mid, 0, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(r->second, 4u);

  // A first byte with its high bit set makes the count two bytes long: the low seven bits of 0x80
  // and then 0x02 give 2 points.
  const Bytes wide = {0x80, 0x02, 0x01, 0x05, 0x01};
  r = packed_points(wide, 0, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (std::vector<std::uint16_t>{5, 6}));
}

TEST(GvarPackedPoints, TruncatedDataGivesNothing) {
  // In turn: no count at all, a run of three steps with only one present, a two-byte count cut in
  // half, and a word step cut in half.
  EXPECT_FALSE(packed_points(Bytes{}, 0, 3));
  EXPECT_FALSE(packed_points(Bytes{0x03, 0x02, 0x01}, 0, 3));
  EXPECT_FALSE(packed_points(Bytes{0x80}, 0, 3));
  EXPECT_FALSE(packed_points(Bytes{0x01, 0x80, 0x00}, 0, 3));
}

TEST(GvarPackedDeltas, ControlBytes) {
  // Packed deltas carry no count of their own, so the caller passes the number wanted. The last
  // field is the position expected after reading.
  struct Case {
    Bytes data;
    std::size_t count;
    std::vector<std::int32_t> want;
    std::size_t used;
  };
  const Case cases[] = {
      {{0xC0}, 1, {0}, 1},                              // zero run, bit 6 ignored
      {{0x81}, 2, {0, 0}, 1},                           // two zeros
      {{0x01, 0xFF, 0x05}, 2, {-1, 5}, 3},              // signed bytes
      {{0x40, 0x80, 0x00}, 1, {-32768}, 3},             // signed words
      {{0x03, 0x01, 0x02, 0x03, 0x04}, 2, {1, 2}, 3},   // a run cut at the count
      {{0x80, 0x40, 0x01, 0x00}, 2, {0, 256}, 4},       // zeros then words
  };
  for (const auto& c : cases) {
    auto r = packed_deltas(c.data, 0, c.count);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, c.want);
    EXPECT_EQ(r->second, c.used);
  }
  // Two words are announced but the second has only one byte. Empty data is likewise refused when
  // a delta is wanted, yet accepted when none is.
  EXPECT_FALSE(packed_deltas(Bytes{0x41, 0x00, 0x01, 0x00}, 0, 2));
  EXPECT_FALSE(packed_deltas(Bytes{}, 0, 1));
  auto none = packed_deltas(Bytes{}, 0, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->first.empty());
}

TEST(GvarSimpleGlyph, DecodesFlagsRepeatsAndCoordinates) {
  // 1 contour of 3 points; flags: on-curve + both short positive, repeated twice.
  const Bytes data = {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,  // header
                      0x00, 0x02,                           // end point 2
                      0x00, 0x00,                           // no instructions
                      0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x08, 0x02,  // three flags
                      10, 20, 30,                                    // x
                      1, 2, 3};                                      // y
  auto g = parse_simple(data);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->end_points, std::vector<std::uint16_t>{2});
  ASSERT_EQ(g->points.size(), 3u);
  // Coordinates are stored as steps from the previous point, so x 10, 20, 30 becomes 10, 30, 60
  // and y 1, 2, 3 becomes 1, 3, 6.
  EXPECT_EQ(g->points[0], (GlyphPoint{10, 1, true}));
  EXPECT_EQ(g->points[1], (GlyphPoint{30, 3, true}));
  EXPECT_EQ(g->points[2], (GlyphPoint{60, 6, true}));
}

TEST(GvarSimpleGlyph, RoundTripsTheEncoder) {
  engine_shot::varfont::Outline o;
  // The steps between these points include zero (x from -300 to -300), one that fits a byte (y
  // from 0 to 5) and ones that need a word (x from 0 to -300). Point 3 opens the second contour,
  // and its step still counts from point 2.
  o.points = {{0, 0, true}, {-300, 5, false}, {-300, 700, true}, {0, 0, true}, {1000, -1000, false}};
  o.end_points = {2, 4};
  const Bytes enc = engine_shot::varfont::encode_simple(o);
  auto g = parse_simple(enc);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->end_points, o.end_points);
  ASSERT_EQ(g->points.size(), o.points.size());
  for (std::size_t i = 0; i < o.points.size(); ++i)
    EXPECT_EQ(g->points[i], (GlyphPoint{o.points[i].x, o.points[i].y, o.points[i].on_curve}));
}

TEST(GvarSimpleGlyph, RefusesCompositeEmptyAndTruncated) {
  // The first two bytes are the signed contour count: 0xFFFF is -1, which marks a composite glyph,
  // and the next record has zero contours. The third is shorter than the ten-byte header.
  EXPECT_FALSE(parse_simple(Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(parse_simple(Bytes{0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(parse_simple(Bytes{0x00}));
  // Claims 2 points but holds one flag.
  EXPECT_FALSE(parse_simple(Bytes{0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00, 0x31}));
  // Instructions longer than the data.
  EXPECT_FALSE(parse_simple(Bytes{0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x10}));
}

TEST(GvarHeader, ParsesAndRefusesShortOrWrongVersion) {
  const Bytes t = font_builder::build_gvar(2, {{1.0f, 0.0f}}, {font_builder::GlyphVar{}});
  auto g = Gvar::parse(t);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->axis_count, 2);
  EXPECT_EQ(g->shared_tuple_count, 1);
  EXPECT_EQ(g->glyph_count, 1);
  EXPECT_TRUE(g->long_offsets);
  EXPECT_EQ(g->offsets_at, 20u);
  Bytes wrong = t;
  // Byte 1 is the low byte of the big-endian major version, so this turns version 1 into version
  // 2.
  wrong[1] = 2;
  EXPECT_FALSE(Gvar::parse(wrong));
  // One byte short of the 20 that come before the offsets array.
  EXPECT_FALSE(Gvar::parse(Bytes(19, 0)));
}

TEST(GvarDeltas, AllPointsIncludingPhantomsWhenNoPointNumbersAreGiven) {
  font_builder::Tuple t;
  t.peak = {1.0f};
  t.points = std::vector<std::uint16_t>{};  // count 0: every point
  t.dx = {1, 2, 3, 4, 5, 6, 7, 8};
  t.dy = {-1, -2, -3, -4, -5, -6, -7, -8};
  const Bytes table = font_builder::build_gvar(1, {}, {font_builder::GlyphVar{{t}, std::nullopt}});
  auto d = deltas_at(table, {0.5f}, square4());
  ASSERT_EQ(d.size(), 8u);
  // With its peak at 1 and no region of its own, the tuple counts by half at 0.5. Halves of small
  // whole numbers are exact in float, so plain equality works.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(d[i], (Delta{0.5f * float(i + 1), -0.5f * float(i + 1)}));
}

TEST(GvarDeltas, InferredDeltasOfUntouchedPoints) {
  font_builder::Tuple t;
  t.peak = {1.0f};
  t.points = std::vector<std::uint16_t>{0, 2};
  t.dx = {10, 30};
  t.dy = {20, 40};
  const Bytes table = font_builder::build_gvar(1, {}, {font_builder::GlyphVar{{t}, std::nullopt}});
  auto d = deltas_at(table, {1.0f}, square4());
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[0], (Delta{10, 20}));
  // Each axis is inferred separately. In x, 50 is halfway from 0 to 100, giving 10 + 0.5 * 20 =
  // 20; in y, 25 is a quarter of the way, giving 20 + 0.25 * 20 = 25.
  EXPECT_EQ(d[1], (Delta{20, 25}));  // interpolated between points 0 and 2
  EXPECT_EQ(d[2], (Delta{30, 40}));
  EXPECT_EQ(d[3], (Delta{30, 20}));  // clamped: x beyond point 2, y below point 0
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(d[i], (Delta{0, 0}));  // phantoms are never inferred
}

TEST(GvarDeltas, OneTouchedPointMovesItsWholeContour) {
  font_builder::Tuple t;
  t.peak = {1.0f};
  t.points = std::vector<std::uint16_t>{1};
  t.dx = {7};
  t.dy = {-3};
  const Bytes table = font_builder::build_gvar(1, {}, {font_builder::GlyphVar{{t}, std::nullopt}});
  auto d = deltas_at(table, {1.0f}, square4());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(d[i], (Delta{7, -3}));
  // Phantom points belong to no contour, so the shift of the contour does not reach them.
  EXPECT_EQ(d[4], (Delta{0, 0}));
}

TEST(GvarDeltas, TupleScalars) {
  struct Case {
    float peak;
    std::optional<std::pair<float, float>> region;
    float coord;
    float want;
  };
  // Inside a region the scalar rises linearly from start to peak and falls again to the end: (0.75
  // - 0.5) / (1 - 0.5) = 0.5 on the way up, (1 - 0.75) / (1 - 0.5) = 0.5 on the way down. Without
  // a region the tuple spans zero to its peak, so a coordinate of the other sign, or past a peak
  // of 0.5, gives 0.
  const Case cases[] = {
      {1.0f, std::make_pair(0.5f, 1.0f), 1.0f, 1.0f},
      {1.0f, std::make_pair(0.5f, 1.0f), 0.75f, 0.5f},
      {1.0f, std::make_pair(0.5f, 1.0f), 0.5f, 0.0f},
      {-1.0f, std::nullopt, 0.5f, 0.0f},
      {-1.0f, std::nullopt, -0.25f, 0.25f},
      {0.5f, std::nullopt, 1.0f, 0.0f},
      {0.5f, std::nullopt, 0.5f, 1.0f},
      {1.0f, std::nullopt, 0.0f, 0.0f},
      {0.5f, std::make_pair(0.0f, 1.0f), 0.75f, 0.5f},
  };
  for (const auto& c : cases) {
    font_builder::Tuple t;
    t.peak = {c.peak};
    if (c.region) t.region.emplace(std::vector<float>{c.region->first}, std::vector<float>{c.region->second});
    // Only point 0 is listed, with a delta of 100, so its result shows the scalar directly.
    t.points = std::vector<std::uint16_t>{0};
    t.dx = {100};
    t.dy = {0};
    const Bytes table = font_builder::build_gvar(1, {}, {font_builder::GlyphVar{{t}, std::nullopt}});
    auto d = deltas_at(table, {c.coord}, square4());
    ASSERT_EQ(d.size(), 8u);
    EXPECT_FLOAT_EQ(d[0].dx, 100.0f * c.want) << c.peak << " at " << c.coord;
  }
}

TEST(GvarDeltas, AxisWithPeakZeroIsIgnoredAndMissingCoordinatesAreZero) {
  font_builder::Tuple t;
  t.peak = {0.0f, 1.0f};
  t.points = std::vector<std::uint16_t>{0};
  t.dx = {10};
  t.dy = {10};
  const Bytes table = font_builder::build_gvar(2, {}, {font_builder::GlyphVar{{t}, std::nullopt}});
  EXPECT_EQ(deltas_at(table, {0.7f, 1.0f}, square4())[0], (Delta{10, 10}));
  // The second axis gets no coordinate and counts as 0, where a peak of 1 gives the scalar 0. The
  // result is a zero delta, not a refusal.
  EXPECT_EQ(deltas_at(table, {0.7f}, square4())[0], (Delta{0, 0}));
}

TEST(GvarDeltas, SharedTuplesAndSharedPointsAndSummedTuples) {
  font_builder::Tuple a;
  // Takes its peak from entry 0 of the shared tuples and, listing no points itself, its points 0
  // and 2 from the glyph's shared list.
  a.shared = 0;
  a.dx = {4, 8};
  a.dy = {0, 0};
  font_builder::Tuple b;
  b.peak = {1.0f};
  b.points = std::vector<std::uint16_t>{0, 0};  // listed twice: the later delta counts
  b.dx = {1, 2};
  b.dy = {3, 4};
  font_builder::GlyphVar gv{{a, b}, std::vector<std::uint16_t>{0, 2}};
  const Bytes table = font_builder::build_gvar(1, {{1.0f}}, {gv});
  auto d = deltas_at(table, {1.0f}, square4());
  // Tuple b leaves point 0 with (2, 4). As the only point it touches, that moves the whole
  // contour, so each sum below adds (2, 4) to the first tuple's delta.
  EXPECT_EQ(d[0], (Delta{4 + 2, 4}));
  EXPECT_EQ(d[2], (Delta{8 + 2, 4}));
  EXPECT_EQ(d[1], (Delta{6 + 2, 4}));  // interpolated first tuple plus the whole-contour second
}

TEST(GvarDeltas, UnvariedGlyphs) {
  font_builder::Tuple t;
  t.shared = 1;  // equal to the shared tuple count
  t.dx = {1, 1, 1, 1, 1, 1, 1, 1};
  t.dy = {1, 1, 1, 1, 1, 1, 1, 1};
  const Bytes bad_shared = font_builder::build_gvar(1, {{1.0f}}, {font_builder::GlyphVar{{t}, std::nullopt}});
  auto g = Gvar::parse(bad_shared);
  ASSERT_TRUE(g);
  const std::vector<float> one = {1.0f};
  EXPECT_FALSE(g->deltas(0, one, square4()));
  EXPECT_FALSE(g->deltas(1, one, square4()));  // glyph id at glyphCount

  // Equal start and end offsets: no data for the glyph.
  const Bytes empty = font_builder::build_gvar(1, {}, {font_builder::GlyphVar{}});
  EXPECT_FALSE(Gvar::parse(empty)->deltas(0, one, square4()));

  // Deltas that run past the glyph's data.
  font_builder::Tuple ok;
  ok.peak = {1.0f};
  ok.dx = {1, 1, 1, 1, 1, 1, 1, 1};
  ok.dy = {1, 1, 1, 1, 1, 1, 1, 1};
  Bytes cut = font_builder::build_gvar(1, {}, {font_builder::GlyphVar{{ok}, std::nullopt}});
  auto full = Gvar::parse(cut)->deltas(0, one, square4());
  // The uncut table must give deltas first, so that the refusal below can only come from the cut.
  ASSERT_TRUE(full);
  cut.resize(cut.size() - 6);
  // Shorten the glyph's end offset to match.
  const std::uint32_t end = (std::uint32_t(cut[24]) << 24 | std::uint32_t(cut[25]) << 16 |
                             std::uint32_t(cut[26]) << 8 | cut[27]) - 6;
  cut[24] = std::uint8_t(end >> 24), cut[25] = std::uint8_t(end >> 16), cut[26] = std::uint8_t(end >> 8),
  cut[27] = std::uint8_t(end);
  EXPECT_FALSE(Gvar::parse(cut)->deltas(0, one, square4()));
}

TEST(GvarDeltas, NoTuplesGiveZeroDeltas) {
  // A glyph record with tuple count 0 but 4 bytes of header.
  Bytes t = font_builder::build_gvar(1, {}, {font_builder::GlyphVar{}});
  // Rewrite: glyph data of 4 bytes "00 00 00 04".
  t[24] = 0, t[25] = 0, t[26] = 0, t[27] = 4;
  // The first two bytes are the tuple count 0, the last two the offset to the serialized data. The
  // end offset of 4 set above makes the record non-empty.
  t.insert(t.end(), {0, 0, 0, 4});
  const std::vector<float> one = {1.0f};
  auto d = Gvar::parse(t)->deltas(0, one, square4());
  ASSERT_TRUE(d);
  // Unlike an empty record, which gives no value, this one gives eight zeros: four points and four
  // phantoms.
  EXPECT_EQ(*d, std::vector<Delta>(8));
}

TEST(GvarInterp, EqualReferenceCoordinatesUseTheFirst) {
  SimpleGlyph g;
  g.end_points = {2};
  g.points = {{10, 0, true}, {10, 0, true}, {10, 0, true}};
  const std::vector<Delta> d = {{1, 0}, {0, 0}, {5, 0}};
  EXPECT_EQ(interp(g, d, 0, 2, 1, false), 1.0f);
  g.points[1].x = 11;
  EXPECT_EQ(interp(g, d, 0, 2, 1, false), 5.0f);
}

TEST(GvarBe32, InsideOnly) {
  const Bytes d = {1, 2, 3, 4, 5};
  EXPECT_EQ(be32(d, 0), 0x01020304u);
  // Offset 1 is the last with four bytes left out of five.
  EXPECT_EQ(be32(d, 1), 0x02030405u);
  EXPECT_FALSE(be32(d, 2));
  EXPECT_FALSE(be32(d, 100));
}
