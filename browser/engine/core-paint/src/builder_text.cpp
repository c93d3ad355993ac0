/*
 * Splits style text into words and prints floats. One splitter cuts at all white space, while the
 * other also tracks parenthesis depth so that a function and its arguments stay together. Both
 * advance by whole UTF-8 characters, so no cut falls inside a multi-byte one. The words are views
 * into the caller's text and must not outlive it.
 */
#include "builder_text.h"

#include "core_base/float_text.h"

namespace core_paint::detail {

namespace {

// Length in bytes of the white-space character at `pos`, or 0.
std::size_t space_len(std::string_view s, std::size_t pos) {
  // Reads s[pos] unchecked, so callers must keep pos below the size.
  const unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return core_base::is_white_space(c) ? 1 : 0;
  std::size_t next = pos;
  const char32_t cp = core_base::decode_utf8_at(s, next);
  return core_base::is_white_space(cp) ? next - pos : 0;
}

// Length in bytes of the (non-space) character at `pos`.
std::size_t char_len(std::string_view s, std::size_t pos) {
  if (static_cast<unsigned char>(s[pos]) < 0x80) return 1;
  std::size_t next = pos;
  core_base::decode_utf8_at(s, next);
  return next - pos;
}

}  // namespace

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = space_len(s, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && space_len(s, i) == 0) i += char_len(s, i);
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> words_outside_parens(std::string_view s) {
  std::vector<std::string_view> out;
  long depth = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth <= 0) {
      // "rgb(1, 2) red" gives "rgb(1, 2)" and "red". A stray ")" takes the depth below zero, where
      // splitting still goes on.
      if (std::size_t n = space_len(s, i)) {
        if (i > start) out.push_back(s.substr(start, i - start));
        i += n;
        start = i;
        continue;
      }
    }
    i += char_len(s, i);
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

std::string float_str(float v) { return core_base::float_text(v); }

}  // namespace core_paint::detail
