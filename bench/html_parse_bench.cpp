// HTML parsing throughput on a large real corpus: the C++ reference pages of
// Debian's cppreference-doc-en-html, parsed file by file with core_html::parse,
// and, in the same run on the same bytes, with Debian's gumbo parser. Each
// benchmark reports bytes per second; the ratio of the two is printed at the end.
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

#include "core_html/lib.h"
#include "corpus.h"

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

// Prints each benchmark's MB/s and, when both ran, the ratio core_html / gumbo.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      double mbs = it->second.value / (1 << 20);
      if (r.benchmark_name().find("core_html") != std::string::npos) core_ = mbs;
      if (r.benchmark_name().find("gumbo") != std::string::npos) gumbo_ = mbs;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (core_ > 0) std::printf("core_html::parse: %.1f MB/s\n", core_);
    if (gumbo_ > 0) std::printf("gumbo:            %.1f MB/s\n", gumbo_);
    if (core_ > 0 && gumbo_ > 0) std::printf("ratio core_html / gumbo: %.2f\n", core_ / gumbo_);
  }

 private:
  double core_ = 0;
  double gumbo_ = 0;
};

}  // namespace

BENCHMARK(BM_core_html_parse)->Unit(benchmark::kMillisecond)->Iterations(2);
#ifdef TOLVAR_HAVE_GUMBO
BENCHMARK(BM_gumbo_parse)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
