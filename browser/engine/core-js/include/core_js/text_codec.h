#pragma once
// The engine's base64 (RFC 4648, 4: standard alphabet, "=" padding), used by
// atob/btoa, FileReader data URLs and the decoding of data: URLs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core_js::text_codec {

// Padded base64 of the bytes.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Decodes UTF-8 text: every Unicode White_Space character (the 25 code points,
// U+00A0 and U+3000 among them) is removed wherever it stands, then every
// trailing "="; any other character outside the alphabet (an inner "=", "-",
// "_", a non-ASCII letter) gives none. Leftover bits are dropped unchecked, so a
// lone final character adds nothing.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace core_js::text_codec
