// RFC 4648, 4 base64, with the forgiving white-space and padding rules of atob.
#include "core_js/text_codec.h"

#include <array>

#include "core_security/sha2.h"

namespace core_js::text_codec {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Alphabet index of each byte, or -1.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // Zero is the valid index of 'A', so bytes outside the alphabet need -1 to be told apart from
  // it.
  values.fill(-1);
  for (std::size_t i = 0; i < ALPHABET.size(); ++i)
    values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto VALUES = make_values();

// The UTF-8 length of a White_Space character at the start of `rest`, or 0:
// U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
std::size_t white_space_length(std::string_view rest) {
  // The cast matters where char is signed: 0xc2 would otherwise compare as a negative number.
  // `rest` must not be empty, because byte 0 is read before the size is looked at.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char first = byte(0);
  if ((first >= 0x09 && first <= 0x0d) || first == 0x20) return 1;
  if (first == 0xc2 && rest.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
  if (rest.size() < 3) return 0;
  const unsigned char second = byte(1), third = byte(2);
  if (first == 0xe1 && second == 0x9a && third == 0x80) return 3;
  if (first == 0xe2 && second == 0x80 &&
      ((third >= 0x80 && third <= 0x8a) || third == 0xa8 || third == 0xa9 || third == 0xaf))
    return 3;
  if (first == 0xe2 && second == 0x81 && third == 0x9f) return 3;
  if (first == 0xe3 && second == 0x80 && third == 0x80) return 3;
  return 0;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) { return core_security::sha2::base64(bytes); }

// Drops white space, then trailing '=', then packs six bits per character. Any other byte,
// including an '=' in the middle, gives nullopt; empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t skip = white_space_length(text.substr(i));
    if (skip != 0) {
      i += skip;
    } else {
      kept.push_back(text[i++]);
    }
  }
  while (!kept.empty() && kept.back() == '=') kept.pop_back();
  std::vector<std::uint8_t> out;
  // Four characters make three bytes, and a remainder of three characters makes two more.
  out.reserve(kept.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : kept) {
    const int value = VALUES[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    // At most 6 bits wait here before a character adds 6, so `bits` stays within 12. "TWE=" loses
    // its '=' and gives 19, 22, 4: after 'W' the 12 bits yield 0x4d and leave 4, after 'E' the 10
    // bits yield 0x61, and the last 2 bits are dropped.
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
      bits &= (1u << pending) - 1;
    }
  }
  return out;
}

}  // namespace core_js::text_codec
