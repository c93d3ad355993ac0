#pragma once
// Internals shared by the rasteriser and the SVG shape painter: the scanline
// walk of fill_contours, reusable with a per-span callback.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core_layout/svg.h"
#include "vector_num.h"

namespace core_layout::svg::detail {

struct Crossing {
  float x;
  int winding;
};

struct Edge {
  float y_min, y_max, x_at_min, slope;
  int winding;
};

// Stable ascending sort by x: insertion sort for short lists.
inline void sort_crossings(std::vector<Crossing>& v) {
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      Crossing key = v[i];
      std::size_t j = i;
      while (j > 0 && v[j - 1].x > key.x) {
        v[j] = v[j - 1];
        --j;
      }
      v[j] = key;
    }
  } else {
    std::stable_sort(v.begin(), v.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
  }
}

// Row range [first, last) covering [lo, hi), clamped to the canvas.
inline std::pair<std::int64_t, std::int64_t> row_range(float lo, float hi, std::uint32_t height) {
  std::int64_t first = vec_detail::clamp_index(std::floor(std::fmax(lo, 0.0f)), height);
  std::int64_t last = vec_detail::clamp_index(std::ceil(std::fmin(hi, static_cast<float>(height))), height);
  return {first, last};
}

// Column range [c0, c1) of the inside interval [xa, xb).
inline std::pair<std::int64_t, std::int64_t> span_columns(float xa, float xb, std::uint32_t width) {
  std::int64_t c0 = vec_detail::clamp_index(std::round(std::fmax(xa, 0.0f)), width);
  std::int64_t c1 = vec_detail::clamp_index(std::round(std::fmin(xb, static_cast<float>(width))), width);
  return {c0, c1};
}

// Walks the covered spans of the contours (user units, implicitly closed) under
// the even-odd or non-zero rule, calling span(y, c0, c1) for each inside run
// of pixel columns [c0, c1) of row y.
template <typename Span>
void scan_contours(const Canvas& canvas, std::span<const Contour> contours, bool even_odd, Span&& span) {
  std::vector<Edge> edges;
  float lo = INFINITY, hi = -INFINITY;
  for (const Contour& contour : contours) {
    if (contour.size() < 2) continue;
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const Point& a = contour[i];
      const Point& b = contour[(i + 1) % contour.size()];
      float xa = a.first * canvas.scale + canvas.offset_x, ya = a.second * canvas.scale + canvas.offset_y;
      float xb = b.first * canvas.scale + canvas.offset_x, yb = b.second * canvas.scale + canvas.offset_y;
      if (std::fabs(yb - ya) < 0.000001f) continue;
      Edge e;
      if (ya < yb) e = {ya, yb, xa, (xb - xa) / (yb - ya), 1};
      else e = {yb, ya, xb, (xa - xb) / (ya - yb), -1};
      if (e.y_min < lo) lo = e.y_min;
      if (e.y_max > hi) hi = e.y_max;
      edges.push_back(e);
    }
  }
  if (edges.empty()) return;
  auto [first, last] = row_range(lo, hi, canvas.height);
  std::vector<Crossing> xs;
  for (std::int64_t y = first; y < last; ++y) {
    const float yc = static_cast<float>(y) + 0.5f;
    xs.clear();
    for (const Edge& e : edges)
      if (e.y_min <= yc && yc < e.y_max) {
        float x = (yc - e.y_min) * e.slope + e.x_at_min;
        if (!std::isnan(x)) xs.push_back({x, e.winding});
      }
    if (xs.size() < 2) continue;
    sort_crossings(xs);
    int sum = 0;
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
      sum += xs[k].winding;
      bool inside = even_odd ? (sum & 1) != 0 : sum != 0;
      if (!inside) continue;
      auto [c0, c1] = span_columns(xs[k].x, xs[k + 1].x, canvas.width);
      if (c0 < c1) span(y, c0, c1);
    }
  }
}

}  // namespace core_layout::svg::detail
