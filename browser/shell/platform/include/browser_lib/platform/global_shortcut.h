#pragma once
// System-wide shortcuts (libkeybinder-3.0). They need an X11 display (also
// XWayland); a pure Wayland session grabs nothing and every registration is
// an error.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace browser_lib::platform {

enum class KeyState { pressed, released };
// One handler for every shortcut: the shortcut text and the key state.
void set_global_shortcut_handler(std::function<void(std::string_view shortcut, KeyState state)> handler);
// `shortcut` in the framework's accelerator syntax ("Escape", "CmdOrCtrl+K").
std::expected<void, std::string> register_global_shortcut(std::string_view shortcut);
std::expected<void, std::string> unregister_global_shortcut(std::string_view shortcut);
bool global_shortcut_registered(std::string_view shortcut);

// "CmdOrCtrl+Shift+T" -> "<Primary><Shift>t"; nullopt-like empty text when a
// part is unknown.
std::string accelerator_to_gtk(std::string_view accelerator);

}  // namespace browser_lib::platform
