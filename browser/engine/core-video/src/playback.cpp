/*
 * Turns the bytes of a whole media file into decoded RGBA pictures or audio samples, up to a time
 * limit and, for video, a budget of RGBA bytes. The leading box type picks the MP4 or the WebM
 * path; both feed one decoder in stream order and share append_frame, which collects pictures and
 * keeps the byte total. Audio goes through the WebM probe alone. An unreadable header or
 * unsupported codec gives an empty list, not an error. VideoTimeline finds the picture to show by
 * bisection, so its frames must be in ascending time order.
 */
#include "core_video/playback.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core_codec/opus.h"
#include "core_codec/vp9.h"
#include "core_demux/cluster.h"
#include "core_demux/mp4.h"
#include "core_video/probe.h"

namespace core_video {
namespace {

// Half-open range. Needs start <= end <= file.size(): the subtraction is unsigned and subspan does
// not check its arguments.
std::span<const std::uint8_t> slice(FileBytes file, std::uint64_t start, std::uint64_t end) {
  return file.subspan(start, end - start);
}

// Presentation time of a WebM frame: timecode (signed) x scale / 1e6 ms.
double webm_time_ms(std::int64_t timecode, std::uint64_t timecode_scale) {
  // Both factors become doubles first, so the product cannot overflow an integer: timecode 1000 at
  // scale 1,000,000 gives 1000 ms.
  return static_cast<double>(timecode) * static_cast<double>(timecode_scale) / 1'000'000.0;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Visits the frames of `track` in stream order with their times until `visit`
// returns false or a frame lies past `limit_ms`.
template <typename Visit>
void for_each_frame_up_to(FileBytes file, const MediaInfo& info, std::uint64_t track, double limit_ms, Visit visit) {
  for (const auto& cluster : core_demux::cluster::all_clusters(file)) {
    for (const auto& frame : cluster.blocks) {
      // Other tracks are skipped before the time test, so a late audio block cannot end a video
      // walk.
      if (frame.track != track) continue;
      const double time_ms = webm_time_ms(frame.timecode, info.init.timecode_scale);
      // Ends the whole walk, not just this cluster. A frame exactly at the limit is still visited.
      if (time_ms > limit_ms) return;
      if (!visit(slice(file, frame.start, frame.end), time_ms)) return;
    }
  }
}

// Decodes one packet into `frames`; false once the RGBA total exceeds the budget.
bool append_frame(core_codec::vp9::Vp9Decoder& decoder, std::span<const std::uint8_t> packet, double time_ms,
                  std::uint64_t budget_bytes, std::uint64_t& total, std::vector<VideoImage>& frames) {
  auto decoded = decoder.decode(packet);
  // A packet that fails or yields no picture is passed over; returning true keeps the walk going.
  if (!decoded || !*decoded) return true;
  const auto& picture = **decoded;
  frames.push_back(VideoImage{picture.to_rgba(), time_ms, picture.width, picture.height});
  // Counted after the push, so the frame that crosses the budget stays in the list.
  total += frames.back().rgba.size();
  return total <= budget_bytes;
}

std::vector<VideoImage> decode_webm_video_up_to(FileBytes file, std::uint64_t budget_bytes, double limit_ms) {
  const auto info = probe(file);
  if (!info || !info->video_codec || !info->video_track) return {};
  const std::string& codec = *info->video_codec;
  if (!contains(codec, "VP9") && !contains(codec, "VP8")) return {};
  auto decoder = core_codec::vp9::Vp9Decoder::for_codec(codec);
  if (!decoder) return {};
  std::vector<VideoImage> frames;
  std::uint64_t total = 0;
  for_each_frame_up_to(file, *info, *info->video_track, limit_ms, [&](auto packet, double time_ms) {
    return append_frame(*decoder, packet, time_ms, budget_bytes, total, frames);
  });
  return frames;
}

}  // namespace

bool is_mp4(FileBytes file) {
  // Four size bytes and the four-byte box type must be there before the type is read at offset 4.
  if (file.size() < 8) return false;
  const std::string_view type(reinterpret_cast<const char*>(file.data() + 4), 4);
  constexpr std::array<std::string_view, 5> BOXES = {"ftyp", "styp", "sidx", "moov", "moof"};
  return std::find(BOXES.begin(), BOXES.end(), type) != BOXES.end();
}

std::vector<VideoImage> decode_video_up_to(FileBytes file, std::uint64_t budget_bytes, double limit_ms) {
  if (is_mp4(file)) return decode_mp4_video_up_to(file, budget_bytes, limit_ms);
  return decode_webm_video_up_to(file, budget_bytes, limit_ms);
}

std::vector<VideoImage> decode_mp4_video_up_to(FileBytes file, std::uint64_t budget_bytes, double limit_ms) {
  namespace mp4 = core_demux::mp4;
  const auto init = mp4::parse_init(file);
  if (!init) return {};
  // Passes over video tracks of other codecs, whereas the WebM path looks at the first video track
  // alone.
  const auto track = std::find_if(init->tracks.begin(), init->tracks.end(), [](const mp4::Mp4Track& t) {
    return t.kind == mp4::TrackKind::Video && (t.codec.starts_with("vp09") || t.codec.starts_with("vp08"));
  });
  if (track == init->tracks.end()) return {};
  auto decoder = core_codec::vp9::Vp9Decoder::for_codec(track->codec.starts_with("vp08") ? "V_VP8" : "V_VP9");
  if (!decoder) return {};
  std::vector<VideoImage> frames;
  std::uint64_t total = 0;
  for (const auto& sample : mp4::all_samples(file, *init)) {
    if (sample.track_id != track->track_id) continue;
    // Samples are cut off by decode time but stored with presentation time, so a kept frame's
    // time_ms can lie past the limit.
    if (sample.dts_ms > limit_ms) break;
    // Establishes what slice needs; a sample with a bad range is dropped and later ones are still
    // tried.
    if (sample.start > sample.end || sample.end > file.size()) continue;
    if (!append_frame(*decoder, slice(file, sample.start, sample.end), sample.pts_ms, budget_bytes, total, frames))
      break;
  }
  // Decode order can differ from presentation order, and frame_at needs ascending times. Frames
  // with equal times keep their decode order.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const VideoImage& a, const VideoImage& b) { return a.time_ms < b.time_ms; });
  return frames;
}

std::vector<AudioChunk> decode_audio_up_to(FileBytes file, double limit_ms) {
  const auto info = probe(file);
  if (!info || !info->audio_codec || !info->audio_track) return {};
  if (!contains(*info->audio_codec, "OPUS")) return {};
  auto decoder = core_codec::opus::OpusDecoder::create(info->audio_channels);
  if (!decoder) return {};
  std::vector<AudioChunk> chunks;
  for_each_frame_up_to(file, *info, *info->audio_track, limit_ms, [&](auto packet, double time_ms) {
    auto samples = decoder->decode(packet);
    // Packets that fail or decode to nothing leave no chunk, so a gap shows only in the chunk
    // times.
    if (samples && !samples->empty()) chunks.push_back(AudioChunk{std::move(*samples), time_ms, decoder->channels()});
    return true;
  });
  return chunks;
}

namespace playback {

VideoTimeline VideoTimeline::open_bounded(FileBytes file, std::uint64_t budget_bytes, double limit_ms) {
  return VideoTimeline(decode_video_up_to(file, budget_bytes, limit_ms));
}

// The pointer refers into `frames` and is valid only while that vector is unchanged.
const VideoImage* VideoTimeline::frame_at(double t_ms) const {
  if (frames.empty()) return nullptr;
  // Leading frames with time_ms <= t; a NaN t counts none of them.
  const auto after = std::partition_point(frames.begin(), frames.end(),
                                          [t_ms](const VideoImage& f) { return f.time_ms <= t_ms; });
  const std::size_t p = static_cast<std::size_t>(after - frames.begin());
  // With frames at 0, 40 and 80, t = 79.9 counts two, so index 1 (40 ms) is shown. A count of 0
  // falls back to the first frame.
  return &frames[p == 0 ? 0 : p - 1];
}

}  // namespace playback
}  // namespace core_video
