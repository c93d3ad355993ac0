#include "core_base/case_map.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core_base/utf8.h"

namespace core_base {

namespace {

struct CaseEntry {
  std::uint32_t cp;
  std::uint32_t map[3];  // unused slots are 0
};

#include "case_map_table.inc"

template <std::size_t N>
void append_mapped(std::string& out, const CaseEntry (&table)[N], char32_t cp) {
  auto it = std::lower_bound(std::begin(table), std::end(table), static_cast<std::uint32_t>(cp),
                             [](const CaseEntry& e, std::uint32_t v) { return e.cp < v; });
  if (it == std::end(table) || it->cp != static_cast<std::uint32_t>(cp)) {
    append_utf8(out, cp);
    return;
  }
  for (std::uint32_t m : it->map) {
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

}  // namespace core_base
