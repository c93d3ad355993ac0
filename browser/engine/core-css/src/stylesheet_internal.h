#pragma once
// Helpers shared by the CSS text parsers of this library (not installed).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/text.h"

namespace core_css::detail {

// Trims Unicode White_Space at both ends.
inline std::string_view trim(std::string_view s) { return core_base::trim_white_space(s); }

// Space, tab, line feed, form feed or carriage return.
constexpr bool is_css_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Index of the "}" matching the "{" at `open` (braces counted, quotes mean
// nothing), or npos when the block is never closed.
inline std::size_t matching_brace(std::string_view s, std::size_t open) {
  long depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '{') {
      ++depth;
    } else if (s[i] == '}') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// Tracks nesting while a condition is evaluated. Once the bound is passed the
// whole evaluation is marked as overflowed and its result is false.
struct DepthGuard {
  std::size_t depth = 0;
  bool overflow = false;
};

// calc() evaluation that reports nesting overflow through `guard`.
std::optional<float> eval_media_calc(std::string_view inner, DepthGuard& guard);

}  // namespace core_css::detail
