// Replay of recorded canvas 2D operations. Every drawing call renders its
// source image (shape coverage times paint, text, or image) into a layer over
// its bounding box; the layer's shadow and then the layer itself are
// composited onto the canvas with the global alpha, the clip mask and the
// compositing operator (the drawing model of the HTML canvas and of the
// Compositing and Blending standard). The canvas holds premultiplied floats.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <utility>

#include "core_layout/canvas.h"

namespace core_layout::canvas {

namespace {

// This is 2π rounded to float, the value an arc from 0 to a full turn also has once stored as
// float. arc_sweep compares against it, so such an arc meets the full-turn test instead of being
// reduced by fmod to a sweep of 0.
constexpr float TWO_PI = 6.2831855f;
constexpr float PI = std::numbers::pi_v<float>;
// Sub-scanlines per pixel row of the coverage rasteriser; along a row the
// coverage of each span is exact.
constexpr int SUBSAMPLES = 16;
// Largest coordinate kept; beyond it a point is clamped (the canvas is at most
// 4096 pixels wide, so shapes that far out only matter by their direction).
constexpr float FAR = 1.0e6f;

using Mat = std::array<float, 6>;

struct Pt {
  float x, y;
};
using Poly = std::vector<Pt>;

// A matrix {a, b, c, d, e, f} maps x to a*x + c*y + e and y to b*x + d*y + f; the other matrix
// helpers rely on this element order.
Pt map(const Mat& m, float x, float y) { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }

bool finite(float v) { return std::isfinite(v); }

// fmax and fmin drop a NaN operand, so a NaN input comes back as lo rather than passing through.
float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// NaN is tested first because clampf alone would turn it into -FAR and drag a shape far to the
// left.
float sane(float v) { return std::isnan(v) ? 0.0f : clampf(v, -FAR, FAR); }

// The result applies o first and then m, so state.transform stays on the left and a new call acts
// in the user space it already set up. With a translation by 10 as m and a scale by 2 as o, x = 1
// goes to 12, not 22.
Mat multiply(const Mat& m, const Mat& o) {
  return {m[0] * o[0] + m[2] * o[1],        m[1] * o[0] + m[3] * o[1],        m[0] * o[2] + m[2] * o[3],
          m[1] * o[2] + m[3] * o[3],        m[0] * o[4] + m[2] * o[5] + m[4], m[1] * o[4] + m[3] * o[5] + m[5]};
}

std::optional<Mat> invert(const Mat& m) {
  // The determinant is taken in double because the two products can nearly cancel in float.
  const double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
  // Writing the test as a negated comparison also rejects a NaN determinant. Callers treat nullopt
  // as nothing to draw, or in arcTo as nothing to add.
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return std::nullopt;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  // The translation is undone by sending it through the inverted linear part. For a scale by 2
  // with a shift of 10, a is 0.5 and e is -5, so 12 maps back to 1.
  const double e = -(a * m[4] + c * m[5]), f = -(b * m[4] + d * m[5]);
  return Mat{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
             static_cast<float>(d), static_cast<float>(e), static_cast<float>(f)};
}

// The mean length of the two transformed unit axes: 3 for a scale of 2 by 4, and 1 for a pure
// rotation. Line widths, dashes and curve step counts use this one number, so an uneven scale does
// not make a stroke thicker in one direction. The floor keeps the result above zero.
float average_scale(const Mat& m) {
  return std::fmax((std::sqrt(m[0] * m[0] + m[1] * m[1]) + std::sqrt(m[2] * m[2] + m[3] * m[3])) * 0.5f, 0.0001f);
}

// ---------------------------------------------------------------------------
// Colours: premultiplied RGBA floats in 0..1.

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// Red sits in the lowest byte and alpha in the highest. 0x80FF0000 is blue at alpha 128/255, so
// both blue and alpha come out near 0.502.
Rgba premultiplied(std::uint32_t packed) {
  const float a = static_cast<float>(packed >> 24) / 255.0f;
  return {static_cast<float>(packed & 0xFF) / 255.0f * a, static_cast<float>((packed >> 8) & 0xFF) / 255.0f * a,
          static_cast<float>((packed >> 16) & 0xFF) / 255.0f * a, a};
}

// ---------------------------------------------------------------------------
// Coverage: a rectangle of floats in 0..1 over device pixels.

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open
  // intersect can return a box whose ends have crossed, with a negative width. Test for empty
  // before sizing a buffer from width() and height().
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Values are stored row by row from the box's top left corner. A default mask has an empty box,
// and rasterize returns that when a shape covers nothing inside the limit.
struct Mask {
  Box box;
  std::vector<float> a;  // box.width() x box.height()
  float at(int x, int y) const {
    if (x < box.x0 || y < box.y0 || x >= box.x1 || y >= box.y1) return 0.0f;
    return a[static_cast<std::size_t>(y - box.y0) * box.width() + (x - box.x0)];
  }
};

// Edges are stored with y0 < y1 whatever way the polygon ran. dir keeps the original sense, 1 for
// down the screen and -1 for up, which the winding count needs.
struct Edge {
  float x0, y0, x1, y1;
  int dir;
};

// The coverage of polygons (device pixels) under the non-zero or even-odd
// rule, clipped to `limit`.
Mask rasterize(std::span<const Poly> polys, bool even_odd, const Box& limit) {
  Mask mask;
  std::vector<Edge> edges;
  float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  for (const Poly& p : polys) {
    // Fewer than three points enclose no area, so lone points and plain lines add nothing to a
    // fill.
    if (p.size() < 3) continue;
    // The modulo joins the last point back to the first, so open subpaths are filled as if they
    // were closed.
    for (std::size_t i = 0; i < p.size(); ++i) {
      Pt a = p[i], b = p[(i + 1) % p.size()];
      // Clamping also removes NaN, which would otherwise break the ordering that the sort by y0
      // needs.
      a = {sane(a.x), sane(a.y)}, b = {sane(b.x), sane(b.y)};
      minx = std::fmin(minx, a.x), maxx = std::fmax(maxx, a.x);
      miny = std::fmin(miny, a.y), maxy = std::fmax(maxy, a.y);
      // A horizontal edge crosses no sub-scanline and would divide by zero in the slope below. It
      // is dropped only after it has widened the bounds.
      if (a.y == b.y) continue;
      if (a.y < b.y) edges.push_back({a.x, a.y, b.x, b.y, 1});
      else edges.push_back({b.x, b.y, a.x, a.y, -1});
    }
  }
  if (edges.empty()) return mask;
  Box box{static_cast<int>(std::floor(std::fmax(minx, -1.0f))), static_cast<int>(std::floor(std::fmax(miny, -1.0f))),
          static_cast<int>(std::ceil(std::fmin(maxx, FAR))) + 1, static_cast<int>(std::ceil(std::fmin(maxy, FAR))) + 1};
  box = intersect(box, limit);
  if (box.empty()) return mask;
  mask.box = box;
  const int w = box.width();
  mask.a.assign(static_cast<std::size_t>(w) * box.height(), 0.0f);
  // With the edges in order of their top end, next only moves forward and the rows can be walked
  // once from top to bottom.
  std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.y0 < q.y0; });
  // delta holds changes of coverage between neighbouring pixels and is summed along the row later.
  // A span thus costs the same however wide it is.
  std::vector<float> delta(static_cast<std::size_t>(w) + 2);
  std::vector<std::pair<float, int>> crossings;
  // These pointers stay valid because edges neither grows nor is reordered after the sort.
  std::vector<const Edge*> active;
  std::size_t next = 0;
  const float sub = 1.0f / SUBSAMPLES;
  for (int y = box.y0; y < box.y1; ++y) {
    float* row = mask.a.data() + static_cast<std::size_t>(y - box.y0) * w;
    std::fill(delta.begin(), delta.end(), 0.0f);
    // Edges that reach into this row.
    const float top = static_cast<float>(y), bottom = top + 1.0f;
    while (next < edges.size() && edges[next].y0 < bottom) active.push_back(&edges[next++]);
    // An edge that ends at or above the top of this row cannot cross it or a later one.
    std::erase_if(active, [&](const Edge* e) { return e->y1 <= top; });
    // The row is still zero from the assign above, so it can be left as it is.
    if (active.empty()) continue;
    for (int s = 0; s < SUBSAMPLES; ++s) {
      // Sampling is at the middle of each sub-scanline: for row 5 the first is y = 5.03125 and the
      // last 5.96875.
      const float sy = top + (static_cast<float>(s) + 0.5f) * sub;
      crossings.clear();
      for (const Edge* e : active) {
        // The top end counts and the bottom end does not, so a vertex shared by two edges running
        // the same way is crossed once. Counting both ends would upset the winding for the rest of
        // the line.
        if (sy < e->y0 || sy >= e->y1) continue;
        const float t = (sy - e->y0) / (e->y1 - e->y0);
        crossings.emplace_back(e->x0 + (e->x1 - e->x0) * t - static_cast<float>(box.x0), e->dir);
      }
      if (crossings.size() < 2) continue;
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
        // After adding crossing i, winding holds for the span up to crossing i + 1. Two nested
        // squares drawn the same way give 1, 2, 1, 0: the non-zero rule fills all three spans, the
        // even-odd rule leaves the middle one open.
        winding += crossings[i].second;
        const bool inside = even_odd ? (winding & 1) != 0 : winding != 0;
        if (!inside) continue;
        // Clamping happens here and not when crossings are collected, because an edge left of the
        // box must still count towards the winding of what lies inside it.
        const float xa = clampf(crossings[i].first, 0.0f, static_cast<float>(w));
        const float xb = clampf(crossings[i + 1].first, 0.0f, static_cast<float>(w));
        if (!(xb > xa)) continue;
        const int ia = static_cast<int>(xa), ib = static_cast<int>(xb);
        if (ia == ib) {
          row[std::min(ia, w - 1)] += (xb - xa) * sub;
          continue;
        }
        // A span from 2.25 to 5.5 adds 0.75 of a sub-row to pixel 2 and 0.5 to pixel 5. Pixels 3
        // and 4 are covered through delta, raised at 3 and lowered at 5.
        row[ia] += (static_cast<float>(ia + 1) - xa) * sub;
        delta[ia + 1] += sub;
        delta[ib] -= sub;
        // A span that ends exactly at the right side of the box has ib equal to w, one past the
        // last pixel, and has no partial pixel to add.
        if (ib < w) row[ib] += (xb - static_cast<float>(ib)) * sub;
      }
    }
    float run = 0;
    for (int x = 0; x < w; ++x) {
      // run is the share of the row's sub-scanlines that cover pixel x fully; row[x] already holds
      // the partial ends. The cap at 1 absorbs rounding, and also spans that meet inside one
      // pixel.
      run += delta[x];
      row[x] = std::fmin(row[x] + run, 1.0f);
    }
  }
  return mask;
}

// ---------------------------------------------------------------------------
// Compositing

enum class Op : std::uint8_t {
  SourceOver, SourceIn, SourceOut, SourceAtop, DestinationOver, DestinationIn, DestinationOut, DestinationAtop,
  Lighter, Copy, Xor, Clear,
  Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight, Difference, Exclusion,
  Hue, Saturation, Color, Luminosity,
};

// An unknown name gives nullopt, and the SetState handler then keeps the operator already set.
std::optional<Op> parse_op(std::string_view name) {
  static constexpr std::pair<std::string_view, Op> NAMES[] = {
      {"source-over", Op::SourceOver}, {"source-in", Op::SourceIn}, {"source-out", Op::SourceOut},
      {"source-atop", Op::SourceAtop}, {"destination-over", Op::DestinationOver},
      {"destination-in", Op::DestinationIn}, {"destination-out", Op::DestinationOut},
      {"destination-atop", Op::DestinationAtop}, {"lighter", Op::Lighter}, {"copy", Op::Copy}, {"xor", Op::Xor},
      {"clear", Op::Clear}, {"multiply", Op::Multiply}, {"screen", Op::Screen}, {"overlay", Op::Overlay},
      {"darken", Op::Darken}, {"lighten", Op::Lighten}, {"color-dodge", Op::ColorDodge},
      {"color-burn", Op::ColorBurn}, {"hard-light", Op::HardLight}, {"soft-light", Op::SoftLight},
      {"difference", Op::Difference}, {"exclusion", Op::Exclusion}, {"hue", Op::Hue},
      {"saturation", Op::Saturation}, {"color", Op::Color}, {"luminosity", Op::Luminosity}};
  for (const auto& [n, op] : NAMES)
    if (n == name) return op;
  return std::nullopt;
}

// Operators whose result differs from the destination where the source is
// transparent: they act over the whole clip region.
bool unbounded(Op op) {
  // With a transparent source, source-in gives 0 and so erases the destination, while source-over
  // gives the destination back. composite_layer walks the whole canvas for the operators named
  // here.
  return op == Op::SourceIn || op == Op::SourceOut || op == Op::DestinationIn || op == Op::DestinationAtop ||
         op == Op::Copy;
}

// Blends one channel of the backdrop cb with the source cs, both unpremultiplied. Swapping the two
// changes the result for the modes that are not symmetric, such as the dodge, burn and light
// modes.
float blend_channel(Op op, float cb, float cs) {
  switch (op) {
    case Op::Multiply: return cb * cs;
    case Op::Screen: return cb + cs - cb * cs;
    // Overlay is hard light with the layers exchanged, so here the backdrop decides between
    // darkening and lightening.
    case Op::Overlay: return blend_channel(Op::HardLight, cs, cb);
    case Op::Darken: return std::fmin(cb, cs);
    case Op::Lighten: return std::fmax(cb, cs);
    case Op::ColorDodge:
      // The order of these tests matters: a black backdrop stays black even under a white source.
      // The second test keeps 1 - cs from being zero in the division.
      if (cb <= 0.0f) return 0.0f;
      if (cs >= 1.0f) return 1.0f;
      return std::fmin(1.0f, cb / (1.0f - cs));
    case Op::ColorBurn:
      // The mirror of color-dodge: a white backdrop stays white even under a black source, and the
      // next test keeps the division by cs away from zero.
      if (cb >= 1.0f) return 1.0f;
      if (cs <= 0.0f) return 0.0f;
      return 1.0f - std::fmin(1.0f, (1.0f - cb) / cs);
    case Op::HardLight:
      // The halves meet at cs = 0.5, where both give cb. With cb = 0.5, a source of 0.25
      // multiplies down to 0.25 and one of 0.75 screens up to 0.75.
      return cs <= 0.5f ? cb * 2.0f * cs : blend_channel(Op::Screen, cb, 2.0f * cs - 1.0f);
    case Op::SoftLight: {
      if (cs <= 0.5f) return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
      const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
      return cb + (2.0f * cs - 1.0f) * (d - cb);
    }
    case Op::Difference: return std::fabs(cb - cs);
    case Op::Exclusion: return cb + cs - 2.0f * cb * cs;
    default: return cs;
  }
}

struct C3 {
  float r, g, b;
};
float lum(C3 c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
// Pulls channels that left 0..1 back towards the luminosity l, which keeps l unchanged. For (1.2,
// 0.2, 0.2), l is 0.5 and the distances shrink by 0.5/0.7, giving about (1, 0.286, 0.286), again
// with luminosity 0.5.
C3 clip_color(C3 c) {
  const float l = lum(c), n = std::fmin(c.r, std::fmin(c.g, c.b)), x = std::fmax(c.r, std::fmax(c.g, c.b));
  if (n < 0.0f && l - n > 0.0f) c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
  if (x > 1.0f && x - l > 0.0f)
    c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
  return c;
}
// Adding the same amount to the three channels moves the luminosity by just that amount, as the
// weights sum to 1. The sum may leave 0..1, so clip_color must follow.
C3 set_lum(C3 c, float l) {
  const float d = l - lum(c);
  return clip_color({c.r + d, c.g + d, c.b + d});
}
float sat(C3 c) { return std::fmax(c.r, std::fmax(c.g, c.b)) - std::fmin(c.r, std::fmin(c.g, c.b)); }
C3 set_sat(C3 c, float s) {
  // Sorting pointers instead of values lets the writes below land in the right channels of c. For
  // (0.2, 0.6, 1.0) and s = 0.4 the middle becomes 0.4 * 0.4 / 0.8 = 0.2, and the result is (0,
  // 0.2, 0.4).
  float* ch[3] = {&c.r, &c.g, &c.b};
  std::sort(ch, ch + 3, [](float* p, float* q) { return *p < *q; });
  // The middle channel must be computed before the largest and smallest are overwritten. A grey
  // has no spread to scale, so it becomes black, and set_lum then gives it the wanted brightness.
  if (*ch[2] > *ch[0]) {
    *ch[1] = (*ch[1] - *ch[0]) * s / (*ch[2] - *ch[0]);
    *ch[2] = s;
  } else {
    *ch[1] = *ch[2] = 0.0f;
  }
  *ch[0] = 0.0f;
  return c;
}

// Each mode takes hue, saturation and luminosity from one layer or the other. The luminosity is
// set last because set_sat changes it. The default case is luminosity, as composite calls this
// only for these four modes.
C3 blend_nonseparable(Op op, C3 cb, C3 cs) {
  switch (op) {
    case Op::Hue: return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case Op::Saturation: return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case Op::Color: return set_lum(cs, lum(cb));
    default: return set_lum(cb, lum(cs));
  }
}

// One premultiplied source pixel composited onto one destination pixel.
Rgba composite(Op op, const Rgba& s, const Rgba& d) {
  // fa and fb are the shares of source and destination that remain. Half-transparent red (0.5, 0,
  // 0, 0.5) over opaque blue with fa = 1 and fb = 0.5 gives (0.5, 0, 0.5, 1). Using the same
  // factors for colour and alpha works because both pixels are premultiplied.
  auto pd = [&](float fa, float fb) {
    return Rgba{s.r * fa + d.r * fb, s.g * fa + d.g * fb, s.b * fa + d.b * fb, s.a * fa + d.a * fb};
  };
  switch (op) {
    case Op::SourceOver: return pd(1.0f, 1.0f - s.a);
    case Op::SourceIn: return pd(d.a, 0.0f);
    case Op::SourceOut: return pd(1.0f - d.a, 0.0f);
    case Op::SourceAtop: return pd(d.a, 1.0f - s.a);
    case Op::DestinationOver: return pd(1.0f - d.a, 1.0f);
    case Op::DestinationIn: return pd(0.0f, s.a);
    case Op::DestinationOut: return pd(0.0f, 1.0f - s.a);
    case Op::DestinationAtop: return pd(1.0f - d.a, s.a);
    case Op::Copy: return s;
    case Op::Xor: return pd(1.0f - d.a, 1.0f - s.a);
    // composite_layer handles clear itself, scaled by coverage, so this case only completes the
    // switch.
    case Op::Clear: return {};
    case Op::Lighter:
      // The sum of two premultiplied pixels can pass 1, for example 0.7 + 0.6, and the canvas
      // keeps its values in 0..1.
      return {std::fmin(s.r + d.r, 1.0f), std::fmin(s.g + d.g, 1.0f), std::fmin(s.b + d.b, 1.0f),
              std::fmin(s.a + d.a, 1.0f)};
    default: break;
  }
  // Blend modes: the blended colour replaces the source colour where the
  // destination is opaque, then source-over.
  if (s.a <= 0.0f) return d;
  // The blend functions expect plain colours, so premultiplication is undone here. The test above
  // has ruled out a zero alpha.
  const C3 cs{s.r / s.a, s.g / s.a, s.b / s.a};
  // A transparent backdrop has no colour to recover. Black stands in and has no effect, since
  // mixed is weighted by ab = 0 below.
  const C3 cb = d.a > 0.0f ? C3{d.r / d.a, d.g / d.a, d.b / d.a} : C3{0, 0, 0};
  C3 mixed;
  if (op == Op::Hue || op == Op::Saturation || op == Op::Color || op == Op::Luminosity) {
    mixed = blend_nonseparable(op, cb, cs);
  } else {
    mixed = {blend_channel(op, cb.r, cs.r), blend_channel(op, cb.g, cs.g), blend_channel(op, cb.b, cs.b)};
  }
  const float ab = d.a;
  // Only the part of the source lying over existing content takes the blended colour. With
  // multiply and two opaque greys of 0.5 the result is 0.25; over an empty backdrop the source
  // colour stays 0.5.
  const C3 c{(1.0f - ab) * cs.r + ab * mixed.r, (1.0f - ab) * cs.g + ab * mixed.g, (1.0f - ab) * cs.b + ab * mixed.b};
  const float k = 1.0f - s.a;
  return {s.a * c.r + k * d.r, s.a * c.g + k * d.g, s.a * c.b + k * d.b, s.a + k * d.a};
}

// ---------------------------------------------------------------------------
// Paints

struct Image {
  std::uint32_t width = 0, height = 0;
  SharedPixels pixels;
};

// Straight RGBA8 at (x, y) as premultiplied floats; transparent outside.
Rgba texel(const Image& img, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return {};
  const std::size_t i = (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4;
  // A buffer shorter than width x height x 4 reads as transparent beyond its end instead of
  // overrunning.
  if (i + 3 >= img.pixels->size()) return {};
  const std::uint8_t* p = img.pixels->data() + i;
  const float a = p[3] / 255.0f;
  return {p[0] / 255.0f * a, p[1] / 255.0f * a, p[2] / 255.0f * a, a};
}

// Samples an image at a point in image pixels: bilinear when smoothing,
// else the nearest pixel. `wrap` repeats each axis that is set.
// Texel bounds a sample may read: [x0, x1) x [y0, y1).
struct Bounds {
  // The range must hold at least one texel, because clamp needs its lower limit not to exceed the
  // upper. draw_image returns early on an empty rectangle before it builds one.
  std::int64_t x0, y0, x1, y1;
};

// Wrapping takes precedence over bounds on an axis. With neither, coordinates stay as they are and
// texel gives transparent outside the image, which is how a pattern that does not repeat ends.
Rgba sample(const Image& img, float u, float v, bool smooth, bool wrap_x, bool wrap_y, const Bounds* bounds) {
  const auto w = static_cast<std::int64_t>(img.width), h = static_cast<std::int64_t>(img.height);
  auto fix = [&](std::int64_t& x, std::int64_t& y) {
    // The remainder of a negative number is negative in C++, hence the second step: for w = 4, x =
    // -1 gives -1, then 3. The width must not be zero here, which source_for makes sure of for
    // patterns.
    if (wrap_x) x = ((x % w) + w) % w;
    else if (bounds) x = std::clamp<std::int64_t>(x, bounds->x0, bounds->x1 - 1);
    if (wrap_y) y = ((y % h) + h) % h;
    else if (bounds) y = std::clamp<std::int64_t>(y, bounds->y0, bounds->y1 - 1);
  };
  if (!finite(u) || !finite(v)) return {};
  // The clamp keeps the conversion to a 64-bit integer below within range, since an overflowing
  // conversion is undefined.
  u = clampf(u, -FAR, FAR), v = clampf(v, -FAR, FAR);
  if (!smooth) {
    std::int64_t x = static_cast<std::int64_t>(std::floor(u)), y = static_cast<std::int64_t>(std::floor(v));
    fix(x, y);
    return texel(img, x, y);
  }
  // Texel centres lie at half coordinates. u = 2.5 is the centre of texel 2 and takes it alone,
  // while u = 3 gives fu = 2.5 and mixes texels 2 and 3 equally.
  const float fu = u - 0.5f, fv = v - 0.5f;
  const auto x0 = static_cast<std::int64_t>(std::floor(fu)), y0 = static_cast<std::int64_t>(std::floor(fv));
  const float tx = fu - static_cast<float>(x0), ty = fv - static_cast<float>(y0);
  Rgba out;
  // Bit 0 of k chooses the left or right texel and bit 1 the upper or lower. The four weights sum
  // to 1, and as texels are premultiplied, transparent neighbours add no stray colour.
  for (int k = 0; k < 4; ++k) {
    std::int64_t x = x0 + (k & 1), y = y0 + (k >> 1);
    fix(x, y);
    const Rgba t = texel(img, x, y);
    const float wgt = ((k & 1) ? tx : 1.0f - tx) * ((k >> 1) ? ty : 1.0f - ty);
    out.r += t.r * wgt, out.g += t.g * wgt, out.b += t.b * wgt, out.a += t.a * wgt;
  }
  return out;
}

// A paint ready to be evaluated at device pixels.
struct Source {
  Rgba solid;
  const Paint* paint = nullptr;
  Mat inverse{1, 0, 0, 1, 0, 0};  // device -> user space
  std::vector<Rgba> ramp;          // gradient colours over t in 0..1
  Image pattern;
  bool smooth = true;
  bool none = false;  // paints nothing (degenerate gradient, missing image)

  static constexpr int RAMP = 1024;

  void build_ramp() {
    // The stops are copied because the paint is only read here. The stable sort keeps stops with
    // equal offsets in the order they were added, which decides the two sides of a hard edge.
    std::vector<ColorStop> stops = paint->stops;
    std::stable_sort(stops.begin(), stops.end(), [](const ColorStop& a, const ColorStop& b) {
      return a.offset < b.offset;
    });
    if (stops.empty()) {
      none = true;
      return;
    }
    ramp.resize(RAMP + 1);
    std::size_t k = 0;
    for (int i = 0; i <= RAMP; ++i) {
      // k moves past every stop at or before t, so the last of several equal offsets wins from
      // that point on. With red at 0 and 0.5 and blue at 0.5 and 1, entry 511 is red and entry 512
      // is blue.
      const float t = static_cast<float>(i) / RAMP;
      while (k + 1 < stops.size() && stops[k + 1].offset <= t) ++k;
      const ColorStop& a = stops[k];
      const ColorStop& b = k + 1 < stops.size() ? stops[k + 1] : stops[k];
      float f = 0.0f;
      // Before the first stop, and after the last where b equals a, f stays 0 and the end colour
      // continues flat.
      if (t <= a.offset) f = 0.0f;
      else if (b.offset > a.offset) f = (t - a.offset) / (b.offset - a.offset);
      const std::uint32_t ca = t < a.offset ? stops.front().color : a.color;
      const std::uint32_t cb = t < a.offset ? stops.front().color : b.color;
      // Colours interpolate unpremultiplied, then premultiply.
      float ch[4];
      for (int c = 0; c < 4; ++c) {
        const float x = static_cast<float>((ca >> (8 * c)) & 0xFF), y = static_cast<float>((cb >> (8 * c)) & 0xFF);
        ch[c] = (x + (y - x) * f) / 255.0f;
      }
      // Halfway from opaque red to transparent black the plain values are 0.5 red and 0.5 alpha,
      // stored as 0.25 and 0.5.
      ramp[i] = {ch[0] * ch[3], ch[1] * ch[3], ch[2] * ch[3], ch[3]};
    }
  }

  Rgba at_t(float t) const {
    // Positions beyond the ends take the end colours. A NaN becomes 0 through clampf, so the table
    // index stays in range. t = 0.3 reads entry 307.
    t = clampf(t, 0.0f, 1.0f);
    return ramp[static_cast<std::size_t>(std::lround(t * RAMP))];
  }

  // The paint at the centre of device pixel (x, y).
  Rgba at(int x, int y) const {
    if (none) return {};
    if (!paint) return solid;
    // The pixel centre is taken back to user space, where the paint's geometry is given, so
    // gradients and patterns follow the transform in force at drawing time.
    const Pt p = map(inverse, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    const auto& g = paint->geometry;
    switch (paint->kind) {
      case Paint::Kind::Linear: {
        // t is the projection of the point onto the line from start to end, as a fraction of its
        // length. From (0, 0) to (100, 0), x = 25 gives 2500 / 10000 = 0.25. source_for turns
        // coincident ends into none, so they do not reach this division.
        const float dx = g[2] - g[0], dy = g[3] - g[1];
        const float len = dx * dx + dy * dy;
        return at_t(((p.x - g[0]) * dx + (p.y - g[1]) * dy) / len);
      }
      case Paint::Kind::Radial: {
        const double cdx = g[3] - g[0], cdy = g[4] - g[1], dr = g[5] - g[2];
        const double pdx = p.x - g[0], pdy = p.y - g[1];
        // Circle w has its centre at c0 + w * (c1 - c0) and radius r0 + w * dr. Asking that the
        // point lie on it gives a*w*w - 2*b*w + c = 0. For concentric radii 0 and 10 and a point 5
        // from the centre, a = -100, b = 0, c = 25, so w is 0.5 or -0.5.
        const double a = cdx * cdx + cdy * cdy - dr * dr;
        const double b = pdx * cdx + pdy * cdy + g[2] * dr;
        const double c = pdx * pdx + pdy * pdy - static_cast<double>(g[2]) * g[2];
        auto radius_ok = [&](double w) { return g[2] + w * dr >= 0.0; };
        // When the centres are as far apart as the radii differ, the quadratic term vanishes and a
        // single linear solution is left.
        if (std::fabs(a) < 1e-9) {
          if (std::fabs(b) < 1e-12) return {};
          const double w = c / (2.0 * b);
          return radius_ok(w) ? at_t(static_cast<float>(w)) : Rgba{};
        }
        const double disc = b * b - a * c;
        // No circle of the family passes through this point, so it stays transparent.
        if (disc < 0.0) return {};
        const double root = std::sqrt(disc);
        const double w1 = (b + root) / a, w2 = (b - root) / a;
        // a can be negative, so either root may be the larger. The larger w with a radius that is
        // not negative wins, as later circles lie on top of earlier ones; the smaller is only a
        // fallback.
        const double hi = std::fmax(w1, w2), lo = std::fmin(w1, w2);
        if (radius_ok(hi)) return at_t(static_cast<float>(hi));
        if (radius_ok(lo)) return at_t(static_cast<float>(lo));
        return {};
      }
      case Paint::Kind::Conic: {
        // The angle from the centre, less the start angle, becomes a fraction of a turn, and
        // subtracting the floor brings it into one turn. With a start of 0, a point straight above
        // the centre has -0.25 and becomes 0.75.
        float t = (std::atan2(p.y - g[2], p.x - g[1]) - g[0]) / TWO_PI;
        t -= std::floor(t);
        return at_t(t);
      }
      case Paint::Kind::Pattern:
        return sample(pattern, p.x, p.y, smooth, paint->repeat_x, paint->repeat_y, nullptr);
    }
    return {};
  }
};

// ---------------------------------------------------------------------------
// Paths and strokes

struct Contour {
  // The points are in device pixels: the path calls map them as they arrive, so later transform
  // changes do not move what is already in the path.
  Poly points;
  bool closed = false;
};

// With y pointing down, the result is positive when b lies clockwise of a on screen: (1, 0) and
// (0, 1) give 1.
float cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }

// Twice the signed area, positive for a polygon that runs clockwise on screen. The unit square
// from (0, 0) by (1, 0) and (1, 1) gives 2.
float area2(const Poly& p) {
  float s = 0;
  for (std::size_t i = 0; i < p.size(); ++i) s += cross(p[i], p[(i + 1) % p.size()]);
  return s;
}

// Adds a polygon to a union drawn under the non-zero rule: all go one way round.
void add_oriented(std::vector<Poly>& out, Poly p) {
  // Two overlapping pieces that run opposite ways would sum to a winding of 0 and leave a hole in
  // the stroke.
  if (area2(p) < 0.0f) std::reverse(p.begin(), p.end());
  out.push_back(std::move(p));
}

int circle_steps(float radius, float sweep) {
  const float r = std::fmax(radius, 0.01f);
  // The step is the widest angle whose chord stays within 0.1 pixel of the arc. At radius 10 that
  // is 2 * acos(0.99), about 0.283, which makes 23 steps for a full circle. For radii below 0.05
  // the argument is held at -1, and the minimum of 4 steps applies.
  const float step = 2.0f * std::acos(std::fmax(1.0f - 0.1f / r, -1.0f));
  const float n = std::ceil(std::fabs(sweep) / std::fmax(step, 0.001f));
  return static_cast<int>(clampf(std::isnan(n) ? 4.0f : n, 4.0f, 2000.0f));
}

void add_disc(std::vector<Poly>& out, Pt c, float r) {
  const int n = circle_steps(r, TWO_PI);
  Poly p;
  p.reserve(n);
  // The last point is not a repeat of the first, because rasterize and area2 close the polygon
  // themselves.
  for (int i = 0; i < n; ++i) {
    const float a = TWO_PI * static_cast<float>(i) / static_cast<float>(n);
    p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  add_oriented(out, std::move(p));
}

enum class Cap : std::uint8_t { Butt, Round, Square };
enum class Join : std::uint8_t { Miter, Round, Bevel };

// half is half the line width in device pixels, already scaled by stroke_polys. miter_limit is a
// plain ratio and is not scaled.
struct StrokeStyle2 {
  float half = 0.5f;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  float miter_limit = 10.0f;
};

// The polygons whose union is the stroke of one polyline (device pixels).
void stroke_polyline(std::vector<Poly>& out, Poly pts, bool closed, const StrokeStyle2& st) {
  // Repeated points carry no direction.
  Poly clean;
  for (const Pt& p : pts)
    if (clean.empty() || std::fabs(p.x - clean.back().x) > 1e-4f || std::fabs(p.y - clean.back().y) > 1e-4f)
      clean.push_back(p);
  // A closed contour whose last point repeats the first would have a closing segment without
  // length, and so without direction.
  if (closed && clean.size() > 2 && std::fabs(clean.front().x - clean.back().x) <= 1e-4f &&
      std::fabs(clean.front().y - clean.back().y) <= 1e-4f)
    clean.pop_back();
  const float hw = st.half;
  if (clean.size() < 2) {
    // A line without length shows only through its caps: a disc for round, an upright square for
    // square, and nothing for butt. Zero-length dashes reach this branch and become dots.
    if (clean.size() == 1 && !closed && st.cap != Cap::Butt) {
      if (st.cap == Cap::Round) add_disc(out, clean[0], hw);
      else
        add_oriented(out, {{clean[0].x - hw, clean[0].y - hw}, {clean[0].x + hw, clean[0].y - hw},
                           {clean[0].x + hw, clean[0].y + hw}, {clean[0].x - hw, clean[0].y + hw}});
    }
    return;
  }
  const std::size_t n = clean.size();
  const std::size_t segments = closed ? n : n - 1;
  // Gives the unit direction of segment i, wrapping past the end. The cleaning above leaves no two
  // neighbouring points equal, so len is not zero.
  auto dir = [&](std::size_t i) {
    const Pt a = clean[i % n], b = clean[(i + 1) % n];
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    return Pt{dx / len, dy / len};
  };
  for (std::size_t i = 0; i < segments; ++i) {
    Pt a = clean[i], b = clean[(i + 1) % n];
    const Pt d = dir(i);
    // The normal is already scaled to half the width. A segment from (0, 0) to (10, 0) with hw = 1
    // becomes the rectangle between y = -1 and y = 1.
    const Pt nrm{-d.y * hw, d.x * hw};
    // Only the outer ends of an open line are lengthened, by half the width; inner segment ends
    // are covered by the joins.
    if (!closed && st.cap == Cap::Square) {
      if (i == 0) a = {a.x - d.x * hw, a.y - d.y * hw};
      if (i + 1 == segments) b = {b.x + d.x * hw, b.y + d.y * hw};
    }
    add_oriented(out, {{a.x + nrm.x, a.y + nrm.y}, {b.x + nrm.x, b.y + nrm.y}, {b.x - nrm.x, b.y - nrm.y},
                       {a.x - nrm.x, a.y - nrm.y}});
  }
  // Joins at the inner vertices (every vertex of a closed contour).
  const std::size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
  for (std::size_t v = first; v < last; ++v) {
    const Pt p = clean[v];
    // d0 is the direction arriving at the vertex and d1 the one leaving it. Adding n before the
    // modulo lets vertex 0 of a closed contour find its last segment.
    const Pt d0 = dir((v + n - 1) % n), d1 = dir(v);
    const float turn = cross(d0, d1);
    // Going straight on leaves no gap to fill. A full reversal has the same tiny cross product but
    // a negative dot product, so it still gets its join.
    if (std::fabs(turn) < 1e-6f && d0.x * d1.x + d0.y * d1.y > 0.0f) continue;
    // A whole disc is simplest, as the parts inside the segments merge in the union under the
    // non-zero rule.
    if (st.join == Join::Round) {
      add_disc(out, p, hw);
      continue;
    }
    // The outer side is left of the travel direction when turning right.
    const float side = turn > 0.0f ? -1.0f : 1.0f;
    // Both normals point to the outer side, where the two rectangles leave a wedge open. o0 and o1
    // are the outer corners beside that wedge.
    const Pt n0{-d0.y * hw * side, d0.x * hw * side}, n1{-d1.y * hw * side, d1.x * hw * side};
    const Pt o0{p.x + n0.x, p.y + n0.y}, o1{p.x + n1.x, p.y + n1.y};
    if (st.join == Join::Miter) {
      const float cos_theta = -(d0.x * d1.x + d0.y * d1.y);  // cos of the inner angle
      // The ratio of miter length to line width is 1 / sin(theta / 2). For a right angle it is
      // about 1.414, well under the default limit of 10. The small floor keeps a full reversal
      // from dividing by zero.
      const float ratio = 1.0f / std::sqrt(std::fmax((1.0f - cos_theta) * 0.5f, 1e-12f));
      if (ratio <= st.miter_limit) {
        // The miter tip: where the two offset edges meet.
        const Pt bis{n0.x + n1.x, n0.y + n1.y};
        const float bl = std::sqrt(bis.x * bis.x + bis.y * bis.y);
        // On a full reversal the two normals cancel and the bisector has no direction, so the
        // bevel below is used.
        if (bl > 1e-6f) {
          const float len = hw * ratio;
          add_oriented(out, {p, o0, {p.x + bis.x / bl * len, p.y + bis.y / bl * len}, o1});
          continue;
        }
      }
    }
    // The bevel triangle also serves miter joins that exceed the limit.
    add_oriented(out, {p, o0, o1});
  }
  if (!closed && st.cap == Cap::Round) {
    add_disc(out, clean.front(), hw);
    add_disc(out, clean.back(), hw);
  }
}

// Splits a polyline into its dashes (device pixels, pattern already scaled).
void dash_polyline(std::vector<std::pair<Poly, bool>>& out, const Poly& pts, bool closed,
                   std::span<const float> dashes, float offset) {
  // Dash lengths and offset must be in device pixels like pts. Even entries are drawn and odd ones
  // are gaps, which needs an even count; the SetState handler doubles odd lists for this reason.
  float total = 0;
  for (float d : dashes) total += d;
  // A pattern whose lengths sum to zero would never advance, so the line is drawn solid instead.
  if (!(total > 0.0f) || !std::isfinite(total)) {
    out.emplace_back(pts, closed);
    return;
  }
  std::size_t k = 0;
  float left = 0;
  // The offset is brought into one period. For dashes 4 and 2, an offset of -1 becomes 5, which
  // falls one unit into the gap and leaves 1 unit of it.
  offset = std::fmod(offset, total);
  if (offset < 0) offset += total;
  while (offset >= dashes[k]) {
    offset -= dashes[k];
    k = (k + 1) % dashes.size();
  }
  left = dashes[k] - offset;
  bool on = k % 2 == 0;
  Poly current;
  if (on && !pts.empty()) current.push_back(pts[0]);
  const std::size_t n = pts.size();
  // A closed contour also has the segment from its last point back to the first, but its dashes
  // come out as open pieces with caps of their own.
  const std::size_t segments = closed ? n : (n ? n - 1 : 0);
  for (std::size_t i = 0; i < segments; ++i) {
    Pt a = pts[i];
    const Pt b = pts[(i + 1) % n];
    float seg = std::hypot(b.x - a.x, b.y - a.y);
    // The guard bounds the work on one segment when the dashes are tiny compared with its length.
    int guard = 0;
    // The pattern runs on across vertices: what remains of a dash carries into the next segment. A
    // line of length 10 with dashes 4 and 2 gives the pieces 0 to 4 and 6 to 10.
    while (seg > left && guard++ < 100000) {
      const float t = left / seg;
      const Pt m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      if (on) {
        current.push_back(m);
        out.emplace_back(std::move(current), false);
        // A moved-from vector has no specified content, so it is cleared before it is used again.
        current.clear();
      } else {
        current = {m};
      }
      seg -= left;
      a = m;
      k = (k + 1) % dashes.size();
      left = dashes[k];
      on = !on;
    }
    left -= seg;
    // A dash still running at the end of a segment takes in the vertex, so the piece bends with
    // the line and gets a join there.
    if (on) current.push_back(b);
  }
  if (on && current.size() >= 2) out.emplace_back(std::move(current), false);
}

// ---------------------------------------------------------------------------
// The replay

struct Shadow {
  Rgba color;
  float blur = 0, dx = 0, dy = 0;
};

// This is what save and restore copy. The path is not part of it, so restoring leaves the current
// path alone. The defaults here are also what reset returns to.
struct State {
  Mat transform{1, 0, 0, 1, 0, 0};
  std::uint32_t fill_color = 0xFF000000u, stroke_color = 0xFF000000u;
  SharedPaint fill_paint, stroke_paint;
  float line_width = 1.0f;
  float global_alpha = 1.0f;
  float font_size = 10.0f;
  std::string font_family = "sans-serif";
  TextStyle font_style;
  std::string text_align = "start";
  std::string text_baseline = "alphabetic";
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  float miter_limit = 10.0f;
  // In user units and of even count; stroke_polys scales the lengths on use.
  std::vector<float> dashes;
  float dash_offset = 0;
  Op op = Op::SourceOver;
  std::uint32_t shadow_color = 0;
  float shadow_blur = 0, shadow_dx = 0, shadow_dy = 0;
  bool smoothing = true;
  // The values are shared between saved states and never changed in place. A new clip makes a new
  // buffer, so a restore brings the old one back without copying pixels.
  std::shared_ptr<const std::vector<float>> clip;  // per pixel, none: no clip
};

// A source image over a part of the canvas: premultiplied RGBA.
struct Layer {
  Box box;
  std::vector<Rgba> px;
  // There is no range check: x and y must lie inside box.
  Rgba& at(int x, int y) { return px[static_cast<std::size_t>(y - box.y0) * box.width() + (x - box.x0)]; }
};

// One pass of a box blur of radius r along rows (step 1) or columns (step w),
// with zeros beyond the edges: a running sum, so the cost does not grow with r.
void box_pass(std::vector<float>& a, std::vector<float>& tmp, int w, int h, int r, bool rows) {
  const int lines = rows ? h : w, length = rows ? w : h;
  const std::size_t step = rows ? 1 : static_cast<std::size_t>(w);
  const float scale = 1.0f / static_cast<float>(2 * r + 1);
  for (int l = 0; l < lines; ++l) {
    const std::size_t base = rows ? static_cast<std::size_t>(l) * w : static_cast<std::size_t>(l);
    auto at = [&](int i) { return i < 0 || i >= length ? 0.0f : a[base + static_cast<std::size_t>(i) * step]; };
    float sum = 0;
    // The first window is centred on element 0, so its left half falls outside and counts as zero.
    for (int i = -r; i <= r; ++i) sum += at(i);
    for (int i = 0; i < length; ++i) {
      tmp[base + static_cast<std::size_t>(i) * step] = sum * scale;
      // The window moves one step: the element entering on the right is added and the one leaving
      // on the left removed. With r = 1 the row 0, 3, 0 becomes 1, 1, 1.
      sum += at(i + r + 1) - at(i - r);
    }
  }
  // The result ends up in a. The old values left in tmp do no harm, because a pass writes every
  // element; both buffers must have the same size.
  a.swap(tmp);
}

// A Gaussian blur of standard deviation sigma, as three box blurs per axis
// whose widths give that deviation.
void gaussian_blur(std::vector<float>& a, int w, int h, float sigma) {
  if (!(sigma > 0.0f) || w == 0 || h == 0) return;
  // The width each of three equal boxes would need. Boxes need an odd whole width to stay centred
  // on a pixel, so the nearest odd widths below and above are mixed.
  const float ideal = std::sqrt(12.0f * sigma * sigma / 3.0f + 1.0f);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  // m is how many passes use the smaller width. For sigma = 2 the ideal is about 4.12, lower
  // becomes 3 and m rounds to 2, so the widths are 3, 3 and 5.
  const float m = std::round((12.0f * sigma * sigma - 3.0f * lower * lower - 12.0f * lower - 9.0f) /
                             (-4.0f * lower - 4.0f));
  std::vector<float> tmp(a.size());
  for (int pass = 0; pass < 3; ++pass) {
    const int size = static_cast<float>(pass) < m ? lower : lower + 2;
    const int r = std::max((size - 1) / 2, 0);
    // A box of width 1 changes nothing. Very small deviations end here in all three passes and
    // leave the data as it was.
    if (r == 0) continue;
    box_pass(a, tmp, w, h, r, true);
    box_pass(a, tmp, w, h, r, false);
  }
}

// The calls a Path2D's path is built from.
template <class T>
constexpr bool PATH_CALL = std::is_same_v<T, MoveTo> || std::is_same_v<T, LineTo> || std::is_same_v<T, AddRect> ||
                           std::is_same_v<T, Arc> || std::is_same_v<T, QuadraticCurveTo> ||
                           std::is_same_v<T, BezierCurveTo> || std::is_same_v<T, ClosePath> ||
                           std::is_same_v<T, ArcTo> || std::is_same_v<T, Ellipse> || std::is_same_v<T, RoundRect> ||
                           std::is_same_v<T, Transform>;

// Runs the operations in order against one canvas and one drawing state. Path calls collect
// contours, and drawing calls turn shapes into masks, masks into layers, and blend layers into the
// canvas. text and images are held by reference, so the caller's objects must outlive this one.
struct Replay {
  int w, h;
  std::vector<Rgba> canvas;
  State state;
  std::vector<State> saved;
  // Finished subpaths are in path, while current is the one still being added to. Readers must
  // look at both, as path_polys and the stroke handler do.
  std::vector<Contour> path;
  Contour current;
  CanvasText& text;
  const ImageLookup& images;

  Replay(std::uint32_t width, std::uint32_t height, CanvasText& t, const ImageLookup& lookup)
      : w(static_cast<int>(width)), h(static_cast<int>(height)),
        canvas(static_cast<std::size_t>(width) * height), text(t), images(lookup) {}

  Box full() const { return {0, 0, w, h}; }

  // The pixel must lie on the canvas, as the index is not checked.
  float clip_at(int x, int y) const {
    return state.clip ? (*state.clip)[static_cast<std::size_t>(y) * w + x] : 1.0f;
  }

  // ---- Composition of a source layer (shadow first) --------------------------

  void draw_layer(Layer& layer) {
    if (layer.box.empty()) return;
    const float ga = clampf(state.global_alpha, 0.0f, 1.0f);
    const std::uint32_t sc = state.shadow_color;
    // A shadow with no blur and no offset is skipped even when its colour is visible, since it
    // would lie exactly under the shape.
    if ((sc >> 24) != 0 && (state.shadow_blur > 0.0f || state.shadow_dx != 0.0f || state.shadow_dy != 0.0f))
      draw_shadow(layer, ga);
    composite_layer(layer, ga);
  }

  void composite_layer(Layer& layer, float ga) {
    const Op op = state.op;
    // An unbounded operator also changes pixels the layer does not reach. There the source counts
    // as transparent, which is why s starts out empty.
    const Box region = unbounded(op) ? full() : intersect(layer.box, full());
    for (int y = region.y0; y < region.y1; ++y)
      for (int x = region.x0; x < region.x1; ++x) {
        Rgba s;
        if (x >= layer.box.x0 && x < layer.box.x1 && y >= layer.box.y0 && y < layer.box.y1) s = layer.at(x, y);
        // "clear" erases by the shape's coverage alone (the layer holds it).
        if (op != Op::Clear) s.r *= ga, s.g *= ga, s.b *= ga, s.a *= ga;
        Rgba& d = canvas[static_cast<std::size_t>(y) * w + x];
        const float c = clip_at(x, y);
        if (c <= 0.0f) continue;
        // For the bounded operators a transparent source leaves the pixel as it was.
        if (s.a <= 0.0f && !unbounded(op)) continue;
        Rgba out;
        if (op == Op::Clear) {
          // Bounded by the shape: its coverage scales the clearing.
          const float k = 1.0f - s.a;
          out = {d.r * k, d.g * k, d.b * k, d.a * k};
        } else {
          out = composite(op, s, d);
        }
        // A clip value between 0 and 1 moves the pixel only part of the way: at 0.25, a change
        // from 0 to 1 ends at 0.25. This keeps clip edges smooth for the other operators as well
        // as source-over.
        if (c < 1.0f) {
          out = {d.r + (out.r - d.r) * c, d.g + (out.g - d.g) * c, d.b + (out.b - d.b) * c, d.a + (out.a - d.a) * c};
        }
        d = out;
      }
  }

  void draw_shadow(const Layer& layer, float ga) {
    // The deviation is half the blur value, and three deviations hold nearly all of the blur. A
    // blur of 10 gives sigma 5 and a spread of 15 pixels.
    const float sigma = state.shadow_blur / 2.0f;
    const int spread = static_cast<int>(std::ceil(sigma * 3.0f));
    // The offset is rounded to whole pixels, so the shadow is a plain shift of the layer's alpha
    // without resampling. The transform does not apply to it.
    const int ox = static_cast<int>(std::lround(clampf(state.shadow_dx, -FAR, FAR)));
    const int oy = static_cast<int>(std::lround(clampf(state.shadow_dy, -FAR, FAR)));
    Box box{layer.box.x0 + ox - spread, layer.box.y0 + oy - spread, layer.box.x1 + ox + spread,
            layer.box.y1 + oy + spread};
    // The blur reaches at most its spread beyond the canvas.
    const Box keep = intersect(box, {-spread, -spread, w + spread, h + spread});
    // Keeping only the part near the canvas bounds the buffer, even when the offset is huge.
    if (keep.empty()) return;
    box = keep;
    const int bw = box.width(), bh = box.height();
    std::vector<float> a(static_cast<std::size_t>(bw) * bh, 0.0f);
    for (int y = layer.box.y0; y < layer.box.y1; ++y)
      for (int x = layer.box.x0; x < layer.box.x1; ++x) {
        const int tx = x + ox - box.x0, ty = y + oy - box.y0;
        if (tx < 0 || ty < 0 || tx >= bw || ty >= bh) continue;
        // Only the layer's alpha is used, so the shape's own colours do not tint the shadow, but a
        // translucent shape casts a weaker one.
        a[static_cast<std::size_t>(ty) * bw + tx] =
            layer.px[static_cast<std::size_t>(y - layer.box.y0) * layer.box.width() + (x - layer.box.x0)].a;
      }
    gaussian_blur(a, bw, bh, sigma);
    const Rgba color = premultiplied(state.shadow_color);
    Layer shadow{box, std::vector<Rgba>(a.size())};
    for (std::size_t i = 0; i < a.size(); ++i)
      shadow.px[i] = {color.r * a[i], color.g * a[i], color.b * a[i], color.a * a[i]};
    // The shadow passes through the same operator, clip and global alpha as the shape itself.
    composite_layer(shadow, ga);
  }

  // ---- Sources -----------------------------------------------------------------

  Source source_for(bool fill) const {
    // Reads the state at the moment of drawing, so one shared gradient follows whatever transform
    // is in force at each use.
    Source s;
    const SharedPaint& paint = fill ? state.fill_paint : state.stroke_paint;
    s.solid = premultiplied(fill ? state.fill_color : state.stroke_color);
    s.smooth = state.smoothing;
    if (!paint) return s;
    s.paint = paint.get();
    // Without an inverse there is no way back to user space, so the paint draws nothing.
    if (auto inv = invert(state.transform)) s.inverse = *inv;
    else s.none = true;
    switch (paint->kind) {
      case Paint::Kind::Linear:
        // A linear gradient without length has no direction and paints nothing, rather than
        // falling back to the solid colour.
        if (paint->geometry[0] == paint->geometry[2] && paint->geometry[1] == paint->geometry[3]) s.none = true;
        else s.build_ramp();
        break;
      case Paint::Kind::Radial:
        // A radial gradient is degenerate only when both circles are the same. Equal centres with
        // different radii are valid.
        if (paint->geometry[0] == paint->geometry[3] && paint->geometry[1] == paint->geometry[4] &&
            paint->geometry[2] == paint->geometry[5])
          s.none = true;
        else s.build_ramp();
        break;
      case Paint::Kind::Conic: s.build_ramp(); break;
      case Paint::Kind::Pattern:
        // A pattern carries its own pixels or names a node, which is looked up now, at drawing
        // time.
        if (paint->pixels) {
          s.pattern = {paint->width, paint->height, paint->pixels};
        } else if (paint->node && images) {
          if (auto img = images(*paint->node)) s.pattern = {img->width, img->height, img->pixels};
        }
        // Besides skipping missing pictures, this keeps zero sizes away from the modulo in sample.
        if (!s.pattern.pixels || s.pattern.width == 0 || s.pattern.height == 0) s.none = true;
        break;
    }
    return s;
  }

  // The layer of a coverage mask painted with a source.
  void paint_mask(const Mask& mask, const Source& src) {
    if (mask.box.empty()) return;
    Layer layer{mask.box, std::vector<Rgba>(mask.a.size())};
    for (int y = mask.box.y0; y < mask.box.y1; ++y)
      for (int x = mask.box.x0; x < mask.box.x1; ++x) {
        const float c = mask.a[static_cast<std::size_t>(y - mask.box.y0) * mask.box.width() + (x - mask.box.x0)];
        if (c <= 0.0f) continue;
        // For clear only the coverage matters, so the paint is replaced by opaque black, and a
        // transparent fill colour still erases.
        const Rgba p = state.op == Op::Clear ? Rgba{0, 0, 0, 1} : src.at(x, y);
        layer.at(x, y) = {p.r * c, p.g * c, p.b * c, p.a * c};
      }
    draw_layer(layer);
  }

  // The region a shape may touch: the canvas, widened by the shadow's reach.
  Box reach() const {
    // The shadow's spread is three deviations of blur / 2, which is 1.5 times the blur, plus one
    // pixel of slack. This must not fall below the spread used in draw_shadow, or blurred edges
    // would lose part of their input.
    const int spread = static_cast<int>(std::ceil(state.shadow_blur * 1.5f)) + 1;
    const int ox = static_cast<int>(std::ceil(std::fabs(clampf(state.shadow_dx, -FAR, FAR))));
    const int oy = static_cast<int>(std::ceil(std::fabs(clampf(state.shadow_dy, -FAR, FAR))));
    if ((state.shadow_color >> 24) == 0) return full();
    // The offset widens both sides whatever its sign, which is simpler than choosing one and only
    // costs some extra area.
    return {-spread - ox, -spread - oy, w + spread + ox, h + spread + oy};
  }

  // Fills, strokes, rectangles and text outlines all end here. fill_style selects the fill or the
  // stroke paint, not the kind of shape.
  void fill_polys(std::span<const Poly> polys, bool even_odd, bool fill_style) {
    const Mask mask = rasterize(polys, even_odd, reach());
    paint_mask(mask, source_for(fill_style));
  }

  std::vector<Poly> path_polys() const {
    std::vector<Poly> all;
    for (const Contour& c : path) all.push_back(c.points);
    // A lone point, left by moveTo or by closing a subpath, has nothing to fill. The unfinished
    // subpath is copied and stays open for later calls.
    if (current.points.size() >= 2) all.push_back(current.points);
    return all;
  }

  std::vector<Poly> stroke_polys(std::span<const Contour> contours) const {
    StrokeStyle2 st;
    const float scale = average_scale(state.transform);
    // The width follows the transform at stroke time, through its average scale: a line width of 2
    // under a scale of 3 gives a half width of 3 pixels.
    st.half = state.line_width * scale * 0.5f;
    st.cap = state.cap, st.join = state.join, st.miter_limit = state.miter_limit;
    std::vector<Poly> out;
    // A width that is zero, NaN or infinite yields no polygons, and therefore no stroke.
    if (!(st.half > 0.0f) || !std::isfinite(st.half)) return out;
    st.half = std::fmin(st.half, FAR);
    std::vector<float> dashes;
    for (float d : state.dashes) dashes.push_back(d * scale);
    for (const Contour& c : contours) {
      if (dashes.empty()) {
        stroke_polyline(out, c.points, c.closed, st);
        continue;
      }
      std::vector<std::pair<Poly, bool>> pieces;
      // Dash lengths and offset must take the same scale as the points, which are already in
      // device pixels.
      dash_polyline(pieces, c.points, c.closed, dashes, state.dash_offset * scale);
      for (auto& [piece, closed] : pieces) stroke_polyline(out, std::move(piece), closed, st);
    }
    return out;
  }

  Poly rect_poly(float x, float y, float rw, float rh) const {
    const Mat& m = state.transform;
    // Negative sizes are allowed and only reverse the direction of travel, which the non-zero rule
    // does not mind for a single rectangle.
    return {map(m, x, y), map(m, x + rw, y), map(m, x + rw, y + rh), map(m, x, y + rh)};
  }

  // ---- Ops ---------------------------------------------------------------------

  void apply(const CanvasOp& op) {
    std::visit([this](const auto& o) { this->on(o); }, op);
  }

  // A paint object has priority over the colour text. A colour that does not parse leaves the
  // style unchanged, and a valid one must also drop the old paint, since source_for prefers a
  // paint over the colour.
  void on(const FillStyle& o) {
    if (o.paint) {
      state.fill_paint = o.paint;
    } else if (auto c = core_css::values::parse_canvas_color(o.style)) {
      state.fill_color = *c;
      state.fill_paint = nullptr;
    }
  }
  void on(const StrokeStyle& o) {
    if (o.paint) {
      state.stroke_paint = o.paint;
    } else if (auto c = core_css::values::parse_canvas_color(o.style)) {
      state.stroke_color = *c;
      state.stroke_paint = nullptr;
    }
  }
  void on(const LineWidth& o) {
    // Zero, negative and non-finite widths are ignored and the previous width stays.
    if (std::isfinite(o.width) && o.width > 0.0f) state.line_width = o.width;
  }
  void on(const GlobalAlpha& o) {
    // Values outside 0..1 are ignored rather than clamped.
    if (std::isfinite(o.alpha) && o.alpha >= 0.0f && o.alpha <= 1.0f) state.global_alpha = o.alpha;
  }
  void on(const Font& o) {
    state.font_family = o.family;
    state.font_size = o.size;
    state.font_style = {o.weight, o.italic};
  }
  void on(const TextAlign& o) { state.text_align = o.align; }
  void on(const Save&) { saved.push_back(state); }
  void on(const Restore&) {
    // A restore without a matching save does nothing.
    if (saved.empty()) return;
    state = std::move(saved.back());
    saved.pop_back();
  }
  void on(const Translate& o) {
    // A non-finite argument would spoil the matrix for all later drawing, so the call is dropped
    // as a whole.
    if (!finite(o.x) || !finite(o.y)) return;
    state.transform = multiply(state.transform, {1, 0, 0, 1, o.x, o.y});
  }
  void on(const Scale& o) {
    if (!finite(o.x) || !finite(o.y)) return;
    state.transform = multiply(state.transform, {o.x, 0, 0, o.y, 0, 0});
  }
  void on(const Rotate& o) {
    if (!finite(o.angle)) return;
    const float s = std::sin(o.angle), k = std::cos(o.angle);
    // With y pointing down, a positive angle turns clockwise on screen: (1, 0) goes to (cos, sin).
    state.transform = multiply(state.transform, {k, s, -s, k, 0, 0});
  }
  void on(const Transform& o) {
    const Mat t{o.a, o.b, o.c, o.d, o.e, o.f};
    if (!std::all_of(t.begin(), t.end(), finite)) return;
    state.transform = multiply(state.transform, t);
  }
  void on(const SetTransform& o) {
    const Mat t{o.a, o.b, o.c, o.d, o.e, o.f};
    if (!std::all_of(t.begin(), t.end(), finite)) return;
    // Unlike Transform, this replaces the matrix instead of adding to it.
    state.transform = t;
  }
  void on(const BeginPath&) {
    path.clear();
    current = {};
  }
  void on(const ClosePath&) {
    if (current.points.empty()) return;
    // The start point must be copied before current is moved into path.
    const Pt start = current.points.front();
    current.closed = true;
    path.push_back(std::move(current));
    // A new subpath starts where the closed one began.
    current = {{start}, false};
  }
  void end_current() {
    // A subpath of one point is dropped, so a run of moveTo calls leaves only the last one in
    // effect.
    if (current.points.size() >= 2) path.push_back(std::move(current));
    current = {};
  }
  void move_to(Pt p) {
    end_current();
    current.points.push_back(p);
  }
  // With no open subpath the point simply becomes the first one, so a lineTo on an empty path acts
  // like a moveTo.
  void line_to(Pt p) { current.points.push_back(p); }
  void on(const MoveTo& o) {
    if (!finite(o.x) || !finite(o.y)) return;
    move_to(map(state.transform, o.x, o.y));
  }
  void on(const LineTo& o) {
    if (!finite(o.x) || !finite(o.y)) return;
    line_to(map(state.transform, o.x, o.y));
  }
  void on(const AddRect& o) {
    if (!finite(o.x) || !finite(o.y) || !finite(o.width) || !finite(o.height)) return;
    end_current();
    path.push_back({rect_poly(o.x, o.y, o.width, o.height), true});
    // The rectangle is a finished subpath of its own, and drawing goes on from its corner, so a
    // following lineTo starts there.
    current = {{map(state.transform, o.x, o.y)}, false};
  }
  // An elliptical arc in user space: centre, radii, rotation, start and sweep.
  void add_arc(float cx, float cy, float rx, float ry, float rotation, float start, float sweep) {
    // The step count comes from the radius in device pixels, so a small circle under a large scale
    // still looks round.
    const float dev = std::fmax(rx, ry) * average_scale(state.transform);
    const int n = circle_steps(dev, sweep);
    const float cr = std::cos(rotation), sr = std::sin(rotation);
    // Both ends are included. The first point goes through line_to, which is what joins the arc to
    // the preceding point with a straight line.
    for (int i = 0; i <= n; ++i) {
      const float a = start + sweep * static_cast<float>(i) / static_cast<float>(n);
      const float ex = rx * std::cos(a), ey = ry * std::sin(a);
      line_to(map(state.transform, cx + ex * cr - ey * sr, cy + ex * sr + ey * cr));
    }
  }
  // Returns a signed sweep that goes the requested way round. Clockwise from 0 to -π/2 becomes
  // 3π/2, and anticlockwise from 0 to π/2 becomes -3π/2. A difference of a full turn or more in
  // the chosen direction is one full circle.
  static float arc_sweep(float start, float end, bool anticlockwise) {
    float sweep = end - start;
    if (!anticlockwise && sweep >= TWO_PI) return TWO_PI;
    if (anticlockwise && sweep <= -TWO_PI) return -TWO_PI;
    if (anticlockwise) {
      sweep = std::fmod(sweep, TWO_PI);
      if (sweep > 0.0f) sweep -= TWO_PI;
    } else {
      sweep = std::fmod(sweep, TWO_PI);
      if (sweep < 0.0f) sweep += TWO_PI;
    }
    return sweep;
  }
  void on(const Arc& o) {
    if (!finite(o.x) || !finite(o.y) || !finite(o.radius) || !finite(o.start_angle) || !finite(o.end_angle)) return;
    // Angles and radii were checked for finite values above; a negative radius then adds nothing
    // to the path.
    if (o.radius < 0.0f) return;
    add_arc(o.x, o.y, o.radius, o.radius, 0.0f, o.start_angle, arc_sweep(o.start_angle, o.end_angle, o.anticlockwise));
  }
  void on(const Ellipse& o) {
    const float v[] = {o.x, o.y, o.radius_x, o.radius_y, o.rotation, o.start_angle, o.end_angle};
    if (!std::all_of(std::begin(v), std::end(v), finite) || o.radius_x < 0.0f || o.radius_y < 0.0f) return;
    add_arc(o.x, o.y, o.radius_x, o.radius_y, o.rotation, o.start_angle,
            arc_sweep(o.start_angle, o.end_angle, o.anticlockwise));
  }
  void on(const ArcTo& o) {
    const float v[] = {o.x1, o.y1, o.x2, o.y2, o.radius};
    if (!std::all_of(std::begin(v), std::end(v), finite) || o.radius < 0.0f) return;
    // Without a previous point there is no corner to round, so the path starts at the first
    // control point.
    if (current.points.empty()) {
      move_to(map(state.transform, o.x1, o.y1));
      return;
    }
    // The arc is built in user space: the last point mapped back.
    const auto inv = invert(state.transform);
    if (!inv) return;
    const Pt p0 = map(*inv, current.points.back().x, current.points.back().y);
    const Pt p1{o.x1, o.y1}, p2{o.x2, o.y2};
    const Pt d0{p0.x - p1.x, p0.y - p1.y}, d2{p2.x - p1.x, p2.y - p1.y};
    const float l0 = std::hypot(d0.x, d0.y), l2 = std::hypot(d2.x, d2.y);
    const float cr = cross(d0, d2);
    // There is no corner to round when two points coincide, when the three lie on one line, or
    // when the radius is 0. The path then runs straight to the control point. The cross product is
    // compared with the side lengths, so the test does not depend on scale.
    if (l0 < 1e-6f || l2 < 1e-6f || std::fabs(cr) < 1e-6f * l0 * l2 || o.radius == 0.0f) {
      line_to(map(state.transform, p1.x, p1.y));
      return;
    }
    const Pt u0{d0.x / l0, d0.y / l0}, u2{d2.x / l2, d2.y / l2};
    // Rounding can push the dot product just past 1, where acos would return NaN.
    const float cos_a = std::clamp(u0.x * u2.x + u0.y * u2.y, -1.0f, 1.0f);
    const float half = std::acos(cos_a) / 2.0f;
    // The tangent points lie radius / tan(half) from the corner, and the centre radius / sin(half)
    // along the bisector. For a right angle and radius 5 these are 5 and about 7.07.
    const float dist = o.radius / std::tan(half);
    const Pt t0{p1.x + u0.x * dist, p1.y + u0.y * dist}, t2{p1.x + u2.x * dist, p1.y + u2.y * dist};
    const Pt bis{u0.x + u2.x, u0.y + u2.y};
    const float bl = std::hypot(bis.x, bis.y);
    const float cd = o.radius / std::sin(half);
    const Pt c{p1.x + bis.x / bl * cd, p1.y + bis.y / bl * cd};
    const float a0 = std::atan2(t0.y - c.y, t0.x - c.x), a2 = std::atan2(t2.y - c.y, t2.x - c.x);
    // Clockwise (on screen) when the path turns right.
    const bool anticlockwise = cr > 0.0f;
    // This line leads to the first tangent point. add_arc then begins at the same place, and the
    // stroke code drops the repeated point.
    line_to(map(state.transform, t0.x, t0.y));
    float sweep = a2 - a0;
    // atan2 results can jump by a full turn, so the sweep is corrected to match the turning
    // direction. From (0, 0) round (10, 0) towards (10, 10) the angles are -π/2 and 0, a clockwise
    // quarter turn.
    if (anticlockwise && sweep > 0.0f) sweep -= TWO_PI;
    if (!anticlockwise && sweep < 0.0f) sweep += TWO_PI;
    add_arc(c.x, c.y, o.radius, o.radius, 0.0f, a0, sweep);
  }
  void on(const RoundRect& o) {
    const float v[] = {o.x, o.y, o.width, o.height};
    if (!std::all_of(std::begin(v), std::end(v), finite)) return;
    std::array<float, 8> r = o.radii;
    // Negative and non-finite radii count as 0, so one bad value does not discard the whole
    // rectangle.
    for (float& k : r) k = std::isfinite(k) ? std::fmax(k, 0.0f) : 0.0f;
    const float aw = std::fabs(o.width), ah = std::fabs(o.height);
    // Radii that do not fit are all scaled down alike.
    float f = 1.0f;
    // The radii are pairs of horizontal and vertical values for the top left, top right, bottom
    // right and bottom left corners. Each sum is what two neighbouring corners need along one
    // side.
    const float top = r[0] + r[2], right = r[3] + r[5], bottom = r[4] + r[6], left = r[7] + r[1];
    if (top > aw) f = std::fmin(f, aw / top);
    if (bottom > aw) f = std::fmin(f, aw / bottom);
    // For a height of 40 and radii of 30 the left side needs 60, so f is 2/3 and the radii become
    // 20. A division happens only when the sum exceeds the side, so it is never by zero.
    if (left > ah) f = std::fmin(f, ah / left);
    if (right > ah) f = std::fmin(f, ah / right);
    for (float& k : r) k *= f;
    const float sx = o.width < 0 ? -1.0f : 1.0f, sy = o.height < 0 ? -1.0f : 1.0f;
    const float x0 = o.x, y0 = o.y, x1 = o.x + o.width, y1 = o.y + o.height;
    end_current();
    move_to(map(state.transform, x0 + sx * r[0], y0));
    line_to(map(state.transform, x1 - sx * r[2], y0));
    // Mirroring along one axis reverses the turning direction, while mirroring along both restores
    // it.
    const bool flip = (sx < 0) != (sy < 0);
    // Corner centres and start angles for a rectangle with positive sides,
    // mirrored by the signs of the sides.
    auto corner_at = [&](float cx, float cy, float rx, float ry, float ux, float uy) {
      // (ux, uy): the start direction from the centre; sweeps a quarter turn
      // clockwise on screen for positive sides.
      const float start = std::atan2(uy * sy, ux * sx);
      const float sweep = flip ? -PI / 2.0f : PI / 2.0f;
      // When both radii are 0, the lines before and after already meet at the corner.
      if (rx > 0.0f && ry > 0.0f) add_arc(cx, cy, rx, ry, 0.0f, start, sweep);
    };
    corner_at(x1 - sx * r[2], y0 + sy * r[3], r[2], r[3], 0.0f, -1.0f);
    line_to(map(state.transform, x1, y1 - sy * r[5]));
    corner_at(x1 - sx * r[4], y1 - sy * r[5], r[4], r[5], 1.0f, 0.0f);
    line_to(map(state.transform, x0 + sx * r[6], y1));
    corner_at(x0 + sx * r[6], y1 - sy * r[7], r[6], r[7], 0.0f, 1.0f);
    line_to(map(state.transform, x0, y0 + sy * r[1]));
    corner_at(x0 + sx * r[0], y0 + sy * r[1], r[0], r[1], -1.0f, 0.0f);
    // Closing adds the last edge and leaves a new subpath at the starting point.
    on(ClosePath{});
  }
  void on(const QuadraticCurveTo& o) {
    // The control points are mapped first and the curve is built in device pixels. An affine
    // transform gives the same curve either way, and the step count then fits the size on the
    // canvas.
    const Pt p1 = map(state.transform, o.cpx, o.cpy);
    const Pt p2 = map(state.transform, o.x, o.y);
    // On an empty path the curve starts at its first control point.
    if (current.points.empty()) current.points.push_back(p1);
    const Pt p0 = current.points.back();
    // The length of the control polygon is an upper bound for the length of the curve. A length of
    // 100 gives sqrt(100) * 1.5 = 15 steps.
    const float len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y);
    const int n = static_cast<int>(clampf(std::ceil(std::sqrt(std::isfinite(len) ? len : 0.0f) * 1.5f), 4.0f, 200.0f));
    // The count starts at 1 because the point for t = 0 is already the last one in the path.
    for (int i = 1; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
      line_to({u * u * p0.x + 2.0f * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2.0f * u * t * p1.y + t * t * p2.y});
    }
  }
  void on(const BezierCurveTo& o) {
    const Pt p1 = map(state.transform, o.cp1x, o.cp1y);
    const Pt p2 = map(state.transform, o.cp2x, o.cp2y);
    const Pt p3 = map(state.transform, o.x, o.y);
    if (current.points.empty()) current.points.push_back(p1);
    const Pt p0 = current.points.back();
    const float len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                      std::hypot(p3.x - p2.x, p3.y - p2.y);
    // A cubic can bend twice, so it gets more steps than a quadratic of the same length: 20 for a
    // length of 100.
    const int n = static_cast<int>(clampf(std::ceil(std::sqrt(std::isfinite(len) ? len : 0.0f) * 2.0f), 4.0f, 300.0f));
    for (int i = 1; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
      // The four weights sum to 1 for any t, and at t = 1 only b3 remains, so the curve ends
      // exactly on p3.
      const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
      line_to({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
    }
  }
  void on(const Fill& o) {
    const std::vector<Poly> all = path_polys();
    fill_polys(all, o.even_odd, true);
  }
  void on(const Stroke&) {
    // The contours are copied, so the path can be stroked, filled or extended again afterwards.
    std::vector<Contour> all = path;
    if (current.points.size() >= 2) all.push_back(current);
    const std::vector<Poly> polys = stroke_polys(all);
    // The pieces of a stroke overlap, so the rule must be non-zero; even-odd would punch holes at
    // every join.
    fill_polys(polys, false, false);
  }
  void on(const Clip& o) {
    // The canvas area is enough here, because the clip is only looked up for canvas pixels.
    const Mask mask = rasterize(path_polys(), o.even_odd, full());
    // Starting from zero closes the clip outside the mask, so an empty path hides all later
    // drawing that honours the clip.
    auto clip = std::make_shared<std::vector<float>>(static_cast<std::size_t>(w) * h, 0.0f);
    for (int y = mask.box.y0; y < mask.box.y1; ++y)
      for (int x = mask.box.x0; x < mask.box.x1; ++x)
        (*clip)[static_cast<std::size_t>(y) * w + x] = mask.at(x, y) * clip_at(x, y);
    // The old clip is multiplied in before this assignment, so clips only shrink: 0.5 inside 0.5
    // becomes 0.25. Saved states keep their own buffer.
    state.clip = std::move(clip);
  }
  // Makes a Path2D's path the current one; its transform calls apply to the
  // path alone.
  void build_path(const PathOps& p) {
    // Path points are mapped through the canvas transform in force when the path is drawn,
    // combined with the path's own transforms. The matrix is put back at the end. The caller must
    // empty path and current first, as this only adds to them.
    const Mat kept = state.transform;
    std::vector<Mat> stack;
    for (const CanvasOp& op : p.ops)
      std::visit(
          [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            // Save and Restore inside a path use a local stack for the transform alone, so they
            // cannot disturb the canvas's saved states.
            if constexpr (std::is_same_v<T, Save>) {
              stack.push_back(state.transform);
            } else if constexpr (std::is_same_v<T, Restore>) {
              if (!stack.empty()) state.transform = stack.back(), stack.pop_back();
            } else if constexpr (PATH_CALL<T>) {
              this->on(o);
            }
          },
          op);
    state.transform = kept;
  }
  void on(const DrawPath& o) {
    if (!o.path) return;
    // The canvas's own path is set aside and returned below, so drawing a Path2D does not alter
    // it. A clip made by the switch does persist, as it belongs to the state.
    std::vector<Contour> kept_path = std::exchange(path, {});
    Contour kept_current = std::exchange(current, {});
    build_path(*o.path);
    switch (o.use) {
      case DrawPath::Use::Fill: on(Fill{o.even_odd}); break;
      case DrawPath::Use::Stroke: on(Stroke{}); break;
      case DrawPath::Use::Clip: on(Clip{o.even_odd}); break;
    }
    path = std::move(kept_path);
    current = std::move(kept_current);
  }
  void on(const FillRect& o) {
    if (!finite(o.x) || !finite(o.y) || !finite(o.width) || !finite(o.height)) return;
    const Poly one[] = {rect_poly(o.x, o.y, o.width, o.height)};
    fill_polys(one, false, true);
  }
  void on(const StrokeRect& o) {
    if (!finite(o.x) || !finite(o.y) || !finite(o.width) || !finite(o.height)) return;
    Contour c{rect_poly(o.x, o.y, o.width, o.height), true};
    // A rectangle without width or height is stroked as one open line between opposite corners. As
    // a closed contour it would run there and back and get joins instead of caps.
    if (o.width == 0.0f || o.height == 0.0f) c = {{c.points[0], c.points[2]}, false};
    const Contour one[] = {std::move(c)};
    const std::vector<Poly> polys = stroke_polys(one);
    fill_polys(polys, false, false);
  }
  void on(const ClearRect& o) {
    if (!finite(o.x) || !finite(o.y) || !finite(o.width) || !finite(o.height)) return;
    const Poly one[] = {rect_poly(o.x, o.y, o.width, o.height)};
    const Mask mask = rasterize(one, false, full());
    for (int y = mask.box.y0; y < mask.box.y1; ++y)
      for (int x = mask.box.x0; x < mask.box.x1; ++x) {
        // Clearing honours the transform and the clip, but not global alpha, shadow or operator,
        // since it bypasses draw_layer. Half coverage under a clip of 0.5 keeps 0.75 of the pixel.
        const float k = 1.0f - mask.at(x, y) * clip_at(x, y);
        Rgba& d = canvas[static_cast<std::size_t>(y) * w + x];
        d = {d.r * k, d.g * k, d.b * k, d.a * k};
      }
  }
  // Whether the transform keeps glyphs upright: a translation and a positive,
  // equal scale along both axes.
  static bool upright(const Mat& m) {
    // The tolerance is relative to the scale, so rounding in a chain of scale calls does not push
    // text onto the outline route.
    return m[1] == 0.0f && m[2] == 0.0f && m[0] > 0.0f && m[3] > 0.0f && std::fabs(m[0] - m[3]) <= 1e-4f * m[0];
  }

  // Text as its glyph outlines at the font size in user units, placed at the
  // anchor under the transform, then filled or stroked like a path.
  void draw_text_outline(const TextOutline& outline, float x, float y, bool fill) {
    const std::string& align = state.text_align;
    // An advance of 80 centred at x = 100 starts at 60, and aligned right at 20. Other alignments,
    // start and left among them, begin at the anchor.
    const float factor = align == "center" ? 0.5f : (align == "right" || align == "end") ? 1.0f : 0.0f;
    const float left = x - outline.advance * factor;
    const Mat& m = state.transform;
    std::vector<Contour> contours;
    contours.reserve(outline.contours.size());
    for (const auto& c : outline.contours) {
      if (c.size() < 2) continue;
      Contour mapped;
      mapped.closed = true;
      mapped.points.reserve(c.size());
      // Alignment is applied in user units before the transform, so rotated or skewed text is
      // aligned along its own baseline.
      for (const auto& p : c) mapped.points.push_back(map(m, left + p[0], y + p[1]));
      contours.push_back(std::move(mapped));
    }
    if (contours.empty()) return;
    if (fill) {
      std::vector<Poly> polys;
      polys.reserve(contours.size());
      for (Contour& c : contours) polys.push_back(std::move(c.points));
      // One call for all contours lets the winding of inner outlines cut the holes of letters;
      // filling them one by one would paint those over.
      fill_polys(polys, false, true);
    } else {
      // The stroke follows the glyph outlines with the line state, dashes included.
      const std::vector<Poly> polys = stroke_polys(contours);
      fill_polys(polys, false, false);
    }
  }

  // Upright filled text is drawn by the renderer into a clear layer (its
  // hinted glyphs) and then painted like a shape; stroked text and text under
  // a rotation, skew or uneven scale are drawn from the glyph outlines.
  void draw_text(const std::string& s, float x, float y, bool fill) {
    if (!finite(x) || !finite(y)) return;
    const Mat& m = state.transform;
    const float size = state.font_size * average_scale(m);
    float shift = 0.0f;  // from the chosen baseline down to the alphabetic one, user units
    const std::string& b = state.text_baseline;
    if (b != "alphabetic") {
      // The em box: the font's ascent and descent scaled to sum to the size.
      const auto [ascent, descent] = text.font_extent(state.font_family, state.font_size);
      const float total = ascent + descent;
      // With size 10, ascent 9 and descent 3 the em ascent is 7.5 and the descent 2.5. The
      // baseline then moves by 7.5 for top, 6 for hanging, 2.5 for middle and -2.5 for bottom. A
      // font without usable extents counts 0.8 of the size as ascent.
      const float em_ascent = total > 0.0f ? state.font_size * ascent / total : 0.8f * state.font_size;
      const float em_descent = state.font_size - em_ascent;
      if (b == "top") shift = em_ascent;
      else if (b == "hanging") shift = 0.8f * em_ascent;
      else if (b == "middle") shift = (em_ascent - em_descent) / 2.0f;
      else if (b == "bottom" || b == "ideographic") shift = -em_descent;
    }
    if (!fill || !upright(m)) {
      // If no outline is available, the text falls through to the renderer below.
      if (auto outline = text.text_outline(s, state.font_family, state.font_size, state.font_style)) {
        draw_text_outline(*outline, x, y + shift, fill);
        return;
      }
    }
    const Pt at = map(m, x, y + shift);
    const SharedPaint& paint = fill ? state.fill_paint : state.stroke_paint;
    const std::uint32_t solid = fill ? state.fill_color : state.stroke_color;
    // With a gradient or pattern the glyphs are drawn in opaque white, and only their alpha is
    // used later as coverage for the paint.
    const std::uint32_t color = paint ? 0xFFFFFFFFu : solid;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0);
    text.fill_styled_text(pixels, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), s, at.x, at.y, size,
                          {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                           static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 24)},
                          state.text_align, state.font_family, state.font_style);
    // The glyphs lie near the advance box: only that window is searched for ink.
    const float advance = std::fmax(text.styled_text_width(s, state.font_family, size, state.font_style), 0.0f);
    const std::string& align = state.text_align;
    const float left = align == "center" ? at.x - advance / 2 : (align == "right" || align == "end") ? at.x - advance : at.x;
    // Slanted or overhanging glyphs can leave the advance box, so the search window is widened by
    // twice the font size and two pixels.
    const float margin = 2.0f * size + 2.0f;
    const Box window = intersect(
        {static_cast<int>(clampf(std::floor(left - margin), -1.0f, static_cast<float>(w))),
         static_cast<int>(clampf(std::floor(at.y - margin), -1.0f, static_cast<float>(h))),
         static_cast<int>(clampf(std::ceil(left + advance + margin), 0.0f, static_cast<float>(w))),
         static_cast<int>(clampf(std::ceil(at.y + margin), 0.0f, static_cast<float>(h)))},
        full());
    // The box starts inside out, so the first inked pixel sets all four sides, and it stays empty
    // when no ink is found.
    Box box{w, h, 0, 0};
    for (int py = window.y0; py < window.y1; ++py)
      for (int px = window.x0; px < window.x1; ++px)
        if (pixels[(static_cast<std::size_t>(py) * w + px) * 4 + 3] != 0) {
          box.x0 = std::min(box.x0, px), box.x1 = std::max(box.x1, px + 1);
          box.y0 = std::min(box.y0, py), box.y1 = std::max(box.y1, py + 1);
        }
    if (box.empty()) return;
    Layer layer{box, std::vector<Rgba>(static_cast<std::size_t>(box.width()) * box.height())};
    const Source src = source_for(fill);
    for (int py = box.y0; py < box.y1; ++py)
      for (int px = box.x0; px < box.x1; ++px) {
        const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(py) * w + px) * 4;
        const float a = p[3] / 255.0f;
        if (a <= 0.0f) continue;
        if (paint) {
          const Rgba c = src.at(px, py);
          layer.at(px, py) = {c.r * a, c.g * a, c.b * a, c.a * a};
        } else {
          // The renderer was given the solid colour with its alpha, so its pixels only need
          // premultiplying.
          layer.at(px, py) = {p[0] / 255.0f * a, p[1] / 255.0f * a, p[2] / 255.0f * a, a};
        }
      }
    draw_layer(layer);
  }
  void on(const FillText& o) { draw_text(o.text, o.x, o.y, true); }
  void on(const StrokeText& o) { draw_text(o.text, o.x, o.y, false); }
  void draw_image(const Image& img, float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh) {
    const float v[] = {sx, sy, sw, sh, dx, dy, dw, dh};
    if (!std::all_of(std::begin(v), std::end(v), finite)) return;
    // The source size is a divisor below, and a zero destination size would give a matrix without
    // an inverse.
    if (!img.pixels || img.width == 0 || img.height == 0 || sw == 0.0f || sh == 0.0f) return;
    if (dw == 0.0f || dh == 0.0f) return;
    // place maps source pixels to the canvas. Source 10 to 30 drawn to 0 to 40 scales by 2 and
    // shifts by -20, so 10 lands on 0 and 30 on 40. A negative size on one side mirrors the image.
    const Mat place = multiply(state.transform, {dw / sw, 0, 0, dh / sh, dx - sx * dw / sw, dy - sy * dh / sh});
    const auto inv = invert(place);
    if (!inv) return;
    // The destination rectangle, clipped to what the source rectangle covers.
    const float ix0 = std::fmax(std::fmin(sx, sx + sw), 0.0f);
    const float iy0 = std::fmax(std::fmin(sy, sy + sh), 0.0f);
    const float ix1 = std::fmin(std::fmax(sx, sx + sw), static_cast<float>(img.width));
    const float iy1 = std::fmin(std::fmax(sy, sy + sh), static_cast<float>(img.height));
    // The source rectangle lies wholly outside the picture, so there is nothing to draw.
    if (!(ix1 > ix0) || !(iy1 > iy0)) return;
    // The corners come from the clipped source rectangle, so the part of the destination that
    // matches no image pixels stays untouched.
    const Poly one[] = {{map(place, ix0, iy0), map(place, ix1, iy0), map(place, ix1, iy1), map(place, ix0, iy1)}};
    const Mask mask = rasterize(one, false, reach());
    if (mask.box.empty()) return;
    // Samples read only texels of the source rectangle.
    const Bounds bounds{static_cast<std::int64_t>(std::floor(ix0)), static_cast<std::int64_t>(std::floor(iy0)),
                        static_cast<std::int64_t>(std::ceil(ix1)), static_cast<std::int64_t>(std::ceil(iy1))};
    Layer layer{mask.box, std::vector<Rgba>(mask.a.size())};
    for (int y = mask.box.y0; y < mask.box.y1; ++y)
      for (int x = mask.box.x0; x < mask.box.x1; ++x) {
        const float c = mask.a[static_cast<std::size_t>(y - mask.box.y0) * mask.box.width() + (x - mask.box.x0)];
        if (c <= 0.0f) continue;
        // Going back from the pixel centre to the source gives one sample per covered pixel. The
        // sample is then weighted by coverage, which smooths the edges of rotated images.
        const Pt p = map(*inv, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        const Rgba t = state.op == Op::Clear ? Rgba{0, 0, 0, 1}
                                             : sample(img, p.x, p.y, state.smoothing, false, false, &bounds);
        layer.at(x, y) = {t.r * c, t.g * c, t.b * c, t.a * c};
      }
    draw_layer(layer);
  }
  void on(const DrawElement& o) {
    // The lookup may be an empty function, as in point_in_path, and calling that would throw.
    if (!images) return;
    std::optional<CanvasImage> img = images(o.node);
    if (!img || !img->pixels || img->width == 0 || img->height == 0) return;
    // The source rectangle is in natural units; a picture whose pixels are at
    // a reduced scale has it mapped onto them, and the default destination
    // size stays the natural one.
    const float nw = static_cast<float>(img->natural_width != 0 ? img->natural_width : img->width);
    const float nh = static_cast<float>(img->natural_height != 0 ? img->natural_height : img->height);
    // A picture of natural width 200 held at 100 pixels has kx = 0.5, so a source x of 40 reads
    // from pixel 20.
    const float kx = static_cast<float>(img->width) / nw;
    const float ky = static_cast<float>(img->height) / nh;
    const float sw = o.sw.value_or(nw);
    const float sh = o.sh.value_or(nh);
    // The source values are scaled to pixels, but the default destination size uses the unscaled
    // ones, so a reduced picture still appears at its natural size.
    draw_image({img->width, img->height, img->pixels}, o.sx * kx, o.sy * ky, sw * kx, sh * ky, o.dx, o.dy,
               o.dw.value_or(sw), o.dh.value_or(sh));
  }
  void on(const DrawImage& o) {
    const float sw = o.sw.value_or(static_cast<float>(o.width)), sh = o.sh.value_or(static_cast<float>(o.height));
    draw_image({o.width, o.height, o.pixels}, o.sx, o.sy, sw, sh, o.dx, o.dy, o.dw.value_or(sw), o.dh.value_or(sh));
  }
  // Clears the pixels, the saved states and the path together with the state; leaving one out
  // would let earlier drawing affect what follows.
  void on(const Reset&) {
    std::fill(canvas.begin(), canvas.end(), Rgba{});
    state = {};
    saved.clear();
    path.clear();
    current = {};
  }
  void on(const SetState& o) {
    switch (o.key) {
      case StateKey::LineCap:
        // Unknown words match no branch here or for joins, and the earlier setting stays.
        if (o.text == "butt") state.cap = Cap::Butt;
        else if (o.text == "round") state.cap = Cap::Round;
        else if (o.text == "square") state.cap = Cap::Square;
        break;
      case StateKey::LineJoin:
        if (o.text == "miter") state.join = Join::Miter;
        else if (o.text == "round") state.join = Join::Round;
        else if (o.text == "bevel") state.join = Join::Bevel;
        break;
      case StateKey::MiterLimit:
        if (std::isfinite(o.number) && o.number > 0.0f) state.miter_limit = o.number;
        break;
      case StateKey::LineDash: {
        // One negative or non-finite entry rejects the whole list, and the old pattern stays.
        if (!std::all_of(o.list.begin(), o.list.end(), [](float v) { return std::isfinite(v) && v >= 0.0f; })) break;
        state.dashes = o.list;
        // The list 5 becomes 5, 5, so that dashes and gaps alternate properly. The copy is
        // inserted from o.list because a vector may not insert a range of itself.
        if (state.dashes.size() % 2 == 1) state.dashes.insert(state.dashes.end(), o.list.begin(), o.list.end());
        break;
      }
      case StateKey::LineDashOffset:
        if (std::isfinite(o.number)) state.dash_offset = o.number;
        break;
      case StateKey::Composite:
        if (auto op = parse_op(o.text)) state.op = *op;
        break;
      case StateKey::ShadowColor:
        if (auto c = core_css::values::parse_canvas_color(o.text)) state.shadow_color = *c;
        break;
      case StateKey::ShadowBlur:
        // The cap bounds the blur's spread to 150 pixels, and with it the size of the shadow
        // buffers.
        if (std::isfinite(o.number) && o.number >= 0.0f) state.shadow_blur = std::fmin(o.number, 100.0f);
        break;
      case StateKey::ShadowOffsetX:
        if (std::isfinite(o.number)) state.shadow_dx = o.number;
        break;
      case StateKey::ShadowOffsetY:
        if (std::isfinite(o.number)) state.shadow_dy = o.number;
        break;
      case StateKey::ImageSmoothing: state.smoothing = o.number != 0.0f; break;
      // The name is stored unchecked; draw_text treats an unknown one like alphabetic, with no
      // shift.
      case StateKey::TextBaseline: state.text_baseline = o.text; break;
    }
  }
  // Pixels replace what is on the canvas, alpha included. Transform, clip, operator, shadow and
  // global alpha play no part.
  void on(const PutImageData& o) {
    if (!o.pixels) return;
    const std::int64_t iw = o.width, ih = o.height;
    std::int64_t x0 = o.dirty_x, y0 = o.dirty_y, x1 = o.dirty_x + o.dirty_width, y1 = o.dirty_y + o.dirty_height;
    // A negative dirty size puts the second corner before the first. Swapping them gives the same
    // rectangle with positive sides.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min(x1, iw), y1 = std::min(y1, ih);
    for (std::int64_t y = y0; y < y1; ++y) {
      // The dirty rectangle selects pixels within the image and does not move it: image pixel (x,
      // y) lands at (dx + x, dy + y) whatever the dirty origin is.
      const std::int64_t cy = o.dy + y;
      if (cy < 0 || cy >= h) continue;
      for (std::int64_t x = x0; x < x1; ++x) {
        const std::int64_t cx = o.dx + x;
        if (cx < 0 || cx >= w) continue;
        const std::size_t i = static_cast<std::size_t>(y * iw + x) * 4;
        if (i + 3 >= o.pixels->size()) continue;
        const std::uint8_t* p = o.pixels->data() + i;
        const float a = p[3] / 255.0f;
        canvas[static_cast<std::size_t>(cy) * w + cx] = {p[0] / 255.0f * a, p[1] / 255.0f * a, p[2] / 255.0f * a, a};
      }
    }
  }

  // Converts the canvas back to straight RGBA8. A premultiplied 0.25 at alpha 0.5 becomes 0.5,
  // stored as 128 with alpha 128.
  std::vector<std::uint8_t> pixels() const {
    std::vector<std::uint8_t> out(canvas.size() * 4);
    for (std::size_t i = 0; i < canvas.size(); ++i) {
      const Rgba& c = canvas[i];
      const float a = clampf(c.a, 0.0f, 1.0f);
      const auto ab = static_cast<std::uint8_t>(std::lround(a * 255.0f));
      // Alpha that rounds to 0 leaves the pixel at four zeros and also avoids dividing by zero in
      // ch.
      if (ab == 0) continue;
      auto ch = [&](float v) { return static_cast<std::uint8_t>(std::lround(clampf(v / a, 0.0f, 1.0f) * 255.0f)); };
      out[i * 4] = ch(c.r), out[i * 4 + 1] = ch(c.g), out[i * 4 + 2] = ch(c.b), out[i * 4 + 3] = ab;
    }
    return out;
  }
};

// Sizes are forced into 1 to 4096. The pixel buffer has the adjusted size, so a caller must reckon
// with the same limits when reading it.
std::uint32_t clamp_size(std::uint32_t v) { return v == 0 ? 1 : (v > 4096 ? 4096 : v); }

// The operations that only paint: a point test skips them.
template <class T>
constexpr bool PAINTING = std::is_same_v<T, Fill> || std::is_same_v<T, Stroke> || std::is_same_v<T, Clip> ||
                        std::is_same_v<T, FillRect> || std::is_same_v<T, StrokeRect> ||
                        std::is_same_v<T, ClearRect> || std::is_same_v<T, FillText> ||
                        std::is_same_v<T, StrokeText> || std::is_same_v<T, DrawElement> ||
                        std::is_same_v<T, DrawImage> || std::is_same_v<T, PutImageData> ||
                        std::is_same_v<T, DrawPath>;

// Replay needs a text renderer even when only a path is tested. The text operations are skipped
// there, so these empty versions suffice.
class NoText : public CanvasText {
 public:
  void fill_text(std::span<std::uint8_t>, std::uint32_t, std::uint32_t, std::string_view, float, float, float,
                 std::array<std::uint8_t, 4>, std::string_view, std::string_view) override {}
  float text_width(std::string_view, std::string_view, float) override { return 0.0f; }
};

// How many times the closed polygon winds round q (counter-clockwise in
// canvas coordinates counts positive); points on a lower or left edge count in.
int winding(const Poly& p, Pt q) {
  int n = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Pt a = p[i], b = p[(i + 1) % p.size()];
    // The sign tells on which side of the edge q lies. Together with the direction tests, only
    // edges that cross q's row to its right are counted.
    const float side = cross({b.x - a.x, b.y - a.y}, {q.x - a.x, q.y - a.y});
    // The comparisons include one end of the edge and exclude the other, so a vertex exactly level
    // with q is counted once and not for both its edges.
    if (a.y <= q.y) {
      if (b.y > q.y && side > 0.0f) ++n;
    } else if (b.y <= q.y && side < 0.0f) {
      --n;
    }
  }
  return n;
}

}  // namespace

std::vector<std::uint8_t> rasterize_canvas(std::span<const CanvasOp> ops, std::uint32_t width,
                                           std::uint32_t height, CanvasText& text, const ImageLookup& images) {
  Replay r(clamp_size(width), clamp_size(height), text, images);
  // The order matters, since each operation works with the state, path and pixels left by the ones
  // before it.
  for (const CanvasOp& op : ops) r.apply(op);
  return r.pixels();
}

bool point_in_path(std::span<const CanvasOp> ops, const PathOps* path, float x, float y, bool even_odd,
                   bool stroke) {
  if (!finite(x) || !finite(y)) return false;
  NoText text;
  const ImageLookup no_images;
  // Nothing is painted, so one pixel is enough. text and no_images must be declared before r,
  // which keeps references to them.
  Replay r(1, 1, text, no_images);
  for (const CanvasOp& op : ops)
    std::visit(
        [&r](const auto& o) {
          if constexpr (!PAINTING<std::decay_t<decltype(o)>>) r.on(o);
        },
        op);
  // A given path replaces the one the operations built, but it still uses the transform and line
  // settings they left behind.
  if (path) {
    r.path.clear();
    r.current = {};
    r.build_path(*path);
  }
  // The point is compared in device pixels, like the stored path, and is not transformed.
  const Pt q{x, y};
  if (stroke) {
    std::vector<Contour> all = r.path;
    if (r.current.points.size() >= 2) all.push_back(r.current);
    const std::vector<Poly> polys = r.stroke_polys(all);
    // A stroke is the union of its pieces, so lying in one of them is enough. Dashes count, so a
    // point in a gap is not in the stroke.
    return std::any_of(polys.begin(), polys.end(), [&](const Poly& p) { return winding(p, q) != 0; });
  }
  int total = 0;
  // The windings of all subpaths are summed before the rule is applied, so an inner subpath
  // running the other way makes a hole. The remainder test also works for negative totals.
  for (const Poly& p : r.path_polys()) total += winding(p, q);
  return even_odd ? (total % 2) != 0 : total != 0;
}

// Follows only the calls that change the matrix, with a stack of its own, so no canvas has to be
// allocated. Its cases must be kept in step with the handlers in Replay.
std::array<float, 6> transform_after(std::span<const CanvasOp> ops) {
  Mat m{1, 0, 0, 1, 0, 0};
  std::vector<Mat> stack;
  auto all_finite = [](const Mat& t) { return std::all_of(t.begin(), t.end(), finite); };
  for (const CanvasOp& op : ops) {
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          // The candidate starts as the current matrix and is taken over only after the finite
          // check below, so a call that would bring in NaN or infinity leaves m unchanged.
          Mat t = m;
          if constexpr (std::is_same_v<T, Save>) stack.push_back(m);
          else if constexpr (std::is_same_v<T, Restore>) {
            if (!stack.empty()) m = stack.back(), stack.pop_back();
          } else if constexpr (std::is_same_v<T, Reset>) {
            // Reset also drops the saved matrices, so a later Restore cannot bring back one from
            // before it.
            m = {1, 0, 0, 1, 0, 0};
            stack.clear();
          } else if constexpr (std::is_same_v<T, Translate>) t = multiply(m, {1, 0, 0, 1, o.x, o.y});
          else if constexpr (std::is_same_v<T, Scale>) t = multiply(m, {o.x, 0, 0, o.y, 0, 0});
          else if constexpr (std::is_same_v<T, Rotate>) {
            const float s = std::sin(o.angle), k = std::cos(o.angle);
            t = multiply(m, {k, s, -s, k, 0, 0});
          } else if constexpr (std::is_same_v<T, Transform>) t = multiply(m, {o.a, o.b, o.c, o.d, o.e, o.f});
          else if constexpr (std::is_same_v<T, SetTransform>) t = {o.a, o.b, o.c, o.d, o.e, o.f};
          if constexpr (std::is_same_v<T, Translate> || std::is_same_v<T, Scale> || std::is_same_v<T, Rotate> ||
                        std::is_same_v<T, Transform> || std::is_same_v<T, SetTransform>) {
            if (all_finite(t)) m = t;
          }
        },
        op);
  }
  return m;
}

}  // namespace core_layout::canvas
