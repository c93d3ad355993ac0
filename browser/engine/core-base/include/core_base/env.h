#pragma once
// Process switches from TOLVAR_* environment variables.
#include <optional>
#include <string>

namespace core_base {

// The variable's value, read from the environment each call.
std::optional<std::string> env_value(const char* name);
// True when the variable is set and not empty, "0", "false" or "off".
bool env_enabled(const char* name);

// The same two, read once per process and name (first call wins). Safe from any thread.
std::optional<std::string> env_value_once(const char* name);
bool env_enabled_once(const char* name);

}  // namespace core_base
