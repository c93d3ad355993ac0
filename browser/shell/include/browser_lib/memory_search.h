#pragma once
// The argument records of the weighted memory search: the weights of its four
// dimensions and its filters, read from the user interface's JSON.
#include <cstdint>
#include <optional>
#include <string>

#include "browser_lib/ipc_json.h"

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

}  // namespace browser_lib::memory_search
