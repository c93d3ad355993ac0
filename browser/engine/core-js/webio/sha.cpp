// FIPS 180-4, 6.1 SHA-1 (SHA-256 and SHA-512 from core_security::sha2); RFC 2104 HMAC.
#include "core_js/webio/sha.h"

#include "core_security/sha2.h"

namespace core_js::boot_globals::sha {
namespace {

constexpr std::array<std::uint32_t, 5> SHA1_INITIAL = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                                       0xc3d2e1f0};

// n must lie in 1..31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
constexpr std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Each byte is widened before its shift, as a plain int shifted by 24 could reach the sign bit.
// Bytes 01 02 03 04 load as 0x01020304 on a host of either byte order.
std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// FIPS 180-4, 4.1.1 and 6.1.2: one 64-byte block into the state.
void sha1_block(std::array<std::uint32_t, 5>& h, const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  // Each word depends on words up to 16 places back, so the schedule has to be filled in ascending
  // order.
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  // The binding holds a copy, so h keeps the incoming state until the rounds are done and the
  // results are added to it.
  auto [a, b, c, d, e] = h;
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) ^ (~b & d), k = 0x5a827999;
    } else if (t < 40) {
      f = b ^ c ^ d, k = 0x6ed9eba1;
    } else if (t < 60) {
      f = (b & c) ^ (b & d) ^ (c & d), k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d, k = 0xca62c1d6;
    }
    const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
    // The order matters: each variable is read before it is overwritten, and temp already holds
    // the sum that needs the old a and e.
    e = d, d = c, c = rotl(b, 30), b = a, a = temp;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

template <typename Word>
Bytes big_endian_words(const Word* words, std::size_t count) {
  Bytes out(count * sizeof(Word));
  for (std::size_t i = 0; i < out.size(); ++i) {
    // For 32-bit words, i = 5 picks words[1] and 5 % 4 = 1, so the shift is 8 * (3 - 1) = 16, the
    // second-highest byte.
    const unsigned shift = 8 * (sizeof(Word) - 1 - i % sizeof(Word));
    out[i] = static_cast<std::uint8_t>(words[i / sizeof(Word)] >> shift);
  }
  return out;
}

}  // namespace

Bytes pad_block(ByteView message, std::size_t block_size, std::size_t length_field) {
  return core_security::sha2::pad(message, block_size, length_field);
}

Bytes sha1(ByteView message) {
  const Bytes padded = pad_block(message, 64, 8);
  std::array<std::uint32_t, 5> h = SHA1_INITIAL;
  // The loop reads whole 64-byte blocks, so it relies on the padded size being a multiple of 64.
  for (std::size_t i = 0; i < padded.size(); i += 64) sha1_block(h, padded.data() + i);
  return big_endian_words(h.data(), h.size());
}

Bytes sha256(ByteView message) {
  const auto digest = core_security::sha2::sha256(message);
  return Bytes(digest.begin(), digest.end());
}

// The state goes in as the initial values and comes out as the final ones, which lets SHA-384 and
// SHA-512 share this step.
void sha512_core(ByteView message, std::array<std::uint64_t, 8>& state) {
  state = core_security::sha2::sha512_core(message, state);
}

Bytes sha384(ByteView message) {
  std::array<std::uint64_t, 8> state = core_security::sha2::SHA384_INITIAL;
  sha512_core(message, state);
  // SHA-384 keeps six of the eight 64-bit words, 48 bytes.
  return big_endian_words(state.data(), 6);
}

Bytes sha512(ByteView message) {
  std::array<std::uint64_t, 8> state = core_security::sha2::SHA512_INITIAL;
  sha512_core(message, state);
  return big_endian_words(state.data(), 8);
}

// The match is exact and case-sensitive, so "sha-1" gives nothing. The number beside each function
// is its block size in bytes, the value hmac needs for the same hash.
std::optional<HashChoice> hash_for(std::string_view name) {
  if (name == "SHA1" || name == "SHA-1") return HashChoice{sha1, 64};
  if (name == "SHA256" || name == "SHA-256") return HashChoice{sha256, 64};
  if (name == "SHA384" || name == "SHA-384") return HashChoice{sha384, 128};
  if (name == "SHA512" || name == "SHA-512") return HashChoice{sha512, 128};
  return std::nullopt;
}

// RFC 2104, 2: H(K XOR opad, H(K XOR ipad, text)).
Bytes hmac(HashFunction hash, std::size_t block_size, ByteView key, ByteView message) {
  // A key longer than a block is replaced by its digest, and the resize then fills up with zeros.
  // With SHA-256, a 100-byte key becomes 32 digest bytes and 32 zeros. The digest must not exceed
  // block_size, or the resize would cut it.
  Bytes block = key.size() > block_size ? hash(key) : Bytes(key.begin(), key.end());
  block.resize(block_size, 0);
  Bytes inner_input(block_size + message.size());
  for (std::size_t i = 0; i < block_size; ++i) inner_input[i] = block[i] ^ 0x36;
  std::copy(message.begin(), message.end(), inner_input.begin() + static_cast<std::ptrdiff_t>(block_size));
  const Bytes inner = hash(inner_input);
  Bytes outer_input(block_size + inner.size());
  for (std::size_t i = 0; i < block_size; ++i) outer_input[i] = block[i] ^ 0x5c;
  std::copy(inner.begin(), inner.end(), outer_input.begin() + static_cast<std::ptrdiff_t>(block_size));
  return hash(outer_input);
}

}  // namespace core_js::boot_globals::sha
