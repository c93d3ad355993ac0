// String building in scripts: a loop of one-character appends at two sizes (ten
// times the appends should take at most twelve times the time: appends are
// amortised constant time), appends of a longer piece, and a string doubled
// until it reaches 64 MiB. Each run is a stand-alone evaluation, the way
// js-run runs a file; the check of its result keeps the work from being skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core_js/session/standalone.h"

namespace {

// Runs `source`, which must end in an expression whose number is `expected`.
void run_script(benchmark::State& state, const std::string& source, double expected) {
  auto result = core_js::vm::compile_and_run(source);
  if (!result || !result->is_number() || result->as_number() != expected) {
    state.SkipWithError("the script gave a wrong result");
  }
}

std::string append_loop(long appends, const char* piece) {
  return "var s = ''; for (var i = 0; i < " + std::to_string(appends) + "; i++) s += '" + piece + "'; s.length";
}

double cpu_seconds(benchmark::State& state, const std::string& source, double expected) {
  const std::clock_t t0 = std::clock();
  run_script(state, source, expected);
  return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

void BM_AppendOneChar(benchmark::State& state) {
  const long n = state.range(0);
  const std::string source = append_loop(n, "x");
  for (auto _ : state) run_script(state, source, static_cast<double>(n));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendOneChar)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// 1e6 against 1e5 appends in the same iteration, as a ratio of CPU times
// (linear appends give about 10; the goal is at most 12).
void BM_AppendLinearity(benchmark::State& state) {
  const std::string small = append_loop(100000, "x"), large = append_loop(1000000, "x");
  double ratio = 0;
  for (auto _ : state) {
    const double a = cpu_seconds(state, small, 100000), b = cpu_seconds(state, large, 1000000);
    ratio = a > 0 ? b / a : 0;
  }
  state.counters["ratio_1e6_to_1e5"] = ratio;
}
BENCHMARK(BM_AppendLinearity)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

void BM_AppendPiece(benchmark::State& state) {
  const std::string source = append_loop(200000, "<td class=\"cell\">value</td>");
  for (auto _ : state) run_script(state, source, 200000.0 * 27);
}
BENCHMARK(BM_AppendPiece)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Doubling(benchmark::State& state) {
  const std::string source = "var s = 'x'; for (var i = 0; i < 26; i++) s = s + s; s.length";
  for (auto _ : state) run_script(state, source, 67108864.0);
}
BENCHMARK(BM_Doubling)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
BENCHMARK_MAIN();
