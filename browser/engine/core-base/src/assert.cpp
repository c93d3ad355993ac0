/*
 * Prints the failed condition with its file, line and optional message to stderr, then aborts the
 * process, so control does not return to the caller.
 */
#include "core_base/assert.h"

#include <cstdio>
#include <cstdlib>

namespace core_base {

void assertion_failed(const char* condition, const char* file, int line, const char* message) {
  if (message) {
    std::fprintf(stderr, "%s:%d: internal invariant failed: %s (%s)\n", file, line, condition, message);
  } else {
    std::fprintf(stderr, "%s:%d: internal invariant failed: %s\n", file, line, condition);
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace core_base
