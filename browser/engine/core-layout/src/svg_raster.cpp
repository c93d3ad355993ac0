// Scanline rasteriser: polygon filling, stroking and compositing on the
// supersampled canvas shared by the SVG renderer and the canvas replayer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core_layout/svg.h"
#include "svg_internal.h"
#include "vector_num.h"

namespace core_layout::svg {

namespace {

using vec_detail::clamp_index;
using vec_detail::round_byte;
using detail::Crossing;
using detail::row_range;
using detail::sort_crossings;
using detail::span_columns;

// Straight-alpha source-over of `color` onto one RGBA pixel.
inline void composite(std::uint8_t* p, std::uint32_t color) {
  float as = static_cast<float>(color >> 24) / 255.0f;
  if (!(as > 0.0f)) return;
  float ad = static_cast<float>(p[3]) / 255.0f;
  // Coverage left by both layers: alpha 0.5 over alpha 0.5 gives 0.5 * 0.5 + 0.5 = 0.75.
  float ao = (1.0f - as) * ad + as;
  if (!(ao > 0.0f)) return;
  for (int ch = 0; ch < 3; ++ch) {
    float cs = static_cast<float>((color >> (8 * ch)) & 0xFF);
    float cd = static_cast<float>(p[ch]);
    // Colours are stored unmultiplied, hence the division by the resulting alpha. A channel of 200
    // at alpha 0.5 over an opaque 100 gives (100 + 50) / 1 = 150.
    p[ch] = round_byte((cs * as + cd * ad * (1.0f - as)) / ao);
  }
  p[3] = round_byte(ao * 255.0f);
}

// Tests the pixel centre against the clip rectangle in canvas pixels, with both edges included.
// Without a clip every pixel passes.
inline bool clip_allows(const Canvas& c, std::int64_t x, std::int64_t y) {
  if (!c.clip) return true;
  float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  return c.clip->x0 <= cx && cx <= c.clip->x1 && c.clip->y0 <= cy && cy <= c.clip->y1;
}

bool pixels_ok(const Canvas& c) {
  // The cast makes the whole product size_t, so large dimensions do not wrap at 32 bits.
  return c.pixels.size() >= static_cast<std::size_t>(c.width) * c.height * 4;
}

// Paints the columns [c0, c1) of row y. An opaque colour is written as it is
// (what compositing it gives); for a translucent one, a pixel equal to the one
// before it takes the same result, so runs over one background composite once.
void fill_columns(Canvas& c, std::int64_t y, std::int64_t c0, std::int64_t c1, std::uint32_t color) {
  // Nothing is checked here: callers must have passed pixels_ok and clamped the row and columns to
  // the canvas.
  std::uint8_t* row = c.pixels.data() + static_cast<std::size_t>(y) * c.width * 4;
  if (c.clip) {
    // Clipped rows are tested and composited pixel by pixel, without the shortcuts below.
    for (std::int64_t x = c0; x < c1; ++x)
      if (clip_allows(c, x, y)) composite(row + x * 4, color);
    return;
  }
  if ((color >> 24) == 0xFF) {
    const std::uint8_t px[4] = {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                                static_cast<std::uint8_t>(color >> 16), 0xFF};
    for (std::int64_t x = c0; x < c1; ++x) std::memcpy(row + x * 4, px, 4);
    return;
  }
  std::uint32_t last_in = 0, last_out = 0;
  bool have_last = false;
  for (std::int64_t x = c0; x < c1; ++x) {
    std::uint8_t* p = row + x * 4;
    // Holds the pixel as it was before compositing, since that is what the next pixel is compared
    // with.
    std::uint32_t in;
    std::memcpy(&in, p, 4);
    if (have_last && in == last_in) {
      std::memcpy(p, &last_out, 4);
      continue;
    }
    composite(p, color);
    last_in = in;
    std::memcpy(&last_out, p, 4);
    have_last = true;
  }
}

// Cosines of 0 to 330 degrees in steps of 30; SIN30 holds the sines at the same indices.
constexpr float COS30[12] = {1.0f, 0.8660254f, 0.5f, 0.0f, -0.5f, -0.8660254f,
                             -1.0f, -0.8660254f, -0.5f, 0.0f, 0.5f, 0.8660254f};
constexpr float SIN30[12] = {0.0f, 0.5f, 0.8660254f, 1.0f, 0.8660254f, 0.5f,
                             0.0f, -0.5f, -0.8660254f, -1.0f, -0.8660254f, -0.5f};

// Approximates a circle by a twelve-sided polygon with its corners on the circle. Centre and
// radius are in canvas pixels.
void disc(Canvas& c, float cx, float cy, float r, std::uint32_t color) {
  Point pts[12];
  for (int k = 0; k < 12; ++k) pts[k] = {cx + r * COS30[k], cy + r * SIN30[k]};
  fill_device_polygon(c, pts, color);
}

// The floor turns zero and negative entries into a tiny positive length, so each dash step has
// something to consume.
float dash_value(std::span<const float> dashes, std::size_t i) { return std::fmax(dashes[i], 0.000001f); }

// Moves to the next dash value.
void next_dash(std::span<const float> dashes, DashState& s) {
  // The flag flips on every step whatever the index, so {5, 3, 2} draws 5, skips 3, draws 2 and
  // then skips 5.
  s.index = (s.index + 1) % dashes.size();
  s.remaining = dash_value(dashes, s.index);
  s.drawing = !s.drawing;
}

// Advances the dash state by `distance` user units without drawing. Whole
// pattern cycles are skipped arithmetically, so the cost does not grow with the
// distance.
void fast_forward(std::span<const float> dashes, DashState& s, double distance) {
  const std::size_t n = dashes.size();
  double cycle = 0.0;
  for (std::size_t i = 0; i < n; ++i) cycle += dash_value(dashes, i);
  if (n % 2 == 1) cycle *= 2.0;  // odd lists swap dash and gap on every pass
  // Consumes the distance one dash at a time, for a limited number of steps, and can stop early
  // where a drawn first dash is still whole.
  auto walk = [&](std::size_t max_steps, bool stop_at_cycle_start) {
    for (std::size_t step = 0; step < max_steps && distance > 0.0; ++step) {
      if (stop_at_cycle_start && s.index == 0 && s.drawing && s.remaining == dash_value(dashes, 0)) return;
      double t = std::isnan(s.remaining) ? distance : std::min<double>(distance, s.remaining);
      s.remaining = static_cast<float>(s.remaining - t);
      distance -= t;
      if (!(s.remaining > 0.000001f)) next_dash(dashes, s);
    }
  };
  // Aligns the state with the start of a cycle first, since only from there does removing whole
  // cycles leave the state unchanged.
  walk(2 * n + 2, true);
  if (!(distance > 0.0)) return;
  // For dashes {4, 2} and distance 100 from a cycle start, 100 mod 6 leaves 4, which uses up the
  // dash and ends at the start of the gap.
  if (std::isfinite(cycle) && cycle > 0.0 && std::isfinite(distance)) distance = std::fmod(distance, cycle);
  walk(4 * n + 8, false);
}

// The parameter range [s0, s1] of the device segment a->b inside the rectangle
// [-m, w+m] x [-m, h+m]; false when it misses the rectangle.
bool visible_range(float ax, float ay, float bx, float by, float w, float h, float m, float& s0, float& s1) {
  s0 = 0.0f, s1 = 1.0f;
  const float dx = bx - ax, dy = by - ay;
  // Each side of the rectangle is the condition p * s <= q on the segment parameter s.
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {ax + m, w + m - ax, ay + m, h + m - ay};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side, so it lies wholly within or wholly beyond it.
    if (p[i] == 0.0f) {
      if (q[i] < 0.0f) return false;
      continue;
    }
    float r = q[i] / p[i];
    // A negative p means the segment enters across this side, a positive one that it leaves. From
    // x = -10 to 10 with m = 0, the left side gives r = -10 / -20 = 0.5, so the visible part
    // starts halfway.
    if (p[i] < 0.0f) s0 = std::fmax(s0, r);
    else s1 = std::fmin(s1, r);
  }
  return s0 <= s1;
}

}  // namespace

// All bytes start at zero, so the canvas is fully transparent.
Canvas Canvas::blank(std::uint32_t width, std::uint32_t height, float scale, float offset_x, float offset_y) {
  Canvas c;
  c.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  c.width = width;
  c.height = height;
  c.scale = scale;
  c.offset_x = offset_x;
  c.offset_y = offset_y;
  return c;
}

// Averages each 2 x 2 block of the canvas into one output pixel, so the canvas is expected to be
// twice the output size in both directions.
std::vector<std::uint8_t> Canvas::downsample(std::uint32_t out_w, std::uint32_t out_h) const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * out_h * 4, 0);
  // When the canvas covers every sample, the per-sample bounds test can be skipped. The 64-bit
  // factor keeps the doubling from wrapping.
  const bool whole = pixels_ok(*this) && width >= 2ull * out_w && height >= 2ull * out_h;
  auto at = [&](std::uint64_t x, std::uint64_t y, int ch) -> unsigned {
    // Samples beyond the canvas count as zero but still belong to the average of four.
    if (!whole && (x >= width || y >= height || (y * width + x) * 4 + 3 >= pixels.size())) return 0;
    return pixels[(y * width + x) * 4 + ch];
  };
  for (std::uint64_t y = 0; y < out_h; ++y)
    for (std::uint64_t x = 0; x < out_w; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        unsigned sum = at(2 * x, 2 * y, ch) + at(2 * x + 1, 2 * y, ch) + at(2 * x, 2 * y + 1, ch) +
                       at(2 * x + 1, 2 * y + 1, ch);
        // The shift divides by four and rounds down: 255 + 255 + 0 + 0 = 510 becomes 127.
        out[(y * out_w + x) * 4 + ch] = static_cast<std::uint8_t>(sum >> 2);
      }
  return out;
}

void fill_contours(Canvas& canvas, std::span<const Contour> contours, std::uint32_t color, bool even_odd) {
  // The buffer size is checked once here because fill_columns writes without checking.
  if ((color >> 24) == 0 || !pixels_ok(canvas)) return;
  detail::scan_contours(canvas, contours, even_odd, [&](std::int64_t y, std::int64_t c0, std::int64_t c1) {
    fill_columns(canvas, y, c0, c1, color);
  });
}

// Fills a polygon given in canvas pixels, with no scale or offset applied, under the even-odd
// rule. The last point is joined to the first.
void fill_device_polygon(Canvas& canvas, std::span<const Point> pts, std::uint32_t color) {
  if ((color >> 24) == 0 || pts.size() < 2 || !pixels_ok(canvas)) return;
  float lo = INFINITY, hi = -INFINITY;
  for (const Point& p : pts) {
    if (p.second < lo) lo = p.second;
    if (p.second > hi) hi = p.second;
  }
  auto [first, last] = row_range(lo, hi, canvas.height);
  std::vector<Crossing> xs;
  for (std::int64_t y = first; y < last; ++y) {
    const float yc = static_cast<float>(y) + 0.5f;
    xs.clear();
    for (std::size_t i = 0; i < pts.size(); ++i) {
      auto [xa, ya] = pts[i];
      auto [xb, yb] = pts[(i + 1) % pts.size()];
      // One end of the range is open, so a vertex exactly on the scanline counts once where the
      // outline passes through it. At yc = 5.5, an edge from 0 to 5.5 matches and the next one,
      // from 5.5 to 9, does not. Horizontal edges never match, so the division below is not by
      // zero.
      if ((ya < yc && yb >= yc) || (ya >= yc && yb < yc)) {
        float x = (xb - xa) * ((yc - ya) / (yb - ya)) + xa;
        if (!std::isnan(x)) xs.push_back({x, 0});
      }
    }
    sort_crossings(xs);
    // Sorted crossings are taken in pairs, entering and leaving; a crossing left over without a
    // partner is ignored.
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      auto [c0, c1] = span_columns(xs[k].x, xs[k + 1].x, canvas.width);
      fill_columns(canvas, y, c0, c1, color);
    }
  }
}

void blend(Canvas& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t color) {
  // The coordinates are unsigned, so only the upper bounds need testing.
  if (x >= canvas.width || y >= canvas.height || !pixels_ok(canvas)) return;
  if (!clip_allows(canvas, x, y)) return;
  composite(canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + x) * 4, color);
}

// Draws the segment as a rectangle around its centre line. The end points are in user units, while
// the pen's half width is already in canvas pixels.
void stroke_segment(const SegmentPen& pen, Canvas& canvas, float x0, float y0, float x1, float y1) {
  const float ax = x0 * canvas.scale + canvas.offset_x, ay = y0 * canvas.scale + canvas.offset_y;
  const float bx = x1 * canvas.scale + canvas.offset_x, by = y1 * canvas.scale + canvas.offset_y;
  const float dx = bx - ax, dy = by - ay;
  // The floor avoids dividing by zero. A segment without length then has a zero normal and an
  // empty rectangle, so only a round pen leaves a mark.
  const float len = std::fmax(std::sqrt(dx * dx + dy * dy), 0.000001f);
  const float h = pen.half_width;
  // Normal of the segment, scaled to the half width: dx = 10, dy = 0 and h = 2 give (0, 2), so the
  // corners lie 2 pixels to either side.
  const float nx = -dy / len * h, ny = dx / len * h;
  const Point quad[4] = {{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}};
  fill_device_polygon(canvas, quad, pen.color);
  if (pen.round) {
    disc(canvas, ax, ay, h, pen.color);
    disc(canvas, bx, by, h, pen.color);
  }
}

// Draws one segment dash by dash and leaves the state where the pattern stands at its end, ready
// for the next segment of the same line.
void stroke_dashed_segment(const SegmentPen& pen, std::span<const float> dashes, Canvas& canvas, DashState& state,
                           Point from, Point to) {
  const auto [x0, y0] = from;
  const auto [x1, y1] = to;
  if (dashes.empty()) return;
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  const float len = std::sqrt(len2);
  // The second test also catches NaN coordinates, for which the first comparison is false.
  if (len <= 0.000001f || !(len2 > 0.0f)) return;

  // Only the stretch of the segment near the canvas is walked dash by dash; the
  // pattern is carried arithmetically across the rest.
  float s0 = 0.0f, s1 = 1.0f;
  {
    const float ax = x0 * canvas.scale + canvas.offset_x, ay = y0 * canvas.scale + canvas.offset_y;
    const float bx = x1 * canvas.scale + canvas.offset_x, by = y1 * canvas.scale + canvas.offset_y;
    // Widens the canvas rectangle by the half width, so a dash whose centre line is just outside
    // but whose body reaches in is still drawn.
    const float margin = pen.half_width + 2.0f;
    if (!visible_range(ax, ay, bx, by, static_cast<float>(canvas.width), static_cast<float>(canvas.height), margin,
                       s0, s1)) {
      // An invisible segment still uses up pattern length; otherwise the dashes after it would
      // shift.
      fast_forward(dashes, state, len);
      return;
    }
  }
  float p = 0.0f;
  if (s0 > 0.0f) {
    p = s0 * len;
    fast_forward(dashes, state, p);
  }
  const float stop = s1 < 1.0f ? s1 * len : len;
  std::size_t stalled = 0;
  while (true) {
    // The counter lives in the shared state, so the limit covers the whole polyline rather than
    // each segment.
    if (state.steps >= MAX_DASH_STEPS) return;
    ++state.steps;
    // A step ends at the end of the dash or of the segment, whichever comes first.
    const float t = std::fmin(len - p, state.remaining);
    if (state.drawing && t > 0.0f) {
      const float fa = p / len, fb = (p + t) / len;
      stroke_segment(pen, canvas, x0 + dx * fa, y0 + dy * fa, x0 + dx * fb, y0 + dy * fb);
    }
    state.remaining -= t;
    // The small threshold treats a rounding remainder as a finished dash.
    if (state.remaining <= 0.000001f) next_dash(dashes, state);
    if (!(p + t < len)) return;
    const float next = p + t;
    // A position too large for the dash lengths to move it in 32-bit floats:
    // once a whole pattern pass made no progress, the segment is given up.
    if (next == p) {
      if (++stalled > 2 * dashes.size() + 2) return;
    } else {
      stalled = 0;
    }
    p = next;
    if (p >= stop) {
      // Past the visible part, the rest of the segment only advances the pattern.
      fast_forward(dashes, state, static_cast<double>(len) - p);
      return;
    }
  }
}

void stroke_polyline_styled(Canvas& canvas, std::span<const Point> points, const PolylineStroke& stroke) {
  const std::size_t n = points.size();
  if (n < 2) return;
  const std::span<const float> dashes = stroke.dashes;
  // The width is scaled to canvas pixels and halved, so width 2 at scale 3 gives 3. The lower
  // limit of 0.35 keeps very thin lines from vanishing between pixel centres.
  const SegmentPen pen{std::fmax(stroke.width * canvas.scale * 0.5f, 0.35f), stroke.color,
                       stroke.ends == StrokeEnds::Round};
  // With only two points the closing edge would retrace the single segment.
  const bool close_edge = stroke.shape == PathShape::Closed && n > 2;

  // A pattern whose whole period is under half a device pixel cannot be
  // resolved even on the supersampled canvas: it is drawn solid.
  bool dashed = !dashes.empty();
  if (dashed) {
    double period = 0.0;
    for (std::size_t i = 0; i < dashes.size(); ++i) period += dash_value(dashes, i);
    if (period * std::fabs(static_cast<double>(canvas.scale)) < 0.5) dashed = false;
  }
  if (!dashed) {
    for (std::size_t i = 1; i < n; ++i)
      stroke_segment(pen, canvas, points[i - 1].first, points[i - 1].second, points[i].first, points[i].second);
    if (close_edge)
      stroke_segment(pen, canvas, points[n - 1].first, points[n - 1].second, points[0].first, points[0].second);
    return;
  }
  // One state serves all segments, so the pattern continues around corners and into the closing
  // edge.
  DashState state{0, dash_value(dashes, 0), true, 0};
  for (std::size_t i = 1; i < n; ++i)
    stroke_dashed_segment(pen, dashes, canvas, state, points[i - 1], points[i]);
  if (close_edge)
    stroke_dashed_segment(pen, dashes, canvas, state, points[n - 1], points[0]);
}

}  // namespace core_layout::svg
