// Filter groups (with drop shadows), backdrop filters, blend groups and the
// per-pixel colour filters.
#include <cmath>

#include "core_paint/raster.h"
#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;

// Works in place and changes alpha only for tag 7. The amount is not limited here; just the stored
// results are clamped. For tag 8 it is an angle in degrees.
void color_filter(Framebuffer& frame, std::uint32_t tag, float amount) {
  if (!frame.consistent() || frame.pixels.empty()) return;
  const float a = amount;
  float hm[9] = {};
  // The hue matrix is the same for every pixel, so it is built once. At angle 0 it is the
  // identity, and each row sums to 1 at any angle, which leaves greys unchanged apart from
  // rounding.
  if (tag == 8) {
    const float th = a * 0.017453292f;
    const float c = std::cos(th);
    const float s = std::sin(th);
    hm[0] = 0.213f + c * 0.787f - s * 0.213f;
    hm[1] = 0.715f - c * 0.715f - s * 0.715f;
    hm[2] = 0.072f - c * 0.072f + s * 0.928f;
    hm[3] = 0.213f - c * 0.213f + s * 0.143f;
    hm[4] = 0.715f + c * 0.285f + s * 0.140f;
    hm[5] = 0.072f - c * 0.072f - s * 0.283f;
    hm[6] = 0.213f - c * 0.213f - s * 0.787f;
    hm[7] = 0.715f - c * 0.715f + s * 0.715f;
    hm[8] = 0.072f + c * 0.928f + s * 0.072f;
  }
  auto store = [](float v) { return to_u8(clampf(v, 0.0f, 255.0f)); };
  std::uint8_t* p = frame.pixels.data();
  const std::size_t n = frame.pixels.size();
  for (std::size_t i = 0; i < n; i += 4) {
    // The channels are copied before any store, so each output is computed from the unfiltered
    // values even after p[i] has been overwritten.
    const float r = p[i];
    const float g = p[i + 1];
    const float b = p[i + 2];
    const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    switch (tag) {
      case 1:  // grayscale
        // An amount of 0 keeps the channel and 1 replaces it with the luma l.
        p[i] = store(r + (l - r) * a);
        p[i + 1] = store(g + (l - g) * a);
        p[i + 2] = store(b + (l - b) * a);
        break;
      case 2:  // brightness
        p[i] = store(r * a);
        p[i + 1] = store(g * a);
        p[i + 2] = store(b * a);
        break;
      case 3:  // contrast, pivot 128
        // An amount of 2 moves 100 to (100 - 128) * 2 + 128 = 72.
        p[i] = store((r - 128.0f) * a + 128.0f);
        p[i + 1] = store((g - 128.0f) * a + 128.0f);
        p[i + 2] = store((b - 128.0f) * a + 128.0f);
        break;
      case 4:  // invert
        // An amount of 1 gives 255 - r, and 0.5 gives 127.5 for every input, a flat grey.
        p[i] = store(r + (255.0f - 2.0f * r) * a);
        p[i + 1] = store(g + (255.0f - 2.0f * g) * a);
        p[i + 2] = store(b + (255.0f - 2.0f * b) * a);
        break;
      case 5:  // saturate
        // The reverse of the grayscale mix: 0 gives luma, 1 keeps the colour, and larger amounts
        // push channels away from luma until store clamps them.
        p[i] = store(l + (r - l) * a);
        p[i + 1] = store(l + (g - l) * a);
        p[i + 2] = store(l + (b - l) * a);
        break;
      case 6: {  // sepia
        const float sr = 0.393f * r + 0.769f * g + 0.189f * b;
        const float sg = 0.349f * r + 0.686f * g + 0.168f * b;
        const float sb = 0.272f * r + 0.534f * g + 0.131f * b;
        p[i] = store(r + (sr - r) * a);
        p[i + 1] = store(g + (sg - g) * a);
        p[i + 2] = store(b + (sb - b) * a);
        break;
      }
      case 7:  // opacity
        p[i + 3] = store(float(p[i + 3]) * a);
        break;
      case 8:  // hue rotation
        p[i] = store(hm[0] * r + hm[1] * g + hm[2] * b);
        p[i + 1] = store(hm[3] * r + hm[4] * g + hm[5] * b);
        p[i + 2] = store(hm[6] * r + hm[7] * g + hm[8] * b);
        break;
      default:  // blur, drop shadow and unknown tags change nothing here
        return;
    }
  }
}

namespace detail {

namespace {

// Round half away from zero as trunc(v +- 0.49999997).
std::int64_t round_offset(float v) {
  // The offset is just under one half because adding 0.5 to 0.49999997 would round up to 1 in
  // float arithmetic. 2.5 still gives 3, and -2.5 gives -3.
  return to_i64(std::trunc(v + std::copysign(0.49999997f, v)));
}

// Stamps the layer's alpha, moved by the rounded offset, into a second buffer in the shadow
// colour, blurs that buffer, then merges it beneath the layer. Shadow pixels that fall outside the
// layer are dropped, so the caller must have left enough margin.
void apply_drop_shadow(Framebuffer& layer, const FilterOp& op) {
  Framebuffer shadow = Framebuffer::transparent(layer.width, layer.height);
  if (!shadow.consistent() || shadow.pixels.size() != layer.pixels.size()) return;
  const std::int64_t ox = round_offset(op.dx);
  const std::int64_t oy = round_offset(op.dy);
  const std::int64_t w = layer.width;
  const std::int64_t h = layer.height;
  for (std::int64_t r = 0; r < h; ++r) {
    const std::int64_t ty = r + oy;
    if (ty < 0 || ty >= h) continue;
    for (std::int64_t c = 0; c < w; ++c) {
      const std::int64_t tx = c + ox;
      if (tx < 0 || tx >= w) continue;
      const std::uint32_t a = layer.pixels[layer.index(std::uint32_t(c), std::uint32_t(r)) + 3];
      if (a == 0) continue;
      std::uint8_t* s = shadow.pixels.data() + shadow.index(std::uint32_t(tx), std::uint32_t(ty));
      s[0] = op.color.r;
      s[1] = op.color.g;
      s[2] = op.color.b;
      // Layer alpha scales the shadow colour's alpha: 128 and 128 give 16384 / 255 = 64.
      s[3] = std::uint8_t((a * op.color.a) / 255u);
    }
  }
  // A shadow whose blur the budget refuses is left out rather than drawn sharp.
  if (op.blur > 0.0f && !box_blur(shadow, op.blur * 0.5f)) return;
  if (shadow.pixels.size() != layer.pixels.size()) return;  // a hook that resized it
  std::uint8_t* l = layer.pixels.data();
  const std::uint8_t* s = shadow.pixels.data();
  for (std::size_t i = 0; i < layer.pixels.size(); i += 4) {
    const std::uint32_t al = l[i + 3];
    const std::uint32_t as = s[i + 3];
    // An opaque layer pixel hides the shadow completely, and an empty shadow pixel adds nothing.
    if (al == 255 || as == 0) continue;
    for (int k = 0; k < 3; ++k) {
      // Where the layer is clear, al is 0 and the shadow's colour is taken unchanged.
      const std::uint32_t v = (l[i + k] * al + s[i + k] * (255u - al)) / 255u;
      l[i + k] = std::uint8_t(v > 255 ? 255 : v);
    }
    // The shadow fills only the share of alpha the layer leaves open: al = 128 and as = 64 give
    // 128 + 31 = 159.
    const std::uint32_t na = al + ((255u - al) * as) / 255u;
    l[i + 3] = std::uint8_t(na > 255 ? 255 : na);
  }
}

}  // namespace

// Draws the group into its own layer, runs the filters on that layer, then blends it into the
// frame, so filters see the group as one picture. An empty list, empty bounds or a refused layer
// size paints nothing.
void paint_filtered(Framebuffer& frame, const Filtered& g, Fonts fonts, std::size_t depth) {
  if (g.list.empty()) return;
  Bounds b = Bounds::empty();
  for (const DisplayItem& c : g.list) b = b.unite(item_bounds(c));
  if (b.is_empty()) return;
  float blur = 0;
  float shadow = 0;
  bool have_blur = false;
  bool have_shadow = false;
  // Only the first blur and the first drop shadow size the margin, though the later loop applies
  // each operation in the list.
  for (const FilterOp& op : g.ops) {
    if (op.kind == FilterOp::Kind::Blur && !have_blur) {
      blur = op.amount;
      have_blur = true;
    } else if (op.kind == FilterOp::Kind::DropShadow && !have_shadow) {
      shadow = fmaxf_(std::fabs(op.dx), std::fabs(op.dy)) + op.blur;
      have_shadow = true;
    }
  }
  // The margin gives blur and shadow room to spread past the items. A blur of 4 with a shadow of
  // dx 3, dy -5 and blur 6 gives max(4, 5 + 6) + 2 = 13. The outer limit keeps at least 2 pixels
  // when the amounts are negative.
  const float margin = fmaxf_(std::ceil(fmaxf_(blur, shadow)) + 2.0f, 2.0f);
  std::uint32_t w;
  std::uint32_t h;
  if (!layer_dims(b.max_x - b.min_x + 2.0f * margin, b.max_y - b.min_y + 2.0f * margin, w, h)) return;
  Target t = Target::of(frame);
  if (!t.pixels) return;
  // The offsets place the top left of the bounds at (margin, margin) in the layer; the composite
  // loop below undoes the same shift.
  Framebuffer layer = layer_of(g.list, margin - b.min_x, margin - b.min_y, w, h, fonts, depth);
  if (!layer.consistent() || layer.width != w) return;
  // Order matters, as each operation works on the result of the one before: a drop shadow listed
  // after a blur is cast from the blurred alpha.
  for (const FilterOp& op : g.ops) {
    if (op.kind == FilterOp::Kind::Blur) {
      // The result is not checked, so a refused blur leaves the layer sharp and the remaining
      // operations still run.
      if (op.amount > 0.0f) box_blur(layer, op.amount);
    } else if (op.kind == FilterOp::Kind::DropShadow) {
      apply_drop_shadow(layer, op);
    } else {
      color_filter(layer, op.tag(), op.amount);
    }
  }
  // The blur hook may hand back a frame of another size; composite only a
  // consistent one.
  if (!layer.consistent()) return;
  // The loops use the layer's own size, not w and h, because the blur hook may have changed it.
  for (std::uint32_t r = 0; r < layer.height; ++r) {
    const std::int32_t ty = to_i32(float(r) + b.min_y - margin);
    if (ty < 0 || std::uint32_t(ty) >= t.height) continue;
    for (std::uint32_t c = 0; c < layer.width; ++c) {
      const std::uint8_t* p = layer.pixels.data() + layer.index(c, r);
      if (p[3] == 0) continue;
      const std::int32_t tx = to_i32(float(c) + b.min_x - margin);
      if (tx < 0 || std::uint32_t(tx) >= t.width) continue;
      t.blend(std::uint32_t(tx), std::uint32_t(ty), Color{p[0], p[1], p[2], 255}, p[3]);
    }
  }
}

// Copies the frame's pixels behind the rectangle, filters the copy and blends it back through the
// rounded shape. It reads what has been painted so far, so items behind the backdrop must already
// be in the frame.
void paint_backdrop(Framebuffer& frame, const BackdropFilter& g) {
  const float x = g.rect.x;
  const float y = g.rect.y;
  const float w = g.rect.width;
  const float h = g.rect.height;
  // Written as negated comparisons so that a NaN size is rejected too.
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  Target t = Target::of(frame);
  if (!t.pixels || t.width == 0 || t.height == 0) return;
  // Extra pixels around the rectangle let the blur draw on real surroundings. Only the first blur
  // in the list sets this width.
  float margin = 2.0f;
  for (const FilterOp& op : g.ops) {
    if (op.kind == FilterOp::Kind::Blur) {
      margin = fmaxf_(std::ceil(op.amount) + 2.0f, 2.0f);
      break;
    }
  }
  std::uint32_t cw;
  std::uint32_t ch;
  if (!layer_dims(w + 2.0f * margin, h + 2.0f * margin, cw, ch)) return;
  Framebuffer copy = Framebuffer::transparent(cw, ch);
  if (!copy.consistent() || copy.pixels.empty()) return;
  // Whole-pixel origin of the copy in frame coordinates. The write-back subtracts the same fx and
  // fy, so the two uses must stay in step.
  const std::int64_t fx = to_i64(std::floor(x - margin));
  const std::int64_t fy = to_i64(std::floor(y - margin));
  auto clamp_i = [](std::int64_t v, std::int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  for (std::uint32_t r = 0; r < ch; ++r) {
    // Rows beyond the frame repeat its nearest edge row, so a blur near the border does not pull
    // in transparent black. The comparison with INT64_MAX avoids signed overflow when fy is huge;
    // the columns below are handled alike.
    const std::int64_t sy = clamp_i(fy > INT64_MAX - r ? INT64_MAX : fy + r, std::int64_t(t.height) - 1);
    for (std::uint32_t c = 0; c < cw; ++c) {
      const std::int64_t sx = clamp_i(fx > INT64_MAX - c ? INT64_MAX : fx + c, std::int64_t(t.width) - 1);
      const std::uint8_t* s = t.pixels + (std::size_t(sx) + std::size_t(sy) * t.width) * 4;
      std::uint8_t* d = copy.pixels.data() + copy.index(c, r);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = s[3];
    }
  }
  for (const FilterOp& op : g.ops) {
    if (op.kind == FilterOp::Kind::Blur) {
      if (op.amount > 0.0f) box_blur(copy, op.amount);
    } else if (op.kind != FilterOp::Kind::DropShadow) {
      color_filter(copy, op.tag(), op.amount);
    }
  }
  if (!copy.consistent()) return;
  const std::optional<float> uni = g.radius.uniform_circular();
  const float ur = uni ? uniform_radius(*uni, w, h) : 0.0f;
  const Radii gr = uni ? Radii{} : normalized_radii(g.radius, w, h);
  const Span rows = span_ceil(y, y + h, t.height);
  const Span cols = span_ceil(x, x + w, t.width);
  for (std::uint32_t yy = rows.lo; yy < rows.hi; ++yy) {
    const float py = float(yy) + 0.5f;
    // Converts the frame row to a row of the copy. The range check that follows also covers a copy
    // whose size the blur hook changed.
    const std::int64_t cy = std::int64_t(yy) - fy;
    if (cy < 0 || cy >= std::int64_t(copy.height)) continue;
    for (std::uint32_t xx = cols.lo; xx < cols.hi; ++xx) {
      const float px = float(xx) + 0.5f;
      const float c =
          uni ? uniform_coverage(ur, px, py, x, y, w, h) : general_coverage(gr, px, py, x, y, w, h);
      if (!(c > 0.0f)) continue;
      const std::int64_t cx = std::int64_t(xx) - fx;
      if (cx < 0 || cx >= std::int64_t(copy.width)) continue;
      const std::uint8_t* p = copy.pixels.data() + copy.index(std::uint32_t(cx), std::uint32_t(cy));
      // The filtered colour goes in with alpha 255, so the shape's edge coverage alone sets the
      // weight.
      t.blend(xx, yy, Color{p[0], p[1], p[2], 255}, cov_byte(c));
    }
  }
}

// Paints the group into a separate layer, then mixes each of its pixels with the frame pixel below
// by the blend mode before the normal alpha blend.
void paint_blended(Framebuffer& frame, const Blended& g, Fonts fonts, std::size_t depth) {
  if (g.list.empty()) return;
  Bounds b = Bounds::empty();
  for (const DisplayItem& c : g.list) b = b.unite(item_bounds(c));
  if (b.is_empty()) return;
  Target t = Target::of(frame);
  if (!t.pixels) return;
  // Bounds are cut to the frame plus one pixel on each side, so content far outside costs no layer
  // memory. Bounds from -500 to 5000 on a frame 800 wide become -1 to 801, and a width of 804 is
  // requested below.
  const float lox = fmaxf_(b.min_x, -1.0f);
  const float loy = fmaxf_(b.min_y, -1.0f);
  const float hix = fminf_(b.max_x, float(t.width) + 1.0f);
  const float hiy = fminf_(b.max_y, float(t.height) + 1.0f);
  // Nothing is left to draw when the group lies wholly outside the frame.
  if (!(hix > lox) || !(hiy > loy)) return;
  std::uint32_t w;
  std::uint32_t h;
  if (!layer_dims(hix - lox + 2.0f, hiy - loy + 2.0f, w, h)) return;
  // Shifts the items so the cut bounds start one pixel inside the layer; ty and tx below reverse
  // this.
  const Framebuffer layer = layer_of(g.list, 1.0f - lox, 1.0f - loy, w, h, fonts, depth);
  if (!layer.consistent() || layer.width != w) return;
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::int32_t ty = to_i32(float(r) + loy - 1.0f);
    if (ty < 0 || std::uint32_t(ty) >= t.height) continue;
    for (std::uint32_t c = 0; c < w; ++c) {
      const std::uint8_t* s = layer.pixels.data() + layer.index(c, r);
      if (s[3] == 0) continue;
      const std::int32_t tx = to_i32(float(c) + lox - 1.0f);
      if (tx < 0 || std::uint32_t(tx) >= t.width) continue;
      // Reads the backdrop straight from the frame, before the blend at the end of this iteration
      // overwrites it.
      const std::uint8_t* d = t.pixels + (std::size_t(tx) + std::size_t(ty) * t.width) * 4;
      const float ab = float(d[3]) / 255.0f;
      std::uint8_t out[3];
      for (int k = 0; k < 3; ++k) {
        const float cb = float(d[k]) / 255.0f;
        const float cs = float(s[k]) / 255.0f;
        // The mode counts only as far as the backdrop is opaque: with ab = 1 the result is the
        // pure blend, and with ab = 0 it is the source colour unchanged.
        const float v = (1.0f - ab) * cs + ab * blend_channel(g.mode, cb, cs);
        out[k] = to_u8(clampf(clampf(v, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f));
      }
      // The source alpha has played no part in the mixed colour, so it is applied here as the
      // blend weight.
      t.blend(std::uint32_t(tx), std::uint32_t(ty), Color{out[0], out[1], out[2], 255}, s[3]);
    }
  }
}

}  // namespace detail

}  // namespace core_paint::raster
