#pragma once
// Brotli (RFC 7932) decoding of a complete stream held in memory, with a cap on
// the output size; and its lower layer: the bit reader, prefix codes, context
// maps and block switching.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_media/bit_reader.h"

namespace core_media::brotli {

// Bit reader over the input; every read past the last byte fails with
// "brotli: unexpected end of input" and consumes nothing.
class Bits : public detail::LsbBits {
 public:
  using LsbBits::LsbBits;
  using LsbBits::read;
  std::expected<std::uint32_t, std::string> read(unsigned n) {
    std::uint32_t v = 0;
    if (LsbBits::read(n, v)) [[likely]] return v;
    return end_of_input();
  }
  std::expected<std::uint32_t, std::string> read_bit() { return read(1); }

 private:
  static std::expected<std::uint32_t, std::string> end_of_input();
};

// One canonical prefix code. A one-symbol code decodes without reading bits.
class Code {
 public:
  // One length (0 to 15) per symbol of the alphabet; the code must be complete.
  static std::expected<Code, std::string> from_lengths(std::span<const std::uint8_t> lengths);
  std::expected<std::uint32_t, std::string> decode(Bits& in) const {
    if (one_symbol) return symbol;
    if (in.bits_left() >= fast_.bits) {
      const std::uint16_t entry = fast_.entries[in.peek() & ((1u << fast_.bits) - 1)];
      if (entry != 0) {
        in.skip(entry & 15);
        return entry >> 4;
      }
    }
    return decode_bit_serial(in);
  }

  std::vector<std::uint32_t> symbols;  // by code length, then by symbol value
  bool one_symbol = false;
  std::uint32_t symbol = 0;
  std::array<std::uint16_t, 16> count{};        // codes per length 1..15
  std::array<std::uint32_t, 16> first_code{};   // first code value of each length
  std::array<std::uint32_t, 16> first_index{};  // index in `symbols` of its first symbol
  // The first-level table (codes of up to FastTable::MAX_BITS bits).
  const detail::FastTable& fast_table() const { return fast_; }

 private:
  std::expected<std::uint32_t, std::string> decode_bit_serial(Bits& in) const;
  detail::FastTable fast_;
};

// Block-switch state of one category (literals, commands or distances).
struct Blocks {
  static constexpr std::uint32_t NEVER = 0xFFFFFFFFu;  // count of a category with one type
  std::optional<Code> type_code;
  std::optional<Code> count_code;
  std::uint32_t types = 1;
  std::uint32_t current = 0;
  std::uint32_t previous = 1;
  std::uint32_t left = NEVER;

  static std::expected<Blocks, std::string> read(Bits& in);
  // Accounts for one symbol of the category, switching type first when due.
  std::expected<void, std::string> tick(Bits& in) {
    if (left == NEVER) return {};
    if (left == 0) return switch_type(in);
    --left;
    return {};
  }

 private:
  std::expected<void, std::string> switch_type(Bits& in);
};

// RFC 7932's 8-bit variable-length value plus 1 (1 to 256).
std::expected<std::uint32_t, std::string> read_varlen_u8(Bits& in);
std::expected<Code, std::string> read_prefix_code(Bits& in, std::uint32_t alphabet_size);
std::expected<std::vector<std::uint8_t>, std::string> read_context_map(Bits& in, std::size_t size,
                                                                       std::uint32_t trees);
std::expected<std::uint32_t, std::string> read_block_count(Bits& in, const Code& code);

// Decodes a whole stream; the output may not pass max_output bytes.
std::expected<std::vector<std::uint8_t>, std::string> brotli_decompress(std::span<const std::uint8_t> data,
                                                                        std::size_t max_output);
// Appends dictionary word `word` (len bytes) passed through transform 0..120.
void apply_transform(const std::uint8_t* word, std::size_t len, std::uint32_t transform,
                     std::vector<std::uint8_t>& out);

}  // namespace core_media::brotli
