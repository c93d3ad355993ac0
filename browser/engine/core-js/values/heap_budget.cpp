// The per-thread script heap budget.
#include "core_js/values/heap_budget.h"

#include <utility>

namespace core_js::vm {

HeapBudget& heap_budget() {
  thread_local HeapBudget BUDGET;
  return BUDGET;
}

void set_heap_limit(std::uint64_t bytes) { heap_budget().limit = bytes == 0 ? DEFAULT_HEAP_LIMIT : bytes; }

void heap_limit_passed(HeapBudget& budget) {
  if (!budget.steps) return;
  // Far past any step limit, yet far from wrapping when the run counts on.
  *budget.steps = UINT64_MAX / 2;
  budget.stopped = true;
}

bool take_heap_stop() { return std::exchange(heap_budget().stopped, false); }

}  // namespace core_js::vm
