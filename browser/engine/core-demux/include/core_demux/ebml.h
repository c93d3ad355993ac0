#pragma once
// EBML (RFC 8794) element headers and value readers. IDs keep their length
// marker bits (the Segment is 0x18538067); sizes drop it, and a size whose
// value bits are all ones is unknown.
#include <cstdint>
#include <optional>
#include <span>

namespace core_demux::ebml {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint64_t UNKNOWN_SIZE = UINT64_MAX;

struct ElementHeader {
  std::uint64_t size = 0;  // UNKNOWN_SIZE when unknown
  std::uint64_t data_start = 0;
  std::uint32_t id = 0;
  std::uint32_t header_len = 0;  // bytes of ID plus size
};

struct VarInt {
  std::uint64_t value = 0;  // marker removed; UNKNOWN_SIZE when all value bits are ones
  std::uint32_t length = 0;
};

// An element ID at `pos` (1 to 4 bytes, first byte at least 0x10), marker kept.
std::optional<VarInt> read_id(Bytes buf, std::uint64_t pos);
// A size-style variable-length integer (1 to 8 bytes, first byte non-zero).
std::optional<VarInt> read_size(Bytes buf, std::uint64_t pos);

std::optional<ElementHeader> read_element_header(Bytes buf, std::uint64_t offset);

// The payload [start, start + len) as a big-endian unsigned number; nothing when
// it is longer than 8 bytes (an empty payload is 0). The bytes must be in `buf`.
std::optional<std::uint64_t> read_unsigned(Bytes buf, std::uint64_t start, std::uint64_t len);
// A 4-byte (widened) or 8-byte big-endian float; nothing for other sizes.
std::optional<double> read_float(Bytes buf, std::uint64_t start, std::uint64_t len);

}  // namespace core_demux::ebml
