// The GPU compositor: creation and assembly, and the display-list renderer
// that routes each item to a GPU rasteriser or to the software rasteriser.
#include <cmath>
#include <cstring>
#include <limits>

#include "compositor_impl.h"

namespace core_gpu {

using core_paint::DisplayItem;
using core_paint::raster::Fonts;
using core_paint::raster::Framebuffer;

namespace {

// NaN fails `v == v` and gives 0. The limits are tested before the cast because converting an
// out-of-range float to an integer is undefined behaviour. As a float, 2147483647 rounds up to
// 2^31, so `>=` catches the first value that no longer fits.
std::int32_t to_i32_sat(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(v);
}
// Negative numbers, zero and NaN all fail `v > 0` and give 0; infinity gives the maximum. `padded`
// relies on both ends: an absurd box size becomes 0 or a huge number, and its 1 to 20,000 check
// rejects either.
std::uint32_t to_u32_sat(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(v);
}

// Premultiplied (as the rasterisers leave a layer on transparent black) to
// straight alpha.
void unpremultiply(Framebuffer& f) {
  // Divides each colour by alpha with rounding: a stored 64 at alpha 128 becomes (64 * 255 + 64) /
  // 128 = 128. Alpha 0 would divide by zero and alpha 255 changes nothing, so both are skipped. A
  // colour larger than its alpha would exceed 255 and is clamped.
  for (std::size_t i = 0; i + 3 < f.pixels.size(); i += 4) {
    const std::uint32_t a = f.pixels[i + 3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t v = (std::uint32_t(f.pixels[i + c]) * 255u + a / 2u) / a;
      f.pixels[i + c] = std::uint8_t(v > 255u ? 255u : v);
    }
  }
}

// The code the filter rasteriser takes for a single-op filter it handles.
std::optional<std::uint32_t> filter_code(core_paint::FilterOp::Kind k) {
  using K = core_paint::FilterOp::Kind;
  // These numbers are passed as the `kind` argument of GpuFilterRaster::draw, so the two must
  // change together. Blur and DropShadow get no code; draw_items_to_view builds those on the CPU.
  switch (k) {
    case K::Grayscale: return 0;
    case K::Brightness: return 1;
    case K::Contrast: return 2;
    case K::Invert: return 3;
    case K::Saturate: return 4;
    case K::Sepia: return 5;
    case K::HueRotate: return 6;
    case K::Opacity: return 7;
    default: return std::nullopt;
  }
}

// An Image item that shares the frame's pixels, placed at (x, y).
DisplayItem image_item(Framebuffer&& frame, float x, float y) {
  // The rectangle has the frame's own size, so the image is drawn at one texel per target pixel.
  // The pixel vector is moved into the shared pointer, not copied, which leaves the caller's frame
  // without pixels.
  core_paint::Image im;
  im.width = frame.width;
  im.height = frame.height;
  im.rect = core_paint::Rect{x, y, float(frame.width), float(frame.height)};
  im.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(frame.pixels));
  return DisplayItem(std::move(im));
}

}  // namespace

bool GpuCompositor::Impl::clear_white(const TextureView& view, const char* label) {
  // The clear happens as the pass begins, so an empty pass is enough. A missing encoder or an
  // empty view returns false before anything is recorded.
  auto enc = detail::make_encoder(device.state, label);
  if (!enc || !view.state) return false;
  static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  detail::begin_render(*enc, view.state, WHITE, label);
  detail::end_render(*enc);
  return detail::finish_submit(*enc);
}

// ---------------------------------------------------------------------------
// Creation and assembly
// ---------------------------------------------------------------------------

GpuCompositor::GpuCompositor() : impl_(std::make_unique<Impl>()) {}
// The move operations and the destructor are defaulted here because the unique_ptr can destroy
// Impl only where its full definition is visible. A moved-from compositor has a null impl_:
// usable() then answers false, but the other members dereference it and must not be called.
GpuCompositor::GpuCompositor(GpuCompositor&&) noexcept = default;
GpuCompositor& GpuCompositor::operator=(GpuCompositor&&) noexcept = default;
GpuCompositor::~GpuCompositor() = default;

std::optional<GpuCompositor> GpuCompositor::create() {
  auto dq = request_device("tolvar-compositor");
  if (!dq) return std::nullopt;
  return build(std::move(dq->device), std::move(dq->queue), std::move(dq->adapter_name),
               std::move(dq->backend_name));
}

std::optional<GpuCompositor> GpuCompositor::build(Device device, Queue queue, std::string adapter_name,
                                                  std::string backend_name) {
  // The result is all or nothing: an early return drops the half-built compositor together with
  // whatever GPU objects it already holds, so a caller never receives one with a pipeline tested
  // below missing.
  if (!device.usable()) return std::nullopt;
  GpuCompositor c;
  c.adapter_name = std::move(adapter_name);
  c.backend_name = std::move(backend_name);
  Impl& m = *c.impl_;
  m.device = std::move(device);
  m.queue = std::move(queue);
  const auto& dev = m.device.state;
  using detail::LayoutEntry;
  // Position in this array is the binding number: storage buffers at 0 and 1, uniform buffers at 2
  // and 3. The compute shader and the entries given to make_bind_group have to follow the same
  // order.
  const LayoutEntry composite_entries[] = {
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT},
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT},
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT}};
  m.composite_layout = detail::make_bind_layout(dev, composite_entries, "composite-binds");
  m.composite_pipeline = detail::make_compute_pipeline(m.composite_layout, "composite", "blend",
                                                       "composite-pipeline", "composite-layout");
  // Binding 0 is the storage buffer and binding 1 the uniform buffer, both visible to the fragment
  // stage only.
  const LayoutEntry present_entries[] = {
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT},
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT}};
  m.present_layout = detail::make_bind_layout(dev, present_entries, "present-binds");
  detail::RenderPipelineDesc pd;
  pd.module = "present";
  // No instance fields means that the pipeline takes no per-instance vertex data, and with
  // blending off its output replaces what the target holds.
  pd.instance_fields = 0;
  pd.blend = false;
  pd.label = "present-pipeline";
  pd.layout_label = "present-layout";
  // A Vulkan graphics pipeline is tied to the format of its colour attachment, so the same
  // description is used twice with only the format changed.
  pd.color_format = VK_FORMAT_R8G8B8A8_UNORM;
  m.present_rgba = detail::make_render_pipeline(m.present_layout, pd);
  pd.color_format = VK_FORMAT_B8G8R8A8_UNORM;
  m.present_bgra = detail::make_render_pipeline(m.present_layout, pd);
  if (!m.composite_pipeline || !m.present_rgba || !m.present_bgra) return std::nullopt;
  m.box = raster::GpuBoxRaster::create(m.device);
  m.gradient = raster::GpuGradientRaster::create(m.device);
  m.image = raster::GpuImageRaster::create(m.device);
  m.text = raster::GpuTextRaster::create(m.device);
  m.shadow = raster::GpuShadowRaster::create(m.device);
  m.clip = raster::GpuClipRaster::create(m.device);
  m.transform = raster::GpuTransformRaster::create(m.device);
  m.filter = raster::GpuFilterRaster::create(m.device);
  m.transform3d = raster::Gpu3dTransformRaster::create(m.device);
  m.polygon = raster::GpuPolygonRaster::create(m.device);
  const raster::RasterBase* all[] = {&m.box,  &m.gradient,  &m.image,     &m.text,
                                     &m.shadow, &m.clip,    &m.transform, &m.filter,
                                     &m.transform3d, &m.polygon};
  // Tests the RGBA pipeline of each rasteriser, the one that draw_items_to_view selects, since it
  // draws in Rgba8Unorm throughout.
  for (const auto* r : all) {
    if (!r->rgba) return std::nullopt;
  }
  return c;
}

// The references returned by these accessors point into the heap-allocated Impl. They stay valid
// when the compositor is moved, and end when the Impl is destroyed.
const Device& GpuCompositor::device() const { return impl_->device; }
const Queue& GpuCompositor::queue() const { return impl_->queue; }
bool GpuCompositor::usable() const { return impl_ && impl_->usable(); }
const raster::GpuBoxRaster& GpuCompositor::box_raster() const { return impl_->box; }
const raster::GpuGradientRaster& GpuCompositor::gradient_raster() const { return impl_->gradient; }
const raster::GpuImageRaster& GpuCompositor::image_raster() const { return impl_->image; }
const raster::GpuTextRaster& GpuCompositor::text_raster() const { return impl_->text; }
const raster::GpuShadowRaster& GpuCompositor::shadow_raster() const { return impl_->shadow; }
const raster::GpuClipRaster& GpuCompositor::clip_raster() const { return impl_->clip; }
const raster::GpuTransformRaster& GpuCompositor::transform_raster() const { return impl_->transform; }
const raster::GpuFilterRaster& GpuCompositor::filter_raster() const { return impl_->filter; }
const raster::Gpu3dTransformRaster& GpuCompositor::transform3d_raster() const { return impl_->transform3d; }
const raster::GpuPolygonRaster& GpuCompositor::polygon_raster() const { return impl_->polygon; }

// ---------------------------------------------------------------------------
// Display lists
// ---------------------------------------------------------------------------

Framebuffer GpuCompositor::render_list(std::span<const DisplayItem> items, Fonts fonts, std::uint32_t width,
                                       std::uint32_t height) {
  Impl& m = *impl_;
  // Sizes beyond the device limits, an unusable device and a failed read-back
  // all give the software rendering, never a blank frame.
  if (m.usable() && m.fits_texture(width, height)) {
    if (auto target = create_target(m.device, width, height, "render-list-target")) {
      const TextureView view = target->create_view();
      // No items are passed, so this call is here for its `clear` flag. It has to come first: the
      // draws that follow add to what the target already holds.
      m.box.draw(m.device, m.queue, {}, width, height, view, TextureFormat::Rgba8Unorm, true);
      draw_items_to_view(items, fonts, view, width, height);
      if (auto fb = read_texture_rgba(m.device, m.queue, *target, width, height)) return std::move(*fb);
    }
  }
  // Paints the complete list again from the start, so nothing from a partly finished GPU attempt
  // reaches the result.
  return core_paint::raster::rasterize_with_fonts(items, width, height, fonts);
}

Framebuffer GpuCompositor::render_layer_transparent(std::span<const DisplayItem> items, Fonts fonts,
                                                    std::uint32_t width, std::uint32_t height) {
  Impl& m = *impl_;
  if (m.usable() && m.fits_texture(width, height)) {
    if (auto target = create_target(m.device, width, height, "layer-target")) {
      const TextureView view = target->create_view();
      auto enc = detail::make_encoder(m.device.state, "layer-clear");
      if (enc) {
        // Starting from transparent black makes blended colours come out multiplied by their
        // alpha, which is why the read-back goes through unpremultiply before it is returned.
        static const float ZERO[4] = {0, 0, 0, 0};
        detail::begin_render(*enc, view.state, ZERO, "layer-clear-pass");
        detail::end_render(*enc);
        detail::finish_submit(*enc);
      }
      draw_items_to_view(items, fonts, view, width, height);
      if (auto fb = read_texture_rgba(m.device, m.queue, *target, width, height)) {
        unpremultiply(*fb);
        return std::move(*fb);
      }
    }
  }
  return core_paint::raster::rasterize_transparent(items, width, height, fonts);
}

void GpuCompositor::draw_items_to_view(std::span<const DisplayItem> items, Fonts fonts,
                                       const TextureView& view, std::uint32_t width, std::uint32_t height) {
  Impl& m = *impl_;
  // Passed to each draw to select the pipeline, so `view` must belong to an RGBA8 unorm target.
  const TextureFormat fmt = TextureFormat::Rgba8Unorm;
  const Device& dev = m.device;
  const Queue& q = m.queue;

  // The item painted on the CPU into a transparent frame of the target's size,
  // drawn as an image.
  auto cpu_route = [&](const DisplayItem& item) {
    // The frame covers the whole target, so the item keeps its own coordinates and the image goes
    // at (0, 0). The cost is a full-size software frame and an upload for each item routed this
    // way.
    Framebuffer frame = core_paint::raster::rasterize_transparent(std::span(&item, 1), width, height, fonts);
    if (frame.width == 0 || frame.height == 0) return;
    const DisplayItem img = image_item(std::move(frame), 0, 0);
    m.image.draw(dev, q, std::span(&img, 1), width, height, view, fmt, false);
  };
  // A group's children rendered into a full-size layer; nothing when the GPU
  // read-back failed (the caller then takes the CPU route).
  auto layer_of = [&](const core_paint::ItemList& list) -> std::optional<Framebuffer> {
    // The layer has the target's size and coordinates, so clip rectangles and matrices apply to it
    // without an offset, and its length is what the layer rasterisers require.
    if (!m.usable()) return std::nullopt;
    auto target = create_target(dev, width, height, "layer-target");
    if (!target) return std::nullopt;
    const TextureView lv = target->create_view();
    auto enc = detail::make_encoder(dev.state, "layer-clear");
    if (!enc) return std::nullopt;
    static const float ZERO[4] = {0, 0, 0, 0};
    detail::begin_render(*enc, lv.state, ZERO, "layer-clear-pass");
    detail::end_render(*enc);
    if (!detail::finish_submit(*enc)) return std::nullopt;
    // Recursion: a group inside this list comes back through layer_of and gets a target of its
    // own, so live targets grow with nesting depth. The read-back must follow this call, once the
    // children have been submitted.
    draw_items_to_view(list, fonts, lv, width, height);
    auto fb = read_texture_rgba(dev, q, *target, width, height);
    // The layer rasterisers expect straight alpha, while blending onto transparent black leaves
    // premultiplied colours.
    if (fb) unpremultiply(*fb);
    return fb;
  };
  // Padded box of a blur or drop-shadow group: nothing when empty or outside
  // 1 to 20,000 pixels a side.
  struct Box {
    float x0, y0;
    std::uint32_t w, h;
    float pad;
  };
  auto padded = [&](const core_paint::ItemList& list, float pad) -> std::optional<Box> {
    const auto b = core_paint::raster::list_item_bounds(list);
    // Written as negated comparisons so that NaN bounds are rejected along with empty ones.
    if (!(b.max_x > b.min_x) || !(b.max_y > b.min_y)) return std::nullopt;
    // Padding is added on both sides: bounds from 10 to 50 with a pad of 5 give ceil(40 + 10) = 50
    // pixels.
    const std::uint32_t w = to_u32_sat(std::ceil((b.max_x - b.min_x) + 2.0f * pad));
    const std::uint32_t h = to_u32_sat(std::ceil((b.max_y - b.min_y) + 2.0f * pad));
    if (w < 1 || w > 20000 || h < 1 || h > 20000) return std::nullopt;
    return Box{b.min_x, b.min_y, w, h, pad};
  };

  // Items are drawn one at a time in list order, even where a rasteriser accepts several, because
  // each blends over those before it and neighbours may take different routes.
  for (const DisplayItem& item : items) {
    // A failed call can make the device unusable in the middle of the list. Stopping here leaves
    // the target incomplete; callers fall back to software when their read-back returns nothing.
    if (!m.usable()) return;
    const auto& v = item.v;
    if (auto* s = std::get_if<core_paint::BoxShadow>(&v)) {
      // Inset shadows and those whose radii fail uniform_circular() are painted by the software
      // rasteriser.
      if (!s->inset && s->radius.uniform_circular()) {
        m.shadow.draw(dev, q, std::span(&item, 1), width, height, view, fmt, false);
      } else {
        cpu_route(item);
      }
    } else if (std::holds_alternative<core_paint::SolidRect>(v) ||
               std::holds_alternative<core_paint::RoundRect>(v) ||
               std::holds_alternative<core_paint::RoundRing>(v) ||
               std::holds_alternative<core_paint::Border>(v)) {
      m.box.draw(dev, q, std::span(&item, 1), width, height, view, fmt, false);
    } else if (std::holds_alternative<core_paint::LinearGradient>(v) ||
               std::holds_alternative<core_paint::RadialGradient>(v) ||
               std::holds_alternative<core_paint::ConicGradient>(v)) {
      m.gradient.draw(dev, q, std::span(&item, 1), width, height, view, fmt, false);
    } else if (std::holds_alternative<core_paint::Image>(v)) {
      m.image.draw(dev, q, std::span(&item, 1), width, height, view, fmt, false);
    } else if (auto* c = std::get_if<core_paint::Clipped>(&v)) {
      // Decided before layer_of, so no layer is rendered for a group that goes to the CPU.
      // cpu_route then paints the whole group, children included.
      if (c->contour || !c->radius.uniform_circular()) {
        cpu_route(item);
        continue;
      }
      auto layer = layer_of(c->list);
      if (!layer) {
        cpu_route(item);
        continue;
      }
      m.clip.draw(dev, q, layer->pixels, c->rect, c->radius, width, height, view, fmt);
    } else if (auto* t = std::get_if<core_paint::Transformed>(&v)) {
      auto layer = layer_of(t->list);
      if (!layer) {
        cpu_route(item);
        continue;
      }
      m.transform.draw(dev, q, layer->pixels, t->m, width, height, view, fmt);
    } else if (auto* t3 = std::get_if<core_paint::Transformed3D>(&v)) {
      // Determinant of the row-major matrix, expanded along its first column. The test after it is
      // negated so that a NaN determinant is skipped as well, and it precedes layer_of so that
      // such a group costs no layer.
      const auto& h = t3->h;
      const float det = h[0] * (h[4] * h[8] - h[5] * h[7]) + h[3] * (h[2] * h[7] - h[1] * h[8]) +
                        h[6] * (h[1] * h[5] - h[2] * h[4]);
      // A singular matrix draws nothing, children included.
      if (!(std::fabs(det) >= 1e-12f)) continue;
      // The inverse is the adjugate divided by the determinant. For a diagonal of 2, 4, 1 the
      // determinant is 8 and k is 0.125, giving a diagonal of 0.125 * 4 = 0.5, 0.125 * 2 = 0.25
      // and 0.125 * 8 = 1.
      const float k = 1.0f / det;
      const std::array<float, 9> inv{
          k * (h[4] * h[8] - h[5] * h[7]), k * (h[2] * h[7] - h[1] * h[8]), k * (h[1] * h[5] - h[2] * h[4]),
          k * (h[5] * h[6] - h[3] * h[8]), k * (h[0] * h[8] - h[2] * h[6]), k * (h[2] * h[3] - h[0] * h[5]),
          k * (h[3] * h[7] - h[4] * h[6]), k * (h[1] * h[6] - h[0] * h[7]), k * (h[0] * h[4] - h[1] * h[3])};
      auto layer = layer_of(t3->list);
      if (!layer) {
        cpu_route(item);
        continue;
      }
      m.transform3d.draw(dev, q, layer->pixels, h, inv, width, height, view, fmt);
    } else if (auto* f = std::get_if<core_paint::Filtered>(&v)) {
      // The GPU filter applies one operation per draw, so an empty chain or a longer one is left
      // to the software rasteriser.
      if (f->ops.size() != 1) {
        cpu_route(item);
        continue;
      }
      const core_paint::FilterOp& op = f->ops[0];
      if (auto code = filter_code(op.kind)) {
        auto layer = layer_of(f->list);
        if (!layer) {
          cpu_route(item);
          continue;
        }
        m.filter.draw(dev, q, layer->pixels, *code, op.amount, width, height, view, fmt);
      } else if (op.kind == core_paint::FilterOp::Kind::Blur && op.amount > 0.0f) {
        const float s = op.amount;
        // The margin gives the blur room to spread beyond the content: an amount of 3 pads by 5
        // pixels on each side.
        auto box = padded(f->list, std::ceil(s) + 2.0f);
        if (!box) continue;
        // The box may be as large as 20,000 pixels a side, more than some devices allow for a
        // texture. The CPU route uploads a frame of the target's size instead.
        if (!m.fits_texture(box->w, box->h)) {
          cpu_route(item);
          continue;
        }
        // The shift moves the content's left edge to `pad`: with x0 = 10 and pad = 5 it is -5, so
        // x = 10 lands on 5. Placing the image at x0 - pad = 5 below undoes it.
        Framebuffer content = core_paint::raster::rasterize_shifted_transparent(
            f->list, box->w, box->h, fonts, box->pad - box->x0, box->pad - box->y0);
        blur_fb(content, s);
        const DisplayItem img = image_item(std::move(content), box->x0 - box->pad, box->y0 - box->pad);
        m.image.draw(dev, q, std::span(&img, 1), width, height, view, fmt, false);
      } else if (op.kind == core_paint::FilterOp::Kind::DropShadow) {
        // The larger offset is added to the blur so that the displaced shadow still fits. Blur 4
        // with offsets 3 and -6 gives ceil(4 + 6) + 2 = 12 pixels on every side.
        const float mm = std::fmax(std::fabs(op.dx), std::fabs(op.dy));
        auto box = padded(f->list, std::ceil(op.blur + mm) + 2.0f);
        if (!box) continue;
        if (!m.fits_texture(box->w, box->h)) {
          cpu_route(item);
          continue;
        }
        Framebuffer content = core_paint::raster::rasterize_shifted_transparent(
            f->list, box->w, box->h, fonts, box->pad - box->x0, box->pad - box->y0);
        // The loops below index both frames by the box's size, so a frame with other dimensions
        // must not get past this point.
        if (!content.consistent() || content.width != box->w || content.height != box->h) continue;
        Framebuffer shadow = Framebuffer::transparent(box->w, box->h);
        if (!shadow.consistent() || shadow.width != box->w) continue;
        // Offsets become whole pixels. They are held in 64 bits because adding a column number to
        // a saturated 32-bit offset could overflow.
        const std::int64_t ox = to_i32_sat(std::round(op.dx));
        const std::int64_t oy = to_i32_sat(std::round(op.dy));
        for (std::uint32_t j = 0; j < box->h; ++j) {
          for (std::uint32_t i = 0; i < box->w; ++i) {
            const std::uint32_t a = content.pixels[content.index(i, j) + 3];
            if (a == 0) continue;
            const std::int64_t sx = std::int64_t(i) + ox;
            const std::int64_t sy = std::int64_t(j) + oy;
            // Shadow pixels pushed outside the box are dropped; the test must come before the
            // conversion to unsigned, where a negative position would wrap.
            if (sx < 0 || sy < 0 || sx >= std::int64_t(box->w) || sy >= std::int64_t(box->h)) continue;
            std::uint8_t* p = shadow.pixels.data() + shadow.index(std::uint32_t(sx), std::uint32_t(sy));
            p[0] = op.color.r;
            p[1] = op.color.g;
            p[2] = op.color.b;
            // Content alpha scaled by the shadow colour's alpha, rounded down: 128 * 200 / 255 =
            // 100. The colour itself is stored unscaled.
            p[3] = std::uint8_t(a * op.color.a / 255u);
          }
        }
        // The shadow is blurred with half of op.blur, unlike the Blur filter, which passes its
        // amount whole. Blurring before the merge keeps the content itself sharp.
        if (op.blur > 0.0f) blur_fb(shadow, op.blur * 0.5f);
        for (std::size_t i = 0; i + 3 < content.pixels.size(); i += 4) {
          const std::uint32_t a = content.pixels[i + 3];
          const std::uint32_t sa = shadow.pixels[i + 3];
          // Opaque content hides the shadow completely, and without shadow there is nothing to
          // add, so the content pixel stays as it is.
          if (a == 255 || sa == 0) continue;
          for (int c = 0; c < 3; ++c) {
            const std::uint32_t val = (content.pixels[i + c] * a + shadow.pixels[i + c] * (255u - a)) / 255u;
            content.pixels[i + c] = std::uint8_t(val > 255u ? 255u : val);
          }
          // The shadow adds only to what the content leaves uncovered: content alpha 128 over
          // shadow alpha 100 gives 128 + 100 * 127 / 255 = 177. `a` was read before the colours
          // and alpha are overwritten in place.
          const std::uint32_t na = a + sa * (255u - a) / 255u;
          content.pixels[i + 3] = std::uint8_t(na > 255u ? 255u : na);
        }
        const DisplayItem img = image_item(std::move(content), box->x0 - box->pad, box->y0 - box->pad);
        m.image.draw(dev, q, std::span(&img, 1), width, height, view, fmt, false);
      } else {
        // Also reached by a Blur whose amount is zero, negative or NaN, since it fails the `> 0`
        // test above.
        cpu_route(item);
      }
    } else {
      // BgImage, BackdropFilter, Blended, Polygon, Masked and Text (glyph
      // quads for the GPU text path are not available from the software
      // rasteriser yet, so every run is painted on the CPU).
      cpu_route(item);
    }
  }
}

}  // namespace core_gpu
