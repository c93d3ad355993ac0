/*
 * Reads environment variables as text or as switches, either afresh on each call or through a
 * mutex-guarded cache filled on first use.
 */
#include "core_base/env.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace core_base {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

namespace {
// Unset and empty mean off. The comparison is case-sensitive, so "False" counts as on.
bool truthy(const std::optional<std::string>& v) {
  return v && !v->empty() && *v != "0" && *v != "false" && *v != "off";
}
}  // namespace

bool env_enabled(const char* name) { return truthy(env_value(name)); }

std::optional<std::string> env_value_once(const char* name) {
  static std::mutex MU;
  static std::map<std::string, std::optional<std::string>, std::less<>> CACHE;
  std::lock_guard lk(MU);
  auto it = CACHE.find(name);
  // An unset variable is cached too, as nullopt, so setting it later has no effect here.
  if (it == CACHE.end()) it = CACHE.emplace(name, env_value(name)).first;
  return it->second;
}

bool env_enabled_once(const char* name) { return truthy(env_value_once(name)); }

}  // namespace core_base
