// Map and Set iteration speed: a live iterator takes O(1) per step whatever the
// collection's size, through next(), for-of and spread, and while entries are
// deleted behind it (holes, then squeezing). Each run builds a Map and a Set of
// n numbers and walks one of them once (BM_BuildOnly is the building alone);
// the items processed are the entries walked.
#include <benchmark/benchmark.h>

#include <string>

#include "core_js/session/standalone.h"

namespace {

void run_script(benchmark::State& state, const std::string& body) {
  const std::string n = std::to_string(state.range(0));
  const std::string script = "var n = " + n +
                             "; var m = new Map(); for (var i = 0; i < n; i++) m.set(i, i);"
                             " var s = new Set(); for (var i = 0; i < n; i++) s.add(i); var t = 0;\n" +
                             body + "\nt";
  for (auto _ : state) {
    auto r = core_js::vm::compile_and_run(script);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->bits());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}

// The building alone, to subtract from the walks below.
void BM_BuildOnly(benchmark::State& state) { run_script(state, ""); }
BENCHMARK(BM_BuildOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MapKeysNext(benchmark::State& state) {
  run_script(state, "var it = m.keys(); for (var r = it.next(); !r.done; r = it.next()) t += r.value;");
}
BENCHMARK(BM_MapKeysNext)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MapEntriesForOf(benchmark::State& state) {
  run_script(state, "for (var e of m.entries()) t += e[1];");
}
BENCHMARK(BM_MapEntriesForOf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SetValuesSpread(benchmark::State& state) { run_script(state, "t = [...s.values()].length;"); }
BENCHMARK(BM_SetValuesSpread)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every entry deleted right after it is met: the walk crosses holes and the
// squeezes that follow them.
void BM_MapIterateDeleting(benchmark::State& state) {
  run_script(state, "var it = m.keys(); for (var r = it.next(); !r.done; r = it.next()) { t++; m.delete(r.value); }");
}
BENCHMARK(BM_MapIterateDeleting)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
