#pragma once
// The switch and the executable-memory probe of the native JIT tier.
#include <atomic>

namespace core_js::jit_native {

// Set once the native tier is known to be unusable in this process.
extern std::atomic<bool> NATIVE_BROKEN;

// Whether the native tier may run: false when TOLVAR_NO_NATIVE_JIT is exactly "1",
// otherwise the answer of exec_mem_allowed. Read once per process; when the probe
// fails the first time, a notice goes to standard error (once per process).
bool native_enabled();

// Whether this process may map executable memory for generated code: a child
// process maps a page writable, makes it executable with mprotect and runs one
// return instruction from it; the probe passes when the child exits normally.
bool exec_mem_allowed();

// The notice printed when the probe fails.
inline constexpr const char* PROBE_DESCRIPTION =
    "executable-memory probe (hardened runtime without the JIT entitlements?)";

}  // namespace core_js::jit_native
