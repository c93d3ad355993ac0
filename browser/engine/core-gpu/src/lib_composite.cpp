// GPU layer compositing: the layers of a tree blended onto a page buffer by
// one compute pass each, in exact integer arithmetic (the software blit's
// expression), and the page drawn into a view by a full-screen triangle.
#include <cmath>
#include <cstring>
#include <limits>

#include "compositor_impl.h"

namespace core_gpu {

namespace {

struct LayerParams {
  std::uint32_t offset;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t opacity_q;
  std::int32_t dst_x;
  std::int32_t dst_y;
  std::uint32_t pad0;
  std::uint32_t pad1;
};
struct PageParams {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pad0;
  std::uint32_t pad1;
};

std::int64_t round_i64(float v) {
  if (!(v == v)) return 0;
  const float r = std::round(v);
  if (r >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(r);
}

// x + round(dx) in 32-bit wrap-around arithmetic on the low 32 bits.
std::int32_t place(std::int64_t x, float dx) {
  const std::uint32_t sum = std::uint32_t(std::uint64_t(x)) + std::uint32_t(std::uint64_t(round_i64(dx)));
  return std::int32_t(sum);
}

// The buffer kept in `slot` when it has `size` bytes and nothing but the slot
// holds it (no submission in flight, no caller); otherwise a new one, which
// the slot then keeps. Its contents are whatever was written last.
std::shared_ptr<detail::BufferState> reuse(std::shared_ptr<detail::BufferState>& slot,
                                           const std::shared_ptr<detail::DeviceState>& dev, std::uint64_t size,
                                           VkBufferUsageFlags usage, const char* label) {
  if (slot && slot->size == size && slot.use_count() == 1 && slot->dev == dev) return slot;
  slot = detail::make_buffer(dev, size, usage, label);
  return slot;
}

}  // namespace

std::optional<PageFill> GpuCompositor::encode_fill(CommandEncoder& encoder,
                                                   const core_paint::layers::LayerTree& tree) {
  Impl& m = *impl_;
  if (!encoder.state || !m.usable()) return std::nullopt;
  if (tree.width == 0 || tree.height == 0) return std::nullopt;
  const Limits& lim = m.device.limits();
  const std::uint64_t max_bind = std::min(lim.max_storage_buffer_binding_size, lim.max_buffer_size);
  const std::uint64_t page_bytes = std::uint64_t(tree.width) * tree.height * 4;
  if (page_bytes > max_bind) return std::nullopt;
  std::vector<LayerParams> params;
  std::vector<const core_paint::raster::Framebuffer*> frames;
  std::uint64_t layer_words = 0;
  for (const auto& layer : tree.layers) {
    if (!layer.content) continue;
    const auto& f = *layer.content;
    if (f.width == 0 || f.height == 0 || !f.consistent()) continue;
    // Beyond the limits the whole tree is declined (its caller then draws it
    // some other way), not silently cut.
    if ((f.width + 7) / 8 > lim.max_compute_workgroups_per_dimension ||
        (f.height + 7) / 8 > lim.max_compute_workgroups_per_dimension ||
        layer_words * 4 + f.pixels.size() > max_bind) {
      return std::nullopt;
    }
    LayerParams p{};
    p.offset = std::uint32_t(layer_words);
    layer_words += f.pixels.size() / 4;
    const float op = layer.opacity < 0.0f ? 0.0f : (layer.opacity > 1.0f ? 1.0f : layer.opacity);
    const float qf = std::floor(op * 65536.0f + 0.5f);
    p.opacity_q = qf > 0.0f ? std::uint32_t(qf) : 0u;  // NaN gives 0
    p.dst_x = place(layer.x, layer.dx);
    p.dst_y = place(layer.y, layer.dy);
    p.width = f.width;
    p.height = f.height;
    params.push_back(p);
    frames.push_back(&f);
  }
  if (params.empty()) return std::nullopt;
  const auto& dev = m.device.state;
  // Finished submissions let go of the previous frame's buffers here.
  dev->collect();
  auto& kept = m.fill_buffers;
  auto page = reuse(kept.page, dev, page_bytes,
                    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "page");
  auto layers = reuse(kept.layers, dev, layer_words * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, "layers");
  auto page_params = reuse(kept.page_params, dev, sizeof(PageParams),
                           VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "page-params");
  if (!page || !layers || !page_params) return std::nullopt;
  // The page starts opaque white (every byte 0xFF, as a new Framebuffer);
  // the layers' pixels go straight into their buffer, one after the other.
  std::memset(page->mapped, 0xFF, page_bytes);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::memcpy(static_cast<std::uint8_t*>(layers->mapped) + std::size_t(params[i].offset) * 4,
                frames[i]->pixels.data(), frames[i]->pixels.size());
  }
  const PageParams pp{tree.width, tree.height, 0, 0};
  std::memcpy(page_params->mapped, &pp, sizeof pp);
  kept.layer_params.resize(params.size());
  std::vector<std::shared_ptr<detail::BufferState>> layer_params;
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto b = reuse(kept.layer_params[i], dev, sizeof(LayerParams), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                   "layer-params");
    if (!b) return std::nullopt;
    std::memcpy(b->mapped, &params[i], sizeof params[i]);
    layer_params.push_back(std::move(b));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const detail::BindEntry entries[] = {{layers, nullptr}, {page, nullptr}, {layer_params[i], nullptr},
                                         {page_params, nullptr}};
    auto group = detail::make_bind_group(m.composite_layout, entries, "composite-bind");
    if (!group) return std::nullopt;
    detail::begin_compute(*encoder.state, "blend");
    detail::bind_pipeline(*encoder.state, m.composite_pipeline);
    detail::bind_group(*encoder.state, m.composite_pipeline, group);
    vkCmdDispatch(encoder.state->cb, (params[i].width + 7) / 8, (params[i].height + 7) / 8, 1);
  }
  PageFill out;
  out.page = Buffer{page};
  out.params = Buffer{page_params};
  out.width = tree.width;
  out.height = tree.height;
  return out;
}

bool GpuCompositor::composite_to_view_fmt(const core_paint::layers::LayerTree& tree, const TextureView& view,
                                          TextureFormat format) {
  Impl& m = *impl_;
  std::shared_ptr<detail::PipelineState> pipeline;
  if (format == TextureFormat::Rgba8Unorm) {
    pipeline = m.present_rgba;
  } else if (format == TextureFormat::Bgra8Unorm) {
    pipeline = m.present_bgra;
  } else {
    return false;
  }
  if (!view.state || view.format() != format || !m.usable()) return false;
  CommandEncoder enc{detail::make_encoder(m.device.state, "present")};
  if (!enc.state) return false;
  auto fill = encode_fill(enc, tree);
  if (!fill) return false;  // the encoder is dropped unsubmitted
  const detail::BindEntry entries[] = {{fill->page.state, nullptr}, {fill->params.state, nullptr}};
  auto group = detail::make_bind_group(m.present_layout, entries, "present-bind");
  if (!group) return false;
  static const float ZERO[4] = {0, 0, 0, 0};
  detail::begin_render(*enc.state, view.state, ZERO, "present-pass");
  detail::bind_pipeline(*enc.state, pipeline);
  detail::bind_group(*enc.state, pipeline, group);
  vkCmdDraw(enc.state->cb, 3, 1, 0, 0);
  detail::end_render(*enc.state);
  return detail::finish_submit(*enc.state);
}

}  // namespace core_gpu
