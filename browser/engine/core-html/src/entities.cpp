/*
 * Resolves HTML character references without keeping any state. A name goes through a binary
 * search of a built-in table, and a miss yields nullopt, leaving the text to the caller. A number
 * goes through a chain of range checks and yields a character in every case, U+FFFD when it can't
 * stand for one, with error names appended to the caller's vector.
 */
#include "core_html/entities.h"

#include <algorithm>
#include <array>

namespace core_html::entities {
namespace {

// Must stay sorted by name in the order of compare_bytes, or lookup misses entries.
constexpr NamedEntity NAMED[] = {
#include "entities_table.inc"
};

// Windows-1252 meanings of the C1 range 0x80..0x9F; 0 where there is none.
constexpr std::array<char16_t, 32> C1_REPLACEMENTS = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// Plain byte order: shorter name first on a common prefix.
int compare_bytes(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Through unsigned char, since a signed char would sort bytes of 0x80 and above first.
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::span<const NamedEntity> named_table() { return NAMED; }

std::optional<std::string_view> lookup(std::string_view name) {
  std::size_t lo = 0;
  std::size_t hi = std::size(NAMED);
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    int c = compare_bytes(NAMED[mid].name, name);
    if (c == 0) return NAMED[mid].value;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

char32_t numeric_to_char(std::uint32_t code, std::vector<std::string_view>& errors) {
  if (code == 0) {
    errors.emplace_back("null-character-reference");
    return 0xFFFD;
  }
  if (code > 0x10FFFF) {
    errors.emplace_back("character-reference-outside-unicode-range");
    return 0xFFFD;
  }
  if (code >= 0xD800 && code <= 0xDFFF) {
    errors.emplace_back("surrogate-character-reference");
    return 0xFFFD;
  }
  // 0x80 becomes 0x20AC here; 0x81 maps to 0, so it falls through to the control test and comes
  // back unchanged with an error.
  if (code >= 0x80 && code <= 0x9F && C1_REPLACEMENTS[code - 0x80] != 0) {
    return C1_REPLACEMENTS[code - 0x80];
  }
  bool control = (code >= 0x01 && code <= 0x08) || code == 0x0B || (code >= 0x0D && code <= 0x1F) ||
                 (code >= 0x7F && code <= 0x9F);
  if (control) {
    errors.emplace_back("control-character-reference");
    return code;
  }
  // The mask finds the last two code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
    errors.emplace_back("noncharacter-character-reference");
    return code;
  }
  return code;
}

}  // namespace core_html::entities
