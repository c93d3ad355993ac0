#pragma once
// What a WebM file holds: its initialisation and the first video and audio tracks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core_demux/webm.h"

namespace core_video {

struct MediaInfo {
  core_demux::webm::WebmInit init;
  std::optional<std::uint64_t> video_track;  // number of the first Video track
  std::optional<std::uint64_t> audio_track;  // number of the first Audio track
  std::optional<std::string> video_codec;    // codec_id of that video track
  std::optional<std::string> audio_codec;
  unsigned audio_channels = 2;  // of that audio track; 2 when it gives none
};

// Nothing when the bytes hold no WebM initialisation.
std::optional<MediaInfo> probe(std::span<const std::uint8_t> file);

}  // namespace core_video
