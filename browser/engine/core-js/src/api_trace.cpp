/*
 * Counts reported misses, each a pair of interface and member name, in a table private to the
 * calling thread. Recording works only while tracing is switched on through the environment; the
 * readers return whatever the current thread has gathered.
 */
#include "core_js/api_trace.h"

#include <cstdlib>
#include <map>
#include <utility>

namespace core_js::api_trace {

namespace {
// (interface, member) -> count, per thread.
thread_local std::map<std::pair<std::string, std::string>, std::uint64_t, std::less<>> MISSES;
}  // namespace

bool enabled_from(const char* value) { return value != nullptr && std::string_view(value) != "0"; }

bool enabled() {
  static const bool ON = enabled_from(std::getenv("TOLVAR_API_TRACE"));
  return ON;
}

void miss(const char* interface_name, std::string_view member) {
  // Names starting with a digit, such as "0", are indices and not counted.
  if (!enabled() || member.empty() || (member[0] >= '0' && member[0] <= '9')) return;
  ++MISSES[{std::string(interface_name), std::string(member)}];
}

std::vector<MissRecord> misses() {
  std::vector<MissRecord> out;
  for (const auto& [key, count] : MISSES) out.push_back(MissRecord{key.first, key.second, count});
  return out;
}

std::uint64_t miss_count(std::string_view interface_name, std::string_view member) {
  auto it = MISSES.find(std::pair<std::string, std::string>(interface_name, member));
  return it == MISSES.end() ? 0 : it->second;
}

}  // namespace core_js::api_trace
