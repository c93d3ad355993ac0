// The UI capability resolved into its table, and the decision for one call.
#include "browser_lib/ui_host/permissions.h"

#include <array>
#include <cstdio>

#include "browser_lib/platform/random.h"

namespace browser_lib::permissions {
namespace {

// One plugin of the list in build(), with the commands that its pages may call.
struct PluginCommands {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// Keys named by two permissions of the capability ("plugin:window|is_maximized" by three).
bool twice(std::string_view plugin, std::string_view command) {
  if (plugin == "autostart" || plugin == "webview") return true;
  if (plugin == "dialog") return command == "open" || command == "save";
  if (plugin == "opener") return command == "reveal_item_in_dir";
  if (plugin == "process") return command == "restart";
  if (plugin == "window") {
    // For windows the list names the exceptions, so a window command added to build() gets two
    // grants unless it is entered here as well.
    for (std::string_view once : {"close", "destroy", "hide", "set_focus", "set_theme", "set_title", "show",
                                  "start_dragging", "unminimize"}) {
      if (command == once) return false;
    }
    return true;
  }
  return false;
}

// Expands the list below into one key per command, such as "plugin:window|close", each holding
// copies of the same grant. Repeats do not change a verdict; they show in the number of grants
// that decide() returns and in grant_count().
Table build() {
  const std::vector<PluginCommands> granted = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "framework_version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      // open_path: the downloads page's "Open", limited by the opener to finished downloads.
      {"opener", {"open_url", "reveal_item_in_dir", "open_path"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      // set_theme: the theme chosen in the settings draws the window dark or light.
      {"window",
       {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "destroy",
        "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus",
        "set_theme", "set_title", "show", "start_dragging", "theme", "title", "toggle_maximize", "unminimize"}},
  };
  // The grant covers local pages only, so its remote pattern stays empty. The window labels come
  // first and the webview labels second; swapping them would change which callers fit.
  const Grant ui{true, {}, {"main", "win-*"}, {"chrome", "chrome-*"}, std::nullopt};
  Table table;
  for (const auto& [plugin, commands] : granted) {
    for (std::string_view command : commands) {
      auto& grants = table.allowed["plugin:" + std::string(plugin) + "|" + std::string(command)];
      std::size_t copies = twice(plugin, command) ? 2 : 1;
      if (plugin == "window" && command == "is_maximized") copies = 3;
      // assign() replaces what the key held, so listing a command twice by mistake would not add
      // grants.
      grants.assign(copies, ui);
    }
  }
  table.global_scopes["opener"] = Scope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
  return table;
}

// The origin must fit first, and then one matching label is enough, of either the webview or the
// window. Window "win-" with webview "x" passes through "win-*". A grant without label patterns
// fits nobody.
bool fits(const Grant& grant, bool local, std::string_view page_url, std::string_view window,
          std::string_view webview) {
  if (grant.local != local) return false;
  // The page address is compared only for remote pages; a local page is settled by the flag alone.
  if (!local && !glob_match(grant.remote_pattern, page_url)) return false;
  for (const auto& pattern : grant.webviews)
    if (glob_match(pattern, webview)) return true;
  for (const auto& pattern : grant.windows)
    if (glob_match(pattern, window)) return true;
  return false;
}

}  // namespace

// Matches the whole label with case kept, and "*" stands for any run of characters, the empty one
// included. An empty pattern fits only an empty label.
bool glob_match(std::string_view pattern, std::string_view label) {
  // Greedy matching with one backtrack point per "*": linear enough for labels.
  std::size_t p = 0, s = 0, star = std::string_view::npos, resume = 0;
  while (s < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing. Its place and the current label position are remembered
      // in case the rest does not fit.
      star = p++;
      resume = s;
    } else if (p < pattern.size() && pattern[p] == label[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and the rest of the pattern is
      // tried again. For "a*b*c" and "aXbYc" the first star grows to "X" and the second to "Y".
      // Earlier stars need no second try, since their part already matched as early as possible.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up here, so what remains of the pattern may only have been stars. That is
  // why "win-*" fits "win-" but "chrome-*" does not fit "chrome".
  return p == pattern.size();
}

// Built on the first call and constant afterwards, so grant pointers that decide() takes from this
// table stay valid until the program ends.
const Table& table() {
  static const Table built = build();
  return built;
}

std::size_t grant_count(const Table& table) {
  std::size_t count = 0;
  for (const auto& [key, grants] : table.allowed) count += grants.size();
  return count;
}

bool is_local(std::string_view page_url) {
  if (page_url == "tolvar://localhost" || page_url.starts_with("tolvar://localhost/")) return true;
#ifdef TOLVAR_DEV_ORIGIN
  if (page_url == "http://localhost:1430" || page_url.starts_with("http://localhost:1430/")) return true;
#endif
  return false;
}

// The result is either the refusal text or the grants that fit. An empty list is still a
// permission, as for a local "history_stats", so callers must test has_value() and not the size.
// The pointers lead into the given table and last only as long as its grant lists stay unchanged.
std::expected<std::vector<const Grant*>, std::string> decide(const Table& table, std::string_view command,
                                                             std::string_view window, std::string_view webview,
                                                             std::string_view page_url) {
  const std::string refusal = "Command " + std::string(command) + " not allowed by ACL";
  const bool local = is_local(page_url);
  const std::string key(command);
  // Denials come first and ignore origin and labels, so one entry under the key outweighs any
  // number of allowed grants.
  if (auto denied = table.denied.find(key); denied != table.denied.end() && !denied->second.empty()) {
    return std::unexpected(refusal);
  }
  std::vector<const Grant*> grants;
  if (auto allowed = table.allowed.find(key); allowed != table.allowed.end()) {
    for (const auto& grant : allowed->second)
      if (fits(grant, local, page_url, window, webview)) grants.push_back(&grant);
  }
  // A grant is needed for plugin commands, for application commands once app_permission_set is on,
  // and for whatever a remote page sends. A local application command passes without one, even
  // when its name is unknown; not_found() has the text for that case.
  const bool required = command.starts_with("plugin:") || table.app_permission_set || !local;
  // CHANNEL_FETCH passes here without a grant, even from a web page, but a denied entry above
  // would still stop it.
  if (required && grants.empty() && command != CHANNEL_FETCH) return std::unexpected(refusal);
  return grants;
}

Route route(std::string_view command) {
  if (!command.starts_with("plugin:")) return {false, {}, std::string(command)};
  const std::string_view rest = command.substr(7);
  const std::size_t bar = rest.find('|');
  // Without a bar the whole rest is the target: "plugin:event" gives "event" and an empty command.
  if (bar == std::string_view::npos) return {true, std::string(rest), {}};
  const std::string_view after = rest.substr(bar + 1);
  return {true, std::string(rest.substr(0, bar)), std::string(after.substr(0, after.find('|')))};
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

const std::string& invocation_key() {
  // The lambda runs once, on the first call, so each later caller in this process sees the same
  // key.
  static const std::string key = [] {
    std::array<unsigned char, 16> bytes{};
    platform::random::fill(bytes);
    std::string hex;
    for (auto b : bytes) {
      constexpr char digits[] = "0123456789abcdef";
      // The high half goes first, so the byte 0xA7 becomes "a7". The bytes are unsigned, which
      // keeps the shifted index within 0 to 15.
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    return hex;
  }();
  return key;
}

}  // namespace browser_lib::permissions
