// RFC 4648, 4 base64 (shared with core_security), with the forgiving
// white-space and padding rules of atob.
#include "core_js/webio/text_codec.h"

#include "core_security/sha2.h"

namespace core_js::text_codec {
namespace {

// The UTF-8 length of a White_Space character at the start of `rest`, or 0:
// U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
std::size_t white_space_length(std::string_view rest) {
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
  // Past this point an "=" is an inner one. What is left (no white space, no
  // "=") decodes by the shared decoder, which refuses any character outside
  // the alphabet and drops leftover bits.
  if (kept.find('=') != std::string::npos) return std::nullopt;
  return core_security::sha2::base64_decode(kept);
}

}  // namespace core_js::text_codec
