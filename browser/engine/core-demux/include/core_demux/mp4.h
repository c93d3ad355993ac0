#pragma once
// MP4 (ISO base media file format, ISO/IEC 14496-12) structure reader: box
// headers, the movie header's tracks, and the samples of sample tables and of
// movie fragments. Pure functions over a borrowed buffer; sample data is never
// copied, only located.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core_demux::mp4 {

using Bytes = std::span<const std::uint8_t>;
using FourCc = std::array<char, 4>;

// The header of one box. `end` may lie past the buffer; callers compare.
struct BoxHeader {
  std::uint64_t payload_start = 0;
  std::uint64_t end = 0;
  FourCc box_type{};
  std::uint64_t next = 0;  // where the next sibling starts (equal to `end`)
};

enum class TrackKind : std::uint8_t { Video = 0, Audio = 1, Other = 2 };

struct Mp4Track {
  std::string codec;  // first sample entry's code in stsd ("vp09"), NULs trimmed
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::uint32_t track_id = 0;
  std::uint32_t timescale = 0;
  TrackKind kind = TrackKind::Other;
};

struct Mp4Init {
  std::optional<double> duration_ms;
  std::vector<Mp4Track> tracks;  // never empty
  std::uint32_t timescale = 0;   // 0 when there is no usable mvhd
};

struct Mp4Sample {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  double dts_ms = 0;
  double pts_ms = 0;
  std::uint32_t track_id = 0;
  bool keyframe = false;
};

// The box header at `offset`, or nothing when it cannot be read (fewer than 8
// bytes, a 64-bit size that overflows, a size smaller than its own header).
std::optional<BoxHeader> read_box(Bytes buf, std::uint64_t offset);

// The first child of type `type` among the boxes of [start, end).
std::optional<BoxHeader> find_box(Bytes buf, std::uint64_t start, std::uint64_t end, FourCc type);

// The movie header's tracks; nothing without a top-level moov or a usable trak.
std::optional<Mp4Init> parse_init(Bytes buf);

// The (start, end) time span in ms of one moof, given its payload range.
std::optional<std::pair<double, double>> moof_time_ms(Bytes buf, std::uint64_t payload_start,
                                                      std::uint64_t end,
                                                      const std::vector<Mp4Track>& tracks);

// Every sample of the buffer: those of the tracks' sample tables (a
// non-fragmented file), then those of every movie fragment, each in file order.
std::vector<Mp4Sample> all_samples(Bytes buf, const Mp4Init& init);

// Appends the samples of one traf box (`traf` its header) to `out`; the moof's
// first byte is the default base data offset.
void collect_traf_samples(Bytes buf, const BoxHeader& traf, std::uint64_t moof_start,
                          const std::vector<Mp4Track>& tracks, std::vector<Mp4Sample>& out);

constexpr FourCc fourcc(const char (&s)[5]) { return {s[0], s[1], s[2], s[3]}; }

}  // namespace core_demux::mp4
