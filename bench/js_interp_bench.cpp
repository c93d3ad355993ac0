// The script interpreter on small ES5 programs (bench/js/*.js: calls, property
// loop, closures, string building, sort with a comparator, JSON round trip;
// and for-of over arrays, which Duktape and MuJS do not run)
// against Debian's Duktape and MuJS embedded in this process and `node
// --jitless` as a child process that evaluates the program 20 times (its
// start-up, measured without any evaluation, subtracted). Ours runs with
// TOLVAR_NO_JIT=1 through the stand-alone evaluation (parse, compile, run). Each
// engine evaluates the whole program per iteration. After the runs it prints, per program, the time of each engine and
// our time divided by each peer's (below 1.0: we are faster).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core_js/session/standalone.h"

#ifdef TOLVAR_HAVE_DUKTAPE
#include <duktape.h>
#endif
#ifdef TOLVAR_HAVE_MUJS
#include <mujs.h>
#endif

namespace {

struct Program {
  std::string name;
  std::filesystem::path path;
  std::string source;
  bool es5 = true;  // false: beyond ES5, so Duktape and MuJS do not run it
};

std::vector<Program>& programs() {
  static std::vector<Program> list;
  return list;
}

void load_programs() {
  const std::filesystem::path dir = std::filesystem::path(TOLVAR_BENCH_DIR) / "js";
  for (const char* name : {"fib", "property", "closures", "strings", "sort", "json", "forof"}) {
    std::ifstream in(dir / (std::string(name) + ".js"));
    std::stringstream text;
    text << in.rdbuf();
    const bool es5 = std::string_view(name) != "forof";
    programs().push_back(Program{name, dir / (std::string(name) + ".js"), text.str(), es5});
  }
}

void BM_ours(benchmark::State& state, const Program* p) {
  for (auto _ : state) {
    auto r = core_js::vm::compile_and_run(p->source);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

#ifdef TOLVAR_HAVE_DUKTAPE
void BM_duktape(benchmark::State& state, const Program* p) {
  duk_context* ctx = duk_create_heap_default();
  for (auto _ : state) {
    if (duk_peval_lstring(ctx, p->source.data(), p->source.size()) != 0) {
      state.SkipWithError(duk_safe_to_string(ctx, -1));
      break;
    }
    duk_pop(ctx);
  }
  duk_destroy_heap(ctx);
}
#endif

#ifdef TOLVAR_HAVE_MUJS
void BM_mujs(benchmark::State& state, const Program* p) {
  js_State* J = js_newstate(nullptr, nullptr, 0);
  for (auto _ : state) {
    if (js_dostring(J, p->source.c_str()) != 0) {
      state.SkipWithError("mujs: the program threw");
      break;
    }
  }
  js_freestate(J);
}
#endif

// The shortest wall time in milliseconds of `runs` runs of `node --jitless
// repeat.js file times`, where repeat.js evaluates the file `times` times (each
// a fresh compile, as for the other engines); negative when node fails.
double node_ms(const std::filesystem::path& file, int times, int runs) {
  const std::filesystem::path repeat = std::filesystem::temp_directory_path() / "tolvar-js-interp-bench-repeat.js";
  std::ofstream(repeat) << "const src = require('fs').readFileSync(process.argv[2], 'utf8');\n"
                           "const vm = require('vm');\n"
                           "for (let i = 0; i < Number(process.argv[3]); i++) vm.runInThisContext(src);\n";
  const std::string count = std::to_string(times);
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      execlp("node", "node", "--jitless", repeat.c_str(), file.c_str(), count.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return *std::min_element(samples.begin(), samples.end());
}

// Programs run this many times per node process, so that they outweigh its start.
constexpr int NODE_REPEAT = 20;

// Records the mean real time per iteration of every run, in milliseconds.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
      times_[r.benchmark_name()] = seconds * 1000.0;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* node_off = std::getenv("TOLVAR_BENCH_NO_NODE");
    const double node_start = node_off ? -1 : node_ms(empty_script(), 0, 7);
    std::printf("\n%-10s %10s %10s %10s %10s   %s\n", "program", "ours ms", "duktape", "mujs", "node-jitless",
                "ratios ours/peer (duktape, mujs, node)");
    for (const Program& p : programs()) {
      const double ours = find("BM_ours/" + p.name), duk = find("BM_duktape/" + p.name),
                   mujs = find("BM_mujs/" + p.name);
      double node = -1;
      if (node_start >= 0) {
        const double whole = node_ms(p.path, NODE_REPEAT, 5);
        if (whole >= 0) node = std::max(whole - node_start, 0.01) / NODE_REPEAT;
      }
      std::printf("%-10s %10.2f %10.2f %10.2f %10.2f   %s %s %s\n", p.name.c_str(), ours, duk, mujs, node,
                  ratio(ours, duk).c_str(), ratio(ours, mujs).c_str(), ratio(ours, node).c_str());
    }
  }

 private:
  static std::filesystem::path empty_script() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tolvar-js-interp-bench-empty.js";
    std::ofstream(path) << "\n";
    return path;
  }
  double find(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? -1 : it->second;
  }
  static std::string ratio(double ours, double peer) {
    if (ours <= 0 || peer <= 0) return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ours / peer);
    return buf;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("TOLVAR_NO_JIT", "1", 1);
  load_programs();
  for (const Program& p : programs()) {
    benchmark::RegisterBenchmark(("BM_ours/" + p.name).c_str(), BM_ours, &p)->Unit(benchmark::kMillisecond);
    if (!p.es5) continue;
#ifdef TOLVAR_HAVE_DUKTAPE
    benchmark::RegisterBenchmark(("BM_duktape/" + p.name).c_str(), BM_duktape, &p)->Unit(benchmark::kMillisecond);
#endif
#ifdef TOLVAR_HAVE_MUJS
    benchmark::RegisterBenchmark(("BM_mujs/" + p.name).c_str(), BM_mujs, &p)->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
