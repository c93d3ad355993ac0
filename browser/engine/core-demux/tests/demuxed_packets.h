#pragma once
// The packets of a WebM file's first track of a kind, in stream order.
#include <span>
#include <vector>

#include "core_demux/cluster.h"
#include "core_demux/webm.h"
#include "media_test_support.h"

namespace media_test {

struct TrackPackets {
  core_demux::webm::Track track;
  std::vector<std::span<const std::uint8_t>> packets;  // slices of the file
};

inline std::optional<TrackPackets> webm_packets(const Bytes& file, core_demux::webm::TrackKind kind) {
  const auto init = core_demux::webm::parse_init(file);
  if (!init) return std::nullopt;
  for (const auto& track : init->tracks) {
    if (track.kind != kind) continue;
    TrackPackets out{track, {}};
    for (const auto& cluster : core_demux::cluster::all_clusters(file))
      for (const auto& f : cluster.blocks)
        if (f.track == track.number)
          out.packets.push_back(std::span<const std::uint8_t>(file).subspan(f.start, f.end - f.start));
    return out;
  }
  return std::nullopt;
}

}  // namespace media_test
