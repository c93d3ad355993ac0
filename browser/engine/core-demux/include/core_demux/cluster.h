#pragma once
// WebM clusters: every coded frame with its track, absolute timecode, byte
// range in the caller's buffer (always inside it) and keyframe flag.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core_demux::cluster {

using Bytes = std::span<const std::uint8_t>;

struct BlockFrame {
  std::uint64_t track = 0;  // ebml::UNKNOWN_SIZE when the number's bits are all ones
  std::int64_t timecode = 0;  // cluster timecode + the block's relative timecode
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool keyframe = false;
};

struct Cluster {
  std::vector<BlockFrame> blocks;
  std::uint64_t timecode = 0;
};

// Every cluster of the buffer (top level or inside Segments), in file order.
std::vector<Cluster> all_clusters(Bytes buf);

// Appends the clusters found among the elements of [start, end) to `out`;
// `depth` bounds the nesting of Segments.
void scan_into(Bytes buf, std::uint64_t start, std::uint64_t end, std::vector<Cluster>& out,
               int depth = 0);

// One Cluster's payload [start, end); nothing when any child is malformed.
std::optional<Cluster> parse_cluster(Bytes buf, std::uint64_t start, std::uint64_t end);

enum class BlockKind : std::uint8_t { Block, SimpleBlock };

// Appends the frames of one SimpleBlock or Block payload [start, end).
void parse_block(Bytes buf, std::uint64_t start, std::uint64_t end, std::uint64_t cluster_timecode,
                 BlockKind kind, std::vector<BlockFrame>& out);

}  // namespace core_demux::cluster
