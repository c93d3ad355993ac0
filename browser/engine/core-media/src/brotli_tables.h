#pragma once
// Brotli's static dictionary and word transforms (RFC 7932 Appendices A and B),
// generated at build time from the system Brotli library (brotli_tables.cpp).
#include <array>
#include <cstddef>
#include <cstdint>

namespace core_media::brotli::tables {

inline constexpr std::size_t DICTIONARY_SIZE = 122784;
inline constexpr std::size_t TRANSFORM_COUNT = 121;

// Bits of the word number per word length (RFC 7932 section 8, NDBITS).
inline constexpr std::array<std::uint8_t, 25> NDBITS = {0,  0,  0,  0,  10, 10, 11, 11, 10, 10, 10, 10, 10,
                                                        9,  9,  8,  7,  7,  8,  7,  7,  6,  6,  5,  5};

// Word operations in RFC 7932 Appendix B numbering: 0 identity, 1-9 omit the last
// 1-9 bytes, 10 uppercase the first character, 11 uppercase all, 12-20 omit the
// first 1-9 bytes.
struct Transform {
  std::uint8_t prefix_length;
  const char* prefix;
  std::uint8_t op;
  std::uint8_t suffix_length;
  const char* suffix;
};

extern const std::uint8_t DICTIONARY[DICTIONARY_SIZE];
extern const Transform TRANSFORMS[TRANSFORM_COUNT];

}  // namespace core_media::brotli::tables
