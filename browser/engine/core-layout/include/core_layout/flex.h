#pragma once
// Flex layout: the flex formatting context on measured items (`layout_flex`),
// the container's gaps and the length reader used by it, and the flex branch
// of the block layout that measures the items, runs the flex pass, lays each
// item out at its rectangle and sets the container's height and baseline.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core_css/computed_style.h"
#include "core_layout/block.h"
#include "core_layout/length.h"
#include "core_layout/layout_box.h"

namespace core_layout::flex {

using block::StyleMap;

// The flex length reader lives beside the other length readers (length.h).
using core_layout::flex_len;

// (main gap, cross gap) of a container; `row` for a row container.
std::pair<float, float> gaps(const core_css::cascade::ComputedStyle* style, bool row, float font_base, float width,
                             float height);

// What the callers of the flex pass measured of the children, one entry per
// child; missing entries read `fallback` (basis and cross), 0 (main extras)
// or nothing (min-content).
struct FlexHints {
  std::vector<float> basis{};        // content-based main size with the main extras
  std::vector<float> min_content{};  // min-content main size with the main extras
  float fallback = 0.0f;
  std::vector<float> main_extras{};  // margins, paddings and borders on the main axis
  std::vector<float> cross{};        // content cross size
};

// The flex pass: breaks the children into lines, resolves their main sizes,
// aligns them on both axes and writes a provisional `rect` into every child.
void layout_flex(LayoutBox& container, const StyleMap& styles, const FlexHints& hints);

// The flex branch of layout_block for a container whose edges and width are
// resolved and whose out-of-flow children were taken out: lays out every
// child, sets the container's `baseline` and `rect` height (definite height or
// content, clamped by min/max-height). Returns the content extent (content
// bottom minus the content top, at least 0).
float layout_flex_container(LayoutBox& container, const StyleMap& styles, const TextMeasurer& measurer,
                            float font_size, std::optional<float> cb_height);

}  // namespace core_layout::flex
