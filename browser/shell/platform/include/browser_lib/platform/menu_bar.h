#pragma once
// The application's menu bar: a GMenu model with `app.<id>` actions, shown
// where the desktop shows application menu bars and never inside a window.
// Accelerators work in every browser window, also while a webview has the
// focus.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::platform {

// The toolkit's counterparts of the standard items.
enum class StandardItem { about, quit, close_window, undo, redo, cut, copy, paste, select_all, minimize, maximize };

struct MenuEntry {
  enum class Kind { action, standard, separator };
  Kind kind = Kind::separator;
  std::string id;     // action: the item's id (its action name)
  std::string label;  // empty for a standard item: the toolkit's label
  std::optional<std::string> accelerator;
  StandardItem standard = StandardItem::about;
};

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

// Checks an action item as the toolkit would create it: an id usable as an
// action name and, when given, an accelerator the toolkit can parse.
std::expected<void, std::string> check_action_item(const MenuEntry& entry);

// Installs the menu bar (replacing any earlier one); the about dialog shows
// `product_name`.
std::expected<void, std::string> install_menu_bar(const std::vector<Submenu>& menus, std::string_view product_name);

// Menu events of the whole application (menu bar and tray): the chosen item's id.
void add_menu_event_handler(std::function<void(std::string_view id)> handler);
// Delivers a menu event as if the item had been chosen (the platform's own code).
void dispatch_menu_event(std::string_view id);

}  // namespace browser_lib::platform
