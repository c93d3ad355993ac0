/*
 * Creates browser windows with their UI webviews, moves tabs between them and reacts to resize and
 * close events. A new window takes its size from storage, and the event handlers write sizes back
 * there in logical units, so the two sides must agree on the unit. The UI webview's label is
 * derived from the window's label both when it is created and when a moved tab is announced to it.
 * Resize saves are throttled through one timestamp shared by all windows, while a close request
 * saves without waiting.
 */
#include "browser_lib/frame/windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "browser_lib/state/managed_state.h"
#include "browser_lib/storage/storage.h"

namespace browser_lib::windows {

// Time of the last granted resize save, in milliseconds since the epoch.
std::atomic<std::uint64_t> LAST_MS{0};

std::string TabAdopted::to_json() const {
  nlohmann::ordered_json out;
  out["tabId"] = tab_id;
  out["meta"] = meta;
  return out.dump();
}

std::string ui_webview_label(std::string_view window) {
  if (window == MAIN_WINDOW) return MAIN_UI_WEBVIEW;
  return "chrome-" + std::string(window);
}

// Width and height are raised to the minimum separately, so a too small height leaves a good width
// alone.
platform::LogicalSize initial_size(const std::optional<std::pair<double, double>>& saved) {
  if (!saved) return DEFAULT_SIZE;
  return {std::max(saved->first, MIN_SIZE.width), std::max(saved->second, MIN_SIZE.height)};
}

// Hexadecimal without padding: ms 255 and nanos 16 give "ff10". At most 16 + 8 digits and the
// terminator, which fits the buffer.
std::string uuid_suffix_from(std::uint64_t ms, std::uint32_t nanos) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%llx%x", static_cast<unsigned long long>(ms), static_cast<unsigned>(nanos));
  return buf;
}

std::string uuid_suffix() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return uuid_suffix_from(0, 0);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // The second part is the nanoseconds within the second, so it repeats the milliseconds but adds
  // finer digits: 1,500,000,007 ns gives 1500 and 500,000,007.
  return uuid_suffix_from(static_cast<std::uint64_t>(ns / 1'000'000), static_cast<std::uint32_t>(ns % 1'000'000'000));
}

// An unknown scale counts as 1, and the floor of 0.1 keeps a zero scale from dividing. 1600 x 1200
// at scale 2 gives 800 x 600.
std::pair<double, double> logical_size(platform::PhysicalSize size, std::optional<double> scale) {
  const double s = std::max(scale.value_or(1.0), 0.1);
  return {size.width / s, size.height / s};
}

bool take_resize_slot(std::atomic<std::uint64_t>& last_ms, std::uint64_t now_ms) {
  const std::uint64_t last = last_ms.load();
  // A clock set back counts as no time passed; the unsigned subtraction would otherwise wrap to a
  // huge value.
  const std::uint64_t elapsed = now_ms >= last ? now_ms - last : 0;
  if (elapsed < RESIZE_SAVE_INTERVAL_MS) return false;
  // Only a granted slot moves the timestamp. If refused calls moved it too, a steady drag would
  // never save.
  last_ms.store(now_ms);
  return true;
}

std::expected<void, platform::Error> build_browser_window(std::string_view label) {
  const auto size = initial_size(storage::saved_window_size(managed_storage()));
  platform::WindowParams params{std::string(label), WINDOW_TITLE, size, MIN_SIZE};
  if (auto made = platform::create_window(params); !made) return made;
  // A failing webview leaves the window it was meant for open.
  return platform::add_ui_webview(label, ui_webview_label(label), START_PAGE);
}

std::expected<std::string, std::string> create_browser_window() {
  const std::string label = "win-" + uuid_suffix();
  if (auto built = build_browser_window(label); !built) return std::unexpected(built.error());
  return label;
}

std::expected<void, std::string> move_tab_webview(std::string_view tab_id, std::string_view target_window,
                                                  const nlohmann::json& meta) {
  // Checked before the tab is touched, so an unknown target leaves it visible where it was.
  if (!platform::window_exists(target_window)) return std::unexpected("no window " + std::string(target_window));
  // Only tab webviews move; any other label counts as an unknown tab.
  if (platform::webview_kind(tab_id) == platform::WebviewKind::tab) {
    if (auto hidden = platform::set_webview_visible(tab_id, false); !hidden) return std::unexpected(hidden.error());
    if (auto moved = platform::move_webview(tab_id, target_window); !moved) return std::unexpected(moved.error());
  }
  const TabAdopted adopted{std::string(tab_id), meta};
  return platform::emit_to(ui_webview_label(target_window), "tab-adopted", adopted.to_json());
}

namespace {

std::uint64_t clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock before the epoch gives 0 instead of wrapping in the cast.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void save_size(std::string_view window, platform::PhysicalSize size) {
  const auto [w, h] = logical_size(size, platform::window_scale_factor(window));
  storage::save_window_size(managed_storage(), w, h);
}

}  // namespace

void on_window_event(const platform::WindowEvent& event) { on_window_event_at(event, clock_ms()); }

void on_window_event_at(const platform::WindowEvent& event, std::uint64_t now_ms) {
  switch (event.kind) {
    case platform::WindowEvent::Kind::resized:
      if (take_resize_slot(LAST_MS, now_ms)) save_size(event.window, event.size);
      return;
    case platform::WindowEvent::Kind::close_requested: {
      // Skips the throttle, so a final resize that was refused a slot is still recorded.
      if (auto size = platform::window_inner_size(event.window)) save_size(event.window, *size);
      const auto open = platform::browser_windows();
      // With fewer than two windows listed, the stored session is kept and the pages are told of
      // the request; otherwise this window's session is deleted.
      if (open.size() < 2) {
        if (platform::window_exists(MAIN_WINDOW)) platform::emit_all("close-requested", "null");
        return;
      }
      if (storage::Storage* db = managed_storage()) (void)storage::session_delete(*db, event.window);
      return;
    }
  }
}

}  // namespace browser_lib::windows
