#pragma once
// The script crypto interface's own AES (FIPS 197, 128-, 192- and 256-bit keys)
// and its modes: CBC with PKCS#7 padding and CTR (NIST SP 800-38A), GCM (NIST
// SP 800-38D). Byte-oriented: S-box lookups per byte, MixColumns by doubling,
// no round tables and no processor AES instructions. Every function is pure;
// every failure is "no result", never which check failed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace core_js::aes {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Block = std::array<std::uint8_t, 16>;

// An expanded key: 16 × (rounds + 1) round-key bytes and 10, 12 or 14 rounds.
class Aes {
 public:
  // FIPS 197, 5.2 key expansion; none unless the key is 16, 24 or 32 bytes.
  static std::optional<Aes> create(ByteView key);

  // FIPS 197, 5.1 cipher.
  Block encrypt_block(const Block& input) const;

  int rounds() const { return rounds_; }
  // The 16 bytes of round key `round` (0 to rounds()).
  const std::uint8_t* round_key(int round) const { return round_keys_.data() + 16 * round; }

 private:
  Aes() = default;
  std::array<std::uint8_t, 240> round_keys_{};
  int rounds_ = 0;
};

// CBC with PKCS#7 padding (1 to 16 bytes, a whole block when the plaintext is a
// multiple of 16). None for a bad key or an IV that is not 16 bytes.
std::optional<Bytes> cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext);
// None for a bad key or IV, a ciphertext that is empty or not a multiple of 16,
// or bad padding.
std::optional<Bytes> cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext);

// CTR, the same for both directions. The rightmost w bits of the 16-byte
// counter block count (w = 1 for 0, capped at 128), modulo 2^w, the bits to
// their left never change. None for a bad key, a counter block that is not 16
// bytes, or data of more than 2^w blocks (the keystream would repeat).
std::optional<Bytes> ctr(ByteView key, ByteView counter, std::uint64_t counter_bits, ByteView data);

struct GcmSealed {
  Bytes ciphertext;
  Bytes tag;
};

// GCM tags are 4, 8, 12, 13, 14, 15 or 16 bytes (SP 800-38D, 5.2.1.2); any
// other length is refused.
bool gcm_tag_length_allowed(std::size_t tag_bytes);

// None for a bad key, an empty IV, a refused tag length, or a plaintext too
// long for the 32-bit block counter.
std::optional<GcmSealed> gcm_encrypt(ByteView key, ByteView iv, ByteView plaintext, ByteView additional_data,
                                     std::size_t tag_bytes);
// None for a bad key, an empty IV, a refused tag length, a too long
// ciphertext, or a tag that does not match (compared without early exit).
std::optional<Bytes> gcm_decrypt(ByteView key, ByteView iv, ByteView ciphertext, ByteView additional_data,
                                 ByteView tag);

// SP 800-38D, 7.1 step 2: IV || 0^31 || 1 for a 12-byte IV, else
// GHASH(IV zero-padded || 0^64 || [len(IV)]_64).
Block compute_j0(const Block& h, ByteView iv);
// A || 0^v || C || 0^u || [len(A)]_64 || [len(C)]_64 (lengths in bits).
Bytes gcm_tag_input(ByteView additional_data, ByteView ciphertext);
// SP 800-38D, 6.5: successive inc32 counter blocks from `initial`, XORed with the data.
Bytes gctr(const Aes& cipher, const Block& initial, ByteView data);
// SP 800-38D, 6.4: a short last block is zero-padded.
Block ghash(const Block& h, ByteView data);

}  // namespace core_js::aes
