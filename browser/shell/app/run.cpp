/*
 * Starts the browser process. The entry function registers the platform handlers, builds the
 * context on a thread of its own and hands control to the platform's application loop, together
 * with hooks that lead back to the set-up steps and to the second-launch handling. Set-up brings
 * the parts up in a fixed order: database, engine, tray, main window, menu. The options reach the
 * set-up hook through a file-level pointer, which has to be set before the loop starts. The data
 * folder, too, must be set before the log is opened.
 */
#include "browser_lib/app/run.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "browser_lib/app/app_log.h"
#include "browser_lib/frame/app_menu.h"
#include "browser_lib/frame/chrome_cmds.h"
#include "browser_lib/frame/frame_commands.h"
#include "browser_lib/state/managed_state.h"
#include "browser_lib/ui_host/permissions.h"
#include "browser_lib/platform/application.h"
#include "browser_lib/platform/data_dir.h"
#include "browser_lib/platform/global_shortcut.h"
#include "browser_lib/platform/menu_bar.h"
#include "browser_lib/platform/tray.h"
#include "browser_lib/platform/webviews.h"
#include "browser_lib/frame/ui_plugins.h"
#include "browser_lib/frame/windows.h"
#include "engine_shot/shields.h"
#include "engine_shot/system_fonts.h"

namespace browser_lib {
namespace startup {
namespace {

// The explicit length is needed because a string_view need not end in a null byte. Aborting runs
// no destructors or exit handlers.
[[noreturn]] void panic(std::string_view message) {
  std::fprintf(stderr, "tolvar-browser: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

// Nobody can join the thread, so the work must own what it uses. The catch covers a thread that
// cannot start; an exception leaving the work itself would end the process through std::terminate.
template <typename F>
void spawn_detached(F work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
}

// Builds the context on a thread with an 8 MiB stack; a failure of the builder
// ends the process with status 101.
Context build_context(const std::function<Context()>& builder) {
  // The new thread writes into this object on the caller's stack, so the join must come before the
  // result is read and before the function returns.
  struct Job {
    const std::function<Context()>* builder;
    std::optional<Context> context;
    std::string failure;
  } job{&builder, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  auto body = [](void* data) -> void* {
    auto* j = static_cast<Job*>(data);
    pthread_setname_np(pthread_self(), "gen-context");
    // An exception must not leave a thread's entry function, so it is turned into text here. What
    // marks the failure afterwards is the empty context, not the text.
    try {
      j->context = (*j->builder)();
    } catch (const std::exception& e) {
      j->failure = e.what();
    } catch (...) {
      j->failure = "unknown failure";
    }
    return nullptr;
  };
  const int made = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (made != 0) panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "tolvar-browser: the generated context panicked during creation: %s\n", job.failure.c_str());
    std::fflush(stderr);
    // Ends the process at once, without destructors or exit handlers, which is why stderr is
    // flushed first.
    std::_Exit(101);
  }
  return std::move(*job.context);
}

// Lets the set-up hook, a lambda without captures, reach the options. It points at a parameter of
// run and is valid only while run is active.
const Options* g_options = nullptr;

}  // namespace

// Takes decimal digits with an optional plus sign: "9222" and "+9222" give 9222, "0" gives 0,
// while "", "+", "-1", "92a" and "70000" give nothing.
std::optional<std::uint16_t> parse_cdp_port(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Wider than the result, so that 65536 is seen as out of range instead of wrapping to 0. A
  // number too large even for this type is reported through ec.
  unsigned port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// Removes each occurrence and tells whether there was at least one; null entries stay.
bool take_automation_switch(std::vector<char*>& args) {
  return std::erase_if(args, [](const char* arg) { return arg && std::string_view(arg) == AUTOMATION_SWITCH; }) > 0;
}

// Starts at 1 to pass over the program's own name and keeps the order of the rest.
std::vector<std::string> second_launch_urls(const std::vector<std::string>& args) {
  std::vector<std::string> urls;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].size() >= 4 && args[i].starts_with("http")) urls.push_back(args[i]);
  return urls;
}

// Stops at the first failing step and returns its error text; the steps already done are not
// undone here.
std::expected<void, std::string> setup(const Options& options) {
  // 1-2: warm-ups beside the rest of start-up; nobody waits for them.
  if (options.warm_up) {
    spawn_detached([] { engine_shot::warm_system_fonts(); });
    shields::warm();
  }
  // 3: the browser database.
  auto opened = storage::init(options.storage);
  if (!opened) return std::unexpected(opened.error());
  manage_storage(std::move(*opened));
  // 4-8: the engine session with its script storage, the DevTools listener,
  // the GPU preview (wired in by the engine bridge).
  EngineStart engine;
  // The folder from the options wins. If the platform has none to offer either, this stays empty
  // and the engine starts without script storage.
  std::optional<std::filesystem::path> dir = options.storage.data_dir;
  if (!dir) {
    if (auto resolved = platform::app_data_dir()) dir = *resolved;
  }
  const auto& keys = options.storage.key_state ? *options.storage.key_state : storage::process_key_state();
  // Script storage needs both the folder and the key; with either missing the field keeps its
  // default.
  if (auto key = keys.db_key(); dir && key) engine.script_storage = std::pair(*dir / storage::ENGINE_DB_FILE, *key);
  const char* port = std::getenv("TOLVAR_CDP_PORT");
  engine.cdp_port = parse_cdp_port(port ? std::optional<std::string_view>(port) : std::nullopt);
  if (options.start_engine) options.start_engine(engine);
  // 9: the tray icon.
  const std::string_view image = chrome_cmds::tray_icon();
  // Checked before the tray gets the picture, so a broken embedded icon aborts here with a clear
  // message.
  if (!platform::png_decodes(image)) panic("tray icon");
  platform::TrayParams tray{chrome_cmds::TRAY_ID, image, "Tolvar Browser",
                          {{"show", "Show Tolvar Browser"}, {"new-tab", "New Tab"}, {"quit", "Quit"}}};
  if (auto made = platform::create_tray(tray); !made) return made;
  // 10: the main window.
  if (auto built = windows::build_browser_window(windows::MAIN_WINDOW); !built) return built;
  // 11: the application menu; its failure only warns.
  if (auto menu = build_app_menu(); !menu) app_log::warn("failed to build application menu: " + menu.error());
  return {};
}

// Both results are dropped on purpose: a failure to show the window or to deliver one URL must not
// stop the remaining URLs. Each URL travels as a JSON string.
void on_second_instance(const std::vector<std::string>& args) {
  (void)chrome_cmds::show_from_tray();
  for (const auto& url : second_launch_urls(args))
    (void)platform::emit_to(windows::MAIN_UI_WEBVIEW, "open-url", nlohmann::json(url).dump());
}

}  // namespace startup

void shields::warm() {
  startup::spawn_detached([] { engine_shot::shields::ensure_installed(); });
}

// Without a graphical session the process ends with status 1 before any folder is set or handler
// added.
void run(int argc, char** argv, startup::Options options) {
  if (!platform::init_toolkit()) {
    std::fprintf(stderr,
                 "tolvar-browser: no graphical session: start it from a desktop session or under xvfb-run\n");
    std::exit(1);
  }
  // A data folder given to the process holds everything the process writes
  // (the database, the logs, the seal chain, the webviews' data), not only the database.
  if (options.storage.data_dir) platform::set_app_data_dir(*options.storage.data_dir);
  // Plugins: logging, global shortcut; single instance is the application's own.
  if (auto dir = options.storage.data_dir ? std::expected<std::filesystem::path, std::string>(*options.storage.data_dir)
                                          : platform::app_data_dir())
    app_log::init(*dir / "logs");
  platform::set_global_shortcut_handler(chrome_cmds::on_global_shortcut);
  // Handlers: the invoke handler, the window events, the tray menu.
  if (options.dispatcher) platform::add_invoke_handler(options.dispatcher);
  platform::add_invoke_handler(frame_command);
  platform::add_invoke_handler(plugin_command);
  platform::add_invoke_handler(ui_plugins::command);
  // A call nobody takes: "Command <plugin command or application command> not found".
  platform::add_invoke_handler([](const platform::Invocation& call) {
    // Rejects whatever call arrives and reports it as handled, so this handler has to stay the
    // last one added.
    call.resolver.reject(permissions::not_found(permissions::route(call.command).command));
    return true;
  });
  // Every call passes the UI command permissions before any command runs.
  platform::set_invoke_key(permissions::invocation_key());
  // A returned text refuses the call with that reason; an empty result lets it through.
  platform::set_invoke_gate([](const platform::Invocation& call, std::string_view page_url) -> std::optional<std::string> {
    auto decision = permissions::decide(permissions::table(), call.command, call.window, call.webview, page_url);
    if (!decision) return std::move(decision.error());
    return std::nullopt;
  });
  platform::set_window_event_handler(windows::on_window_event);
  platform::add_menu_event_handler(chrome_cmds::on_tray_menu);

  const startup::Context context = startup::build_context(options.context);
  // --automation: WebKit's WebDriver drives the main window's interface.
  std::vector<char*> args(argv, argv + std::max(argc, 0));
  // The switch is taken out of the copied list, so the platform's own argument handling does not
  // see it.
  if (startup::take_automation_switch(args))
    platform::enable_automation(windows::MAIN_UI_WEBVIEW, context.product_name, context.version);
  // An argument list ends with a null pointer that its count leaves out: one argument makes a size
  // of 2 and a count of 1 below.
  args.push_back(nullptr);
  platform::set_asset_table(context.assets);
  if (context.asset_server) platform::set_asset_server(context.asset_server);
  if (!context.window_icon.empty()) platform::set_default_window_icon_rgba(context.window_icon, 32, 32);
  startup::g_options = &options;
  platform::ApplicationHooks hooks;
  hooks.setup = [] { return startup::setup(*startup::g_options); };
  hooks.second_instance = [](const std::vector<std::string>& args, const std::filesystem::path&) {
    startup::on_second_instance(args);
  };
  const int status =
      platform::run_application(context.identifier, static_cast<int>(args.size() - 1), args.data(), std::move(hooks));
  // Status 0 returns to the caller. Any other status exits here, without running the destructors
  // of the locals above.
  if (status != 0) std::exit(status);
}

}  // namespace browser_lib
