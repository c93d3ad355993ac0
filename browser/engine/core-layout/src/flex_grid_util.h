#pragma once
// Small helpers shared by the flex, grid, table, positioning, multi-column and
// hit-testing sources: number reading, the positioned test, node styles, and
// the helpers they share with the block sources (from block_internal.h).
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "block_internal.h"
#include "core_base/text.h"
#include "core_layout/block.h"
#include "text_util.h"

namespace core_layout::modes {

using core_css::cascade::ComputedStyle;
using block::StyleMap;

// The helpers the block sources use too, under the same names: trimmed and
// raw property reads, NaN-ignoring minimum and maximum, word splitting,
// margin-box extents and the used length of one margin or padding side.
using block::prop;
using block::detail::is_abs_or_fixed;
using block::detail::margin_box_height;
using block::detail::margin_box_top;
using block::detail::nmax;
using block::detail::nmin;
using block::detail::prop_is;
using block::detail::raw;
using block::detail::side_len;
using block::detail::split_ws;
using block::detail::trim;

// The style of a node key, or none.
inline const ComputedStyle* style_of(const StyleMap& styles, std::optional<std::uint64_t> key) {
  return block::style_for(styles, key);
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

}  // namespace core_layout::modes
