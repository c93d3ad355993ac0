// Gradient colour lookup and the linear, radial and conic fills.
#include <algorithm>
#include <cmath>

#include "core_paint/raster.h"
#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;


Color detail::gradient_color_at_linear(std::span<const GradientStop> stops, float t) {
  return gradient_color_at(stops, t);
}

// Outside the stop range the nearest end colour is used. Inside it the first pair that brackets t
// wins, so with stops at 0, 0.5, 0.5 and 1, t = 0.5 is resolved by the first pair.
Color gradient_color_at(std::span<const GradientStop> stops, float t) {
  if (stops.empty()) return Color{0, 0, 0, 0};
  const GradientStop& first = stops.front();
  const GradientStop& last = stops.back();
  if (t <= first.pos) return first.color;
  if (t >= last.pos) return last.color;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    if (stops[i].pos <= t && t <= stops[i + 1].pos) return interpolate_stops(stops[i], stops[i + 1], t);
  }
  // Reached when comparisons fail, as they do for a NaN t.
  return last.color;
}

namespace {

// The clip and span shared by the three fills; `param` maps a pixel centre to t.
template <class Param>
void fill_gradient(Framebuffer& fb, std::span<const GradientStop> stops, const Radii& radius,
                   float x, float y, float w, float h, Param param) {
  if (stops.empty()) return;
  Target t = Target::of(fb);
  if (!t.pixels) return;
  const Span rows = span_ceil(y, y + h, t.height);
  const Span cols = span_ceil(x, x + w, t.width);
  if (rows.empty() || cols.empty()) return;
  const std::optional<float> uni = radius.uniform_circular();
  const float ur = uni ? uniform_radius(*uni, w, h) : 0.0f;
  // The general radii are prepared only when the corners are not uniform circles, since the loop
  // then reads gr and otherwise ur.
  const Radii gr = uni ? Radii{} : normalized_radii(radius, w, h);
  const StopLookup lookup(stops);
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    const float py = float(yy) + 0.5f;
    for (std::uint32_t xx = cols.lo; xx < cols.hi; ++xx) {
      const float px = float(xx) + 0.5f;
      const float cov =
          uni ? uniform_coverage(ur, px, py, x, y, w, h) : general_coverage(gr, px, py, x, y, w, h);
      // Clipped pixels are dropped before param runs, which saves the square root or arctangent.
      if (cov == 0.0f) continue;
      t.blend(xx, yy, lookup.at(param(px, py)), cov_byte(cov));
    }
  }
}

}  // namespace

// The gradient runs along (sin, -cos), so 0 degrees points up and 90 points right. All four
// corners are projected on that axis, and the lowest and highest projections become t = 0 and t =
// 1. At 90 degrees over a box from x = 0 to 200, a pixel centre at 50 gets t = 0.25.
void Framebuffer::fill_linear_gradient(std::span<const GradientStop> stops, const Radii& radius,
                                       float x, float y, float w, float h, float angle) {
  const float th = angle * 0.017453292f;
  const float sn = std::sin(th);
  const float cs = std::cos(th);
  const float p0 = x * sn - y * cs;
  const float p1 = (x + w) * sn - y * cs;
  const float p2 = x * sn - (y + h) * cs;
  const float p3 = (x + w) * sn - (y + h) * cs;
  const float lo = fminf_(fminf_(p0, p1), fminf_(p2, p3));
  const float hi = fmaxf_(fmaxf_(p0, p1), fmaxf_(p2, p3));
  // The lower limit keeps the division in the lambda defined when the box has no length along the
  // axis.
  const float span = fmaxf_(hi - lo, 0.001f);
  fill_gradient(*this, stops, radius, x, y, w, h, [=](float px, float py) {
    return clampf((px * sn - py * cs - lo) / span, 0.0f, 1.0f);
  });
}

// Centre and extent are fractions of the box. With a width of 200 and a horizontal extent of 0.5,
// rx is 100, so a point 50 to the right of the centre gets t = 0.5; beyond the ellipse t stays at
// 1.
void Framebuffer::fill_radial_gradient(const RadialGradient& g) {
  const auto [x, y, w, h] = g.rect;
  const float cx = x + g.center.x * w;
  const float cy = y + g.center.y * h;
  // Extents are kept above zero because both are divisors.
  const float rx = fmaxf_(g.extent.x * w, 0.001f);
  const float ry = fmaxf_(g.extent.y * h, 0.001f);
  fill_gradient(*this, g.stops, g.radius, x, y, w, h, [=](float px, float py) {
    const float dx = (px - cx) / rx;
    const float dy = (py - cy) / ry;
    return fminf_(1.0f, std::sqrt(dx * dx + dy * dy));
  });
}

void Framebuffer::fill_conic_gradient(const ConicGradient& g) {
  const auto [x, y, w, h] = g.rect;
  const float cx = x + g.center.x * w;
  const float cy = y + g.center.y * h;
  const float from_deg = g.from_deg;
  fill_gradient(*this, g.stops, g.radius, x, y, w, h, [=](float px, float py) {
    // Passing dx first and the negated dy second puts zero degrees straight up and makes angles
    // grow clockwise, as y points down.
    const float phi = std::atan2(px - cx, -(py - cy)) * 57.29578f - from_deg;
    // The inner fmod and the added turn bring negative angles into range: -90 becomes 270, so t =
    // 0.75. The outer fmod removes the extra turn from angles that were already positive.
    const float a = std::fmod(std::fmod(phi, 360.0f) + 360.0f, 360.0f) / 360.0f;
    return a >= 1.0f ? a - 1.0f : a;
  });
}

}  // namespace core_paint::raster
