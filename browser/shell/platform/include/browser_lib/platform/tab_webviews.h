#pragma once
// Tab webviews as web pages: their configuration, the handlers through which
// they report, and the requests the tab commands hand them. Main thread only,
// except where noted.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "browser_lib/platform/webviews.h"

namespace browser_lib::platform {

// What a tab reports; each is called on the main thread.
struct TabHandlers {
  std::function<void(const std::string& title)> title_changed;
  // False cancels the navigation.
  std::function<bool(const std::string& uri)> navigation;
  std::function<void(bool finished, const std::string& uri)> load_changed;
  // A load that failed, and the error page shown for it, end here instead of
  // in a finished load_changed; `uri` is the address that failed, or the
  // webview's own when no error page follows (a newer navigation, a download).
  std::function<void(const std::string& uri)> load_failed;
  // The favicon probe's result as JSON text, after each finished load.
  std::function<void(const std::string& json)> favicon_probed;
  // Never opens a window.
  std::function<void(const std::string& uri)> new_window;
  // The destination to use (a file path), or nothing to keep WebKit's own.
  std::function<std::optional<std::string>(const std::string& uri, const std::string& suggested_name)>
      download_requested;
  std::function<void(const std::string& uri, const std::optional<std::string>& path, bool success)>
      download_finished;
  // A tracker request the web process sent to the empty 204 instead.
  std::function<void()> tracker_blocked;
};

struct TabSetup {
  TabWebviewParams params;
  std::string uri;
  std::string user_agent;
  std::string script;  // at document start, top frame only
  std::string favicon_probe;
  bool block_trackers = false;  // fixed for the tab's life
  TabHandlers handlers;
};

// Creates the tab webview in the window's tab layer and starts loading.
std::expected<void, Error> create_tab_webview(std::string_view window, TabSetup setup);

std::expected<void, Error> reload_webview(std::string_view webview);
std::expected<void, Error> focus_webview(std::string_view webview);
std::expected<void, Error> set_webview_zoom(std::string_view webview, double factor);
std::expected<std::string, Error> webview_uri(std::string_view webview);
// Evaluates `script` in the top document; `done`, when set, receives the
// completion value as JSON text (undefined and failures as null) on the main
// thread.
std::expected<void, Error> evaluate_script(std::string_view webview, std::string_view script,
                                           std::function<void(std::string json)> done = {});
// The same on a native webview (WebKitWebView*).
std::expected<void, Error> evaluate_script_on(void* native, std::string_view script,
                                              std::function<void(std::string json)> done);
// The user's downloads directory, when the desktop names one.
std::optional<std::string> user_downloads_dir();
// The process id of the webview's page, as its web process reported it; 0
// before it did.
std::uint32_t content_process_id(std::string_view webview);

}  // namespace browser_lib::platform
