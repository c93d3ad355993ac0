// Script compile time: typescript.js, three.js and jquery.js parsed, hoisted and
// compiled to bytecode (core_js), and in the same run the same sources wrapped in a
// function expression compiled by Debian's Duktape (duk_compile).
//
// Without arguments the two sides alternate round by round after one untimed
// warm-up round each (interleaved.h), per file, and the ratio Duktape / core_js of
// the minimum and median times is printed (TOLVAR_COMPILE_BENCH_ROUNDS rounds, 7 by
// default). With Google Benchmark arguments (e.g. --benchmark_filter=.) the
// benchmarks run one after the other and the ratio of the means is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "interleaved.h"

#ifdef TOLVAR_HAVE_DUKTAPE
#include <duktape.h>
#endif

namespace {

struct Source {
  const char* name;
  const char* path;
};
const Source SOURCES[] = {
    {"typescript", "/usr/share/nodejs/typescript/lib/typescript.js"},
    {"three", "/usr/share/javascript/three/three.js"},
    {"jquery", "/usr/share/javascript/jquery/jquery.js"},
};

const std::string& text_of(const Source& s) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(s.path);
  if (it == cache.end()) {
    std::ifstream in(s.path, std::ios::binary);
    it = cache.emplace(s.path, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))
             .first;
  }
  return it->second;
}

// One parse, hoist and compile; the tree and the chunk are freed inside, as in the
// Google Benchmark loop. Answers the op count (0 on a syntax error).
std::size_t core_js_compile_once(const std::string& source) {
  auto program = core_js::parser::parse_program(source);
  if (!program) return 0;
  core_js::vm::Chunk chunk = core_js::vm::compile_script(*program);
  benchmark::DoNotOptimize(chunk);
  return chunk.ops.size();
}

void BM_core_js_compile(benchmark::State& state, const Source* s) {
  const std::string& source = text_of(*s);
  if (source.empty()) {
    state.SkipWithError((std::string("missing ") + s->path + " (run scripts/deps.sh)").c_str());
    return;
  }
  std::size_t ops = 0;
  for (auto _ : state) {
    auto program = core_js::parser::parse_program(source);
    if (!program) {
      state.SkipWithError(program.error().c_str());
      return;
    }
    core_js::vm::Chunk chunk = core_js::vm::compile_script(*program);
    ops = chunk.ops.size();
    benchmark::DoNotOptimize(chunk);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.counters["ops"] = static_cast<double>(ops);
}

// The parse alone, to show how the time splits between front end and compiler.
void BM_core_js_parse(benchmark::State& state, const Source* s) {
  const std::string& source = text_of(*s);
  for (auto _ : state) {
    auto program = core_js::parser::parse_program(source);
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

#ifdef TOLVAR_HAVE_DUKTAPE
void BM_duk_compile(benchmark::State& state, const Source* s) {
  const std::string& source = text_of(*s);
  if (source.empty()) {
    state.SkipWithError((std::string("missing ") + s->path).c_str());
    return;
  }
  const std::string wrapped = "(function () {\n" + source + "\n})";
  duk_context* ctx = duk_create_heap_default();
  for (auto _ : state) {
    if (duk_pcompile_lstring(ctx, 0, wrapped.data(), wrapped.size()) != 0) {
      state.SkipWithError(duk_safe_to_string(ctx, -1));
      break;
    }
    duk_pop(ctx);
  }
  duk_destroy_heap(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
#endif

// Prints, per source, the two mean times and the ratio Duktape / core_js.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const double ms = r.GetAdjustedRealTime();
      for (const Source& s : SOURCES) {
        if (name.find(std::string("/") + s.name) == std::string::npos) continue;
        if (name.find("core_js_compile") != std::string::npos) times_[s.name].first = ms;
        if (name.find("duk") != std::string::npos) times_[s.name].second = ms;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, t] : times_) {
      if (t.first <= 0 || t.second <= 0) continue;
      std::printf("%-10s core_js %.1f ms, duk_compile %.1f ms, ratio %.2f\n", name.c_str(), t.first, t.second,
                  t.second / t.first);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

#ifdef TOLVAR_HAVE_DUKTAPE
// Each file, interleaved with Duktape on one heap kept for all rounds.
int run_interleaved() {
  int rounds = 7;
  if (const char* e = std::getenv("TOLVAR_COMPILE_BENCH_ROUNDS"); e && std::atoi(e) > 0) rounds = std::atoi(e);
  duk_context* ctx = duk_create_heap_default();
  int status = 0;
  for (const Source& s : SOURCES) {
    const std::string& source = text_of(s);
    if (source.empty()) {
      std::printf("%s: missing %s (run scripts/deps.sh)\n", s.name, s.path);
      status = 1;
      continue;
    }
    if (core_js_compile_once(source) == 0) {
      std::printf("%s: core_js refuses the source\n", s.name);
      status = 1;
      continue;
    }
    const std::string wrapped = "(function () {\n" + source + "\n})";
    bool duk_failed = false;
    auto duk = [&] {
      if (duk_pcompile_lstring(ctx, 0, wrapped.data(), wrapped.size()) != 0) duk_failed = true;
      duk_pop(ctx);
    };
    const auto r = tolvar_bench::compare_interleaved(
        std::string("js_compile_bench ") + s.name, "core_js", [&] { core_js_compile_once(source); }, "duk_compile",
        duk, rounds);
    if (duk_failed) {
      std::printf("%s: duk_compile refuses the source\n", s.name);
      status = 1;
      continue;
    }
    std::printf("%-10s ratio duk_compile / core_js: min %.2f, median %.2f\n", s.name, r.theirs.min() / r.ours.min(),
                r.theirs.median() / r.ours.median());
  }
  duk_destroy_heap(ctx);
  return status;
}
#endif

// `--profile NAME N`: only core_js, N compiles of one file, for callgrind and perf
// (page faults and instructions per compile without Duktape's share).
int run_profile(const char* name, int count) {
  for (const Source& s : SOURCES) {
    if (std::string(s.name) != name) continue;
    const std::string& source = text_of(s);
    std::size_t ops = 0;
    for (int i = 0; i < count; ++i) ops = core_js_compile_once(source);
    std::printf("%s: %d compiles, %zu ops\n", s.name, count, ops);
    return ops == 0 ? 1 : 0;
  }
  std::printf("unknown file %s\n", name);
  return 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--profile") return run_profile(argv[2], std::atoi(argv[3]));
#ifdef TOLVAR_HAVE_DUKTAPE
  if (argc == 1) return run_interleaved();
#endif
  for (const Source& s : SOURCES) {
    benchmark::RegisterBenchmark((std::string("BM_core_js_compile/") + s.name).c_str(), BM_core_js_compile, &s)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark((std::string("BM_core_js_parse/") + s.name).c_str(), BM_core_js_parse, &s)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
#ifdef TOLVAR_HAVE_DUKTAPE
    benchmark::RegisterBenchmark((std::string("BM_duk_compile/") + s.name).c_str(), BM_duk_compile, &s)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
#endif
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
