#pragma once
// Table layout: rows and row groups, cell placement with column and row spans,
// automatic column widths (maximum and minimum mode) fitted to the available
// width, the separated and collapsed border models, row heights with spanning
// cells, vertical alignment, and captions above or below the grid.
#include <cstddef>
#include <vector>

#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace core_layout::table {

using block::StyleMap;

// One grid row: a `tr` child of the table (`group` unset), or the `row`-th
// child of a thead/tbody/tfoot child of the table.
struct RowRef {
  std::size_t child = 0;  // index among the table's children
  bool in_group = false;
  std::size_t row = 0;  // index among the group's children (in_group only)
  friend bool operator==(const RowRef&, const RowRef&) = default;
};

// The rows of a table box in document order (no tfoot reordering).
std::vector<RowRef> collect_rows(const std::vector<LayoutBox>& children);

enum class WidthMode { Maximum, Minimum };

// One width per grid column: every cell at its max-content (Maximum) or
// min-content (Minimum) width plus padding and borders, raised to a px (or, in
// Maximum mode, percent) CSS width; spanning cells spread what they need. A
// single-column cell's px width fixes its column: the column's maximum width
// is that width (at least the cell's min-content width) and its minimum stays
// the content's.
// With `percents`, a percentage width is not resolved against the table's
// width: each column's largest percentage of a single-column cell (as a
// fraction) is stored there instead. A `col` element's px width holds its
// column at least that wide; `fixed` marks those columns and the columns a
// cell's px width fixes.
std::vector<float> column_widths_by(const LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer,
                                    WidthMode mode, float font_size, std::vector<float>* percents = nullptr,
                                    std::vector<bool>* fixed = nullptr);

// The max-content width of a table box: its columns' maximum widths summed,
// grown so that every percentage column gets its share (a column of 100 px
// at 25 % needs 400 px) and the other columns the rest, plus the separated
// model's border spacing. When the percentages reach 100 % beside other
// content the table is as wide as it may be (a huge width, clamped by the
// table's containing block). `font_size` is the one its cells inherit from,
// `own_font_size` the table's (the spacing's em).
float max_content_columns_width(const LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer,
                                float font_size, float own_font_size);

// Lays out a `table` box whose edges, content origin and content width are
// resolved: rows, groups, cells and captions; sets the content height (and the
// width when the table's CSS width is auto).
void layout_table(LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer, float font_size);

// The caption step of layout_table: stacks captions above or below the grid.
void layout_captions(LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer, float font_size);

}  // namespace core_layout::table
