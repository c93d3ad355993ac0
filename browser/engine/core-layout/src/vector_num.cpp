/*
 * Scans UTF-8 text by code point, relying on decode_utf8_at to move pos past each one. The pieces
 * returned are views into the caller's text, which must outlive them.
 */
#include "vector_num.h"

#include <charconv>
#include <system_error>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_layout::vec_detail {

std::vector<std::string_view> split_ws_comma(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t cp_start = pos;
    char32_t cp = core_base::decode_utf8_at(text, pos);
    if (cp == ',' || core_base::is_white_space(cp)) {
      if (cp_start > start) out.push_back(text.substr(start, cp_start - start));
      start = pos;
    }
  }
  // The last piece has no separator after it; a trailing comma leaves start at the end and adds
  // nothing.
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

std::size_t after_last_white_space(std::string_view text) {
  std::size_t pos = 0, after = 0;
  while (pos < text.size()) {
    char32_t cp = core_base::decode_utf8_at(text, pos);
    if (core_base::is_white_space(cp)) after = pos;
  }
  return after;
}

}  // namespace core_layout::vec_detail
