#pragma once
// The character classes the lexer and the template scanner share (ECMAScript
// 12.2 white space, 12.3 line terminators, 12.7 names and numeric digits).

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

// Lookups in the Unicode tables of id_chars.cpp, for code points past ASCII.
bool is_id_start_past_ascii(char32_t c);
bool is_id_continue_past_ascii(char32_t c);

// ID_Start: letters, letter numbers and Other_ID_Start (such as U+2118).
inline bool is_id_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '$' || c == '_';
  return is_id_start_past_ascii(c);
}

// ID_Continue with ZWNJ and ZWJ: ID_Start, combining marks (Mn, Mc), decimal
// digits (Nd), connector punctuation (Pc) and Other_ID_Continue (U+00B7).
inline bool is_id_continue(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_digit(c) || c == '$' || c == '_';
  return is_id_continue_past_ascii(c);
}

}  // namespace core_js::lexer
