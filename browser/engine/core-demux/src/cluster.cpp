/*
 * Walks the element tree of a WebM buffer and records where its coded frames lie, copying no frame
 * data. all_clusters scans the whole buffer with scan_into, which descends into Segments and hands
 * each Cluster payload to parse_cluster. From there SimpleBlocks go straight to parse_block, while
 * Blocks reach it through read_block_group; laced blocks are split there into one entry per frame.
 * Blocks take the cluster timecode as it stands when they are parsed, so the Timecode element has
 * to come before them.
 */
#include "core_demux/cluster.h"

#include <algorithm>

#include "core_demux/ebml.h"
#include "core_demux/webm.h"
#include "byte_range_internal.h"

namespace core_demux::cluster {
namespace {

using ebml::UNKNOWN_SIZE;
namespace id = webm::id;

// Segments nested deeper than this are not scanned (bounds the recursion).
constexpr int MAX_SEGMENT_DEPTH = 8;

// The end of an element: its payload end, or `limit` when the size is unknown
// or reaches past it.
std::uint64_t end_within(const ebml::ElementHeader& e, std::uint64_t limit) {
  // The size is compared with the room left, as data_start + size could wrap for a huge size. The
  // data_start test has to come first so that the subtraction can't wrap.
  if (e.size == UNKNOWN_SIZE || e.data_start > limit || e.size > limit - e.data_start) return limit;
  return e.data_start + e.size;
}

// The lace sizes of a laced block, all but the last read from [pos, e); `pos`
// ends after the lace header. Nothing when the header is malformed.
using LaceSizes = std::vector<std::uint64_t>;

// Reads n - 1 sizes, each the sum of its bytes up to and including the first one below 255: 255,
// 255, 10 is 520, and 255, 0 is 255.
std::optional<LaceSizes> xiph_sizes(Bytes buf, std::uint64_t& pos, std::uint64_t e, std::uint32_t n) {
  LaceSizes sizes;
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    std::uint64_t size = 0;
    for (;;) {
      if (pos >= e) return std::nullopt;
      const std::uint8_t byte = buf[pos++];
      size += byte;
      if (byte < 255) break;
    }
    sizes.push_back(size);
  }
  return sizes;
}

// read_size checks against the buffer alone; the extra test keeps a lace size from being read
// beyond its own block.
std::optional<ebml::VarInt> lace_vint(Bytes buf, std::uint64_t pos, std::uint64_t e) {
  const auto v = ebml::read_size(buf, pos);
  if (!v || pos + v->length > e) return std::nullopt;
  return v;
}

// The first size is stored as it is, the next ones as signed differences from the size before.
std::optional<LaceSizes> ebml_sizes(Bytes buf, std::uint64_t& pos, std::uint64_t e, std::uint32_t n) {
  if (n < 2) return std::nullopt;
  const auto first = lace_vint(buf, pos, e);
  if (!first || first->value == UNKNOWN_SIZE) return std::nullopt;
  pos += first->length;
  LaceSizes sizes{first->value};
  for (std::uint32_t i = 1; i + 1 < n; ++i) {
    const auto v = lace_vint(buf, pos, e);
    if (!v) return std::nullopt;
    pos += v->length;
    // read_size reports all ones as unknown, but in a difference that is an ordinary value, so it
    // is restored here. Subtracting the bias makes the number signed: for one byte, 0xBF holds 63
    // and means 0, 0x80 means -63 and 0xFF (127) means +64.
    const std::uint64_t all_ones = (std::uint64_t{1} << (7 * v->length)) - 1;
    const std::int64_t raw = static_cast<std::int64_t>(v->value == UNKNOWN_SIZE ? all_ones : v->value);
    const std::int64_t bias = (std::int64_t{1} << (7 * v->length - 1)) - 1;
    const std::int64_t size = static_cast<std::int64_t>(sizes.back()) + (raw - bias);
    if (size < 0) return std::nullopt;
    sizes.push_back(static_cast<std::uint64_t>(size));
  }
  return sizes;
}

// Appends the last lace (what remains after the explicit sizes); false when the
// explicit sizes exceed the block.
bool add_remainder(LaceSizes& sizes, std::uint64_t pos, std::uint64_t e) {
  // Taking sizes off the remainder one by one avoids a sum that could overflow. With 10 bytes left
  // and sizes 3 and 4, the last lace gets 3.
  std::uint64_t remaining = e - pos;
  for (const std::uint64_t s : sizes) {
    if (s > remaining) return false;
    remaining -= s;
  }
  sizes.push_back(remaining);
  return true;
}

std::optional<LaceSizes> lace_sizes(Bytes buf, std::uint64_t& pos, std::uint64_t e, std::uint8_t lacing) {
  if (pos >= e) return std::nullopt;
  // The byte holds the frame count minus one, so n is 1 to 256 and the modulo below never divides
  // by zero.
  const std::uint32_t n = std::uint32_t{buf[pos++]} + 1;
  std::optional<LaceSizes> sizes;
  // Equal-sized frames: 12 bytes for 4 frames give 3 each, while 13 bytes are rejected.
  if (lacing == 2) {
    const std::uint64_t remaining = e - pos;
    if (remaining % n != 0) return std::nullopt;
    return LaceSizes(n, remaining / n);
  }
  sizes = lacing == 1 ? xiph_sizes(buf, pos, e, n) : ebml_sizes(buf, pos, e, n);
  if (!sizes || !add_remainder(*sizes, pos, e)) return std::nullopt;
  return sizes;
}

// Reads one BlockGroup's children into `cluster`; false when one is malformed.
bool read_block_group(Bytes buf, std::uint64_t start, std::uint64_t end, Cluster& cluster) {
  std::uint64_t pos = start;
  while (pos < end) {
    const auto child = ebml::read_element_header(buf, pos);
    if (!child) return false;
    const std::uint64_t child_end = end_within(*child, end);
    if (child->id == id::BLOCK)
      parse_block(buf, child->data_start, child_end, cluster.timecode, BlockKind::Block, cluster.blocks);
    // A child of unknown size was taken to reach the group's end, so nothing can follow it.
    if (child->size == UNKNOWN_SIZE) break;
    pos = child_end;
  }
  return true;
}

}  // namespace

void parse_block(Bytes buf, std::uint64_t start, std::uint64_t end, std::uint64_t cluster_timecode,
                 BlockKind kind, std::vector<BlockFrame>& out) {
  const auto track = ebml::read_size(buf, start);
  if (!track) return;
  const std::uint64_t header = start + track->length;
  if (!fits(buf, header, 3)) return;
  // Big-endian and signed, so a block may lie before its cluster's timecode: bytes FF FE are -2.
  const auto relative = static_cast<std::int16_t>((buf[header] << 8) | buf[header + 1]);
  const std::uint8_t flags = buf[header + 2];
  // Frames of a plain Block are recorded as non-key whatever this bit says.
  const bool keyframe = (flags & 0x80) != 0 && kind == BlockKind::SimpleBlock;
  std::uint64_t pos = header + 3;
  // end < pos also catches a child whose header already ran past its parent, as end_within then
  // returns the parent's limit.
  if (end > buf.size() || end < pos) return;
  // The sum is made unsigned, where a negative offset wraps to the right result: 1000 and -5 give
  // 995.
  const auto timecode =
      static_cast<std::int64_t>(cluster_timecode + static_cast<std::uint64_t>(std::int64_t{relative}));
  const std::uint8_t lacing = (flags >> 1) & 3;
  if (lacing == 0) {
    out.push_back(BlockFrame{track->value, timecode, pos, end, keyframe});
    return;
  }
  const auto sizes = lace_sizes(buf, pos, end, lacing);
  if (!sizes) return;
  // lace_sizes moved pos past the lace header, and its sizes add up to exactly end - pos, so the
  // last frame ends at `end`.
  for (const std::uint64_t size : *sizes) {
    out.push_back(BlockFrame{track->value, timecode, pos, pos + size, keyframe});
    pos += size;
  }
}

std::optional<Cluster> parse_cluster(Bytes buf, std::uint64_t start, std::uint64_t end) {
  const std::uint64_t limit = std::min<std::uint64_t>(buf.size(), end);
  Cluster cluster;
  std::uint64_t pos = start;
  while (pos < limit) {
    const auto child = ebml::read_element_header(buf, pos);
    // An unreadable child header drops the whole cluster, whereas a block that parse_block rejects
    // costs no more than its own frames.
    if (!child) return std::nullopt;
    const std::uint64_t child_end = end_within(*child, limit);
    if (child->id == id::TIMECODE) {
      if (child_end > buf.size() || child_end < child->data_start) return std::nullopt;
      std::uint64_t value = 0;
      for (std::uint64_t i = child->data_start; i < child_end; ++i) value = (value << 8) | buf[i];
      cluster.timecode = value;
    } else if (child->id == id::SIMPLE_BLOCK) {
      parse_block(buf, child->data_start, child_end, cluster.timecode, BlockKind::SimpleBlock, cluster.blocks);
    } else if (child->id == id::BLOCK_GROUP) {
      if (!read_block_group(buf, child->data_start, child_end, cluster)) return std::nullopt;
    }
    pos = child_end;
  }
  return cluster;
}

void scan_into(Bytes buf, std::uint64_t start, std::uint64_t end, std::vector<Cluster>& out, int depth) {
  std::uint64_t pos = start;
  while (pos < end) {
    const auto e = ebml::read_element_header(buf, pos);
    // Clusters already appended to `out` are kept when the scan stops here.
    if (!e || e->data_start > end) return;
    const std::uint64_t e_end = end_within(*e, end);
    if (e->id == id::SEGMENT && depth < MAX_SEGMENT_DEPTH) {
      scan_into(buf, e->data_start, e_end, out, depth + 1);
    } else if (e->id == id::CLUSTER) {
      if (auto cluster = parse_cluster(buf, e->data_start, e_end)) out.push_back(std::move(*cluster));
    }
    if (e->size == UNKNOWN_SIZE) return;
    pos = e_end;
  }
}

std::vector<Cluster> all_clusters(Bytes buf) {
  std::vector<Cluster> out;
  scan_into(buf, 0, buf.size(), out);
  return out;
}

}  // namespace core_demux::cluster
