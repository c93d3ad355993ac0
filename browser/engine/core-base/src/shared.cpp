/*
 * Reports the conflict on stderr, flushes it and aborts the process.
 */
#include "core_base/shared.h"

namespace core_base {

void shared_borrow_conflict(const char* what) {
  std::fprintf(stderr, "core-base: shared value %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace core_base
