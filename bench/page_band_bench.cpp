// Scrolling a long page through a page session's band painting: 800-px bands
// at 1280 px wide over the 512-px tile cache, with the embedded fonts.
//
//   PageBandScroll/step        one 800-px step down the page (wrapping at the
//                              end); every step computes the display-list key,
//                              paints the bands not yet held and evicts
//   PageBandScroll/same_top    the same band again (key and copy only)
//   PageBandScroll/whole_pass  top to bottom in 800-px steps with a new tile
//                              cache (counter steps: steps per pass)
//   PageBandScroll/full_paint  the whole page as one frame, for comparison
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "page_frames.h"

namespace {

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t STEP = 800;

engine_shot::PageSession& page() {
  static engine_shot::PageSession session = [] {
    auto made = engine_shot::PageSession::load(bench_pages::long_page(120), "", WIDTH,
                                               {engine_shot::test_font(), engine_shot::mono_font()});
    if (!made) std::abort();
    made->ensure_cache();
    return std::move(*made);
  }();
  return session;
}

void step(benchmark::State& state) {
  engine_shot::PageSession& session = page();
  float top = 0;
  for (auto _ : state) {
    const engine_shot::BandFrame band = session.paint_band(STEP, top);
    benchmark::DoNotOptimize(band.frame.pixels.data());
    top = band.top + STEP;
    if (top >= static_cast<float>(band.page_height)) top = 0;
  }
  state.counters["page_height"] = static_cast<double>(session.cache->page_height);
}

void same_top(benchmark::State& state) {
  engine_shot::PageSession& session = page();
  session.paint_band(STEP, 4000);
  for (auto _ : state) benchmark::DoNotOptimize(session.paint_band(STEP, 4000).frame.pixels.data());
}

void whole_pass(benchmark::State& state) {
  engine_shot::PageSession& session = page();
  std::uint32_t steps = 0;
  for (auto _ : state) {
    session.tiles.reset();
    steps = 0;
    for (float top = 0;; top += STEP) {
      const engine_shot::BandFrame band = session.paint_band(STEP, top);
      benchmark::DoNotOptimize(band.frame.pixels.data());
      ++steps;
      if (band.top + STEP >= static_cast<float>(band.page_height)) break;
    }
  }
  state.counters["steps"] = steps;
}

void full_paint(benchmark::State& state) {
  engine_shot::PageSession& session = page();
  for (auto _ : state) benchmark::DoNotOptimize(session.paint().pixels.data());
}

BENCHMARK(step)->Name("PageBandScroll/step")->Unit(benchmark::kMillisecond);
BENCHMARK(same_top)->Name("PageBandScroll/same_top")->Unit(benchmark::kMillisecond);
BENCHMARK(whole_pass)->Name("PageBandScroll/whole_pass")->Unit(benchmark::kMillisecond);
BENCHMARK(full_paint)->Name("PageBandScroll/full_paint")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
