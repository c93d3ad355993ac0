// URL parsing throughput on real links: every href and src attribute value of
// Debian's cppreference-doc-en-html pages, resolved against its page's URL
// (https://en.cppreference.com/w/ + the page's path), with core_url::Url::parse
// and, in the same run on the same inputs, with libcurl's URL API
// (curl_url_set on a copy of the page's handle). A second pair also serialises
// each result. The ratios core_url / libcurl in URLs per second are printed at
// the end. A further benchmark parses megabyte-sized inputs of several shapes
// to show the parser stays linear in the input length.
//
// The corpus folder can be changed with TOLVAR_HTML_CORPUS.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core_url/url.h"
#include "corpus.h"

namespace {

struct Link {
  std::size_t page;
  std::string text;
};

struct Corpus {
  std::vector<std::string> pages;  // page URLs
  std::vector<Link> links;
  std::string dir;
};

// The values of href="..." and src="..." (either quote), with "&amp;" undone.
void collect_links(const std::string& html, std::size_t page, std::vector<Link>& out) {
  for (const char* name : {"href=", "src="}) {
    const std::string key = name;
    for (std::size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
      if (at > 0 && std::isalnum(static_cast<unsigned char>(html[at - 1]))) continue;
      std::size_t open = at + key.size();
      if (open >= html.size() || (html[open] != '"' && html[open] != '\'')) continue;
      std::size_t close = html.find(html[open], open + 1);
      if (close == std::string::npos) break;
      std::string value = html.substr(open + 1, close - open - 1);
      for (std::size_t amp = value.find("&amp;"); amp != std::string::npos; amp = value.find("&amp;", amp + 1))
        value.replace(amp, 5, "&");
      out.push_back({page, std::move(value)});
    }
  }
}

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    c.dir = tolvar_bench::corpus_dir("TOLVAR_HTML_CORPUS", "/usr/share/cppreference/doc/html");
    for (const auto& path : tolvar_bench::html_files(c.dir)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      std::string relative = std::filesystem::relative(path, c.dir).generic_string();
      c.pages.push_back("https://en.cppreference.com/w/" + relative);
      collect_links(ss.str(), c.pages.size() - 1, c.links);
    }
    return c;
  }();
  return c;
}

bool require_corpus(benchmark::State& state) {
  if (corpus().links.empty()) {
    state.SkipWithError(("no links under " + corpus().dir + " (install cppreference-doc-en-html)").c_str());
    return false;
  }
  return true;
}

std::vector<core_url::Url> our_pages() {
  std::vector<core_url::Url> out;
  for (const auto& p : corpus().pages) out.push_back(*core_url::Url::parse(p));
  return out;
}

struct CurlPages {
  std::vector<CURLU*> handles;
  CurlPages() {
    for (const auto& p : corpus().pages) {
      CURLU* h = curl_url();
      curl_url_set(h, CURLUPART_URL, p.c_str(), 0);
      handles.push_back(h);
    }
  }
  ~CurlPages() {
    for (CURLU* h : handles) curl_url_cleanup(h);
  }
};

void report(benchmark::State& state, std::size_t failures) {
  const auto n = static_cast<double>(corpus().links.size());
  state.counters["urls_per_second"] =
      benchmark::Counter(n * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["urls"] = n;
  state.counters["failures"] = static_cast<double>(failures) / static_cast<double>(state.iterations());
}

// Parses every link; with `serialise`, also writes each result's href.
void run_core_url(benchmark::State& state, bool serialise) {
  if (!require_corpus(state)) return;
  const auto pages = our_pages();
  std::size_t failures = 0;
  for (auto _ : state) {
    for (const Link& link : corpus().links) {
      auto url = core_url::Url::parse(link.text, &pages[link.page]);
      failures += !url;
      if (serialise && url) {
        std::string href = url->href();
        benchmark::DoNotOptimize(href);
      }
      benchmark::DoNotOptimize(url);
    }
  }
  report(state, failures);
}

void BM_core_url_parse(benchmark::State& state) { run_core_url(state, false); }
void BM_core_url_parse_href(benchmark::State& state) { run_core_url(state, true); }

// Resolves every link on a copy of its page's handle; with `serialise`, also
// reads each result back as a URL text.
void run_libcurl(benchmark::State& state, bool serialise) {
  if (!require_corpus(state)) return;
  CurlPages pages;
  std::size_t failures = 0;
  for (auto _ : state) {
    for (const Link& link : corpus().links) {
      CURLU* h = curl_url_dup(pages.handles[link.page]);
      bool ok = curl_url_set(h, CURLUPART_URL, link.text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
      if (ok && serialise) {
        char* out = nullptr;
        ok = curl_url_get(h, CURLUPART_URL, &out, 0) == CURLUE_OK;
        benchmark::DoNotOptimize(out);
        curl_free(out);
      }
      failures += !ok;
      curl_url_cleanup(h);
    }
  }
  report(state, failures);
}

void BM_libcurl_url_set(benchmark::State& state) { run_libcurl(state, false); }
void BM_libcurl_url_set_get(benchmark::State& state) { run_libcurl(state, true); }

// Megabyte inputs of several shapes; time per byte must stay flat.
std::string huge_input(int shape, std::size_t n) {
  std::string s;
  switch (shape) {
    case 0:  // many "@" in the authority (rewinds and "%40")
      s = "http://" + std::string(n, '@') + "h/";
      break;
    case 1:  // many ".." segments
      s = "http://h";
      while (s.size() < n) s += "/a/..";
      break;
    case 2:  // one long host
      s = "http://" + std::string(n, 'a') + "/";
      break;
    case 3:  // long query and fragment needing encoding
      s = "http://h/?" + std::string(n / 2, ' ') + "#" + std::string(n / 2, '`');
      break;
    default:  // long opaque path of spaces
      s = "data:" + std::string(n, ' ') + "x";
      break;
  }
  return s;
}

void BM_core_url_huge(benchmark::State& state) {
  const std::string input = huge_input(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto url = core_url::Url::parse(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.SetComplexityN(state.range(1));
}

// Prints URLs per second of each benchmark and the ratios core_url / libcurl.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("urls_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, rate] : rates_) std::printf("%-40s %.2f M URLs/s\n", name.c_str(), rate / 1e6);
    ratio("BM_core_url_parse", "BM_libcurl_url_set");
    ratio("BM_core_url_parse_href", "BM_libcurl_url_set_get");
  }

 private:
  void ratio(const std::string& ours, const std::string& theirs) {
    auto a = find(ours);
    auto b = find(theirs);
    if (a > 0 && b > 0) std::printf("ratio %s / %s: %.2f\n", ours.c_str(), theirs.c_str(), a / b);
  }
  double find(const std::string& prefix) const {
    for (const auto& [name, rate] : rates_) {
      if (name.rfind(prefix, 0) == 0 && (name.size() == prefix.size() || name[prefix.size()] == '/'))
        return rate;
    }
    return 0;
  }
  std::map<std::string, double> rates_;
};

}  // namespace

BENCHMARK(BM_core_url_parse)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_libcurl_url_set)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_core_url_parse_href)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_libcurl_url_set_get)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_core_url_huge)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1 << 18, 1 << 20, 1 << 22}})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
