// Filter engine speed beside @ghostery/adblocker: one generated 50,000-rule
// list and 100,000 requests (bench.js of the core_adblock differential
// folder, which also times the other engine on them in this same run).
// Counters: checks_per_second (ours), ghostery_checks_per_second, and
// x_ghostery, their ratio (goal: at least 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core_adblock/engine.h"

namespace {

// Times a filter engine on a workload that a Node script generates, and sets its rate beside the
// one the script measured for the other engine. The first benchmark to call data() runs the
// script, and the parsed result stays for the life of the process, so both benchmarks share one
// list. One benchmark times building the engine from the list; the other builds it once and times
// passes over the requests. Both check ok first and skip with an error when it is false.
struct BenchRequest {
  std::string url, page;
  std::uint8_t type;
};

struct Data {
  std::string list;
  std::vector<BenchRequest> requests;
  double ghostery_rate = 0;
  bool ok = false;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs once, on first use and before a timed loop starts. A failure is kept as well: later callers
// get the same result with ok false, and the script is not started again.
const Data& data() {
  static const Data DATA = [] {
    Data d;
    const std::string dir = "/tmp/tolvar-adblock-bench";
    const std::string cmd = "node '" TOLVAR_ADBLOCK_BENCH_JS "' " + dir;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return d;
    char line[256];
    while (std::fgets(line, sizeof line, p))
      if (std::string_view(line).starts_with("ghostery_checks_per_second "))
        d.ghostery_rate = std::atof(line + 27);
    // pclose waits for the script to end, so its output files are read only after a successful
    // exit.
    if (pclose(p) != 0) return d;
    d.list = read_file(dir + "/bench-list.txt");
    std::istringstream reqs(read_file(dir + "/bench-requests.tsv"));
    for (std::string l; std::getline(reqs, l);) {
      auto a = l.find('\t'), b = l.find('\t', a + 1);
      // A line needs two tabs, as in url, page, type; others are dropped.
      if (a == std::string::npos || b == std::string::npos) continue;
      d.requests.push_back({l.substr(0, a), l.substr(a + 1, b - a - 1),
                            static_cast<std::uint8_t>(std::atoi(l.c_str() + b + 1))});
    }
    d.ok = !d.list.empty() && !d.requests.empty() && d.ghostery_rate > 0;
    return d;
  }();
  return DATA;
}

void BM_EngineFromLists(benchmark::State& state) {
  const Data& d = data();
  if (!d.ok) return state.SkipWithError("bench.js failed (node and scripts/deps.sh needed)");
  for (auto _ : state) {
    // The timed work includes copying the list text into the vector.
    auto e = core_adblock::engine::Engine::from_lists(std::vector<std::string>{d.list});
    benchmark::DoNotOptimize(e.rule_count);
  }
}
BENCHMARK(BM_EngineFromLists)->Unit(benchmark::kMillisecond);

void BM_EngineCheck(benchmark::State& state) {
  const Data& d = data();
  if (!d.ok) return state.SkipWithError("bench.js failed (node and scripts/deps.sh needed)");
  const auto engine = core_adblock::engine::Engine::from_lists(std::vector<std::string>{d.list});
  std::size_t checks = 0, blocked = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const BenchRequest& r : d.requests) {
      auto v = engine.check(r.url, r.page, r.type);
      // Counting the blocked verdicts also uses each result, so the checks cannot be optimised
      // away.
      blocked += std::holds_alternative<core_adblock::engine::Blocked>(v);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    checks += d.requests.size();
  }
  // 10 passes over 100,000 requests in 2 s give 500,000 checks per second.
  const double rate = double(checks) / seconds;
  state.counters["checks_per_second"] = rate;
  state.counters["ghostery_checks_per_second"] = d.ghostery_rate;
  state.counters["x_ghostery"] = rate / d.ghostery_rate;
  state.counters["blocked_per_pass"] = double(blocked) / double(state.iterations());
}
BENCHMARK(BM_EngineCheck)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
