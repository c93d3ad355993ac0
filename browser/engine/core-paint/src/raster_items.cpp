// The display-list painter: dispatch, item geometry (bounds, culling bounds,
// shifting) and the transform, clip, mask, image and border paths.
#include <cstdio>
#include <string>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core_paint/raster.h"
#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------

namespace {
// Largest finite float. The inverted box F, F, -F, -F built from it is the neutral start for
// unite: the first finite box joined to it replaces all four edges.
constexpr float F = std::numeric_limits<float>::max();

Bounds rect_bounds(const Rect& r) { return Bounds{r.x, r.y, r.x + r.width, r.y + r.height}; }

// Unites the unpainted extents from item_bounds, recursing through nested groups. An empty list
// leaves the inverted empty box, so callers test is_empty before they do arithmetic on the edges.
Bounds children_bounds(const ItemList& list) {
  Bounds b = Bounds::empty();
  for (const DisplayItem& c : list) b = b.unite(item_bounds(c));
  return b;
}

// Same union over cull_bounds, which adds the room that shadows and filters spill into.
// transform_layer sizes its offscreen layer from this one so that the spill is not cut off.
Bounds children_cull_bounds(const ItemList& list) {
  Bounds b = Bounds::empty();
  for (const DisplayItem& c : list) b = b.unite(cull_bounds(c));
  return b;
}

// A box with no area: is_empty reports true for it, yet unite still takes its edges because unite
// never tests for emptiness. The corner loops and the polygon bounds depend on that.
Bounds point_bounds(float x, float y) { return Bounds{x, y, x, y}; }

// The box of the four corners of b mapped through the 2D matrix.
Bounds map_bounds_2d(const Bounds& b, const std::array<float, 6>& m) {
  // An affine map takes its extremes at the corners, so four points suffice. The matrix is column
  // by column: x' = m[0]x + m[2]y + m[4]. With m = {0, 1, -1, 0, 0, 0} the box 0..10 by 0..4
  // becomes x -4..0 and y 0..10.
  const float xs[2] = {b.min_x, b.max_x};
  const float ys[2] = {b.min_y, b.max_y};
  Bounds out = Bounds::empty();
  for (float y : ys) {
    for (float x : xs) {
      out = out.unite(point_bounds(m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]));
    }
  }
  return out;
}

// Projects a point through h; false when w <= 1e-4.
bool project(const std::array<float, 9>& h, float x, float y, float& ox, float& oy) {
  const float w = h[6] * x + h[7] * y + h[8];
  // The negated test also rejects a NaN w, and it keeps the divisions below away from zero. ox and
  // oy stay unwritten on failure, so they may be read only after a true result.
  if (!(w > 1e-4f)) return false;
  ox = (h[0] * x + h[1] * y + h[2]) / w;
  oy = (h[3] * x + h[4] * y + h[5]) / w;
  return true;
}

// The box of those corners of b that project through h, and how many do (a
// corner at or behind the eye does not).
struct ProjectedCorners {
  Bounds bounds;
  int count;
};

// The count tells the caller how far to trust the box. With fewer than four corners it does not
// enclose the whole projected shape; item_bounds accepts one corner or more, while
// paint_transformed_3d wants all four before it limits its scan.
ProjectedCorners project_corners(const std::array<float, 9>& h, const Bounds& b) {
  ProjectedCorners out{Bounds::empty(), 0};
  const float xs[2] = {b.min_x, b.max_x};
  const float ys[2] = {b.min_y, b.max_y};
  for (float y : ys) {
    for (float x : xs) {
      float px;
      float py;
      if (project(h, x, y, px, py)) {
        out.bounds = out.bounds.unite(point_bounds(px, py));
        ++out.count;
      }
    }
  }
  return out;
}
}  // namespace

Bounds Bounds::empty() { return Bounds{F, F, -F, -F}; }

// Zero width or height counts as empty, and the negated comparisons make a NaN edge count as empty
// too.
bool Bounds::is_empty() const { return !(max_x > min_x) || !(max_y > min_y); }

Bounds Bounds::unite(const Bounds& o) const {
  // fmin and fmax return the other operand when one is NaN, so a single NaN edge does not spread
  // through a union.
  return Bounds{std::fmin(min_x, o.min_x), std::fmin(min_y, o.min_y), std::fmax(max_x, o.max_x),
                std::fmax(max_y, o.max_y)};
}

Bounds Bounds::grow(float by) const { return Bounds{min_x - by, min_y - by, max_x + by, max_y + by}; }

// Bounds of the item's own geometry, without shadow or filter spill. A Transformed group reports
// its children's box before the matrix is applied; cull_bounds is the form that maps it. The last
// branch needs every remaining alternative to have a rect member.
Bounds item_bounds(const DisplayItem& item) {
  return std::visit(
      [](const auto& it) -> Bounds {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, Clipped> || std::is_same_v<T, Masked>) {
          return rect_bounds(it.rect);
        } else if constexpr (std::is_same_v<T, Polygon>) {
          Bounds b = Bounds::empty();
          for (const Point& p : it.points) b = b.unite(point_bounds(p.x, p.y));
          return b;
        } else if constexpr (std::is_same_v<T, Transformed> || std::is_same_v<T, Filtered> ||
                             std::is_same_v<T, Blended>) {
          return children_bounds(it.list);
        } else if constexpr (std::is_same_v<T, Transformed3D>) {
          const Bounds u = children_bounds(it.list);
          // The inverted box has corners at the float limits, so it must leave here before it is
          // projected.
          if (u.is_empty()) return u;
          const ProjectedCorners corners = project_corners(it.h, u);
          // When no corner lies in front of the eye there is nothing to unite, and the unprojected
          // box stands in for the result.
          return corners.count > 0 ? corners.bounds : u;
        } else {
          return rect_bounds(it.rect);
        }
      },
      item.v);
}

// Extent used to decide whether an item can touch an area and how large a layer must be. It widens
// item_bounds for the kinds that paint outside their geometry and falls through to item_bounds for
// the rest.
Bounds cull_bounds(const DisplayItem& item) {
  if (const auto* s = std::get_if<BoxShadow>(&item.v)) {
    // The blur reaches past the rect on every side: a blur of 10 grows the box by 34.
    return rect_bounds(s->rect).grow(3.0f * s->blur + 4.0f);
  }
  if (const auto* t = std::get_if<Transformed>(&item.v)) {
    const Bounds u = children_bounds(t->list);
    // Mapping the inverted box would turn empty into huge: even with the identity matrix its
    // corners at F and -F unite into a box spanning -F to F.
    if (u.is_empty()) return u;
    return map_bounds_2d(u, t->m);
  }
  if (const auto* f = std::get_if<Filtered>(&item.v)) {
    float b = 0;
    float d = 0;
    bool have_blur = false;
    bool have_shadow = false;
    for (const FilterOp& op : f->ops) {
      if (op.kind == FilterOp::Kind::Blur && !have_blur) {
        b = op.amount;
        have_blur = true;
      } else if (op.kind == FilterOp::Kind::DropShadow && !have_shadow) {
        d = std::fmax(std::fabs(op.dx), std::fabs(op.dy)) + op.blur;
        have_shadow = true;
      }
    }
    // The larger reach wins rather than the sum. A blur of 2 with a drop shadow at 5, -8 and blur
    // 3 gives b = 2 and d = 8 + 3 = 11, so the children's box grows by 3 * 11 + 4 = 37.
    const float s = std::fmax(b, d);
    return children_bounds(f->list).grow(3.0f * s + 4.0f);
  }
  return item_bounds(item);
}

// ---------------------------------------------------------------------------
// Shifting
// ---------------------------------------------------------------------------

namespace {
void shift_rect(Rect& r, float dx, float dy) {
  r.x += dx;
  r.y += dy;
}
void shift_list(ItemList& list, float dx, float dy);

// Moves an item as it appears on the target. Groups without a matrix pass the shift down to their
// children; groups with a matrix absorb it there and leave the children alone, since shifting both
// would move them twice. The last branch needs a rect member.
void shift_in_place(DisplayItem& item, float dx, float dy) {
  std::visit(
      [&](auto& it) {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, Polygon>) {
          for (Point& p : it.points) {
            p.x += dx;
            p.y += dy;
          }
        } else if constexpr (std::is_same_v<T, BoxShadow>) {
          shift_rect(it.rect, dx, dy);
          // The knockout lies in the same coordinates as the shadow, so it has to move along or
          // the cut-out would slip away from its box.
          if (it.knockout) shift_rect(it.knockout->rect, dx, dy);
        } else if constexpr (std::is_same_v<T, Text>) {
          shift_rect(it.rect, dx, dy);
          if (it.fill) shift_rect(it.fill->rect(), dx, dy);
        } else if constexpr (std::is_same_v<T, Transformed>) {
          // The translation is applied after the matrix, so only the last column changes and the
          // linear part never scales or rotates the shift.
          it.m[4] += dx;
          it.m[5] += dy;
        } else if constexpr (std::is_same_v<T, Transformed3D>) {
          auto& h = it.h;
          // Translation multiplied in from the left: dx times the bottom row is added to the top
          // row, and dy times it to the middle row. The numerator grows by dx * w, so after the
          // division by w the point has moved by exactly dx. The bottom row is only read, which
          // keeps w unchanged.
          h[0] += dx * h[6];
          h[1] += dx * h[7];
          h[2] += dx * h[8];
          h[3] += dy * h[6];
          h[4] += dy * h[7];
          h[5] += dy * h[8];
        } else if constexpr (std::is_same_v<T, Filtered> || std::is_same_v<T, Blended>) {
          shift_list(it.list, dx, dy);
        } else if constexpr (std::is_same_v<T, Clipped>) {
          shift_rect(it.rect, dx, dy);
          // The contour is stored in the same coordinates as the rect, not relative to it;
          // paint_clipped subtracts the rect's origin itself.
          if (it.contour) {
            for (Point& p : *it.contour) {
              p.x += dx;
              p.y += dy;
            }
          }
          shift_list(it.list, dx, dy);
        } else if constexpr (std::is_same_v<T, Masked>) {
          // The mask gradient needs no shift, because paint_masked derives its line or centre from
          // this rect.
          shift_rect(it.rect, dx, dy);
          shift_list(it.list, dx, dy);
        } else {
          shift_rect(it.rect, dx, dy);
        }
      },
      item.v);
}

void shift_list(ItemList& list, float dx, float dy) {
  for (DisplayItem& c : list) shift_in_place(c, dx, dy);
}
}  // namespace

// The item is taken by value and changed as a copy, so callers can shift entries of a list they
// only hold as const.
DisplayItem shift_item(DisplayItem item, float dx, float dy) {
  shift_in_place(item, dx, dy);
  return item;
}

// ---------------------------------------------------------------------------
// Offscreen layers
// ---------------------------------------------------------------------------

namespace detail {

bool layer_side(float v, std::uint32_t& out) {
  const float c = std::ceil(v);
  // The range is tested on the float before the cast, as converting an out-of-range float to an
  // integer is undefined. NaN fails as well. 100.2 gives 101, 0.2 gives 1 and 0 is refused; out is
  // written only on success.
  if (!(c >= 1.0f && c <= float(MAX_LAYER_SIDE))) return false;
  out = std::uint32_t(c);
  return true;
}

bool layer_dims(float wv, float hv, std::uint32_t& w, std::uint32_t& h) {
  // The product is formed in 64 bits so that it cannot wrap before the comparison. When the first
  // side fails, h is never written.
  return layer_side(wv, w) && layer_side(hv, h) && std::uint64_t(w) * h <= MAX_LAYER_PIXELS;
}

namespace {
// Pixels of the layers of this thread that are being painted into (nested
// groups each hold one while their children paint).
thread_local std::uint64_t LIVE_LAYER_PIXELS = 0;
}  // namespace

Framebuffer layer_of(std::span<const DisplayItem> children, float shift_x, float shift_y,
                     std::uint32_t w, std::uint32_t h, Fonts fonts, std::size_t depth) {
  const std::uint64_t pixels = std::uint64_t(w) * h;
  // The inner min keeps the unsigned subtraction from wrapping below zero. A refused layer comes
  // back as a default Framebuffer, which is why callers check consistent() and the width before
  // they index its pixels.
  if (pixels > MAX_LIVE_LAYER_PIXELS - std::min(LIVE_LAYER_PIXELS, MAX_LIVE_LAYER_PIXELS)) return Framebuffer{};
  Framebuffer layer = Framebuffer::transparent(w, h);
  ItemList copies;
  copies.reserve(children.size());
  for (const DisplayItem& c : children) copies.push_back(shift_item(c, shift_x, shift_y));
  // The count is raised only while the children paint, so it adds up along a chain of nested
  // groups, while sibling groups painted one after another do not count against each other.
  LIVE_LAYER_PIXELS += pixels;
  raster_items_at(layer, copies, fonts, depth);
  LIVE_LAYER_PIXELS -= pixels;
  return layer;
}

}  // namespace detail

namespace {

// ---------------------------------------------------------------------------
// Group and leaf paths
// ---------------------------------------------------------------------------

void paint_border(Framebuffer& f, const Border& b) {
  // The strips lie inside the rect: for a rect 40 high at y = 0 with a border width of 2, the
  // bottom strip starts at 38.
  const Rect& r = b.rect;
  f.fill_rect(b.color, r.x, r.y, r.width, b.width);
  f.fill_rect(b.color, r.x, r.y + r.height - b.width, r.width, b.width);
  f.fill_rect(b.color, r.x, r.y, b.width, r.height);
  f.fill_rect(b.color, r.x + r.width - b.width, r.y, b.width, r.height);
}

// Clamps a float pixel bound to the integer range [0, limit].
std::int64_t bound_i64(float v) { return to_i64(v); }

// The pixels a float box touches, clipped to the target: the floor of the low
// edges and the ceiling of the high edges (saturating), within 0..width and
// 0..height. Empty when x1 <= x0 or y1 <= y0.
struct PixelBox {
  std::int64_t x0;
  std::int64_t y0;
  std::int64_t x1;
  std::int64_t y1;
};

PixelBox pixel_box(float min_x, float min_y, float max_x, float max_y, const Target& t) {
  // Rounding comes before the saturating conversion, so infinite edges become integer limits and
  // are then clipped. Edges 2.3 and 5.1 give columns 2..6, a low edge of -3.5 gives 0, and a NaN
  // high edge gives 0 and therefore an empty box.
  return PixelBox{std::max<std::int64_t>(bound_i64(std::floor(min_x)), 0),
                  std::max<std::int64_t>(bound_i64(std::floor(min_y)), 0),
                  std::min<std::int64_t>(bound_i64(std::ceil(max_x)), t.width),
                  std::min<std::int64_t>(bound_i64(std::ceil(max_y)), t.height)};
}

// A transformed group's children are painted untransformed into a layer with a
// 2 px margin on each side: their cull bounds and the layer's size, or nothing
// when there is nothing to paint or the layer would be too large.
struct TransformLayer {
  Bounds b;
  std::uint32_t w;
  std::uint32_t h;
};

std::optional<TransformLayer> transform_layer(const ItemList& list) {
  if (list.empty()) return std::nullopt;
  TransformLayer l{children_cull_bounds(list), 0, 0};
  if (l.b.is_empty()) return std::nullopt;
  // The 4 is the 2 px margin on both sides: bounds from 10 to 110.5 need 104.5, which layer_side
  // rounds up to 105.
  if (!layer_dims(l.b.max_x - l.b.min_x + 4.0f, l.b.max_y - l.b.min_y + 4.0f, l.w, l.h)) return std::nullopt;
  return l;
}

// Works backwards: the children are painted once, untransformed, into a layer; then each target
// pixel in the scan box is taken through the inverse matrix to the layer pixel it shows. Going
// from target to layer leaves no holes when the group is enlarged.
void paint_transformed(Framebuffer& f, const Transformed& g, Fonts fonts, std::size_t depth) {
  const auto layer_size = transform_layer(g.list);
  if (!layer_size) return;
  const auto [b, w, h] = *layer_size;
  const auto& m = g.m;
  const float det = m[0] * m[3] - m[1] * m[2];
  // A determinant this small squashes the group to a line or a point, and dividing by it in the
  // loop would give useless coordinates.
  if (std::fabs(det) < 1e-6f) return;
  Target t = Target::of(f);
  if (!t.pixels) return;
  // Position of the layer's top-left corner in the children's coordinates. It must stay the exact
  // opposite of the shift given to layer_of, or the sampled image is displaced.
  const float ox = b.min_x - 2.0f;
  const float oy = b.min_y - 2.0f;
  const Bounds scan = map_bounds_2d(Bounds{ox, oy, ox + float(w), oy + float(h)}, m);
  const auto [x0, y0, x1, y1] = pixel_box(scan.min_x, scan.min_y, scan.max_x, scan.max_y, t);
  // Tested before layer_of so that a group wholly off the target costs no layer and no child
  // painting.
  if (x1 <= x0 || y1 <= y0) return;
  const Framebuffer layer = layer_of(g.list, 2.0f - b.min_x, 2.0f - b.min_y, w, h, fonts, depth);
  if (!layer.consistent() || layer.width != w) return;
  const float fw = float(w);
  const float fh = float(h);
  for (std::int64_t yy = y0; yy < y1; ++yy) {
    const float dyc = float(yy) + 0.5f - m[5];
    for (std::int64_t xx = x0; xx < x1; ++xx) {
      const float dxc = float(xx) + 0.5f - m[4];
      // Inverse of the 2 by 2 part at the pixel centre, then made relative to the layer. With m =
      // {2, 0, 0, 2, 10, 0} and b.min_x = 0, column 14 has dxc = 4.5, so u = 9 / 4 + 2 = 4.25 and
      // layer column 4 is read.
      const float u = (m[3] * dxc - m[2] * dyc) / det - ox;
      const float v = (-m[1] * dxc + m[0] * dyc) / det - oy;
      // This keeps the casts and the index below within the layer; a NaN coordinate fails it too.
      if (!(u >= 0 && u < fw && v >= 0 && v < fh)) continue;
      const std::uint8_t* p = layer.pixels.data() + layer.index(std::uint32_t(u), std::uint32_t(v));
      if (p[3] == 0) continue;
      // Layer colours are not premultiplied, so the colour goes in as opaque and the layer's alpha
      // serves as the coverage. The effective alpha is then p[3] itself, and the alpha is applied
      // once.
      t.blend(std::uint32_t(xx), std::uint32_t(yy), Color{p[0], p[1], p[2], 255}, p[3]);
    }
  }
}

// Same backward sampling as paint_transformed, but through a full 3 by 3 projection, with a
// division per sample and four samples per pixel to smooth the edges.
void paint_transformed_3d(Framebuffer& f, const Transformed3D& g, Fonts fonts, std::size_t depth) {
  const auto layer_size = transform_layer(g.list);
  if (!layer_size) return;
  const auto [b, w, h] = *layer_size;
  const auto& m = g.h;
  // Inverse through the adjugate.
  const float a0 = m[4] * m[8] - m[5] * m[7];
  const float a1 = m[2] * m[7] - m[1] * m[8];
  const float a2 = m[1] * m[5] - m[2] * m[4];
  const float a3 = m[5] * m[6] - m[3] * m[8];
  const float a4 = m[0] * m[8] - m[2] * m[6];
  const float a5 = m[2] * m[3] - m[0] * m[5];
  const float a6 = m[3] * m[7] - m[4] * m[6];
  const float a7 = m[1] * m[6] - m[0] * m[7];
  const float a8 = m[0] * m[4] - m[1] * m[3];
  // Expansion along the top row. It can reuse a0, a3 and a6 because those are the cofactors of
  // m[0], m[1] and m[2], already stored in transposed order.
  const float det = m[0] * a0 + m[1] * a3 + m[2] * a6;
  if (std::fabs(det) < 1e-12f) return;
  const float inv[9] = {a0 / det, a1 / det, a2 / det, a3 / det, a4 / det,
                        a5 / det, a6 / det, a7 / det, a8 / det};
  Target t = Target::of(f);
  if (!t.pixels) return;
  // Scan box: the projected corners of b, or the whole frame when a corner
  // lies at or behind the eye.
  PixelBox box{0, 0, t.width, t.height};
  // A shape that reaches the eye plane can run off without limit on the target, so a box around
  // the remaining corners would cut it short.
  if (const ProjectedCorners pc = project_corners(m, b); pc.count == 4)
    box = pixel_box(pc.bounds.min_x, pc.bounds.min_y, pc.bounds.max_x, pc.bounds.max_y, t);
  const auto [x0, y0, x1, y1] = box;
  if (x1 <= x0 || y1 <= y0) return;
  const Framebuffer layer = layer_of(g.list, 2.0f - b.min_x, 2.0f - b.min_y, w, h, fonts, depth);
  if (!layer.consistent() || layer.width != w) return;
  const float ox = b.min_x - 2.0f;
  const float oy = b.min_y - 2.0f;
  const float fw = float(w);
  const float fh = float(h);
  static constexpr float offs[2] = {0.25f, 0.75f};
  for (std::int64_t yy = y0; yy < y1; ++yy) {
    for (std::int64_t xx = x0; xx < x1; ++xx) {
      std::uint32_t sr = 0, sg = 0, sb = 0, sa = 0;
      for (float sy : offs) {
        for (float sx : offs) {
          const float qx = float(xx) + sx;
          const float qy = float(yy) + sy;
          const float den = inv[6] * qx + inv[7] * qy + inv[8];
          // The divisor approaches zero at the horizon of the projected plane, where no finite
          // source point exists. The negated form also drops NaN.
          if (!(std::fabs(den) >= 1e-9f)) continue;
          const float u = (inv[0] * qx + inv[1] * qy + inv[2]) / den;
          const float v = (inv[3] * qx + inv[4] * qy + inv[5]) / den;
          // The inverse also yields points behind the eye, which land on the same target position
          // as a mirrored ghost. Running the point forward again and requiring a positive w
          // removes them.
          if (m[6] * u + m[7] * v + m[8] <= 0.0f) continue;
          const float lu = u - ox;
          const float lv = v - oy;
          if (!(lu >= 0 && lu < fw && lv >= 0 && lv < fh)) continue;
          const std::uint8_t* p =
              layer.pixels.data() + layer.index(std::uint32_t(lu), std::uint32_t(lv));
          const std::uint32_t a = p[3];
          if (a == 0) continue;
          // Colours are weighted by alpha, so faint samples do not tint the average. Two samples
          // of red 255 at alpha 255 and two empty ones give sr / sa = 255 and a coverage of 510 /
          // 4 = 127.
          sr += p[0] * a;
          sg += p[1] * a;
          sb += p[2] * a;
          sa += a;
        }
      }
      if (sa == 0) continue;
      // Always divided by four, including samples that missed the layer, which is what fades the
      // outline. A sum below 4 rounds to nothing.
      const std::uint32_t k = sa / 4;
      if (k == 0) continue;
      t.blend(std::uint32_t(xx), std::uint32_t(yy),
              Color{std::uint8_t(sr / sa), std::uint8_t(sg / sa), std::uint8_t(sb / sa), 255}, k);
    }
  }
}

// Even-odd rule: a ray to the right of the point flips the state at each edge it crosses. Index 0
// pairs with the last point, so the contour closes without repeating its first point.
bool inside_contour(const std::vector<Point>& pts, float px, float py) {
  bool in = false;
  const std::size_t n = pts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = pts[i];
    const Point& b = pts[i == 0 ? n - 1 : i - 1];
    // Comparing both ends with the same strict test counts a shared vertex once and skips
    // horizontal edges, so b.y - a.y cannot be zero when the division is reached.
    if ((py < a.y) != (py < b.y) && (py - a.y) * (b.x - a.x) / (b.y - a.y) + a.x > px) in = !in;
  }
  return in;
}

// The children are painted into a layer covering just the visible part of the rect, and each layer
// pixel is then blended to the same place on the target, weighted by contour and corner coverage.
void paint_clipped(Framebuffer& f, const Clipped& g, Fonts fonts, std::size_t depth) {
  const float x = g.rect.x;
  const float y = g.rect.y;
  const float w = g.rect.width;
  const float h = g.rect.height;
  // Written negated so that a NaN size is refused together with sizes below 1.
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  Target t = Target::of(f);
  if (!t.pixels) return;
  const auto [x0, y0, x1, y1] = pixel_box(x, y, x + w, y + h, t);
  if (x1 <= x0 || y1 <= y0) return;
  const std::int64_t lw = x1 - x0;
  const std::int64_t lh = y1 - y0;
  if (lw > MAX_LAYER_SIDE || lh > MAX_LAYER_SIDE) return;
  // The shift is by whole pixels, so the layer's grid coincides with the target's and the copy
  // below needs no resampling.
  const Framebuffer layer = layer_of(g.list, -float(x0), -float(y0), std::uint32_t(lw),
                                     std::uint32_t(lh), fonts, depth);
  if (!layer.consistent() || layer.width != lw) return;
  std::vector<Point> contour;
  // Fewer than three points enclose no area; such a contour is ignored and does not hide the
  // content.
  const bool use_contour = g.contour && g.contour->size() > 2;
  if (use_contour) {
    contour.reserve(g.contour->size());
    for (const Point& p : *g.contour) contour.push_back(Point{p.x - x, p.y - y});
  }
  // One circular radius for all corners takes the shorter coverage rule, and up to 0.5 it is
  // treated as square. Otherwise the radii are normalised once here, since general_coverage
  // expects them that way for every pixel.
  const std::optional<float> uni = g.radius.uniform_circular();
  float ur = 0;
  bool uniform_rounded = false;
  if (uni) {
    ur = uniform_radius(*uni, w, h);
    uniform_rounded = ur > 0.5f;
  }
  const Radii gr = uni ? Radii{} : normalized_radii(g.radius, w, h);
  for (std::int64_t row = 0; row < lh; ++row) {
    const float py = float(y0 + row) + 0.5f - y;
    for (std::int64_t col = 0; col < lw; ++col) {
      // Pixel centre relative to the rect, whose edge may be fractional: with x = 10.25 and x0 =
      // 10 the first column gives 0.25.
      const float px = float(x0 + col) + 0.5f - x;
      if (use_contour && !inside_contour(contour, px, py)) continue;
      float c = 1.0f;
      if (uni) {
        if (uniform_rounded) c = uniform_coverage(ur, px, py, 0.0f, 0.0f, w, h);
      } else {
        c = general_coverage(gr, px, py, 0.0f, 0.0f, w, h);
      }
      if (!(c > 0.0f)) continue;
      const std::uint8_t* p = layer.pixels.data() + layer.index(std::uint32_t(col), std::uint32_t(row));
      if (p[3] == 0) continue;
      t.blend(std::uint32_t(x0 + col), std::uint32_t(y0 + row), Color{p[0], p[1], p[2], 255},
              to_u8(clampf(c * float(p[3]), 0.0f, 255.0f)));
    }
  }
}

void paint_masked(Framebuffer& f, const Masked& g, Fonts fonts, std::size_t depth) {
  const float x = g.rect.x;
  const float y = g.rect.y;
  const float w = g.rect.width;
  const float h = g.rect.height;
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  std::uint32_t lw;
  std::uint32_t lh;
  if (!layer_dims(w, h, lw, lh)) return;
  const Stops& stops = g.mask.stops();
  if (stops.empty()) return;  // no stop, no visible part of the mask
  Target t = Target::of(f);
  if (!t.pixels) return;
  // Unlike paint_clipped, the layer spans the whole rect and starts at its exact, possibly
  // fractional, origin. Parts of it can lie outside the target, hence blend_checked in the loop.
  const Framebuffer layer = layer_of(g.list, -x, -y, lw, lh, fonts, depth);
  if (!layer.consistent() || layer.width != lw) return;
  // The order of the stops is checked once here, so that each lookup in the loop can use binary
  // search when they ascend.
  const StopLookup lookup(stops);
  const auto* lin = std::get_if<MaskGradient::Linear>(&g.mask.v);
  float sn = 0, cs = 0, lo = 0, span = 1;
  float cx = 0, cy = 0, radius = 1;
  if (lin) {
    const float th = lin->angle * 0.017453292f;
    sn = std::sin(th);
    cs = std::cos(th);
    const float p0 = x * sn - y * cs;
    const float p1 = (x + w) * sn - y * cs;
    const float p2 = x * sn - (y + h) * cs;
    const float p3 = (x + w) * sn - (y + h) * cs;
    // The corners are projected on the direction (sn, -cs), with y pointing down: 0 degrees runs
    // upward and 90 to the right. Their smallest and largest values become positions 0 and 1. At
    // 90 degrees on a rect 100 wide at x = 0, column 24 gives 24.5 / 100 = 0.245.
    lo = fminf_(fminf_(p0, p1), fminf_(p2, p3));
    const float hi = fmaxf_(fmaxf_(p0, p1), fmaxf_(p2, p3));
    // The floor keeps the division by span in the loop away from zero.
    span = fmaxf_(hi - lo, 0.001f);
  } else {
    cx = x + w * 0.5f;
    cy = y + h * 0.5f;
    const float hw = w * 0.5f;
    const float hh = h * 0.5f;
    // Half the diagonal, so position 1 falls on the corners and not on the sides.
    radius = fmaxf_(std::sqrt(hw * hw + hh * hh), 0.001f);
  }
  for (std::uint32_t row = 0; row < lh; ++row) {
    const float py = y + float(row) + 0.5f;
    const std::int32_t ty = to_i32(y + float(row));
    for (std::uint32_t col = 0; col < lw; ++col) {
      const std::uint8_t* p = layer.pixels.data() + layer.index(col, row);
      const std::uint32_t a = p[3];
      if (a == 0) continue;
      const float px = x + float(col) + 0.5f;
      float tt;
      if (lin) {
        tt = (px * sn - py * cs - lo) / span;
      } else {
        const float dx = px - cx;
        const float dy = py - cy;
        tt = std::sqrt(dx * dx + dy * dy) / radius;
      }
      tt = clampf(tt, 0.0f, 1.0f);
      const Color gc = lookup.at(tt);
      if (gc.a == 0) continue;
      // Only the mask colour's alpha counts. A mask alpha of 128 over a layer alpha of 255 gives a
      // coverage of 128.
      const std::uint8_t cov = to_u8(clampf(float(gc.a) * float(a) / 255.0f, 0.0f, 255.0f));
      t.blend_checked(to_i32(x + float(col)), ty, Color{p[0], p[1], p[2], 255}, cov);
    }
  }
}

void paint_image(Framebuffer& f, const Image& im) {
  const float x = im.rect.x;
  const float y = im.rect.y;
  const float w = im.rect.width;
  const float h = im.rect.height;
  if (im.width == 0 || im.height == 0 || !(w >= 1.0f) || !(h >= 1.0f) || !im.rgba) return;
  const std::uint32_t dw = to_u32(w);
  const std::uint32_t dh = to_u32(h);
  if (dw < 1 || dh < 1) return;
  Target t = Target::of(f);
  if (!t.pixels) return;
  const std::vector<std::uint8_t>& rgba = *im.rgba;
  const std::int64_t ox = to_i32(x);
  const std::int64_t oy = to_i32(y);
  // Only destination pixels inside the frame can change anything.
  const std::int64_t c0 = std::max<std::int64_t>(0, -ox);
  // Columns are counted from the image's left edge. With ox = -30, dw = 100 and a target 50 wide,
  // c0 is 30 and c1 is min(100, 80) = 80, so exactly the 50 visible columns are visited and ox + c
  // stays in range for the unchecked blend.
  const std::int64_t c1 = std::min<std::int64_t>(dw, std::int64_t(t.width) - ox);
  const std::int64_t r0 = std::max<std::int64_t>(0, -oy);
  const std::int64_t r1 = std::min<std::int64_t>(dh, std::int64_t(t.height) - oy);
  if (c1 <= c0 || r1 <= r0) return;
  bool rounded = false;
  for (const Point& p : im.radius.c) {
    if (p.x > 0 || p.y > 0) rounded = true;
  }
  const Radii rr = rounded ? normalized_radii(im.radius, w, h) : Radii{};
  const float mx = x + w / 2.0f;
  const float my = y + h / 2.0f;
  for (std::int64_t r = r0; r < r1; ++r) {
    // Nearest source row by integer scaling: with 4 source rows on 8 target rows, row 5 reads 5 *
    // 4 / 8 = 2. The 64-bit product leaves room for large sizes.
    const std::uint64_t sy = std::min<std::uint64_t>(im.height - 1, std::uint64_t(r) * im.height / dh);
    for (std::int64_t c = c0; c < c1; ++c) {
      const std::uint64_t sx = std::min<std::uint64_t>(im.width - 1, std::uint64_t(c) * im.width / dw);
      const std::uint64_t idx = (sx + sy * im.width) * 4u;
      // A buffer shorter than width * height * 4 leaves the pixels past its end unpainted.
      if (idx + 3 >= rgba.size()) continue;
      std::uint8_t alpha = rgba[idx + 3];
      if (rounded) {
        const float dx = x + float(c) + 0.5f - mx;
        const float dy = y + float(r) + 0.5f - my;
        // The quadrant around the centre picks the corner; the array runs top-left, top-right,
        // bottom-right, bottom-left. Radii of 20 and 10 are averaged below to a circular 15.
        const Point& k = dx >= 0 ? (dy >= 0 ? rr.c[2] : rr.c[1]) : (dy >= 0 ? rr.c[3] : rr.c[0]);
        const float rho = (k.x + k.y) / 2.0f;
        const float qx = std::fabs(dx) - w / 2.0f + rho;
        const float qy = std::fabs(dy) - h / 2.0f + rho;
        const float ex = fmaxf_(qx, 0.0f);
        const float ey = fmaxf_(qy, 0.0f);
        // Signed distance to the rounded outline, negative inside. On a 100 by 100 image with rho
        // = 20, an offset of 45, 45 gives qx = qy = 15 and a distance of about 21.2 - 20 = 1.2, so
        // the pixel gets no coverage.
        const float dist = fminf_(fmaxf_(qx, qy), 0.0f) + std::sqrt(ex * ex + ey * ey) - rho;
        const float cov = clampf(0.5f - dist, 0.0f, 1.0f);
        alpha = to_u8(clampf(float(alpha) * cov, 0.0f, 255.0f));
      }
      if (alpha == 0) continue;
      t.blend(std::uint32_t(ox + c), std::uint32_t(oy + r),
              Color{rgba[idx], rgba[idx + 1], rgba[idx + 2], 255}, alpha);
    }
  }
}

// Chooses the painter by item type; group painters receive depth + 1 and hand it to their layers.
// The chain has no final else, so a new alternative without a branch here would compile and paint
// nothing.
void paint_item(Framebuffer& f, const DisplayItem& item, Fonts fonts, std::size_t depth) {
  std::visit(
      [&](const auto& it) {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, SolidRect>) {
          f.fill_rect(it.color, it.rect.x, it.rect.y, it.rect.width, it.rect.height);
        } else if constexpr (std::is_same_v<T, RoundRect>) {
          f.fill_round_rect(it.color, it.radius, it.rect.x, it.rect.y, it.rect.width, it.rect.height);
        } else if constexpr (std::is_same_v<T, RoundRing>) {
          f.fill_round_ring(it.radius, it.color, it.rect.x, it.rect.y, it.rect.width, it.rect.height,
                            it.inset);
        } else if constexpr (std::is_same_v<T, BoxShadow>) {
          if (it.inset) {
            f.fill_inset_shadow(it.color, it.radius, it.knockout, it.rect.x, it.rect.y, it.rect.width,
                                it.rect.height, it.blur);
          } else {
            f.fill_box_shadow(it.color, it.radius, it.knockout, it.rect.x, it.rect.y, it.rect.width,
                              it.rect.height, it.blur);
          }
        } else if constexpr (std::is_same_v<T, LinearGradient>) {
          f.fill_linear_gradient(it.stops, it.radius, it.rect.x, it.rect.y, it.rect.width,
                                 it.rect.height, it.angle);
        } else if constexpr (std::is_same_v<T, RadialGradient>) {
          f.fill_radial_gradient(it);
        } else if constexpr (std::is_same_v<T, BgImage>) {
          f.blit_background(it);
        } else if constexpr (std::is_same_v<T, ConicGradient>) {
          f.fill_conic_gradient(it);
        } else if constexpr (std::is_same_v<T, Transformed>) {
          paint_transformed(f, it, fonts, depth + 1);
        } else if constexpr (std::is_same_v<T, Filtered>) {
          paint_filtered(f, it, fonts, depth + 1);
        } else if constexpr (std::is_same_v<T, BackdropFilter>) {
          paint_backdrop(f, it);
        } else if constexpr (std::is_same_v<T, Blended>) {
          paint_blended(f, it, fonts, depth + 1);
        } else if constexpr (std::is_same_v<T, Clipped>) {
          paint_clipped(f, it, fonts, depth + 1);
        } else if constexpr (std::is_same_v<T, Polygon>) {
          f.fill_polygon(it.points, it.color);
        } else if constexpr (std::is_same_v<T, Border>) {
          paint_border(f, it);
        } else if constexpr (std::is_same_v<T, Text>) {
          paint_text(f, it, fonts);
        } else if constexpr (std::is_same_v<T, Image>) {
          paint_image(f, it);
        } else if constexpr (std::is_same_v<T, Transformed3D>) {
          paint_transformed_3d(f, it, fonts, depth + 1);
        } else if constexpr (std::is_same_v<T, Masked>) {
          paint_masked(f, it, fonts, depth + 1);
        }
      },
      item.v);
}

}  // namespace

namespace detail {
void raster_items_at(Framebuffer& frame, std::span<const DisplayItem> items, Fonts fonts,
                     std::size_t depth) {
  // Ends the recursion through nested groups: a group's content deeper than the limit is left out,
  // and its layer stays transparent.
  if (depth > MAX_GROUP_DEPTH) return;
  for (const DisplayItem& item : items) paint_item(frame, item, fonts, depth);
}
}  // namespace detail

void raster_items(Framebuffer& frame, std::span<const DisplayItem> items, Fonts fonts) {
  // The budget is opened and closed only here. Layers inside the frame go through raster_items_at,
  // so they draw on the same budget; calling raster_items for them would start it afresh.
  begin_blur_budget();
  raster_items_at(frame, items, fonts, 0);
  if (end_blur_budget()) {
    std::fputs(("core_paint: blurs past " + std::to_string(MAX_BLURRED_PIXELS >> 20) +
                " million pixels in one frame were left out (shadows dropped, filtered content left sharp)\n")
                   .c_str(),
               stderr);
  }
}

Framebuffer rasterize_layer(std::span<const DisplayItem> items, std::uint32_t w, std::uint32_t h,
                            Fonts fonts) {
  Framebuffer f = Framebuffer::transparent(w, h);
  raster_items(f, items, fonts);
  return f;
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

Framebuffer rasterize_with_fonts(std::span<const DisplayItem> items, std::uint32_t width,
                                 std::uint32_t height, Fonts fonts) {
  Framebuffer f(width, height);
  raster_items(f, items, fonts);
  return f;
}

Framebuffer rasterize_band(std::span<const DisplayItem> items, std::uint32_t width,
                           std::uint32_t height, Fonts fonts, float y0) {
  Framebuffer f(width, height);
  if (f.pixels.empty()) return f;
  const float y1 = y0 + float(height);
  ItemList selected;
  for (const DisplayItem& item : items) {
    const Bounds b = cull_bounds(item);
    // Both comparisons are strict, so an item that merely touches the band's edge is left out, as
    // is one with an empty inverted box. With y0 = 256, an item at y 500 is painted at 244. The
    // selection keeps list order, which decides what lies on top.
    if (b.max_y > y0 && y1 > b.min_y) selected.push_back(shift_item(item, 0.0f, -y0));
  }
  raster_items(f, selected, fonts);
  return f;
}

Framebuffer rasterize_transparent(std::span<const DisplayItem> items, std::uint32_t width,
                                  std::uint32_t height, Fonts fonts) {
  return rasterize_layer(items, width, height, fonts);
}

Framebuffer rasterize_shifted_transparent(std::span<const DisplayItem> items, std::uint32_t width,
                                          std::uint32_t height, Fonts fonts, float dx, float dy) {
  Framebuffer f = Framebuffer::transparent(width, height);
  if (f.pixels.empty()) return f;
  ItemList moved;
  moved.reserve(items.size());
  // Shifted copies are painted, so the caller's list is unchanged and a group's matrix takes up
  // the shift.
  for (const DisplayItem& item : items) moved.push_back(shift_item(item, dx, dy));
  raster_items(f, moved, fonts);
  return f;
}

// Uses item_bounds, so shadow and filter spill is not included. No items give the inverted empty
// box, which callers should test with is_empty.
Bounds list_item_bounds(std::span<const DisplayItem> items) {
  Bounds b = Bounds::empty();
  for (const DisplayItem& item : items) b = b.unite(item_bounds(item));
  return b;
}

}  // namespace core_paint::raster
