// Tab webviews as the command layer reaches them: the lookup in a window,
// the layout of a window's tabs and the events sent to the user interface.
#include "browser_lib/tabs/tabs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "browser_lib/platform/tab_webviews.h"
#include "core_url/url.h"

#include "browser_lib/platform/webviews.h"
#include "browser_lib/frame/windows.h"

namespace browser_lib::tabs {

// The search covers the given window alone, so a tab that lives in another window counts as not
// found. The label is compared exactly.
std::optional<std::string> find_tab(std::string_view window, std::string_view tab_id) {
  for (auto& label : platform::tab_webviews(window))
    if (label == tab_id) return label;
  return std::nullopt;
}

// Sends the event to the UI webview of each browser window, not just the one holding the tab.
// Failures are logged and the loop goes on, so callers cannot tell whether the event arrived.
void emit_tab_event(const TabEvent& event) {
  for (const auto& window : platform::browser_windows()) {
    const std::string target = windows::ui_webview_label(window);
    // Written once for each webview it goes to.
    std::string payload;
    // dump() throws on invalid UTF-8, and titles and addresses come from pages. Catching it here
    // keeps the exception out of the webview handlers that call this function.
    try {
      payload = tab_event_json(event).dump();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "failed to emit tab event: %s\n", e.what());
      continue;
    }
    if (auto sent = platform::emit_to(target, "tab-event", payload); !sent)
      std::fprintf(stderr, "failed to emit tab event: %s\n", sent.error().c_str());
  }
}

// An empty list hides the window's tabs. Placing stops at the first error, and the tabs handled
// before it keep their new position.
std::expected<void, std::string> layout_webviews(std::string_view window, const std::vector<WebviewLayout>& layouts) {
  // Tabs not listed are hidden first (the window's UI webview is no tab).
  for (const auto& tab : platform::tab_webviews(window)) {
    const bool listed =
        std::any_of(layouts.begin(), layouts.end(), [&](const WebviewLayout& l) { return l.tab_id == tab; });
    // The result is dropped on purpose with the cast: a tab that cannot be hidden does not stop
    // the listed ones from being placed.
    if (!listed) (void)platform::set_webview_visible(tab, false);
  }
  for (const auto& layout : layouts) {
    auto tab = find_tab(window, layout.tab_id);
    // An id with no webview in this window is skipped without an error, so a layout may still name
    // a tab that has just been closed.
    if (!tab) continue;
    const platform::Rect rect{layout.rect.x, layout.rect.y, std::max(layout.rect.width, 1.0),
                              std::max(layout.rect.height, 1.0)};
    // The rectangle is set before the tab is shown, so it does not appear at its old place first.
    if (auto placed = platform::set_webview_rect(*tab, rect); !placed) return placed;
    if (auto shown = platform::set_webview_visible(*tab, true); !shown) return shown;
  }
  return {};
}

}  // namespace browser_lib::tabs

namespace browser_lib::tabs {
namespace {

// A Safari user agent: pages serve their ordinary desktop content to it.
constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.6 "
    "Safari/605.1.15";

// The address as the URL parser writes it; unparsable text as given.
std::string serialised(const std::string& uri) {
  auto url = core_url::Url::parse(uri);
  return url ? url->href() : uri;
}

// NaN needs its own test: comparisons with it are false, so std::max(value, 1.0) would hand it
// back unchanged.
double side(double value) { return std::isnan(value) ? 1.0 : std::max(value, 1.0); }

// The lambdas copy tab_id because they outlive this call and its reference argument. https_only is
// copied as well, so it stays as it was when the tab was created, even if the page's configuration
// is replaced later.
platform::TabHandlers handlers_for(const std::string& tab_id, bool https_only) {
  platform::TabHandlers h;
  h.title_changed = [tab_id](const std::string& title) { emit_tab_event(tab_event::TitleChanged{tab_id, title}); };
  h.navigation = [tab_id, https_only](const std::string& uri) {
    const std::string url = serialised(uri);
    if (https_only) {
      if (auto parsed = core_url::Url::parse(uri);
          parsed && needs_https_upgrade(parsed->scheme, parsed->host ? parsed->hostname() : std::string())) {
        emit_tab_event(tab_event::HttpsUpgrade{tab_id, url});
        return false;
      }
    }
    emit_tab_event(tab_event::UrlChanged{tab_id, url});
    return true;
  };
  h.load_changed = [tab_id](bool finished, const std::string& uri) {
    if (finished) {
      emit_tab_event(tab_event::LoadFinished{tab_id, serialised(uri)});
    } else {
      emit_tab_event(tab_event::LoadStarted{tab_id, serialised(uri)});
    }
  };
  h.load_failed = [tab_id](const std::string& uri) { emit_tab_event(tab_event::LoadFailed{tab_id, serialised(uri)}); };
  h.favicon_probed = [tab_id](const std::string& json) {
    if (auto favicon = favicon_from_probe(json)) emit_tab_event(tab_event::FaviconChanged{tab_id, *favicon});
  };
  h.new_window = [tab_id](const std::string& uri) {
    emit_tab_event(tab_event::NewWindowRequested{tab_id, serialised(uri)});
  };
  h.download_requested = [tab_id](const std::string& uri,
                                  const std::string& suggested) -> std::optional<std::string> {
    // The last path segment is the second choice for the name, after the suggested one: a path of
    // /a/report.pdf gives "report.pdf". If both are empty, download_name uses "download".
    std::string last_segment;
    if (auto url = core_url::Url::parse(uri))
      if (const auto* segments = url->path.segments(); segments && !segments->empty())
        last_segment = segments->back();
    const std::string name = download_name(suggested, last_segment);
    // Stays empty when there is no downloads folder or no file can be claimed. A successful claim
    // has already created an empty file, which holds the name against other downloads running at
    // the same time.
    std::optional<std::string> destination;
    if (auto dir = platform::user_downloads_dir())
      if (auto claimed = claim_download_path(*dir, name)) destination = *claimed;
    // Sent whether or not a destination was found: path is then the full path, or else just the
    // suggested name.
    emit_tab_event(tab_event::DownloadRequested{tab_id, serialised(uri), destination ? *destination : suggested});
    return destination;
  };
  h.download_finished = [tab_id](const std::string& uri, const std::optional<std::string>& path, bool success) {
    emit_tab_event(tab_event::DownloadFinished{tab_id, serialised(uri), path, success});
  };
  h.tracker_blocked = [] { privacy::BLOCKED_COUNT.fetch_add(1); };
  return h;
}

}  // namespace

std::expected<std::string, std::string> parse_url(std::string_view text) {
  if (auto url = core_url::Url::parse(text)) return url->href();
  const bool has_scheme = text.find(':') != std::string_view::npos;
  return std::unexpected("invalid url " + std::string(text) + ": " +
                         (has_scheme ? "invalid URL syntax" : "relative URL without a base"));
}

// The checks and the parsing come before the webview is made, so a refused request leaves nothing
// behind.
std::expected<void, std::string> create_tab(std::string_view window, const CreateTab& tab) {
  // "chrome" and "chrome-1" are refused, while "chromebook" is allowed.
  if (reserved_tab_id(tab.tab_id)) return std::unexpected("reserved tab id " + tab.tab_id);
  if (find_tab(window, tab.tab_id)) return std::unexpected("webview " + tab.tab_id + " already exists");
  auto url = parse_url(tab.url);
  if (!url) return std::unexpected(url.error());
  platform::TabSetup setup;
  setup.script = privacy::build_init_script(tab.privacy);
  setup.params.label = tab.tab_id;
  // A position that is not a number becomes 0; sizes go through side() and are at least 1.
  setup.params.rect = {std::isnan(tab.rect.x) ? 0 : tab.rect.x, std::isnan(tab.rect.y) ? 0 : tab.rect.y,
                       side(tab.rect.width), side(tab.rect.height)};
  setup.params.visible = true;
  setup.params.ephemeral = tab.incognito;
  setup.uri = *url;
  setup.user_agent = USER_AGENT;
  setup.favicon_probe = favicon_probe_script();
  setup.block_trackers = tab.privacy.block_trackers;
  setup.handlers = handlers_for(tab.tab_id, tab.privacy.https_only);
  if (auto made = platform::create_tab_webview(window, std::move(setup)); !made)
    return std::unexpected("failed to create tab webview: " + made.error());
  // The webview is made visible and hidden afterwards if the caller wants it so. An error from
  // this step comes when the webview already exists.
  if (!tab.visible) return platform::set_webview_visible(tab.tab_id, false);
  return {};
}

// The loop remembers the latest link with an address and stops at the first whose rel has "icon"
// without "apple". A touch icon is thus used only when no ordinary icon follows it, and
// /favicon.ico is the answer when no link has an address.
std::string favicon_probe_script() {
  return R"JS((() => {
  let found = '';
  for (const link of document.querySelectorAll('link[rel~="icon"], link[rel="shortcut icon"], link[rel="apple-touch-icon"]')) {
    if (link.href) found = link.href;
    const rel = link.getAttribute('rel') || '';
    if (rel.includes('icon') && !rel.includes('apple')) break;
  }
  return found || new URL('/favicon.ico', location.href).href;
})())JS";
}

// With exceptions turned off, malformed text yields a discarded value, which is not a string, so
// it ends as nullopt just like null or an object.
std::optional<std::string> favicon_from_probe(std::string_view json) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  auto text = value.get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

// The key is "#id", else "@name", else "~" and the position in the query result. The position also
// counts the skipped password, hidden and file fields, so "~3" means the same element when
// restore_state_script runs the same query. Fields still at their default are left out.
std::string capture_state_script() {
  return R"JS((() => {
  const forms = [];
  document.querySelectorAll('input, textarea, select').forEach((el, i) => {
    const type = String(el.type || '').toLowerCase();
    if (type === 'password' || type === 'hidden' || type === 'file') return;
    const key = el.id ? '#' + el.id : el.name ? '@' + el.name : '~' + i;
    if (type === 'checkbox' || type === 'radio') {
      if (el.checked !== el.defaultChecked) forms.push({ key: key, checked: el.checked });
    } else if (el.value !== '' && el.value !== el.defaultValue) {
      forms.push({ key: key, value: el.value });
    }
  });
  return { scrollX: window.scrollX, scrollY: window.scrollY, forms: forms };
})())JS";
}

// The snapshot is spliced in as a JavaScript expression, so it must be complete JSON; empty text
// would make the whole script fail to parse. Setting a value from script fires no events, hence
// the input and change events sent by hand for pages that listen. Scrolling comes last, after
// handlers may have changed the page's height.
std::string restore_state_script(std::string_view snapshot_json) {
  std::string script = "(() => {\n  const snap = ";
  script.append(snapshot_json);
  script.append(R"JS(;
  const fields = document.querySelectorAll('input, textarea, select');
  for (const entry of (snap.forms || [])) {
    const key = entry.key;
    let el = null;
    if (key.startsWith('#')) el = document.getElementById(key.slice(1));
    else if (key.startsWith('@')) el = document.getElementsByName(key.slice(1))[0] || null;
    else el = fields[Number(key.slice(1))] || null;
    if (!el) continue;
    if ('checked' in entry) el.checked = entry.checked;
    else el.value = entry.value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }
  window.scrollTo(snap.scrollX == null ? 0 : snap.scrollX, snap.scrollY == null ? 0 : snap.scrollY);
})())JS");
  return script;
}

// The observer mutes media elements added later. It is kept on window so that muting twice does
// not install a second one and a later unmute can find and disconnect it.
std::string mute_script(bool muted) {
  return std::string("(() => {\n  const muted = ") + (muted ? "true" : "false") + R"JS(;
  document.querySelectorAll('video, audio').forEach((media) => { media.muted = muted; });
  if (muted) {
    if (!window.__tolvarMuteObserver) {
      const observer = new MutationObserver(() => {
        document.querySelectorAll('video, audio').forEach((media) => { media.muted = true; });
      });
      window.__tolvarMuteObserver = observer;
      observer.observe(document.documentElement, { childList: true, subtree: true });
    }
  } else if (window.__tolvarMuteObserver) {
    window.__tolvarMuteObserver.disconnect();
    delete window.__tolvarMuteObserver;
  }
})())JS";
}

}  // namespace browser_lib::tabs
