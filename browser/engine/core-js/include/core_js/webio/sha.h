#pragma once
// The script crypto interface's hash functions: SHA-1, SHA-256, SHA-384 and
// SHA-512 (FIPS 180-4), one-shot over whole byte sequences, and HMAC (RFC 2104).
// SHA-256 and the SHA-512 compression are the engine's one implementation in
// core_security::sha2; SHA-1 and HMAC live here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace core_js::boot_globals::sha {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Every hash has this one shape, so a hash travels as a plain function pointer
// together with its block size.
using HashFunction = Bytes (*)(ByteView message);

Bytes sha1(ByteView message);    // 20 bytes
Bytes sha256(ByteView message);  // 32 bytes
Bytes sha384(ByteView message);  // 48 bytes: the first six state words
Bytes sha512(ByteView message);  // 64 bytes

// The SHA-512 compression loop over the padded message, starting from `state`
// (the SHA-384 or SHA-512 initial values) and leaving the final state there.
void sha512_core(ByteView message, std::array<std::uint64_t, 8>& state);

// FIPS 180-4, 5.1: the message, 0x80, zero bytes, then the bit length
// big-endian in the last `length_field` bytes of a whole number of blocks. In a
// 16-byte field the high eight bytes hold the byte length >> 61.
Bytes pad_block(ByteView message, std::size_t block_size, std::size_t length_field);

struct HashChoice {
  HashFunction hash;
  std::size_t block_size;  // what HMAC pads its key to: 64 or 128
};

// "SHA1"/"SHA-1", "SHA256"/"SHA-256", "SHA384"/"SHA-384", "SHA512"/"SHA-512",
// compared exactly (callers normalise first); anything else gives none.
std::optional<HashChoice> hash_for(std::string_view name);

// RFC 2104 HMAC: a key longer than the block is hashed first, then the key is
// zero-padded to the block. The result is as long as the hash's digest.
Bytes hmac(HashFunction hash, std::size_t block_size, ByteView key, ByteView message);

}  // namespace core_js::boot_globals::sha
