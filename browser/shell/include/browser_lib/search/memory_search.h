#pragma once
// The weighted memory search over the indexed page texts: text relevance,
// recency of reading, engagement (visits, typed visits, highlights) and site
// affinity, mixed by weights the user interface may choose; with its argument
// records (weights and filters) read from the user interface's JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/storage/storage.h"

namespace browser_lib::memory_search {

// All four or none: an object with some of them is refused.
struct Weights {
  float relevance = 0;
  float recency = 0;
  float engagement = 0;
  float affinity = 0;
};

// Every filter optional; absent means not applied.
struct Filters {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::optional<std::string> host;
  std::optional<bool> highlighted_only;
};

ipc_json::Result<Weights> read_weights(const ipc_json::Json& value);
ipc_json::Result<Filters> read_filters(const ipc_json::Json& value);

// The four dimensions of a hit, each from 0 to 1.
struct Dims {
  float relevance = 0;
  float recency = 0;
  float engagement = 0;
  float affinity = 0;
};

struct MemoryHit {
  std::string url;
  std::string title;
  std::string snippet;
  std::optional<std::string> favicon;
  std::int64_t visited_at = 0;
  std::string host;
  float score = 0;
  Dims dims;
  std::string why;  // the dimension that lifted the hit most
};

namespace search_conn {
// One candidate page of the full-text search.
struct Row {
  std::string url;
  std::string title;
  std::string snip;
  std::int64_t visited_at = 0;
  double bm = 0;
  std::optional<std::string> favicon;
  std::int64_t visit_count = 0;
  std::int64_t typed_count = 0;
};
}  // namespace search_conn

// The site of a URL: after "://", before the path, query or fragment, after the
// last "@", before a port, without leading "www." prefixes, ASCII lower-cased.
std::string host_of(std::string_view url);

storage::Result<std::vector<MemoryHit>> memory_search(storage::Storage& db, std::string_view query, std::int64_t limit,
                                                      const std::optional<Weights>& weights,
                                                      const std::optional<Filters>& filters);

void to_json(ipc_json::Json& out, const Dims& dims);
void to_json(ipc_json::Json& out, const MemoryHit& hit);

}  // namespace browser_lib::memory_search
