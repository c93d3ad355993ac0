// SourceBuffer appends: an 8 MB and a 32 MB fragmented MP4 (a one-second noisy
// VP9 clip made by ffmpeg into the build folder, repeated with -stream_loop and
// -c copy) appended to a SourceBuffer record in 64 KB pieces, with the buffered
// ranges read after each piece as "updateend" does. The end-to-end comparison
// with Chromium (fetch, MediaSource and events in the page) is
// bench/media/mse_append_vs_chromium.mjs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core_js/media/media_source.h"

namespace {

std::string make_clip(std::uint64_t bytes) {
  const std::string dir = BENCH_CLIP_DIR;
  const std::string second = dir + "/mse-bench-second.mp4";
  const std::string out = dir + "/mse-bench-" + std::to_string(bytes >> 20) + "mb.mp4";
  if (std::filesystem::exists(out)) return out;
  std::filesystem::create_directories(dir);
  const std::string frag = " -movflags frag_keyframe+empty_moov+default_base_moof ";
  if (!std::filesystem::exists(second)) {
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=30:duration=1 -vf "
                             "noise=alls=60:allf=t -c:v libvpx-vp9 -b:v 8M -deadline realtime -cpu-used 8 -g 30" +
                             frag + "\"" + second + "\"";
    if (std::system(make.c_str()) != 0) return {};
  }
  const auto size = std::filesystem::file_size(second);
  const auto loops = (bytes + size - 1) / size - 1;
  const std::string tmp = out + ".tmp.mp4";
  const std::string loop = "ffmpeg -nostdin -v error -y -stream_loop " + std::to_string(loops) + " -i \"" + second +
                           "\" -c copy" + frag + "\"" + tmp + "\"";
  if (std::system(loop.c_str()) != 0) return {};
  std::filesystem::rename(tmp, out);
  return out;
}

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void append_in_pieces(benchmark::State& state, std::uint64_t megabytes) {
  const std::vector<std::uint8_t> file = read_all(make_clip(megabytes << 20));
  if (file.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  std::size_t segments = 0;
  for (auto _ : state) {
    core_js::mse::SbRecord record;
    for (std::size_t at = 0; at < file.size(); at += 65536) {
      record.ingest(std::span(file).subspan(at, std::min<std::size_t>(65536, file.size() - at)));
      benchmark::DoNotOptimize(record.ranges_secs());
    }
    segments = record.segments.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["segments"] = static_cast<double>(segments);
}

void BM_Append8MB(benchmark::State& state) { append_in_pieces(state, 8); }
void BM_Append32MB(benchmark::State& state) { append_in_pieces(state, 32); }

BENCHMARK(BM_Append8MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append32MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
