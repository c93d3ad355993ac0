// The frame, the integer blend, rectangles, the rounded-rectangle coverage
// rules and the background-image blit.
#include "core_paint/raster.h"

#include <cmath>
#include <limits>

#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

bool Framebuffer::fits(std::uint32_t w, std::uint32_t h) {
  return std::uint64_t(w) * std::uint64_t(h) * 4u <= MAX_FRAME_BYTES;
}

// The fill byte goes into all four channels of each pixel, so 0xFF gives opaque white and 0 gives
// transparent black. A refused size returns nullopt before anything is allocated.
std::optional<Framebuffer> Framebuffer::try_create(std::uint32_t w, std::uint32_t h,
                                                   std::uint8_t fill) {
  if (!fits(w, h)) return std::nullopt;
  Framebuffer f;
  f.pixels.assign(std::size_t(w) * std::size_t(h) * 4u, fill);
  f.width = w;
  f.height = h;
  return f;
}

// When try_create refuses the size, the assignment is skipped and the object keeps its default
// member values, so the constructor itself reports no failure.
Framebuffer::Framebuffer(std::uint32_t w, std::uint32_t h) {
  if (auto f = try_create(w, h, 0xFF)) *this = std::move(*f);
}

// A refused size gives a default-constructed frame instead of an error, so callers check the
// result before they write to it.
Framebuffer Framebuffer::transparent(std::uint32_t w, std::uint32_t h) {
  if (auto f = try_create(w, h, 0)) return std::move(*f);
  return Framebuffer();
}

// Holds when the buffer has exactly four bytes per pixel of the stated size. A zero-sized frame
// with an empty buffer also passes, so code that needs pixels must test for emptiness as well.
bool Framebuffer::consistent() const {
  return std::uint64_t(width) * height * 4u == pixels.size();
}

void Framebuffer::blend(std::int32_t x, std::int32_t y, Color c, std::uint8_t coverage) {
  if (x < 0 || y < 0 || std::uint32_t(x) >= width || std::uint32_t(y) >= height) return;
  Target t = Target::of(*this);
  if (!t.pixels) return;
  t.blend(std::uint32_t(x), std::uint32_t(y), c, coverage);
}

// Pixels inside the two spans get full coverage of 255, so fractional edges are not antialiased;
// span_trunc alone decides which rows and columns count.
void Framebuffer::fill_rect(Color c, float x, float y, float w, float h) {
  Target t = Target::of(*this);
  if (!t.pixels || c.a == 0) return;
  const Span rows = span_trunc(y, y + h, t.height);
  const Span cols = span_trunc(x, x + w, t.width);
  if (rows.empty() || cols.empty()) return;
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) t.blend_row(yy, cols.lo, cols.hi, c, 255);
}

// ---------------------------------------------------------------------------
// Rounded-rectangle coverage
// ---------------------------------------------------------------------------

namespace detail {

// Corners run clockwise from top left: 0 top left, 1 top right, 2 bottom right, 3 bottom left. If
// two radii overrun their shared side, one factor shrinks all the corners, which keeps their
// proportions. With a 100 by 100 box and radii of 80, each sum is 160, the factor is 0.625 and the
// radii become 50.
Radii normalized_radii(const Radii& radius, float w, float h) {
  Radii r = radius;
  for (Point& p : r.c) {
    // The negated test turns NaN as well as negative radii into 0.
    if (!(p.x > 0)) p.x = 0;
    if (!(p.y > 0)) p.y = 0;
  }
  // Infinity stands for "no side has a radius"; the isfinite test below then leaves the radii
  // alone.
  float f = std::numeric_limits<float>::infinity();
  auto term = [&](float side, float sum) {
    if (sum > 0) f = fminf_(f, side / sum);
  };
  term(w, r.c[0].x + r.c[1].x);
  term(w, r.c[2].x + r.c[3].x);
  term(h, r.c[1].y + r.c[2].y);
  term(h, r.c[0].y + r.c[3].y);
  if (std::isfinite(f) && f < 1.0f) {
    // A negative side would give a negative factor, so it is raised to 0 and the corners become
    // square.
    const float k = fmaxf_(f, 0.0f);
    for (Point& p : r.c) {
      p.x *= k;
      p.y *= k;
    }
  }
  return r;
}

// Only the corner ellipses are tested. A point outside every corner box gets 1 even if it lies
// beyond the rectangle, so callers must first limit their pixels to the rectangle's spans. The
// radii should already be normalized, or corner boxes can overlap and the first match wins.
float general_coverage(const Radii& r, float px, float py, float x, float y, float w, float h) {
  const Point* corner = nullptr;
  float cx = 0;
  float cy = 0;
  if (px < x + r.c[0].x && py < y + r.c[0].y) {
    corner = &r.c[0];
    cx = x + r.c[0].x;
    cy = y + r.c[0].y;
  } else if (py < y + r.c[1].y && px > x + w - r.c[1].x) {
    corner = &r.c[1];
    cx = x + w - r.c[1].x;
    cy = y + r.c[1].y;
  } else if (px > x + w - r.c[2].x && py > y + h - r.c[2].y) {
    corner = &r.c[2];
    cx = x + w - r.c[2].x;
    cy = y + h - r.c[2].y;
  } else if (px < x + r.c[3].x && py > y + h - r.c[3].y) {
    corner = &r.c[3];
    cx = x + r.c[3].x;
    cy = y + h - r.c[3].y;
  } else {
    return 1.0f;
  }
  const float rx = corner->x;
  const float ry = corner->y;
  // A square corner has no curve to test, and the divisions below need both radii above zero.
  if (rx <= 0 || ry <= 0) return 1.0f;
  const float gx = (px - cx) / rx;
  const float gy = (py - cy) / ry;
  const float g = std::sqrt(gx * gx + gy * gy);
  // At the ellipse's centre g is almost 0 and could not serve as a divisor below; the point is
  // well inside.
  if (g < 1e-6f) return 1.0f;
  const float nx = (px - cx) / (rx * rx);
  const float ny = (py - cy) / (ry * ry);
  // g is 1 on the ellipse and n is the length of its gradient, so (g - 1) / n approximates the
  // distance to the edge in pixels. For a circle of radius 10, a point 9.5 from the centre has g =
  // 0.95 and n = 0.1, giving coverage 1; at distance 10 it is 0.5 and at 10.5 it is 0.
  const float n = std::sqrt(nx * nx + ny * ny) / g;
  if (n < 1e-9f) return g < 1.0f ? 1.0f : 0.0f;
  return clampf(0.5f - (g - 1.0f) / n, 0.0f, 1.0f);
}

// Returns a signed distance, negative inside, using the mean of the two radii of the point's
// quadrant. For a 100 by 100 box at the origin with radius 10, the point (95, 50) has qx = 5 and
// qy = -40, so the result is 0 + 5 - 10 = -5.
float quadrant_distance(const Radii& r, float px, float py, float x, float y, float w, float h) {
  const float cx = x + w / 2.0f;
  const float cy = y + h / 2.0f;
  const bool right = px >= cx;
  const bool bottom = py >= cy;
  const Point& c = right ? (bottom ? r.c[2] : r.c[1]) : (bottom ? r.c[3] : r.c[0]);
  const float rr = (c.x + c.y) / 2.0f;
  const float qx = std::fabs(px - cx) - w / 2.0f + rr;
  const float qy = std::fabs(py - cy) - h / 2.0f + rr;
  const float ox = fmaxf_(qx, 0.0f);
  const float oy = fmaxf_(qy, 0.0f);
  return fminf_(fmaxf_(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy) - rr;
}

}  // namespace detail

float rr_fill_coverage(const Radii& radius, float px, float py, float x, float y, float w, float h) {
  return general_coverage(normalized_radii(radius, w, h), px, py, x, y, w, h);
}

// ---------------------------------------------------------------------------
// Background image
// ---------------------------------------------------------------------------

void Framebuffer::blit_background(const BgImage& image) {
  if (!image.rgba) return;
  const std::span<const std::uint8_t> rgba = *image.rgba;
  const Rect& rect = image.rect;
  const Radii& radius = image.radius;
  const std::uint32_t img_w = image.width;
  const std::uint32_t img_h = image.height;
  const float tile_w = image.tile_w;
  const float tile_h = image.tile_h;
  const float ox = image.pos_x + rect.x;
  const float oy = image.pos_y + rect.y;
  Target t = Target::of(*this);
  if (!t.pixels) return;
  if (img_w == 0 || img_h == 0 || tile_w < 1.0f || tile_h < 1.0f || rect.width < 1.0f ||
      rect.height < 1.0f)
    return;
  const Span rows = span_trunc(rect.y, rect.y + rect.height, t.height);
  const Span cols = span_trunc(rect.x, rect.x + rect.width, t.width);
  if (rows.empty() || cols.empty()) return;
  const std::optional<float> uni = radius.uniform_circular();
  const float ur = uni ? uniform_radius(*uni, rect.width, rect.height) : 0.0f;
  const Radii gr = normalized_radii(radius, rect.width, rect.height);
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    const float py = float(yy) + 0.5f;
    float v = py - oy;
    if (image.rep_y) {
      // fmod keeps the sign of its dividend, so positions before the tile origin need one tile
      // added: v = -13 with a tile of 10 gives -3, then 7.
      v = std::fmod(v, tile_h);
      if (v < 0) v += std::fabs(tile_h);
    } else if (!(v >= 0 && v < tile_h)) {
      continue;
    }
    // Nearest-pixel sampling: v = 7 in a tile of 10 over an image 40 rows high picks row 28. The
    // clamp below covers rounding that lifts v to the full tile height.
    std::uint32_t sy = to_u32(v / tile_h * float(img_h));
    if (sy > img_h - 1) sy = img_h - 1;
    for (std::uint32_t xx = cols.lo; xx < cols.hi; ++xx) {
      const float px = float(xx) + 0.5f;
      const float cov = uni ? uniform_coverage(ur, px, py, rect.x, rect.y, rect.width, rect.height)
                            : general_coverage(gr, px, py, rect.x, rect.y, rect.width, rect.height);
      if (cov == 0.0f) continue;
      float u = px - ox;
      if (image.rep_x) {
        u = std::fmod(u, tile_w);
        if (u < 0) u += std::fabs(tile_w);
      } else if (!(u >= 0 && u < tile_w)) {
        continue;
      }
      std::uint32_t sx = to_u32(u / tile_w * float(img_w));
      if (sx > img_w - 1) sx = img_w - 1;
      const std::size_t idx = (std::size_t(sx) + std::size_t(img_w) * sy) * 4u;
      // A buffer shorter than the stated image size leaves the pixels it lacks unpainted.
      if (idx + 3 >= rgba.size()) continue;
      // Image alpha and corner coverage are multiplied into one blend weight, which is why the
      // colour is passed with alpha 255.
      const std::uint8_t cb = to_u8(clampf(cov * float(rgba[idx + 3]), 0.0f, 255.0f));
      t.blend(xx, yy, Color{rgba[idx], rgba[idx + 1], rgba[idx + 2], 255}, cb);
    }
  }
}

}  // namespace core_paint::raster
