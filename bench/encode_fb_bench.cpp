// The engine bridge's frame encoding (PNG plus base64, as every paint answer
// carries it) beside libpng at compression level 1 plus base64 on the same
// frames, in one run:
//
//   EncodeFb/ours/<h>     engine_bridge::encode_fb on a 1024 x h page frame
//   EncodeFb/libpng/<h>   libpng (level 1, default filters) and base64
//
// Frames are a real page painted by a page session (headings, wrapped text,
// links and coloured boxes), at 768 rows and at 20,000 rows. The last lines
// give the rate ratios (goal: ours at least twice libpng's rate, i.e. at most
// half its time).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browser_lib/engine/engine_bridge.h"
#include "page_frames.h"
#include "rate_ratio.h"

namespace {

constexpr std::uint32_t WIDTH = 1024;

// The page's frame cut (or padded with white) to `height` rows.
const core_paint::raster::Framebuffer& frame(std::uint32_t height) {
  static const core_paint::raster::Framebuffer whole = bench_pages::paint_long_page(170, WIDTH);
  return bench_pages::frame_rows(whole, height);
}

std::string base64(const std::vector<unsigned char>& bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(ALPHABET[(v >> shift) & 63]);
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const unsigned v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out.push_back(ALPHABET[v >> 18]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::vector<unsigned char> libpng_encode(const core_paint::raster::Framebuffer& f) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* sink = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
        sink->insert(sink->end(), data, data + n);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, f.width, f.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < f.height; ++y)
    png_write_row(png, const_cast<png_bytep>(f.pixels.data() + std::size_t{y} * f.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void ours(benchmark::State& state) {
  const auto& f = frame(static_cast<std::uint32_t>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = browser_lib::engine_bridge::encode_fb(f, "Tolvar");
    size = r.png_base64.size();
    benchmark::DoNotOptimize(r.png_base64.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.pixels.size()));
  state.counters["base64_bytes"] = static_cast<double>(size);
}

void libpng(benchmark::State& state) {
  const auto& f = frame(static_cast<std::uint32_t>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string text = base64(libpng_encode(f));
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.pixels.size()));
  state.counters["base64_bytes"] = static_cast<double>(size);
}

BENCHMARK(ours)->Name("EncodeFb/ours")->Arg(768)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(libpng)->Name("EncodeFb/libpng")->Arg(768)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateRatioReporter reporter({{"EncodeFb/ours/768", "EncodeFb/libpng/768"},
                              {"EncodeFb/ours/20000", "EncodeFb/libpng/20000"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
