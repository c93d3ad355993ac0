#pragma once
// The desktop application: one GtkApplication on the application identifier,
// unique per user session (a second launch hands its arguments to the running
// instance over the session bus and exits). The X11 backend is preferred, so
// that global shortcuts work, also under XWayland.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::platform {

struct ApplicationHooks {
  // Runs once on the main thread when the event loop is ready; an error ends
  // start-up.
  std::function<std::expected<void, std::string>()> setup;
  // Runs in the running instance for every later launch: its arguments (the
  // first is the program path) and its working directory.
  std::function<void(const std::vector<std::string>& args, const std::filesystem::path& cwd)> second_instance;
};

// False when no display can be opened (no desktop session, no Xvfb).
bool init_toolkit();

// Runs the application until its event loop ends; returns the exit status.
// `init_toolkit` must have succeeded.
int run_application(std::string_view app_id, int argc, char** argv, ApplicationHooks hooks);

// Ends the event loop; `run_application` then returns `status`.
void quit_application(int status = 0);

// Keeps the application running without any window while held (the tray).
void hold_application(bool held);

// The regular policy shows the browser windows in the task bar (the Dock's
// counterpart), the accessory policy skips them there.
enum class ActivationPolicy { regular, accessory };
void set_activation_policy(ActivationPolicy policy);
// The default icon of every window (the Dock icon's counterpart), from PNG
// bytes; bytes that are no image change nothing.
void set_default_window_icon(std::string_view png);
// The same from `width` x `height` pixels of 8-bit RGBA, rows top to bottom;
// the pixels are used in place, so they must outlive the application.
void set_default_window_icon_rgba(std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace browser_lib::platform
