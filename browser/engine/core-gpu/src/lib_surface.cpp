// The window surface renderer: a compositor on a device made for an X11
// window's Vulkan surface, and the swapchain that frames are presented with.
#define VK_USE_PLATFORM_XCB_KHR
#define VK_USE_PLATFORM_XLIB_KHR
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include "compositor_impl.h"

namespace core_gpu {

namespace detail {

// Presents layer trees, display lists and plain boxes in an X11 window. new_async builds the
// instance, surface, device, swapchain and compositor in that order, since each step uses the one
// before. Each present call acquires an image, draws into it or clears it to white, then moves it
// to the present layout and queues it. SurfaceState owns the window-side Vulkan objects and shares
// one DeviceState with the renderer's Impl. The stale flag links the frames: a present that finds
// the swapchain outdated sets it, and the next acquisition rebuilds the swapchain before asking
// for an image.
struct SurfaceState {
  std::shared_ptr<DeviceState> dev;
  WindowHandle window;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<TextureState>> images;
  std::vector<VkSemaphore> rendered;  // one per image: signalled by the last submission, awaited by present
  // Signalled when an acquired image is ready for use. The CPU waits on it, so drawing submissions
  // need no acquire semaphore.
  VkFence acquired = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool stale = false;  // the last present reported the swapchain out of date

  ~SurfaceState() {
    if (!dev || !dev->device) return;
    // Submitted work may still use the images and semaphores, so it has to finish before they go.
    // The surface is destroyed last because Vulkan requires its swapchain to be gone first.
    dev->wait_all();
    drop_swapchain();
    if (acquired) vkDestroyFence(dev->device, acquired, nullptr);
    if (surface) vkDestroySurfaceKHR(dev->instance, surface, nullptr);
  }

  // Releases everything tied to the current swapchain and leaves the handle null, which
  // try_acquire reads as a request to configure. It does nothing harmful when there is no
  // swapchain yet, as on the first configure().
  void drop_swapchain() {
    // The swapchain owns the underlying images, so the references to them are given up before it
    // is destroyed.
    images.clear();
    // Presents wait on the per-image semaphores, and no submission fence
    // covers those waits. Callers have waited for every submission already
    // (bounded), so idling the queue here only lets pending presents finish
    // before their semaphores are destroyed.
    if (!rendered.empty() && !dev->lost) vkQueueWaitIdle(dev->queue);
    for (VkSemaphore s : rendered) vkDestroySemaphore(dev->device, s, nullptr);
    rendered.clear();
    if (swapchain) vkDestroySwapchainKHR(dev->device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
  }

  // Fills in the surface member for the stored window. Any kind other than Xcb is treated as Xlib,
  // so display must then be a Display pointer. The creation functions are extension entry points
  // looked up through the instance; a missing one gives false instead of a call through null.
  bool create_surface() {
    if (window.kind == WindowHandle::Kind::Xcb) {
      VkXcbSurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
      ci.connection = static_cast<xcb_connection_t*>(window.display);
      ci.window = static_cast<xcb_window_t>(window.window);
      auto fn = reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(
          vkGetInstanceProcAddr(dev->instance, "vkCreateXcbSurfaceKHR"));
      return fn && fn(dev->instance, &ci, nullptr, &surface) == VK_SUCCESS;
    }
    VkXlibSurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    ci.dpy = static_cast<Display*>(window.display);
    ci.window = static_cast<Window>(window.window);
    auto fn = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        vkGetInstanceProcAddr(dev->instance, "vkCreateXlibSurfaceKHR"));
    return fn && fn(dev->instance, &ci, nullptr, &surface) == VK_SUCCESS;
  }

  // (Re)creates the swapchain at the stored size, clamped to what the surface
  // and the device accept.
  bool configure() {
    if (dev->lost) return false;
    // The old images and semaphores are dropped further down, so earlier submissions must be done
    // with them first.
    dev->wait_all();
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(dev->phys, surface, &caps) != VK_SUCCESS) return false;
    VkExtent2D ext{width, height};
    // Vulkan reports 0xFFFFFFFF when the swapchain may choose its own size. Any other value is the
    // window's real size and wins over the stored one: with 800x600 stored and 1024x768 reported,
    // ext becomes 1024x768.
    if (caps.currentExtent.width != 0xFFFFFFFFu) ext = caps.currentExtent;
    const std::uint32_t lim = dev->limits.max_texture_dimension_2d;
    // The upper bound is the smaller of the surface maximum and the device's texture limit. With a
    // surface maximum of 16384 and a device limit of 8192, a width of 10000 becomes 8192.
    ext.width = std::clamp(ext.width, std::max(caps.minImageExtent.width, 1u),
                           std::max(std::min(caps.maxImageExtent.width, lim), 1u));
    ext.height = std::clamp(ext.height, std::max(caps.minImageExtent.height, 1u),
                            std::max(std::min(caps.maxImageExtent.height, lim), 1u));
    if (ext.width == 0 || ext.height == 0) return false;
    // At least two images are requested, so one can be drawn while another is shown. A
    // maxImageCount of 0 means no upper limit and must not be used as a cap: a minimum of 1 with a
    // maximum of 0 gives 2, and a minimum of 3 gives 3.
    std::uint32_t count = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Opaque is preferred. Otherwise the first supported mode in the order of this list is taken,
    // because creation needs a mode the surface supports.
    if (!(caps.supportedCompositeAlpha & alpha)) {
      for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                            VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                            VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if (caps.supportedCompositeAlpha & a) {
          alpha = a;
          break;
        }
      }
    }
    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = surface;
    ci.minImageCount = count;
    ci.imageFormat = format;
    ci.imageColorSpace = color_space;
    ci.imageExtent = ext;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = alpha;
    ci.presentMode = present_mode;
    ci.clipped = VK_TRUE;
    // Passing the old swapchain lets the driver reuse its resources. It is retired by this call
    // even if creation fails, so drop_swapchain() runs after the call and before the result is
    // checked.
    ci.oldSwapchain = swapchain;
    // The new handle is kept apart until the old swapchain is dropped, since drop_swapchain()
    // destroys and nulls the member.
    VkSwapchainKHR next = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(dev->device, &ci, nullptr, &next);
    drop_swapchain();
    if (r != VK_SUCCESS) return false;
    swapchain = next;
    std::uint32_t n = 0;
    vkGetSwapchainImagesKHR(dev->device, swapchain, &n, nullptr);
    std::vector<VkImage> raw(n);
    vkGetSwapchainImagesKHR(dev->device, swapchain, &n, raw.data());
    for (VkImage img : raw) {
      auto t = std::make_shared<TextureState>();
      t->dev = dev;
      t->image = img;
      // Marks the VkImage as belonging to the swapchain, which frees it when it is destroyed.
      t->owned = false;
      t->vk_format = format;
      t->format = format_of(format);
      t->width = ext.width;
      t->height = ext.height;
      VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
      vi.image = img;
      vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
      vi.format = format;
      vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      if (vkCreateImageView(dev->device, &vi, nullptr, &t->view) != VK_SUCCESS) return false;
      images.push_back(std::move(t));
      VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
      VkSemaphore s = VK_NULL_HANDLE;
      if (vkCreateSemaphore(dev->device, &si, nullptr, &s) != VK_SUCCESS) return false;
      // images and rendered grow in step, so the index returned by an acquisition selects the
      // matching entry in both.
      rendered.push_back(s);
    }
    // The size actually used is written back only on success, so width() and height() then report
    // the clamped extent rather than the requested one.
    width = ext.width;
    height = ext.height;
    stale = false;
    return true;
  }
};

}  // namespace detail

namespace {

// How an acquisition ended.
enum class Acquire { Frame, Declined, Unusable, Failed };

// An acquired image with its swapchain index. The index is needed again in present(), both to find
// the semaphore and to name the image to the queue.
struct Frame {
  std::uint32_t index = 0;
  std::shared_ptr<detail::TextureState> image;
};

// The messages a caller gets from acquire(): unusable when the surface is still not ready after
// being rebuilt, failed for a lost device or another error.
struct ErrorTexts {
  const char* unusable;
  const char* failed;
};
constexpr ErrorTexts PRESENT_ERRORS{"surface: could not reacquire after reconfigure",
                                    "surface: validation error acquiring frame"};
constexpr ErrorTexts LIST_ERRORS{"surface: could not reacquire", "surface: validation error"};

}  // namespace

struct SurfaceRenderer::Impl {
  // Members are destroyed in reverse order, so the surface goes before the compositor when move
  // assignment replaces an Impl. Keep this order if members are added.
  std::optional<GpuCompositor> compositor;
  std::unique_ptr<detail::SurfaceState> surface;
  TextureFormat format = TextureFormat::Other;
  std::shared_ptr<detail::DeviceState> dev;

  // Makes a single attempt, configuring first when there is no swapchain or it is stale. out is
  // filled only when the result is Frame.
  Acquire try_acquire(Frame& out) {
    auto& s = *surface;
    if (dev->lost) return Acquire::Failed;
    if (!s.swapchain || s.stale) {
      if (!s.configure()) return Acquire::Unusable;
    }
    // Waits for the earlier frames' work (bounded) so that per-image objects
    // are free again.
    if (!dev->wait_all()) return Acquire::Failed;
    // Vulkan needs an unsignalled fence for the acquire call, and this one is still signalled from
    // the previous frame.
    vkResetFences(dev->device, 1, &s.acquired);
    std::uint32_t index = 0;
    // Caps the wait at one second, given in nanoseconds: a general timeout of 5 s becomes 1 s
    // here, while 200 ms stays as it is.
    const std::uint64_t timeout = std::min<std::uint64_t>(wait_timeout_ns(), 1'000'000'000ull);
    const VkResult r = vkAcquireNextImageKHR(dev->device, s.swapchain, timeout, VK_NULL_HANDLE, s.acquired, &index);
    // No image came free in time. This is not an error: the present call returns false and the
    // caller may try again later.
    if (r == VK_TIMEOUT || r == VK_NOT_READY) return Acquire::Declined;
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_ERROR_SURFACE_LOST_KHR) return Acquire::Unusable;
    // A suboptimal swapchain still delivers a usable image, so it continues as a success. Other
    // errors are recorded on the device.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
      dev->fail(r);
      return Acquire::Failed;
    }
    // The index is known before the image may be written. Waiting here keeps drawing from starting
    // while the presentation engine still reads it.
    const VkResult w = vkWaitForFences(dev->device, 1, &s.acquired, VK_TRUE, wait_timeout_ns());
    if (w != VK_SUCCESS) {
      dev->fail(w);
      return Acquire::Failed;
    }
    out.index = index;
    out.image = s.images[index];
    // The previous contents are not kept: every present clears or covers it.
    out.image->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return Acquire::Frame;
  }

  // Acquires a frame; an out-of-date or lost surface is configured again
  // (a lost one recreated) and asked once more.
  std::expected<std::optional<Frame>, std::string> acquire(const ErrorTexts& texts) {
    Frame f;
    Acquire a = try_acquire(f);
    if (a == Acquire::Unusable) {
      auto& s = *surface;
      s.stale = true;
      // The first remedy is a new swapchain on the same surface. Only if that fails is the surface
      // itself replaced.
      if (!s.configure()) {
        // A lost surface: make it anew for the same window.
        dev->wait_all();
        // The swapchain must be destroyed before the surface it was made from.
        s.drop_swapchain();
        if (s.surface) vkDestroySurfaceKHR(dev->instance, s.surface, nullptr);
        s.surface = VK_NULL_HANDLE;
        if (!s.create_surface()) return std::unexpected(std::string(texts.unusable));
        VkBool32 ok = VK_FALSE;
        // Present support belongs to a pair of surface and queue family, so it has to be asked
        // again for the new surface.
        vkGetPhysicalDeviceSurfaceSupportKHR(dev->phys, dev->family, s.surface, &ok);
        if (!ok || !s.configure()) return std::unexpected(std::string(texts.unusable));
      }
      // There is just one retry. A second Unusable result is reported as an error, which prevents
      // an endless loop of rebuilding.
      a = try_acquire(f);
      if (a == Acquire::Unusable) return std::unexpected(std::string(texts.unusable));
    }
    if (a == Acquire::Declined) return std::optional<Frame>();
    if (a == Acquire::Failed) return std::unexpected(std::string(texts.failed));
    return std::optional<Frame>(f);
  }

  // Moves the image to the present layout, signals its semaphore and presents.
  void present(const Frame& f) {
    auto& s = *surface;
    auto enc = detail::make_encoder(dev, "present-frame");
    if (!enc) return;
    detail::barrier(enc->cb);
    detail::transition(enc->cb, *f.image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    enc->keep.push_back(f.image);
    // The command buffer is taken out of the encoder and null is left there, so from here on this
    // function frees it if ending fails or hands it to submit.
    VkCommandBuffer cb = enc->cb;
    enc->cb = VK_NULL_HANDLE;
    if (vkEndCommandBuffer(cb) != VK_SUCCESS) {
      vkFreeCommandBuffers(dev->device, dev->pool, 1, &cb);
      return;
    }
    // Presentation waits on this semaphore, so the image is not shown before the drawing and the
    // layout change are complete.
    VkSemaphore sem = s.rendered[f.index];
    if (!dev->submit(cb, std::move(enc->keep), VK_NULL_HANDLE, 0, sem)) return;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &sem;
    pi.swapchainCount = 1;
    pi.pSwapchains = &s.swapchain;
    pi.pImageIndices = &f.index;
    const VkResult r = vkQueuePresentKHR(dev->queue, &pi);
    // The swapchain is not rebuilt here. The flag makes the next try_acquire() do it, when no
    // acquired image is outstanding.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_SURFACE_LOST_KHR) {
      s.stale = true;
    } else if (r != VK_SUCCESS) {
      dev->fail(r);
    }
  }

  // An empty frame is cleared to opaque white before it is presented.
  bool clear_white(const Frame& f) {
    auto enc = detail::make_encoder(dev, "surface-clear");
    if (!enc) return false;
    static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The pass contains no draws; beginning it with a clear colour is what fills the image. It is
    // submitted by itself, ahead of the submission made in present().
    detail::begin_render(*enc, f.image, WHITE, "surface-clear-pass");
    detail::end_render(*enc);
    return detail::finish_submit(*enc);
  }
};

// ---------------------------------------------------------------------------

SurfaceRenderer::SurfaceRenderer() : impl_(std::make_unique<Impl>()) {}
SurfaceRenderer::SurfaceRenderer(SurfaceRenderer&&) noexcept = default;
SurfaceRenderer& SurfaceRenderer::operator=(SurfaceRenderer&&) noexcept = default;
SurfaceRenderer::~SurfaceRenderer() {
  // A renderer that has been moved from holds no Impl.
  if (!impl_) return;
  // The swapchain goes before the compositor's device handles.
  impl_->surface.reset();
  impl_->compositor.reset();
}

std::future<std::optional<SurfaceRenderer>> SurfaceRenderer::new_async(WindowHandle window, std::uint32_t width,
                                                                      std::uint32_t height) {
  // Deferred launch starts no thread: the setup runs in the thread that first waits on the future
  // or gets its value. Each failed step yields nullopt.
  return std::async(std::launch::deferred, [window, width, height]() -> std::optional<SurfaceRenderer> {
    if (width == 0 || height == 0) return std::nullopt;
    if (!window.display || window.window == 0) return std::nullopt;
    auto dev = std::make_shared<detail::DeviceState>();
    if (!detail::create_instance(*dev, true)) return std::nullopt;
    auto s = std::make_unique<detail::SurfaceState>();
    s->dev = dev;
    s->window = window;
    // The surface has to exist before the device, because create_device takes it as an argument.
    if (!s->create_surface()) return std::nullopt;
    if (!detail::create_device(*dev, s->surface, "tolvar-surface")) return std::nullopt;
    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(dev->phys, s->surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(dev->phys, s->surface, &n, formats.data());
    std::optional<VkSurfaceFormatKHR> chosen;
    // The outer loop sets the preference: RGBA wins even if the driver lists BGRA first. These are
    // the two formats the rasterisers build pipelines for, so a surface with neither is refused.
    for (VkFormat want : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM}) {
      for (const auto& f : formats) {
        if (f.format == want && !chosen) chosen = f;
      }
    }
    if (!chosen) return std::nullopt;
    std::uint32_t pn = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(dev->phys, s->surface, &pn, nullptr);
    std::vector<VkPresentModeKHR> modes(pn);
    vkGetPhysicalDeviceSurfacePresentModesKHR(dev->phys, s->surface, &pn, modes.data());
    if (modes.empty()) return std::nullopt;
    s->format = chosen->format;
    s->color_space = chosen->colorSpace;
    // Takes the first mode the driver lists, in place of the FIFO default.
    s->present_mode = modes.front();
    // A size beyond the device limits is clamped to them.
    s->width = std::min(width, dev->limits.max_texture_dimension_2d);
    s->height = std::min(height, dev->limits.max_texture_dimension_2d);
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(dev->device, &fi, nullptr, &s->acquired) != VK_SUCCESS) return std::nullopt;
    if (!s->configure()) return std::nullopt;
    auto anchor = detail::make_anchor(dev);
    auto comp = GpuCompositor::build(Device{dev, anchor}, Queue{dev, anchor}, dev->adapter_name, dev->backend_name);
    if (!comp) return std::nullopt;
    SurfaceRenderer r;
    r.impl_->dev = dev;
    r.impl_->format = detail::format_of(chosen->format);
    r.impl_->surface = std::move(s);
    r.impl_->compositor = std::move(comp);
    return r;
  });
}

PresentOutcome SurfaceRenderer::present(const core_paint::layers::LayerTree& tree) {
  Impl& m = *impl_;
  const Limits& lim = m.dev->limits;
  // Four bytes per pixel, computed in 64 bits: 65536 x 16384 x 4 is 4294967296, which would wrap
  // to 0 in 32 bits. The check precedes acquire() so that a refused tree does not leave an
  // acquired image unpresented.
  if (std::uint64_t(tree.width) * tree.height * 4 > lim.max_storage_buffer_binding_size) {
    return std::unexpected(std::string("surface: layer tree exceeds device limits"));
  }
  auto frame = m.acquire(PRESENT_ERRORS);
  if (!frame) return std::unexpected(frame.error());
  // No image was available in time, so nothing is drawn or presented and the result is false
  // without an error.
  if (!*frame) return false;
  const Frame& f = **frame;
  const bool drawn = m.compositor->composite_to_view_fmt(tree, TextureView{f.image}, m.format);
  // The image is presented whether or not the tree was drawn, so it needs defined contents. The
  // caller still gets false in that case.
  if (!drawn) m.clear_white(f);
  m.present(f);
  return drawn;
}

PresentOutcome SurfaceRenderer::present_list(std::span<const core_paint::DisplayItem> items,
                                             core_paint::raster::Fonts fonts, std::uint32_t width,
                                             std::uint32_t height) {
  Impl& m = *impl_;
  const std::uint32_t lim = m.dev->limits.max_texture_dimension_2d;
  if (width > lim || height > lim) return std::unexpected(std::string("surface: frame exceeds device limits"));
  // The list is rendered to a framebuffer before an image is acquired, so no swapchain image is
  // held meanwhile. The pixels are then drawn into the frame as a single image item.
  core_paint::raster::Framebuffer rendered = m.compositor->render_list(items, fonts, width, height);
  auto frame = m.acquire(LIST_ERRORS);
  if (!frame) return std::unexpected(frame.error());
  if (!*frame) return false;
  const Frame& f = **frame;
  core_paint::Image im;
  im.width = rendered.width;
  im.height = rendered.height;
  im.rect = core_paint::Rect{0, 0, float(width), float(height)};
  im.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(rendered.pixels));
  const core_paint::DisplayItem item(std::move(im));
  const bool drawn = m.compositor->image_raster().draw(m.compositor->device(), m.compositor->queue(),
                                                       std::span(&item, 1), width, height, TextureView{f.image},
                                                       m.format, true);
  if (!drawn) m.clear_white(f);
  m.present(f);
  return drawn;
}

PresentOutcome SurfaceRenderer::present_boxes(std::span<const core_paint::DisplayItem> items, std::uint32_t width,
                                              std::uint32_t height) {
  Impl& m = *impl_;
  auto frame = m.acquire(LIST_ERRORS);
  if (!frame) return std::unexpected(frame.error());
  if (!*frame) return false;
  const Frame& f = **frame;
  // Boxes go straight into the acquired image, with no framebuffer in between. Items of other
  // kinds are skipped by the box rasteriser.
  const bool drawn = m.compositor->box_raster().draw(m.compositor->device(), m.compositor->queue(), items, width,
                                                     height, TextureView{f.image}, m.format, true);
  // The box pass clears to white even when it draws nothing; a refused pass
  // leaves the image untouched, so clear it here.
  if (f.image->layout == VK_IMAGE_LAYOUT_UNDEFINED) m.clear_white(f);
  m.present(f);
  return drawn;
}

void SurfaceRenderer::resize(std::uint32_t width, std::uint32_t height) {
  Impl& m = *impl_;
  // A zero size leaves the current swapchain and stored size in place.
  if (width == 0 || height == 0) return;
  const std::uint32_t lim = m.dev->limits.max_texture_dimension_2d;
  m.surface->width = std::min(width, lim);
  m.surface->height = std::min(height, lim);
  // The result is not needed here: if creating the swapchain fails, its handle is left null and
  // the next try_acquire() configures again.
  m.surface->configure();
}

TextureFormat SurfaceRenderer::format() const { return impl_->format; }
// Gives 0 while no surface is attached, as in a renderer that new_async has not filled.
std::uint32_t SurfaceRenderer::width() const { return impl_->surface ? impl_->surface->width : 0; }
std::uint32_t SurfaceRenderer::height() const { return impl_->surface ? impl_->surface->height : 0; }
// The optional is dereferenced unchecked, so this needs a renderer that came from new_async and
// has not been moved from.
GpuCompositor& SurfaceRenderer::compositor() { return *impl_->compositor; }

}  // namespace core_gpu
