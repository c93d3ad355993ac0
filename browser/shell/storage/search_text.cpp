/*
 * Slices and lower-cases UTF-8 text for search. The slices point into the caller's text, which
 * must outlive them; decode_utf8_at moves pos past the character it reads, which drives both
 * loops.
 */
#include "search_text.h"

#include "core_base/case_map.h"
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"

namespace browser_lib::search_text {

std::string_view cut_chars(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < chars && pos < text.size(); ++n) core_base::decode_utf8_at(text, pos);
  return text.substr(0, pos);
}

std::vector<std::string_view> alnum_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0, start = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    if (core_base::is_alphabetic(cp) || core_base::is_numeric(cp)) continue;
    // For "a, b" the comma closes "a"; at the space nothing lies between, so no empty piece is
    // added.
    if (at > start) pieces.push_back(text.substr(start, at - start));
    start = pos;
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

std::string lower(std::string_view text) { return core_base::to_lower_text(text); }

}  // namespace browser_lib::search_text
