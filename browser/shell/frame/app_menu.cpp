/*
 * Builds the menu bar from a fixed table and turns a chosen entry back into an event for the
 * interface. The table goes through create_menu_items, which gives each action to a callback for
 * approval, and build_app_menu then installs the outcome and registers on_menu_event. Action ids
 * carry an "mb-" prefix that is added when the table is made and cut off again when an event
 * arrives, so both ends must change together. The interface gets the bare action name as the
 * payload of a "menu-action" event.
 */
#include "browser_lib/frame/app_menu.h"

#include <nlohmann/json.hpp>

#include "browser_lib/platform/webviews.h"
#include "browser_lib/frame/windows.h"

namespace browser_lib {
namespace {

using platform::MenuEntry;
using platform::StandardItem;
using Kind = MenuEntry::Kind;

// The name "find" becomes the id "mb-find". Without a third argument the entry has no shortcut, as
// with Memory and Research.
MenuEntry action(std::string name, std::string label, std::optional<std::string> accel = std::nullopt) {
  return {Kind::action, "mb-" + name, std::move(label), std::move(accel)};
}
MenuEntry standard(StandardItem item, std::string label = {}) {
  return {Kind::standard, {}, std::move(label), std::nullopt, item};
}
// Relies on the defaults of MenuEntry to mean a separator; another default kind there would change
// these entries.
MenuEntry separator() { return {}; }

}  // namespace

// An action's name is what the interface receives, so renaming one here needs the same change in
// its "menu-action" listener. The label plays no part in the event.
std::vector<platform::Submenu> app_menu_table() {
  // Hide, Hide Others, Show All and the Services menu have no counterpart on
  // this desktop and are left out.
  return {
      {"Tolvar Browser",
       {standard(StandardItem::about, "About Tolvar Browser"), separator(),
        action("settings", "Settings\u2026", "CmdOrCtrl+,"), separator(), standard(StandardItem::quit)}},
      {"File",
       {action("new-tab", "New Tab", "CmdOrCtrl+T"), action("new-private-tab", "New Private Tab", "CmdOrCtrl+Shift+P"),
        action("new-window", "New Window", "CmdOrCtrl+N"), separator(),
        action("open-file", "Open File\u2026", "CmdOrCtrl+O"), separator(),
        action("reopen-tab", "Reopen Closed Tab", "CmdOrCtrl+Shift+T"), separator(),
        action("close-tab", "Close Tab", "CmdOrCtrl+W"), standard(StandardItem::close_window, "Close Window")}},
      {"Edit",
       {standard(StandardItem::undo), standard(StandardItem::redo), separator(), standard(StandardItem::cut),
        standard(StandardItem::copy), standard(StandardItem::paste), standard(StandardItem::select_all), separator(),
        action("find", "Find in Page\u2026", "CmdOrCtrl+F"), action("location", "Open Location\u2026", "CmdOrCtrl+L")}},
      {"View",
       {action("reload", "Reload", "CmdOrCtrl+R"), action("reader", "Toggle Reader Mode", "CmdOrCtrl+Shift+R"),
        separator(), action("zoom-in", "Zoom In", "CmdOrCtrl+="), action("zoom-out", "Zoom Out", "CmdOrCtrl+-"),
        action("zoom-reset", "Actual Size", "CmdOrCtrl+0"), separator(), action("next-tab", "Next Tab", "Ctrl+Tab"),
        action("prev-tab", "Previous Tab", "Ctrl+Shift+Tab"), action("group", "Group Active Tab", "CmdOrCtrl+Shift+G"),
        separator(), action("palette", "Command Palette\u2026", "CmdOrCtrl+K"),
        action("vertical-tabs", "Toggle Vertical Tabs", "CmdOrCtrl+Shift+B")}},
      {"History",
       {action("back", "Back", "CmdOrCtrl+["), action("forward", "Forward", "CmdOrCtrl+]"), separator(),
        action("history", "Show All History", "CmdOrCtrl+Y")}},
      {"Bookmarks",
       {action("bookmark", "Bookmark This Page\u2026", "CmdOrCtrl+D"),
        action("bookmarks", "Show Bookmarks", "CmdOrCtrl+Shift+O"), separator(),
        action("downloads", "Downloads", "CmdOrCtrl+Shift+J"), action("memory", "Memory"),
        action("research", "Research")}},
      {"Window", {standard(StandardItem::minimize), standard(StandardItem::maximize)}},
  };
}

// Returns a new table in the same order and leaves the argument as it is. A refused accelerator
// costs an action its shortcut, not its place in the menu; an action refused without one ends the
// build, and the menus made so far are dropped.
std::expected<std::vector<platform::Submenu>, std::string> create_menu_items(const std::vector<platform::Submenu>& table,
                                                                             const CreateItem& create) {
  std::vector<platform::Submenu> out;
  for (const auto& menu : table) {
    platform::Submenu built{menu.title, {}};
    for (const auto& entry : menu.entries) {
      // Standard items and separators are copied unchanged, so the callback needs to handle
      // actions only.
      if (entry.kind != Kind::action) {
        built.entries.push_back(entry);
        continue;
      }
      auto item = create(entry);
      // If "mb-find" is refused with CmdOrCtrl+F, it is offered once more with no accelerator. An
      // entry that had none is not retried, as the second call would equal the first.
      if (!item && entry.accelerator) {
        MenuEntry bare = entry;
        bare.accelerator.reset();
        item = create(bare);
      }
      // After a retry this is the error of the bare entry; the first one has been overwritten.
      if (!item) return std::unexpected(item.error());
      built.entries.push_back(*item);
    }
    out.push_back(std::move(built));
  }
  return out;
}

// Gives "reload" for "mb-reload" and nothing for an id without the prefix; the 3 below is the
// prefix's length.
std::optional<std::string> menu_action(std::string_view id) {
  if (!id.starts_with("mb-")) return std::nullopt;
  return std::string(id.substr(3));
}

// Ids without the prefix are ignored. The name is dumped as JSON, so the payload is a quoted
// string, and a failed send is dropped because a menu click has no caller to tell.
void on_menu_event(std::string_view id) {
  if (auto name = menu_action(id))
    (void)platform::emit_to(windows::MAIN_UI_WEBVIEW, "menu-action", nlohmann::json(*name).dump());
}

std::expected<void, std::string> build_app_menu() {
  // The callback hands an accepted entry back unchanged, so the platform check only decides which
  // accelerators survive.
  auto menus = create_menu_items(app_menu_table(), [](const MenuEntry& entry) -> std::expected<MenuEntry, std::string> {
    if (auto ok = platform::check_action_item(entry); !ok) return std::unexpected(ok.error());
    return entry;
  });
  if (!menus) return std::unexpected(menus.error());
  // The handler is added after this step, so a failed installation leaves no handler behind.
  if (auto installed = platform::install_menu_bar(*menus, windows::WINDOW_TITLE); !installed) return installed;
  platform::add_menu_event_handler(on_menu_event);
  return {};
}

}  // namespace browser_lib
