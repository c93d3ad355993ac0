// Style computation on real pages: the C++ reference pages of Debian's
// cppreference-doc-en-html with their linked style sheets, parsed with
// core_html::parse and styled with core_css::cascade::cascade_vw at 1280 px.
//
//   ParseCascade        parse + cascade, page after page, the bundle cache
//                       working as it does in the browser
//   ParseCascadeNoCache parse + cascade with every bundle rebuilt
//   CascadeMiss         cascade only (pages parsed beforehand), bundle rebuilt
//   CascadeHit          cascade only, the bundle taken from the cache (the
//                       second of two cascades of one page, as layout does)
//
// Each reports pages per second; the cache-hit speed-up (CascadeMiss time over
// CascadeHit time) is printed at the end.
//
// TOLVAR_CASCADE_CORPUS changes the corpus folder; TOLVAR_CASCADE_PAGES the
// number of pages, taken evenly spread over the sorted file list (default 200).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tools/page_css.h"
#include "../tools/page_resources.h"
#include "corpus.h"
#include "core_css/cascade.h"
#include "core_html/parser.h"

namespace {

namespace fs = std::filesystem;
namespace cc = core_css::cascade;

constexpr float WIDTH = 1280.0f;

struct Page {
  std::string html;
  std::string css;
  core_dom::Document doc;
};

struct Corpus {
  std::vector<Page> pages;
  std::string dir;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    c.dir = tolvar_bench::corpus_dir("TOLVAR_CASCADE_CORPUS", "/usr/share/cppreference/doc/html/en");
    std::size_t want = 200;
    if (const char* n = std::getenv("TOLVAR_CASCADE_PAGES"); n && *n) want = std::strtoull(n, nullptr, 10);
    const std::vector<fs::path> paths = tolvar_bench::html_files(c.dir);
    const std::size_t count = std::min(want, paths.size());
    for (std::size_t i = 0; i < count; ++i) {
      const fs::path& p = paths[i * paths.size() / count];
      auto html = tolvar_tools::read_file(p);
      if (!html) continue;
      Page page;
      page.html = std::move(*html);
      auto loaded = tolvar_tools::load_page_resources("cascade_bench", p.string());
      if (!loaded) continue;
      page.doc = std::move(loaded->doc);
      page.css = std::move(loaded->css);
      c.pages.push_back(std::move(page));
    }
    return c;
  }();
  return c;
}

class NoSheetCache {
 public:
  NoSheetCache() { ::setenv("TOLVAR_NO_SHEET_CACHE", "1", 1); }
  ~NoSheetCache() { ::unsetenv("TOLVAR_NO_SHEET_CACHE"); }
};

bool have_corpus(benchmark::State& state) {
  if (!corpus().pages.empty()) return true;
  state.SkipWithError(("no HTML pages under " + corpus().dir + " (install cppreference-doc-en-html)").c_str());
  return false;
}

void count_pages(benchmark::State& state) {
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Parse + cascade, page after page.
void parse_and_cascade(benchmark::State& state) {
  const auto& pages = corpus().pages;
  std::size_t i = 0;
  for (auto _ : state) {
    const Page& p = pages[i++ % pages.size()];
    core_dom::Document doc = core_html::parse(p.html);
    benchmark::DoNotOptimize(cc::cascade_vw(doc, p.css, WIDTH));
  }
  count_pages(state);
}

void BM_ParseCascade(benchmark::State& state) {
  if (!have_corpus(state)) return;
  parse_and_cascade(state);
}

void BM_ParseCascadeNoCache(benchmark::State& state) {
  if (!have_corpus(state)) return;
  NoSheetCache off;
  parse_and_cascade(state);
}

void BM_CascadeMiss(benchmark::State& state) {
  if (!have_corpus(state)) return;
  const auto& pages = corpus().pages;
  NoSheetCache off;
  std::size_t i = 0;
  for (auto _ : state) {
    const Page& p = pages[i++ % pages.size()];
    benchmark::DoNotOptimize(cc::cascade_vw(p.doc, p.css, WIDTH));
  }
  count_pages(state);
}

void BM_CascadeHit(benchmark::State& state) {
  if (!have_corpus(state)) return;
  const auto& pages = corpus().pages;
  std::size_t i = 0;
  for (auto _ : state) {
    const Page& p = pages[i++ % pages.size()];
    state.PauseTiming();
    (void)cc::cascade_vw(p.doc, p.css, WIDTH);  // fills the cache
    state.ResumeTiming();
    benchmark::DoNotOptimize(cc::cascade_vw(p.doc, p.css, WIDTH));
  }
  count_pages(state);
}

BENCHMARK(BM_ParseCascade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCascadeNoCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CascadeMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CascadeHit)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the per-run real times for the ratio.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.times();
  std::printf("pages: %zu from %s\n", corpus().pages.size(), corpus().dir.c_str());
  auto miss = t.find("BM_CascadeMiss");
  auto hit = t.find("BM_CascadeHit");
  if (miss != t.end() && hit != t.end() && hit->second > 0) {
    std::printf("cache-hit speed-up (cascade only): %.2fx\n", miss->second / hit->second);
  }
  auto pm = t.find("BM_ParseCascadeNoCache");
  auto ph = t.find("BM_ParseCascade");
  if (pm != t.end() && ph != t.end() && ph->second > 0) {
    std::printf("cache speed-up (parse + cascade over the corpus): %.2fx\n", pm->second / ph->second);
  }
  return 0;
}
