// Dashed and dotted rings along a rounded border's centre line.
#include <gtest/gtest.h>

#include <cmath>

#include "core_paint/dashes.h"

using namespace core_paint;
using namespace core_paint::dashes;

TEST(Dashes, DottedSquareBox) {
  const auto items = ring_dashes(Rect{0, 0, 100, 50}, Radii{}, Color{1, 2, 3, 255}, true, 2);
  ASSERT_EQ(items.size(), 73u);  // L = 292, n = 73
  const auto& first = std::get<RoundRect>(items[0].v);
  EXPECT_EQ(first.rect, (Rect{0, 0, 2, 2}));  // centred on (1, 1)
  EXPECT_EQ(first.radius, Radii::all(1));
  EXPECT_EQ(std::get<RoundRect>(items[1].v).rect, (Rect{4, 0, 2, 2}));
}

TEST(Dashes, DashedSquareBox) {
  const auto items = ring_dashes(Rect{0, 0, 100, 50}, Radii{}, Color{}, false, 2);
  ASSERT_EQ(items.size(), 29u);  // k = 5: n = round(292 / 10)
  const auto& first = std::get<SolidRect>(items[0].v);
  EXPECT_NEAR(first.rect.width, 292.0f / 29.0f * 0.6f, 1e-3f);
  EXPECT_EQ(first.rect.height, 2);
  std::size_t polygons = 0;
  for (const auto& i : items) polygons += i.kind() == 13;
  EXPECT_GT(polygons, 0u);  // dashes spanning a square corner
}

TEST(Dashes, WideBorderPeriod) {
  const auto items = ring_dashes(Rect{0, 0, 100, 100}, Radii::all(20), Color{}, false, 4);
  // k = 3: dashes about twice the width, gaps about the width.
  const Ring ring = build_ring(Rect{0, 0, 100, 100}, Radii::all(20), 4);
  const float n = std::round(ring.length() / 12.0f);
  EXPECT_EQ(items.size(), static_cast<std::size_t>(n));
}

TEST(Dashes, Degenerate) {
  EXPECT_TRUE(ring_dashes(Rect{0, 0, 100, 20}, Radii{}, Color{}, false, 20).empty());
  EXPECT_TRUE(ring_dashes(Rect{0, 0, 100, 20}, Radii{}, Color{}, true, 0).empty());
  EXPECT_TRUE(ring_dashes(Rect{0, 0, 100, 20}, Radii{}, Color{}, true, NAN).empty());
}

TEST(Dashes, Subdivisions) {
  // A long dash on a big rounded ring: at most 64 steps (130 points).
  const auto big = ring_dashes(Rect{0, 0, 2000, 2000}, Radii::all(1000), Color{}, false, 100);
  std::size_t max_points = 0;
  for (const auto& i : big) {
    if (const auto* p = std::get_if<Polygon>(&i.v)) max_points = std::max(max_points, p->points.size());
  }
  EXPECT_EQ(max_points, 130u);
  // A short one bends in two steps (six points).
  const auto small = ring_dashes(Rect{0, 0, 20, 20}, Radii::all(10), Color{}, false, 0.5f);
  std::size_t min_points = 1000;
  for (const auto& i : small) {
    if (const auto* p = std::get_if<Polygon>(&i.v)) min_points = std::min(min_points, p->points.size());
  }
  EXPECT_EQ(min_points, 6u);
}

TEST(Dashes, RingAt) {
  // A 102 x 52 box with width 2: the centre line is a 100 x 50 rectangle, L = 300.
  const Ring ring = build_ring(Rect{0, 0, 102, 52}, Radii{}, 2);
  ASSERT_FLOAT_EQ(ring.length(), 300.0f);
  const auto a = ring.at(-1);
  EXPECT_FLOAT_EQ(a.position.x, 1);
  EXPECT_FLOAT_EQ(a.position.y, 2);  // distance 299: one pixel up the left edge
  const auto b = ring.at(350);
  EXPECT_FLOAT_EQ(b.position.x, 51);
  EXPECT_FLOAT_EQ(b.position.y, 1);
  EXPECT_TRUE(b.straight);
  EXPECT_FLOAT_EQ(b.normal.y, -1);
  // Rounded: 48 samples per corner, the last sample repeats the first point.
  const Ring round = build_ring(Rect{0, 0, 100, 100}, Radii::all(20), 2);
  EXPECT_EQ(round.samples.size(), 4u * 48u + 9u);
  EXPECT_EQ(round.samples.front().position, round.samples.back().position);
  EXPECT_FALSE(round.samples[2].straight);
}

TEST(Dashes, OverlappingRadiiAreScaled) {
  const Ring ring = build_ring(Rect{0, 0, 100, 100}, Radii::all(80), 2);
  ASSERT_FALSE(ring.samples.empty());
  for (const auto& s : ring.samples) {
    EXPECT_GE(s.position.x, 0.99f);
    EXPECT_LE(s.position.x, 99.01f);
  }
}
