// The JSON form of the records that cross the IPC boundary: the argument
// records read from the user interface and the reply records written to it.
#include <nlohmann/json.hpp>

#include <array>

#include "browser_lib/memory.h"
#include "browser_lib/memory_search.h"
#include "browser_lib/news.h"
#include "browser_lib/privacy.h"
#include "browser_lib/tabs.h"
#include "browser_lib/updates.h"

namespace browser_lib {

using ipc_json::Field;
using ipc_json::Json;
using ipc_json::Result;

namespace {

// Stores a converted value into `slot`, passing a failure on.
template <typename T, typename U>
Result<void> store(U& slot, Result<T> got) {
  // A failed conversion leaves the slot as it was and hands back the error.
  if (!got) return std::unexpected(got.error());
  slot = std::move(*got);
  return {};
}

}  // namespace

namespace memory_search {

Result<Weights> read_weights(const Json& value) {
  static constexpr std::array<Field, 4> FIELDS = {
      {{"relevance"}, {"recency"}, {"engagement"}, {"affinity"}}};
  Weights w;
  // Paired with FIELDS by position: the callback's index picks both the name and the slot.
  // Reordering one list without the other would put values into the wrong weights without any
  // error.
  float* slots[] = {&w.relevance, &w.recency, &w.engagement, &w.affinity};
  auto read = ipc_json::read_record(value, "Weights", FIELDS, FIELDS.size(), [&](std::size_t i, const Json& v) {
    return store(*slots[i], ipc_json::read_f32(v));
  });
  // The half-filled record is dropped on failure, so a caller gets either a complete Weights or
  // the error.
  if (!read) return std::unexpected(read.error());
  return w;
}

// All four fields are read through read_optional into optional members, so memory_search can tell
// a filter that was not given from one set to 0 or false.
Result<Filters> read_filters(const Json& value) {
  static constexpr std::array<Field, 4> FIELDS = {
      {{"since", false}, {"until", false}, {"host", false}, {"highlightedOnly", false}}};
  Filters f;
  auto read = ipc_json::read_record(value, "Filters", FIELDS, FIELDS.size(), [&](std::size_t i, const Json& v) {
    // The case numbers are positions in FIELDS. A field inserted in the middle shifts the later
    // ones, and the default branch would take any index past the last case.
    switch (i) {
      case 0:
        return store(f.since, ipc_json::read_optional(v, &ipc_json::read_i64));
      case 1:
        return store(f.until, ipc_json::read_optional(v, &ipc_json::read_i64));
      case 2:
        return store(f.host, ipc_json::read_optional(v, &ipc_json::read_text));
      default:
        return store(f.highlighted_only, ipc_json::read_optional(v, &ipc_json::read_bool));
    }
  });
  if (!read) return std::unexpected(read.error());
  return f;
}

}  // namespace memory_search

namespace privacy {

// One counter for the whole process; being atomic, it can be raised and read from different
// threads without a lock.
std::atomic<std::uint64_t> BLOCKED_COUNT{0};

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
    // Case numbers are positions in FIELDS, as in read_filters, with testHooks falling to the
    // default branch.
    switch (i) {
      case 0:
        return store(c.block_trackers, ipc_json::read_bool(v));
      case 1:
        return store(c.fingerprint_resistance, ipc_json::read_bool(v));
      case 2:
        return store(c.https_only, ipc_json::read_bool(v));
      case 3:
        // Kept as the raw JSON value, with no check of its shape here; to_json writes the same
        // value back.
        c.permissions = v;
        // Nothing can fail in the copy, so success is returned by hand where the other cases get
        // it from store.
        return Result<void>();
      case 4:
        return store(c.seed, ipc_json::read_f64(v));
      default:
        return store(c.test_hooks, ipc_json::read_bool(v));
    }
  });
  if (!read) return std::unexpected(read.error());
  return c;
}

// Uses the same six key names as read_privacy_config, so a written config can be read back. A key
// renamed in one place must be renamed in the other.
void to_json(Json& out, const PrivacyConfig& c) {
  out = Json::object();
  out["blockTrackers"] = c.block_trackers;
  out["fingerprintResistance"] = c.fingerprint_resistance;
  out["httpsOnly"] = c.https_only;
  out["permissions"] = c.permissions;
  out["seed"] = ipc_json::f64(c.seed);
  out["testHooks"] = c.test_hooks;
}

std::string update_script(const PrivacyConfig& config) {
  // Json(config) goes through the to_json above. The JSON text stands in the script as an object
  // literal, and the try block keeps a failing assignment from raising an error in the page.
  return "try { window.__tolvarCfg = " + ipc_json::dump(Json(config)) + "; } catch (e) {}";
}

}  // namespace privacy

namespace tabs {

// Works like read_weights: slots and FIELDS must keep the same order, here x, y, width, height.
Result<WebviewRect> read_webview_rect(const Json& value) {
  static constexpr std::array<Field, 4> FIELDS = {{{"x"}, {"y"}, {"width"}, {"height"}}};
  WebviewRect r;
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
    // The nested record goes through read_webview_rect, and store passes its error on as this
    // field's error. Both branches give Result<void>, which the conditional needs.
    return i == 0 ? store(l.tab_id, ipc_json::read_text(v)) : store(l.rect, read_webview_rect(v));
  });
  if (!read) return std::unexpected(read.error());
  return l;
}

namespace {

// Gives the tab events one flat shape: the kind beside the event's own keys. Keys are written
// after the kind, so an event must not use "kind" as a key of its own or it would replace it.
Json event_object(const char* kind, std::initializer_list<std::pair<const char*, Json>> keys) {
  Json out = Json::object();
  out["kind"] = kind;
  for (const auto& [key, value] : keys) out[key] = value;
  return out;
}

// std::visit needs a call for each alternative of TabEvent, so an event type added there also
// needs an overload here before tab_event_json compiles.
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
  // The tab is named openerTabId here, not tabId as in the other events, because it is the tab
  // that asked for the window.
  Json operator()(const tab_event::NewWindowRequested& e) const {
    return event_object("newWindowRequested", {{"openerTabId", e.opener_tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::HttpsUpgrade& e) const {
    return event_object("httpsUpgrade", {{"tabId", e.tab_id}, {"url", e.url}});
  }
  Json operator()(const tab_event::DownloadRequested& e) const {
    return event_object("downloadRequested", {{"tabId", e.tab_id}, {"url", e.url}, {"path", e.path}});
  }
  // The path key is written even when there is no path, so a reader tests its value and not its
  // presence.
  Json operator()(const tab_event::DownloadFinished& e) const {
    return event_object("downloadFinished", {{"tabId", e.tab_id},
                                             {"url", e.url},
                                             {"path", ipc_json::or_null(e.path)},
                                             {"success", e.success}});
  }
};

}  // namespace

// The overload is chosen by the type the variant holds, so no separate tag has to be kept in step
// with the data.
Json tab_event_json(const TabEvent& event) { return std::visit(EventWriter{}, event); }

}  // namespace tabs

namespace news {

// published and image are optional, yet their keys are written for each item.
void to_json(Json& out, const FeedItem& item) {
  out = Json::object();
  out["title"] = item.title;
  out["url"] = item.url;
  out["summary"] = item.summary;
  out["source"] = item.source;
  out["published"] = ipc_json::or_null(item.published);
  out["image"] = ipc_json::or_null(item.image);
}

// The items go through the FeedItem overload above. The error is written beside them, so a reader
// can look at both in one result.
void to_json(Json& out, const FeedResult& result) {
  out = Json::object();
  out["source"] = result.source;
  out["items"] = result.items;
  out["error"] = ipc_json::or_null(result.error);
}

}  // namespace news

namespace memory {

void to_json(Json& out, const ProcessStat& stat) {
  out = Json::object();
  out["pid"] = stat.pid;
  out["kind"] = stat.kind;
  out["memoryMb"] = ipc_json::f64(stat.memory_mb);
  out["cpuPercent"] = ipc_json::f32(stat.cpu_percent);
}

void to_json(Json& out, const TabProcStat& stat) {
  out = Json::object();
  out["tabId"] = stat.tab_id;
  out["pid"] = stat.pid;
  out["memoryMb"] = ipc_json::f64(stat.memory_mb);
}

// The process entries go through the ProcessStat overload above, so a key changed there changes in
// this reply too.
void to_json(Json& out, const MemoryStats& stats) {
  out = Json::object();
  out["totalMb"] = ipc_json::f64(stats.total_mb);
  out["rendererCount"] = stats.renderer_count;
  out["processes"] = stats.processes;
}

}  // namespace memory

namespace updates {

void to_json(Json& out, const UpdateInfo& info) {
  out = Json::object();
  out["version"] = info.version;
  out["notes"] = info.notes;
  out["url"] = info.url;
  out["macos"] = info.macos;
  out["windows"] = info.windows;
}

}  // namespace updates

}  // namespace browser_lib
