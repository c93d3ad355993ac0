/*
 * Reads two switches for native code: TOLVAR_NO_JIT disables it when present with any value, and
 * TOLVAR_JIT_DEBUG set to 1 has its first use reported on stderr.
 */
#include "core_js/jit.h"

#include <atomic>
#include <cstdio>

#include "switches_internal.h"

namespace core_js::jit {

bool jit_enabled() {
  static const bool ON = !switches::read_var("TOLVAR_NO_JIT").has_value();
  return ON;
}

void JitState::announce_native_tier() {
  static std::atomic<bool> ANNOUNCED{false};
  // The exchange lets one caller through even when threads race, so the line is printed at most
  // once per process.
  if (ANNOUNCED.exchange(true)) return;
  if (switches::read_var("TOLVAR_JIT_DEBUG") == "1")
    std::fputs("tolvar core-js: native tier active (first hot loop compiled to machine code)\n", stderr);
}

}  // namespace core_js::jit
