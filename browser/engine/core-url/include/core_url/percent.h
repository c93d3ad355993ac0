#pragma once
// Percent-decoding and per-code-point percent-encoding with the URL Standard's
// encode sets (URL Standard, 1.3 Percent-encoded bytes).
#include <string>
#include <string_view>

namespace core_url::percent {

// The six encode sets; each includes the one before it where the URL Standard
// says so (fragment, query and path build on C0 control, special-query on
// query, userinfo on path).
enum class EncodeSet {
  C0Control,     // below U+0020 and above U+007E
  Fragment,      // C0 control, space, '"', '<', '>', '`'
  Query,         // C0 control, space, '"', '#', '<', '>'
  SpecialQuery,  // query and '\''
  Path,          // query and '?', '^', '`', '{', '}'
  Userinfo,      // path and '/', ':', ';', '=', '@', '[', '\\', ']', '|'
};

// Whether `set` contains the code point (true means "encode it").
bool in_encode_set(char32_t cp, EncodeSet set);

// Copies bytes in order; "%" followed by two hexadecimal digits (either case)
// becomes the byte they denote. A "%" without two digits after it stays.
std::string percent_decode(std::string_view bytes);

// The code point's UTF-8 form, or, when `set` contains it, each of its UTF-8
// bytes as "%" and two upper-case hexadecimal digits.
std::string percent_encode_char(char32_t cp, EncodeSet set);
// The same, appended to `out` (what the parsers call per code point).
void append_percent_encoded(std::string& out, char32_t cp, EncodeSet set);

}  // namespace core_url::percent
