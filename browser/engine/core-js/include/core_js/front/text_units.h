#pragma once
// Script strings are sequences of UTF-16 code units, stored as WTF-8: UTF-8 in
// which a lone surrogate (a code unit from D800 to DFFF without its partner) is
// written as the three-byte form of its value (ED A0..BF xx). A high surrogate
// followed by a low one is always stored as the four-byte form of the code
// point they make, so every string has one byte form and texts compare by
// their bytes. Lengths and positions seen by scripts count code units: a
// character above U+FFFF (four bytes) is two units.
#include <cstddef>
#include <string>
#include <string_view>

namespace core_js::text_units {

constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point (or lone surrogate) starting at byte `pos`, moving `pos` past
// it. A byte that starts no valid sequence reads as U+FFFD and is skipped.
char32_t decode_at(std::string_view text, std::size_t& pos);

// The text's code units.
std::u16string to_units(std::string_view text);
// The text's code units, one per entry (the subject of a regular expression
// without the u flag).
std::u32string to_unit_chars(std::string_view text);
// The text's code points; a lone surrogate is an entry of its own.
std::u32string to_code_points(std::string_view text);

// Appends one code point or lone surrogate. A low surrogate after a text that
// ends in a lone high surrogate joins it into one code point.
void append(std::string& out, char32_t c);
// The text of a sequence of code units (or code points), pairs joined.
std::string from_units(std::u16string_view units);
std::string from_chars(std::u32string_view chars);

// The number of code units.
std::size_t unit_length(std::string_view text);

// Whether a lone high surrogate directly precedes a lone low one somewhere
// (a text made by copying bytes together), and the text with such pairs
// joined into the four-byte form.
bool has_split_pair(std::string_view text);
std::string join_split_pairs(std::string_view text);
// Whether `head` ends in a lone high surrogate and `tail` begins with a lone low one.
bool splits_pair_at_join(std::string_view head, std::string_view tail);

// The order of two texts by their code units (the order of `<` and of the
// default sort): byte order, except where a character above U+FFFF (whose
// first unit is a surrogate) meets one from U+E000 to U+FFFF or a lone surrogate.
int compare(std::string_view a, std::string_view b);

// Whether the text holds a lone surrogate, and the text with each one
// replaced by U+FFFD: the form a string takes where it leaves the engine as
// UTF-8 (the DOM, the console, TextEncoder, the network).
bool has_lone_surrogate(std::string_view text);
std::string well_formed(std::string_view text);

}  // namespace core_js::text_units
