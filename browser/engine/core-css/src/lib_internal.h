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

// Tracks nesting while a condition is evaluated. Once the bound is passed the
// whole evaluation is marked as overflowed and its result is false.
struct DepthGuard {
  std::size_t depth = 0;
  bool overflow = false;
};

// calc() evaluation that reports nesting overflow through `guard`.
std::optional<float> eval_media_calc(std::string_view inner, DepthGuard& guard);

}  // namespace core_css::detail
