#pragma once
// Full Unicode case mappings (UnicodeData plus the unconditional SpecialCasing
// entries), per character and per text. A character may map to up to three.
#include <string>
#include <string_view>

namespace core_base {

// Appends the full upper-case mapping of `cp` (the character itself when it has none).
void append_upper(std::string& out, char32_t cp);
// Appends the full lower-case mapping of `cp` (the character itself when it has none).
void append_lower(std::string& out, char32_t cp);

// The whole text mapped character by character. Invalid UTF-8 decodes to U+FFFD.
std::string to_upper(std::string_view text);
// The whole text lower-cased character by character (no context rules).
std::string to_lower(std::string_view text);
// The full lower-case mapping of a text with its one context rule: a capital
// sigma that ends a word (a cased letter before it, none after it, skipping
// case-ignorable characters) becomes the final sigma U+03C2.
std::string to_lower_text(std::string_view text);

}  // namespace core_base
