// The GPU object layer over Vulkan 1.3: instance and device creation, memory,
// buffers, textures, bind groups, pipelines, command recording and bounded
// submission tracking.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gpu_internal.h"

namespace core_gpu {

namespace {
// Read once per create_instance call, so enable_validation affects only devices requested after
// it.
std::atomic<bool> VALIDATION{false};
// Shared by all devices of the process; on_message adds to it, and nothing here resets it.
std::atomic<std::uint64_t> VALIDATION_MESSAGES{0};
// Upper bound for one fence wait, in nanoseconds: 15 seconds by default. wait_all reads it on
// every call, so a change takes effect at the next wait.
std::atomic<std::uint64_t> WAIT_TIMEOUT_NS{15'000'000'000ull};
}  // namespace

void enable_validation(bool on) { VALIDATION = on; }
std::uint64_t validation_message_count() { return VALIDATION_MESSAGES.load(); }
void set_wait_timeout_ns(std::uint64_t ns) { WAIT_TIMEOUT_NS = ns; }
std::uint64_t wait_timeout_ns() { return WAIT_TIMEOUT_NS.load(); }

namespace detail {

namespace {

// Counts and prints warnings and errors. The severity bits grow with seriousness, which is why a
// plain >= comparison selects them.
VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    ++VALIDATION_MESSAGES;
    std::fprintf(stderr, "gpu: %s\n", data && data->pMessage ? data->pMessage : "(no text)");
  }
  // VK_FALSE lets the Vulkan call that caused the message carry on.
  return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

const char* backend_label() { return "Vulkan"; }

}  // namespace

// ---------------------------------------------------------------------------
// Device state
// ---------------------------------------------------------------------------

DeviceState::~DeviceState() {
  // Vulkan children must go before their parent: fences and command pool first, then the device,
  // then messenger and instance. The last two are handled outside this block because
  // create_instance may have succeeded where create_device failed.
  if (device) {
    if (!lost) wait_all();  // bounded, like every wait on the GPU
    for (auto& s : inflight) {
      // Dropping kept objects runs their destructors, which call into the device, so this has to
      // come before vkDestroyDevice.
      s.keep.clear();
      if (s.fence) vkDestroyFence(device, s.fence, nullptr);
    }
    inflight.clear();
    pending_keep.clear();
    // Destroying the pool below also frees the command buffers allocated from it, including this
    // one.
    if (pending) vkEndCommandBuffer(pending);
    if (pool) vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (messenger && destroy_messenger) destroy_messenger(instance, messenger, nullptr);
  if (instance) vkDestroyInstance(instance, nullptr);
}

// Attaches a debug label to a Vulkan object. It does nothing when the debug-utils extension was
// not found, since set_name is then null.
void DeviceState::name(VkObjectType type, std::uint64_t handle, const char* label) const {
  if (!set_name || !label || !handle) return;
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = label;
  set_name(device, &info);
}

// Marks the device lost for any result other than success, a wait timeout included. Nothing in
// this file clears the flag, and from then on the make_ functions, submit and wait_all refuse to
// work.
void DeviceState::fail(VkResult r) {
  if (r == VK_SUCCESS) return;
  lost = true;
}

// Breaks the reference cycle between the device and its resources: kept textures and buffers own a
// DeviceState pointer, while the device's own lists own them. Without this call, work still queued
// at shutdown would keep the device alive.
void DeviceState::release() {
  if (!device) return;
  // Recorded clears and uploads are submitted so that their command buffer and kept objects pass
  // to a fence and can be released normally.
  if (pending) submit(VK_NULL_HANDLE, {});
  // After a failed wait the lists stay as they are, because the GPU may still be using the objects
  // in them.
  if (!wait_all()) return;
  inflight.clear();
  pending_keep.clear();
}

// Returns a token whose last copy triggers release(). request_device puts the same token in Device
// and Queue, so the cleanup runs when the last copy of either handle is gone, not when the first
// one is.
std::shared_ptr<const void> make_anchor(const std::shared_ptr<DeviceState>& s) {
  struct Anchor {
    std::shared_ptr<DeviceState> s;
    ~Anchor() {
      if (s) s->release();
    }
  };
  auto a = std::make_shared<Anchor>();
  a->s = s;
  return a;
}

// Retires finished submissions without blocking. The list is in submission order, so it stops at
// the first unfinished one: with fences done, done, not ready, two entries are removed and the
// third stays.
void DeviceState::collect() {
  while (!inflight.empty()) {
    Submission& s = inflight.front();
    const VkResult r = vkGetFenceStatus(device, s.fence);
    if (r == VK_NOT_READY) break;
    if (r != VK_SUCCESS) {
      fail(r);
      break;
    }
    vkDestroyFence(device, s.fence, nullptr);
    vkFreeCommandBuffers(device, pool, std::uint32_t(s.cbs.size()), s.cbs.data());
    // Removing the entry drops its keep list, which may destroy buffers, textures and pipelines;
    // this is legal only because the fence has signalled.
    inflight.pop_front();
  }
}

// Blocks until every submission in flight is done, and returns true only if the device is still
// good. Work that sits in the pending command buffer is not waited for, as it has no fence until
// submit.
bool DeviceState::wait_all() {
  if (lost) return false;
  if (inflight.empty()) return true;
  std::vector<VkFence> fences;
  fences.reserve(inflight.size());
  for (auto& s : inflight) fences.push_back(s.fence);
  const VkResult r =
      vkWaitForFences(device, std::uint32_t(fences.size()), fences.data(), VK_TRUE, wait_timeout_ns());
  if (r != VK_SUCCESS) {
    fail(r);
    return false;
  }
  collect();
  return !lost;
}

// Returns a command buffer that is already recording, or null after marking the device lost. The
// caller owns it and must either free it or pass it to submit.
VkCommandBuffer DeviceState::new_command_buffer() {
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkResult r = vkAllocateCommandBuffers(device, &ai, &cb);
  if (r != VK_SUCCESS) {
    fail(r);
    return VK_NULL_HANDLE;
  }
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  // Each buffer is submitted once and then freed by collect; none is reset and recorded again.
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  r = vkBeginCommandBuffer(cb, &bi);
  if (r != VK_SUCCESS) {
    vkFreeCommandBuffers(device, pool, 1, &cb);
    fail(r);
    return VK_NULL_HANDLE;
  }
  return cb;
}

// Opens the shared command buffer on first use. Texture clears and uploads collect here, and the
// next submit sends them ahead of its own commands. It is null if a buffer could not be allocated.
VkCommandBuffer DeviceState::pending_cb() {
  if (!pending) pending = new_command_buffer();
  return pending;
}

// Submits the pending work followed by cb, under one fence, and takes ownership of cb on every
// path: failures free it. cb may be null, as in release(). True means queued, not finished.
bool DeviceState::submit(VkCommandBuffer cb, std::vector<Keep> keep, VkSemaphore wait,
                         VkPipelineStageFlags wait_stage, VkSemaphore signal) {
  std::vector<VkCommandBuffer> cbs;
  if (pending) {
    // Ends the pending work with a full barrier, so the command buffer that follows sees the
    // finished clears and uploads.
    barrier(pending);
    vkEndCommandBuffer(pending);
    cbs.push_back(pending);
    // Cleared at once, so that later uploads open a new buffer instead of recording into one that
    // has ended.
    pending = VK_NULL_HANDLE;
  }
  if (cb) cbs.push_back(cb);
  // Cleanup for failures before or at the submit. The command buffers have not reached the queue
  // in those cases, so they can be freed without waiting.
  auto free_all = [&] {
    if (!cbs.empty()) vkFreeCommandBuffers(device, pool, std::uint32_t(cbs.size()), cbs.data());
    pending_keep.clear();
  };
  if (lost) {
    free_all();
    return false;
  }
  // Frees what earlier frames have finished with, so the list stays short even if nobody calls
  // wait_all.
  collect();
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  VkResult r = vkCreateFence(device, &fi, nullptr, &fence);
  if (r != VK_SUCCESS) {
    free_all();
    fail(r);
    return false;
  }
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = std::uint32_t(cbs.size());
  si.pCommandBuffers = cbs.data();
  if (wait) {
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &wait;
    // Vulkan reads the stage mask and both semaphores through pointers during vkQueueSubmit only,
    // so addresses of the parameters are enough.
    si.pWaitDstStageMask = &wait_stage;
  }
  if (signal) {
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &signal;
  }
  r = vkQueueSubmit(queue, 1, &si, fence);
  if (r != VK_SUCCESS) {
    vkDestroyFence(device, fence, nullptr);
    free_all();
    fail(r);
    return false;
  }
  Submission s;
  s.fence = fence;
  s.cbs = std::move(cbs);
  s.keep = std::move(keep);
  // The pending commands went into this submission, so the objects they use must live exactly as
  // long as its fence.
  for (auto& k : pending_keep) s.keep.push_back(std::move(k));
  pending_keep.clear();
  inflight.push_back(std::move(s));
  return true;
}

// Returns the lowest memory type index that is allowed by bits and has every wanted property. With
// bits 0b110, type 0 is skipped even if its properties fit. A want of 0 accepts the first allowed
// type.
std::optional<std::uint32_t> DeviceState::memory_type(std::uint32_t bits,
                                                      VkMemoryPropertyFlags want) const {
  for (std::uint32_t i = 0; i < mem.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & want) == want) return i;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Instance and device
// ---------------------------------------------------------------------------

bool create_instance(DeviceState& s, bool surface) {
  // The first call gets the count, the second fills the array; the layer, device and queue family
  // queries below follow the same two-step pattern.
  std::uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> exts(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, exts.data());
  std::vector<const char*> want;
  const bool debug = has_extension(exts, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (debug) want.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (surface) {
    // Without the base surface extension nothing can be presented, so this fails. The xcb and xlib
    // extensions are each optional and are enabled when present.
    if (!has_extension(exts, "VK_KHR_surface")) return false;
    want.push_back("VK_KHR_surface");
    if (has_extension(exts, "VK_KHR_xcb_surface")) want.push_back("VK_KHR_xcb_surface");
    if (has_extension(exts, "VK_KHR_xlib_surface")) want.push_back("VK_KHR_xlib_surface");
  }
  std::vector<const char*> layers;
  const bool validation = VALIDATION.load();
  if (validation) {
    std::uint32_t ln = 0;
    vkEnumerateInstanceLayerProperties(&ln, nullptr);
    std::vector<VkLayerProperties> ls(ln);
    vkEnumerateInstanceLayerProperties(&ln, ls.data());
    for (auto& l : ls) {
      if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
      }
    }
    // A missing layer is reported but does not stop creation; the instance is then made without
    // it.
    if (layers.empty()) std::fprintf(stderr, "gpu: validation layer not installed\n");
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "tolvar";
  app.pEngineName = "tolvar";
  app.apiVersion = VK_API_VERSION_1_3;
  VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                   VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                   VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  mi.pfnUserCallback = on_message;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;
  ci.enabledExtensionCount = std::uint32_t(want.size());
  ci.ppEnabledExtensionNames = want.data();
  ci.enabledLayerCount = std::uint32_t(layers.size());
  ci.ppEnabledLayerNames = layers.data();
  const bool messenger = debug && validation;
  // Chaining the messenger description here also reports problems inside vkCreateInstance and
  // vkDestroyInstance, which a separately created messenger cannot cover.
  if (messenger) ci.pNext = &mi;
  if (vkCreateInstance(&ci, nullptr, &s.instance) != VK_SUCCESS) {
    // Nulled so that ~DeviceState skips the destroy call.
    s.instance = VK_NULL_HANDLE;
    return false;
  }
  // Labels depend on the extension alone, so they are set even when validation is off.
  if (debug) {
    s.set_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(s.instance, "vkSetDebugUtilsObjectNameEXT"));
  }
  if (messenger) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(s.instance, "vkCreateDebugUtilsMessengerEXT"));
    s.destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(s.instance, "vkDestroyDebugUtilsMessengerEXT"));
    // Created only if it can also be destroyed, so no messenger is left behind when the instance
    // goes.
    if (create && s.destroy_messenger) create(s.instance, &mi, nullptr, &s.messenger);
  }
  return true;
}

namespace {

// Orders adapters by preference, lower being better: discrete, integrated, virtual, CPU, then
// anything else.
int type_rank(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
    default: return 4;
  }
}

// Takes the smaller of the value already in Limits and the hardware's value, field by field. The
// defaults are therefore ceilings: better hardware does not raise them, and weaker hardware lowers
// them.
void lower_limits(Limits& l, const VkPhysicalDeviceLimits& hw) {
  l.max_texture_dimension_2d = std::min(l.max_texture_dimension_2d, hw.maxImageDimension2D);
  l.max_storage_buffer_binding_size =
      std::min<std::uint64_t>(l.max_storage_buffer_binding_size, hw.maxStorageBufferRange);
  l.max_uniform_buffer_binding_size =
      std::min<std::uint64_t>(l.max_uniform_buffer_binding_size, hw.maxUniformBufferRange);
  l.max_storage_buffers_per_shader_stage =
      std::min(l.max_storage_buffers_per_shader_stage, hw.maxPerStageDescriptorStorageBuffers);
  l.max_uniform_buffers_per_shader_stage =
      std::min(l.max_uniform_buffers_per_shader_stage, hw.maxPerStageDescriptorUniformBuffers);
  l.max_bind_groups = std::min(l.max_bind_groups, hw.maxBoundDescriptorSets);
  l.max_compute_invocations_per_workgroup =
      std::min(l.max_compute_invocations_per_workgroup, hw.maxComputeWorkGroupInvocations);
  l.max_compute_workgroups_per_dimension =
      std::min({l.max_compute_workgroups_per_dimension, hw.maxComputeWorkGroupCount[0],
                hw.maxComputeWorkGroupCount[1]});
  l.max_color_attachments = std::min(l.max_color_attachments, hw.maxColorAttachments);
}

}  // namespace

// Chooses an adapter and queue family, then creates the device, its queue and the command pool.
// Needs the instance from create_instance. On false the state may be half built, and ~DeviceState
// cleans up what exists.
bool create_device(DeviceState& s, VkSurfaceKHR surface, const char* label) {
  std::uint32_t n = 0;
  if (vkEnumeratePhysicalDevices(s.instance, &n, nullptr) != VK_SUCCESS || n == 0) return false;
  std::vector<VkPhysicalDevice> devs(n);
  vkEnumeratePhysicalDevices(s.instance, &n, devs.data());
  struct Pick {
    VkPhysicalDevice dev;
    std::uint32_t family;
    int rank;
  };
  std::optional<Pick> best;
  for (VkPhysicalDevice d : devs) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    // Checked before the feature query, because the Vulkan 1.3 feature structure is meaningful
    // only to a device of at least that version.
    if (p.apiVersion < VK_API_VERSION_1_3) continue;
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    f2.pNext = &f13;
    vkGetPhysicalDeviceFeatures2(d, &f2);
    // The render pipelines and begin_render use no render pass objects, so dynamic rendering is
    // required.
    if (!f13.dynamicRendering) continue;
    if (surface) {
      std::uint32_t en = 0;
      vkEnumerateDeviceExtensionProperties(d, nullptr, &en, nullptr);
      std::vector<VkExtensionProperties> exts(en);
      vkEnumerateDeviceExtensionProperties(d, nullptr, &en, exts.data());
      if (!has_extension(exts, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;
    }
    std::uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qs(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, qs.data());
    // Takes the first family that does graphics and compute and, given a surface, can present to
    // it. One queue then serves everything, so no ownership transfers between families are needed.
    for (std::uint32_t i = 0; i < qn; ++i) {
      const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
      if ((qs[i].queueFlags & need) != need) continue;
      if (surface) {
        VkBool32 ok = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(d, i, surface, &ok);
        if (!ok) continue;
      }
      const int rank = type_rank(p.deviceType);
      // Strictly less, so among adapters of equal rank the one enumerated first stays. An
      // integrated GPU followed by a discrete one is replaced (0 < 1); a second discrete one is
      // not.
      if (!best || rank < best->rank) best = Pick{d, i, rank};
      break;
    }
  }
  if (!best) return false;
  s.phys = best->dev;
  s.family = best->family;
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(s.phys, &props);
  s.adapter_name = props.deviceName;
  s.backend_name = backend_label();
  // Done before any resource exists, as the make_ functions check sizes against these limits.
  lower_limits(s.limits, props.limits);
  vkGetPhysicalDeviceMemoryProperties(s.phys, &s.mem);

  const float prio = 1.0f;
  VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qi.queueFamilyIndex = s.family;
  qi.queueCount = 1;
  qi.pQueuePriorities = &prio;
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  f13.dynamicRendering = VK_TRUE;
  const char* swap = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  ci.pNext = &f13;
  ci.queueCreateInfoCount = 1;
  ci.pQueueCreateInfos = &qi;
  // The swapchain extension was only checked for adapters when a surface was given, so it is
  // enabled only then.
  if (surface) {
    ci.enabledExtensionCount = 1;
    ci.ppEnabledExtensionNames = &swap;
  }
  if (vkCreateDevice(s.phys, &ci, nullptr, &s.device) != VK_SUCCESS) {
    s.device = VK_NULL_HANDLE;
    return false;
  }
  s.has_swapchain = surface != VK_NULL_HANDLE;
  vkGetDeviceQueue(s.device, s.family, 0, &s.queue);
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pi.queueFamilyIndex = s.family;
  // Tells the driver that buffers from this pool are short-lived, which fits their single use.
  pi.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  if (vkCreateCommandPool(s.device, &pi, nullptr, &s.pool) != VK_SUCCESS) {
    s.pool = VK_NULL_HANDLE;
    // The device stays set here, so the destructor still destroys it.
    return false;
  }
  s.name(VK_OBJECT_TYPE_DEVICE, std::uint64_t(reinterpret_cast<std::uintptr_t>(s.device)), label);
  return true;
}

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------

BufferState::~BufferState() {
  // An object whose creation failed midway is destroyed here too, hence the separate check of each
  // handle.
  if (!dev || !dev->device) return;
  if (buffer) vkDestroyBuffer(dev->device, buffer, nullptr);
  if (memory) vkFreeMemory(dev->device, memory, nullptr);
}

TextureState::~TextureState() {
  if (!dev || !dev->device) return;
  if (view) vkDestroyImageView(dev->device, view, nullptr);
  // The view is destroyed in either case, but an image that is not owned belongs to someone else,
  // who also frees it.
  if (owned) {
    if (image) vkDestroyImage(dev->device, image, nullptr);
    if (memory) vkFreeMemory(dev->device, memory, nullptr);
  }
}

BindLayoutState::~BindLayoutState() {
  if (dev && dev->device && layout) vkDestroyDescriptorSetLayout(dev->device, layout, nullptr);
}

PipelineState::~PipelineState() {
  if (!dev || !dev->device) return;
  if (pipeline) vkDestroyPipeline(dev->device, pipeline, nullptr);
  if (layout) vkDestroyPipelineLayout(dev->device, layout, nullptr);
}

BindGroupState::~BindGroupState() {
  // Destroying the pool frees the descriptor set allocated from it.
  if (dev && dev->device && pool) vkDestroyDescriptorPool(dev->device, pool, nullptr);
}

// finish_submit nulls cb when it takes the buffer over, so a submitted one is not freed a second
// time here.
EncoderState::~EncoderState() {
  // An encoder dropped without submission frees its command buffer.
  if (dev && dev->device && cb) vkFreeCommandBuffers(dev->device, dev->pool, 1, &cb);
}

// Creates a zeroed buffer that stays mapped for its whole life. Returns null for size 0, a size
// over the limit, a lost device or any Vulkan failure; the partly built object then cleans up
// after itself.
std::shared_ptr<BufferState> make_buffer(const std::shared_ptr<DeviceState>& dev, std::uint64_t size,
                                         VkBufferUsageFlags usage, const char* label) {
  // A failed allocation here only returns null and does not mark the device lost, so the caller
  // can go on some other way.
  if (!dev || dev->lost || size == 0 || size > dev->limits.max_buffer_size) return nullptr;
  auto b = std::make_shared<BufferState>();
  b->dev = dev;
  b->size = size;
  VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  ci.size = size;
  ci.usage = usage;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(dev->device, &ci, nullptr, &b->buffer);
  if (r != VK_SUCCESS) {
    b->buffer = VK_NULL_HANDLE;
    return nullptr;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(dev->device, b->buffer, &req);
  // Every buffer is host-visible and coherent: filled at creation, zeroed
  // otherwise, and read back through its persistent mapping.
  const VkMemoryPropertyFlags host =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // First choice is memory that is both mappable and on the GPU, so shaders read it quickly while
  // the CPU writes it directly.
  auto type = dev->memory_type(req.memoryTypeBits, host | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Entered when that memory does not exist, or when the GPU copies into the buffer. A read-back
  // buffer therefore moves to cached memory even if the first choice was found, and keeps the
  // first choice if there is no cached type.
  if (!type || (usage & VK_BUFFER_USAGE_TRANSFER_DST_BIT)) {
    // Read-back buffers prefer cached host memory.
    auto cached = dev->memory_type(req.memoryTypeBits, host | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    if (cached) type = cached;
  }
  // Reached without a type only if both preferences failed; plain host memory is the last resort.
  if (!type) type = dev->memory_type(req.memoryTypeBits, host);
  if (!type) return nullptr;
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = *type;
  r = vkAllocateMemory(dev->device, &ai, nullptr, &b->memory);
  if (r != VK_SUCCESS) {
    b->memory = VK_NULL_HANDLE;
    return nullptr;
  }
  if (vkBindBufferMemory(dev->device, b->buffer, b->memory, 0) != VK_SUCCESS) return nullptr;
  if (vkMapMemory(dev->device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped) != VK_SUCCESS) {
    b->mapped = nullptr;
    return nullptr;
  }
  // New Vulkan memory has undefined contents; clearing it gives callers a known start, which
  // make_buffer_init relies on for its tail.
  std::memset(b->mapped, 0, size);
  dev->name(VK_OBJECT_TYPE_BUFFER, std::uint64_t(b->buffer), label);
  return b;
}

// Creates a buffer of max(size, bytes.size()) and copies the bytes to its start. With 10 bytes and
// size 16, the last 6 bytes stay zero. If both are 0, make_buffer refuses and the result is null.
std::shared_ptr<BufferState> make_buffer_init(const std::shared_ptr<DeviceState>& dev,
                                              std::span<const std::uint8_t> bytes,
                                              VkBufferUsageFlags usage, const char* label,
                                              std::uint64_t size) {
  const std::uint64_t n = std::max<std::uint64_t>(size, bytes.size());
  auto b = make_buffer(dev, n, usage, label);
  if (b && !bytes.empty()) std::memcpy(b->mapped, bytes.data(), bytes.size());
  return b;
}

// Creates a 2D colour image with one mip level, one layer and a full view. The clear to zero is
// only recorded here; it runs with the next submit, ahead of that submit's own commands.
std::shared_ptr<TextureState> make_texture(const std::shared_ptr<DeviceState>& dev,
                                           std::uint32_t width, std::uint32_t height,
                                           VkFormat format, VkImageUsageFlags usage,
                                           const char* label) {
  if (!dev || dev->lost || width == 0 || height == 0) return nullptr;
  if (width > dev->limits.max_texture_dimension_2d || height > dev->limits.max_texture_dimension_2d) {
    return nullptr;
  }
  auto t = std::make_shared<TextureState>();
  t->dev = dev;
  t->width = width;
  t->height = height;
  t->vk_format = format;
  t->format = format_of(format);
  VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ci.imageType = VK_IMAGE_TYPE_2D;
  ci.format = format;
  ci.extent = {width, height, 1};
  ci.mipLevels = 1;
  ci.arrayLayers = 1;
  ci.samples = VK_SAMPLE_COUNT_1_BIT;
  ci.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Zero-initialisation clears the image, which needs TRANSFER_DST.
  ci.usage = usage | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(dev->device, &ci, nullptr, &t->image) != VK_SUCCESS) {
    t->image = VK_NULL_HANDLE;
    return nullptr;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(dev->device, t->image, &req);
  auto type = dev->memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Falls back to any memory type the image allows, since it is never mapped.
  if (!type) type = dev->memory_type(req.memoryTypeBits, 0);
  if (!type) return nullptr;
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = *type;
  if (vkAllocateMemory(dev->device, &ai, nullptr, &t->memory) != VK_SUCCESS) {
    t->memory = VK_NULL_HANDLE;
    return nullptr;
  }
  if (vkBindImageMemory(dev->device, t->image, t->memory, 0) != VK_SUCCESS) return nullptr;
  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = t->image;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = format;
  vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (vkCreateImageView(dev->device, &vi, nullptr, &t->view) != VK_SUCCESS) {
    t->view = VK_NULL_HANDLE;
    return nullptr;
  }
  dev->name(VK_OBJECT_TYPE_IMAGE, std::uint64_t(t->image), label);
  // Cleared to zero ahead of any use.
  VkCommandBuffer cb = dev->pending_cb();
  if (!cb) return nullptr;
  transition(cb, *t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkClearColorValue zero{};
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
  // Holds the image until the recorded clear has run, even if the caller drops the texture right
  // away.
  dev->pending_keep.push_back(t);
  return t;
}

// Records an upload of the whole texture. It runs with the next submit. The caller's bytes may be
// freed on return, because they are copied into a staging buffer first. texel_size must be the
// size of the texture's format, which is not checked.
bool write_texture(const std::shared_ptr<TextureState>& tex, std::span<const std::uint8_t> bytes,
                   std::uint32_t bytes_per_row, std::uint32_t texel_size) {
  if (!tex || !tex->dev || tex->dev->lost || texel_size == 0) return false;
  const std::uint64_t need = std::uint64_t(bytes_per_row) * tex->height;
  // Rows may carry padding but must consist of whole texels and hold at least one full row. With
  // width 3 and 4-byte texels, a pitch of 16 passes, while 8 and 14 do not.
  if (bytes_per_row % texel_size != 0 || bytes_per_row / texel_size < tex->width || bytes.size() < need) {
    return false;
  }
  auto& dev = tex->dev;
  auto staging = make_buffer_init(dev, bytes.first(need), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "staging");
  if (!staging) return false;
  VkCommandBuffer cb = dev->pending_cb();
  if (!cb) return false;
  // transition records nothing if the image is already a transfer destination, for instance right
  // after its clear. This barrier keeps the copy behind the earlier write in that case.
  barrier(cb);
  transition(cb, *tex, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  // Vulkan counts the row length in texels, not bytes: a pitch of 16 with 4-byte texels gives 4.
  region.bufferRowLength = bytes_per_row / texel_size;
  region.bufferImageHeight = tex->height;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {tex->width, tex->height, 1};
  vkCmdCopyBufferToImage(cb, staging->buffer, tex->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                         &region);
  // The staging buffer has no other owner, so without this entry it would be destroyed before the
  // copy ran.
  dev->pending_keep.push_back(staging);
  dev->pending_keep.push_back(tex);
  return true;
}

// Turns a list of descriptor types into a set layout in which the position in the list is the
// binding number, with one descriptor per binding.
std::shared_ptr<BindLayoutState> make_bind_layout(const std::shared_ptr<DeviceState>& dev,
                                                  std::span<const LayoutEntry> entries,
                                                  const char* label) {
  if (!dev || dev->lost) return nullptr;
  std::vector<VkDescriptorSetLayoutBinding> bs;
  auto l = std::make_shared<BindLayoutState>();
  l->dev = dev;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = i;
    b.descriptorType = entries[i].type;
    b.descriptorCount = 1;
    b.stageFlags = entries[i].stages;
    bs.push_back(b);
    // The types are remembered so that make_bind_group can choose between buffer and image without
    // being told again.
    l->types.push_back(entries[i].type);
  }
  VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  ci.bindingCount = std::uint32_t(bs.size());
  ci.pBindings = bs.data();
  if (vkCreateDescriptorSetLayout(dev->device, &ci, nullptr, &l->layout) != VK_SUCCESS) {
    l->layout = VK_NULL_HANDLE;
    return nullptr;
  }
  dev->name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, std::uint64_t(l->layout), label);
  return l;
}

// Builds one descriptor set from resources listed in binding order. The number of entries must
// equal that of the layout, and each one must have the resource its type calls for; otherwise the
// result is null.
std::shared_ptr<BindGroupState> make_bind_group(const std::shared_ptr<BindLayoutState>& layout,
                                                std::span<const BindEntry> entries,
                                                const char* label) {
  if (!layout || !layout->dev || layout->dev->lost || entries.size() != layout->types.size()) {
    return nullptr;
  }
  auto& dev = layout->dev;
  auto g = std::make_shared<BindGroupState>();
  g->dev = dev;
  std::vector<VkDescriptorPoolSize> sizes;
  // One pool entry per binding. Repeated types are fine, as Vulkan adds up the counts of entries
  // with the same type.
  for (VkDescriptorType t : layout->types) sizes.push_back({t, 1});
  VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pi.maxSets = 1;
  pi.poolSizeCount = std::uint32_t(sizes.size());
  pi.pPoolSizes = sizes.data();
  if (vkCreateDescriptorPool(dev->device, &pi, nullptr, &g->pool) != VK_SUCCESS) {
    g->pool = VK_NULL_HANDLE;
    return nullptr;
  }
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = g->pool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &layout->layout;
  if (vkAllocateDescriptorSets(dev->device, &ai, &g->set) != VK_SUCCESS) return nullptr;
  // Sized in full up front: the writes store pointers to these elements, and a growing vector
  // would move them before vkUpdateDescriptorSets reads them.
  std::vector<VkDescriptorBufferInfo> bufs(entries.size());
  std::vector<VkDescriptorImageInfo> imgs(entries.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = g->set;
    w.dstBinding = i;
    w.descriptorCount = 1;
    w.descriptorType = layout->types[i];
    if (layout->types[i] == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
      if (!entries[i].texture) return nullptr;
      // The descriptor promises this layout, so a caller has to bring the texture into it, with
      // use_sampled, before drawing.
      imgs[i] = {VK_NULL_HANDLE, entries[i].texture->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      w.pImageInfo = &imgs[i];
      // The group owns its resources and an encoder owns the group, so keeping the group is enough
      // to keep what it refers to.
      g->keep.push_back(entries[i].texture);
    } else {
      if (!entries[i].buffer) return nullptr;
      // Binds the buffer from its start to its end, so the whole size counts against the binding
      // limits; this is why blur() compares its full byte size.
      bufs[i] = {entries[i].buffer->buffer, 0, VK_WHOLE_SIZE};
      w.pBufferInfo = &bufs[i];
      g->keep.push_back(entries[i].buffer);
    }
    writes.push_back(w);
  }
  vkUpdateDescriptorSets(dev->device, std::uint32_t(writes.size()), writes.data(), 0, nullptr);
  dev->name(VK_OBJECT_TYPE_DESCRIPTOR_SET, std::uint64_t(g->set), label);
  return g;
}

namespace {

// Looks up the SPIR-V words for a name such as "blur.comp" and wraps them in a module, which the
// caller must destroy. An empty word list counts as failure.
VkShaderModule make_module(DeviceState& dev, const std::string& file, const char* label) {
  const auto words = spirv(file.c_str());
  if (words.empty()) return VK_NULL_HANDLE;
  VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // Vulkan wants the code size in bytes, and a SPIR-V word has four.
  ci.codeSize = words.size() * 4;
  ci.pCode = words.data();
  VkShaderModule m = VK_NULL_HANDLE;
  if (vkCreateShaderModule(dev.device, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
  dev.name(VK_OBJECT_TYPE_SHADER_MODULE, std::uint64_t(m), label);
  return m;
}

// The layout has a single descriptor set and no push constants, so bind_group can use set index 0
// for every pipeline.
VkPipelineLayout make_pipeline_layout(DeviceState& dev, const BindLayoutState& l, const char* label) {
  VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  ci.setLayoutCount = 1;
  ci.pSetLayouts = &l.layout;
  VkPipelineLayout pl = VK_NULL_HANDLE;
  if (vkCreatePipelineLayout(dev.device, &ci, nullptr, &pl) != VK_SUCCESS) return VK_NULL_HANDLE;
  dev.name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, std::uint64_t(pl), label);
  return pl;
}

}  // namespace

// Builds a graphics pipeline from the ".vert" and ".frag" shaders of one module name, with entry
// points "vs" and "fs". Viewport and scissor are left open, so one pipeline fits targets of any
// size as long as the colour format matches.
std::shared_ptr<PipelineState> make_render_pipeline(const std::shared_ptr<BindLayoutState>& layout,
                                                    const RenderPipelineDesc& desc) {
  if (!layout || !layout->dev || layout->dev->lost) return nullptr;
  DeviceState& dev = *layout->dev;
  auto p = std::make_shared<PipelineState>();
  p->dev = layout->dev;
  p->bind_layout = layout;
  p->bind_point = VK_PIPELINE_BIND_POINT_GRAPHICS;
  p->layout = make_pipeline_layout(dev, *layout, desc.layout_label);
  if (!p->layout) return nullptr;
  const std::string mod = desc.module;
  VkShaderModule vs = make_module(dev, mod + ".vert", desc.module);
  VkShaderModule fs = make_module(dev, mod + ".frag", desc.module);
  if (!vs || !fs) {
    // Either shader may have loaded alone, so the one that exists is released.
    if (vs) vkDestroyShaderModule(dev.device, vs, nullptr);
    if (fs) vkDestroyShaderModule(dev.device, fs, nullptr);
    return nullptr;
  }
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vs;
  stages[0].pName = "vs";
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fs;
  stages[1].pName = "fs";
  // Vertex data advances per instance, as consecutive groups of four floats. With instance_fields
  // 3 the stride is 48 bytes and the attributes sit at 0, 16 and 32.
  VkVertexInputBindingDescription vb{0, 16 * desc.instance_fields, VK_VERTEX_INPUT_RATE_INSTANCE};
  std::vector<VkVertexInputAttributeDescription> attrs;
  for (std::uint32_t i = 0; i < desc.instance_fields; ++i) {
    attrs.push_back({i, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16 * i});
  }
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  // With no fields the pipeline reads no vertex buffer and the shader has to derive positions
  // itself, as in the three-vertex draw of the present pass.
  if (desc.instance_fields > 0) {
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &vb;
    vi.vertexAttributeDescriptionCount = std::uint32_t(attrs.size());
    vi.pVertexAttributeDescriptions = attrs.data();
  }
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  // Without culling the winding order has no effect, so the flipped viewport in begin_render
  // cannot make triangles vanish.
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState att{};
  att.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                       VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // Source-over for colours not yet multiplied by alpha. White at alpha 0.5 over opaque black
  // gives colour 0.5 and alpha 0.5 + 1 x 0.5 = 1, so an opaque target stays opaque. Without
  // blending the source replaces the target.
  if (desc.blend) {
    att.blendEnable = VK_TRUE;
    att.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.colorBlendOp = VK_BLEND_OP_ADD;
    att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &att;
  // Both must be set before a draw; begin_render does so for the full target.
  const VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  ds.dynamicStateCount = 2;
  ds.pDynamicStates = dyn;
  // Takes the place of a render pass object: the pipeline only learns the format of its one colour
  // attachment.
  VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  ri.colorAttachmentCount = 1;
  ri.pColorAttachmentFormats = &desc.color_format;
  VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  ci.pNext = &ri;
  ci.stageCount = 2;
  ci.pStages = stages;
  ci.pVertexInputState = &vi;
  ci.pInputAssemblyState = &ia;
  ci.pViewportState = &vp;
  ci.pRasterizationState = &rs;
  ci.pMultisampleState = &ms;
  ci.pColorBlendState = &cb;
  ci.pDynamicState = &ds;
  ci.layout = p->layout;
  const VkResult r = vkCreateGraphicsPipelines(dev.device, VK_NULL_HANDLE, 1, &ci, nullptr, &p->pipeline);
  // Modules are needed only while the pipeline is being created, so they go on success and failure
  // alike.
  vkDestroyShaderModule(dev.device, vs, nullptr);
  vkDestroyShaderModule(dev.device, fs, nullptr);
  if (r != VK_SUCCESS) {
    p->pipeline = VK_NULL_HANDLE;
    return nullptr;
  }
  dev.name(VK_OBJECT_TYPE_PIPELINE, std::uint64_t(p->pipeline), desc.label);
  return p;
}

// Loads the module's ".comp" shader and builds a pipeline around the given entry point. The
// pipeline holds its bind layout, so that layout lives at least as long.
std::shared_ptr<PipelineState> make_compute_pipeline(const std::shared_ptr<BindLayoutState>& layout,
                                                     const char* module, const char* entry,
                                                     const char* label, const char* layout_label) {
  if (!layout || !layout->dev || layout->dev->lost) return nullptr;
  DeviceState& dev = *layout->dev;
  auto p = std::make_shared<PipelineState>();
  p->dev = layout->dev;
  p->bind_layout = layout;
  p->bind_point = VK_PIPELINE_BIND_POINT_COMPUTE;
  p->layout = make_pipeline_layout(dev, *layout, layout_label);
  if (!p->layout) return nullptr;
  VkShaderModule cs = make_module(dev, std::string(module) + ".comp", module);
  if (!cs) return nullptr;
  VkComputePipelineCreateInfo ci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  ci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  ci.stage.module = cs;
  ci.stage.pName = entry;
  ci.layout = p->layout;
  const VkResult r = vkCreateComputePipelines(dev.device, VK_NULL_HANDLE, 1, &ci, nullptr, &p->pipeline);
  vkDestroyShaderModule(dev.device, cs, nullptr);
  if (r != VK_SUCCESS) {
    p->pipeline = VK_NULL_HANDLE;
    return nullptr;
  }
  dev.name(VK_OBJECT_TYPE_PIPELINE, std::uint64_t(p->pipeline), label);
  return p;
}

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

std::shared_ptr<EncoderState> make_encoder(const std::shared_ptr<DeviceState>& dev, const char* label) {
  if (!dev || dev->lost) return nullptr;
  auto e = std::make_shared<EncoderState>();
  e->dev = dev;
  // The encoder starts out recording. Dropping it unsubmitted discards its commands and frees the
  // buffer.
  e->cb = dev->new_command_buffer();
  if (!e->cb) return nullptr;
  dev->name(VK_OBJECT_TYPE_COMMAND_BUFFER, std::uint64_t(reinterpret_cast<std::uintptr_t>(e->cb)), label);
  return e;
}

// A full barrier: every earlier write is finished and visible before any later command reads or
// writes. It is broad so that callers need not track stages and accesses per resource. It must be
// recorded outside rendering.
void barrier(VkCommandBuffer cb) {
  VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                       &mb, 0, nullptr, 0, nullptr);
}

// Moves an image to a new layout and remembers it in tex.layout. That field changes when the
// command is recorded, not when it runs, so command buffers touching the same texture have to be
// submitted in recording order.
void transition(VkCommandBuffer cb, TextureState& tex, VkImageLayout layout) {
  // No barrier at all is recorded here; callers that also need ordering against earlier writes
  // call barrier themselves.
  if (tex.layout == layout) return;
  VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  // An image in the undefined layout has no contents to preserve, so there is no earlier write to
  // make visible.
  ib.srcAccessMask = tex.layout == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : VK_ACCESS_MEMORY_WRITE_BIT;
  ib.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  ib.oldLayout = tex.layout;
  ib.newLayout = layout;
  ib.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.image = tex.image;
  ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &ib);
  tex.layout = layout;
}

// Prepares a texture for reading in a shader and holds it for the submission. Call it before
// begin_render, as layout changes cannot be recorded inside rendering.
void use_sampled(EncoderState& enc, const std::shared_ptr<TextureState>& tex) {
  transition(enc.cb, *tex, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  enc.keep.push_back(tex);
}

// Starts drawing to a target. A non-null clear must point to four floats and fills the target with
// them; null keeps the existing contents. Every call needs an end_render, which finish_submit
// supplies if it is still open.
void begin_render(EncoderState& enc, const std::shared_ptr<TextureState>& target, const float* clear,
                  const char*) {
  // Barrier and transition come before vkCmdBeginRendering because neither may be recorded after
  // it.
  barrier(enc.cb);
  transition(enc.cb, *target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  ca.imageView = target->view;
  ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  ca.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  if (clear) {
    for (int i = 0; i < 4; ++i) ca.clearValue.color.float32[i] = clear[i];
  }
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, {target->width, target->height}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &ca;
  vkCmdBeginRendering(enc.cb, &ri);
  // Negative-height viewport: clip-space y points up as in the shaders'
  // mapping, while framebuffer rows run top-down.
  VkViewport vp{};
  // For height 100, y is 100 and the height -100, so clip-space y = 1 lands on row 0 and y = -1 on
  // row 100.
  vp.x = 0;
  vp.y = float(target->height);
  vp.width = float(target->width);
  vp.height = -float(target->height);
  vp.minDepth = 0;
  vp.maxDepth = 1;
  vkCmdSetViewport(enc.cb, 0, 1, &vp);
  VkRect2D sc{{0, 0}, {target->width, target->height}};
  vkCmdSetScissor(enc.cb, 0, 1, &sc);
  // Lets end_render know that there is something to end.
  enc.in_render = true;
  enc.target_w = target->width;
  enc.target_h = target->height;
  enc.keep.push_back(target);
}

// Harmless when no rendering is open, so finish_submit can call it unconditionally.
void end_render(EncoderState& enc) {
  if (enc.in_render) vkCmdEndRendering(enc.cb);
  enc.in_render = false;
}

// The encoder holds a reference, so a caller may drop the pipeline before the GPU has run the
// commands.
void bind_pipeline(EncoderState& enc, const std::shared_ptr<PipelineState>& p) {
  vkCmdBindPipeline(enc.cb, p->bind_point, p->pipeline);
  enc.keep.push_back(p);
}

// Binds the group as set 0. The group must come from the same bind layout that p was created with.
void bind_group(EncoderState& enc, const std::shared_ptr<PipelineState>& p,
                const std::shared_ptr<BindGroupState>& g) {
  vkCmdBindDescriptorSets(enc.cb, p->bind_point, p->layout, 0, 1, &g->set, 0, nullptr);
  enc.keep.push_back(g);
}

// Binds at slot 0 from offset 0, matching the per-instance binding that make_render_pipeline
// declares.
void bind_vertex_buffer(EncoderState& enc, const std::shared_ptr<BufferState>& b) {
  VkDeviceSize off = 0;
  vkCmdBindVertexBuffers(enc.cb, 0, 1, &b->buffer, &off);
  enc.keep.push_back(b);
}

// Compute work has no begin or end command in Vulkan, so the barrier is all that separates one
// pass from the one before it.
void begin_compute(EncoderState& enc, const char*) { barrier(enc.cb); }

// Copies the whole texture into buf with rows bytes_per_row apart. The buffer needs room for
// bytes_per_row x height. The texture is left in the transfer-source layout until its next use
// changes it.
void copy_texture_to_buffer(EncoderState& enc, const std::shared_ptr<TextureState>& tex,
                            const std::shared_ptr<BufferState>& buf, std::uint32_t bytes_per_row) {
  barrier(enc.cb);
  transition(enc.cb, *tex, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  VkBufferImageCopy region{};
  // Assumes 4-byte texels: a pitch of 512 gives a row length of 128 texels.
  region.bufferRowLength = bytes_per_row / 4;
  region.bufferImageHeight = tex->height;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {tex->width, tex->height, 1};
  vkCmdCopyImageToBuffer(enc.cb, tex->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf->buffer, 1,
                         &region);
  enc.keep.push_back(tex);
  enc.keep.push_back(buf);
}

// Copies the first size bytes of src to dst. The barrier in front makes earlier shader writes to
// src visible to the copy.
void copy_buffer(EncoderState& enc, const std::shared_ptr<BufferState>& src,
                 const std::shared_ptr<BufferState>& dst, std::uint64_t size) {
  barrier(enc.cb);
  VkBufferCopy c{0, 0, size};
  vkCmdCopyBuffer(enc.cb, src->buffer, dst->buffer, 1, &c);
  enc.keep.push_back(src);
  enc.keep.push_back(dst);
}

// Closes the encoder and queues its commands, after which the encoder is spent. True means only
// that the work was accepted; callers that read mapped memory must call wait_all first.
bool finish_submit(EncoderState& enc) {
  end_render(enc);
  // Make every write visible to host reads once the fence has signalled.
  VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(enc.cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb,
                       0, nullptr, 0, nullptr);
  VkCommandBuffer cb = enc.cb;
  // Ownership moves to this function and then to submit, so the encoder's destructor must not see
  // the handle any more.
  enc.cb = VK_NULL_HANDLE;
  const VkResult r = vkEndCommandBuffer(cb);
  if (r != VK_SUCCESS) {
    vkFreeCommandBuffers(enc.dev->device, enc.dev->pool, 1, &cb);
    enc.dev->fail(r);
    return false;
  }
  // The keep list moves into the submission, where its objects stay until collect sees the fence
  // signalled.
  return enc.dev->submit(cb, std::move(enc.keep));
}

// Inverse of format_of for the four 8-bit formats. Anything else gives VK_FORMAT_UNDEFINED, which
// cannot be used to create an image.
VkFormat vk_format_of(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
    default: return VK_FORMAT_UNDEFINED;
  }
}

// Formats outside the four become Other, so checks such as the one in read_texture_rgba reject
// them.
TextureFormat format_of(VkFormat f) {
  switch (f) {
    case VK_FORMAT_R8G8B8A8_UNORM: return TextureFormat::Rgba8Unorm;
    case VK_FORMAT_B8G8R8A8_UNORM: return TextureFormat::Bgra8Unorm;
    case VK_FORMAT_R8G8B8A8_SRGB: return TextureFormat::Rgba8UnormSrgb;
    case VK_FORMAT_B8G8R8A8_SRGB: return TextureFormat::Bgra8UnormSrgb;
    default: return TextureFormat::Other;
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Public handles
// ---------------------------------------------------------------------------

bool Device::usable() const { return state && state->device && !state->lost; }
const Limits& Device::limits() const {
  // An empty handle gets default limits; a static object is needed because the function returns a
  // reference.
  static const Limits none{};
  return state ? state->limits : none;
}

// These accessors accept an empty handle and then report 0 or Other.
std::uint32_t Texture::width() const { return state ? state->width : 0; }
std::uint32_t Texture::height() const { return state ? state->height : 0; }
TextureFormat Texture::format() const { return state ? state->format : TextureFormat::Other; }
// No new Vulkan view is made: the result shares the texture's state and so keeps the image alive
// by itself.
TextureView Texture::create_view() const { return TextureView{state}; }
std::uint32_t TextureView::width() const { return state ? state->width : 0; }
std::uint32_t TextureView::height() const { return state ? state->height : 0; }
TextureFormat TextureView::format() const { return state ? state->format : TextureFormat::Other; }
std::uint64_t Buffer::size() const { return state ? state->size : 0; }

// Creates a device without a surface. If either step fails, dropping s destroys whatever was
// already made.
std::optional<DeviceAndQueue> request_device(const std::string& label) {
  auto s = std::make_shared<detail::DeviceState>();
  if (!detail::create_instance(*s, false)) return std::nullopt;
  if (!detail::create_device(*s, VK_NULL_HANDLE, label.c_str())) return std::nullopt;
  DeviceAndQueue out;
  out.adapter_name = s->adapter_name;
  out.backend_name = s->backend_name;
  // Device and Queue share this one anchor; separate ones would run the final release while the
  // other handle was still in use.
  auto anchor = detail::make_anchor(s);
  out.device = Device{s, anchor};
  out.queue = Queue{s, anchor};
  return out;
}

// Makes an RGBA render target. The transfer-source usage is there so that read_texture_rgba can
// copy it out.
std::optional<Texture> create_target(const Device& device, std::uint32_t width, std::uint32_t height,
                                     const char* label) {
  auto t = detail::make_texture(device.state, width, height, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                label);
  if (!t) return std::nullopt;
  return Texture{t};
}

// Rounds a row of 4-byte pixels up to a multiple of 256: width 64 gives 256, width 100 takes 400
// bytes and gives 512.
std::uint64_t readback_row_pitch(std::uint32_t width) {
  const std::uint64_t row = std::uint64_t(width) * 4;
  return (row + 255) / 256 * 256;
}

// Reads a whole texture back to the CPU and blocks until all submitted work is done. Pending
// clears and uploads go out with the copy, so a new target that nobody drew to reads as zeros.
std::optional<core_paint::raster::Framebuffer> read_texture_rgba(const Device& device, const Queue&,
                                                                 const Texture& texture,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height) {
  auto& dev = device.state;
  if (!dev || dev->lost || !texture.state || width == 0 || height == 0) return std::nullopt;
  // The size must match exactly, since partial reads are not offered. Only owned images in plain
  // RGBA order qualify, so the bytes need no conversion.
  if (texture.state->width != width || texture.state->height != height ||
      texture.state->format != TextureFormat::Rgba8Unorm || !texture.state->owned) {
    return std::nullopt;
  }
  const std::uint64_t pitch = readback_row_pitch(width);
  auto buf = detail::make_buffer(dev, pitch * height, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "tex-readback");
  if (!buf) return std::nullopt;
  auto enc = detail::make_encoder(dev, "tex-copy");
  if (!enc) return std::nullopt;
  detail::copy_texture_to_buffer(*enc, texture.state, buf, std::uint32_t(pitch));
  if (!detail::finish_submit(*enc)) return std::nullopt;
  // The copy has only been queued so far; reading buf before this returns true could give stale
  // data.
  if (!dev->wait_all()) return std::nullopt;
  auto fb = core_paint::raster::Framebuffer::try_create(width, height, 0);
  if (!fb) return std::nullopt;
  const auto* src = static_cast<const std::uint8_t*>(buf->mapped);
  const std::size_t row = std::size_t(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Drops the padding row by row. At width 100, rows start 512 bytes apart in the buffer and 400
    // apart in the frame.
    std::memcpy(fb->pixels.data() + y * row, src + y * pitch, row);
  }
  return fb;
}

}  // namespace core_gpu
