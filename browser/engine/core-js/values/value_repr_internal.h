#pragma once
// Per-thread state of the value layer shared by its source files.
#include <cstdint>

#include "core_js/values/value_repr.h"

namespace core_js::value_repr {

struct ThreadCounters {
  std::uint64_t live_cells = 0;
  std::uint64_t live_tracked = 0;
  std::uint64_t tracked_made_since_collect = 0;
  std::uint64_t tracked_after_collect = 0;  // live tracked boxes left by the last collection
  RcHeader* tracked_head = nullptr;  // the collector's list of tracked boxes
};

ThreadCounters& thread_counters();
void untrack_box(RcHeader* h);

}  // namespace core_js::value_repr
