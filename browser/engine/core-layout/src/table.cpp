// Table layout: fitting the column widths, grid placement, the separated and
// collapsed border models, row heights and spanning cells, final cell
// placement with vertical alignment, rows, row groups and captions.
#include <cmath>
#include <limits>

#include "core_layout/length.h"
#include "core_layout/table.h"
#include "flex_grid_util.h"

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
    block::layout_block_at(c, styles, measurer, tx, ty, tw, font_size);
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

void layout_table(LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer, float font_size) {
  const ComputedStyle* ts = modes::style_of(styles, table.node);

  // 1. Rows.
  const std::vector<RowRef> rows = collect_rows(table.children);
  const std::size_t nrows = rows.size();
  if (nrows == 0) {
    table.rect.height = 0.0f;
    return;
  }

  // 2. Column widths.
  std::vector<float> widths = column_widths_by(table, styles, measurer, WidthMode::Maximum, font_size);
  const std::size_t ncols = widths.size();
  if (ncols == 0) {
    table.rect.height = 0.0f;
    return;
  }

  // 3. Fit to the available width.
  const float W = table.rect.width;
  bool explicit_width = false;
  if (auto wv = modes::prop(ts, "width")) explicit_width = !wv->empty() && !core_base::eq_ignore_ascii_case(*wv, "auto");
  {
    float S = 0.0f;
    for (float w : widths) S += w;
    if (W > 0.0f && S > 0.0f) {
      if (S > W) {
        std::vector<float> mins = column_widths_by(table, styles, measurer, WidthMode::Minimum, font_size);
        const std::size_t both = std::min(widths.size(), mins.size());
        std::vector<float> m(both);
        float M = 0.0f;
        for (std::size_t i = 0; i < both; ++i) {
          m[i] = nmin(widths[i], mins[i]);
          M += m[i];
        }
        if (M >= W) {
          for (std::size_t i = 0; i < both; ++i) widths[i] = m[i];
        } else {
          const float f = S - M <= 0.0f ? 0.0f : (W - M) / (S - M);
          for (std::size_t i = 0; i < both; ++i) widths[i] = m[i] + (widths[i] - m[i]) * f;
        }
      } else if (S < W && explicit_width) {
        for (float& w : widths) w += w / S * (W - S);
      }
    }
  }

  // 4. Grid placement.
  std::vector<CellSlot> cells;
  {
    std::vector<std::uint64_t> occ(ncols + 8, 0);
    for (std::size_t r = 0; r < nrows; ++r) {
      LayoutBox& row = row_box(table, rows[r]);
      std::size_t cursor = 0;
      for (std::size_t i = 0; i < row.children.size(); ++i) {
        const LayoutBox& cell = row.children[i];
        if (!is_cell(cell)) continue;
        std::size_t col = cursor;
        while (col < occ.size() && occ[col] != 0) ++col;
        const std::size_t room = col > ncols ? 0 : ncols - col;
        const std::size_t span = std::min<std::size_t>(std::max<std::uint64_t>(cell.colspan, 1), std::max<std::size_t>(room, 1));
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
  }
  auto cell_box = [&](const CellSlot& c) -> LayoutBox& { return row_box(table, rows[c.row]).children[c.child]; };

  // 5. Border model.
  const bool collapse = modes::prop_is(ts, "border-collapse", "collapse");
  float h = 0.0f, v = 0.0f, top_inset = 0.0f, bottom_inset = 0.0f, width_extra = 0.0f;
  float R = 0.0f, B = 0.0f, L = 0.0f;
  auto col_offset = [&](std::size_t c) { return collapse ? L / 2.0f : static_cast<float>(c + 1) * h; };
  if (!collapse) {
    std::vector<float> vals;
    if (auto bs = modes::raw(ts, "border-spacing")) {
      for (std::string_view tok : modes::split_ws(*bs)) {
        if (tok.ends_with("px")) {
          if (auto n = num(tok.substr(0, tok.size() - 2))) vals.push_back(*n);
        }
      }
    }
    h = vals.empty() ? 0.0f : vals[0];
    v = vals.size() >= 2 ? vals[1] : h;
    top_inset = bottom_inset = v;
    width_extra = h * static_cast<float>(ncols + 1);
  } else {
    L = border_width(ts, "left", font_size);
    R = border_width(ts, "right", font_size);
    float T = border_width(ts, "top", font_size);
    B = border_width(ts, "bottom", font_size);
    for (const CellSlot& c : cells) {
      const ComputedStyle* cs = modes::style_of(styles, cell_box(c).node);
      if (c.col == 0) L = nmax(L, border_width(cs, "left", font_size));
      if (c.col + c.span >= ncols) R = nmax(R, border_width(cs, "right", font_size));
      if (c.row == 0) T = nmax(T, border_width(cs, "top", font_size));
      if (c.row + c.rspan >= nrows) B = nmax(B, border_width(cs, "bottom", font_size));
    }
    std::vector<std::optional<float>> fixed(ncols);
    for (const CellSlot& c : cells) {
      if (c.span != 1 || c.col >= ncols) continue;
      const ComputedStyle* cs = modes::style_of(styles, cell_box(c).node);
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
    table.rect.x -= table.border.left + table.padding.left;
    table.rect.y -= table.padding.top + table.border.top;
    table.padding = Edges{};
    table.border = Edges{};
    top_inset = T / 2.0f;
    bottom_inset = B / 2.0f;
    width_extra = L / 2.0f + R / 2.0f;
  }
  const float tx = table.rect.x, ty = table.rect.y;

  // 6. Initial row heights.
  std::vector<float> heights(nrows, 0.0f);
  for (std::size_t r = 0; r < nrows; ++r) {
    const ComputedStyle* rs = modes::style_of(styles, row_box(table, rows[r]).node);
    if (rs == nullptr) continue;
    heights[r] = resolve_height(rs->get("height"), font_size, 0.0f, false).value_or(0.0f);
  }

  // 7. First cell layout.
  std::vector<float> cell_heights;
  cell_heights.reserve(cells.size());
  for (const CellSlot& c : cells) {
    float cw = 0.0f;
    for (std::size_t k = c.col; k < c.col + c.span; ++k) cw += k < ncols ? widths[k] : 60.0f;
    float x = tx + col_offset(c.col);
    for (std::size_t k = 0; k < std::min(c.col, ncols); ++k) x += widths[k];
    const float avail = std::fmax(1.0f, static_cast<float>(c.span - 1) * h + cw);
    LayoutBox& cell = cell_box(c);
    block::layout_block_at(cell, styles, measurer, x, ty, avail, font_size);
    const float ch = margin_box_height(cell);
    cell_heights.push_back(ch);
    if (c.rspan == 1) heights[c.row] = nmax(heights[c.row], ch);
  }

  // 8. Row-spanning cells: the excess goes to the last spanned row.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const CellSlot& c = cells[i];
    if (c.rspan < 2) continue;
    const std::size_t last = std::min(c.row + c.rspan, nrows) - 1;
    float spanned = 0.0f;
    for (std::size_t k = c.row; k <= last; ++k) spanned += heights[k];
    if (cell_heights[i] > spanned) heights[last] += cell_heights[i] - spanned;
  }

  // 9. Row tops.
  std::vector<float> top(nrows + 1);
  top[0] = ty + top_inset;
  for (std::size_t k = 1; k <= nrows; ++k) top[k] = top[k - 1] + heights[k - 1] + (k < nrows ? v : 0.0f);

  // 10. Final cell placement.
  for (const CellSlot& c : cells) {
    LayoutBox& cell = cell_box(c);
    const std::size_t end = std::min(c.row + c.rspan, nrows);
    if (top[c.row] - ty != 0.0f) block::offset_subtree(cell, 0.0f, top[c.row] - ty);
    const float vpb = cell.padding.top + cell.padding.bottom + cell.border.top + cell.border.bottom;
    // The band ends at the bottom of the cell's last row: the spacing below it
    // stays open (CSS 2 section 17.6.1).
    const float band_bottom = end < nrows ? top[end] - v : top[end];
    cell.rect.height = nmax(cell.rect.height, band_bottom - top[c.row] - vpb);
    enum class VAlign { Top, Centre, Bottom } va;
    const ComputedStyle* cs = modes::style_of(styles, cell.node);
    auto vv = modes::prop(cs, "vertical-align");
    if (!vv) {
      va = c.rspan >= 2 ? VAlign::Centre : VAlign::Top;
    } else if (*vv == "middle") {
      va = VAlign::Centre;
    } else if (*vv == "bottom") {
      va = VAlign::Bottom;
    } else if (*vv == "baseline") {
      va = c.rspan >= 2 ? VAlign::Centre : VAlign::Top;
    } else {
      va = VAlign::Top;
    }
    if (va != VAlign::Top && !cell.children.empty()) {
      float content_bottom = cell.rect.y;
      for (const LayoutBox& k : cell.children) {
        content_bottom = nmax(content_bottom, k.rect.y + k.rect.height + k.padding.bottom + k.border.bottom + k.margin.bottom);
      }
      const float free = std::fmax(0.0f, cell.rect.y + cell.rect.height - content_bottom);
      const float shift = va == VAlign::Bottom ? free : free / 2.0f;
      if (shift > 0.5f) {
        for (LayoutBox& k : cell.children) block::offset_subtree(k, 0.0f, shift);
      }
    }
  }

  // 11. Rows.
  for (std::size_t r = 0; r < nrows; ++r) row_box(table, rows[r]).rect = Rect{tx, top[r], W, heights[r]};

  // 12. Row groups.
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

  // 13. Table size.
  table.rect.height = bottom_inset + (top[nrows] - ty);
  if (!explicit_width) {
    float sum = 0.0f;
    for (float w : widths) sum += w;
    table.rect.width = sum + width_extra;
  }

  // 14. Collapsed model: the outer borders move onto the edge cells.
  if (collapse) {
    for (const CellSlot& c : cells) {
      LayoutBox& cell = cell_box(c);
      // A last cell that kept its own edge already gave it room; only the
      // difference is taken from its content.
      if (c.col + c.span >= ncols && R > 0.0f) {
        cell.rect.width = std::fmax(0.0f, cell.rect.width - (R - std::fmin(cell.border.right, R)));
        cell.border.right = R;
      }
      if (c.row + c.rspan >= nrows && B > 0.0f) {
        cell.rect.height = std::fmax(0.0f, cell.rect.height - (B - std::fmin(cell.border.bottom, B)));
        cell.border.bottom = B;
      }
    }
  }

  // 15. Captions.
  layout_captions(table, styles, measurer, font_size);
}

}  // namespace core_layout::table
