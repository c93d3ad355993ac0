// Own inflate, Brotli and PNG decoders beside zlib, libbrotli and libpng on one
// corpus: text and binary files of the machine, and a synthetic photo-like
// picture. Throughput is reported in decoded bytes per second. A Brotli stream
// that passes the output cap reports the memory its decoding takes at peak.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <iterator>
#include <random>
#include <vector>

#include "core_media/brotli.h"
#include "core_media/inflate.h"
#include "core_media/png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const char* path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes b(std::istreambuf_iterator<char>(in), {});
  if (b.size() > limit) b.resize(limit);
  return b;
}

// About 4 MB: licence texts and a program binary.
const Bytes& corpus() {
  static const Bytes data = [] {
    Bytes out;
    for (const char* p : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                          "/usr/share/common-licenses/LGPL-2.1", "/usr/share/common-licenses/GPL-2"}) {
      const Bytes f = read_file(p, 1 << 20);
      for (int i = 0; i < 8; ++i) out.insert(out.end(), f.begin(), f.end());
    }
    const Bytes bin = read_file("/usr/bin/cmake", 2 << 20);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
  }();
  return data;
}

const Bytes& zlib_packed() {
  static const Bytes packed = [] {
    uLongf size = compressBound(corpus().size());
    Bytes out(size);
    compress2(out.data(), &size, corpus().data(), corpus().size(), 6);
    out.resize(size);
    return out;
  }();
  return packed;
}

const Bytes& brotli_packed() {
  static const Bytes packed = [] {
    std::size_t size = BrotliEncoderMaxCompressedSize(corpus().size());
    Bytes out(size);
    BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, corpus().size(), corpus().data(), &size, out.data());
    out.resize(size);
    return out;
  }();
  return packed;
}

// 640 MiB of zeros in a few kilobytes, fed to the encoder a mebibyte at a time:
// the Brotli decoder's cap must bound the memory it takes, not only the bytes
// it returns.
const Bytes& brotli_bomb() {
  static const Bytes packed = [] {
    BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 1);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, 24);
    const Bytes zeros(std::size_t{1} << 20, 0);
    Bytes out;
    for (int chunk = 0; chunk <= 640; ++chunk) {
      const BrotliEncoderOperation op = chunk == 640 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
      std::size_t in_left = chunk == 640 ? 0 : zeros.size();
      const std::uint8_t* in = zeros.data();
      do {
        std::size_t out_left = 0;
        BrotliEncoderCompressStream(encoder, op, &in_left, &in, &out_left, nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* produced = BrotliEncoderTakeOutput(encoder, &size);
        out.insert(out.end(), produced, produced + size);
      } while (in_left > 0 || BrotliEncoderHasMoreOutput(encoder) ||
               (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(encoder)));
    }
    BrotliEncoderDestroyInstance(encoder);
    return out;
  }();
  return packed;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// A 1024 x 768 RGBA picture of gradients and noise, written by libpng with
// every filter allowed.
const Bytes& png_file() {
  static const Bytes file = [] {
    const std::uint32_t w = 1024, h = 768;
    Bytes pixels(std::size_t{w} * h * 4);
    std::mt19937 rng(7);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(x / 4 + rng() % 6);
        p[1] = static_cast<std::uint8_t>(y / 3 + rng() % 6);
        p[2] = static_cast<std::uint8_t>((x + y) / 7);
        p[3] = static_cast<std::uint8_t>(255 - (x * y) % 64);
      }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
  }();
  return file;
}

void BM_InflateOwn(benchmark::State& state) {
  zlib_packed();  // built before the timed loop
  for (auto _ : state) {
    auto out = core_media::inflate::zlib_decompress(zlib_packed(), core_media::inflate::HTTP_BODY_MAX);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_InflateZlib(benchmark::State& state) {
  zlib_packed();
  Bytes out(corpus().size());
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, zlib_packed().data(), zlib_packed().size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_BrotliOwn(benchmark::State& state) {
  brotli_packed();
  for (auto _ : state) {
    auto out = core_media::brotli::brotli_decompress(brotli_packed(), core_media::inflate::HTTP_BODY_MAX);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_BrotliLib(benchmark::State& state) {
  brotli_packed();
  Bytes out(corpus().size());
  for (auto _ : state) {
    std::size_t size = out.size();
    BrotliDecoderDecompress(brotli_packed().size(), brotli_packed().data(), &size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

// Peak memory above the resident set before the call, in MiB, of decoding the
// bomb under the HTTP body cap (512 MiB): the call fails at the cap.
void BM_BrotliBombPeak(benchmark::State& state) {
  brotli_bomb();
  double peak_mib = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current VmRSS
    const long before = status_kib("VmRSS");
    auto out = core_media::brotli::brotli_decompress(brotli_bomb(), core_media::inflate::HTTP_BODY_MAX);
    benchmark::DoNotOptimize(out);
    peak_mib = static_cast<double>(status_kib("VmHWM") - before) / 1024;
  }
  state.counters["peak_MiB"] = peak_mib;
}

void BM_PngOwn(benchmark::State& state) {
  png_file();
  for (auto _ : state) {
    auto out = core_media::png::decode_png(png_file());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 1024 * 768 * 4));
}

void BM_PngLibpng(benchmark::State& state) {
  png_file();
  Bytes out(1024 * 768 * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png_file().data(), png_file().size());
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 1024 * 768 * 4));
}

BENCHMARK(BM_InflateOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrotliOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrotliLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrotliBombPeak)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
