/*
 * Counts (interface, member) pairs reported to miss() while the TOLVAR_API_TRACE switch is on. The
 * counts sit in a thread-local map, so misses() and miss_count() see those of the calling thread
 * alone. The map is ordered, so misses() lists by interface, then member.
 */
#include "core_js/values/api_trace.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "core_js/values/switches.h"

namespace core_js::api_trace {

namespace {
// (interface, member) -> count, per thread.
thread_local std::map<std::pair<std::string, std::string>, std::uint64_t, std::less<>> MISSES;
}  // namespace

bool enabled_from(const char* value) { return value != nullptr && std::string_view(value) != "0"; }

// The switch is read on the first call and kept, so a later change has no effect.
bool enabled() {
  // A value that is not valid UTF-8 counts as unset.
  static const bool ON = [] {
    const auto value = switches::read_var("TOLVAR_API_TRACE");
    return enabled_from(value ? value->c_str() : nullptr);
  }();
  return ON;
}

void miss(const char* interface_name, std::string_view member) {
  // Names that start with a digit, such as the index 0, are not counted.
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
