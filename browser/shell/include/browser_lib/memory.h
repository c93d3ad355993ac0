/*
 * Zero-initialised records that become JSON through to_json overloads, which nlohmann finds by
 * argument-dependent lookup, so the overloads must stay in the records' namespace.
 */
#pragma once
// The memory and processor use records of the application's processes.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace browser_lib::memory {

struct ProcessStat {
  std::uint32_t pid = 0;
  std::string kind;
  double memory_mb = 0;
  float cpu_percent = 0;
};

struct TabProcStat {
  std::string tab_id;
  std::uint32_t pid = 0;
  double memory_mb = 0;
};

struct MemoryStats {
  double total_mb = 0;
  std::uint64_t renderer_count = 0;
  std::vector<ProcessStat> processes;
};

// An ordered_json object keeps its keys in insertion order, so the order of writes here shows in
// the output.
void to_json(nlohmann::ordered_json& out, const ProcessStat& stat);
void to_json(nlohmann::ordered_json& out, const TabProcStat& stat);
void to_json(nlohmann::ordered_json& out, const MemoryStats& stats);

}  // namespace browser_lib::memory
