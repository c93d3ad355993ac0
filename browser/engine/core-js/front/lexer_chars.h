#pragma once
// The character classes the lexer and the template scanner share (ECMAScript
// 12.2 white space, 12.3 line terminators, 12.7 names and numeric digits).
#include "core_base/unicode_props.h"

namespace core_js::lexer {

inline bool is_js_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

inline bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

inline bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

inline bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The few characters that start a name though they are not letters (℘, ℮,
// two Mongolian letters, two Japanese sound marks).
inline bool is_other_id_start(char32_t c) {
  return c == 0x1885 || c == 0x1886 || c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C;
}

inline bool is_id_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '$' || c == '_';
  return core_base::is_alphabetic(c) || is_other_id_start(c);
}

inline bool is_id_continue(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_digit(c) || c == '$' || c == '_';
  // ZWNJ and ZWJ continue a name (as in "a\u200Cb").
  // So do a middle dot, the Greek ano teleia and the Ethiopic and New Tai Lue digits.
  if (c == 0x200C || c == 0x200D || c == 0xB7 || c == 0x387 || (c >= 0x1369 && c <= 0x1371) || c == 0x19DA)
    return true;
  return core_base::is_alphabetic(c) || core_base::is_numeric(c) || is_other_id_start(c);
}

}  // namespace core_js::lexer
