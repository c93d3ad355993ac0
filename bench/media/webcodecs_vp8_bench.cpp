// VideoDecoder over a 320 x 240 VP8 clip of 150 frames (testsrc through libvpx,
// made by ffmpeg into the build folder as IVF): configure, decode of every
// chunk and copyTo of every frame. The end-to-end comparison in js-page beside
// ffmpeg's own decode is bench/media/webcodecs_vp8_vs_ffmpeg.py.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core_js/builtins/bytes.h"
#include "core_js/host/event_queues.h"
#include "core_js/media/webcodecs.h"

namespace {

namespace wc = core_js::webcodecs;
namespace vm = core_js::vm;
using core_js::Value;

// Returns the path of the clip, or an empty string when ffmpeg fails. A clip that already exists
// is used as it is, so after a change to the ffmpeg options the old file must be deleted by hand.
std::string make_clip() {
  const std::string dir = BENCH_CLIP_DIR;
  const std::string out = dir + "/webcodecs-vp8-320x240.ivf";
  if (std::filesystem::exists(out)) return out;
  std::filesystem::create_directories(dir);
  // Output goes to a .tmp name and is renamed only on success, so an interrupted run leaves no
  // partial clip under the final name. That suffix tells ffmpeg nothing about the container, hence
  // the explicit -f ivf. Turning off alt-ref frames avoids extra hidden frames, which keeps the
  // clip at one IVF entry per picture.
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -frames:v 150 "
                           "-pix_fmt yuv420p -c:v libvpx -g 30 -auto-alt-ref 0 -b:v 800k -f ivf \"" + out + ".tmp\"";
  if (std::system(make.c_str()) != 0) return {};
  std::filesystem::rename(out + ".tmp", out);
  return out;
}

std::vector<std::vector<std::uint8_t>> clip_frames() {
  std::ifstream in(make_clip(), std::ios::binary);
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::vector<std::uint8_t>> frames;
  if (data.size() < 32) return frames;
  // IVF stores its own header length as a little-endian number in bytes 6 and 7; the bytes 32 and
  // 0 give 32, where the first frame starts.
  std::size_t pos = data[6] | (data[7] << 8);
  while (pos + 12 <= data.size()) {
    // Each frame has a 12-byte header: a little-endian size, then an 8-byte timestamp that is
    // skipped. Size bytes 16, 39, 0, 0 give 16 + 39 * 256 = 10,000. The top byte is widened before
    // its shift so that it cannot land in the sign bit of an int.
    const std::size_t size = data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16) | (std::size_t{data[pos + 3]} << 24);
    // A frame cut off by the end of the file ends the walk; the whole frames before it are kept.
    if (pos + 12 + size > data.size()) break;
    frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos + 12),
                        data.begin() + static_cast<std::ptrdiff_t>(pos + 12 + size));
    pos += 12 + size;
  }
  return frames;
}

// Serves as the decoder's output callback and does nothing, because copy_outputs takes the frames
// from the queued jobs without running them.
core_js::value_repr::NativeResult ignore(const Value&, std::span<const Value>) { return Value(); }

// Takes the queued output jobs and copies each frame out, as a page's output
// callback would.
void copy_outputs(const Value& destination) {
  auto& jobs = vm::event_loop_registries().MICROTASKS;
  for (const vm::Microtask& job : jobs)
    if (!job.args.empty()) (void)wc::video_frame_copy_to(job.args[0], std::span(&destination, 1));
  // The jobs are dropped once copied; left in place, they would be copied again after the next
  // chunk.
  jobs.clear();
}

void BM_VideoDecoderVp8(benchmark::State& state) {
  const auto frames = clip_frames();
  // Must equal the -frames:v value in make_clip. A failed ffmpeg run ends up here too, since an
  // empty path opens no file and yields no frames.
  if (frames.size() != 150) {
    state.SkipWithError("no clip (ffmpeg with libvpx is needed)");
    return;
  }
  std::vector<Value> chunks;
  for (const auto& f : frames) {
    const Value init[] = {vm::make_object(vm::BorrowedPairs{
        {"type", Value::string("key")}, {"data", core_js::bytes::make_array_buffer(f)}})};
    chunks.push_back(*wc::construct_encoded_chunk(init, true));
  }
  // Four bytes per pixel make 307,200 bytes. The buffer is allocated once and overwritten by each
  // frame, which keeps its allocation out of the timing.
  const Value destination = core_js::bytes::make_array_buffer(std::vector<std::uint8_t>(320 * 240 * 4));
  for (auto _ : state) {
    // Each iteration starts from a new, unconfigured decoder, so configuring and closing are part
    // of the measured time.
    const Value decoder = vm::make_object(vm::BorrowedPairs{{"state", Value::string("unconfigured")},
                                                            {"__wc_output", Value::native(&ignore)}});
    const Value config[] = {vm::make_object(vm::BorrowedPairs{{"codec", Value::string("vp8")}})};
    (void)wc::video_decoder_configure(decoder, config);
    for (const Value& chunk : chunks) {
      (void)wc::video_decoder_decode(decoder, std::span(&chunk, 1));
      copy_outputs(destination);
    }
    (void)wc::wc_close_codec(decoder, {});
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
}
BENCHMARK(BM_VideoDecoderVp8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
