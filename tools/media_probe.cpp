// media-probe: lists what the demuxers and the playback decoder find in a file.
//
//   media-probe FILE                            one line per WebM frame or MP4 sample:
//                                               "TRACK TIME_MS START END KEY"
//   media-probe --timeline FILE LIMIT_MS BUDGET one line per decoded video frame:
//                                               "TIME_MS WIDTH HEIGHT"
//   media-probe --audio FILE LIMIT_MS           one line per decoded audio chunk:
//                                               "TIME_MS SAMPLES CHANNELS"
//
// TIME_MS is timecode x scale / 1e6 for WebM frames and the presentation time
// for MP4 samples. SAMPLES counts interleaved samples (all channels).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core_base/float_text.h"
#include "core_demux/cluster.h"
#include "core_demux/mp4.h"
#include "core_demux/webm.h"
#include "core_video/playback.h"

namespace {

using core_base::double_text;

std::optional<std::vector<std::uint8_t>> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<double> number(const char* text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != std::string(text).size()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

int list_frames(const std::vector<std::uint8_t>& file) {
  if (core_video::is_mp4(file)) {
    const auto init = core_demux::mp4::parse_init(file);
    if (!init) return 0;
    for (const auto& s : core_demux::mp4::all_samples(file, *init))
      std::cout << s.track_id << ' ' << double_text(s.pts_ms) << ' ' << s.start << ' ' << s.end << ' ' << (s.keyframe ? 1 : 0) << '\n';
    return 0;
  }
  const auto init = core_demux::webm::parse_init(file);
  const std::uint64_t scale = init ? init->timecode_scale : 1'000'000;
  for (const auto& cluster : core_demux::cluster::all_clusters(file)) {
    for (const auto& f : cluster.blocks) {
      const double time_ms = static_cast<double>(f.timecode) * static_cast<double>(scale) / 1'000'000.0;
      std::cout << f.track << ' ' << double_text(time_ms) << ' ' << f.start << ' ' << f.end << ' ' << (f.keyframe ? 1 : 0) << '\n';
    }
  }
  return 0;
}

int usage() {
  std::cerr << "usage: media-probe FILE\n"
               "       media-probe --timeline FILE LIMIT_MS BUDGET\n"
               "       media-probe --audio FILE LIMIT_MS\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool timeline = mode == "--timeline" && argc == 5;
  const bool audio = mode == "--audio" && argc == 4;
  if (!timeline && !audio && (argc != 2 || mode.starts_with("--"))) return usage();
  const char* path = timeline || audio ? argv[2] : argv[1];
  const auto file = read_file(path);
  if (!file) {
    std::cerr << "media-probe: cannot read " << path << "\n";
    return 1;
  }
  if (timeline) {
    const auto limit = number(argv[3]);
    const auto budget = number(argv[4]);
    if (!limit || !budget || *budget < 0) return usage();
    const auto t = core_video::playback::VideoTimeline::open_bounded(*file, static_cast<std::uint64_t>(*budget), *limit);
    for (const auto& f : t.frames) std::cout << double_text(f.time_ms) << ' ' << f.width << ' ' << f.height << '\n';
    return 0;
  }
  if (audio) {
    const auto limit = number(argv[3]);
    if (!limit) return usage();
    for (const auto& c : core_video::decode_audio_up_to(*file, *limit))
      std::cout << double_text(c.time_ms) << ' ' << c.samples.size() << ' ' << c.channels << '\n';
    return 0;
  }
  return list_frames(*file);
}
