// HTML parsing throughput on a large real corpus: the C++ reference pages of
// Debian's cppreference-doc-en-html, parsed file by file with core_html::parse,
// and, in the same run on the same bytes, with Debian's gumbo parser. The two
// sides alternate round by round (bench/interleaved.h); each side's min and
// median time over the whole corpus and the ratios core_html / gumbo are
// printed. TOLVAR_HTML_BENCH_ROUNDS sets the rounds (default 7). With
// arguments the program runs the Google Benchmark cases instead.
//
// The corpus folder can be changed with TOLVAR_HTML_CORPUS; TOLVAR_HTML_CORPUS_MB
// caps how many megabytes of it are loaded (default: all of it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_html/parser.h"
#include "corpus.h"
#include "interleaved.h"

#ifdef TOLVAR_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

struct Corpus {
  std::vector<std::string> files;
  std::size_t bytes = 0;
  std::string dir;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    c.dir = tolvar_bench::corpus_dir("TOLVAR_HTML_CORPUS", "/usr/share/cppreference/doc/html");
    std::size_t cap = static_cast<std::size_t>(-1);
    if (const char* mb = std::getenv("TOLVAR_HTML_CORPUS_MB"); mb && *mb)
      cap = static_cast<std::size_t>(std::strtoull(mb, nullptr, 10)) << 20;
    for (const auto& p : tolvar_bench::html_files(c.dir)) {
      if (c.bytes >= cap) break;
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      c.bytes += ss.str().size();
      c.files.push_back(ss.str());
    }
    return c;
  }();
  return c;
}

bool require_corpus(benchmark::State& state) {
  if (corpus().files.empty()) {
    state.SkipWithError(("no .html files under " + corpus().dir + " (install cppreference-doc-en-html)").c_str());
    return false;
  }
  return true;
}

void BM_core_html_parse(benchmark::State& state) {
  if (!require_corpus(state)) return;
  const Corpus& c = corpus();
  std::size_t nodes = 0;
  for (auto _ : state) {
    for (const auto& f : c.files) {
      core_dom::Document d = core_html::parse(f);
      nodes += d.size();
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
  state.counters["files"] = static_cast<double>(c.files.size());
  state.counters["MB"] = static_cast<double>(c.bytes) / (1 << 20);
  benchmark::DoNotOptimize(nodes);
}

#ifdef TOLVAR_HAVE_GUMBO
void BM_gumbo_parse(benchmark::State& state) {
  if (!require_corpus(state)) return;
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const auto& f : c.files) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, f.data(), f.size());
      benchmark::DoNotOptimize(out);
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
  state.counters["files"] = static_cast<double>(c.files.size());
  state.counters["MB"] = static_cast<double>(c.bytes) / (1 << 20);
}
#endif

void parse_corpus_core() {
  for (const auto& f : corpus().files) {
    core_dom::Document d = core_html::parse(f);
    benchmark::DoNotOptimize(d);
  }
}

#ifdef TOLVAR_HAVE_GUMBO
void parse_corpus_gumbo() {
  for (const auto& f : corpus().files) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, f.data(), f.size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
}
#endif

}  // namespace

BENCHMARK(BM_core_html_parse)->Unit(benchmark::kMillisecond);
#ifdef TOLVAR_HAVE_GUMBO
BENCHMARK(BM_gumbo_parse)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv) {
  if (argc > 1) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  const Corpus& c = corpus();
  if (c.files.empty()) {
    std::printf("html_parse_bench: no .html files under %s (install cppreference-doc-en-html)\n", c.dir.c_str());
    return 0;
  }
  int rounds = 7;
  if (const char* e = std::getenv("TOLVAR_HTML_BENCH_ROUNDS"); e && std::atoi(e) > 0) rounds = std::atoi(e);
  std::printf("corpus: %zu files, %.1f MB\n", c.files.size(), double(c.bytes) / (1 << 20));
#ifdef TOLVAR_HAVE_GUMBO
  const auto r = tolvar_bench::compare_interleaved("html_parse_bench", "core_html", parse_corpus_core, "gumbo",
                                                   parse_corpus_gumbo, rounds);
  const double mb = double(c.bytes) / (1 << 20);
  std::printf("core_html::parse: %.1f MB/s (median), gumbo: %.1f MB/s (median)\n", mb / (r.ours.median() / 1000),
              mb / (r.theirs.median() / 1000));
#else
  tolvar_bench::SideTimes t;
  parse_corpus_core();
  for (int i = 0; i < rounds; ++i) t.ms.push_back(tolvar_bench::time_ms(parse_corpus_core));
  std::printf("html_parse_bench: core_html min %.2f ms, median %.2f ms (gumbo not installed)\n", t.min(), t.median());
#endif
  return 0;
}
