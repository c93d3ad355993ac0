#pragma once
// The record of Web API members that scripts asked for and the engine lacks,
// switched on by TOLVAR_API_TRACE (on when set to anything but exactly "0").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core_js::api_trace {

// The process-wide switch, read once from TOLVAR_API_TRACE on first use.
bool enabled();
// The rule of the switch for a variable value (nullptr: unset).
bool enabled_from(const char* value);

// Counts one miss of (interface, member) on this thread when tracing is on; empty
// names and names starting with an ASCII digit (index reads) are never recorded.
void miss(const char* interface_name, std::string_view member);

struct MissRecord {
  std::string interface_name;
  std::string member;
  std::uint64_t count;
};
// The misses recorded on this thread, sorted by interface and member.
std::vector<MissRecord> misses();
std::uint64_t miss_count(std::string_view interface_name, std::string_view member);

}  // namespace core_js::api_trace
