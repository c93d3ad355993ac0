// The GPU blur: the software box blur (three horizontal + vertical passes of
// radius round(sigma), at least 1) as a compute shader, byte for byte.
#include <cmath>
#include <cstring>
#include <limits>

#include "compositor_impl.h"

namespace core_gpu {

namespace {

// Radii above this stay on the CPU: each GPU pass reads 2r + 1 pixels per
// output pixel (no running sums), while the CPU pass costs the same for any r.
constexpr std::int32_t MAX_GPU_RADIUS = 256;

// Rounds half away from zero and raises small results to 1: 0.4 gives 1, 2.5 gives 3. NaN also
// gives 1, because fmax returns its other argument.
std::int32_t blur_radius(float sigma) {
  const float r = std::fmax(std::round(sigma), 1.0f);
  // The float constant rounds up to 2^31, which an int32 cannot hold, so values from there on are
  // clamped before the cast.
  if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(r);
}

// Uniform data for one pass, four 32-bit words copied to the GPU as raw bytes; field order and
// sizes are part of the shader interface.
struct Params {
  std::uint32_t width;
  std::uint32_t height;
  std::int32_t radius;
  std::uint32_t vertical;
};

void cpu_passes(core_paint::raster::Framebuffer& frame, float sigma) {
  const std::int32_t r = blur_radius(sigma);
  for (int i = 0; i < 3; ++i) {
    core_paint::raster::blur_axis(frame, r, true);
    core_paint::raster::blur_axis(frame, r, false);
  }
}

}  // namespace

std::optional<GpuBlur> GpuCompositor::blur_pipeline() {
  Impl& m = *impl_;
  if (!m.usable()) return std::nullopt;
  using detail::LayoutEntry;
  // Binding numbers follow array order: 0 is the source, 1 the destination, 2 the Params. blur()
  // must list its entries in this order.
  const LayoutEntry entries[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT},
                                 {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT},
                                 {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT}};
  GpuBlur b;
  b.layout = detail::make_bind_layout(m.device.state, entries, "blur-binds");
  b.pipeline = detail::make_compute_pipeline(b.layout, "blur", "blur", "blur-pipeline", "blur-layout");
  if (!b.layout || !b.pipeline) return std::nullopt;
  return b;
}

// Writes to the frame only in its last step, so a false return leaves the pixels as they were and
// blur_fb can run the CPU passes on them.
bool GpuCompositor::blur(const GpuBlur& pipeline, core_paint::raster::Framebuffer& frame, float sigma) {
  Impl& m = *impl_;
  const std::uint32_t w = frame.width;
  const std::uint32_t h = frame.height;
  if (w == 0 || h == 0) return true;
  if (!frame.consistent() || !m.usable() || !pipeline.pipeline || !pipeline.layout) return false;
  if (pipeline.pipeline->dev != m.device.state) return false;
  const std::int32_t r = blur_radius(sigma);
  if (r > MAX_GPU_RADIUS) return false;
  // Both ping-pong buffers are bound whole as storage; the dispatch is one
  // invocation per pixel in 8 x 8 groups.
  const Limits& lim = m.device.limits();
  // Widened before multiplying: 65536 x 65536 x 4 is 2^34 and would wrap in 32 bits.
  const std::uint64_t bytes = std::uint64_t(w) * h * 4;
  if (bytes > lim.max_storage_buffer_binding_size || bytes > lim.max_buffer_size) return false;
  // Rounds up so a partial group still covers the edge: width 17 gives 3 groups, or 24
  // invocations.
  const std::uint32_t gx = (w + 7) / 8;
  const std::uint32_t gy = (h + 7) / 8;
  if (gx > lim.max_compute_workgroups_per_dimension || gy > lim.max_compute_workgroups_per_dimension) {
    return false;
  }
  const auto& dev = m.device.state;
  using detail::BindEntry;
  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  auto a = detail::make_buffer_init(dev, frame.pixels, storage, "blur-a");
  auto b = detail::make_buffer(dev, bytes, storage, "blur-b");
  auto readback = detail::make_buffer(dev, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "blur-readback");
  if (!a || !b || !readback) return false;
  auto enc = detail::make_encoder(dev, "blur");
  if (!enc) return false;
  // Odd passes are horizontal and go from a to b, even ones are vertical and go back. Six is even,
  // so the result ends in a.
  for (std::uint32_t k = 1; k <= 6; ++k) {
    const Params p{w, h, r, (k % 2 == 0) ? 1u : 0u};
    // A new buffer for each pass: the dispatches run only after the loop, so one shared buffer
    // would show them all the last pass's values.
    auto pb = detail::make_buffer_init(dev, std::span(reinterpret_cast<const std::uint8_t*>(&p), sizeof p),
                                       VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, "blur-params");
    if (!pb) return false;
    const bool odd = k % 2 == 1;
    const BindEntry entries[] = {{odd ? a : b, nullptr}, {odd ? b : a, nullptr}, {pb, nullptr}};
    auto group = detail::make_bind_group(pipeline.layout, entries, "blur-bind");
    if (!group) return false;
    // Records the barrier that lets this pass read what the previous one wrote.
    detail::begin_compute(*enc, "blur-pass");
    detail::bind_pipeline(*enc, pipeline.pipeline);
    detail::bind_group(*enc, pipeline.pipeline, group);
    vkCmdDispatch(enc->cb, gx, gy, 1);
  }
  detail::copy_buffer(*enc, a, readback, bytes);
  if (!detail::finish_submit(*enc)) return false;
  // The mapped memory holds the result only after the fence has signalled.
  if (!dev->wait_all()) return false;
  std::memcpy(frame.pixels.data(), readback->mapped, bytes);
  return true;
}

// Builds the pipeline anew on each call, and falls back to the CPU when there is no pipeline or
// blur() declines.
void GpuCompositor::blur_fb(core_paint::raster::Framebuffer& frame, float sigma) {
  if (frame.width == 0 || frame.height == 0) return;
  auto pipeline = blur_pipeline();
  if (pipeline && blur(*pipeline, frame, sigma)) return;
  cpu_passes(frame, sigma);
}

}  // namespace core_gpu
