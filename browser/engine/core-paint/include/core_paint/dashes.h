#pragma once
// Dashed and dotted borders of uniform width on rounded boxes: the border's
// centre line sampled as a closed polyline, with dashes and dots placed along
// it so that they follow the corner curves.
#include <vector>

#include "core_paint/display_list.h"

namespace core_paint::dashes {

// Curve samples per rounded corner.
inline constexpr int CORNER_SAMPLES = 48;

struct RingSample {
  Point position;
  Point normal;     // unit outward normal
  float distance = 0;  // arc length from the first sample
  bool straight = false;  // end point of a straight edge
};

// The centre line as a closed polyline in clockwise order; the last sample
// repeats the first point at the total length.
struct Ring {
  std::vector<RingSample> samples;

  struct At {
    Point position;
    Point normal;
    bool straight = false;
  };
  float length() const { return samples.empty() ? 0.0f : samples.back().distance; }
  // Position, unit normal and straight flag at a distance (wrapped modulo the length).
  At at(float distance) const;
};

// The centre-line ring of a border of width `width` on `rect` with `radius`;
// empty when the border leaves no room.
Ring build_ring(const Rect& rect, const Radii& radius, float width);

// The items of a dashed (SolidRect or Polygon dashes) or dotted (circular
// RoundRect dots) ring; empty when nothing can be drawn. A ring that would need
// more than MAX_RING_DASHES dashes or dots is drawn as one solid RoundRing.
inline constexpr float MAX_RING_DASHES = 100000.0f;
std::vector<DisplayItem> ring_dashes(const Rect& rect, const Radii& radius, Color color, bool dotted, float width);

}  // namespace core_paint::dashes
