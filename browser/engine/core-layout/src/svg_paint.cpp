// Painting of one SVG shape: colour or gradient fill, then the stroke.
#include <cmath>

#include "core_layout/svg.h"
#include "svg_internal.h"
#include "vector_num.h"

namespace core_layout::svg {

namespace {

// The comparison is exact, so a matrix that is off by a rounding error is mapped like any other.
bool is_identity(const std::array<float, 6>& m) {
  return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

// The colour of the sorted stops at t, channels interpolated in straight sRGB.
std::uint32_t color_at(const std::vector<GradientStop>& stops, float t) {
  // With no stops the colour is fully transparent, which fill_gradient then skips.
  if (stops.empty()) return 0;
  if (t <= stops.front().offset) return stops.front().color;
  if (t >= stops.back().offset) return stops.back().color;
  for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
    const GradientStop& a = stops[k];
    const GradientStop& b = stops[k + 1];
    if (!(a.offset <= t && t <= b.offset)) continue;
    const float span = b.offset - a.offset;
    // Nearly coincident stops would divide by almost zero, so the earlier colour is taken.
    // Otherwise a channel going from 0 to 200 over offsets 0 to 1 gives 50 at t = 0.25.
    const float f = span < 0.000001f ? 0.0f : (t - a.offset) / span;
    std::uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) {
      const float ca = static_cast<float>((a.color >> (8 * ch)) & 0xFF);
      const float cb = static_cast<float>((b.color >> (8 * ch)) & 0xFF);
      out |= static_cast<std::uint32_t>(vec_detail::round_byte(ca + f * (cb - ca))) << (8 * ch);
    }
    return out;
  }
  // Only NaN gets here: if the first offset is below t and the last above it, some neighbouring
  // pair brackets t.
  return stops.back().color;
}

// Measures the bounding box of all points in user units, then lets scan_contours find the covered
// runs and colours them pixel by pixel through color_at and blend.
void fill_gradient(Canvas& canvas, std::span<const Contour> contours, const SvgGradient& g, float opacity,
                   bool even_odd) {
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  bool any = false;
  for (const Contour& c : contours)
    for (const Point& p : c) {
      any = true;
      min_x = std::fmin(min_x, p.first), max_x = std::fmax(max_x, p.first);
      min_y = std::fmin(min_y, p.second), max_y = std::fmax(max_y, p.second);
    }
  if (!any) return;
  // The floor keeps the divisions below finite for a shape without width or height.
  const float bw = std::fmax(max_x - min_x, 0.001f), bh = std::fmax(max_y - min_y, 0.001f);
  const auto& geo = g.geometry;
  detail::scan_contours(canvas, contours, even_odd, [&](std::int64_t y, std::int64_t c0, std::int64_t c1) {
    // Undoes the canvas mapping at the pixel centre: with scale 2 and offset 10, row 30 gives
    // (30.5 - 10) / 2 = 10.25.
    float v = (static_cast<float>(y) + 0.5f - canvas.offset_y) / canvas.scale;
    if (!g.user_space) v = (v - min_y) / bh;
    for (std::int64_t x = c0; x < c1; ++x) {
      float u = (static_cast<float>(x) + 0.5f - canvas.offset_x) / canvas.scale;
      if (!g.user_space) u = (u - min_x) / bw;
      float t;
      if (g.radial) {
        const float du = u - geo[0], dv = v - geo[1];
        t = std::sqrt(du * du + dv * dv) / std::fmax(geo[2], 0.001f);
      } else {
        const float gx = geo[2] - geo[0], gy = geo[3] - geo[1];
        // Projects the point onto the gradient axis: with an axis from (0, 0) to (10, 0), u = 2.5
        // gives 25 / 100 = 0.25.
        t = ((u - geo[0]) * gx + (v - geo[1]) * gy) / std::fmax(gx * gx + gy * gy, 0.000001f);
        t = std::fmax(t, 0.0f);
      }
      // Points past the end keep the last colour. As fmin prefers a number to NaN, color_at gets a
      // valid t.
      t = std::fmin(t, 1.0f);
      const std::uint32_t c = color_at(g.stops, t);
      const std::uint32_t a = vec_detail::trunc_byte(static_cast<float>(c >> 24) * opacity);
      if (a == 0) continue;
      blend(canvas, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), (c & 0x00FFFFFFu) | (a << 24));
    }
  });
}

}  // namespace

// A gradient takes precedence over a plain fill, and the stroke comes last so that it lies on top.
// Points are transformed up front, so the gradient box is that of the mapped shape and the
// transform does not affect the stroke width.
void paint_shape_flags(Canvas& canvas, std::span<const Contour> contours, const std::vector<bool>& closed,
                       const Ctx& ctx) {
  // Declared outside the block because contours becomes a view of it and is used until the end.
  std::vector<Contour> mapped;
  if (!is_identity(ctx.transform)) {
    const auto& m = ctx.transform;
    mapped.reserve(contours.size());
    for (const Contour& c : contours) {
      Contour out;
      out.reserve(c.size());
      for (const Point& p : c)
        out.push_back({m[0] * p.first + m[2] * p.second + m[4], m[1] * p.first + m[3] * p.second + m[5]});
      mapped.push_back(std::move(out));
    }
    contours = mapped;
  }
  if (ctx.gradient) {
    fill_gradient(canvas, contours, *ctx.gradient, ctx.opacity, ctx.even_odd);
  } else if (ctx.fill) {
    const std::uint32_t a = vec_detail::trunc_byte(static_cast<float>(*ctx.fill >> 24) * ctx.opacity);
    if (a != 0) fill_contours(canvas, contours, (*ctx.fill & 0x00FFFFFFu) | (a << 24), ctx.even_odd);
  }
  if (ctx.stroke_width > 0.0f && ctx.stroke) {
    const std::uint32_t a = vec_detail::trunc_byte(static_cast<float>(*ctx.stroke >> 24) * ctx.opacity);
    if (a == 0) return;
    const std::uint32_t color = (*ctx.stroke & 0x00FFFFFFu) | (a << 24);
    // A contour without an entry in closed is stroked as closed.
    for (std::size_t i = 0; i < contours.size(); ++i)
      stroke_polyline_styled(canvas, contours[i],
                             PolylineStroke{color, ctx.stroke_width, ctx.dashes,
                                            i >= closed.size() || closed[i] ? PathShape::Closed : PathShape::Open,
                                            ctx.round_cap ? StrokeEnds::Round : StrokeEnds::Butt});
  }
}

}  // namespace core_layout::svg
