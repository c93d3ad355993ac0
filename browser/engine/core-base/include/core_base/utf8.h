#pragma once
// UTF-8 and UTF-16 conversion. Invalid input never fails: each maximal ill-formed
// subsequence becomes one U+FFFD, as the WHATWG Encoding Standard decodes.
#include <cstddef>
#include <string>
#include <string_view>

namespace core_base {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it (at least one byte).
// Precondition: pos < text.size().
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);

// Whole-text decode to code points.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t cp);
// Appends the generalised UTF-8 form of `cp` (at most U+10FFFF): a surrogate
// keeps its own three bytes, as script strings store lone surrogates.
void append_wtf8(std::string& out, char32_t cp);
std::string encode_utf8(std::u32string_view cps);

// Returns `text` with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

// The code point a UTF-16 high surrogate (U+D800..U+DBFF) and low surrogate
// (U+DC00..U+DFFF) encode together.
constexpr char32_t combine_surrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

std::u16string utf8_to_utf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Number of code points (invalid sequences count as one each).
std::size_t utf8_length(std::string_view text);

}  // namespace core_base
