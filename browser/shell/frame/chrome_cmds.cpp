/*
 * Hides windows to the tray and brings them back, counts the requests for the Escape shortcut and
 * picks the icon for an accent. The activation policy follows the windows: accessory once no other
 * browser window is known to be visible, regular before one is shown again. Tray choices reuse
 * show_from_tray, and a press of the global shortcut is broadcast as an event.
 */
#include "browser_lib/frame/chrome_cmds.h"

#include "accent_icons.h"
#include "browser_lib/platform/application.h"
#include "browser_lib/platform/tray.h"
#include "browser_lib/platform/webviews.h"
#include "browser_lib/frame/windows.h"

namespace browser_lib::chrome_cmds {

// Captures not yet released: the shortcut is registered on the step from 0 to 1 and removed on the
// step from 1 to 0.
std::atomic<std::int32_t> ESCAPE_REFS{0};

std::expected<void, std::string> hide_to_tray(std::string_view calling_window) {
  if (auto hidden = platform::hide_window(calling_window); !hidden) return hidden;
  for (const auto& other : platform::browser_windows()) {
    // One other visible window is enough to keep the regular policy. A window whose visibility
    // cannot be read counts as hidden.
    if (other != calling_window && platform::window_visible(other).value_or(false)) return {};
  }
  platform::set_activation_policy(platform::ActivationPolicy::accessory);
  return {};
}

std::expected<void, std::string> show_from_tray() {
  platform::set_activation_policy(platform::ActivationPolicy::regular);
  std::string window = windows::MAIN_WINDOW;
  if (!platform::window_exists(window)) {
    const auto open = platform::browser_windows();
    // A newly built window skips the show, unminimize and focus steps below.
    if (open.empty()) return windows::build_browser_window(windows::MAIN_WINDOW);
    window = open.front();
  }
  if (auto shown = platform::show_window(window); !shown) return shown;
  if (auto restored = platform::unminimize_window(window); !restored) return restored;
  return platform::focus_window(window);
}

ShortcutOps platform_shortcuts() { return {platform::register_global_shortcut, platform::unregister_global_shortcut}; }

void escape_capture(bool active, const ShortcutOps& ops) {
  if (active) {
    if (ESCAPE_REFS.fetch_add(1) == 0) (void)ops.register_shortcut(ESCAPE_SHORTCUT);
    return;
  }
  if (ESCAPE_REFS.fetch_sub(1) > 1) return;
  // A release without a capture takes the count from 0 to -1; the reset lets the next capture
  // start from 0 and register again.
  ESCAPE_REFS.exchange(0);
  (void)ops.unregister_shortcut(ESCAPE_SHORTCUT);
}

std::string_view accent_icon(std::string_view accent, bool dark) {
  static constexpr std::string_view kAccents[] = {"sky", "rose", "amber", "violet", "emerald"};
  std::size_t pair = 5;  // the default pair
  for (std::size_t i = 0; i < 5; ++i)
    if (accent == kAccents[i]) pair = i;
  // Dark amber is 2 * 2 + 1 = 5; an unknown accent in light mode is 5 * 2 = 10.
  return icons::accent_png(pair * 2 + (dark ? 1 : 0));
}

std::string_view tray_icon() { return accent_icon("", true); }

std::expected<void, std::string> set_accent_icon(std::string_view accent, bool dark) {
  const std::string_view image = accent_icon(accent, dark);
  // A missing tray is no error, but a failed tray update returns before the window icon changes.
  if (platform::tray_exists(TRAY_ID)) {
    if (auto set = platform::set_tray_image(TRAY_ID, image); !set) return set;
  }
  set_dock_icon(image);
  return {};
}

void set_dock_icon(std::string_view bytes) { platform::set_default_window_icon(bytes); }

void on_tray_menu(std::string_view id) {
  if (id == "show") {
    (void)show_from_tray();
  } else if (id == "new-tab") {
    (void)show_from_tray();
    (void)platform::emit_to(windows::MAIN_UI_WEBVIEW, "new-tab", "null");
  } else if (id == "quit") {
    platform::quit_application(0);
  }
}

// Releasing the key is ignored, so it does not send a second event.
void on_global_shortcut(std::string_view, platform::KeyState state) {
  if (state == platform::KeyState::pressed) platform::emit_all("tolvar:escape", "null");
}

}  // namespace browser_lib::chrome_cmds
