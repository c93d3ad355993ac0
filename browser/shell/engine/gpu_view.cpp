// The GPU preview window: frame slot, pump thread and the main thread's presenter.
#include "browser_lib/engine/gpu_view.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "browser_lib/platform/native_window.h"
#include "core_gpu/lib.h"
#include "core_paint/layers.h"
#include "core_paint/raster.h"
#include "engine_shot/measurer.h"
#include "engine_shot/system_fonts.h"

namespace browser_lib::gpu_view {
namespace {

using core_paint::Color;
using core_paint::Radii;
using core_layout::Rect;

void line(const std::string& text) {
  std::fprintf(stderr, "gpu-view: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// ---- the frame slot ----

struct Frame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A bounded channel of capacity 1 with a non-blocking send.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Frame> slot;
  bool receiver_gone = false;
};

// Set once, never cleared: the sending end of the preview's frame channel.
std::atomic<Channel*> FRAMES{nullptr};
// How the main thread sets its surface up; written before the pump starts.
SurfaceSetUp& g_set_up = *new SurfaceSetUp;

// ---- the main thread's renderer ----

struct RendererSlot {
  std::unique_ptr<Surface> renderer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Touched on the main thread only; never destroyed, so that the surface is not
// torn down at exit after the display connection has gone.
RendererSlot& RENDERER = *new RendererSlot;

// Set when the main thread has finished with a frame, also when the task is
// dropped without running, so that the pump never waits forever.
struct Presented {
  std::mutex mutex;
  std::condition_variable done;
  bool flag = false;
  void set() {
    std::lock_guard guard(mutex);
    flag = true;
    done.notify_all();
  }
  void wait() {
    std::unique_lock guard(mutex);
    done.wait(guard, [this] { return flag; });
  }
};

enum class Mode { frame, list, boxes };

// One frame in the main thread's hands; releasing it sets the flag.
struct Job {
  Frame frame;
  Mode mode = Mode::frame;
  std::vector<core_paint::DisplayItem> items;
  std::shared_ptr<Presented> presented;
  ~Job() { presented->set(); }
};

constexpr int MAX_RETRIES = 40;
constexpr unsigned RETRY_MS = 50;

void finish(const Job& job, const PresentOutcome& outcome, int retries) {
  const std::string size = size_text(job.frame.width, job.frame.height);
  switch (job.mode) {
    case Mode::frame:
      if (!outcome) return line("present error: " + outcome.error());
      if (*outcome) return line("presented " + size + " (after " + std::to_string(retries) + " retries)");
      return line("present declined a frame (occluded window?)");
    case Mode::list:
      if (!outcome) return line("list present error: " + outcome.error());
      if (*outcome) return line("UNIFIED GPU page presented " + size);
      return line("list present declined (occluded?)");
    case Mode::boxes:
      if (!outcome) return line("box present error: " + outcome.error());
      if (*outcome) return line("GPU-RASTERISED boxes presented " + size);
      return line("box present declined (occluded?)");
  }
}

// One attempt; a declined present is tried again from a main-loop timer so
// that the other windows keep running meanwhile.
void attempt(const std::shared_ptr<Job>& job, int retries) {
  Surface* surface = RENDERER.renderer.get();
  const std::uint32_t w = job->frame.width;
  const std::uint32_t h = job->frame.height;
  PresentOutcome outcome = job->mode == Mode::list    ? surface->present_list(job->items, w, h)
                           : job->mode == Mode::boxes ? surface->present_boxes(job->items, w, h)
                                                      : surface->present(job->frame.pixels, w, h);
  if (outcome && !*outcome && retries < MAX_RETRIES) {
    platform::add_main_loop_timer(RETRY_MS, [job, retries] {
      attempt(job, retries + 1);
      return false;
    });
    return;
  }
  finish(*job, outcome, retries);
}

void present_on_main(const std::shared_ptr<Job>& job) {
  const std::uint32_t w = job->frame.width;
  const std::uint32_t h = job->frame.height;
  if (!RENDERER.renderer) {
    std::unique_ptr<Surface> made = (w != 0 && h != 0 && g_set_up) ? g_set_up(w, h) : nullptr;
    if (!made) return line("no usable GPU surface; frames stay on the software path");
    line("swapchain up (" + size_text(w, h) + ")");
    RENDERER = {std::move(made), w, h};
  } else if (w != RENDERER.width || h != RENDERER.height) {
    RENDERER.renderer->resize(w, h);
    RENDERER.width = w;
    RENDERER.height = h;
  }
  if (env_set("TOLVAR_GPU_LIST_DEMO")) {
    job->mode = Mode::list;
    job->items = demo_page(w, h);
  } else if (env_set("TOLVAR_GPU_RASTER_DEMO")) {
    job->mode = Mode::boxes;
    job->items = demo_boxes(w, h);
  }
  if (job->mode != Mode::frame) std::vector<std::uint8_t>().swap(job->frame.pixels);  // not shown
  attempt(job, 0);
}

void pump(Channel* channel) {
  for (;;) {
    Frame frame;
    {
      std::unique_lock guard(channel->mutex);
      channel->ready.wait(guard, [channel] { return channel->slot.has_value(); });
      frame = std::move(*channel->slot);
      channel->slot.reset();
    }
    auto presented = std::make_shared<Presented>();
    auto job = std::make_shared<Job>();
    job->frame = std::move(frame);
    job->presented = presented;
    if (!platform::post_task_to_main([job = std::move(job)]() mutable {
          auto held = std::move(job);
          present_on_main(held);
        })) {
      std::lock_guard guard(channel->mutex);
      channel->receiver_gone = true;
      channel->slot.reset();
      return;
    }
    presented->wait();
  }
}

// ---- the window surface ----

class GpuSurface final : public Surface {
 public:
  explicit GpuSurface(core_gpu::SurfaceRenderer renderer) : renderer_(std::move(renderer)) {}

  void resize(std::uint32_t width, std::uint32_t height) override { renderer_.resize(width, height); }

  PresentOutcome present(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) override {
    // Whole pages can be far taller than the device's largest surface: the
    // surface was clamped to it, and the frame is shown cut to it (top left).
    const std::uint32_t w = std::min(width, renderer_.width());
    const std::uint32_t h = std::min(height, renderer_.height());
    // The layer's pixels go into the last frame's storage, taken back below:
    // a fresh allocation per frame costs more than the copy itself.
    core_paint::raster::Framebuffer fb = std::move(spare_);
    fb.width = w;
    fb.height = h;
    if (w == width && h == height) {
      fb.pixels.assign(rgba.begin(), rgba.end());
    } else {
      fb.pixels.resize(static_cast<std::size_t>(w) * h * 4);
      for (std::uint32_t y = 0; y < h; ++y)
        std::copy_n(rgba.data() + static_cast<std::size_t>(y) * width * 4, static_cast<std::size_t>(w) * 4,
                    fb.pixels.data() + static_cast<std::size_t>(y) * w * 4);
    }
    core_paint::layers::LayerTree tree;
    tree.width = w;
    tree.height = h;
    tree.layers.push_back(core_paint::layers::Layer::from_raster(std::move(fb), 0, 0));
    PresentOutcome outcome = renderer_.present(tree);
    if (tree.layers.front().content) spare_ = std::move(*tree.layers.front().content);
    return outcome;
  }

  PresentOutcome present_list(std::span<const core_paint::DisplayItem> items, std::uint32_t width,
                              std::uint32_t height) override {
    // The system fonts are read and parsed again for every frame; files that
    // do not parse are left out.
    std::vector<core_paint::raster::FontRef> fonts;
    for (const auto& file : engine_shot::system_font_chain()) {
      auto parsed = engine_shot::parse_fonts(std::span(&file, 1));
      if (!parsed) continue;
      for (auto& font : engine_shot::paint_fonts(*parsed)) fonts.push_back(std::move(font));
    }
    return renderer_.present_list(items, fonts, std::min(width, renderer_.width()),
                                  std::min(height, renderer_.height()));
  }

  PresentOutcome present_boxes(std::span<const core_paint::DisplayItem> items, std::uint32_t width,
                               std::uint32_t height) override {
    return renderer_.present_boxes(items, std::min(width, renderer_.width()), std::min(height, renderer_.height()));
  }

 private:
  core_gpu::SurfaceRenderer renderer_;
  core_paint::raster::Framebuffer spare_;
};

}  // namespace

void start(SurfaceSetUp set_up) {
  auto* channel = new Channel;
  Channel* none = nullptr;
  if (FRAMES.load() != nullptr) {
    delete channel;
    return;
  }
  g_set_up = std::move(set_up);
  if (!FRAMES.compare_exchange_strong(none, channel)) {
    delete channel;
    return;
  }
  std::thread(pump, channel).detach();
}

SurfaceSetUp window_surface(platform::NativeWindow window) {
  const core_gpu::WindowHandle handle{core_gpu::WindowHandle::Kind::Xlib, window.display, window.window};
  return [handle](std::uint32_t w, std::uint32_t h) -> std::unique_ptr<Surface> {
    auto renderer = core_gpu::SurfaceRenderer::new_async(handle, w, h).get();
    if (!renderer) return nullptr;
    return std::make_unique<GpuSurface>(std::move(*renderer));
  };
}

void init() {
  if (!env_set("TOLVAR_GPU_VIEW")) return;
  auto window = platform::create_plain_window("gpu-view", "Tolvar GPU view", 1024, 768);
  if (!window) return line("window creation failed: " + window.error());
  start(window_surface(*window));
  line("enabled (window open, waiting for engine frames)");
}

void publish_frame(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  Channel* channel = FRAMES.load(std::memory_order_acquire);
  if (!channel) return;
  // A full slot drops the new frame (a waiting frame is never replaced), so
  // no copy is made for it: while the preview is slower than the engine most
  // frames end here, and whole pages run to tens of megabytes.
  {
    std::lock_guard guard(channel->mutex);
    if (channel->slot || channel->receiver_gone) return;
  }
  Frame frame{std::vector<std::uint8_t>(pixels.begin(), pixels.end()), width, height};
  std::lock_guard guard(channel->mutex);
  if (channel->slot || channel->receiver_gone) return;  // filled by another thread meanwhile
  channel->slot = std::move(frame);
  channel->ready.notify_one();
}

std::vector<core_paint::DisplayItem> demo_boxes(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  std::vector<core_paint::DisplayItem> items;
  items.emplace_back(core_paint::SolidRect{Rect{0, 0, w, h}, Color{245, 246, 248, 255}});
  items.emplace_back(core_paint::RoundRect{Rect{40, 40, w - 80, 120}, Color{30, 90, 200, 255}, Radii::all(20)});
  items.emplace_back(core_paint::SolidRect{Rect{80, 200, 200, 140}, Color{220, 60, 60, 200}});
  items.emplace_back(core_paint::RoundRect{Rect{220, 260, 220, 160}, Color{40, 180, 90, 200}, Radii::all(28)});
  items.emplace_back(
      core_paint::RoundRing{Rect{60, 200, w - 120, h - 260}, Radii::all(24), 4, Color{20, 20, 20, 255}});
  return items;
}

std::vector<core_paint::DisplayItem> demo_page(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  std::vector<core_paint::DisplayItem> items;
  items.emplace_back(core_paint::SolidRect{Rect{0, 0, w, h}, Color{238, 240, 244, 255}});
  items.emplace_back(
      core_paint::BoxShadow{Rect{60, 60, w - 120, h - 140}, Color{0, 0, 0, 90}, Radii::all(18), 22, false, {}});
  items.emplace_back(core_paint::RoundRect{Rect{60, 60, w - 120, h - 140}, Color{255, 255, 255, 255}, Radii::all(18)});
  core_paint::LinearGradient gradient;
  gradient.rect = Rect{84, 84, w - 168, 44};
  gradient.angle = 90;
  gradient.stops = {{0.0f, Color{80, 140, 255, 255}}, {1.0f, Color{180, 80, 255, 255}}};
  gradient.radius = Radii::all(10);
  items.emplace_back(std::move(gradient));
  auto pixels = std::make_shared<std::vector<std::uint8_t>>();
  pixels->reserve(24 * 16 * 4);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 24; ++x)
      pixels->insert(pixels->end(), {static_cast<std::uint8_t>(255 * x / 24), static_cast<std::uint8_t>(255 * y / 16),
                                     160, 255});
  items.emplace_back(core_paint::Image{Rect{84, 150, 120, 90}, 24, 16, std::move(pixels), Radii::all(8)});
  core_paint::Text text;
  text.rect = Rect{220, 170, 300, 40};
  text.text = "Unified GPU renderer";
  text.color = Color{20, 24, 32, 255};
  text.size = 26;
  text.family = core_paint::FontFamily{core_paint::FontFamily::Kind::Sans, 0};
  items.emplace_back(std::move(text));
  return items;
}

}  // namespace browser_lib::gpu_view
