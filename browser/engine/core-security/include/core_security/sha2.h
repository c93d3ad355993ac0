#pragma once
// One-shot SHA-256 and SHA-512 (FIPS 180-4; SHA-384 is SHA-512 with its own
// initial values), and base64 (RFC 4648, 4) with a lenient decoder.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core_security::sha2 {

using Bytes = std::span<const std::uint8_t>;

// The bytes of a text, for hashing texts.
inline Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// FIPS 180-4 initial hash values (5.3.4 SHA-384, 5.3.5 SHA-512).
inline constexpr std::array<std::uint64_t, 8> SHA384_INITIAL = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
inline constexpr std::array<std::uint64_t, 8> SHA512_INITIAL = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// FIPS 180-4, 5.1: the message, 0x80, zeros, and the bit length big-endian in
// the last `length_bytes` bytes of a whole number of blocks (in a 16-byte field
// the high eight bytes hold the byte length >> 61).
std::vector<std::uint8_t> pad(Bytes message, std::size_t block, std::size_t length_bytes);

// The 32-byte SHA-256 digest.
std::array<std::uint8_t, 32> sha256(Bytes message);

// SHA-256 of a message given in pieces, without copying it: the digest equals
// sha256 of the pieces' bytes joined in the order given.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(Bytes piece);
  // The digest; the stream is spent afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

// The SHA-512 computation from the given initial state; returns the final state.
std::array<std::uint64_t, 8> sha512_core(Bytes message, const std::array<std::uint64_t, 8>& initial);

// Standard alphabet, "=" padding.
std::string base64(Bytes bytes);

// Lenient: TAB, LF, CR and space are skipped; the first "=" ends the text;
// missing padding and leftover bits are accepted; any other character outside
// the standard alphabet (including "-", "_" and form feed) gives nothing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace core_security::sha2
