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

// Values the per-thread array tables hold for an array (an arguments object's
// callee), keyed by the array's box: the cycle collector counts them as held by
// that box (trace), and drops them with the box's contents when the box is
// garbage (clear). Boxes that are no array have no entry.
void trace_array_side_values(RcHeader* array, Tracer& t);
void clear_array_side_values(RcHeader* array);
// Drops the side values of arrays that are gone (a dead arguments list's
// callee would otherwise keep its scope until the table is next swept).
void drop_dead_array_side_values();

}  // namespace core_js::value_repr
