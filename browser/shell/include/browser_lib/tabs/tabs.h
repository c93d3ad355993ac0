#pragma once
// Tab webviews as the command layer sees them: their rectangles and layout
// entries sent by the user interface, the events they report to it, and the
// lookup of a tab in its window.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/tabs/privacy.h"

namespace browser_lib::tabs {

// Logical pixels of the window's content area.
struct WebviewRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct WebviewLayout {
  std::string tab_id;
  WebviewRect rect;
};

ipc_json::Result<WebviewRect> read_webview_rect(const ipc_json::Json& value);
ipc_json::Result<WebviewLayout> read_webview_layout(const ipc_json::Json& value);

// The payload of "tab-event": one of ten kinds, declared in this order.
namespace tab_event {
struct TitleChanged {
  std::string tab_id;
  std::string title;
};
struct UrlChanged {
  std::string tab_id;
  std::string url;
};
struct LoadStarted {
  std::string tab_id;
  std::string url;
};
struct LoadFinished {
  std::string tab_id;
  std::string url;
};
struct FaviconChanged {
  std::string tab_id;
  std::string favicon;
};
struct NewWindowRequested {
  std::string opener_tab_id;
  std::string url;
};
struct HttpsUpgrade {
  std::string tab_id;
  std::string url;
};
struct DownloadRequested {
  std::string tab_id;
  std::string url;
  std::string path;
};
struct DownloadFinished {
  std::string tab_id;
  std::string url;
  std::optional<std::string> path;
  bool success = false;
};
// A load that failed, or WebKit's error page for it, ended (in place of
// LoadFinished): the address is not a visited page.
struct LoadFailed {
  std::string tab_id;
  std::string url;
};
}  // namespace tab_event

using TabEvent =
    std::variant<tab_event::TitleChanged, tab_event::UrlChanged, tab_event::LoadStarted, tab_event::LoadFinished,
                 tab_event::FaviconChanged, tab_event::NewWindowRequested, tab_event::HttpsUpgrade,
                 tab_event::DownloadRequested, tab_event::DownloadFinished, tab_event::LoadFailed>;

// One object: "kind" first, then the kind's keys in order.
ipc_json::Json tab_event_json(const TabEvent& event);

// The first tab webview of the window labelled `tab_id` (UI webviews are not
// tabs). Main thread.
std::optional<std::string> find_tab(std::string_view window, std::string_view tab_id);
// Sends "tab-event" to every UI webview, written once for each; a failure
// for one is logged as "failed to emit tab event: {e}". Main thread.
void emit_tab_event(const TabEvent& event);

// Hides the window's tabs that are not listed, then gives each listed tab
// found in the window its rectangle (sides raised to at least 1) and shows
// it, in list order; the first failing change ends the layout. Main thread.
std::expected<void, std::string> layout_webviews(std::string_view window, const std::vector<WebviewLayout>& layouts);

// The arguments of create_tab.
struct CreateTab {
  std::string tab_id;
  std::string url;
  WebviewRect rect;
  bool visible = false;
  bool incognito = false;
  privacy::PrivacyConfig privacy;
};
// Creates the tab webview in `window` with the privacy script, its handlers
// and its start address. Main thread.
std::expected<void, std::string> create_tab(std::string_view window, const CreateTab& tab);

// The full serialisation of `text` as the URL parser writes it, or
// "invalid url " + text + ": " + the reason.
std::expected<std::string, std::string> parse_url(std::string_view text);

// The scripts the tab commands run in pages.
std::string favicon_probe_script();
// The favicon address from the probe's JSON result: a non-empty JSON string.
std::optional<std::string> favicon_from_probe(std::string_view json);
std::string capture_state_script();
std::string restore_state_script(std::string_view snapshot_json);
std::string mute_script(bool muted);

// Tab ids the user interface's own webviews use: "chrome" and "chrome-…".
bool reserved_tab_id(std::string_view tab_id);

// HTTPS-only: true when an "http" address must be refused and reported as an
// upgrade. Hosts "localhost", "*.localhost", "*.onion", the loopback, private and
// link-local IPv4 ranges and the IPv6 loopback, unique-local and link-local
// ranges (as the URL parser writes them) are exempt: they seldom have a certificate.
bool needs_https_upgrade(std::string_view scheme, std::string_view host);

// A download's file name: the proposed destination's file name, else the
// URL's last non-empty path segment as written, else "download"; then "/",
// NUL and control characters removed, "", "." and ".." made "download", and
// the name cut to 255 bytes at a character boundary.
std::string download_name(std::string_view proposed_name, std::string_view url_last_segment);
// Creates the first of `dir`/name, `dir`/stem (1).ext, … that does not exist
// yet (O_CREAT|O_EXCL, so nothing is overwritten and a race takes the next
// number) and answers its path.
std::expected<std::string, std::string> claim_download_path(const std::string& dir, const std::string& name);

}  // namespace browser_lib::tabs
