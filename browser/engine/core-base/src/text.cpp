/*
 * Classifies white space, changes ASCII case and trims text. The case helpers work byte by byte
 * and leave bytes from 0x80 up alone, so multi-byte UTF-8 characters stay intact. The trims return
 * views into the caller's buffer, which must outlive them. trim_white_space has to decode code
 * points, while trim_ascii_whitespace can test single bytes.
 */
#include "core_base/text.h"

#include "core_base/utf8.h"

namespace core_base {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string to_ascii_lower(std::string_view s) {
  std::string out(s);
  make_ascii_lower(out);
  return out;
}

std::string to_ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

void make_ascii_lower(std::string& s) {
  for (char& c : s) c = ascii_lower(c);
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix) {
  // The size test guards the substr; an empty prefix matches any text.
  return s.size() >= prefix.size() && eq_ignore_ascii_case(s.substr(0, prefix.size()), prefix);
}

std::string_view trim_white_space_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    // Decoding moves next, not pos, so pos stays at the first character kept.
    if (!is_white_space(decode_utf8_at(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_white_space_end(std::string_view s) {
  // Walk back over whole code points: find the start of the last sequence.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // Step back over continuation bytes, up to the four bytes of the longest sequence: for E3 80
    // 80 (U+3000) start ends on E3.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    std::size_t p = start;
    char32_t c = decode_utf8_at(s, p);
    // If decoding stops short of the end, the tail is malformed and is kept.
    if (p != s.size() || !is_white_space(c)) break;
    s = s.substr(0, start);
  }
  return s;
}

std::string_view trim_white_space(std::string_view s) {
  return trim_white_space_end(trim_white_space_start(s));
}

std::string_view trim_ascii_whitespace(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ascii_whitespace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_ascii_whitespace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace core_base
