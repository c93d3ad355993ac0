#pragma once
// The Vulkan side of the GPU object layer. Every state object keeps its
// device alive; command encoders keep every object they reference alive, and a
// submission keeps them until its fence has signalled, so an object dropped by
// its owner right after a submit is destroyed only once the GPU is done.
//
// Each image's layout is tracked as commands are recorded (encoders are
// submitted in the order they are recorded) and changed by an image barrier
// before each use: transfer destination for clears and uploads, colour
// attachment for render passes, shader read for sampling, transfer source for
// read-backs, present source for window images. Every pass and copy also
// starts with a full memory barrier and every command buffer ends with one
// towards host reads, which stands in for the implicit synchronisation of a
// WebGPU-style interface.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_gpu/lib.h"

namespace core_gpu::detail {

using Keep = std::shared_ptr<const void>;

struct DeviceState {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkPhysicalDeviceMemoryProperties mem{};
  Limits limits;
  std::string adapter_name;
  std::string backend_name;
  bool has_swapchain = false;
  bool lost = false;
  VkCommandPool pool = VK_NULL_HANDLE;
  PFN_vkSetDebugUtilsObjectNameEXT set_name = nullptr;
  PFN_vkDestroyDebugUtilsMessengerEXT destroy_messenger = nullptr;

  struct Submission {
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> cbs;
    std::vector<Keep> keep;
  };
  std::deque<Submission> inflight;

  // Uploads and zero-initialisations recorded by object creation; they run
  // ahead of the next submission.
  VkCommandBuffer pending = VK_NULL_HANDLE;
  std::vector<Keep> pending_keep;

  DeviceState() = default;
  DeviceState(const DeviceState&) = delete;
  DeviceState& operator=(const DeviceState&) = delete;
  ~DeviceState();

  void name(VkObjectType type, std::uint64_t handle, const char* label) const;
  // Marks the device unusable after a failed call (device loss, time-out).
  void fail(VkResult r);
  // Drops the submissions whose fence has signalled.
  void collect();
  // Called when the last public handle goes: waits for the GPU and drops what
  // the submissions hold. After a failed wait they are kept (never destroyed
  // while the GPU may still use them).
  void release();
  // Waits (bounded) until every submitted command buffer has finished.
  bool wait_all();
  VkCommandBuffer new_command_buffer();
  VkCommandBuffer pending_cb();
  // Submits the pending uploads and then `cb` (may be null) in one batch;
  // optional semaphores for window images.
  bool submit(VkCommandBuffer cb, std::vector<Keep> keep, VkSemaphore wait = VK_NULL_HANDLE,
              VkPipelineStageFlags wait_stage = 0, VkSemaphore signal = VK_NULL_HANDLE);
  std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags want) const;
};

struct BufferState {
  std::shared_ptr<DeviceState> dev;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  std::uint64_t size = 0;
  ~BufferState();
};

struct TextureState {
  std::shared_ptr<DeviceState> dev;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;  // null for window images
  VkImageView view = VK_NULL_HANDLE;
  VkFormat vk_format = VK_FORMAT_UNDEFINED;
  TextureFormat format = TextureFormat::Other;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool owned = true;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  ~TextureState();
};

struct BindLayoutState {
  std::shared_ptr<DeviceState> dev;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<VkDescriptorType> types;  // by binding number
  ~BindLayoutState();
};

struct PipelineState {
  std::shared_ptr<DeviceState> dev;
  std::shared_ptr<BindLayoutState> bind_layout;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipelineBindPoint bind_point = VK_PIPELINE_BIND_POINT_GRAPHICS;
  ~PipelineState();
};

struct BindGroupState {
  std::shared_ptr<DeviceState> dev;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<Keep> keep;
  ~BindGroupState();
};

struct EncoderState {
  std::shared_ptr<DeviceState> dev;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  std::vector<Keep> keep;
  bool in_render = false;
  std::uint32_t target_w = 0;
  std::uint32_t target_h = 0;
  ~EncoderState();
};

// ---- object creation (each returns nothing on failure or an unusable device) ----

enum class BufferUse : std::uint8_t { Uniform, Storage, Vertex, Readback, Staging };
std::shared_ptr<BufferState> make_buffer(const std::shared_ptr<DeviceState>& dev, std::uint64_t size,
                                         VkBufferUsageFlags usage, const char* label);
// A buffer filled with `bytes` (zero-padded to `size` when larger).
std::shared_ptr<BufferState> make_buffer_init(const std::shared_ptr<DeviceState>& dev,
                                              std::span<const std::uint8_t> bytes,
                                              VkBufferUsageFlags usage, const char* label,
                                              std::uint64_t size = 0);
std::shared_ptr<TextureState> make_texture(const std::shared_ptr<DeviceState>& dev,
                                           std::uint32_t width, std::uint32_t height,
                                           VkFormat format, VkImageUsageFlags usage,
                                           const char* label);
// Queues a copy of `bytes` (rows of `bytes_per_row`) into the texture.
bool write_texture(const std::shared_ptr<TextureState>& tex, std::span<const std::uint8_t> bytes,
                   std::uint32_t bytes_per_row, std::uint32_t texel_size);

struct LayoutEntry {
  VkDescriptorType type;
  VkShaderStageFlags stages;
};
std::shared_ptr<BindLayoutState> make_bind_layout(const std::shared_ptr<DeviceState>& dev,
                                                  std::span<const LayoutEntry> entries,
                                                  const char* label);
// A bind group: entry i is bound at binding i; each is a buffer or a texture.
struct BindEntry {
  std::shared_ptr<BufferState> buffer;
  std::shared_ptr<TextureState> texture;
};
std::shared_ptr<BindGroupState> make_bind_group(const std::shared_ptr<BindLayoutState>& layout,
                                                std::span<const BindEntry> entries,
                                                const char* label);

struct RenderPipelineDesc {
  const char* module = nullptr;  // shader module name; files <module>.vert/.frag
  std::uint32_t instance_fields = 0;
  VkFormat color_format = VK_FORMAT_R8G8B8A8_UNORM;
  bool blend = true;
  const char* label = nullptr;
  const char* layout_label = nullptr;
};
std::shared_ptr<PipelineState> make_render_pipeline(const std::shared_ptr<BindLayoutState>& layout,
                                                    const RenderPipelineDesc& desc);
std::shared_ptr<PipelineState> make_compute_pipeline(const std::shared_ptr<BindLayoutState>& layout,
                                                     const char* module, const char* entry,
                                                     const char* label, const char* layout_label);

// ---- encoding ----
std::shared_ptr<EncoderState> make_encoder(const std::shared_ptr<DeviceState>& dev, const char* label);
void barrier(VkCommandBuffer cb);
// Moves the image to `layout` (no-op when it is there already).
void transition(VkCommandBuffer cb, TextureState& tex, VkImageLayout layout);
// A texture about to be sampled in the next render pass (call before it).
void use_sampled(EncoderState& enc, const std::shared_ptr<TextureState>& tex);
// Begins a render pass on the view: cleared to `clear` when given, else loaded.
void begin_render(EncoderState& enc, const std::shared_ptr<TextureState>& target,
                  const float* clear, const char* label);
void end_render(EncoderState& enc);
void bind_pipeline(EncoderState& enc, const std::shared_ptr<PipelineState>& p);
void bind_group(EncoderState& enc, const std::shared_ptr<PipelineState>& p,
                const std::shared_ptr<BindGroupState>& g);
void bind_vertex_buffer(EncoderState& enc, const std::shared_ptr<BufferState>& b);
void begin_compute(EncoderState& enc, const char* label);
void copy_texture_to_buffer(EncoderState& enc, const std::shared_ptr<TextureState>& tex,
                            const std::shared_ptr<BufferState>& buf, std::uint32_t bytes_per_row);
void copy_buffer(EncoderState& enc, const std::shared_ptr<BufferState>& src,
                 const std::shared_ptr<BufferState>& dst, std::uint64_t size);
// Ends the command buffer and submits it; false when the device is unusable.
bool finish_submit(EncoderState& enc);

// The embedded SPIR-V of one shader file ("box-raster.vert"); empty if unknown.
std::span<const std::uint32_t> spirv(const char* file);

VkFormat vk_format_of(TextureFormat f);
TextureFormat format_of(VkFormat f);

// Creates a Vulkan instance with the surface extensions when `surface` is set
// (and the validation layer when on); fills instance, messenger and names.
bool create_instance(DeviceState& s, bool surface);
// Picks a physical device (compatible with `surface` when given) and creates
// the logical device and queue.
bool create_device(DeviceState& s, VkSurfaceKHR surface, const char* label);
// The anchor shared by the public handles of one device.
std::shared_ptr<const void> make_anchor(const std::shared_ptr<DeviceState>& s);

}  // namespace core_gpu::detail
