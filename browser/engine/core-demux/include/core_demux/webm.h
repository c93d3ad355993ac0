#pragma once
// WebM (Matroska on EBML) initialisation reader: timecode scale, duration and
// tracks of the first Segment.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core_demux::webm {

using Bytes = std::span<const std::uint8_t>;

enum class TrackKind : std::uint8_t { Video = 0, Audio = 1, Other = 2 };

struct Track {
  std::optional<std::uint64_t> pixel_width;
  std::optional<std::uint64_t> pixel_height;
  std::optional<double> sampling_frequency;
  std::optional<std::uint64_t> channels;
  std::string codec_id;  // "V_VP9", "A_OPUS"; empty when absent
  std::uint64_t number = 0;
  TrackKind kind = TrackKind::Other;
};

struct WebmInit {
  std::optional<double> duration;  // in timecode units, as stored
  std::vector<Track> tracks;       // never empty
  std::uint64_t timecode_scale = 1'000'000;  // nanoseconds per timecode unit
};

// Element IDs read by the demuxer (names as in Matroska).
namespace id {
inline constexpr std::uint32_t SEGMENT = 0x18538067;
inline constexpr std::uint32_t INFO = 0x1549A966;
inline constexpr std::uint32_t TIMECODE_SCALE = 0x2AD7B1;
inline constexpr std::uint32_t DURATION = 0x4489;
inline constexpr std::uint32_t TRACKS = 0x1654AE6B;
inline constexpr std::uint32_t TRACK_ENTRY = 0xAE;
inline constexpr std::uint32_t TRACK_NUMBER = 0xD7;
inline constexpr std::uint32_t TRACK_TYPE = 0x83;
inline constexpr std::uint32_t CODEC_ID = 0x86;
inline constexpr std::uint32_t VIDEO = 0xE0;
inline constexpr std::uint32_t PIXEL_WIDTH = 0xB0;
inline constexpr std::uint32_t PIXEL_HEIGHT = 0xBA;
inline constexpr std::uint32_t AUDIO = 0xE1;
inline constexpr std::uint32_t SAMPLING_FREQUENCY = 0xB5;
inline constexpr std::uint32_t CHANNELS = 0x9F;
inline constexpr std::uint32_t CLUSTER = 0x1F43B675;
inline constexpr std::uint32_t TIMECODE = 0xE7;
inline constexpr std::uint32_t SIMPLE_BLOCK = 0xA3;
inline constexpr std::uint32_t BLOCK_GROUP = 0xA0;
inline constexpr std::uint32_t BLOCK = 0xA1;
}  // namespace id

// The first Segment's Info and Tracks; nothing without a Segment or a track.
std::optional<WebmInit> parse_init(Bytes buf);

// One TrackEntry's payload [start, end); nothing when it has no TrackNumber.
std::optional<Track> parse_track_entry(Bytes buf, std::uint64_t start, std::uint64_t end);

}  // namespace core_demux::webm
