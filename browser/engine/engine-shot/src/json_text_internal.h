#pragma once
// Pieces shared by the hand-built JSON texts of the developer tools and the
// inspector snapshot.
#include <string>
#include <string_view>

#include "core_base/utf8.h"

namespace engine_shot::json_text {

// A control character as a JSON escape: \u00XX with lower-case hex digits.
inline void append_u00(std::string& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\u00";
  out += HEX[c >> 4];
  out += HEX[c & 0xF];
}

// Escapes the text byte by byte with `escape(out, c)`; a JSON text is UTF-8
// (RFC 8259, 8.1), so invalid sequences become U+FFFD first.
template <class Escape>
void append_each(std::string& out, std::string_view text, Escape escape) {
  if (core_base::is_valid_utf8(text)) {
    for (const char c : text) escape(out, c);
    return;
  }
  for (const char c : core_base::sanitize_utf8(text)) escape(out, c);
}

// "[" + each item written by `write(out, item)`, comma-separated + "]".
template <class Items, class Write>
void append_array(std::string& out, const Items& items, Write write) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    write(out, item);
  }
  out += ']';
}

}  // namespace engine_shot::json_text
