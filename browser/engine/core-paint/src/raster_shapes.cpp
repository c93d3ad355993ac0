// Anti-aliased rounded rectangles and rings, polygons, outer and inset shadows.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core_paint/raster.h"
#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;

void Framebuffer::fill_round_rect(Color c, const Radii& radius, float x, float y, float w, float h) {
  const std::optional<float> uni = radius.uniform_circular();
  float r = 0;
  if (uni) {
    r = uniform_radius(*uni, w, h);
    if (r <= 0.5f) {
      fill_rect(c, x, y, w, h);
      return;
    }
  } else {
    bool all_nonpositive = true;
    for (const Point& p : radius.c) {
      if (!(p.x <= 0) || !(p.y <= 0)) all_nonpositive = false;
    }
    if (all_nonpositive) {
      fill_rect(c, x, y, w, h);
      return;
    }
  }
  Target t = Target::of(*this);
  if (!t.pixels) return;
  const Span rows = span_ceil(y, y + h, t.height);
  const Span cols = span_ceil(x, x + w, t.width);
  if (rows.empty() || cols.empty()) return;
  const Radii gr = uni ? Radii{} : normalized_radii(radius, w, h);
  // Per row, the columns a corner can claim form a run at each end (the
  // corner tests compare the pixel centre with a fixed edge); the coverage
  // rule runs there, and the columns between have coverage 1 and are blended
  // as one span.
  auto pixel = [&](std::uint32_t xx, float py, std::uint32_t yy) {
    const float px = float(xx) + 0.5f;
    const float cov = uni ? uniform_coverage(r, px, py, x, y, w, h) : general_coverage(gr, px, py, x, y, w, h);
    if (cov != 0.0f) t.blend(xx, yy, c, cov_byte(cov));
  };
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    const float py = float(yy) + 0.5f;
    float left_edge;   // a column whose centre is left of this may be in a left corner
    float right_edge;  // ... right of this, in a right corner
    if (uni) {
      const bool band = py < y + r || py > y + h - r;
      left_edge = band ? x + r : -std::numeric_limits<float>::infinity();
      right_edge = band ? x + w - r : std::numeric_limits<float>::infinity();
    } else {
      left_edge = -std::numeric_limits<float>::infinity();
      right_edge = std::numeric_limits<float>::infinity();
      if (py < y + gr.c[0].y) left_edge = fmaxf_(left_edge, x + gr.c[0].x);
      if (py > y + h - gr.c[3].y) left_edge = fmaxf_(left_edge, x + gr.c[3].x);
      if (py < y + gr.c[1].y) right_edge = fminf_(right_edge, x + w - gr.c[1].x);
      if (py > y + h - gr.c[2].y) right_edge = fminf_(right_edge, x + w - gr.c[2].x);
    }
    std::uint32_t a = cols.lo;
    while (a < cols.hi && float(a) + 0.5f < left_edge) pixel(a++, py, yy);
    std::uint32_t b = cols.hi;
    while (b > a && float(b - 1) + 0.5f > right_edge) pixel(--b, py, yy);
    t.blend_row(yy, a, b, c, 255);
  }
}

void Framebuffer::fill_round_ring(const Radii& radius, Color c, float x, float y, float w, float h,
                                  float inset) {
  const float th = fmaxf_(inset, 0.0f);
  if (th == 0.0f) return;
  Target t = Target::of(*this);
  if (!t.pixels) return;
  const Span rows = span_ceil(y, y + h, t.height);
  const Span cols = span_ceil(x, x + w, t.width);
  if (rows.empty() || cols.empty()) return;
  const Radii outer = normalized_radii(radius, w, h);
  const float ix = x + th;
  const float iy = y + th;
  const float iw = fmaxf_(w - 2.0f * th, 0.0f);
  const float ih = fmaxf_(h - 2.0f * th, 0.0f);
  const bool has_inner = iw > 0 && ih > 0;
  Radii inner_raw;
  for (int i = 0; i < 4; ++i) {
    inner_raw.c[i].x = fmaxf_(radius.c[i].x - th, 0.0f);
    inner_raw.c[i].y = fmaxf_(radius.c[i].y - th, 0.0f);
  }
  const Radii inner = normalized_radii(inner_raw, iw, ih);
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    const float py = float(yy) + 0.5f;
    for (std::uint32_t xx = cols.lo; xx < cols.hi; ++xx) {
      const float px = float(xx) + 0.5f;
      const float oc = general_coverage(outer, px, py, x, y, w, h);
      float ic = 0.0f;
      if (has_inner && ix <= px && px <= ix + iw && iy <= py && py <= iy + ih) {
        ic = general_coverage(inner, px, py, ix, iy, iw, ih);
      }
      const float cov = clampf(oc - ic, 0.0f, 1.0f);
      if (cov == 0.0f) continue;
      t.blend(xx, yy, c, cov_byte(cov));
    }
  }
}

void Framebuffer::fill_polygon(std::span<const Point> pts, Color c) {
  if (pts.size() < 3) return;
  Target t = Target::of(*this);
  if (!t.pixels) return;
  float minx = std::numeric_limits<float>::infinity();
  float miny = minx;
  float maxx = -minx;
  float maxy = -minx;
  for (const Point& p : pts) {
    minx = fminf_(minx, p.x);
    maxx = fmaxf_(maxx, p.x);
    miny = fminf_(miny, p.y);
    maxy = fmaxf_(maxy, p.y);
  }
  const Span rows = span_trunc(fmaxf_(std::floor(miny), 0.0f), std::ceil(maxy), t.height);
  const Span cols = span_trunc(fmaxf_(std::floor(minx), 0.0f), std::ceil(maxx), t.width);
  if (rows.empty() || cols.empty()) return;
  // Even-odd sampling on a 4 x 4 grid per pixel. For one sample row every
  // counting edge toggles the samples left of its crossing x, so the crossings
  // are computed once per sample row (the same floats the per-sample test
  // would compute) and sorted; a sample is inside when an odd number of
  // crossings lie right of it. Between two neighbouring crossings that number
  // is fixed, so each inside stretch adds one sample to a run of columns (per
  // sample column offset), kept as differences and summed along the row.
  // Runs of fully covered pixels are blended as spans.
  static constexpr float offs[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  const std::size_t n = pts.size();
  const std::uint32_t width = cols.hi - cols.lo;
  std::vector<float> xs;
  xs.reserve(n);
  std::vector<std::int32_t> diff(std::size_t(width) + 1);
  std::vector<std::uint8_t> counts(width);
  // First column of the row span whose sample at offset `a` is at or right of v.
  auto first_at_or_right = [&](float v, float a) {
    if (!(v > float(cols.lo) + a)) return cols.lo;
    if (!(v <= float(cols.hi - 1) + a)) return cols.hi;
    std::uint32_t xx = to_u32(v - a);
    if (xx < cols.lo) xx = cols.lo;
    while (xx > cols.lo && float(xx - 1) + a >= v) --xx;
    while (xx < cols.hi && float(xx) + a < v) ++xx;
    return xx;
  };
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    // Columns touched this row: [first, last) relative to cols.lo.
    std::uint32_t first = width;
    std::uint32_t last = 0;
    for (float b : offs) {
      const float sy = float(yy) + b;
      xs.clear();
      for (std::size_t k = 0; k < n; ++k) {
        const Point& pk = pts[k];
        const Point& pp = pts[k == 0 ? n - 1 : k - 1];
        if ((pk.y > sy) != (pp.y > sy)) {
          const float xc = (sy - pk.y) * (pp.x - pk.x) / (pp.y - pk.y) + pk.x;
          if (xc == xc) xs.push_back(xc);  // a NaN crossing never toggles
        }
      }
      if (xs.empty()) continue;
      std::sort(xs.begin(), xs.end());
      // Samples sx with xs[j - 1] <= sx < xs[j] have j crossings at or left
      // of them: inside when xs.size() - j is odd.
      for (std::size_t j = 0; j < xs.size(); ++j) {
        if (((xs.size() - j) & 1u) == 0) continue;
        const bool from_start = j == 0;
        for (float a : offs) {
          const std::uint32_t lo = from_start ? cols.lo : first_at_or_right(xs[j - 1], a);
          const std::uint32_t hi = first_at_or_right(xs[j], a);
          if (lo >= hi) continue;
          ++diff[lo - cols.lo];
          --diff[hi - cols.lo];
          first = std::min(first, lo - cols.lo);
          last = std::max(last, hi - cols.lo);
        }
      }
    }
    if (first >= last) continue;
    std::int32_t run = 0;
    for (std::uint32_t i = first; i < last; ++i) {
      run += diff[i];
      counts[i] = std::uint8_t(run);
      diff[i] = 0;
    }
    diff[last] = 0;
    for (std::uint32_t i = first; i < last;) {
      const std::uint32_t inside = counts[i];
      std::uint32_t end = i + 1;
      while (end < last && counts[end] == inside) ++end;
      if (inside == 16) {
        t.blend_row(yy, cols.lo + i, cols.lo + end, c, 255);
      } else if (inside != 0) {
        for (std::uint32_t k = i; k < end; ++k) t.blend(cols.lo + k, yy, c, (inside * 255u) >> 4);
      }
      i = end;
    }
  }
}

void Framebuffer::fill_box_shadow(Color c, const Radii& radius,
                                  const std::optional<Knockout>& knockout, float x, float y,
                                  float w, float h, float blur) {
  Target t = Target::of(*this);
  if (!t.pixels) return;
  const float s = fmaxf_(blur, 0.5f);
  const Span rows = span_ceil(y - s, y + h + s, t.height);
  const Span cols = span_ceil(x - s, x + w + s, t.width);
  if (rows.empty() || cols.empty()) return;
  const std::optional<float> uni = radius.uniform_circular();
  const float ur = uni ? uniform_radius(*uni, w, h) : 0.0f;
  const Radii qr = uni ? Radii{} : normalized_radii(radius, w, h);
  Radii kr;
  if (knockout) kr = normalized_radii(knockout->radius, knockout->rect.width, knockout->rect.height);
  const float alpha = float(c.a);
  auto intensity = [s](float d) {
    const float u = (clampf(d / s, -1.0f, 1.0f) + 1.0f) / 2.0f;
    return 1.0f - u * u * (3.0f - 2.0f * u);
  };
  const float interior = intensity(std::sqrt(0.0f) - ur);
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    const float py = float(yy) + 0.5f;
    for (std::uint32_t xx = cols.lo; xx < cols.hi; ++xx) {
      const float px = float(xx) + 0.5f;
      float a;
      if (uni) {
        const float dx = fmaxf_(fmaxf_(x + ur - px, px - (x + w - ur)), 0.0f);
        const float dy = fmaxf_(fmaxf_(y + ur - py, py - (y + h - ur)), 0.0f);
        // Inside the rectangle inset by r the distance is always -r, so the
        // intensity there is computed once.
        a = (dx == 0.0f && dy == 0.0f) ? interior : intensity(std::sqrt(dx * dx + dy * dy) - ur);
      } else {
        a = intensity(quadrant_distance(qr, px, py, x, y, w, h));
      }
      if (knockout) {
        const Rect& kb = knockout->rect;
        const float kd = quadrant_distance(kr, px, py, kb.x, kb.y, kb.width, kb.height);
        a *= 1.0f - clampf(0.5f - kd, 0.0f, 1.0f);
      }
      if (!(a > 0.0f)) continue;
      t.blend(xx, yy, c, to_u8(clampf(a * alpha, 0.0f, 255.0f)));
    }
  }
}

void Framebuffer::fill_inset_shadow(Color c, const Radii& radius, const std::optional<Knockout>& clip, float x,
                                    float y, float w, float h, float blur) {
  Target t = Target::of(*this);
  if (!t.pixels) return;
  const Knockout area = clip.value_or(Knockout{Rect{x, y, w, h}, radius});
  const Rect& cb = area.rect;
  const Span rows = span_ceil(cb.y, cb.y + cb.height, t.height);
  const Span cols = span_ceil(cb.x, cb.x + cb.width, t.width);
  if (rows.empty() || cols.empty()) return;
  const float s = fmaxf_(blur, 0.5f);
  const Radii cr = normalized_radii(area.radius, cb.width, cb.height);
  const bool hole = w > 0.0f && h > 0.0f;
  const Radii hr = hole ? normalized_radii(radius, w, h) : Radii{};
  const float alpha = float(c.a);
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    const float py = float(yy) + 0.5f;
    for (std::uint32_t xx = cols.lo; xx < cols.hi; ++xx) {
      const float px = float(xx) + 0.5f;
      const float inside = clampf(0.5f - quadrant_distance(cr, px, py, cb.x, cb.y, cb.width, cb.height), 0.0f, 1.0f);
      if (!(inside > 0.0f)) continue;
      // How much of the hole covers the pixel: 1 deep inside, 0 far outside,
      // a smooth step over the blur across its edge.
      float covered = 0.0f;
      if (hole) {
        const float u = (clampf(quadrant_distance(hr, px, py, x, y, w, h) / s, -1.0f, 1.0f) + 1.0f) / 2.0f;
        covered = 1.0f - u * u * (3.0f - 2.0f * u);
      }
      const float a = inside * (1.0f - covered);
      if (!(a > 0.0f)) continue;
      t.blend(xx, yy, c, to_u8(clampf(a * alpha, 0.0f, 255.0f)));
    }
  }
}

}  // namespace core_paint::raster
