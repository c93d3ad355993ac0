// ipc-call [--data DIR] [--site ORIGIN] [--updater URL PUBKEY_FILE] [--window [--page FILE]] [--cdp-port PORT]:
// the command dispatcher as the shell's start-up hosts it, called as the main
// window's UI webview.
// Storage lives in DIR (also the application data directory), or in a fresh
// temporary folder without it. Without --window there are no windows (window
// commands answer "no application window"); with --window the application
// frame starts on the display (its main window, tray and engine session) and
// the commands act on its main window. Its UI webview shows FILE (a blank
// page without --page), whose calls reach the same dispatcher through the
// real transport. --site replaces the product's web site (the usage report
// and the update check go there), as in shell-fetch. --updater replaces the
// updater's endpoint and public key (a minisign key file), so its commands ask
// a loopback server; the updater installs beside this tool's executable.
//
// With --cdp-port (without --window) the tool instead serves the DevTools
// protocol on the engine session as the shell does (0 picks a free port; the
// transport line on standard error tells which) until it is killed.
//
// Input: one call per line, "NAME JSON" ({} when the payload is left out),
// each started at once; "wait" waits for every earlier answer. Output, one
// line per answer in completion order: "N ok JSON" or "N err JSON-STRING", N
// counting calls from 1. Exits 0 after the last answer. With --window, the
// line "!title-changed TAB TITLE" sends a "tab-event" of that kind to the UI
// webviews (nothing is printed).
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <chrono>
#include <thread>

#include "browser_lib/devtools/cdp_ws.h"
#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/app/run.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"
#include "browser_lib/net/news.h"
#include "browser_lib/platform/application.h"
#include "browser_lib/platform/assets.h"
#include "browser_lib/platform/data_dir.h"
#include "browser_lib/platform/main_thread.h"
#include "browser_lib/platform/webviews.h"
#include "browser_lib/storage/storage.h"
#include "browser_lib/tabs/tabs.h"
#include "browser_lib/net/updater.h"

namespace {

namespace platform = browser_lib::platform;

// Answers still outstanding, and the output they share.
class Calls {
 public:
  void started() {
    std::lock_guard guard(mutex_);
    ++pending_;
  }
  // `answer` is the resolver's {"ok":JSON} or {"err":"text"}.
  void answered(std::size_t n, const std::string& answer) {
    std::lock_guard guard(mutex_);
    const bool ok = answer.starts_with("{\"ok\":");
    const std::size_t skip = ok ? 6 : 7;
    std::string body = answer.size() > skip ? answer.substr(skip, answer.size() - skip - 1) : "null";
    std::printf("%zu %s %s\n", n, ok ? "ok" : "err", body.c_str());
    std::fflush(stdout);
    --pending_;
    idle_.notify_all();
  }
  void wait_all() {
    std::unique_lock guard(mutex_);
    idle_.wait(guard, [this] { return pending_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

int usage() {
  std::fprintf(stderr,
               "usage: ipc-call [--data DIR] [--site ORIGIN] [--updater URL PUBKEY_FILE] [--window [--page FILE]]"
               " [--cdp-port PORT]\n");
  return 2;
}

// Reads calls from standard input until its end and dispatches each; returns
// when every call has been answered.
void serve_calls(const browser_lib::lib::DispatchOptions& options) {
  Calls calls;
  const std::string page = platform::asset_url("index.html");
  std::size_t n = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string_view text = trim(line);
    if (text.empty()) continue;
    if (text == "wait") {
      calls.wait_all();
      continue;
    }
    if (text.starts_with("!title-changed ") && options.windows) {
      const std::string rest(trim(text.substr(15)));
      const auto gap = rest.find(' ');
      browser_lib::tabs::TabEvent event = browser_lib::tabs::tab_event::TitleChanged{
          rest.substr(0, gap), gap == std::string::npos ? std::string() : rest.substr(gap + 1)};
      platform::call_on_main([&] { browser_lib::tabs::emit_tab_event(event); });
      continue;
    }
    const auto space = text.find_first_of(" \t");
    const std::string name(text.substr(0, space));
    std::string payload(space == std::string_view::npos ? std::string_view() : trim(text.substr(space)));
    if (payload.empty()) payload = "{}";
    const std::size_t id = ++n;
    calls.started();
    platform::Invocation call{name, payload, "chrome", "main",
                              platform::make_resolver([&calls, id](std::string answer) { calls.answered(id, answer); }),
                              page};
    if (!browser_lib::lib::dispatch(call, options))
      call.resolver.reject("Command " + name + " not found");
  }
  calls.wait_all();
}

// The UI webview's page (kept for the whole run).
std::string PAGE = "<!doctype html><title>ipc-call</title>";
platform::Asset PAGE_ASSETS[] = {{"index.html", "text/html", PAGE}};

// The application frame on the display; calls are read on a thread of their
// own once the main window stands, and the event loop ends after the last answer.
int run_with_window(const std::filesystem::path& data_dir) {
  browser_lib::startup::Options options;
  options.context = [] {
    return browser_lib::startup::Context{"Tolvar Browser", "0.1.0", std::string(platform::APP_IDENTIFIER), PAGE_ASSETS, {}};
  };
  options.storage.data_dir = data_dir;
  options.dispatcher = [](const platform::Invocation& call) { return browser_lib::lib::dispatch(call); };
  options.warm_up = false;
  options.start_engine = [](const browser_lib::startup::EngineStart& start) {
    browser_lib::lib::start_engine(start);
    std::thread([] {
      // Calls are read once the setup hook has built the main window.
      while (!platform::call_on_main([] { return platform::window_exists("main"); }))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      serve_calls({.windows = true});
      platform::post_to_main([] { platform::quit_application(0); });
    }).detach();
  };
  browser_lib::run(0, nullptr, std::move(options));
  browser_lib::manage_engine(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data_dir;
  bool window = false;
  std::optional<std::uint16_t> cdp_port;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--site" && i + 1 < argc) {
      browser_lib::news::set_site(argv[++i]);
    } else if (arg == "--updater" && i + 2 < argc) {
      const std::string url = argv[++i];
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "ipc-call: cannot read %s\n", argv[i]);
        return 1;
      }
      browser_lib::updater::set_test_endpoint({url, std::string(std::istreambuf_iterator<char>(in), {})});
    } else if (arg == "--window") {
      window = true;
    } else if (arg == "--cdp-port" && i + 1 < argc) {
      cdp_port = browser_lib::startup::parse_cdp_port(std::string_view(argv[++i]));
      if (!cdp_port) return usage();
    } else if (arg == "--page" && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "ipc-call: cannot read %s\n", argv[i]);
        return 1;
      }
      PAGE.assign(std::istreambuf_iterator<char>(in), {});
      PAGE_ASSETS[0].bytes = PAGE;
    } else {
      return usage();
    }
  }
  if (window && cdp_port) return usage();
  std::optional<std::filesystem::path> temp_dir;
  if (!data_dir) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ipc-call-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "ipc-call: cannot create a temporary folder\n");
      return 1;
    }
    temp_dir = pattern;
    data_dir = temp_dir;
  }
  auto remove_temp = [&] {
    if (!temp_dir) return;
    browser_lib::manage_storage(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(*temp_dir, ignored);
  };
  // Everything the calls write goes under the data folder, as in the shell.
  platform::set_app_data_dir(*data_dir);
  if (window) {
    const int status = run_with_window(*data_dir);
    remove_temp();
    return status;
  }

  browser_lib::storage::InitEnv env;
  env.data_dir = *data_dir;
  auto db = browser_lib::storage::init(env);
  if (!db) {
    std::fprintf(stderr, "ipc-call: storage: %s\n", db.error().c_str());
  } else {
    browser_lib::manage_storage(std::move(*db));
  }
  std::optional<std::pair<std::filesystem::path, std::string>> script_storage;
  if (auto key = browser_lib::storage::process_key_state().db_key())
    script_storage = std::pair(*data_dir / browser_lib::storage::ENGINE_DB_FILE, *key);
  browser_lib::manage_engine(browser_lib::engine_bridge::spawn_engine_session(std::move(script_storage)));
  if (cdp_port) {
    auto& engine = *browser_lib::managed_engine();
    if (!browser_lib::cdp_ws::start(*cdp_port, browser_lib::cdp_ws::engine_callables(engine))) return 1;
    for (;;) ::pause();
  }

  serve_calls({.windows = false});
  // The engine thread ends (its page and storage dropped) before the process does.
  browser_lib::manage_engine(nullptr);
  remove_temp();
  return 0;
}
