// shell-frame-fixture: the browser's application frame with a fixture start
// page, a test dispatcher, a keychain that fails at once (the key file is
// used) and no engine session. The page reports every event it receives and
// every answer it gets through the test dispatcher, which prints one line per
// report on standard output:
//   EVENT <webview> <event name> <payload JSON>
//   REPLY <webview> <id> ok|err <JSON>
// Each line on standard input, "<webview> <JSON {id, cmd, args[, spin]}>", makes that
// webview's page invoke the command (the real IPC path); "<webview> <JSON
// {event, payload}>" sends it that event. Environment:
// FIXTURE_DATA_DIR (required), FIXTURE_SAVED_SIZE ("800x600") saved before the
// main window is built. "test_window_then_event" {payload} opens a window and
// sends its interface "tab-adopted" with the payload before the page loads.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "browser_lib/ui_host/app_context.h"
#include "browser_lib/state/managed_state.h"
#include "browser_lib/platform/keychain.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/platform/webviews.h"
#include "browser_lib/app/run.h"
#include "browser_lib/storage/storage.h"
#include "browser_lib/frame/windows.h"
#include "browser_lib/storage/sqlite_db.h"

namespace {

using json = nlohmann::ordered_json;  // keeps the keys in the order sent
namespace platform = browser_lib::platform;

// Runs the real application frame under the control of a driving process that talks to it over
// standard input and output. An input line becomes an event for one webview; its page invokes the
// named command, test_dispatcher or the frame answers, and the page reports the outcome with a
// second command, test_record, which prints it. A reply therefore crosses the bridge twice before
// it becomes visible. Commands must wait until a page has reported ready, since its listeners are
// registered just before that report. The script turns an undefined result into null because JSON
// would otherwise drop the ok key that marks success.
constexpr std::string_view kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: rgb(32, 96, 160); overflow: hidden; }
#bar { height: 40px; background: rgb(255, 128, 0); }
</style></head>
<body><div id="bar"></div>
<script>
const T = window.__TOLVAR__;
const record = (kind, payload) => T.invoke('test_record', { kind, payload });
for (const name of ['menu-action', 'new-tab', 'open-url', 'tolvar:escape', 'close-requested', 'tab-adopted']) {
  T.listen(name, (e) => record('event:' + name, e.payload));
}
// A call past the bridge, with the given key (null: none), as a forged page would send it.
T.listen('test:forge', (e) => {
  const { id, key } = e.payload;
  const message = { cmd: 'test_record', args: { kind: 'event:forged', payload: id } };
  if (key !== null) message.key = key;
  window.webkit.messageHandlers.tolvar.postMessage(JSON.stringify(message)).then(
      (value) => record('forge-answer', { id, value: String(value) }),
      (err) => record('forge-answer', { id, err: String(err) }));
});
T.listen('test:invoke', (e) => {
  const { id, cmd, args, spin } = e.payload;
  T.invoke(cmd, args).then((ok) => record('reply', { id, ok: ok === undefined ? null : ok }),
                            (err) => record('reply', { id, err }));
  // A page slow to take what comes next: busy for `spin` ms after the call went.
  if (spin) for (const end = Date.now() + spin; Date.now() < end;);
});
record('ready', location.href);
</script></body></html>
)HTML";

// The page is the only asset, and the same table is handed to the application context in main.
constexpr platform::Asset kAssets[] = {{"index.html", "text/html", kPage}};

// Every operation returns an error, which differs from a lookup that succeeds and finds no entry.
class FailingKeychain final : public platform::Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> lookup(std::string_view, std::string_view) override {
    return std::unexpected(std::string("no keychain in tests"));
  }
  std::expected<bool, std::string> can_store_silently() override {
    return std::unexpected(std::string("no keychain in tests"));
  }
  std::expected<void, std::string> store(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(std::string("no keychain in tests"));
  }
};

void print(const std::string& line) {
  // std::endl flushes each line, so a driver reading through a pipe sees it at once and not when a
  // buffer fills.
  std::cout << line << std::endl;
}

// Returns true once it has resolved or rejected the call, and false for a command it does not
// know. Each handled branch answers exactly once before returning.
bool test_dispatcher(const platform::Invocation& call) {
  const json args = json::parse(call.args_json, nullptr, false);
  if (call.command == "test_record") {
    const std::string kind = args.value("kind", "");
    // The prefix is six characters long, so "event:new-tab" is printed as "new-tab".
    if (kind.starts_with("event:")) {
      print("EVENT " + call.webview + " " + kind.substr(6) + " " + args["payload"].dump());
    } else if (kind == "reply") {
      const json& p = args["payload"];
      // The presence of the ok key decides, not its value: a command that answered null still
      // counts as a success.
      const bool ok = p.contains("ok");
      print("REPLY " + call.webview + " " + p.value("id", "?") + (ok ? " ok " : " err ") +
            (ok ? p["ok"] : p["err"]).dump());
    } else {
      // Kinds without the prefix, such as ready and forge-answer, are printed as events under
      // their own name.
      print("EVENT " + call.webview + " " + kind + " " + args["payload"].dump());
    }
    call.resolver.resolve("null");
    return true;
  }
  if (call.command == "test_add_tab") {
    // A tab webview in the caller's window painting one colour.
    platform::TabWebviewParams params{args["label"], {args["x"], args["y"], args["width"], args["height"]}, true, false};
    // The page is loaded only if the webview could be added; made then carries the first error of
    // the two steps into the answer.
    auto made = platform::add_tab_webview(call.window, params);
    if (made) made = platform::load_uri(params.label, "data:text/html,<body style='margin:0;background:" +
                                                        args["color"].get<std::string>() + "'></body>");
    made ? call.resolver.resolve("null") : call.resolver.reject(made.error());
    return true;
  }
  if (call.command == "test_window_then_event") {
    // A new browser window, and an event for its interface sent at once,
    // before its page can have loaded.
    auto label = browser_lib::windows::create_browser_window();
    if (!label) {
      call.resolver.reject(label.error());
      return true;
    }
    (void)platform::emit_to(*label, "tab-adopted", args["payload"].dump());
    // Answers with the new window's label as a JSON string, so the driver can address later lines
    // to it.
    call.resolver.resolve(json(*label).dump());
    return true;
  }
  if (call.command == "test_layout_tab") {
    // The rectangle is set before the tab is shown, so it does not appear at its old place; a
    // failed placement leaves visibility untouched.
    auto placed = platform::set_webview_rect(args["label"].get<std::string>(),
                                             {args["x"], args["y"], args["width"], args["height"]});
    if (placed) placed = platform::set_webview_visible(args["label"].get<std::string>(), true);
    placed ? call.resolver.resolve("null") : call.resolver.reject(placed.error());
    return true;
  }
  if (call.command == "test_session_save") {
    auto saved = browser_lib::storage::session_save(*browser_lib::managed_storage(), args["label"].get<std::string>(),
                                                    args["data"].get<std::string>());
    saved ? call.resolver.resolve("null") : call.resolver.reject(saved.error());
    return true;
  }
  if (call.command == "test_setting") {
    // The result has two layers: the outer one holds a storage error, the inner one tells whether
    // the setting exists. A missing setting is answered with null, a stored one with a quoted JSON
    // string.
    auto value = browser_lib::storage::setting_get(*browser_lib::managed_storage(), args["key"].get<std::string>());
    if (!value) {
      call.resolver.reject(value.error());
    } else {
      call.resolver.resolve(*value ? json(**value).dump() : "null");
    }
    return true;
  }
  if (call.command == "test_sessions") {
    // The lock is declared before the statement, so the statement is destroyed first and the
    // database stays locked while rows are read.
    auto lock = browser_lib::managed_storage()->lock();
    auto stmt = browser_lib::sqlite::Stmt::prepare(lock.db(), "SELECT win_label FROM sessions ORDER BY win_label");
    // Starts as an array so that no rows give [] and not null. The loop also ends on a failed
    // prepare or step, answering with the labels read so far.
    json labels = json::array();
    while (stmt && stmt->step().value_or(false)) labels.push_back(stmt->text(0).value_or(""));
    call.resolver.resolve(labels.dump());
    return true;
  }
  if (call.command == "test_windows") {
    call.resolver.resolve(json(platform::browser_windows()).dump());
    return true;
  }
  // Leaves the command unhandled here, so that the frame's own commands can still be reached from
  // the page.
  return false;
}

// Main-loop callback that handles one input line per call. Returning G_SOURCE_REMOVE ends the
// watch for good, while the application itself keeps running.
gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & (G_IO_HUP | G_IO_ERR)) return G_SOURCE_REMOVE;
  gchar* line = nullptr;
  gsize length = 0;
  // End of input is not a normal status either, so it also ends the watch.
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  // Copied by length so the GLib buffer can be freed at once; the line end stays in the text,
  // where the JSON parser skips it as white space.
  std::string text(line, length);
  g_free(line);
  // Splits at the first space only, as the JSON may contain more. "main
  // {"id":"1","cmd":"test_windows","args":{}}" goes to webview main and comes back as "REPLY main
  // 1 ok" followed by the list. A line without a space is ignored.
  const auto space = text.find(' ');
  if (space != std::string::npos) {
    const std::string target = text.substr(0, space);
    // Parsing without exceptions yields a discarded value for malformed JSON, which neither branch
    // below sends; an exception must not escape into GLib's C code.
    const json call = json::parse(text.substr(space + 1), nullptr, false);
    // A string under event selects direct delivery, with null as the payload if none was given;
    // other valid JSON goes to the page as a command to invoke.
    if (call.is_object() && call.contains("event") && call["event"].is_string()) {
      (void)platform::emit_to(target, call["event"].get<std::string>(), call.value("payload", json()).dump());
    } else if (!call.is_discarded()) {
      (void)platform::emit_to(target, "test:invoke", call.dump());
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* data_dir = std::getenv("FIXTURE_DATA_DIR");
  if (!data_dir) {
    std::fprintf(stderr, "shell-frame-fixture: FIXTURE_DATA_DIR is not set\n");
    return 2;
  }
  browser_lib::startup::Options options;
  options.context = [] {
    return browser_lib::startup::Context{"Tolvar Browser", "0.1.0", "com.tolvar.browser", kAssets, {},
                                         browser_lib::app_context::build()->window_icon};
  };
  options.dispatcher = test_dispatcher;
  options.storage.data_dir = data_dir;
  options.storage.keychain = std::make_shared<FailingKeychain>();
  options.storage.key_wait = std::chrono::milliseconds(100);
  options.warm_up = false;
  // Reports what the engine would have been started with, in place of starting one. It also stores
  // the window size here, which needs the managed storage to be open already.
  options.start_engine = [](const browser_lib::startup::EngineStart& engine) {
    print(std::string("ENGINE ") + (engine.script_storage ? "storage " : "nostorage ") +
          (engine.cdp_port ? std::to_string(*engine.cdp_port) : "nocdp"));
    if (const char* size = std::getenv("FIXTURE_SAVED_SIZE")) {
      // A size that does not parse is skipped and nothing is saved.
      if (auto parsed = browser_lib::storage::parse_window_size(size))
        browser_lib::storage::save_window_size(browser_lib::managed_storage(), parsed->first, parsed->second);
    }
  };
  GIOChannel* input = g_io_channel_unix_new(0);
  // The watch is attached before run, but its callback fires only once the main loop turns, so
  // early input waits in the pipe.
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  browser_lib::run(argc, argv, std::move(options));
  // Printed only when run returns, which lets the driver tell an orderly end from a crash.
  print("EXIT");
  return 0;
}
