/*
 * Answers with the pinned value while a pin is set, otherwise reads CLOCK_REALTIME afresh.
 */
#include "browser_lib/platform/clock.h"

#include <atomic>
#include <ctime>

namespace browser_lib::platform::clock {

namespace {
std::atomic<bool> PINNED{false};
std::atomic<std::int64_t> PINNED_MS{0};
}  // namespace

std::int64_t now_ms() {
  if (PINNED.load(std::memory_order_acquire)) return PINNED_MS.load(std::memory_order_relaxed);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void pin_now_ms(std::optional<std::int64_t> ms) {
  // The value goes in before the flag's release store, so a reader that sees this pin's flag also
  // sees its value.
  PINNED_MS.store(ms.value_or(0), std::memory_order_relaxed);
  PINNED.store(ms.has_value(), std::memory_order_release);
}

}  // namespace browser_lib::platform::clock
