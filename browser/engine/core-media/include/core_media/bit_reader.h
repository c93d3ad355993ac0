#pragma once
// The least-significant-bit-first reader that DEFLATE and Brotli share, and the
// first-level lookup table both use to speed up canonical prefix-code decoding.
// Both formats pack fields from bit 0 of each byte upwards and pack prefix codes
// most significant bit first (RFC 1951 section 3.1.1, RFC 7932 section 3.1).
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace core_media::detail {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

class LsbBits {
 public:
  LsbBits() = default;
  explicit LsbBits(std::span<const std::uint8_t> data) : data_(data.data()), size_(data.size()) {}

  // The next bits from the current position, bit 0 first; at least 56 valid bits
  // when that many remain, zeros past the end of the input.
  std::uint64_t peek() const {
    const std::uint64_t byte = pos_ >> 3;
    std::uint64_t v = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
    } else {
      for (std::uint64_t i = 0; byte + i < size_; ++i) v |= std::uint64_t{data_[byte + i]} << (8 * i);
    }
    return v >> (pos_ & 7);
  }
  std::uint64_t bits_left() const { return std::uint64_t{size_} * 8 - pos_; }
  // Reads n bits (n <= 32) as an LSB-first number; false, with nothing consumed,
  // when fewer than n bits are left.
  bool read(unsigned n, std::uint32_t& out) {
    if (n > bits_left()) return false;
    out = static_cast<std::uint32_t>(peek() & ((std::uint64_t{1} << n) - 1));
    pos_ += n;
    return true;
  }
  void skip(unsigned n) { pos_ += n; }
  void align_to_byte() { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }
  // Byte position of the next whole byte (call after align_to_byte).
  std::size_t byte_pos() const { return static_cast<std::size_t>(pos_ >> 3); }
  void set_byte_pos(std::size_t p) { pos_ = std::uint64_t{p} * 8; }
  std::uint64_t bit_pos() const { return pos_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return data_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t pos_ = 0;
};

// First-level table of a canonical prefix code: indexed by the next `bits` input
// bits (LSB-first, so a code's bits appear reversed), each entry holds
// symbol << 4 | code length, or 0 when no code of at most `bits` bits matches and
// the bit-serial decoder must decide. `count[n]` is the number of codes of length
// n (n = 1 .. count.size() - 1) and `symbols` lists them in canonical order.
struct FastTable {
  static constexpr unsigned MAX_BITS = 10;
  unsigned bits = 0;
  std::vector<std::uint16_t> entries;

  template <class Count, class Symbol>
  void build(std::span<const Count> count, std::span<const Symbol> symbols) {
    const unsigned max_len = count.empty() ? 0 : static_cast<unsigned>(count.size() - 1);
    bits = max_len < MAX_BITS ? max_len : MAX_BITS;
    entries.assign(std::size_t{1} << bits, 0);
    // Follows the bit-serial walk: codes of length n are the values first ..
    // first + count[n] - 1; first doubles after each length. Values that do not fit
    // in n bits (an over-subscribed list) can never be read and are left out.
    std::uint64_t first = 0;
    std::size_t index = 0;
    for (unsigned n = 1; n <= bits; ++n) {
      for (std::uint64_t j = 0; j < count[n]; ++j) {
        const std::uint64_t code = first + j;
        if (code >= (std::uint64_t{1} << n)) break;
        const std::uint32_t reversed = reverse(static_cast<std::uint32_t>(code), n);
        const std::uint16_t entry = static_cast<std::uint16_t>((symbols[index + j] << 4) | n);
        for (std::uint32_t k = reversed; k < entries.size(); k += (1u << n)) entries[k] = entry;
      }
      index += count[n];
      first = (first + count[n]) * 2;
    }
  }

  // The low n bits of `code` (n <= 16) in reverse order.
  static std::uint32_t reverse(std::uint32_t code, unsigned n) {
    static constexpr auto REVERSED_BYTE = [] {
      std::array<std::uint8_t, 256> table{};
      for (unsigned b = 0; b < 256; ++b) {
        for (unsigned i = 0; i < 8; ++i) table[b] |= static_cast<std::uint8_t>(((b >> i) & 1u) << (7 - i));
      }
      return table;
    }();
    const std::uint32_t r16 = std::uint32_t{REVERSED_BYTE[code & 0xFF]} << 8 | REVERSED_BYTE[(code >> 8) & 0xFF];
    return r16 >> (16 - n);
  }
};

}  // namespace core_media::detail
