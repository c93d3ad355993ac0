#pragma once
// Punycode encoding (RFC 3492), used for the non-ASCII labels of domains.
#include <optional>
#include <string>
#include <string_view>

namespace core_url::punycode {

// Encodes the code points of one label (without the "xn--" prefix). Nothing
// when a delta would overflow 32 bits (RFC 3492, 6.4).
std::optional<std::string> encode(std::u32string_view input);

}  // namespace core_url::punycode
