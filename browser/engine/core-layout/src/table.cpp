// Table layout: fitting the column widths, grid placement, the separated and
// collapsed border models, row heights and spanning cells, final cell
// placement with vertical alignment, rows, row groups and captions.
#include <cmath>
#include <limits>

#include "core_layout/length.h"
#include "core_layout/table.h"
#include "flex_grid_util.h"
#include "layout_internal.h"

namespace core_layout::table {

namespace {

using modes::ComputedStyle;
using modes::nmax;
using modes::nmin;
using modes::num;
using modes::trim;

struct CellSlot {
  std::size_t row = 0;
  std::size_t child = 0;
  std::size_t col = 0;
  std::size_t span = 1;
  std::size_t rspan = 1;
};

bool is_cell(const LayoutBox& b) { return b.tag && (*b.tag == "td" || *b.tag == "th"); }

LayoutBox& row_box(LayoutBox& table, const RowRef& r) {
  return r.in_group ? table.children[r.child].children[r.row] : table.children[r.child];
}

float margin_box_height(const LayoutBox& b) { return modes::margin_box_height(b); }

bool is_caption(const LayoutBox& b, const StyleMap& styles) {
  if (b.tag && *b.tag == "caption") return true;
  const ComputedStyle* s = modes::style_of(styles, b.node);
  return s != nullptr && trim(s->display()) == "table-caption";
}

}  // namespace

void layout_captions(LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer, float font_size) {
  bool any = false;
  for (const LayoutBox& c : table.children) any = any || is_caption(c, styles);
  if (!any) return;
  const float tx = table.rect.x, ty = table.rect.y, tw = table.rect.width, ht = table.rect.height;
  struct Cap {
    std::size_t index;
    bool bottom;
    float height;
  };
  std::vector<Cap> caps;
  float top_total = 0.0f, bottom_total = 0.0f;
  for (std::size_t i = 0; i < table.children.size(); ++i) {
    LayoutBox& c = table.children[i];
    if (!is_caption(c, styles)) continue;
    auto side = modes::prop(modes::style_of(styles, c.node), "caption-side");
    const bool bottom = side && core_base::eq_ignore_ascii_case(*side, "bottom");
    block::layout_block_at(c, {styles, measurer}, {.x = tx, .y = ty, .avail_width = tw, .parent_font_size = font_size});
    const float h = margin_box_height(c);
    (bottom ? bottom_total : top_total) += h;
    caps.push_back(Cap{i, bottom, h});
  }
  if (top_total > 0.0f) {
    for (LayoutBox& c : table.children) {
      if (!is_caption(c, styles)) block::offset_subtree(c, 0.0f, top_total);
    }
  }
  float top_y = ty, bottom_y = ty + top_total + ht;
  for (const Cap& cap : caps) {
    float& pen = cap.bottom ? bottom_y : top_y;
    if (pen != ty) block::offset_subtree(table.children[cap.index], 0.0f, pen - ty);
    pen += cap.height;
  }
  table.rect.height = ht + top_total + bottom_total;
}

namespace {

// What every step of a table's layout reads.
struct TableInput {
  LayoutBox& table;
  const StyleMap& styles;
  const TextMeasurer& measurer;
  float font_size;
  const ComputedStyle* style;  // the table's
};

// The table's rows and cells in grid order.
struct TableGrid {
  std::vector<RowRef> rows;
  std::vector<CellSlot> cells;

  LayoutBox& cell_box(LayoutBox& table, const CellSlot& c) const {
    return row_box(table, rows[c.row]).children[c.child];
  }
};

// Fits the columns' maximum widths to the available width. A percentage
// column first takes its share of that width (never less than its content).
// Too wide: every column starts at its minimum width and the percentage
// columns grow towards their share first, then the fixed columns (a px width
// of a cell or col) towards it, then the others towards their maximum, each
// in proportion to the room it has left; too narrow with an explicit table
// width, the columns of automatic width grow in proportion (all columns when
// there are none).
void fit_widths(const TableInput& in, std::vector<float>& widths, const std::vector<float>& percents,
                const std::vector<bool>& fixed, bool explicit_width, float spacing) {
  const float W = in.table.rect.width - spacing;
  if (!(W > 0.0f)) return;
  const std::size_t n = widths.size();
  auto is_pct = [&](std::size_t k) { return k < percents.size() && percents[k] > 0.0f; };
  auto is_fixed = [&](std::size_t k) { return k < fixed.size() && fixed[k]; };
  for (std::size_t k = 0; k < n; ++k) {
    if (is_pct(k)) widths[k] = nmax(widths[k], percents[k] * W);
  }
  float S = 0.0f;
  for (float w : widths) S += w;
  if (!(S > 0.0f)) return;
  if (S > W) {
    std::vector<float> mins = column_widths_by(in.table, in.styles, in.measurer, WidthMode::Minimum, in.font_size);
    mins.resize(n, 0.0f);
    std::vector<float> m(n);
    float M = 0.0f;  // all at their minimum
    for (std::size_t k = 0; k < n; ++k) {
      m[k] = nmin(widths[k], mins[k]);
      M += m[k];
    }
    if (M >= W) {
      widths = m;
    } else {
      // The room above the minimums goes to the percentage columns first,
      // then to the fixed ones, then to the others; the columns of one group
      // grow towards their width in proportion to the room each has left.
      float used = M;
      auto grow = [&](auto in_group) {
        float need = 0.0f;
        for (std::size_t k = 0; k < n; ++k) {
          if (in_group(k)) need += widths[k] - m[k];
        }
        if (!(need > 0.0f)) return;
        const float f = nmin(1.0f, (W - used) / need);
        for (std::size_t k = 0; k < n; ++k) {
          if (in_group(k)) m[k] += (widths[k] - m[k]) * f;
        }
        used += need * f;
      };
      grow([&](std::size_t k) { return is_pct(k); });
      grow([&](std::size_t k) { return !is_pct(k) && is_fixed(k); });
      grow([&](std::size_t k) { return !is_pct(k) && !is_fixed(k); });
      widths = m;
    }
  } else if (S < W && explicit_width) {
    // The room goes to the columns of automatic width when there are any.
    float grow = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
      if (!is_fixed(k) && !is_pct(k)) grow += widths[k];
    }
    if (grow > 0.0f) {
      for (std::size_t k = 0; k < n; ++k) {
        if (!is_fixed(k) && !is_pct(k)) widths[k] += widths[k] / grow * (W - S);
      }
    } else {
      for (float& w : widths) w += w / S * (W - S);
    }
  }
}

// The cells of every row in grid columns: each cell takes the first column
// from the cursor not held by a row-spanning cell above it.
std::vector<CellSlot> place_cells(LayoutBox& table, const std::vector<RowRef>& rows, std::size_t ncols) {
  std::vector<CellSlot> cells;
  std::vector<std::uint64_t> occ(ncols + 8, 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    LayoutBox& row = row_box(table, rows[r]);
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < row.children.size(); ++i) {
      const LayoutBox& cell = row.children[i];
      if (!is_cell(cell)) continue;
      std::size_t col = cursor;
      while (col < occ.size() && occ[col] != 0) ++col;
      const std::size_t room = col > ncols ? 0 : ncols - col;
      const std::size_t span =
          std::min<std::size_t>(std::max<std::uint64_t>(cell.colspan, 1), std::max<std::size_t>(room, 1));
      const std::uint64_t rspan = std::max<std::uint64_t>(cell.rowspan, 1);
      if (occ.size() < col + span) occ.resize(col + span, 0);
      for (std::size_t k = col; k < col + span; ++k) occ[k] = rspan;
      // (Spans are held far below overflow; every use compares against the row count.)
      cells.push_back(CellSlot{r, i, col, span, static_cast<std::size_t>(std::min<std::uint64_t>(rspan, 1ull << 40))});
      cursor = col + span;
    }
    for (auto& o : occ) {
      if (o != 0) --o;
    }
  }
  return cells;
}

// The border model's geometry (CSS 2 section 17.6): separated borders keep
// border-spacing (h, v) around every cell; collapsed borders put half of the
// outer borders (left L, right R, top and bottom B) inside the table.
struct BorderModel {
  bool collapse = false;
  float h = 0.0f, v = 0.0f;
  float top_inset = 0.0f, bottom_inset = 0.0f, width_extra = 0.0f;
  float R = 0.0f, B = 0.0f, L = 0.0f;

  // The offset of column `c` from the table's left edge before the widths of the columns left of it.
  float col_offset(std::size_t c) const { return collapse ? L / 2.0f : static_cast<float>(c + 1) * h; }
};

// The spacing's lengths resolve against the table's font size; a negative
// or unreadable value leaves the spacing at 0.
BorderModel separated_model(const ComputedStyle* ts, std::size_t ncols, float font_size) {
  BorderModel m;
  std::vector<float> vals;
  if (auto bs = modes::raw(ts, "border-spacing")) {
    for (std::string_view tok : modes::split_ws(*bs)) {
      auto n = parse_len(tok, font_size);
      if (!n || *n < 0.0f) {
        vals.clear();
        break;
      }
      vals.push_back(*n);
    }
  }
  m.h = vals.empty() ? 0.0f : vals[0];
  m.v = vals.size() >= 2 ? vals[1] : m.h;
  m.top_inset = m.bottom_inset = m.v;
  m.width_extra = m.h * static_cast<float>(ncols + 1);
  return m;
}

// In the collapsed model a single-column cell's px width (with its paddings
// and left border unless border-box) sets its column's width.
void fixed_cell_widths(const TableInput& in, const TableGrid& grid, std::vector<float>& widths) {
  const std::size_t ncols = widths.size();
  const float font_size = in.font_size;
  std::vector<std::optional<float>> fixed(ncols);
  for (const CellSlot& c : grid.cells) {
    if (c.span != 1 || c.col >= ncols) continue;
    const ComputedStyle* cs = modes::style_of(in.styles, grid.cell_box(in.table, c).node);
    auto wv = modes::prop(cs, "width");
    if (!wv || !wv->ends_with("px")) continue;
    auto n = num(wv->substr(0, wv->size() - 2));
    if (!n) continue;
    float cfs = font_size;
    if (auto fsv = modes::prop(cs, "font-size"); fsv && fsv->ends_with("px")) {
      if (auto x = num(fsv->substr(0, fsv->size() - 2))) cfs = *x;
    }
    float cand = *n;
    if (!modes::prop_is(cs, "box-sizing", "border-box")) {
      cand += edge(cs, "padding", "left", cfs, 0.0f) + edge(cs, "padding", "right", cfs, 0.0f) +
              border_width(cs, "left", font_size);
    }
    fixed[c.col] = fixed[c.col] ? nmax(*fixed[c.col], cand) : cand;
  }
  for (std::size_t k = 0; k < ncols; ++k) {
    if (fixed[k]) widths[k] = *fixed[k];
  }
}

// The collapsed model: the outer borders are the widest of the table's and
// its edge cells'; the table's own paddings and borders are dropped.
BorderModel collapsed_model(const TableInput& in, const TableGrid& grid, std::vector<float>& widths) {
  const ComputedStyle* ts = in.style;
  const float font_size = in.font_size;
  const std::size_t ncols = widths.size(), nrows = grid.rows.size();
  BorderModel m;
  m.collapse = true;
  m.L = border_width(ts, "left", font_size);
  m.R = border_width(ts, "right", font_size);
  float T = border_width(ts, "top", font_size);
  m.B = border_width(ts, "bottom", font_size);
  float first_row_top = std::numeric_limits<float>::max(), last_row_bottom = std::numeric_limits<float>::max();
  for (const CellSlot& c : grid.cells) {
    const ComputedStyle* cs = modes::style_of(in.styles, grid.cell_box(in.table, c).node);
    if (c.col == 0) m.L = nmax(m.L, border_width(cs, "left", font_size));
    if (c.col + c.span >= ncols) m.R = nmax(m.R, border_width(cs, "right", font_size));
    if (c.row == 0) {
      T = nmax(T, border_width(cs, "top", font_size));
      first_row_top = nmin(first_row_top, border_width(cs, "top", font_size));
    }
    if (c.row + c.rspan >= nrows) {
      m.B = nmax(m.B, border_width(cs, "bottom", font_size));
      last_row_bottom = nmin(last_row_bottom, border_width(cs, "bottom", font_size));
    }
  }
  fixed_cell_widths(in, grid, widths);
  LayoutBox& table = in.table;
  table.rect.x -= table.border.left + table.padding.left;
  table.rect.y -= table.padding.top + table.border.top;
  table.padding = Edges{};
  table.border = Edges{};
  // The cells hold whole edges, the outer ones included: the table adds only
  // the parts of its top and bottom edges that the cells' own borders do not
  // (the last row's cells then draw the whole bottom edge, reaching into it).
  auto or_zero = [](float v) { return v == std::numeric_limits<float>::max() ? 0.0f : v; };
  m.top_inset = std::fmax(0.0f, T - or_zero(first_row_top));
  m.bottom_inset = std::fmax(0.0f, m.B - or_zero(last_row_bottom));
  m.width_extra = m.L / 2.0f + m.R / 2.0f;
  return m;
}

// Each row's CSS height, 0 when it has none.
std::vector<float> initial_row_heights(const TableInput& in, const std::vector<RowRef>& rows) {
  std::vector<float> heights(rows.size(), 0.0f);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ComputedStyle* rs = modes::style_of(in.styles, row_box(in.table, rows[r]).node);
    if (rs == nullptr) continue;
    heights[r] = resolve_height(rs->get("height"), in.font_size, 0.0f, false).value_or(0.0f);
  }
  return heights;
}

// Lays every cell out at its columns' width at the table's top; returns the
// cells' margin-box heights and raises single-row cells' rows to them.
std::vector<float> layout_cells(const TableInput& in, const TableGrid& grid, const std::vector<float>& widths,
                                const BorderModel& model, std::vector<float>& heights) {
  const std::size_t ncols = widths.size();
  const float tx = in.table.rect.x, ty = in.table.rect.y;
  std::vector<float> cell_heights;
  cell_heights.reserve(grid.cells.size());
  // The widths of the columns before each column, summed once (a row of many
  // cells summed them again for every cell).
  std::vector<float> before(ncols + 1, 0.0f);
  for (std::size_t k = 0; k < ncols; ++k) before[k + 1] = before[k] + widths[k];
  for (const CellSlot& c : grid.cells) {
    float cw = 0.0f;
    for (std::size_t k = c.col; k < c.col + c.span; ++k) cw += k < ncols ? widths[k] : 60.0f;
    const float x = tx + model.col_offset(c.col) + before[std::min(c.col, ncols)];
    const float avail = std::fmax(1.0f, static_cast<float>(c.span - 1) * model.h + cw);
    LayoutBox& cell = grid.cell_box(in.table, c);
    // With separated borders every cell fills its columns, whatever its own
    // `width` (which only took part in sizing them): a percentage is not
    // taken again of the column's width. With collapsed borders a cell of px
    // width keeps it (its column was sized from it and its edges); any other
    // fills its columns as well.
    const bool px_width = [&] {
      if (!model.collapse) return false;
      auto wv = modes::prop(modes::style_of(in.styles, cell.node), "width");
      return wv && wv->ends_with("px");
    }();
    if (!px_width) layout_state().cell_fill_assigned = true;
    block::layout_block_at(cell, {in.styles, in.measurer},
                           {.x = x, .y = ty, .avail_width = avail, .parent_font_size = in.font_size});
    const float ch = margin_box_height(cell);
    cell_heights.push_back(ch);
    if (c.rspan == 1) heights[c.row] = nmax(heights[c.row], ch);
  }
  return cell_heights;
}

// Row-spanning cells: the excess goes to the last spanned row.
void spread_row_spans(const std::vector<CellSlot>& cells, const std::vector<float>& cell_heights,
                      std::vector<float>& heights) {
  const std::size_t nrows = heights.size();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const CellSlot& c = cells[i];
    if (c.rspan < 2) continue;
    const std::size_t last = std::min(c.row + c.rspan, nrows) - 1;
    float spanned = 0.0f;
    for (std::size_t k = c.row; k <= last; ++k) spanned += heights[k];
    if (cell_heights[i] > spanned) heights[last] += cell_heights[i] - spanned;
  }
}

// The top of every row and, last, the bottom of the last row.
std::vector<float> row_tops(float ty, const BorderModel& model, const std::vector<float>& heights) {
  const std::size_t nrows = heights.size();
  std::vector<float> top(nrows + 1);
  top[0] = ty + model.top_inset;
  for (std::size_t k = 1; k <= nrows; ++k) top[k] = top[k - 1] + heights[k - 1] + (k < nrows ? model.v : 0.0f);
  return top;
}

enum class VAlign { Top, Centre, Bottom };

// vertical-align of a cell, else of its row, else of its row group (cells
// and rows take their parent's, and row groups are `middle` by default);
// baseline (and none) reads as top, or centre for a row-spanning cell.
VAlign cell_valign(const TableInput& in, const TableGrid& grid, const CellSlot& c) {
  auto own = [&](const LayoutBox& b) -> std::optional<std::string_view> {
    auto v = modes::prop(modes::style_of(in.styles, b.node), "vertical-align");
    if (v && *v == "inherit") return std::nullopt;
    return v;
  };
  const RowRef& r = grid.rows[c.row];
  auto vv = own(grid.cell_box(in.table, c));
  if (!vv) vv = own(row_box(in.table, r));
  if (!vv && r.in_group) vv = own(in.table.children[r.child]);
  if (!vv) return c.rspan >= 2 ? VAlign::Centre : VAlign::Top;
  if (*vv == "middle") return VAlign::Centre;
  if (*vv == "bottom") return VAlign::Bottom;
  if (*vv == "baseline") return c.rspan >= 2 ? VAlign::Centre : VAlign::Top;
  return VAlign::Top;
}

// Moves a cell's content down within its height by vertical-align.
void align_cell_content(LayoutBox& cell, VAlign va) {
  if (va == VAlign::Top || cell.children.empty()) return;
  float content_bottom = cell.rect.y;
  for (const LayoutBox& k : cell.children) {
    content_bottom =
        nmax(content_bottom, k.rect.y + k.rect.height + k.padding.bottom + k.border.bottom + k.margin.bottom);
  }
  const float free = std::fmax(0.0f, cell.rect.y + cell.rect.height - content_bottom);
  const float shift = va == VAlign::Bottom ? free : free / 2.0f;
  if (shift > 0.5f) {
    for (LayoutBox& k : cell.children) block::offset_subtree(k, 0.0f, shift);
  }
}

// Final cell placement: each cell moves to its row's top, fills the band of
// its rows and aligns its content there.
void place_cells_in_rows(const TableInput& in, const TableGrid& grid, const BorderModel& model,
                         const std::vector<float>& top) {
  const std::size_t nrows = grid.rows.size();
  const float ty = in.table.rect.y;
  for (const CellSlot& c : grid.cells) {
    LayoutBox& cell = grid.cell_box(in.table, c);
    const std::size_t end = std::min(c.row + c.rspan, nrows);
    if (top[c.row] - ty != 0.0f) block::offset_subtree(cell, 0.0f, top[c.row] - ty);
    const float vpb = cell.padding.top + cell.padding.bottom + cell.border.top + cell.border.bottom;
    // The band ends at the bottom of the cell's last row: the spacing below it
    // stays open (CSS 2 section 17.6.1).
    const float band_bottom = end < nrows ? top[end] - model.v : top[end];
    cell.rect.height = nmax(cell.rect.height, band_bottom - top[c.row] - vpb);
    align_cell_content(cell, cell_valign(in, grid, c));
  }
}

// Row boxes span the grid's columns (from the first column's left edge to
// the last one's right edge, the spacing between them included, so a row's
// background lies under its cells only); row groups span their rows.
void set_row_and_group_rects(LayoutBox& table, const std::vector<RowRef>& rows, const std::vector<float>& top,
                             const std::vector<float>& heights, const BorderModel& model,
                             const std::vector<float>& widths) {
  const float tx = table.rect.x + model.col_offset(0);
  float W = 0.0f;
  for (float w : widths) W += w;
  if (!widths.empty()) W += static_cast<float>(widths.size() - 1) * model.h;
  for (std::size_t r = 0; r < rows.size(); ++r) row_box(table, rows[r]).rect = Rect{tx, top[r], W, heights[r]};
  for (LayoutBox& g : table.children) {
    if (!g.tag || !(*g.tag == "thead" || *g.tag == "tbody" || *g.tag == "tfoot") || g.children.empty()) continue;
    float min_y = std::numeric_limits<float>::max(), max_b = 0.0f;
    for (const LayoutBox& r : g.children) {
      if (!r.tag || *r.tag != "tr") continue;
      min_y = nmin(min_y, r.rect.y);
      max_b = nmax(max_b, r.rect.y + r.rect.height);
    }
    if (max_b > min_y) g.rect = Rect{tx, min_y, W, max_b - min_y};
  }
}

// Column boxes (col, colgroup) get the rectangle of the columns they stand
// for: from the first one's left edge to the last one's right edge, the
// spacing between them included, over the rows' band. A colgroup with cols
// spans them, one without stands for its own `span` columns.
void set_column_rects(LayoutBox& table, const std::vector<float>& top, const BorderModel& model,
                      const std::vector<float>& widths) {
  const std::size_t ncols = widths.size();
  if (ncols == 0 || top.empty()) return;
  std::vector<float> left(ncols), right(ncols);
  float pen = table.rect.x + model.col_offset(0);
  for (std::size_t k = 0; k < ncols; ++k) {
    left[k] = pen;
    right[k] = pen + widths[k];
    pen = right[k] + model.h;
  }
  const float y = top.front();
  const float h = std::fmax(0.0f, top.back() - y);
  std::size_t next = 0;
  auto span_of = [](const LayoutBox& c) { return static_cast<std::size_t>(std::max<std::uint64_t>(c.colspan, 1)); };
  // Sets the box over columns [first, first + span) (clipped to the grid);
  // columns past the grid leave the box without a place.
  auto place = [&](LayoutBox& b, std::size_t first, std::size_t span) {
    if (first >= ncols || span == 0) return;
    const std::size_t last = std::min(ncols, first + span) - 1;
    b.rect = Rect{left[first], y, right[last] - left[first], h};
  };
  auto is = [](const LayoutBox& b, std::string_view tag) { return b.tag && *b.tag == tag; };
  for (LayoutBox& wrapper : table.children) {
    std::vector<LayoutBox*> boxes;
    if (is(wrapper, "col") || is(wrapper, "colgroup")) {
      boxes.push_back(&wrapper);
    } else if (!wrapper.tag) {
      for (LayoutBox& c : wrapper.children) boxes.push_back(&c);
    }
    for (LayoutBox* b : boxes) {
      if (is(*b, "col")) {
        place(*b, next, span_of(*b));
        next += span_of(*b);
      } else if (is(*b, "colgroup")) {
        const std::size_t first = next;
        bool any = false;
        for (LayoutBox& c : b->children) {
          if (!is(c, "col")) continue;
          any = true;
          place(c, next, span_of(c));
          next += span_of(c);
        }
        if (!any) next += span_of(*b);
        place(*b, first, next - first);
      }
      if (next >= ncols) next = ncols;
    }
  }
}

// Collapsed model: the outer borders move onto the edge cells.
void move_outer_borders_to_cells(LayoutBox& table, const TableGrid& grid, const BorderModel& model,
                                 std::size_t ncols) {
  const std::size_t nrows = grid.rows.size();
  for (const CellSlot& c : grid.cells) {
    LayoutBox& cell = grid.cell_box(table, c);
    // A last cell that kept its own edge already gave it room; only the
    // difference is taken from its content.
    if (c.col + c.span >= ncols && model.R > 0.0f) {
      cell.rect.width = std::fmax(0.0f, cell.rect.width - (model.R - std::fmin(cell.border.right, model.R)));
      cell.border.right = model.R;
    }
    if (c.row + c.rspan >= nrows && model.B > 0.0f) cell.border.bottom = nmax(cell.border.bottom, model.B);
  }
}

}  // namespace

// The automatic table layout (CSS 2 section 17.5.2.2): column widths, cells
// in the grid, the border model, row heights, final placement, captions.
void layout_table(LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer, float font_size) {
  const TableInput in{table, styles, measurer, font_size, modes::style_of(styles, table.node)};
  TableGrid grid{collect_rows(table.children), {}};
  std::vector<float> widths, percents;
  std::vector<bool> fixed;
  if (!grid.rows.empty()) {
    widths = column_widths_by(table, styles, measurer, WidthMode::Maximum, font_size, &percents, &fixed);
  }
  if (grid.rows.empty() || widths.empty()) {
    table.rect.height = 0.0f;
    return;
  }
  const std::size_t ncols = widths.size();
  bool explicit_width = false;
  if (auto wv = modes::prop(in.style, "width")) {
    explicit_width = !wv->empty() && !core_base::eq_ignore_ascii_case(*wv, "auto");
  }
  // The separated model's spacing takes its room from the table's width
  // before the columns are fitted.
  const bool collapse = modes::prop_is(in.style, "border-collapse", "collapse");
  std::optional<BorderModel> separated;
  if (!collapse) separated = separated_model(in.style, ncols, font_size);
  fit_widths(in, widths, percents, fixed, explicit_width, separated ? separated->width_extra : 0.0f);
  grid.cells = place_cells(table, grid.rows, ncols);
  const BorderModel model = separated ? *separated : collapsed_model(in, grid, widths);
  std::vector<float> heights = initial_row_heights(in, grid.rows);
  const std::vector<float> cell_heights = layout_cells(in, grid, widths, model, heights);
  spread_row_spans(grid.cells, cell_heights, heights);
  const float ty = table.rect.y;
  const std::vector<float> top = row_tops(ty, model, heights);
  place_cells_in_rows(in, grid, model, top);
  set_row_and_group_rects(table, grid.rows, top, heights, model, widths);
  set_column_rects(table, top, model, widths);
  table.rect.height = model.bottom_inset + (top[grid.rows.size()] - ty);
  if (!explicit_width) {
    float sum = 0.0f;
    for (float w : widths) sum += w;
    table.rect.width = sum + model.width_extra;
  }
  if (model.collapse) move_outer_borders_to_cells(table, grid, model, ncols);
  layout_captions(table, styles, measurer, font_size);
}

float max_content_columns_width(const LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer,
                                float font_size, float own_font_size) {
  std::vector<float> percents;
  const std::vector<float> widths =
      column_widths_by(table, styles, measurer, WidthMode::Maximum, font_size, &percents);
  float sum = 0.0f, others = 0.0f, share = 0.0f, needed = 0.0f;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    const float w = std::isnan(widths[k]) ? 0.0f : widths[k];
    sum += w;
    if (percents[k] > 0.0f) {
      share += percents[k];
      needed = std::fmax(needed, w / percents[k]);
    } else {
      others += w;
    }
  }
  if (sum <= 0.0f) return 0.0f;
  constexpr float AS_WIDE_AS_ALLOWED = 1.0e6f;
  if (share >= 1.0f && others > 0.0f) return AS_WIDE_AS_ALLOWED;
  if (share > 0.0f) {
    sum = std::fmax(sum, needed);
    if (share < 1.0f) sum = std::fmax(sum, others / (1.0f - share));
  }
  const ComputedStyle* ts = modes::style_of(styles, table.node);
  if (!modes::prop_is(ts, "border-collapse", "collapse")) {
    sum += separated_model(ts, widths.size(), own_font_size).width_extra;
  }
  return sum;
}

}  // namespace core_layout::table
