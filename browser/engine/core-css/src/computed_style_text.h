#pragma once
// Small text helpers shared by the computed-value modules (shorthands, hints,
// custom properties, animations, counter styles). Private to core_css.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_css::cascade::text {

// Byte length of the White_Space code point starting at `i`, or 0.
inline std::size_t white_space_len(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  // Multi-byte: U+0085, U+00A0 (2 bytes) and U+1680.. (3 bytes) only.
  if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;
  std::size_t p = i;
  char32_t c = core_base::decode_utf8_at(s, p);
  return core_base::is_white_space(c) ? p - i : 0;
}

inline std::string_view trim(std::string_view s) { return core_base::trim_white_space(s); }

inline bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

inline std::string lower(std::string_view s) { return core_base::to_ascii_lower(s); }

// Pieces between White_Space characters, empty pieces dropped; parentheses and
// quotes mean nothing.
inline std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t w = white_space_len(s, i);
    if (w == 0) {
      ++i;
      continue;
    }
    if (i > start) out.push_back(s.substr(start, i - start));
    i += w;
    start = i;
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

// Splits at every occurrence of `sep` (empty pieces kept).
inline std::vector<std::string_view> split_char(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// A signed decimal integer: optional "+" or "-", then ASCII digits only, no
// overflow.
inline std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool neg = false;
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return std::nullopt;
  // Accumulate negatively so that INT64_MIN is reachable.
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v)) return std::nullopt;
    if (__builtin_sub_overflow(v, c - '0', &v)) return std::nullopt;
  }
  if (!neg) {
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

// An unsigned 32-bit decimal integer: optional "+", digits only, no overflow.
inline std::optional<std::uint32_t> parse_u32(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && s[0] == '+') i = 1;
  if (i >= s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10u, &v)) return std::nullopt;
    if (__builtin_add_overflow(v, static_cast<std::uint32_t>(c - '0'), &v)) return std::nullopt;
  }
  return v;
}

}  // namespace core_css::cascade::text
