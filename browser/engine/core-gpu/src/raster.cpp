// The GPU rasteriser family: shared construction and pass recording, and the
// box, shadow, gradient and polygon members.
#include "core_gpu/raster.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "raster_common.h"

namespace core_gpu::raster {

namespace detail_raster {

// Turns display items into instanced quads and draws them in one render pass per call. make_member
// builds a bind layout and two pipelines for each member, one per supported colour format. A draw
// call gets the matching pipeline from pick, packs each item it handles into a fixed number of
// four-float fields, and gives the records to run_pass, which uploads, binds, draws and submits.
// The field count given at creation must match the records a draw writes, or the instances are
// read at the wrong stride.
RasterBase make_member(const Device& device, const Labels& l, Extra extra, std::uint32_t fields) {
  RasterBase m;
  using core_gpu::detail::LayoutEntry;
  // Entry order fixes the binding numbers: the viewport uniform is first and the optional storage
  // buffer or texture second. run_pass lists its bindings in the same order.
  std::vector<LayoutEntry> entries{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT}};
  if (extra == Extra::Storage) {
    entries.push_back({VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT});
  } else if (extra == Extra::Texture) {
    entries.push_back({VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT});
  }
  m.layout = core_gpu::detail::make_bind_layout(device.state, entries, l.binds);
  if (!m.layout) return m;
  core_gpu::detail::RenderPipelineDesc d;
  d.module = l.module;
  d.instance_fields = fields;
  d.blend = true;
  d.label = l.pipeline;
  d.layout_label = l.layout;
  d.color_format = VK_FORMAT_R8G8B8A8_UNORM;
  m.rgba = core_gpu::detail::make_render_pipeline(m.layout, d);
  d.color_format = VK_FORMAT_B8G8R8A8_UNORM;
  m.bgra = core_gpu::detail::make_render_pipeline(m.layout, d);
  // Both pipelines are kept or neither, so a partly built member is treated as unusable by pick
  // for either format.
  if (!m.rgba || !m.bgra) {
    m.rgba.reset();
    m.bgra.reset();
  }
  return m;
}

// Returns null when the member was not fully built, the view is missing or has another format than
// the one named, or the device is lost. Draw functions take null as a refusal and record nothing.
std::shared_ptr<PipelineState> pick(const RasterBase& m, TextureFormat format, const TextureView& view) {
  if (!m.rgba || !m.bgra || !view.state || view.format() != format) return nullptr;
  if (!view.state->dev || view.state->dev->lost) return nullptr;
  if (format == TextureFormat::Rgba8Unorm) return m.rgba;
  if (format == TextureFormat::Bgra8Unorm) return m.bgra;
  return nullptr;
}

std::shared_ptr<BufferState> vp_buffer(const Device& device, std::uint32_t width, std::uint32_t height,
                                       const char* label) {
  // Padded to four floats, so the uniform fills 16 bytes: an 800 by 600 target gives 800, 600, 0,
  // 0.
  const float v[4] = {float(width), float(height), 0.0f, 0.0f};
  return core_gpu::detail::make_buffer_init(
      device.state, std::span(reinterpret_cast<const std::uint8_t*>(v), sizeof v),
      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, label);
}

bool run_pass(const Device& device, const RasterBase& m, const std::shared_ptr<PipelineState>& pipeline,
              const Labels& l, const TextureView& view, bool clear,
              const std::shared_ptr<BufferState>& vp, const BindEntry* extra,
              std::vector<float> inst, std::uint32_t fields, std::uint32_t count) {
  // Callers pass the result of vp_buffer directly, so a failed allocation is caught here.
  if (!vp) return false;
  // A buffer is never empty: with no record it holds one record of zeros.
  if (inst.empty()) inst.assign(fields * 4, 0.0f);
  auto ib = core_gpu::detail::make_buffer_init(
      device.state,
      std::span(reinterpret_cast<const std::uint8_t*>(inst.data()), inst.size() * sizeof(float)),
      VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, l.inst);
  if (!ib) return false;
  std::vector<BindEntry> entries{{vp, nullptr}};
  if (extra) entries.push_back(*extra);
  auto group = core_gpu::detail::make_bind_group(m.layout, entries, l.bind);
  if (!group) return false;
  auto enc = core_gpu::detail::make_encoder(device.state, l.enc);
  if (!enc) return false;
  static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Preparing the texture for sampling has to be recorded before the render pass begins.
  if (extra && extra->texture) core_gpu::detail::use_sampled(*enc, extra->texture);
  // A null colour means no clear, so the pass is drawn over what the target already holds.
  core_gpu::detail::begin_render(*enc, view.state, clear ? WHITE : nullptr, l.pass);
  core_gpu::detail::bind_pipeline(*enc, pipeline);
  core_gpu::detail::bind_group(*enc, pipeline, group);
  core_gpu::detail::bind_vertex_buffer(*enc, ib);
  // Six vertices make the two triangles of a quad, repeated once per record. With a count of 0 the
  // placeholder record is bound but not drawn, and the pass still performs its clear.
  if (count > 0) vkCmdDraw(enc->cb, 6, count, 0, 0);
  core_gpu::detail::end_render(*enc);
  return core_gpu::detail::finish_submit(*enc);
}

}  // namespace detail_raster

using namespace detail_raster;

namespace {

const Labels BOX{"box-raster",        "box-raster-vp",   "box-raster-layout", "box-raster-pipeline",
                 "box-raster-vp-buf", "box-raster-insts", nullptr,            "box-raster-bind",
                 "box-raster-enc",    "box-raster-pass"};
const Labels SHADOW{"shadow-raster", "shadow-vp",    "shadow-layout", "shadow-pipeline", "shadow-vp-buf",
                    "shadow-insts",  nullptr,        "shadow-bind",   "shadow-enc",      "shadow-pass"};
const Labels GRAD{"grad-raster", "grad-binds", "grad-layout", "grad-pipeline", "grad-vp",
                  "grad-insts",  "grad-stops", "grad-bind",   "grad-enc",      "grad-pass"};
const Labels POLY{"poly-raster", "poly-binds", "poly-layout", "poly-pipeline", nullptr,
                  nullptr,       nullptr,      nullptr,       nullptr,         nullptr};

}  // namespace

// ---- box ----

GpuBoxRaster GpuBoxRaster::create(const Device& device) {
  return make_raster<GpuBoxRaster>(device, BOX, Extra::None, 4);
}

// Packs every supported item into one record of rect, radii, colour and parameters, in list order,
// so later items are blended over earlier ones. The result is true only if at least one box was
// submitted.
bool GpuBoxRaster::draw(const Device& device, const Queue&, std::span<const core_paint::DisplayItem> items,
                        std::uint32_t width, std::uint32_t height, const TextureView& view,
                        TextureFormat format, bool clear) const {
  auto pipeline = pick(*this, format, view);
  if (!pipeline) return false;
  std::vector<float> inst;
  std::uint32_t n = 0;
  for (const auto& item : items) {
    if (auto* s = std::get_if<core_paint::SolidRect>(&item.v)) {
      push_rect(inst, s->rect);
      // A plain rectangle is a round one with zero radii, so both kinds share a pipeline.
      push4(inst, 0, 0, 0, 0);
      push_color(inst, s->color);
      push4(inst, 0, 0, 0, 0);
    } else if (auto* rr = std::get_if<core_paint::RoundRect>(&item.v)) {
      push_rect(inst, rr->rect);
      push_radii(inst, rr->radius);
      push_color(inst, rr->color);
      push4(inst, 0, 0, 0, 0);
    } else if (auto* ring = std::get_if<core_paint::RoundRing>(&item.v)) {
      push_rect(inst, ring->rect);
      push_radii(inst, ring->radius);
      push_color(inst, ring->color);
      // A 1 in the first parameter marks an outline, and the second gives its thickness. Filled
      // boxes leave both at 0. A border uses the same form with zero radii.
      push4(inst, 1, ring->inset, 0, 0);
    } else if (auto* b = std::get_if<core_paint::Border>(&item.v)) {
      push_rect(inst, b->rect);
      push4(inst, 0, 0, 0, 0);
      push_color(inst, b->color);
      push4(inst, 1, b->width, 0, 0);
    } else {
      // Items of other kinds add no record and are not counted, so n stays equal to the number of
      // records in inst.
      continue;
    }
    ++n;
  }
  // The pass is recorded even with no instance: with the clear flag it clears.
  if (!run_pass(device, *this, pipeline, BOX, view, clear, vp_buffer(device, width, height, BOX.vp),
                nullptr, std::move(inst), 4, n)) {
    return false;
  }
  return n > 0;
}

// ---- shadow ----

GpuShadowRaster GpuShadowRaster::create(const Device& device) {
  return make_raster<GpuShadowRaster>(device, SHADOW, Extra::None, 6);
}

bool GpuShadowRaster::draw(const Device& device, const Queue&,
                           std::span<const core_paint::DisplayItem> items, std::uint32_t width,
                           std::uint32_t height, const TextureView& view, TextureFormat format,
                           bool clear) const {
  auto pipeline = pick(*this, format, view);
  if (!pipeline) return false;
  std::vector<float> inst;
  std::uint32_t n = 0;
  for (const auto& item : items) {
    auto* s = std::get_if<core_paint::BoxShadow>(&item.v);
    // Inset shadows are passed over; only outer ones are drawn here.
    if (!s || s->inset) continue;
    push_rect(inst, s->rect);
    push_radii(inst, s->radius);
    push_color(inst, s->color);
    // max(blur, 0.5), NaN giving 0.5: the falloff divides by it.
    const float blur = s->blur > 0.5f ? s->blur : 0.5f;
    push4(inst, blur, s->knockout ? 1.0f : 0.0f, 0, 0);
    if (s->knockout) {
      push_rect(inst, s->knockout->rect);
      push_radii(inst, s->knockout->radius);
    } else {
      // Without a knockout the two fields are still written as zeros, because each record must be
      // six fields long.
      push4(inst, 0, 0, 0, 0);
      push4(inst, 0, 0, 0, 0);
    }
    ++n;
  }
  // With nothing to draw and no clear requested, the pass would have no effect.
  if (n == 0 && !clear) return false;
  if (inst.empty()) {
    inst.assign(6 * 4, 0.0f);
    // Fields are four floats each, so index 12 starts the fourth one, where the blur is stored.
    // The placeholder thus keeps the same minimum as real records.
    inst[12] = 0.5f;  // s0.x of the zero record
  }
  if (!run_pass(device, *this, pipeline, SHADOW, view, clear,
                vp_buffer(device, width, height, SHADOW.vp), nullptr, std::move(inst), 6, n)) {
    return false;
  }
  return n > 0;
}

// ---- gradient ----

GpuGradientRaster GpuGradientRaster::create(const Device& device) {
  return make_raster<GpuGradientRaster>(device, GRAD, Extra::Storage, 4);
}

bool GpuGradientRaster::draw(const Device& device, const Queue&,
                             std::span<const core_paint::DisplayItem> items, std::uint32_t width,
                             std::uint32_t height, const TextureView& view, TextureFormat format,
                             bool clear) const {
  auto pipeline = pick(*this, format, view);
  if (!pipeline) return false;
  std::vector<float> inst;
  std::vector<float> stops;
  std::uint32_t n = 0;
  // Appends the stops of one gradient to the shared list and returns the index of its first stop
  // and their number. A stop takes 8 floats: after a gradient with 3 stops the list holds 24
  // floats, so the next one starts at 24 / 8 = 3.
  auto add_stops = [&](const core_paint::Stops& list) {
    const float first = float(stops.size() / 8);
    for (const auto& s : list) {
      push4(stops, s.pos, 0, 0, 0);
      push_color(stops, s.color);
    }
    return std::pair<float, float>(first, float(list.size()));
  };
  for (const auto& item : items) {
    if (auto* g = std::get_if<core_paint::LinearGradient>(&item.v)) {
      auto [first, count] = add_stops(g->stops);
      push_rect(inst, g->rect);
      push_radii(inst, g->radius);
      // The first parameter names the gradient kind: 0 linear, 1 radial, 2 conic. The second is
      // the angle, unused for radial, and the last two locate the stops.
      push4(inst, 0, g->angle, first, count);
      push4(inst, 0, 0, 0, 0);
    } else if (auto* r = std::get_if<core_paint::RadialGradient>(&item.v)) {
      auto [first, count] = add_stops(r->stops);
      push_rect(inst, r->rect);
      push_radii(inst, r->radius);
      push4(inst, 1, 0, first, count);
      push4(inst, r->center.x, r->center.y, r->extent.x, r->extent.y);
    } else if (auto* c = std::get_if<core_paint::ConicGradient>(&item.v)) {
      auto [first, count] = add_stops(c->stops);
      push_rect(inst, c->rect);
      push_radii(inst, c->radius);
      push4(inst, 2, c->from_deg, first, count);
      push4(inst, c->center.x, c->center.y, 0, 0);
    } else {
      continue;
    }
    ++n;
  }
  if (n == 0 && !clear) return false;
  // The size is compared in bytes, four per float: 3 stops are 24 floats, or 96 bytes. A list too
  // large for one binding refuses the whole draw before a pass is recorded, so not even the clear
  // happens.
  if (std::uint64_t(stops.size()) * 4 > device.limits().max_storage_buffer_binding_size) return false;
  // A clearing pass without gradients still needs a buffer to bind, so one zero stop stands in.
  if (stops.empty()) stops.assign(8, 0.0f);
  auto sb = core_gpu::detail::make_buffer_init(
      device.state,
      std::span(reinterpret_cast<const std::uint8_t*>(stops.data()), stops.size() * sizeof(float)),
      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, GRAD.resource);
  if (!sb) return false;
  BindEntry extra{sb, nullptr};
  if (!run_pass(device, *this, pipeline, GRAD, view, clear, vp_buffer(device, width, height, GRAD.vp),
                &extra, std::move(inst), 4, n)) {
    return false;
  }
  return n > 0;
}

// ---- polygon ----

GpuPolygonRaster GpuPolygonRaster::create(const Device& device) {
  // Uses three fields per record and a storage buffer that the fragment stage reads.
  return make_raster<GpuPolygonRaster>(device, POLY, Extra::Storage, 3);
}

}  // namespace core_gpu::raster
