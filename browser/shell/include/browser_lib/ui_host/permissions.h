#pragma once
// The UI command permissions: the one capability's resolved table (the plugin
// commands the UI pages of the browser windows may call) and the decision
// taken for every IPC call before any command body runs.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_lib::permissions {

// "*" is any run of characters (none included); every other character stands
// for itself; case-sensitive, over the whole label.
bool glob_match(std::string_view pattern, std::string_view label);

struct Grant {
  bool local = true;           // the application's own pages; otherwise remote pages
  std::string remote_pattern;  // the URL pattern of a remote grant
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;
};

struct Scope {
  std::vector<std::string> allow;  // URL patterns
  std::vector<std::string> deny;
};

struct Table {
  std::map<std::string, std::vector<Grant>> allowed;  // "plugin:<plugin>|<command>"
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by plugin
  bool app_permission_set = false;
};

// The table of the UI capability, built once.
const Table& table();
std::size_t grant_count(const Table& table);

// The command whose calls need no grant: a page collecting channel data.
inline constexpr std::string_view CHANNEL_FETCH = "plugin:__channel__|fetch";

// Pages served by the asset scheme are local; the development address is local
// only in a development build (TOLVAR_DEV_ORIGIN).
bool is_local(std::string_view page_url);

// Steps 2 to 5 for one call: the fitting grants (possibly none, when the call
// needs none), or the refusal text "Command <name> not allowed by ACL".
std::expected<std::vector<const Grant*>, std::string> decide(const Table& table, std::string_view command,
                                                             std::string_view window, std::string_view webview,
                                                             std::string_view page_url);

// Step 6: where a call goes. A name beginning "plugin:" goes to the plugin
// named up to the first "|", with the text after it (up to a further "|") as
// the command; any other name is an application command.
struct Route {
  bool plugin = false;
  std::string target;   // the plugin's name; empty for an application command
  std::string command;  // the plugin's command, or the application command
};
Route route(std::string_view command);
// "Command <command> not found".
std::string not_found(std::string_view command);

// The per-run invocation key handed to pages with their IPC bridge.
const std::string& invocation_key();

}  // namespace browser_lib::permissions
