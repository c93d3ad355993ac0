#pragma once
// Plain native windows without a webview, for drawing with the GPU, and the
// main-loop facilities their presenter needs.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace browser_lib::platform {

// An X11 window: the Xlib display and the window id.
struct NativeWindow {
  void* display = nullptr;
  std::uint64_t window = 0;
};

// Builds and shows a plain window (main thread): title, inner size in logical
// pixels, labelled `label`; the toolkit never paints into it. Closing it only
// hides it. Fails without an X11 display.
std::expected<NativeWindow, std::string> create_plain_window(std::string_view label, std::string_view title,
                                                             int width, int height);

// Queues `work` onto the main loop; `work` is destroyed after it ran, or
// without running when the loop drops it. False when it cannot be queued.
bool post_task_to_main(std::function<void()> work);

// Calls `tick` from the main loop every `interval_ms` until it returns false.
void add_main_loop_timer(unsigned interval_ms, std::function<bool()> tick);

// Runs one iteration of the main loop on the calling thread (tests that have
// no running application).
bool iterate_main_loop(bool may_block);

}  // namespace browser_lib::platform
