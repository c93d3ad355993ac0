// The members that read a texture uploaded for the draw: glyphs, images and
// the four layer effects (clip, colour filter, 2D and 3D transform).
#include <cmath>
#include <cstring>
#include <limits>

#include "core_gpu/raster.h"
#include "raster_common.h"

namespace core_gpu::raster {

using namespace detail_raster;

namespace {

// Turns glyph coverage, images and finished layers into render passes that each read one freshly
// uploaded texture. Every draw packs its parameters in groups of four floats into an instance
// vector and passes it to run_pass together with the texture. Glyphs and images are walked in
// input order with one pass per drawn entry, while the layer effects share draw_layer, which draws
// a single instance and keeps the target. The field count given to create counts those groups of
// four, so it must change together with the pushes in the matching draw and the count passed
// there.
const Labels TEXT{"text-raster", "text-binds", "text-layout", "text-pipeline", "text-vp",
                  "text-inst",   "glyph",      "text-bind",   "text-enc",      "text-pass"};
const Labels IMG{"img-raster", "img-binds", "img-layout", "img-pipeline", "img-vp",
                 "img-inst",   "img-src",   "img-bind",   "img-enc",      "img-pass"};
const Labels CLIP{"clip-raster", "clip-binds", "clip-layout", "clip-pipeline", "clip-vp",
                  "clip-inst",   "clip-layer", "clip-bind",   "clip-enc",      "clip-pass"};
const Labels FILTER{"filter-raster", "filter-binds", "filter-layout", "filter-pipeline", "filter-vp",
                    "filter-inst",   "filter-layer", "filter-bind",   "filter-enc",      "filter-pass"};
const Labels XFORM{"xform-raster", "xform-binds", "xform-layout", "xform-pipeline", "xform-vp",
                   "xform-inst",   "xform-layer", "xform-bind",   "xform-enc",      "xform-pass"};
const Labels X3D{"x3d-raster", "x3d-binds", "x3d-layout", "x3d-pipeline", "x3d-vp",
                 "x3d-inst",   "x3d-layer", "x3d-bind",   "x3d-enc",      "x3d-pass"};

// An RGBA8 (unsigned integer) texture filled with `bytes`, rows unpadded.
std::shared_ptr<TextureState> rgba_texture(const Device& device, std::span<const std::uint8_t> bytes,
                                           std::uint32_t w, std::uint32_t h, const char* label) {
  // The product is taken in 64 bits: 65,536 x 65,536 x 4 would wrap to 0 in 32 bits and let a span
  // of any length pass. Surplus bytes are accepted.
  if (std::uint64_t(bytes.size()) < std::uint64_t(w) * h * 4) return nullptr;
  // An integer format hands the shader raw values of 0 to 255 and cannot be filtered linearly, so
  // any interpolation would have to be shader arithmetic.
  auto t = core_gpu::detail::make_texture(device.state, w, h, VK_FORMAT_R8G8B8A8_UINT,
                                          VK_IMAGE_USAGE_SAMPLED_BIT, label);
  if (!t) return nullptr;
  if (!core_gpu::detail::write_texture(t, bytes, w * 4, 4)) return nullptr;
  return t;
}

// One layer member draw: the layer (exactly width x height x 4 bytes or more)
// uploaded, one instance, a pass that keeps the target.
bool draw_layer(const Device& device, const RasterBase& m, const Labels& l,
                std::span<const std::uint8_t> layer, std::vector<float> inst, std::uint32_t fields,
                std::uint32_t width, std::uint32_t height, const TextureView& view,
                TextureFormat format) {
  // Picked before the upload, so a format or view mismatch costs no texture.
  auto pipeline = pick(m, format, view);
  if (!pipeline) return false;
  auto tex = rgba_texture(device, layer, width, height, l.resource);
  if (!tex) return false;
  BindEntry extra{nullptr, tex};
  return run_pass(device, m, pipeline, l, view, false, vp_buffer(device, width, height, l.vp), &extra,
                  std::move(inst), fields, 1);
}

}  // namespace

// ---- text ----

GpuTextRaster GpuTextRaster::create(const Device& device) {
  // Two groups of four floats, eight in all: the quad's rectangle, then its colour.
  return make_raster<GpuTextRaster>(device, TEXT, Extra::Texture, 2);
}

// Returns true once one quad has been drawn, even if a later one fails. With no drawable quad it
// returns false and no pass runs, so the target is not cleared either, whatever `clear` says.
bool GpuTextRaster::draw(const Device& device, const Queue&, std::span<const GlyphQuad> quads,
                         std::uint32_t width, std::uint32_t height, const TextureView& view,
                         TextureFormat format, bool clear) const {
  auto pipeline = pick(*this, format, view);
  if (!pipeline) return false;
  // One viewport uniform serves all quads, since the target size does not change between passes.
  auto vp = vp_buffer(device, width, height, TEXT.vp);
  if (!vp) return false;
  bool drawn = false;
  for (const GlyphQuad& q : quads) {
    if (q.width == 0 || q.height == 0) continue;
    // Coverage is one byte per pixel. A quad with too little of it is skipped, because the row
    // copies below would read past its end.
    if (std::uint64_t(q.coverage.size()) < std::uint64_t(q.width) * q.height) continue;
    // Rows padded to 256 bytes in a zero-filled staging block.
    const std::uint32_t pitch = (q.width + 255u) / 256u * 256u;
    // Tested before the staging block is allocated, so an oversized quad costs no memory and the
    // rest of the text still draws.
    if (q.width > device.limits().max_texture_dimension_2d ||
        q.height > device.limits().max_texture_dimension_2d) {
      continue;
    }
    // For a width of 300 the pitch is (300 + 255) / 256 = 2 units, or 512 bytes, leaving 212 zero
    // bytes after each row.
    std::vector<std::uint8_t> block(std::size_t(pitch) * q.height, 0);
    for (std::uint32_t r = 0; r < q.height; ++r) {
      std::memcpy(block.data() + std::size_t(r) * pitch, q.coverage.data() + std::size_t(r) * q.width,
                  q.width);
    }
    auto tex = core_gpu::detail::make_texture(device.state, q.width, q.height, VK_FORMAT_R8_UINT,
                                              VK_IMAGE_USAGE_SAMPLED_BIT, TEXT.resource);
    // A failed upload ends the whole draw instead of skipping the quad; the result tells whether
    // earlier quads reached the target.
    if (!tex || !core_gpu::detail::write_texture(tex, block, pitch, 1)) return drawn;
    std::vector<float> inst;
    push4(inst, float(q.x), float(q.y), float(q.width), float(q.height));
    push_color(inst, q.color);
    BindEntry extra{nullptr, tex};
    // Only the first drawn quad may clear, or each pass would wipe the one before. The test uses
    // `drawn` and not the loop position because leading quads may have been skipped: with an empty
    // quad, then A, then B, A clears and B keeps.
    if (!run_pass(device, *this, pipeline, TEXT, view, clear && !drawn, vp, &extra, std::move(inst), 2, 1)) {
      return drawn;
    }
    drawn = true;
  }
  return drawn;
}

// ---- image ----

GpuImageRaster GpuImageRaster::create(const Device& device) {
  // Four groups: rectangle, corner radii, source size with floored origin, and floored destination
  // size.
  return make_raster<GpuImageRaster>(device, IMG, Extra::Texture, 4);
}

// Items that are not images are passed over, so a mixed display list can be given. A texture that
// cannot be made skips just its image, whereas a failed pass stops the loop. The result follows
// the same rule as for text.
bool GpuImageRaster::draw(const Device& device, const Queue&, std::span<const core_paint::DisplayItem> items,
                          std::uint32_t width, std::uint32_t height, const TextureView& view,
                          TextureFormat format, bool clear) const {
  auto pipeline = pick(*this, format, view);
  if (!pipeline) return false;
  auto vp = vp_buffer(device, width, height, IMG.vp);
  if (!vp) return false;
  bool drawn = false;
  for (const auto& item : items) {
    auto* im = std::get_if<core_paint::Image>(&item.v);
    if (!im || im->width == 0 || im->height == 0 || !im->rgba) continue;
    // A destination size that is not a number passes this test.
    if (im->rect.width < 1.0f || im->rect.height < 1.0f) continue;
    auto tex = rgba_texture(device, *im->rgba, im->width, im->height, IMG.resource);
    if (!tex) continue;
    // Floor, not a cast: an x of -0.5 becomes -1, where truncation would give 0. The unfloored
    // rectangle is sent as well, in the first group.
    const float fx = std::floor(im->rect.x);
    const float fy = std::floor(im->rect.y);
    std::vector<float> inst;
    push_rect(inst, im->rect);
    push_radii(inst, im->radius);
    push4(inst, float(im->width), float(im->height), fx, fy);
    // Sizes below 1 were skipped above, so a numeric size floors to at least 1; 14.7 becomes 14.
    push4(inst, std::floor(im->rect.width), std::floor(im->rect.height), 0, 0);
    BindEntry extra{nullptr, tex};
    if (!run_pass(device, *this, pipeline, IMG, view, clear && !drawn, vp, &extra, std::move(inst), 4, 1)) {
      return drawn;
    }
    drawn = true;
  }
  return drawn;
}

// ---- clip ----

GpuClipRaster GpuClipRaster::create(const Device& device) {
  return make_raster<GpuClipRaster>(device, CLIP, Extra::Texture, 3);
}

// The layer is uploaded whole. The clip rectangle and radii travel only in the instance, beside
// the layer size, so the cutting is left to the pass.
bool GpuClipRaster::draw(const Device& device, const Queue&, std::span<const std::uint8_t> layer,
                         const core_paint::Rect& clip, const core_paint::Radii& radius,
                         std::uint32_t width, std::uint32_t height, const TextureView& view,
                         TextureFormat format) const {
  std::vector<float> inst;
  push_rect(inst, clip);
  push_radii(inst, radius);
  push4(inst, float(width), float(height), 0, 0);
  return draw_layer(device, *this, CLIP, layer, std::move(inst), 3, width, height, view, format);
}

// ---- filter ----

GpuFilterRaster GpuFilterRaster::create(const Device& device) {
  return make_raster<GpuFilterRaster>(device, FILTER, Extra::Texture, 2);
}

bool GpuFilterRaster::draw(const Device& device, const Queue&, std::span<const std::uint8_t> layer,
                           std::uint32_t kind, float amount, std::uint32_t width, std::uint32_t height,
                           const TextureView& view, TextureFormat format) const {
  std::vector<float> inst;
  // `kind` travels as a float, which holds whole numbers exactly up to 2^24, so small codes arrive
  // unchanged.
  push4(inst, float(kind), amount, 0, 0);
  push4(inst, float(width), float(height), 0, 0);
  return draw_layer(device, *this, FILTER, layer, std::move(inst), 2, width, height, view, format);
}

// ---- 2D transform ----

GpuTransformRaster GpuTransformRaster::create(const Device& device) {
  return make_raster<GpuTransformRaster>(device, XFORM, Extra::Texture, 3);
}

// Maps a layer point (x, y) to (a x + c y + e, b x + d y + f). The pass receives the inverse of
// the linear part, the translation with the layer size, and the bounds of the mapped layer.
bool GpuTransformRaster::draw(const Device& device, const Queue&, std::span<const std::uint8_t> layer,
                              const std::array<float, 6>& m, std::uint32_t width, std::uint32_t height,
                              const TextureView& view, TextureFormat format) const {
  const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  const float det = a * d - b * c;
  // The negated comparison also turns away a determinant that is not a number, before anything is
  // divided by it. A uniform scale of 0.0005 has a determinant of 2.5e-7 and is declined too.
  if (!(std::fabs(det) >= 1e-6f)) return false;
  const float big = std::numeric_limits<float>::max();
  // The box starts inside out, so the first numeric corner sets both its low and high side.
  float x0 = big, y0 = big, x1 = -big, y1 = -big;
  const float cw = float(width), ch = float(height);
  const float corners[4][2] = {{0, 0}, {cw, 0}, {0, ch}, {cw, ch}};
  for (const auto& p : corners) {
    const float x = a * p[0] + c * p[1] + e;
    const float y = b * p[0] + d * p[1] + f;
    // False only for NaN, so such a corner leaves the box alone. If all four are NaN, x0 stays
    // above x1 and the box stays empty.
    if (x == x) {
      x0 = std::fmin(x0, x);
      x1 = std::fmax(x1, x);
    }
    if (y == y) {
      y0 = std::fmin(y0, y);
      y1 = std::fmax(y1, y);
    }
  }
  std::vector<float> inst;
  // The inverse by rows. With a = 2, d = 4 and b = c = 0 the determinant is 8 and the group is
  // 0.5, 0, 0, 0.25. The translation is not folded in, so e and f must be subtracted before this
  // is applied.
  push4(inst, d / det, -c / det, -b / det, a / det);
  push4(inst, e, f, cw, ch);
  push4(inst, x0, y0, x1, y1);
  return draw_layer(device, *this, XFORM, layer, std::move(inst), 3, width, height, view, format);
}

// ---- 3D transform ----

Gpu3dTransformRaster Gpu3dTransformRaster::create(const Device& device) {
  return make_raster<Gpu3dTransformRaster>(device, X3D, Extra::Texture, 7);
}

// Both matrices come from the caller; neither is derived or tested here, unlike the determinant
// check of the 2D draw.
bool Gpu3dTransformRaster::draw(const Device& device, const Queue&, std::span<const std::uint8_t> layer,
                                const std::array<float, 9>& forward, const std::array<float, 9>& inverse,
                                std::uint32_t width, std::uint32_t height, const TextureView& view,
                                TextureFormat format) const {
  std::vector<float> inst;
  // Each row of three is padded with a zero to fill a group of four, so inverse[5] lands at float
  // 6. The inverse takes groups 0 to 2, the forward matrix 3 to 5 and the layer size group 6.
  for (int r = 0; r < 3; ++r) push4(inst, inverse[3 * r], inverse[3 * r + 1], inverse[3 * r + 2], 0);
  for (int r = 0; r < 3; ++r) push4(inst, forward[3 * r], forward[3 * r + 1], forward[3 * r + 2], 0);
  push4(inst, float(width), float(height), 0, 0);
  return draw_layer(device, *this, X3D, layer, std::move(inst), 7, width, height, view, format);
}

}  // namespace core_gpu::raster
