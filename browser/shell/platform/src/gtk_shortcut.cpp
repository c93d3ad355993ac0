// Global shortcuts on libkeybinder-3.0 (X11 key grabs).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <set>

#include "browser_lib/platform/global_shortcut.h"

namespace browser_lib::platform {
namespace {

// Grabs key combinations on the X11 display and reports each press to one handler.
// register_global_shortcut translates the accelerator with accelerator_to_gtk, binds it through
// keybinder and records its text; on_key later receives that same text and passes it on. The menu
// code uses the same translation for its own shortcuts. Presses that come while no handler is set
// are dropped.
std::function<void(std::string_view, KeyState)> g_handler;
// Holds the accelerators as the caller spelled them, so unregistering and asking need the same
// spelling.
std::set<std::string, std::less<>> g_registered;

void on_key(const char*, void* data) {
  // keybinder reports presses only.
  const auto* shortcut = static_cast<const std::string*>(data);
  if (g_handler) g_handler(*shortcut, KeyState::pressed);
}

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

}  // namespace

// Reads the text part by part: each part before a plus sign must be a known modifier and the last
// one a key. CmdOrCtrl+Shift+Tab gives <Primary><Shift>Tab. Names are case-sensitive, and anything
// unknown gives an empty string, which callers treat as invalid.
std::string accelerator_to_gtk(std::string_view accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  while (true) {
    // The search starts at index 1, so a modifier part is never empty. In Ctrl+ the rest after the
    // sign is empty, becomes the key and matches nothing.
    const auto plus = rest.find('+', 1);
    const std::string_view part = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
          {",", "comma"}, {"=", "equal"}, {"-", "minus"}, {"[", "bracketleft"}, {"]", "bracketright"},
          {"Tab", "Tab"}, {"Escape", "Escape"}, {"Esc", "Escape"}, {"Space", "space"}, {"Enter", "Return"},
          {"Plus", "plus"},
      };
      for (const auto& [name, key] : kKeys)
        if (part == name) return out + std::string(key);
      if (part.size() == 1 && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z') ||
                               (part[0] >= '0' && part[0] <= '9'))) {
        // Letters go out in lower case, so K gives k; Shift has to be named as a modifier.
        return out + static_cast<char>(part[0] >= 'A' && part[0] <= 'Z' ? part[0] - 'A' + 'a' : part[0]);
      }
      if (part.size() >= 2 && part[0] == 'F' && part.find_first_not_of("0123456789", 1) == std::string_view::npos)
        return out + std::string(part);
      return {};
    }
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Cmd" || part == "Command") {
      out += "<Primary>";
    } else if (part == "Ctrl" || part == "Control") {
      out += "<Control>";
    } else if (part == "Shift") {
      out += "<Shift>";
    } else if (part == "Alt" || part == "Option") {
      out += "<Alt>";
    } else if (part == "Super" || part == "Meta") {
      out += "<Super>";
    } else {
      return {};
    }
    rest = rest.substr(plus + 1);
  }
}

void set_global_shortcut_handler(std::function<void(std::string_view, KeyState)> handler) {
  g_handler = std::move(handler);
}

std::expected<void, std::string> register_global_shortcut(std::string_view shortcut) {
  if (!x11_display()) return std::unexpected("global shortcuts need an X11 display");
  static bool initialised = false;
  // keybinder is set up once, and only after the X11 check above has passed.
  if (!initialised) {
    keybinder_init();
    initialised = true;
  }
  if (g_registered.contains(shortcut)) return std::unexpected("shortcut already registered");
  const std::string keystring = accelerator_to_gtk(shortcut);
  if (keystring.empty()) return std::unexpected("unknown shortcut " + std::string(shortcut));
  // on_key reads this copy on each press, so the binding owns it and the callback given below
  // deletes it.
  auto* data = new std::string(shortcut);  // lives while bound
  if (!keybinder_bind_full(keystring.c_str(), on_key, data, [](void* p) { delete static_cast<std::string*>(p); }))
    return std::unexpected("cannot grab " + std::string(shortcut));
  // Recorded only once the grab has succeeded, so a refused shortcut can be tried again.
  g_registered.emplace(shortcut);
  return {};
}

std::expected<void, std::string> unregister_global_shortcut(std::string_view shortcut) {
  auto it = g_registered.find(shortcut);
  if (it == g_registered.end()) return std::unexpected("shortcut not registered");
  // Translating the same text again gives the same key string that was bound.
  const std::string keystring = accelerator_to_gtk(shortcut);
  keybinder_unbind_all(keystring.c_str());
  g_registered.erase(it);
  return {};
}

bool global_shortcut_registered(std::string_view shortcut) { return g_registered.contains(shortcut); }

}  // namespace browser_lib::platform
