/*
 * Answers property queries by binary search over tables of inclusive code point ranges, with
 * direct comparisons for ASCII. The public functions differ only in their table and ASCII test.
 */
#include "core_base/unicode_props.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace core_base {

namespace {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

#include "unicode_props_table.inc"

// The ranges must be sorted and must not overlap. The search finds the first range starting after
// cp, so only the one before it can hold cp.
template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t cp) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), static_cast<std::uint32_t>(cp),
                             [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
  if (it == std::begin(ranges)) return false;
  --it;
  return static_cast<std::uint32_t>(cp) <= it->last;
}

}  // namespace

bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return in_ranges(ALPHABETIC_RANGES, cp);
}

bool is_uppercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return in_ranges(UPPERCASE_RANGES, cp);
}

bool is_lowercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return in_ranges(LOWERCASE_RANGES, cp);
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return in_ranges(NUMERIC_RANGES, cp);
}

}  // namespace core_base
