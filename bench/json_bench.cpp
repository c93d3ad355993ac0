// JSON speed: reading and re-writing a generated 10 MB document (objects,
// arrays, strings with escapes, integers and decimals), the same shape the
// engine comparison in bench/json_compare.sh uses.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core_js/builtins/json.h"

namespace {

// Built on first use and shared by both benchmarks; the fixed seed gives the same text on every
// run of one build. The loop tests the size before each object, so the text passes 10 MiB by at
// most one object and the closing bracket.
const std::string& document() {
  static const std::string doc = [] {
    std::mt19937_64 rng(7);
    std::string out = "[";
    while (out.size() < 10 * 1024 * 1024) {
      // At size 1 only the opening bracket is there, so the first object gets no comma.
      if (out.size() > 1) out += ',';
      out += "{\"id\":" + std::to_string(rng() % 1000000) + ",\"name\":\"item \\\"" + std::to_string(rng() % 997) +
             "\\\"\\n\\u00e9\",\"price\":" + std::to_string(rng() % 100000 / 100.0) +
             ",\"tags\":[\"a\",\"bc\",\"def\"],\"ok\":" + (rng() % 2 ? "true" : "false") +
             ",\"nested\":{\"x\":null,\"y\":[1,2,3,4.5e-3]}}";
    }
    out += ']';
    return out;
  }();
  return doc;
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(core_js::vm::json_parse(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonStringify(benchmark::State& state) {
  const std::string& doc = document();
  // Parsed once, outside the timing. The rate below counts the bytes of this input, not those of
  // the text written.
  auto value = core_js::vm::json_parse(doc);
  for (auto _ : state) benchmark::DoNotOptimize(core_js::vm::json_stringify_indent(*value, "", 0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonStringify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
