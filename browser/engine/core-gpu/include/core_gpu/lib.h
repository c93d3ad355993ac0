#pragma once
// The GPU compositor: display lists, layer trees and blurs drawn on the GPU.
//
// The GPU objects below form a thin layer of ours over Vulkan 1.3 (devices,
// queues, buffers, textures, command encoders, pipelines). The Vulkan types
// stay inside the library; this header shows only opaque handles. The layer
// supplies what a WebGPU-style interface gives implicitly: zero-initialised
// resources, barriers between passes and submissions, resources kept alive
// until the GPU has finished with them, and bounded waits. Any wait that runs
// out, or a lost device, marks the device unusable; every operation then
// declines and its caller takes the CPU path.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_paint/layers.h"
#include "core_paint/display_list.h"
#include "core_paint/raster.h"

namespace core_gpu {

namespace detail {
struct DeviceState;
struct TextureState;
struct BufferState;
struct EncoderState;
struct PipelineState;
struct BindLayoutState;
struct SurfaceState;
}  // namespace detail

namespace raster {
class GpuBoxRaster;
class GpuGradientRaster;
class GpuImageRaster;
class GpuTextRaster;
class GpuShadowRaster;
class GpuClipRaster;
class GpuTransformRaster;
class GpuFilterRaster;
class Gpu3dTransformRaster;
class GpuPolygonRaster;
}  // namespace raster

// Colour formats of render targets and window surfaces.
enum class TextureFormat : std::uint8_t {
  Rgba8Unorm,
  Bgra8Unorm,
  Rgba8UnormSrgb,
  Bgra8UnormSrgb,
  Other,
};

// The limits every device is created with (the conservative defaults), each
// lowered to what the hardware reports when that is smaller. Sizes are checked
// against them before any object is created.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 2048;
  std::uint64_t max_buffer_size = 268435456;
  std::uint64_t max_storage_buffer_binding_size = 134217728;
  std::uint64_t max_uniform_buffer_binding_size = 16384;
  std::uint32_t max_storage_buffers_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  std::uint32_t max_color_attachments = 4;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
};

// ---- the GPU object layer ----

// A device; copies share it. Unusable once a wait timed out or it was lost.
// `anchor` is shared by every Device and Queue handle of one device: when the
// last of them goes, the device waits (bounded) for its work and releases the
// objects its submissions still hold.
class Device {
 public:
  bool usable() const;
  const Limits& limits() const;
  std::shared_ptr<detail::DeviceState> state;
  std::shared_ptr<const void> anchor;
};
// The device's one queue (the same shared state).
class Queue {
 public:
  std::shared_ptr<detail::DeviceState> state;
  std::shared_ptr<const void> anchor;
};

class TextureView;
class Texture {
 public:
  std::uint32_t width() const;
  std::uint32_t height() const;
  TextureFormat format() const;
  // The default view of the whole texture.
  TextureView create_view() const;
  std::shared_ptr<detail::TextureState> state;
};
class TextureView {
 public:
  std::uint32_t width() const;
  std::uint32_t height() const;
  TextureFormat format() const;
  std::shared_ptr<detail::TextureState> state;
};
class Buffer {
 public:
  std::uint64_t size() const;
  std::shared_ptr<detail::BufferState> state;
};
class CommandEncoder {
 public:
  std::shared_ptr<detail::EncoderState> state;
};

// A device and its queue, as a request for one gives them.
struct DeviceAndQueue {
  Device device;
  Queue queue;
  std::string adapter_name;
  std::string backend_name;
};

// Requests a device labelled `label` on the first adapter (discrete, then
// integrated, virtual and CPU devices; a CPU device such as Mesa's lavapipe is
// accepted). Nothing when there is no Vulkan device.
std::optional<DeviceAndQueue> request_device(const std::string& label);

// A render target: width x height RGBA8 unorm, render-attachment and copy
// source, zero-initialised. Nothing when a side is 0, beyond the device's
// largest texture side, or the device is unusable.
std::optional<Texture> create_target(const Device& device, std::uint32_t width,
                                     std::uint32_t height, const char* label);

// Reads an RGBA8 unorm texture back with rows padded to 256 bytes. Nothing when
// the copy or the wait fails (the caller then takes the CPU route).
std::optional<core_paint::raster::Framebuffer> read_texture_rgba(const Device& device,
                                                                 const Queue& queue,
                                                                 const Texture& texture,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height);
// Row pitch of a read-back: width x 4 rounded up to a multiple of 256 bytes.
std::uint64_t readback_row_pitch(std::uint32_t width);

// Validation (for tests and debugging): when on before a device is requested,
// the Khronos validation layer is enabled and every message it sends at warning
// or error severity is printed to stderr with the prefix "gpu:" and counted.
void enable_validation(bool on);
std::uint64_t validation_message_count();
// Longest wait on the GPU, in nanoseconds (default 15 s). Tests shorten it.
void set_wait_timeout_ns(std::uint64_t ns);
std::uint64_t wait_timeout_ns();

// ---- the compositor ----

// The blur's compute pipeline and bind-group layout (see GpuCompositor::blur).
class GpuBlur {
 public:
  std::shared_ptr<detail::PipelineState> pipeline;
  std::shared_ptr<detail::BindLayoutState> layout;
};

// Buffers of a filled page (see encode_fill).
struct PageFill {
  Buffer page;
  Buffer params;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class GpuCompositor {
 public:
  // A compositor on its own device labelled "tolvar-compositor"; nothing when
  // no adapter or device can be had. Blocks until the device is ready.
  static std::optional<GpuCompositor> create();
  // A compositor around an existing device and queue.
  static std::optional<GpuCompositor> build(Device device, Queue queue, std::string adapter_name,
                                            std::string backend_name);

  GpuCompositor(GpuCompositor&&) noexcept;
  GpuCompositor& operator=(GpuCompositor&&) noexcept;
  ~GpuCompositor();

  std::string adapter_name;
  std::string backend_name;

  const Device& device() const;
  const Queue& queue() const;
  // False once a wait on the device timed out or the device was lost.
  bool usable() const;

  // A new frame with the list painted over opaque white. Sizes beyond the
  // device limits, and a failed read-back, are rendered on the CPU instead.
  core_paint::raster::Framebuffer render_list(std::span<const core_paint::DisplayItem> items,
                                              core_paint::raster::Fonts fonts,
                                              std::uint32_t width, std::uint32_t height);
  // Draws the items onto an RGBA8 unorm view of width x height in order.
  void draw_items_to_view(std::span<const core_paint::DisplayItem> items,
                          core_paint::raster::Fonts fonts, const TextureView& view,
                          std::uint32_t width, std::uint32_t height);
  // A new frame with the items painted over transparent black, straight alpha.
  core_paint::raster::Framebuffer render_layer_transparent(
      std::span<const core_paint::DisplayItem> items, core_paint::raster::Fonts fonts,
      std::uint32_t width, std::uint32_t height);

  // The blur pipeline on this compositor's device; nothing when the device is
  // unusable.
  std::optional<GpuBlur> blur_pipeline();
  // Blurs the frame in place exactly as the CPU box blur does. False, with the
  // frame unchanged, when the work cannot run on the GPU (sizes beyond the
  // device limits, a radius above 256, a failed wait or read-back, an unusable
  // device); the caller then runs the CPU passes. A frame of width or height 0
  // returns true unchanged.
  bool blur(const GpuBlur& pipeline, core_paint::raster::Framebuffer& frame, float sigma);
  // blur with a pipeline made for this call; falls back to the CPU passes
  // itself, so the frame is always blurred.
  void blur_fb(core_paint::raster::Framebuffer& frame, float sigma);

  // Records the compute passes that blend the tree's layers onto a page
  // buffer; nothing when the tree is empty or beyond the device limits.
  std::optional<PageFill> encode_fill(CommandEncoder& encoder,
                                      const core_paint::layers::LayerTree& tree);
  // Composites the tree and draws the page into the view (submitted, not
  // waited for). False when nothing was encoded.
  bool composite_to_view_fmt(const core_paint::layers::LayerTree& tree, const TextureView& view,
                             TextureFormat format);
  // The rasterisers, built with the compositor.
  const raster::GpuBoxRaster& box_raster() const;
  const raster::GpuGradientRaster& gradient_raster() const;
  const raster::GpuImageRaster& image_raster() const;
  const raster::GpuTextRaster& text_raster() const;
  const raster::GpuShadowRaster& shadow_raster() const;
  const raster::GpuClipRaster& clip_raster() const;
  const raster::GpuTransformRaster& transform_raster() const;
  const raster::GpuFilterRaster& filter_raster() const;
  const raster::Gpu3dTransformRaster& transform3d_raster() const;
  const raster::GpuPolygonRaster& polygon_raster() const;

 private:
  GpuCompositor();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- the window surface renderer ----

// The platform's window: an Xlib display and window, or an XCB connection
// and window.
struct WindowHandle {
  enum class Kind : std::uint8_t { Xlib, Xcb };
  Kind kind = Kind::Xcb;
  void* display = nullptr;  // Display* or xcb_connection_t*
  std::uint64_t window = 0;
};

// Result of a present operation: drawn (true), declined or empty (false), or
// an error text.
using PresentOutcome = std::expected<bool, std::string>;

class SurfaceRenderer {
 public:
  // Completes, on the thread that waits for it, with a renderer on a device
  // labelled "tolvar-surface"; nothing for a zero size, a missing handle, no
  // device or no RGBA8/BGRA8 unorm surface format. A size beyond the device
  // limits is clamped to them.
  static std::future<std::optional<SurfaceRenderer>> new_async(WindowHandle window,
                                                               std::uint32_t width,
                                                               std::uint32_t height);
  SurfaceRenderer(SurfaceRenderer&&) noexcept;
  SurfaceRenderer& operator=(SurfaceRenderer&&) noexcept;
  ~SurfaceRenderer();

  PresentOutcome present(const core_paint::layers::LayerTree& tree);
  PresentOutcome present_list(std::span<const core_paint::DisplayItem> items,
                              core_paint::raster::Fonts fonts, std::uint32_t width,
                              std::uint32_t height);
  PresentOutcome present_boxes(std::span<const core_paint::DisplayItem> items,
                               std::uint32_t width, std::uint32_t height);
  void resize(std::uint32_t width, std::uint32_t height);

  TextureFormat format() const;
  std::uint32_t width() const;
  std::uint32_t height() const;
  GpuCompositor& compositor();

 private:
  SurfaceRenderer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace core_gpu
