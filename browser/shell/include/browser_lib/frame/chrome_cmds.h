#pragma once
// The window-chrome commands: hiding to the tray and showing again, the
// reference-counted Escape capture, the accent icons of the tray and of the
// windows (the Dock icon's counterpart), and the tray-menu and Escape handlers.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "browser_lib/platform/global_shortcut.h"

namespace browser_lib::chrome_cmds {

inline constexpr const char* TRAY_ID = "main";
inline constexpr const char* ESCAPE_SHORTCUT = "Escape";

// Escape captures held; never below 0.
extern std::atomic<std::int32_t> ESCAPE_REFS;

std::expected<void, std::string> hide_to_tray(std::string_view calling_window);
// Shows "main", else the first browser window; with none left (the tray kept
// the application alive) builds "main" again.
std::expected<void, std::string> show_from_tray();

// How the capture reaches the global shortcut (tests give their own).
struct ShortcutOps {
  std::function<std::expected<void, std::string>(std::string_view)> register_shortcut;
  std::function<std::expected<void, std::string>(std::string_view)> unregister_shortcut;
};
ShortcutOps platform_shortcuts();
void escape_capture(bool active, const ShortcutOps& ops = platform_shortcuts());

// The accent image: one of twelve embedded 256×256 RGBA PNG files.
std::string_view accent_icon(std::string_view accent, bool dark);
// The start-up tray image (the default dark accent image).
std::string_view tray_icon();
std::expected<void, std::string> set_accent_icon(std::string_view accent, bool dark);
// The windows' default icon from image bytes (bytes that are no image change nothing).
void set_dock_icon(std::string_view bytes);

// Handlers installed by start-up.
void on_tray_menu(std::string_view id);
void on_global_shortcut(std::string_view shortcut, platform::KeyState state);

}  // namespace browser_lib::chrome_cmds
