#pragma once
// Browser windows: building them with their UI webview, the window commands
// `create_browser_window` and `move_tab_webview`, and the window events
// (resizes remembered as the saved window size, close requests).
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "browser_lib/platform/webviews.h"

namespace browser_lib::storage {
class Storage;
}

namespace browser_lib::windows {

inline constexpr const char* MAIN_WINDOW = "main";
inline constexpr const char* MAIN_UI_WEBVIEW = "chrome";
inline constexpr const char* WINDOW_TITLE = "Tolvar Browser";
inline constexpr const char* START_PAGE = "index.html";
inline constexpr platform::LogicalSize MIN_SIZE{1000, 680};
inline constexpr platform::LogicalSize DEFAULT_SIZE{1280, 820};
inline constexpr std::uint64_t RESIZE_SAVE_INTERVAL_MS = 400;

// The payload of "tab-adopted": {"tabId": ..., "meta": ...} in this order.
struct TabAdopted {
  std::string tab_id;
  const nlohmann::json& meta;
  std::string to_json() const;
};

// The time of the last saved resize (milliseconds since the epoch); 0 at start.
extern std::atomic<std::uint64_t> LAST_MS;

// "chrome" for "main", else "chrome-" + the window label.
std::string ui_webview_label(std::string_view window);
// The saved size raised to the minimum, else the default.
platform::LogicalSize initial_size(const std::optional<std::pair<double, double>>& saved);
// Milliseconds in lower-case hexadecimal then nanoseconds, no leading zeros.
std::string uuid_suffix_from(std::uint64_t ms, std::uint32_t nanos);
// The suffix from the wall clock (0 for both parts before the epoch).
std::string uuid_suffix();
// Physical pixels ÷ scale; a scale below 0.1 counts as 0.1, none as 1.0.
std::pair<double, double> logical_size(platform::PhysicalSize size, std::optional<double> scale);
// Whether a resize at `now_ms` saves, given the last saved time; advances it when so.
bool take_resize_slot(std::atomic<std::uint64_t>& last_ms, std::uint64_t now_ms);

std::expected<void, platform::Error> build_browser_window(std::string_view label);

// The IPC command bodies.
std::expected<std::string, std::string> create_browser_window();
std::expected<void, std::string> move_tab_webview(std::string_view tab_id, std::string_view target_window,
                                                  const nlohmann::json& meta);

// The window-event handler (installed by `run`). `now_ms` reads the clock.
void on_window_event(const platform::WindowEvent& event);
void on_window_event_at(const platform::WindowEvent& event, std::uint64_t now_ms);

}  // namespace browser_lib::windows
