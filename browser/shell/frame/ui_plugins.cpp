// The window, event and app plugin commands of the UI pages.
#include "browser_lib/frame/ui_plugins.h"

#include <nlohmann/json.hpp>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/state/managed_state.h"
#include "browser_lib/platform/desktop.h"
#include "browser_lib/platform/webviews.h"

namespace browser_lib::ui_plugins {
namespace {

using nlohmann::json;

// The checks run in this order because operator[] on a const json needs an object that holds the
// key. Arguments that failed to parse are not an object, so they come out as nullopt just like a
// missing or non-string value.
std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

// Event names are non-empty runs of letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  // The loop below would let an empty name through, so it is refused first.
  if (name.empty()) return false;
  for (const char c : name) {
    // Plain ASCII ranges, whatever the locale: "tab-adopted" passes, while a space, a dot or a
    // byte of a multi-byte UTF-8 character fails.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Success carries no value, so the page gets JSON null; a failure hands the platform's error text
// on unchanged.
void answer(const platform::Invocation& call, const std::expected<void, platform::Error>& result) {
  if (result) call.resolver.resolve("null");
  else call.resolver.reject(result.error());
}

}  // namespace

// Results are JSON text, which is why strings go through dump() to gain quotes and escapes.
// nullopt means the name is unknown, and command() then reports the call as not handled.
std::optional<std::string> app_query(std::string_view command) {
  const auto config = app_context::configuration();
  if (command == "version" || command == "framework_version") return json(config.version).dump();
  if (command == "name") return json(config.product_name).dump();
  if (command == "identifier") return json(config.identifier).dump();
  if (command == "bundle_type") return "null";  // not a packaged bundle format
  if (command == "supports_multiple_windows") return "true";
  if (command == "register_listener" || command == "remove_listener") return "null";
  return std::nullopt;
}

// Gives back the resolved path, so the caller opens the file that was checked and not the text it
// was asked for. Every failed check yields the same refusal, which doesn't tell the page which one
// it was.
std::expected<std::filesystem::path, std::string> open_path_allowed(std::string_view path,
                                                                    const std::vector<storage::DownloadRow>& rows,
                                                                    const std::filesystem::path& download_dir) {
  namespace fs = std::filesystem;
  const std::string refusal = "not allowed to open path: " + std::string(path);
  std::error_code ec;
  // canonical() follows symbolic links and "..", and fails for a missing file. It would also make
  // a relative path absolute against the working directory, so the next line tests the original
  // text for that.
  const fs::path target = fs::canonical(fs::path(path), ec);
  if (ec || fs::path(path).is_relative()) return std::unexpected(refusal);
  const fs::path root = fs::canonical(download_dir, ec);
  if (ec) return std::unexpected(refusal);
  // Compares whole path components, not characters. With root /home/u/Downloads,
  // /home/u/Downloads/a.pdf uses up the root and passes, but /home/u/Downloads2/a.pdf stops at the
  // last root component and is refused.
  const auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (r != root.end() || target == root) return std::unexpected(refusal);
  const auto status = fs::status(target, ec);
  if (ec || !fs::is_regular_file(status)) return std::unexpected(refusal);
  using fs::perms;
  // One execute bit for anyone is enough to refuse: mode 0644 passes, 0744 does not.
  if ((status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none) {
    return std::unexpected(refusal);
  }
  for (const auto& row : rows) {
    if (!row.finished_at || row.success != true || row.path.empty()) continue;
    // Recorded paths are resolved too, so both sides compare in the same form. A row whose file
    // has since gone only sets `ec`, which the next call resets, and the search goes on.
    const fs::path recorded = fs::canonical(fs::path(row.path), ec);
    if (!ec && recorded == target) return target;
  }
  return std::unexpected(refusal);
}

// True means the call has been answered, by a rejection as well; false means the name is not
// handled here and the resolver is untouched.
bool command(const platform::Invocation& call) {
  const std::string_view name = call.command;
  // With exceptions off, malformed text becomes a discarded value, which the branches below treat
  // as missing arguments.
  const json args = json::parse(call.args_json, nullptr, false);
  if (name.starts_with("plugin:app|")) {
    auto result = app_query(name.substr(11));
    if (!result) return false;
    call.resolver.resolve(std::move(*result));
  } else if (name == "plugin:opener|open_path") {
    // The downloads page's "Open": {path}; another application ("with") is not offered.
    auto path = text_arg(args, "path");
    // `args` is known to be an object once `path` is set, so looking up "with" is valid here; an
    // explicit null counts as absent.
    if (!path || (args.contains("with") && !args["with"].is_null())) {
      call.resolver.reject("not allowed to open path: " + path.value_or(""));
      return true;
    }
    storage::Storage* db = managed_storage();
    if (!db) {
      call.resolver.reject("not allowed to open path: " + *path);
      return true;
    }
    auto rows = storage::downloads_list(*db, 1'000'000);
    if (!rows) {
      call.resolver.reject("not allowed to open path: " + *path);
      return true;
    }
    auto allowed = open_path_allowed(*path, *rows, platform::downloads_dir());
    if (!allowed) {
      call.resolver.reject(allowed.error());
      return true;
    }
    answer(call, platform::open_file(*allowed));
  } else if (name == "plugin:window|destroy") {
    // Acts on the window the call came from; no argument can name another one.
    answer(call, platform::close_window(call.window));
  } else if (name == "plugin:window|theme") {
    auto theme = platform::window_theme(call.window);
    call.resolver.resolve(theme ? json(*theme).dump() : "null");
  } else if (name == "plugin:window|set_theme") {
    // {value: "light" | "dark" | null}: null returns to the desktop's own theme.
    if (!args.is_object() || !args.contains("value")) {
      call.resolver.reject("invalid args `value` for command `set_theme`: command set_theme missing required key value");
      return true;
    }
    const json& value = args["value"];
    if (!value.is_null() && value != "light" && value != "dark") {
      call.resolver.reject("invalid args `value` for command `set_theme`: unknown variant " + value.dump() +
                           ", expected `light` or `dark`");
      return true;
    }
    // The check above leaves three cases: null gives nullopt, "dark" gives true and "light" gives
    // false.
    answer(call, platform::set_window_theme(call.window, value.is_null() ? std::nullopt
                                                                         : std::optional<bool>(value == "dark")));
  } else if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    // The calling page's listeners: events reach it only under these names.
    const std::string command(name.substr(13));
    auto event = text_arg(args, "event");
    if (!event || !valid_event_name(*event)) {
      call.resolver.reject("invalid args `event` for command `" + command + "`");
      return true;
    }
    if (command == "listen") {
      // The id goes out as a bare JSON number, the form that `eventId` must have in unlisten.
      call.resolver.resolve(std::to_string(platform::listen(call.webview, *event)));
      return true;
    }
    // Negative numbers, fractions and numeric strings are refused, so the conversion to uint64
    // below cannot change the value.
    if (!args.contains("eventId") || !args["eventId"].is_number_unsigned()) {
      call.resolver.reject("invalid args `eventId` for command `unlisten`");
      return true;
    }
    platform::unlisten(call.webview, *event, args["eventId"].get<std::uint64_t>());
    call.resolver.resolve("null");
  } else if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = text_arg(args, "event");
    if (!event || !valid_event_name(*event)) {
      call.resolver.reject("invalid args `event` for command `" + std::string(name.substr(13)) + "`");
      return true;
    }
    const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (name == "plugin:event|emit") {
      platform::emit_all(*event, payload);
      call.resolver.resolve("null");
    } else {
      auto target = text_arg(args, "target");
      if (!target) {
        call.resolver.reject("invalid args `target` for command `emit_to`");
        return true;
      }
      // Unlike emit, which resolves whatever happens, emit_to passes a delivery error back to the
      // page.
      answer(call, platform::emit_to(*target, *event, payload));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace browser_lib::ui_plugins
