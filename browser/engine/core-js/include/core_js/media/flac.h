#pragma once
// A strict whole-file FLAC decoder (RFC 9639): every subframe type, both Rice
// codings with escapes, wasted bits and the stereo decorrelations. Checksums
// are not verified; metadata other than STREAMINFO is skipped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core_js::flac {

// Reads a byte slice most significant bit first.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
  // The next n bits (1..64) as an unsigned value; nothing when the data ends
  // first (the bits read stay consumed).
  std::optional<std::uint64_t> read(unsigned n);
  // The next n bits sign-extended; n = 0 gives 0 and reads nothing.
  std::optional<std::int64_t> read_signed(unsigned n);
  // The number of 0 bits before the next 1 bit (which is consumed); nothing
  // when the data ends or more than `limit` zeros come first.
  std::optional<std::uint64_t> read_unary(std::uint64_t limit);
  // Moves to the next byte boundary when inside a byte.
  void align();
  std::size_t byte_position() const { return byte_; }
  bool at_end() const { return byte_ >= data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t byte_ = 0;
  unsigned bit_ = 0;
};

struct StreamInfo {
  std::uint32_t sample_rate = 0;
  unsigned channels = 0;
  unsigned bits_per_sample = 0;
  std::uint64_t total_samples = 0;  // per channel; 0 when not given
};

struct Decoded {
  StreamInfo info;
  std::vector<std::int32_t> samples;  // interleaved frame by frame
};

// Skips the frame's coded frame or sample number; false when the data ends.
bool skip_coded_number(BitReader& reader);
// block_size - order residuals, or nothing on malformed data.
std::optional<std::vector<std::int32_t>> decode_residual(BitReader& reader, std::uint32_t block_size,
                                                         std::uint32_t order);
std::optional<std::vector<std::int32_t>> decode_fixed(BitReader& reader, std::uint32_t block_size, unsigned bits,
                                                      unsigned order);
std::optional<std::vector<std::int32_t>> decode_lpc(BitReader& reader, std::uint32_t block_size, unsigned bits,
                                                    unsigned order);
// The whole stream of bytes beginning with "fLaC"; nothing on any failure or
// when more than `max_samples` interleaved samples would be produced.
std::optional<Decoded> decode_stream(std::span<const std::uint8_t> data, std::uint64_t max_samples);

}  // namespace core_js::flac
