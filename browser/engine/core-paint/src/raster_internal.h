#pragma once
// Helpers shared by the rasteriser's source files: saturating float-to-integer
// conversions, the clamp and min/max rules, the integer blend on a raw pixel,
// and the rounded-rectangle coverage rules in prepared form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <cstdint>
#include <limits>
#include <span>

#include "core_paint/raster.h"

namespace core_paint::raster::detail {

// Float-to-integer conversions saturate: NaN gives 0, out-of-range values give
// the end of the target range; the fraction is truncated toward zero.
inline std::int32_t to_i32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}
inline std::uint32_t to_u32(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}
inline std::int64_t to_i64(float v) {
  if (!(v == v)) return 0;
  if (v >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}
inline std::uint8_t to_u8(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// clamp keeps NaN (as the comparisons fail); min and max ignore a NaN side.
inline float clampf(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}
inline float fmaxf_(float a, float b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}
inline float fminf_(float a, float b) {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? a : b;
}

// trunc(clamp(c * 255, 0, 255)) for a float coverage.
inline std::uint8_t cov_byte(float c) { return to_u8(clampf(c * 255.0f, 0.0f, 255.0f)); }

// The blend arithmetic on one pixel (coverage already known to matter or not).
// The owner rule applies from k >= 3,315 (effective alpha 13).
inline void blend_px(std::uint8_t* px, Color c, std::uint32_t coverage, std::uint32_t* owner_slot,
                     std::uint32_t owner) {
  const std::uint32_t k = coverage * c.a;
  if (k < 255) return;
  const std::uint32_t m = k / 255u;
  const std::uint32_t da = px[3];
  if (m == 255 || da == 0) {
    // Full source alpha, or nothing underneath: the general formula gives the
    // source colour exactly (o = 0), with alpha m.
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
    px[3] = std::uint8_t(m);
  } else if (da == 255) {
    // Opaque destination: o = (255 - m) * 255, so (o * D) div 255 is exactly
    // (255 - m) * D and the new alpha is 255; only constant divisions remain.
    const std::uint32_t n = 255u - m;
    px[0] = std::uint8_t((std::uint32_t(c.r) * m + n * px[0]) / 255u);
    px[1] = std::uint8_t((std::uint32_t(c.g) * m + n * px[1]) / 255u);
    px[2] = std::uint8_t((std::uint32_t(c.b) * m + n * px[2]) / 255u);
  } else {
    const std::uint32_t o = (255u - m) * da;
    const std::uint32_t a2 = m + o / 255u;
    const std::uint32_t r = (std::uint32_t(c.r) * m + (o * px[0]) / 255u) / a2;
    const std::uint32_t g = (std::uint32_t(c.g) * m + (o * px[1]) / 255u) / a2;
    const std::uint32_t b = (std::uint32_t(c.b) * m + (o * px[2]) / 255u) / a2;
    px[0] = std::uint8_t(r > 255 ? 255 : r);
    px[1] = std::uint8_t(g > 255 ? 255 : g);
    px[2] = std::uint8_t(b > 255 ? 255 : b);
    px[3] = std::uint8_t(a2);
  }
  if (owner_slot && k >= 3315) *owner_slot = owner;
}

// blend_px with effective alpha m (1..254) over the leading pixels of a run,
// four at a time, for as long as each group of four is opaque: the opaque
// branch of blend_px, (S * m + (255 - m) * D) div 255 per channel, in 16-bit
// lanes (the sum is at most 65,025, and (t + 1 + (t >> 8)) >> 8 is t div 255
// for every t up to 65,534). Returns the number of pixels done.
inline std::size_t blend_run_over_opaque(std::uint8_t* p, std::size_t n, Color c, std::uint32_t m) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i inv = _mm_set1_epi16(std::int16_t(255 - m));
  const __m128i src = _mm_setr_epi16(std::int16_t(c.r * m), std::int16_t(c.g * m), std::int16_t(c.b * m),
                                     std::int16_t(255 * m), std::int16_t(c.r * m), std::int16_t(c.g * m),
                                     std::int16_t(c.b * m), std::int16_t(255 * m));
  const __m128i all = _mm_set1_epi8(char(0xFF));
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    std::uint8_t* q = p + j * 4;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, all)) & 0x8888) != 0x8888) break;
    auto half = [&](__m128i d) {
      const __m128i t = _mm_add_epi16(src, _mm_mullo_epi16(d, inv));
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, ones), _mm_srli_epi16(t, 8)), 8);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(v, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(lo, hi));
  }
  return j;
}

// A view of a consistent frame for the per-pixel loops.
struct Target {
  std::uint8_t* pixels = nullptr;
  std::uint32_t* owners = nullptr;  // null when the frame has no owner map
  std::uint32_t owner = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Null target for an inconsistent frame: every loop then has an empty span.
  static Target of(Framebuffer& f) {
    Target t;
    if (!f.consistent()) return t;
    t.pixels = f.pixels.data();
    if (f.owners && f.owners->size() == std::size_t(f.width) * f.height) t.owners = f.owners->data();
    t.owner = f.owner;
    t.width = f.width;
    t.height = f.height;
    return t;
  }
  void blend(std::uint32_t x, std::uint32_t y, Color c, std::uint32_t coverage) const {
    const std::size_t i = std::size_t(x) + std::size_t(y) * width;
    blend_px(pixels + i * 4, c, coverage, owners ? owners + i : nullptr, owner);
  }
  // blend with one coverage for columns x0 .. x1 (exclusive) of row y, all
  // inside the frame. An opaque result is written as a run of whole pixels.
  void blend_row(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, Color c, std::uint32_t coverage) const {
    const std::uint32_t k = coverage * c.a;
    if (k < 255 || x0 >= x1) return;
    const std::size_t i = std::size_t(x0) + std::size_t(y) * width;
    std::uint8_t* p = pixels + i * 4;
    const std::size_t n = x1 - x0;
    if (k / 255u == 255u) {
      const std::uint8_t rgba[4] = {c.r, c.g, c.b, 255};
      std::uint32_t word;
      std::memcpy(&word, rgba, 4);
      for (std::size_t j = 0; j < n; ++j) std::memcpy(p + j * 4, &word, 4);
      if (owners) std::fill(owners + i, owners + i + n, owner);
      return;
    }
    std::size_t j = 0;
    if (!owners) j = blend_run_over_opaque(p, n, c, k / 255u);
    for (; j < n; ++j) blend_px(p + j * 4, c, coverage, owners ? owners + i + j : nullptr, owner);
  }
  // Bounds-checked form for signed coordinates.
  void blend_checked(std::int64_t x, std::int64_t y, Color c, std::uint32_t coverage) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    blend(std::uint32_t(x), std::uint32_t(y), c, coverage);
  }
};

// A half-open range of columns or rows.
struct Span {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  bool empty() const { return hi <= lo; }
};
// trunc(max(start, 0)) .. trunc(min(end, limit)).
inline Span span_trunc(float start, float end, std::uint32_t limit) {
  Span s{to_u32(fmaxf_(start, 0.0f)), to_u32(fminf_(end, float(limit)))};
  if (s.hi > limit) s.hi = limit;
  return s;
}
// trunc(max(start, 0)) .. ceil(min(end, limit)); the end is also kept within
// the limit as an integer (float(limit) may round up).
inline Span span_ceil(float start, float end, std::uint32_t limit) {
  Span s{to_u32(fmaxf_(start, 0.0f)), to_u32(std::ceil(fminf_(end, float(limit))))};
  if (s.hi > limit) s.hi = limit;
  return s;
}

// Uniform circular rule with the radius already limited: r = max(0, min(r0, w/2, h/2)).
inline float uniform_radius(float r0, float w, float h) {
  const float r1 = (r0 == r0) ? r0 : w * 0.5f;
  return fmaxf_(0.0f, fminf_(fminf_(r1, w * 0.5f), h * 0.5f));
}
inline float uniform_coverage(float r, float px, float py, float x, float y, float w, float h) {
  float cx;
  float cy;
  if (px < x + r) {
    cx = x + r;
  } else if (px > x + w - r) {
    cx = x + w - r;
  } else {
    return 1.0f;
  }
  if (py < y + r) {
    cy = y + r;
  } else if (py > y + h - r) {
    cy = y + h - r;
  } else {
    return 1.0f;
  }
  const float dx = px - cx;
  const float dy = py - cy;
  return clampf(r + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
}

// Radii made non-negative (NaN counts as 0) and scaled by the CSS overlap rule
// against (w, h) when the factor is finite and below 1.
Radii normalized_radii(const Radii& radius, float w, float h);
// The general corner rule with radii already normalised.
float general_coverage(const Radii& r, float px, float py, float x, float y, float w, float h);
// Signed distance of the quadrant form (radii already normalised).
float quadrant_distance(const Radii& r, float px, float py, float x, float y, float w, float h);

Color gradient_color_at_linear(std::span<const GradientStop> stops, float t);

// The colour between two neighbouring stops at t.
[[gnu::always_inline]] inline Color interpolate_stops(const GradientStop& a, const GradientStop& b, float t) {
  const float d = b.pos - a.pos;
  const float f = std::fabs(d) < 1e-6f ? 0.0f : (t - a.pos) / d;
  const Color& ca = a.color;
  const Color& cb = b.color;
  if (ca.a == 255 && cb.a == 255) {
    auto lerp = [f](std::uint8_t x, std::uint8_t y) {
      return to_u8(clampf(float(x) + f * (float(y) - float(x)), 0.0f, 255.0f));
    };
    return Color{lerp(ca.r, cb.r), lerp(ca.g, cb.g), lerp(ca.b, cb.b), 255};
  }
  const float aa = float(ca.a);
  const float ab = float(cb.a);
  const float alpha = aa + f * (ab - aa);
  if (alpha <= 0.5f) return Color{0, 0, 0, 0};
  auto ch = [&](std::uint8_t x, std::uint8_t y) {
    const float pa = float(x) * aa / 255.0f;
    const float pb = float(y) * ab / 255.0f;
    return to_u8(clampf((pa + f * (pb - pa)) * 255.0f / alpha, 0.0f, 255.0f));
  };
  return Color{ch(ca.r, cb.r), ch(ca.g, cb.g), ch(ca.b, cb.b), to_u8(clampf(alpha, 0.0f, 255.0f))};
}

// Prepared stop lookup: for positions in ascending order the first pair
// around t is found by binary search (or a short scan for short lists);
// otherwise the plain walk runs. Both give what gradient_color_at gives.
class StopLookup {
 public:
  explicit StopLookup(std::span<const GradientStop> stops) : stops_(stops) {
    sorted_ = true;
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const float p = stops[i].pos;
      if (!(p == p) || (i > 0 && !(stops[i - 1].pos <= p))) {
        sorted_ = false;
        break;
      }
    }
  }

  [[gnu::always_inline]] Color at(float t) const {
    if (stops_.empty()) return Color{0, 0, 0, 0};
    if (!sorted_) return gradient_color_at_linear(stops_, t);
    const GradientStop& first = stops_.front();
    const GradientStop& last = stops_.back();
    if (t <= first.pos) return first.color;
    if (t >= last.pos) return last.color;
    if (!(t == t)) return last.color;
    // The first j with pos >= t; (j - 1, j) is the first pair around t.
    std::size_t lo = 1;
    std::size_t hi = stops_.size() - 1;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (stops_[mid].pos < t) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return interpolate_stops(stops_[lo - 1], stops_[lo], t);
  }

 private:
  std::span<const GradientStop> stops_;
  bool sorted_ = false;
};

// Painting with nesting depth (the public raster_items starts at 0).
void raster_items_at(Framebuffer& frame, std::span<const DisplayItem> items, Fonts fonts,
                     std::size_t depth);
Framebuffer layer_of(std::span<const DisplayItem> children, float shift_x, float shift_y,
                     std::uint32_t w, std::uint32_t h, Fonts fonts, std::size_t depth);
// ceil(v) as a layer side when it lies in 1..MAX_LAYER_SIDE.
bool layer_side(float v, std::uint32_t& out);
// Both sides by layer_side, and w x h at most MAX_LAYER_PIXELS.
bool layer_dims(float wv, float hv, std::uint32_t& w, std::uint32_t& h);

void paint_filtered(Framebuffer& frame, const Filtered& item, Fonts fonts, std::size_t depth);
void paint_backdrop(Framebuffer& frame, const BackdropFilter& item);
void paint_blended(Framebuffer& frame, const Blended& item, Fonts fonts, std::size_t depth);

// The blur budget of box_blur, counted from the start of a top-level
// raster_items call to its end, which says whether a blur was refused.
void begin_blur_budget();
bool end_blur_budget();

}  // namespace core_paint::raster::detail
