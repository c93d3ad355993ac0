#pragma once
// The one clock every storage operation reads "now" from: whole seconds since the
// Unix epoch × 1000 plus the nanoseconds ÷ 1,000,000 (truncated), or 0 when the
// system clock reads earlier than the epoch. Tests and tools may pin it.
#include <cstdint>
#include <optional>

namespace browser_lib::platform::clock {

std::int64_t now_ms();
// Pins "now" to a fixed value for the whole process; nullopt unpins it.
void pin_now_ms(std::optional<std::int64_t> ms);

}  // namespace browser_lib::platform::clock
