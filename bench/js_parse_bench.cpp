// JavaScript front-end throughput on real libraries (Debian's node-typescript,
// libjs-three and libjs-jquery): tokenize_pos and parse_program per file. After
// the benchmarks, each file is parsed again in a timed loop and, in the same run,
// by acorn under node (bench/js_acorn_time.js); the table gives both MB/s and
// their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core_js/front/lexer.h"
#include "core_js/front/parser.h"

namespace {

// The full path serves as the key everywhere: in the source cache, and in the lines the node
// script prints, which must repeat it exactly for the table to find a rate.
const char* const FILES[] = {
    "/usr/share/nodejs/typescript/lib/typescript.js",
    "/usr/share/javascript/three/three.js",
    "/usr/share/javascript/jquery/jquery.js",
};

// Reads each file once and keeps it, so disk time stays out of the timed loops. The reference
// stays valid as more files are added, because std::map does not move its elements. A file that
// cannot be opened is cached as an empty string, which callers test for.
const std::string& source_of(const char* path) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(path);
  if (it == cache.end()) {
    std::ifstream in(path, std::ios::binary);
    it = cache.emplace(path, std::string(std::istreambuf_iterator<char>(in), {})).first;
  }
  return it->second;
}

void BM_Tokenize(benchmark::State& state, const char* path) {
  const std::string& src = source_of(path);
  if (src.empty()) {
    state.SkipWithError("file missing: run scripts/deps.sh");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(core_js::lexer::tokenize_pos(src));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_Parse(benchmark::State& state, const char* path) {
  const std::string& src = source_of(path);
  if (src.empty()) {
    state.SkipWithError("file missing: run scripts/deps.sh");
    return;
  }
  // The program is destroyed at the end of each iteration, so its release counts in this time,
  // unlike in our_mb_per_s.
  for (auto _ : state) {
    auto program = core_js::parser::parse_program(src);
    if (!program) state.SkipWithError(program.error().c_str());
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Takes the fastest of five parses, which drops runs slowed by other load. The clock is read while
// the program is still alive, so freeing it is not counted. MB means 10^6 bytes: 9,000,000 bytes
// in 0.5 s give 18 MB/s. The source must not be empty.
double our_mb_per_s(const std::string& src) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto program = core_js::parser::parse_program(src);
    benchmark::DoNotOptimize(program);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return static_cast<double>(src.size()) / 1e6 / best;
}

void compare_with_acorn() {
  std::string cmd = "node " TOLVAR_BENCH_DIR "/js_acorn_time.js";
  for (const char* f : FILES) cmd += std::string(" ") + f;
  std::map<std::string, double> acorn;
  // If the command cannot be started, the map stays empty and the table still prints our own
  // rates.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      const auto tab = s.find('\t');
      // Lines without a tab are ignored. "/a.js\t12.5\n" stores 12.5 under "/a.js"; stod stops at
      // the newline that fgets keeps.
      if (tab != std::string::npos) acorn[s.substr(0, tab)] = std::stod(s.substr(tab + 1));
    }
    pclose(p);
  }
  std::printf("\n%-50s %10s %10s %7s\n", "file", "ours MB/s", "acorn MB/s", "ratio");
  for (const char* f : FILES) {
    const std::string& src = source_of(f);
    if (src.empty()) continue;
    const double ours = our_mb_per_s(src);
    // A rate of 0 stands for "no acorn result" and makes the ratio print as 0.00 instead of
    // dividing by zero. Otherwise 30 against 15 MB/s prints 2.00, meaning we are twice as fast.
    const double theirs = acorn.count(f) ? acorn[f] : 0.0;
    std::printf("%-50s %10.2f %10.2f %7.2f\n", f, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* f : FILES) {
    // Keeps what follows the last slash, so three.js is registered as "tokenize/three.js" and
    // "parse/three.js".
    const std::string name = std::string(f).substr(std::string(f).rfind('/') + 1);
    benchmark::RegisterBenchmark(("tokenize/" + name).c_str(), BM_Tokenize, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("parse/" + name).c_str(), BM_Parse, f)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_acorn();
  return 0;
}
