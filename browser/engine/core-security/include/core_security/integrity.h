#pragma once
// Subresource Integrity (W3C Subresource Integrity, 3.3): parsing the integrity
// attribute and checking a body against its strongest algorithm.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_security/sha2.h"

namespace core_security::integrity {

// A hash algorithm, ordered by strength.
struct Alg {
  enum Value : std::uint8_t { Sha256 = 0, Sha384 = 1, Sha512 = 2 };
  Value value = Sha256;

  constexpr Alg(Value v) : value(v) {}
  // The digest of `bytes` (32, 48 or 64 bytes).
  static std::vector<std::uint8_t> digest(Alg alg, sha2::Bytes bytes);
  // "sha256", "sha384" or "sha512".
  std::string_view name() const;
  std::size_t digest_length() const;
  auto operator<=>(const Alg&) const = default;
};

// One usable integrity token.
struct Hash {
  std::vector<std::uint8_t> digest;  // exactly alg's digest length
  Alg alg = Alg::Sha256;
  bool operator==(const Hash&) const = default;
};

// The usable tokens of an integrity attribute, in attribute order.
std::vector<Hash> parse(std::string_view attribute);

// What check answers.
inline constexpr std::uint8_t NO_METADATA = 0;
inline constexpr std::uint8_t MATCH = 1;
inline constexpr std::uint8_t MISMATCH = 2;

// 0 when the attribute holds no usable token, 1 when the body matches a token
// of the strongest algorithm present, 2 when it matches none of them.
std::uint8_t check(std::string_view attribute, sha2::Bytes body);

// The token the body would satisfy: name, "-", base64 of its digest.
std::string expected_attribute(Alg alg, sha2::Bytes body);

}  // namespace core_security::integrity
