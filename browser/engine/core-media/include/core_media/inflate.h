#pragma once
// DEFLATE (RFC 1951) and zlib (RFC 1950) decoding of a complete input held in
// memory, with a cap on the output size. No gzip framing; no checksum is checked.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core_media/bit_reader.h"

namespace core_media::inflate {

// What happens when the output would pass the maximum size.
enum class Limit : std::uint8_t {
  Fail,  // the call fails with "deflate output exceeds limit"
  Stop,  // decoding ends once the output holds the maximum number of bytes
};

// Cap for content-decoded HTTP bodies (gzip, deflate, br).
inline constexpr std::size_t HTTP_BODY_MAX = std::size_t{512} << 20;

// Bit cursor over the input: fields LSB-first, Huffman codes MSB-first.
class BitCursor : public detail::LsbBits {
 public:
  using LsbBits::LsbBits;
  // Reads an n-bit field (n <= 16), least significant bit first.
  std::expected<std::uint32_t, std::string> bits(unsigned n);
};

// One canonical Huffman code built from code lengths (0 = unused symbol).
class Huffman {
 public:
  // Never fails; an incomplete or over-subscribed list fails only when a missing
  // code is met while decoding.
  explicit Huffman(std::span<const std::uint8_t> lengths);
  std::expected<std::uint16_t, std::string> decode(BitCursor& in) const;

  // count[n]: number of codes of length n (n = 0 .. largest length).
  std::vector<std::uint16_t> count;
  // The used symbols, by code length and then symbol value; one slot per length.
  std::vector<std::uint16_t> symbol;
  // The first-level table (codes of up to FastTable::MAX_BITS bits).
  const detail::FastTable& fast_table() const { return fast_; }

 private:
  std::expected<std::uint16_t, std::string> decode_bit_serial(BitCursor& in) const;
  detail::FastTable fast_;
};

// The growing output of one call, which is also the window.
struct Output {
  std::vector<std::uint8_t> bytes;
  std::size_t max = 0;
  Limit limit = Limit::Fail;
  bool full = false;  // Limit::Stop reached the maximum: decoding ends
};

// Decodes raw DEFLATE data, stopping after the block with BFINAL set.
std::expected<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> data,
                                                              std::size_t max_output,
                                                              Limit limit = Limit::Fail);
// Decodes a zlib stream: CM must be 8; FCHECK, FDICT, CINFO and Adler-32 are ignored.
std::expected<std::vector<std::uint8_t>, std::string> zlib_decompress(std::span<const std::uint8_t> data,
                                                                      std::size_t max_output,
                                                                      Limit limit = Limit::Fail);
// Decodes symbols of one compressed block up to and including end-of-block.
std::expected<void, std::string> inflate_block_body(BitCursor& in, const Huffman& lit, const Huffman& dist,
                                                    Output& out);

}  // namespace core_media::inflate
