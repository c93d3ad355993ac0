// VP9 playback decoding against ffmpeg: a 1280 x 720, 60-frame VP9 WebM clip
// (made with ffmpeg into the build folder on first run) decoded and converted
// to RGBA by core_codec, and by `ffmpeg -c:v libvpx-vp9 -i CLIP -pix_fmt rgba
// -f null -` in the same run (with its default threads and with one thread,
// as ours uses). Frames per second of each and their ratios are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core_codec/vp9.h"
#include "core_demux/cluster.h"
#include "core_demux/webm.h"

namespace {

// Sets the length of a newly made clip and the frames counted per iteration, both for ffmpeg and
// in RatioReporter::fps. A clip already on disk is not remade when this changes, so it has to be
// deleted as well.
constexpr int FRAMES = 60;

// Makes the clip on first use and returns an empty string on failure. The temporary name still
// ends in .webm because ffmpeg picks the container from the extension, and the rename happens only
// after ffmpeg succeeds.
std::string clip_path() {
  const std::string dir = BENCH_CLIP_DIR;
  const std::string path = dir + "/bench-720p-vp9.webm";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  const std::string tmp = path + ".tmp.webm";
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v " + std::to_string(FRAMES) +
      " -c:v libvpx-vp9 -pix_fmt yuv420p -b:v 2M -deadline good -cpu-used 4 -row-mt 1 \"" + tmp + "\"";
  if (std::system(command.c_str()) != 0) return {};
  std::filesystem::rename(tmp, path);
  return path;
}

// The file is read once, on the first call, and kept until the program ends, so spans into it stay
// valid. Without a clip the vector is empty.
const std::vector<std::uint8_t>& clip_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(clip_path(), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

void BM_TolvarVp9Rgba(benchmark::State& state) {
  const auto& file = clip_bytes();
  const auto init = core_demux::webm::parse_init(file);
  if (!init) {
    state.SkipWithError("no clip (is ffmpeg installed?)");
    return;
  }
  std::vector<std::span<const std::uint8_t>> packets;
  // The block offsets count from the start of the file, so each packet is a view into the cached
  // bytes, not a copy. No track check is needed, as the clip is made with a single video stream.
  // Demuxing is done here, ahead of the timed loop.
  for (const auto& cluster : core_demux::cluster::all_clusters(file))
    for (const auto& f : cluster.blocks) packets.push_back(std::span(file).subspan(f.start, f.end - f.start));
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Later VP9 frames are predicted from earlier ones, so each pass over the clip begins with a
    // new decoder and no state from the last pass.
    auto decoder = core_codec::vp9::Vp9Decoder::for_codec("V_VP9");
    for (const auto packet : packets) {
      auto frame = decoder->decode(packet);
      // The two tests cover a decode that failed and a packet that gave no picture; neither adds
      // to the frame count.
      if (frame && *frame) {
        auto rgba = (*frame)->to_rgba();
        benchmark::DoNotOptimize(rgba.data());
        ++frames;
      }
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TolvarVp9Rgba)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The threads text is pasted straight in front of the next option, so it must be empty or end with
// a space. Standing before -i, it applies to the decoder. Each iteration starts a new ffmpeg
// process, whose startup and demuxing count towards its time.
void ffmpeg_rgba(benchmark::State& state, const std::string& threads) {
  const std::string path = clip_path();
  if (path.empty()) {
    state.SkipWithError("no clip (is ffmpeg installed?)");
    return;
  }
  const std::string command =
      "ffmpeg -nostdin -v error " + threads + "-c:v libvpx-vp9 -i \"" + path + "\" -pix_fmt rgba -f null -";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations() * FRAMES), benchmark::Counter::kIsRate);
}

void BM_FfmpegVp9Rgba(benchmark::State& state) { ffmpeg_rgba(state, ""); }
// Real time is essential here: the work happens in a child process, whose CPU time is not charged
// to this one.
BENCHMARK(BM_FfmpegVp9Rgba)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FfmpegVp9RgbaOneThread(benchmark::State& state) { ffmpeg_rgba(state, "-threads 1 "); }
BENCHMARK(BM_FfmpegVp9RgbaOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Console output plus each benchmark's mean real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows such as means are left out. The adjusted time is in the unit the benchmark
    // was registered with, so fps() relies on kMillisecond in every registration.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Registered names get suffixes such as "/min_time:2.000/real_time". Matching up to the slash
  // keeps BM_FfmpegVp9Rgba from also finding BM_FfmpegVp9RgbaOneThread. A mean of 120 ms gives 60
  // * 1000 / 120 = 500 fps; a benchmark that did not run gives 0.
  double fps(const std::string& prefix) const {
    for (const auto& [name, ms] : ms_)
      if (name.starts_with(prefix + "/") && ms > 0) return FRAMES * 1000.0 / ms;
    return 0;
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.fps("BM_TolvarVp9Rgba");
  const double ffmpeg = reporter.fps("BM_FfmpegVp9Rgba");
  const double ffmpeg1 = reporter.fps("BM_FfmpegVp9RgbaOneThread");
  // With a filter that leaves out one of the three, the summary is not printed, which also avoids
  // dividing by zero.
  if (ours > 0 && ffmpeg > 0 && ffmpeg1 > 0) {
    std::printf("media_decode_bench: tolvar %.1f fps, ffmpeg %.1f fps (1 thread %.1f fps); ratio %.2f (1 thread %.2f)\n",
                ours, ffmpeg, ffmpeg1, ours / ffmpeg, ours / ffmpeg1);
  }
  benchmark::Shutdown();
  return 0;
}
