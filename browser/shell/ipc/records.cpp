// The JSON form of the records that cross the IPC boundary: the argument
// records read from the user interface and the reply records written to it.
#include <nlohmann/json.hpp>

#include <array>

#include "browser_lib/tabs/memory.h"
#include "browser_lib/search/memory_search.h"
#include "browser_lib/net/news.h"
#include "browser_lib/net/updates.h"

namespace browser_lib {

using ipc_json::Field;
using ipc_json::Json;
using ipc_json::Result;
using ipc_json::store;

namespace memory_search {

// Accepts an object keyed by name or an array in FIELDS order. Passing FIELDS.size() as the least
// length makes the array form need all four numbers: [1, 2, 3] fails with "invalid length 3,
// expected struct Weights with 4 elements".
Result<Weights> read_weights(const Json& value) {
  static constexpr std::array<Field, 4> FIELDS = {
      {{"relevance"}, {"recency"}, {"engagement"}, {"affinity"}}};
  Weights w;
  // Slot i receives field i, so this order must match FIELDS; reordering one list alone would
  // store numbers in the wrong weight without an error.
  float* slots[] = {&w.relevance, &w.recency, &w.engagement, &w.affinity};
  auto read = ipc_json::read_record(value, "Weights", FIELDS, FIELDS.size(), [&](std::size_t i, const Json& v) {
    return store(*slots[i], ipc_json::read_f32(v));
  });
  // Values taken before a failure sit only in the local w, so the caller never gets a half-filled
  // record.
  if (!read) return std::unexpected(read.error());
  return w;
}

Result<Filters> read_filters(const Json& value) {
  // The false marks a key as not required: an object may leave it out and the member keeps its
  // initial value. The array form still needs four elements.
  static constexpr std::array<Field, 4> FIELDS = {
      {{"since", false}, {"until", false}, {"host", false}, {"highlightedOnly", false}}};
  Filters f;
  auto read = ipc_json::read_record(value, "Filters", FIELDS, FIELDS.size(), [&](std::size_t i, const Json& v) {
    // The case numbers are positions in FIELDS. read_record passes only indexes below four, so
    // default means highlightedOnly.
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

namespace news {

void to_json(Json& out, const FeedItem& item) {
  out = Json::object();
  out["title"] = item.title;
  out["url"] = item.url;
  out["summary"] = item.summary;
  out["source"] = item.source;
  out["published"] = ipc_json::or_null(item.published);
  out["image"] = ipc_json::or_null(item.image);
}

void to_json(Json& out, const FeedResult& result) {
  out = Json::object();
  out["source"] = result.source;
  // The library converts each element through the FeedItem overload above; an empty list gives [].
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
  // Widened by way of its shortest decimal text, so 12.3f goes out as 12.3 and not
  // 12.300000190734863.
  out["cpuPercent"] = ipc_json::f32(stat.cpu_percent);
}

void to_json(Json& out, const TabProcStat& stat) {
  out = Json::object();
  out["tabId"] = stat.tab_id;
  out["pid"] = stat.pid;
  out["memoryMb"] = ipc_json::f64(stat.memory_mb);
}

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
