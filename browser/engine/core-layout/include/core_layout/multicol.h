#pragma once
// Multi-column layout: the column count, gap and width of a box with
// column-count or column-width, the greedy balancing of pieces (child boxes or
// line boxes) into columns, and the block case that lays whole Block children
// out in columns.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core_css/computed_style.h"
#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace core_layout::multicol {

using block::StyleMap;
using core_css::cascade::ComputedStyle;

struct ColumnGeometry {
  std::uint64_t count = 1;  // at least 1
  float gap = 0.0f;
  float width = 0.0f;  // at least 1
};

// The style has "column-count" or "column-width".
bool has_columns(const ComputedStyle* style);
// "column-count" as a plain unsigned integer (optional "+", digits only,
// fitting in 64 bits); none otherwise ("auto", "2.5", "-3").
std::optional<std::uint64_t> parse_column_count(std::string_view text);
// Count, gap and column width for a content width.
ColumnGeometry column_geometry(const ComputedStyle* style, float content_width, float used_font_size);

// The column of each piece, filled in order: a new column starts when the
// current one already holds something, the piece would take it past
// (sum of heights) / count, and it is not the last column.
std::vector<std::size_t> distribute(const std::vector<float>& heights, std::uint64_t count);

// One laid-out line of an inline-content box: its generated boxes
// [begin, end), its top and its height.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  float top = 0.0f;
  float height = 0.0f;
};
// Inline case: moves the boxes of each line into its column (right by the
// column index times column width plus gap, up to the column's current
// bottom). Returns the new content bottom: content_y plus the tallest column.
float distribute_lines(std::vector<LayoutBox>& boxes, const std::vector<LineSpan>& lines, const ColumnGeometry& g,
                       float content_y);

// Block case: lays every (Block) child out at the column width and moves it
// into its column; sets the box's `rect` height (its CSS height when that
// resolves, else the tallest column).
void layout_columns(LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                    std::optional<float> cb_height, std::optional<float> definite_height, float used_font_size);

}  // namespace core_layout::multicol
