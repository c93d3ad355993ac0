#pragma once
// The memory and processor use records of the application's processes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

void to_json(nlohmann::ordered_json& out, const ProcessStat& stat);
void to_json(nlohmann::ordered_json& out, const TabProcStat& stat);
void to_json(nlohmann::ordered_json& out, const MemoryStats& stats);

// The kind of a process by its name: the browser's own process is "Browser
// UI"; then, on the lower-cased name, "webcontent" and "webkitwebprocess" are
// "Page renderer", "networking" and "webkitnetworkprocess" "Networking", "gpu"
// "GPU", "msedgewebview2" "Page renderer", anything else "Helper".
std::string classify(std::string_view name, bool own_process);
// Multiplied by 10, rounded half away from zero, divided by 10.
double round1(double value);
// Bytes to MiB, rounded to one decimal.
double mib(std::uint64_t bytes);

// One process as /proc shows it.
struct ProcSample {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  std::string name;             // the executable's base name
  std::uint64_t rss_bytes = 0;  // resident memory
  std::uint64_t cpu_ticks = 0;  // user and system time, in clock ticks
};
std::optional<ProcSample> read_process(std::uint32_t pid);
// `root` and every process below it (by parent ids), `root` first.
std::vector<std::uint32_t> process_tree(std::uint32_t root);

// Builds the answer from two samples of the same processes taken
// `interval_s` apart: memory from the second, processor use from both.
// `own` is classified "Browser UI". Sorted by rounded memory, largest first
// (a stable sort), the total from the unrounded values.
MemoryStats summarise(const std::vector<ProcSample>& before, const std::vector<ProcSample>& after,
                      std::uint32_t own, double interval_s, double ticks_per_s);
// This process and its descendants, sampled twice 200 ms apart.
MemoryStats memory_stats();

}  // namespace browser_lib::memory
