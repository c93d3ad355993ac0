#pragma once
// Whole-file media decoding for video and audio elements: every video frame up
// to a time limit (bounded by a byte budget of RGBA) and every Opus packet up to
// a time limit. Unsupported or unreadable input gives fewer or no results.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core_video {

struct VideoImage {
  std::vector<std::uint8_t> rgba;  // width x height x 4
  double time_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AudioChunk {
  std::vector<std::int16_t> samples;  // interleaved
  double time_ms = 0;
  unsigned channels = 0;
};

using FileBytes = std::span<const std::uint8_t>;

// True when bytes 4 to 7 name a top-level MP4 box ("ftyp", "styp", "sidx",
// "moov", "moof"); everything else is taken as WebM.
bool is_mp4(FileBytes file);

// Frames in stream order (WebM) or presentation order (MP4).
std::vector<VideoImage> decode_video_up_to(FileBytes file, std::uint64_t budget_bytes, double limit_ms);
std::vector<VideoImage> decode_mp4_video_up_to(FileBytes file, std::uint64_t budget_bytes, double limit_ms);
// Opus chunks of a WebM file's first audio track.
std::vector<AudioChunk> decode_audio_up_to(FileBytes file, double limit_ms);

namespace playback {

class VideoTimeline {
 public:
  static VideoTimeline open_bounded(FileBytes file, std::uint64_t budget_bytes, double limit_ms);
  explicit VideoTimeline(std::vector<VideoImage> frames) : frames(std::move(frames)) {}

  // The last frame starting at or before `t_ms`; the first frame when `t_ms`
  // is earlier than all of them or not a number; nothing without frames.
  const VideoImage* frame_at(double t_ms) const;

  std::vector<VideoImage> frames;
};

}  // namespace playback
}  // namespace core_video
