#pragma once
// The shell's entry: the application with its plugins, handlers and generated
// context, and the setup hook that brings the browser up once the event loop
// runs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser_lib/platform/assets.h"
#include "browser_lib/platform/ipc.h"
#include "browser_lib/storage/storage.h"

namespace browser_lib {

namespace startup {

// The application context the framework runs with.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::span<const platform::Asset> assets;  // the embedded user interface
  platform::AssetServer asset_server;       // answers before `assets` when set
  std::span<const std::uint8_t> window_icon;  // 32 x 32 RGBA: every window's default icon
};

// The generated context builder.
Context inner();

// Steps 4 to 8 of the setup hook, wired in by the engine bridge: the engine's
// script-storage database (path, key) when both are known and the DevTools
// port when `TOLVAR_CDP_PORT` enables it.
struct EngineStart {
  std::optional<std::pair<std::filesystem::path, std::string>> script_storage;
  std::optional<std::uint16_t> cdp_port;
};

// What start-up takes from outside; the defaults are the real ones.
struct Options {
  std::function<Context()> context = inner;
  // The command dispatcher (tried before the frame's own commands and the plugins).
  platform::InvokeHandler dispatcher;
  std::function<void(const EngineStart&)> start_engine;
  storage::InitEnv storage;
  bool warm_up = true;  // the font and filter-list warm-up threads
};

// The switch that lets WebKit's WebDriver drive the main window's interface
// (nothing changes without it).
inline constexpr std::string_view AUTOMATION_SWITCH = "--automation";
// Takes every exact AUTOMATION_SWITCH out of the arguments (the rest keep
// their order); true when there was one.
bool take_automation_switch(std::vector<char*>& args);

// The whole value is a decimal number 0..65535 with at most one leading "+".
std::optional<std::uint16_t> parse_cdp_port(std::optional<std::string_view> value);
// The arguments after the program path that have at least four bytes and
// begin with "http", in order: each opens in a tab of its own.
std::vector<std::string> second_launch_urls(const std::vector<std::string>& args);

// The setup hook's body (on the main thread, inside the running application).
std::expected<void, std::string> setup(const Options& options);
void on_second_instance(const std::vector<std::string>& args);

}  // namespace startup

namespace shields {
// Starts the filter-list installation on a detached thread of its own.
void warm();
}  // namespace shields

// Returns when the event loop has ended.
void run(int argc, char** argv, startup::Options options = {});

}  // namespace browser_lib
