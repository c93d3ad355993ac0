/*
 * Maps code points to upper or lower case and appends the result as UTF-8. ASCII is handled by
 * arithmetic; other code points go through a binary search of a table whose entries hold up to
 * three replacements, so text can grow. to_upper and to_lower treat each code point alone, while
 * to_lower_text decodes the whole text first, because the lower form of a capital sigma depends on
 * its neighbours.
 */
#include "core_base/case_map.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core_base/unicode_props.h"
#include "core_base/utf8.h"

namespace core_base {

namespace {

struct CaseEntry {
  std::uint32_t cp;
  std::uint32_t map[3];  // unused slots are 0
};

#include "case_map_table.inc"

// The table must be sorted by cp for the binary search. A code point without an entry maps to
// itself.
template <std::size_t N>
void append_mapped(std::string& out, const CaseEntry (&table)[N], char32_t cp) {
  auto it = std::lower_bound(std::begin(table), std::end(table), static_cast<std::uint32_t>(cp),
                             [](const CaseEntry& e, std::uint32_t v) { return e.cp < v; });
  if (it == std::end(table) || it->cp != static_cast<std::uint32_t>(cp)) {
    append_utf8(out, cp);
    return;
  }
  for (std::uint32_t m : it->map) {
    // A zero slot ends a mapping shorter than three code points.
    if (m == 0) break;
    append_utf8(out, static_cast<char32_t>(m));
  }
}

}  // namespace

void append_upper(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
    return;
  }
  append_mapped(out, UPPER_MAP, cp);
}

void append_lower(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    return;
  }
  append_mapped(out, LOWER_MAP, cp);
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_upper(out, decode_utf8_at(text, i));
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_lower(out, decode_utf8_at(text, i));
  return out;
}

namespace {

// Cased: Uppercase, Lowercase or the title-case letters (Lt).
bool is_cased(char32_t cp) {
  if (is_uppercase(cp) || is_lowercase(cp)) return true;
  if (cp == 0x01C5 || cp == 0x01C8 || cp == 0x01CB || cp == 0x01F2 || cp == 0x1FBC || cp == 0x1FCC || cp == 0x1FFC)
    return true;
  // In U+1F88..U+1FAF the title-case letters fill the upper half of each row of 16: U+1F88 has low
  // digit 8 and passes, U+1F90 has 0 and fails.
  return (cp >= 0x1F88 && cp <= 0x1FAF) && (cp & 0xF) >= 8;
}

// Case_Ignorable: the word-internal punctuation of Word_Break MidLetter and
// MidNumLet, and the marks and modifiers that follow letters.
bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case 0x27: case 0x2E: case 0x3A: case 0x5E: case 0x60: case 0xA8: case 0xAD: case 0xAF: case 0xB4:
    case 0xB7: case 0xB8: case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0x200B:
    case 0x200C: case 0x200D: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      break;
  }
  return (cp >= 0x02B0 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x0591 && cp <= 0x05BD) ||
         (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

}  // namespace

std::string to_lower_text(std::string_view text) {
  const std::u32string cps = decode_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != 0x03A3) {
      append_lower(out, cps[i]);
      continue;
    }
    // Skip ignorable characters on both sides, so that an apostrophe or a combining mark does not
    // hide the letter beyond it.
    std::size_t b = i;
    while (b > 0 && is_case_ignorable(cps[b - 1])) --b;
    std::size_t a = i + 1;
    while (a < cps.size() && is_case_ignorable(cps[a])) ++a;
    // Sigma takes its final form U+03C2 with a cased letter before it and none after. A sigma
    // standing alone has no letter before it and becomes U+03C3.
    const bool final = b > 0 && is_cased(cps[b - 1]) && !(a < cps.size() && is_cased(cps[a]));
    append_utf8(out, final ? char32_t(0x03C2) : char32_t(0x03C3));
  }
  return out;
}

}  // namespace core_base
