#pragma once
// Character classes and case helpers used across the engine.
#include <string>
#include <string_view>

namespace core_base {

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t cp);
// HTML's ASCII whitespace: TAB, LF, FF, CR, SPACE.
constexpr bool is_ascii_whitespace(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}
constexpr bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Only the letters A-Z (a-z) change.
std::string to_ascii_lower(std::string_view s);
std::string to_ascii_upper(std::string_view s);
void make_ascii_lower(std::string& s);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);

// Trims characters with the White_Space property at both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);
// Trims ASCII whitespace (TAB, LF, FF, CR, SPACE) only.
std::string_view trim_ascii_whitespace(std::string_view s);

}  // namespace core_base
