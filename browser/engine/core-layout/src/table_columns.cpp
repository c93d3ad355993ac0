// Table rows and automatic column widths.
#include <cmath>

#include <algorithm>
#include <unordered_map>

#include "core_layout/box_tree.h"
#include "core_layout/length.h"
#include "core_layout/table.h"
#include "flex_grid_util.h"

namespace core_layout::table {

namespace {

using modes::ComputedStyle;
using modes::num;
using modes::trim;

bool is_cell(const LayoutBox& b) { return b.tag && (*b.tag == "td" || *b.tag == "th"); }

struct SpanRecord {
  std::size_t col, span;
  float width;
};

// The px widths of the table's `col` elements (in `colgroup`s or not), one
// per column in order; columns without one are absent.
void collect_col_widths(const LayoutBox& box, const StyleMap& styles, float font_size,
                        std::vector<std::optional<float>>& out, std::size_t limit) {
  auto px_width = [&](const LayoutBox& c) {
    std::optional<float> w;
    if (auto wv = modes::prop(modes::style_of(styles, c.node), "width"); wv && wv->ends_with("px")) {
      if (auto n = num(wv->substr(0, wv->size() - 2)); n && *n >= 0.0f) w = *n;
    }
    return w;
  };
  // A col stands for `span` columns of its width; a colgroup without cols
  // for `span` columns of the group's width.
  // Never more entries than the grid has columns.
  auto span_of = [&](const LayoutBox& c) {
    const auto span = static_cast<std::size_t>(std::clamp<std::uint64_t>(c.colspan, 1, MAX_COLSPAN));
    return out.size() >= limit ? std::size_t{0} : std::min(span, limit - out.size());
  };
  for (const LayoutBox& c : box.children) {
    if (out.size() >= limit) return;
    if (c.tag && *c.tag == "col") {
      out.insert(out.end(), span_of(c), px_width(c));
    } else if (c.tag && *c.tag == "colgroup") {
      const bool has_cols = std::any_of(c.children.begin(), c.children.end(),
                                        [](const LayoutBox& k) { return k.tag && *k.tag == "col"; });
      if (has_cols) {
        collect_col_widths(c, styles, font_size, out, limit);
      } else {
        out.insert(out.end(), span_of(c), px_width(c));
      }
    } else if (!c.tag) {
      collect_col_widths(c, styles, font_size, out, limit);
    }
  }
}

// A cell's horizontal paddings and borders, resolved against its own px
// font size (else the table's).
float cell_extra(const ComputedStyle& s, float font_size) {
  float cfs = font_size;
  if (auto fsv = modes::prop(&s, "font-size"); fsv && fsv->ends_with("px")) {
    if (auto n = num(fsv->substr(0, fsv->size() - 2))) cfs = *n;
  }
  auto pad = [&](std::string_view side) {
    float v = 0.0f;
    bool found = false;
    if (auto lv = side_prop(s, "padding", side)) {
      if (auto x = resolve_len(trim(*lv), cfs, 0.0f)) {
        v = *x;
        found = true;
      }
    }
    if (!found) {
      if (auto wv = s.get("padding")) v = resolve_len(trim(*wv), cfs, 0.0f).value_or(0.0f);
    }
    return std::fmax(v, 0.0f);
  };
  return pad("left") + pad("right") + border_width(&s, "left", cfs) + border_width(&s, "right", cfs);
}

// cell_extra by property table: the cascade hands one table to every cell
// with the same properties, so a row of alike cells resolves them once.
struct CellExtras {
  float font_size;
  std::unordered_map<const void*, float> by_table;

  float of(const ComputedStyle& s) {
    const auto [it, fresh] = by_table.try_emplace(&s.props.table(), 0.0f);
    if (fresh) it->second = cell_extra(s, font_size);
    return it->second;
  }
};

}  // namespace

std::vector<RowRef> collect_rows(const std::vector<LayoutBox>& children) {
  std::vector<RowRef> rows;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const LayoutBox& c = children[i];
    if (!c.tag) continue;
    if (*c.tag == "tr") {
      rows.push_back(RowRef{i, false, 0});
    } else if (*c.tag == "thead" || *c.tag == "tbody" || *c.tag == "tfoot") {
      for (std::size_t j = 0; j < c.children.size(); ++j) {
        if (c.children[j].tag && *c.children[j].tag == "tr") rows.push_back(RowRef{i, true, j});
      }
    }
  }
  return rows;
}

std::vector<float> column_widths_by(const LayoutBox& table, const StyleMap& styles, const TextMeasurer& measurer,
                                    WidthMode mode, float font_size, std::vector<float>* percents,
                                    std::vector<bool>* fixed) {
  CellExtras extras{font_size, {}};
  std::vector<float> widths;
  std::vector<SpanRecord> spans;
  std::vector<std::uint64_t> occ;
  std::vector<bool> fixed_cols;  // columns a single-column cell's px width fixes
  for (const RowRef& r : collect_rows(table.children)) {
    const LayoutBox& row = r.in_group ? table.children[r.child].children[r.row] : table.children[r.child];
    std::size_t cursor = 0;
    for (const LayoutBox& cell : row.children) {
      if (!is_cell(cell)) continue;
      std::size_t col = cursor;
      while (col < occ.size() && occ[col] != 0) ++col;
      // Box construction already caps the attribute; boxes made any other way are held to the same bound.
      const std::size_t span = static_cast<std::size_t>(std::clamp<std::uint64_t>(cell.colspan, 1, MAX_COLSPAN));
      const std::uint64_t rspan = std::max<std::uint64_t>(cell.rowspan, 1);
      if (occ.size() < col + span) occ.resize(col + span, 0);
      for (std::size_t k = col; k < col + span; ++k) occ[k] = rspan;
      cursor = col + span;

      // Cell width.
      const ComputedStyle* s = modes::style_of(styles, cell.node);
      const float extra = s == nullptr ? 0.0f : extras.of(*s);
      const float intrinsic = mode == WidthMode::Maximum
                                  ? block::max_content_width(cell, styles, measurer, font_size)
                                  : block::min_content_width(cell, styles, measurer, font_size);
      float w = intrinsic + extra;
      bool px_width = false;
      if (s != nullptr) {
        auto wv = modes::prop(s, "width");
        if (wv && !wv->empty() && !core_base::eq_ignore_ascii_case(*wv, "auto")) {
          std::optional<float> v;
          if (wv->ends_with("%")) {
            if (percents != nullptr) {
              if (auto n = num(wv->substr(0, wv->size() - 1)); n && *n > 0.0f && span == 1) {
                if (percents->size() <= col) percents->resize(col + 1, 0.0f);
                (*percents)[col] = std::fmax((*percents)[col], std::fmin(*n, 100.0f) / 100.0f);
              }
            } else if (mode == WidthMode::Maximum) {
              if (auto n = num(wv->substr(0, wv->size() - 1))) v = *n / 100.0f * table.rect.width;
            }
          } else if (wv->ends_with("px")) {
            v = num(wv->substr(0, wv->size() - 2));
            px_width = v.has_value() && span == 1;
          }
          if (v && px_width) {
            // A px width fixes the column: its maximum width is that width
            // (its content wraps inside), never below the content's minimum;
            // its minimum width is the content's, so a table too narrow for
            // the fixed widths shrinks them (as chromium does).
            if (!modes::prop_is(s, "box-sizing", "border-box")) *v += extra;
            const float least = block::content_min_content_width(cell, styles, measurer, font_size) + extra;
            if (mode == WidthMode::Maximum) {
              w = std::isnan(least) ? *v : std::fmax(least, *v);
            } else if (!std::isnan(least)) {
              w = least;
            }
          } else if (v) {
            if (!modes::prop_is(s, "box-sizing", "border-box")) *v += extra;
            w = std::isnan(w) ? *v : std::fmax(w, *v);
          }
        }
      }

      // Recording.
      if (cell.colspan < 2) {
        if (col < widths.size()) {
          if (w > widths[col]) widths[col] = w;
        } else if (col == widths.size()) {
          widths.push_back(w);
        }
        if (px_width && col < widths.size()) {
          if (fixed_cols.size() <= col) fixed_cols.resize(col + 1, false);
          fixed_cols[col] = true;
        }
      } else {
        if (widths.size() < col + span) widths.resize(col + span, 0.0f);
        spans.push_back(SpanRecord{col, span, w});
      }
    }
    for (auto& o : occ) {
      if (o != 0) --o;
    }
  }
  // A `col` width holds its column at least that wide, as a cell's px width does.
  std::vector<std::optional<float>> col_widths;
  collect_col_widths(table, styles, font_size, col_widths, widths.size());
  if (fixed != nullptr) {
    fixed->assign(widths.size(), false);
    for (std::size_t k = 0; k < fixed_cols.size() && k < widths.size(); ++k) (*fixed)[k] = fixed_cols[k];
  }
  for (std::size_t k = 0; k < col_widths.size() && k < widths.size(); ++k) {
    if (!col_widths[k]) continue;
    widths[k] = std::isnan(widths[k]) ? *col_widths[k] : std::fmax(widths[k], *col_widths[k]);
    if (fixed != nullptr) (*fixed)[k] = true;
  }
  if (percents != nullptr) percents->resize(widths.size(), 0.0f);
  for (const SpanRecord& sr : spans) {
    const std::size_t end = std::min(sr.col + sr.span, widths.size());
    if (sr.col >= end) continue;
    float sum = 0.0f;
    for (std::size_t k = sr.col; k < end; ++k) sum += widths[k];
    if (!(sum < sr.width)) continue;
    const float shortfall = sr.width - sum;
    // What a spanning cell needs beyond its columns goes to the percentage
    // columns among them when there are any (they grow with the table).
    std::vector<bool> takes(end - sr.col, true);
    if (percents != nullptr) {
      bool any = false;
      for (std::size_t k = sr.col; k < end; ++k) any = any || (*percents)[k] > 0.0f;
      if (any) {
        for (std::size_t k = sr.col; k < end; ++k) takes[k - sr.col] = (*percents)[k] > 0.0f;
      }
    }
    float taking = 0.0f, count = 0.0f;
    for (std::size_t k = sr.col; k < end; ++k) {
      if (!takes[k - sr.col]) continue;
      taking += widths[k];
      count += 1.0f;
    }
    std::vector<float> before(widths.begin() + static_cast<std::ptrdiff_t>(sr.col),
                              widths.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t k = sr.col; k < end; ++k) {
      if (!takes[k - sr.col]) continue;
      widths[k] += taking <= 0.0f ? shortfall / count : before[k - sr.col] / taking * shortfall;
    }
  }
  return widths;
}

}  // namespace core_layout::table
