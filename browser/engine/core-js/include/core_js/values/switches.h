#pragma once
// Reading the process environment for the engine switches.
#include <optional>
#include <string>

namespace core_js::switches {

// The value of an environment variable, or nothing when it is absent or its value
// is not valid UTF-8 (such a value counts as unset).
std::optional<std::string> read_var(const char* name);

// Whether the JIT tiers may run: true exactly when TOLVAR_NO_JIT is unset (any
// value, even empty, turns them off). Read once per process.
bool jit_on();

}  // namespace core_js::switches
