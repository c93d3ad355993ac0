// The window, event and app plugin commands of the UI pages.
#include "browser_lib/ui_plugins.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "browser_lib/app_context.h"
#include "browser_lib/platform/webviews.h"

namespace browser_lib::ui_plugins {
namespace {

using nlohmann::json;

// Yields nothing when args is no object, the key is absent or the value is not a string. The
// contains check must precede the indexing, since operator[] on a const json needs an existing
// key.
std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

// A void success is answered with the JSON text null; a failure passes its error on unchanged.
void answer(const platform::Invocation& call, const std::expected<void, platform::Error>& result) {
  if (result) call.resolver.resolve("null");
  else call.resolver.reject(result.error());
}

}  // namespace

// Results are JSON text, not plain strings: dump adds the quotes and escapes, so a name abc is
// returned as "abc" with its quotes. An unknown command gives nullopt, which makes command()
// return false.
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

// Returns true once the call has been resolved or rejected, and false with the resolver untouched
// when the name is not handled here. A new branch must keep to this and answer once.
bool command(const platform::Invocation& call) {
  const std::string_view name = call.command;
  // With exceptions turned off, malformed text gives a discarded value, which is no object, so
  // text_arg reports its keys as missing.
  const json args = json::parse(call.args_json, nullptr, false);
  if (name.starts_with("plugin:app|")) {
    // 11 is the length of "plugin:app|", so "plugin:app|version" is looked up as "version".
    auto result = app_query(name.substr(11));
    if (!result) return false;
    call.resolver.resolve(std::move(*result));
  } else if (name == "plugin:window|destroy") {
    answer(call, platform::close_window(call.window));
  } else if (name == "plugin:window|theme") {
    auto theme = platform::window_theme(call.window);
    call.resolver.resolve(theme ? json(*theme).dump() : "null");
  } else if (name == "plugin:event|listen") {
    // Listeners live in the page's bridge; the shell hands out the id.
    static std::atomic<std::uint64_t> next_id{1};
    // One counter serves all windows, and being atomic it never gives two concurrent calls the
    // same id; the first gets 1, the next 2.
    call.resolver.resolve(std::to_string(next_id++));
  } else if (name == "plugin:event|unlisten") {
    call.resolver.resolve("null");
  } else if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = text_arg(args, "event");
    if (!event) {
      // Dropping the 13 characters of "plugin:event|" leaves emit or emit_to in the message.
      call.resolver.reject("invalid args `event` for command `" + std::string(name.substr(13)) + "`");
      return true;
    }
    // Indexing is valid here because text_arg found the event, which proves args is an object.
    const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (name == "plugin:event|emit") {
      platform::emit_all(*event, payload);
      call.resolver.resolve("null");
    } else {
      // The target must be a plain string; any other JSON type is rejected like a missing one.
      auto target = text_arg(args, "target");
      if (!target) {
        call.resolver.reject("invalid args `target` for command `emit_to`");
        return true;
      }
      answer(call, platform::emit_to(*target, *event, payload));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace browser_lib::ui_plugins
