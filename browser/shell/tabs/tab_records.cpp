// The JSON form of the tab webviews' records: the privacy settings read from
// the user interface, the webview rectangles and layout entries, and the tab
// events sent to it. The tab webviews' own code writes and counts with them,
// so they live beside it.
#include <nlohmann/json.hpp>

#include <array>

#include "browser_lib/tabs/privacy.h"
#include "browser_lib/tabs/tabs.h"

namespace browser_lib {

using ipc_json::Field;
using ipc_json::Json;
using ipc_json::Result;
using ipc_json::store;

namespace privacy {

// One count for the whole process, not one per tab: the tracker_blocked handler that handlers_for
// installs adds to it for whichever tab reports. Being atomic, it can be raised from several
// threads without a lock.
std::atomic<std::uint64_t> BLOCKED_COUNT{0};

// The callback receives a position in FIELDS, so the order of that table and the case numbers
// below must change together: "seed" stands at index 4 and is stored by case 4.
Result<PrivacyConfig> read_privacy_config(const Json& value) {
  static constexpr std::array<Field, 6> FIELDS = {{{"blockTrackers"},
                                                   {"fingerprintResistance"},
                                                   {"httpsOnly"},
                                                   {"permissions", false},
                                                   {"seed"},
                                                   {"testHooks", false}}};
  PrivacyConfig c;
  // testHooks has a default and may be left off the end of the array form.
  auto read = ipc_json::read_record(value, "PrivacyConfig", FIELDS, FIELDS.size() - 1, [&](std::size_t i, const Json& v) {
    switch (i) {
      case 0:
        return store(c.block_trackers, ipc_json::read_bool(v));
      case 1:
        return store(c.fingerprint_resistance, ipc_json::read_bool(v));
      case 2:
        return store(c.https_only, ipc_json::read_bool(v));
      case 3:
        // Kept as raw JSON with no check of its shape. The page script looks it up by origin and
        // then by key, and falls back to 'ask' when either is missing.
        c.permissions = v;
        return Result<void>();
      case 4:
        return store(c.seed, ipc_json::read_f64(v));
      default:
        return store(c.test_hooks, ipc_json::read_bool(v));
    }
  });
  // On an error the partly filled record is dropped and the reader's error is passed on.
  if (!read) return std::unexpected(read.error());
  return c;
}

// Writes the same six keys that read_privacy_config accepts. The page script reads these names
// too, so they are a contract with both sides.
void to_json(Json& out, const PrivacyConfig& c) {
  out = Json::object();
  out["blockTrackers"] = c.block_trackers;
  out["fingerprintResistance"] = c.fingerprint_resistance;
  out["httpsOnly"] = c.https_only;
  out["permissions"] = c.permissions;
  out["seed"] = ipc_json::f64(c.seed);
  out["testHooks"] = c.test_hooks;
}

// The assignment replaces the whole object and merges nothing, so the caller must pass a complete
// configuration. Wrappers already installed in the page use it from their next call, but turning
// fingerprintResistance on or off takes effect only at the next document.
std::string update_script(const PrivacyConfig& config) {
  return "try { window.__tolvarCfg = " + ipc_json::dump(Json(config)) + "; } catch (e) {}";
}

}  // namespace privacy

namespace tabs {

Result<WebviewRect> read_webview_rect(const Json& value) {
  static constexpr std::array<Field, 4> FIELDS = {{{"x"}, {"y"}, {"width"}, {"height"}}};
  WebviewRect r;
  // The slots follow the order of FIELDS: index 2 is "width" and writes r.width. Sizes are not
  // range-checked here; create_tab and layout_webviews raise small ones to 1.
  double* slots[] = {&r.x, &r.y, &r.width, &r.height};
  auto read = ipc_json::read_record(value, "WebviewRect", FIELDS, FIELDS.size(), [&](std::size_t i, const Json& v) {
    return store(*slots[i], ipc_json::read_f64(v));
  });
  if (!read) return std::unexpected(read.error());
  return r;
}

Result<WebviewLayout> read_webview_layout(const Json& value) {
  static constexpr std::array<Field, 2> FIELDS = {{{"tabId"}, {"rect"}}};
  WebviewLayout l;
  auto read = ipc_json::read_record(value, "WebviewLayout", FIELDS, FIELDS.size(), [&](std::size_t i, const Json& v) {
    // Index 0 is "tabId"; the other index is "rect", read by the nested record reader.
    return i == 0 ? store(l.tab_id, ipc_json::read_text(v)) : store(l.rect, read_webview_rect(v));
  });
  if (!read) return std::unexpected(read.error());
  return l;
}

namespace {

// "kind" is written first, so a pair with that same key would overwrite it; a repeated key keeps
// its last value.
Json event_object(const char* kind, std::initializer_list<std::pair<const char*, Json>> keys) {
  Json out = Json::object();
  out["kind"] = kind;
  for (const auto& [key, value] : keys) out[key] = value;
  return out;
}

// std::visit needs a call that fits each alternative of TabEvent, so adding an event type without
// an overload here stops the build instead of losing the event at run time.
struct EventWriter {
  Json operator()(const tab_event::TitleChanged& e) const {
    return event_object("titleChanged", {{"tabId", e.tab_id}, {"title", e.title}});
  }
  Json operator()(const tab_event::UrlChanged& e) const {
    return event_object("urlChanged", {{"tabId", e.tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::LoadStarted& e) const {
    return event_object("loadStarted", {{"tabId", e.tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::LoadFinished& e) const {
    return event_object("loadFinished", {{"tabId", e.tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::LoadFailed& e) const {
    return event_object("loadFailed", {{"tabId", e.tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::FaviconChanged& e) const {
    return event_object("faviconChanged", {{"tabId", e.tab_id}, {"favicon", e.favicon}});
  }
  // The id is that of the tab whose page asked for the window, hence the different key name.
  Json operator()(const tab_event::NewWindowRequested& e) const {
    return event_object("newWindowRequested", {{"openerTabId", e.opener_tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::HttpsUpgrade& e) const {
    return event_object("httpsUpgrade", {{"tabId", e.tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::DownloadRequested& e) const {
    return event_object("downloadRequested", {{"tabId", e.tab_id}, {"url", e.url}, {"path", e.path}});
  }
  // The path is optional here, unlike in downloadRequested, so it goes through or_null; the key is
  // written either way.
  Json operator()(const tab_event::DownloadFinished& e) const {
    return event_object("downloadFinished", {{"tabId", e.tab_id},
                                             {"url", e.url},
                                             {"path", ipc_json::or_null(e.path)},
                                             {"success", e.success}});
  }
};

}  // namespace

Json tab_event_json(const TabEvent& event) { return std::visit(EventWriter{}, event); }

}  // namespace tabs

}  // namespace browser_lib
