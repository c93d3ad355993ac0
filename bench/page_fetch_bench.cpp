// The page-resource parallel fetch against nginx-light on 127.0.0.1: 64
// images of 16 KiB through engine_shot::fetch_resources_parallel (8 workers,
// 3 per host), beside the curl command with --parallel --parallel-max 3 on
// the same files in the same run. The ratio of their request rates is printed
// at the end (goal: at least 0.8).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../browser/engine/engine-shot/tests/page-resources/fixtures.h"
#include "engine_shot/fetch.h"
#include "rate_ratio.h"

namespace {

using page_resources_test::Nginx;
using page_resources_test::TempDir;

// Images in one batch. It sets the files written, the URLs requested by both sides and the
// requests counted per iteration.
constexpr int IMAGES = 64;
constexpr std::size_t IMAGE_BYTES = 16 * 1024;

struct Site {
  Site() {
    for (int i = 0; i < IMAGES; ++i) {
      // Each file is one letter repeated: image 0 holds 'a', image 25 'z', and image 26 starts
      // again at 'a'. They are images by file name only.
      page_resources_test::write_file(dir / ("site/i" + std::to_string(i) + ".png"),
                                      std::string(IMAGE_BYTES, static_cast<char>('a' + i % 26)));
    }
    // Started last, once all the files it serves have been written.
    nginx = std::make_unique<Nginx>(dir, dir / "site");
  }
  std::string url(int i) const { return nginx->base() + "/i" + std::to_string(i) + ".png"; }
  // Comes before nginx so that it is destroyed after it, as the server's files are in this
  // directory.
  TempDir dir;
  std::unique_ptr<Nginx> nginx;
};

Site& site() {
  static Site s;
  return s;
}

// Shared by both benchmarks so that their rates are counted alike: 10 iterations are 640 requests.
void set_rate(benchmark::State& state) {
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * IMAGES), benchmark::Counter::kIsRate);
}

void BM_FetchResourcesParallel(benchmark::State& state) {
  const Site& s = site();
  if (!s.nginx->running()) return state.SkipWithError("nginx-light did not start");
  const auto ctx = engine_shot::FetchContext::for_base(nullptr);
  for (auto _ : state) {
    // The list is moved into the fetch, so every iteration needs a new one; building it and
    // parsing the URLs is part of the measured time.
    engine_shot::RequestList list;
    for (int i = 0; i < IMAGES; ++i) list.emplace_back(i, *core_url::Url::parse(s.url(i)));
    const auto results = engine_shot::fetch_resources_parallel(std::move(list), ctx.after(std::chrono::seconds(45)), ctx);
    if (results.size() != IMAGES) return state.SkipWithError("missing images");
  }
  set_rate(state);
}
// Wall-clock time is needed because the fetching is done by worker threads, and in the curl
// benchmark by a child process.
BENCHMARK(BM_FetchResourcesParallel)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlParallel3(benchmark::State& state) {
  const Site& s = site();
  if (!s.nginx->running()) return state.SkipWithError("nginx-light did not start");
  std::string command = "curl --parallel --parallel-max 3 -s";
  // curl pairs each -o with one URL, so the option is repeated; a URL without its own would be
  // written to standard output.
  for (int i = 0; i < IMAGES; ++i) command += " -o /dev/null " + s.url(i);
  command += " >/dev/null 2>&1";
  for (auto _ : state) {
    // One curl process fetches the whole batch, so its startup is counted once per 64 images.
    if (std::system(command.c_str()) != 0) return state.SkipWithError("curl failed");
  }
  set_rate(state);
}
BENCHMARK(BM_CurlParallel3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The names must match the registered functions, with the fetch under test first and curl
  // second.
  RateRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"BM_FetchResourcesParallel", "BM_CurlParallel3"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
