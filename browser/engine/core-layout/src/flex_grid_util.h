#pragma once
// Small helpers shared by the flex, grid, table, positioning, multi-column and
// hit-testing sources: trimmed property reads, number reading, NaN-ignoring
// minimum and maximum, word splitting and box extents.
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core_base/text.h"
#include "core_layout/block.h"
#include "lib_internal.h"

namespace core_layout::modes {

using core_css::cascade::ComputedStyle;
using block::StyleMap;

inline std::string_view trim(std::string_view s) { return core_base::trim_white_space(s); }

// The style of a node key, or none.
inline const ComputedStyle* style_of(const StyleMap& styles, std::optional<std::uint64_t> key) {
  return block::style_for(styles, key);
}
// The trimmed value of a property, or none.
inline std::optional<std::string_view> prop(const ComputedStyle* style, std::string_view name) {
  return block::prop(style, name);
}
// The value exactly as stored, or none.
inline std::optional<std::string_view> raw(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return std::nullopt;
  return style->get(name);
}
inline bool prop_is(const ComputedStyle* style, std::string_view name, std::string_view want) {
  auto v = prop(style, name);
  return v && *v == want;
}
inline bool is_abs_or_fixed(const ComputedStyle* style) {
  auto v = prop(style, "position");
  return v && (*v == "absolute" || *v == "fixed");
}
inline bool is_positioned(const ComputedStyle* style) {
  auto v = prop(style, "position");
  return v && (*v == "relative" || *v == "absolute" || *v == "fixed" || *v == "sticky");
}

// A finite decimal number (optional sign, digits, point, exponent); the words
// inf and nan and values that overflow f32 do not read.
inline std::optional<float> num(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  char c = text.back();
  if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
  auto v = detail::parse_f32(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Minimum and maximum that return the other operand when one is not a number.
inline float nmin(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
inline float nmax(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

// Words separated by runs of ASCII white space.
inline std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && core_base::is_ascii_whitespace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !core_base::is_ascii_whitespace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

inline float margin_box_height(const LayoutBox& b) {
  return b.margin.top + b.border.top + b.padding.top + b.rect.height + b.padding.bottom + b.border.bottom +
         b.margin.bottom;
}
inline float margin_box_top(const LayoutBox& b) { return b.rect.y - b.padding.top - b.border.top - b.margin.top; }

// One side of "margin" or "padding" as the block frame resolves it: the
// longhand, else the shorthand read as one length, else 0.
float side_len(const ComputedStyle* style, std::string_view base, std::string_view side, float font_size,
               float percent_base);

}  // namespace core_layout::modes
