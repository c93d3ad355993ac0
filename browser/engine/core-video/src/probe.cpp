/*
 * Parses a WebM header and reports its first video and first audio track, along with the header
 * itself.
 */
#include "core_video/probe.h"

namespace core_video {

std::optional<MediaInfo> probe(std::span<const std::uint8_t> file) {
  auto init = core_demux::webm::parse_init(file);
  if (!init) return std::nullopt;
  MediaInfo info;
  for (const auto& track : init->tracks) {
    if (track.kind == core_demux::webm::TrackKind::Video && !info.video_track) {
      info.video_track = track.number;
      info.video_codec = track.codec_id;
    }
    if (track.kind == core_demux::webm::TrackKind::Audio && !info.audio_track) {
      info.audio_track = track.number;
      info.audio_codec = track.codec_id;
      // Clamped so that a huge count cannot wrap in the cast; a track without a count keeps the
      // member's default.
      if (track.channels) info.audio_channels = static_cast<unsigned>(std::min<std::uint64_t>(*track.channels, UINT32_MAX));
    }
  }
  // Moved only after the loop has finished reading the tracks.
  info.init = std::move(*init);
  return info;
}

}  // namespace core_video
