/*
 * Decodes the variable-length integers and fixed-width numbers that EBML elements are made of.
 * read_element_header chains read_id and read_size, both of which get their length from the first
 * byte through vint_length. The readers keep no state, check the bytes they take against the
 * buffer and return nothing on failure.
 */
#include "core_demux/ebml.h"

#include <bit>
#include <cstring>

#include "byte_range_internal.h"

namespace core_demux::ebml {
namespace {

// Length of a variable-length integer from its first byte's leading zeros.
std::uint32_t vint_length(std::uint8_t first) {
  // 0x1A has three leading zeros and gives 4. A zero byte would give 9, so callers reject it
  // first.
  return static_cast<std::uint32_t>(std::countl_zero(first)) + 1;
}

}  // namespace

std::optional<VarInt> read_id(Bytes buf, std::uint64_t pos) {
  if (!fits(buf, pos, 1)) return std::nullopt;
  const std::uint8_t first = buf[pos];
  if (first < 0x10) return std::nullopt;  // 0, or 5 bytes and more
  const std::uint32_t len = vint_length(first);
  if (!fits(buf, pos, len)) return std::nullopt;
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < len; ++i) value = (value << 8) | buf[pos + i];
  return VarInt{value, len};
}

std::optional<VarInt> read_size(Bytes buf, std::uint64_t pos) {
  if (!fits(buf, pos, 1)) return std::nullopt;
  const std::uint8_t first = buf[pos];
  if (first == 0) return std::nullopt;
  const std::uint32_t len = vint_length(first);
  if (!fits(buf, pos, len)) return std::nullopt;
  // The mask drops the marker bit: 40 02 has length 2 and value 2.
  std::uint64_t value = first & (0xFFu >> len);
  for (std::uint32_t i = 1; i < len; ++i) value = (value << 8) | buf[pos + i];
  // Seven value bits per byte, so FF is unknown, but 40 7F is a real size of 127.
  const std::uint64_t all_ones = (std::uint64_t{1} << (7 * len)) - 1;
  if (value == all_ones) value = UNKNOWN_SIZE;
  return VarInt{value, len};
}

std::optional<ElementHeader> read_element_header(Bytes buf, std::uint64_t offset) {
  const auto id = read_id(buf, offset);
  if (!id) return std::nullopt;
  const auto size = read_size(buf, offset + id->length);
  if (!size) return std::nullopt;
  const std::uint32_t header_len = id->length + size->length;
  // Nothing here checks that the payload fits in the buffer; callers compare its end themselves.
  return ElementHeader{size->value, offset + header_len, static_cast<std::uint32_t>(id->value), header_len};
}

std::optional<std::uint64_t> read_unsigned(Bytes buf, std::uint64_t start, std::uint64_t len) {
  if (len > 8 || !fits(buf, start, len)) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < len; ++i) value = (value << 8) | buf[start + i];
  return value;
}

std::optional<double> read_float(Bytes buf, std::uint64_t start, std::uint64_t len) {
  if ((len != 4 && len != 8) || !fits(buf, start, len)) return std::nullopt;
  const std::uint64_t bits = *read_unsigned(buf, start, len);
  if (len == 4) return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  return std::bit_cast<double>(bits);
}

}  // namespace core_demux::ebml
