#pragma once
// The application menu: seven menus with 27 action items, each sending
// "menu-action" with its action name to the main window's interface.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_lib/platform/menu_bar.h"

namespace browser_lib {

// The menu bar as built: the seven menus in order (action items carry their
// accelerators as written).
std::vector<platform::Submenu> app_menu_table();

// Creates each item the way `build_app_menu` does: an action item whose
// creation with its accelerator fails is created once more without one.
// `create` returns the item as created, or the error.
using CreateItem = std::function<std::expected<platform::MenuEntry, std::string>(const platform::MenuEntry&)>;
std::expected<std::vector<platform::Submenu>, std::string> create_menu_items(const std::vector<platform::Submenu>& table,
                                                                             const CreateItem& create);

// The action name of a chosen item's id ("mb-" + name), else nullopt.
std::optional<std::string> menu_action(std::string_view id);

// Builds and installs the menu bar and registers the menu-event handler.
std::expected<void, std::string> build_app_menu();
void on_menu_event(std::string_view id);

}  // namespace browser_lib
