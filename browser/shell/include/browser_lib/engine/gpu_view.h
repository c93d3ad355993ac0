#pragma once
// The GPU preview window: when TOLVAR_GPU_VIEW is set at start-up, a second
// window shows every frame the engine session thread paints, presented by
// the GPU compositor on a window surface (or built-in demonstration content
// when TOLVAR_GPU_LIST_DEMO or TOLVAR_GPU_RASTER_DEMO is set). Frames travel
// through a one-slot channel to a pump thread, which hands each one to the
// main thread and waits until it has been presented. Reports go to standard
// error as "gpu-view: ..." lines.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "browser_lib/platform/native_window.h"
#include "core_paint/display_list.h"

namespace browser_lib::gpu_view {

// Opens the preview when TOLVAR_GPU_VIEW is set (an empty value counts);
// main thread, once, from the application's setup step.
void init();

// Offers a frame (RGBA8, rows top-down) to the preview without waiting: no
// copy while the preview is off; a frame that finds the slot full is dropped.
void publish_frame(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

// The demonstration contents for a W x H frame.
std::vector<core_paint::DisplayItem> demo_boxes(std::uint32_t width, std::uint32_t height);
std::vector<core_paint::DisplayItem> demo_page(std::uint32_t width, std::uint32_t height);

// presented (true), declined (false: the surface gave nothing to draw into)
// or an error text.
using PresentOutcome = std::expected<bool, std::string>;

// The main thread's presenter on the preview's surface.
class Surface {
 public:
  virtual ~Surface() = default;
  // Reconfigures for a new frame size (ignores a zero side).
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  // The engine frame as one layer at (0, 0).
  virtual PresentOutcome present(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) = 0;
  // A display list through the compositor, with the system fonts.
  virtual PresentOutcome present_list(std::span<const core_paint::DisplayItem> items, std::uint32_t width,
                                      std::uint32_t height) = 0;
  // Boxes rasterised straight into the surface.
  virtual PresentOutcome present_boxes(std::span<const core_paint::DisplayItem> items, std::uint32_t width,
                                       std::uint32_t height) = 0;
};
// Sets a surface up for a first frame of width x height; nothing on failure.
using SurfaceSetUp = std::function<std::unique_ptr<Surface>(std::uint32_t width, std::uint32_t height)>;

// The set-up that init uses for its window: a GPU compositor on the window's
// Vulkan surface, configured for the first frame's size (nothing when no
// usable surface, device or format can be had).
SurfaceSetUp window_surface(platform::NativeWindow window);

// Turns the preview on over `set_up` (what init does once its window stands;
// tests pass a fake): sets the frame slot once and starts the pump thread.
// A second call changes nothing.
void start(SurfaceSetUp set_up);

}  // namespace browser_lib::gpu_view
