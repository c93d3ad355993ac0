// The cost of a page session's start: the global name table built eagerly for
// every VM (about 330 names), and a whole load of an empty page (registry reset,
// globals, the three preludes, settling).
#include <benchmark/benchmark.h>

#include "core_html/parser.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"

namespace {

void BM_MakeGlobals(benchmark::State& state) {
  for (auto _ : state) {
    core_js::vm::Globals g = core_js::vm::make_globals();
    benchmark::DoNotOptimize(g.size());
  }
}
BENCHMARK(BM_MakeGlobals);

void BM_LoadEmptyPage(benchmark::State& state) {
  const auto doc = core_js::vm::DocHandle::make(core_html::parse("<body></body>"));
  for (auto _ : state) {
    core_js::vm::Session s = core_js::vm::Session::load_scripts(doc, {});
    benchmark::DoNotOptimize(s.chunk.ops.size());
  }
}
BENCHMARK(BM_LoadEmptyPage);

void BM_LoadPageWithScripts(benchmark::State& state) {
  const auto doc = core_js::vm::DocHandle::make(core_html::parse("<body></body>"));
  std::vector<core_js::vm::PageScript> scripts;
  for (int i = 0; i < 20; ++i)
    scripts.push_back({"s" + std::to_string(i) + ".js",
                       "var total" + std::to_string(i) + " = 0; for (var k = 0; k < 100; k++) total" +
                           std::to_string(i) + " += k;"});
  for (auto _ : state) {
    core_js::vm::Session s = core_js::vm::Session::load_scripts(doc, scripts);
    benchmark::DoNotOptimize(s.chunk.ops.size());
  }
}
BENCHMARK(BM_LoadPageWithScripts);

}  // namespace

BENCHMARK_MAIN();
