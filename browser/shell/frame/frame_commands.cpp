/*
 * Carries out the interface's calls for windows, tray, dialogs, links, autostart and updates.
 * frame_command and plugin_command compare the command name with those they know; true means the
 * call was taken, not that it succeeded, and false leaves it to the caller. Results and errors
 * travel through the call's resolver, either at once or later from a dialog callback or a blocking
 * task. Args decodes the arguments: the typed values are read first, then ok() is asked, and they
 * may be dereferenced only if it returned true.
 */
#include "browser_lib/frame/frame_commands.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/frame/chrome_cmds.h"
#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/platform/application.h"
#include "browser_lib/platform/data_dir.h"
#include "browser_lib/platform/desktop.h"
#include "browser_lib/platform/dialogs.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/platform/webviews.h"
#include "browser_lib/runtime/runtime.h"
#include "browser_lib/net/updater.h"
#include "browser_lib/frame/windows.h"

namespace browser_lib {
namespace {

using nlohmann::json;

// Arguments of one call; the first decoding failure is kept for the answer.
class Args {
 public:
  // Parsing is set not to throw: malformed JSON gives a discarded value, which is not an object
  // and so ends in the same error as a list or a number would.
  explicit Args(const platform::Invocation& call) : call_(call), args_(json::parse(call.args_json, nullptr, false)) {
    if (!args_.is_object()) fail("", "expected an object");
  }
  std::optional<std::string> text(const char* key) { return get<std::string>(key, &json::is_string, "a string"); }
  // A list of strings (at least one).
  std::optional<std::vector<std::string>> texts(const char* key) {
    auto list = get<json>(key, &json::is_array, "a sequence");
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *list) {
      if (!item.is_string()) {
        // The value passes into ipc_json as text, since the two JSON libraries share no type.
        fail(key, ipc_json::invalid_type(ipc_json::parse(item.dump()), "a string"));
        return std::nullopt;
      }
      out.push_back(item.get<std::string>());
    }
    // An empty list is refused here, so a caller that passed ok() has at least one path to work
    // on.
    if (out.empty()) {
      fail(key, "invalid length 0, expected at least one path");
      return std::nullopt;
    }
    return out;
  }
  std::optional<bool> boolean(const char* key) { return get<bool>(key, &json::is_boolean, "a boolean"); }
  std::optional<std::int64_t> integer(const char* key) {
    return get<std::int64_t>(key, &json::is_number_integer, "an integer");
  }
  // Unlike the typed getters this records no error: a missing key gives null, and the caller must
  // test the type itself.
  json any(const char* key) { return args_.is_object() && args_.contains(key) ? args_[key] : json(); }
  // True when every argument decoded; otherwise the call is rejected.
  bool ok() {
    // Ask once, after the last getter. On failure it has already rejected the call, so the caller
    // must return without answering again.
    if (error_.empty()) return true;
    call_.resolver.reject(error_);
    return false;
  }

 private:
  // The member pointer is the type test that belongs to T; it runs before the conversion, which
  // would throw on a wrong type.
  template <typename T>
  std::optional<T> get(const char* key, bool (json::*is)() const noexcept, const char* what) {
    // The constructor has already recorded the error for this case.
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(key);
    if (it == args_.end()) {
      fail(key, "command " + name() + " missing required key " + key);
      return std::nullopt;
    }
    if (!((*it).*is)()) {
      fail(key, ipc_json::invalid_type(ipc_json::parse(it->dump()), what));
      return std::nullopt;
    }
    return it->get<T>();
  }
  void fail(std::string_view key, std::string_view why) {
    // Later failures do not overwrite the first: with both tabId and targetWindow missing, the
    // answer names tabId, which is read first.
    if (error_.empty())
      error_ = "invalid args `" + std::string(key) + "` for command `" + name() + "`: " + std::string(why);
  }
  // A plugin command is named without its "plugin:NAME|" prefix, as the plugins name it.
  std::string name() const {
    // "plugin:opener|open_url" gives "open_url"; a name without the prefix or the bar is returned
    // whole.
    const auto bar = call_.command.find('|');
    return call_.command.starts_with("plugin:") && bar != std::string::npos ? call_.command.substr(bar + 1)
                                                                              : call_.command;
  }
  const platform::Invocation& call_;
  json args_;
  std::string error_;
};

void answer(const platform::Invocation& call, const std::expected<void, std::string>& result) {
  if (result) {
    // Answers are JSON text, so success without a value is sent as null.
    call.resolver.resolve("null");
  } else {
    call.resolver.reject(result.error());
  }
}

// The folder of the running installation, read once: after an install has
// swapped the folders, /proc/self/exe names the old program's removed copy.
const std::optional<std::filesystem::path>& installation_dir() {
  // The first call fixes the value for the life of the process, so it has to come before the first
  // install.
  static const std::optional<std::filesystem::path> dir = []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed read is kept too: later calls get the same empty result and do not try again.
    if (ec) return std::nullopt;
    return exe.parent_path();
  }();
  return dir;
}

}  // namespace

bool frame_command(const platform::Invocation& call) {
  const std::string& name = call.command;
  if (name == "create_browser_window") {
    auto label = windows::create_browser_window();
    if (label) {
      // Dumped as JSON so that the label arrives quoted and escaped, as a string.
      call.resolver.resolve(json(*label).dump());
    } else {
      call.resolver.reject(label.error());
    }
  } else if (name == "move_tab_webview") {
    Args args(call);
    auto tab = args.text("tabId");
    auto target = args.text("targetWindow");
    // meta is optional: when it is absent, null is passed on and the call still goes ahead.
    if (args.ok()) answer(call, windows::move_tab_webview(*tab, *target, args.any("meta")));
  } else if (name == "hide_to_tray") {
    answer(call, chrome_cmds::hide_to_tray(call.window));
  } else if (name == "show_from_tray") {
    answer(call, chrome_cmds::show_from_tray());
  } else if (name == "escape_capture") {
    Args args(call);
    auto active = args.boolean("active");
    // The call is already rejected at this point; true only says that the command was known.
    if (!args.ok()) return true;
    chrome_cmds::escape_capture(*active);
    call.resolver.resolve("null");
  } else if (name == "set_accent_icon") {
    Args args(call);
    auto accent = args.text("accent");
    auto dark = args.boolean("dark");
    if (args.ok()) answer(call, chrome_cmds::set_accent_icon(*accent, *dark));
  } else {
    return false;
  }
  return true;
}

bool plugin_command(const platform::Invocation& call) {
  const std::string& name = call.command;
  if (!name.starts_with("plugin:")) return false;
  const std::string& window = call.window;
  if (name == "plugin:window|set_title") {
    Args args(call);
    auto title = args.text("value");
    if (args.ok()) answer(call, platform::set_window_title(window, *title));
  } else if (name == "plugin:window|minimize") {
    answer(call, platform::minimize_window(window));
  } else if (name == "plugin:window|toggle_maximize") {
    answer(call, platform::toggle_maximize_window(window));
  } else if (name == "plugin:window|close") {
    answer(call, platform::close_window(window));
  } else if (name == "plugin:window|start_dragging") {
    answer(call, platform::start_window_drag(window));
  } else if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
    // {options: {title, filters: [{name, extensions}], defaultPath, multiple, directory}}
    Args args(call);
    // Missing options, or ones that are not an object, count as an empty object, so the dialog
    // opens with its defaults.
    const json options = args.any("options").is_object() ? args.any("options") : json::object();
    platform::FileDialog dialog;
    dialog.kind = name.ends_with("save") ? platform::FileDialog::Kind::save : platform::FileDialog::Kind::open;
    if (options.contains("title") && options["title"].is_string()) dialog.title = options["title"];
    if (options.contains("defaultPath") && options["defaultPath"].is_string())
      dialog.default_path = options["defaultPath"].get<std::string>();
    dialog.multiple = options.value("multiple", false) == true;
    dialog.directory = options.value("directory", false) == true;
    if (options.contains("filters") && options["filters"].is_array()) {
      for (const auto& f : options["filters"]) {
        // A filter without a text name is left out, and so are extensions that are not strings;
        // the rest of the list still applies.
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
        platform::FileFilter filter{f["name"], {}};
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const auto& e : f["extensions"])
            if (e.is_string()) filter.extensions.push_back(e);
        dialog.filters.push_back(std::move(filter));
      }
    }
    // Decides the shape of the answer. Only an open dialog with multiple set answers with a list;
    // a save dialog gives a single path even if multiple was sent.
    const bool many = dialog.multiple && dialog.kind == platform::FileDialog::Kind::open;
    // The callback holds its own copy of the resolver, so it does not depend on the call still
    // existing when the user closes the dialog.
    platform::show_file_dialog(window, dialog, [resolver = call.resolver, many](auto paths) {
      // An error and an empty choice get the same answer, null.
      if (!paths || paths->empty()) {
        resolver.resolve("null");
      } else {
        // Choosing /a/b.txt answers ["/a/b.txt"] when many is set and "/a/b.txt" otherwise.
        resolver.resolve(many ? json(*paths).dump() : json(paths->front()).dump());
      }
    });
  } else if (name == "plugin:opener|open_url") {
    Args args(call);
    auto url = args.text("url");
    if (args.ok()) answer(call, platform::open_url(*url));
  } else if (name == "plugin:opener|reveal_item_in_dir") {
    // {paths: [path, ...]}: each shown in turn; the first failure ends the call.
    Args args(call);
    auto paths = args.texts("paths");
    if (!args.ok()) return true;
    // Starts out as success and is overwritten by each path in turn. After a failure the later
    // paths are not tried, while those already shown stay open.
    std::expected<void, std::string> shown;
    for (const auto& path : *paths) {
      shown = platform::reveal_path(path, platform::downloads_dir());
      if (!shown) break;
    }
    answer(call, shown);
  } else if (name == "plugin:autostart|enable" || name == "plugin:autostart|disable") {
    // "disable" does not end in "enable", so the suffix alone tells the two commands apart.
    answer(call, platform::set_launch_at_login(platform::APP_IDENTIFIER, name.ends_with("enable")));
  } else if (name == "plugin:autostart|is_enabled") {
    call.resolver.resolve(platform::launch_at_login_enabled(platform::APP_IDENTIFIER) ? "true" : "false");
  } else if (name == "plugin:process|exit") {
    Args args(call);
    const json code = args.any("code");
    // Answered before quitting, because the process may be gone afterwards. An exit code that is
    // missing or not an integer becomes 0.
    call.resolver.resolve("null");
    platform::quit_application(code.is_number_integer() ? code.get<int>() : 0);
  } else if (name == "plugin:updater|check") {
    // {"version", "notes"} of a newer release for this platform, or null.
    runtime::spawn_blocking([resolver = call.resolver] {
      // Runs as a blocking task, so waiting for the update server does not hold up the thread that
      // took the call.
      const auto config = app_context::configuration();
      const auto endpoint = updater::endpoint();
      // Without an endpoint nothing is fetched, and the result is the same as for no newer
      // release: null.
      auto release = !endpoint ? std::expected<std::optional<updater::Release>, std::string>(std::nullopt)
                               : updater::check(endpoint->url, config.version);
      if (!release) return resolver.reject(release.error());
      if (!*release) return resolver.resolve("null");
      resolver.resolve(json{{"version", (*release)->version}, {"notes", (*release)->notes}}.dump());
    });
  } else if (name == "plugin:updater|download_and_install") {
    // Progress goes to the calling webview as "updater-progress" events:
    // {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress",
    // "data":{"chunkLength":n}}, {"event":"Finished"}. Installs next to the
    // running executable; the interface restarts with plugin:process|restart.
    runtime::spawn_blocking([resolver = call.resolver, webview = call.webview] {
      // Progress is reported from the blocking task, but events are sent from the main thread. The
      // payload is turned into text before posting, and the webview's name is copied along, so the
      // posted task owns all it needs.
      const auto emit = [webview](json payload) {
        platform::post_to_main([webview, text = payload.dump()] {
          (void)platform::emit_to(webview, "updater-progress", text);
        });
      };
      updater::Progress progress{
          [emit](std::optional<std::uint64_t> length) {
            // An unknown length is sent as null, so the interface has to cope with progress that
            // has no total.
            emit({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
          },
          [emit](std::uint64_t n) { emit({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); },
          [emit] { emit({{"event", "Finished"}}); }};
      const auto config = app_context::configuration();
      const auto endpoint = updater::endpoint();
      // Taken before check_and_install runs, since the path of the executable can no longer be
      // relied on once the folders are swapped.
      const auto& dir = installation_dir();
      if (!dir || !endpoint) return resolver.reject("no installation to update");
      auto done = updater::check_and_install(endpoint->url, endpoint->pubkey, config.version, *dir, progress);
      if (!done) return resolver.reject(done.error());
      // Here the lack of a newer version is a rejection, whereas plugin:updater|check answers it
      // with null.
      if (!*done) return resolver.reject("no newer version");
      resolver.resolve("null");
    });
  } else if (name == "plugin:process|restart") {
    platform::restart_process();
  } else {
    // A "plugin:" name not listed above gets no answer here; the caller has to deal with it.
    return false;
  }
  return true;
}

}  // namespace browser_lib
