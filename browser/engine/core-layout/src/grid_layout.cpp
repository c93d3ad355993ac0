// The grid branch of the block layout: named areas, line numbers and
// placements, the column count, auto-placement in row or column order, two
// layout passes of the items (measuring, then aligning), row sizing and the
// container's extent; and the hand-over of columns to subgrid items.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core_layout/content_dist.h"
#include "core_layout/grid.h"
#include "core_layout/length.h"
#include "block_internal.h"
#include "flex_grid_util.h"
#include "layout_memo.h"
#include "layout_internal.h"

namespace core_layout::grid {

namespace {

using modes::ComputedStyle;
using modes::nmax;
using modes::nmin;
using modes::trim;

struct AreaExtent {
  std::size_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
};

struct Cell {
  std::size_t row = 0, col = 0, cspan = 1, rspan = 1;
};

// The text of a track-list property with bracketed line-name groups removed.
std::string strip_line_names(std::string_view t) {
  std::string out;
  int depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '[' && depth == 0) {
      std::size_t close = t.find(']', i + 1);
      out.push_back(' ');
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    out.push_back(c);
  }
  return out;
}

// An unsigned decimal with an optional "+"; none for anything else, overflow included.
std::optional<std::uint64_t> read_unsigned(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return v;
}

// The span after "span": 1 when absent, unreadable or 0; at most MAX_TRACKS.
std::uint64_t span_of(std::string_view after_span) {
  auto v = read_unsigned(trim(after_span));
  if (!v || *v == 0) return 1;
  return *v > MAX_TRACKS ? MAX_TRACKS : *v;
}

std::uint64_t clamp_span(std::uint64_t s) { return s < 1 ? 1 : (s > MAX_TRACKS ? MAX_TRACKS : s); }

std::optional<std::uint64_t> line_of_name(const LineNames& names, std::string_view name) {
  for (const auto& [n, line] : names) {
    if (n == name) return line;
  }
  return std::nullopt;
}

// The occupancy grid: one flag per cell, rows added on demand.
class Occupancy {
 public:
  explicit Occupancy(std::size_t ncols) : ncols_(ncols) {}
  void ensure(std::size_t row) {
    while (rows_.size() <= row) rows_.emplace_back(ncols_, false);
  }
  bool free(std::size_t row, std::size_t col, std::size_t c) {
    ensure(row);
    for (std::size_t k = col; k < col + c && k < ncols_; ++k) {
      if (rows_[row][k]) return false;
    }
    return true;
  }
  void take(std::size_t row, std::size_t col, std::size_t rspan, std::size_t cspan) {
    ensure(row + rspan - 1);
    for (std::size_t r = row; r < row + rspan; ++r) {
      for (std::size_t k = col; k < col + cspan && k < ncols_; ++k) rows_[r][k] = true;
    }
  }

 private:
  std::size_t ncols_;
  std::vector<std::vector<bool>> rows_;
};

float span_width(const std::vector<float>& widths, std::size_t col, std::size_t c, float gap) {
  float a = 0.0f;
  for (std::size_t k = col; k < col + c && k < widths.size(); ++k) a += widths[k];
  return a + static_cast<float>(c - 1) * gap;
}

float outer_height(const LayoutBox& b) {
  return b.padding.top + b.rect.height + b.padding.bottom + b.border.top + b.border.bottom + b.margin.top +
         b.margin.bottom;
}

// Trimmed keyword of an alignment property: `dflt` when absent, empty when blank.
std::string align_keyword(const ComputedStyle* style, std::string_view name, std::string_view dflt) {
  if (style == nullptr) return std::string(dflt);
  auto v = style->get(name);
  if (!v) return std::string(dflt);
  return std::string(trim(*v));
}

}  // namespace

AreaRows parse_areas(std::string_view text) {
  AreaRows rows;
  bool inside = false;
  std::string cur;
  for (char c : text) {
    if (c == '"' || c == '\'') {
      if (inside) {
        std::vector<std::string> words;
        for (std::string_view w : modes::split_ws(cur)) {
          if (words.size() >= MAX_TRACKS) break;
          words.emplace_back(w);
        }
        if (!words.empty() && rows.size() < MAX_TRACKS) rows.push_back(std::move(words));
        cur.clear();
      }
      inside = !inside;
      continue;
    }
    if (inside) cur.push_back(c);
  }
  return rows;
}

std::optional<std::uint64_t> line_index(std::string_view text, std::size_t count) {
  std::string_view t = trim(text);
  bool neg = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  auto mag = read_unsigned(t);
  if (!t.empty() && t.front() == '+') return std::nullopt;  // no doubled sign
  if (!mag) return std::nullopt;
  // Signed 64-bit range.
  if (!neg && *mag > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (neg && *mag > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  if (*mag == 0) return std::nullopt;
  // Line numbers are held to the grid's implementation limit.
  std::uint64_t m = *mag > MAX_TRACKS ? MAX_TRACKS : *mag;
  if (!neg) return m;
  std::int64_t v = static_cast<std::int64_t>(std::min<std::size_t>(count, MAX_TRACKS)) - static_cast<std::int64_t>(m) + 2;
  if (v > 0) return static_cast<std::uint64_t>(v);
  return std::nullopt;
}

Placement parse_placement(std::optional<std::string_view> text, std::size_t count) {
  if (!text) return {};
  std::string_view t = trim(*text);
  if (t.empty() || t == "auto") return {};
  if (auto slash = t.find('/'); slash != std::string_view::npos) {
    std::string_view a = trim(t.substr(0, slash));
    std::string_view b = trim(t.substr(slash + 1));
    if (a.starts_with("span")) {
      return Placement{false, 0, b.starts_with("span") ? span_of(b.substr(4)) : 1};
    }
    if (b.starts_with("span")) {
      auto s = line_index(a, count);
      return Placement{s.has_value(), s.value_or(0), span_of(b.substr(4))};
    }
    auto s = line_index(a, count);
    auto e = line_index(b, count);
    if (s && e) {
      std::uint64_t lo = std::min(*s, *e), hi = std::max(*s, *e);
      return Placement{true, lo, clamp_span(hi - lo)};
    }
    return Placement{s.has_value(), s.value_or(0), 1};
  }
  if (t.starts_with("span")) return Placement{false, 0, span_of(t.substr(4))};
  auto s = line_index(t, count);
  return Placement{s.has_value(), s.value_or(0), 1};
}

Placement resolve_placement(std::optional<std::string_view> text, const LineNames& names, std::size_t count) {
  if (!text) return parse_placement(text, count);
  std::string_view t = trim(*text);
  if (auto slash = t.find('/'); slash != std::string_view::npos) {
    std::string_view a = trim(t.substr(0, slash));
    std::string_view b = trim(t.substr(slash + 1));
    auto s = line_index(a, count);
    if (!s) s = line_of_name(names, a);
    auto e = line_index(b, count);
    if (!e) e = line_of_name(names, b);
    if (s && e) {
      std::uint64_t lo = std::min(*s, *e), hi = std::max(*s, *e);
      return Placement{true, lo, clamp_span(hi - lo)};
    }
    return parse_placement(t, count);
  }
  if (!t.empty() && t != "auto" && !line_index(t, count)) {
    auto s = line_of_name(names, std::string(t) + "-start");
    auto e = line_of_name(names, std::string(t) + "-end");
    if (s && e) return Placement{true, *s, *e > *s ? clamp_span(*e - *s) : 1};
  }
  return parse_placement(t, count);
}

namespace {

// What every step of a grid container's layout reads.
struct GridInput {
  LayoutBox& container;
  const StyleMap& styles;
  const TextMeasurer& measurer;
  float font_size;
  std::optional<float> definite_height;
  const ComputedStyle* style;  // the container's
  float left, top;             // the container's content origin
};

// The named areas of grid-template-areas, each with its row and column extent.
struct GridAreas {
  std::size_t longest_row = 0;
  std::unordered_map<std::string, AreaExtent> extents;

  bool any() const { return !extents.empty(); }
  // The area an item names in grid-area, or none.
  const AreaExtent* of(const ComputedStyle* item) const {
    if (!any()) return nullptr;
    auto ga = modes::prop(item, "grid-area");
    if (!ga) return nullptr;
    auto it = extents.find(std::string(*ga));
    return it == extents.end() ? nullptr : &it->second;
  }
};

GridAreas read_areas(const ComputedStyle* style) {
  GridAreas out;
  AreaRows areas;
  if (auto a = modes::raw(style, "grid-template-areas")) areas = parse_areas(*a);
  for (std::size_t r = 0; r < areas.size(); ++r) {
    out.longest_row = std::max(out.longest_row, areas[r].size());
    for (std::size_t c = 0; c < areas[r].size(); ++c) {
      auto [it, inserted] = out.extents.try_emplace(areas[r][c], AreaExtent{r, r, c, c});
      if (!inserted) {
        it->second.r0 = std::min(it->second.r0, r);
        it->second.r1 = std::max(it->second.r1, r);
        it->second.c0 = std::min(it->second.c0, c);
        it->second.c1 = std::max(it->second.c1, c);
      }
    }
  }
  return out;
}

// The number of tracks a grid-template-* property defines, at least 1.
std::size_t explicit_track_count(const ComputedStyle* style, std::string_view name) {
  auto v = modes::raw(style, name);
  if (!v) return 1;
  std::size_t c = count_tracks(strip_line_names(*v));
  return c == 0 ? 1 : c;
}

// The explicit grid: its column and row counts, and whether auto-placement
// fills columns first (grid-auto-flow: column).
struct ExplicitGrid {
  std::size_t columns = 1;
  std::size_t rows = 1;
  bool column_flow = false;
};

ExplicitGrid explicit_grid(const ComputedStyle* style, const GridAreas& areas) {
  ExplicitGrid g;
  g.columns = areas.any() ? std::max<std::size_t>(areas.longest_row, 1)
                          : explicit_track_count(style, "grid-template-columns");
  g.rows = explicit_track_count(style, "grid-template-rows");
  if (auto f = modes::raw(style, "grid-auto-flow")) g.column_flow = f->find("column") != std::string_view::npos;
  return g;
}

// An item's paddings, borders and margins, horizontal and vertical.
struct ItemEdges {
  float hpad = 0.0f, vpad = 0.0f, hbor = 0.0f, vbor = 0.0f, hmar = 0.0f, vmar = 0.0f;
};

ItemEdges item_edges(const ComputedStyle* is, float ifs, float area_width) {
  ItemEdges e;
  if (is == nullptr) return e;
  auto pad = [&](std::string_view side) { return nmax(modes::side_len(is, "padding", side, ifs, area_width), 0.0f); };
  e.hpad = pad("left") + pad("right");
  e.vpad = pad("top") + pad("bottom");
  auto margin = [&](std::string_view side) {
    const float m = modes::side_len(is, "margin", side, ifs, area_width);
    return std::isnan(m) ? 0.0f : m;
  };
  e.hmar = margin("left") + margin("right");
  e.vmar = margin("top") + margin("bottom");
  e.hbor = border_width(is, "left", ifs) + border_width(is, "right", ifs);
  e.vbor = border_width(is, "top", ifs) + border_width(is, "bottom", ifs);
  return e;
}

// The items' max-content and min-content contributions: their content widths
// with their paddings, borders and margins (percentages of these against 0),
// so a track sized to an item holds its padding as well as its text.
struct ItemWidths {
  std::vector<float> max, min;
};

ItemWidths item_widths(const GridInput& in) {
  const auto& items = in.container.children;
  ItemWidths w{std::vector<float>(items.size()), std::vector<float>(items.size())};
  std::vector<float> outer(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ComputedStyle* is = modes::style_of(in.styles, items[i].node);
    const float ifs = is ? resolve_font_size(modes::prop(is, "font-size"), in.font_size) : in.font_size;
    const ItemEdges e = item_edges(is, ifs, 0.0f);
    outer[i] = e.hpad + e.hbor + e.hmar;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    w.max[i] = block::max_content_width(items[i], in.styles, in.measurer, in.font_size) + outer[i];
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    w.min[i] = block::min_content_width(items[i], in.styles, in.measurer, in.font_size) + outer[i];
  }
  return w;
}

// Each item's column as far as its own properties give it, for the column hints.
std::vector<ColumnPlacement> column_placements(const GridInput& in, const GridAreas& areas, std::size_t columns) {
  const auto& items = in.container.children;
  std::vector<ColumnPlacement> out(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ComputedStyle* is = modes::style_of(in.styles, items[i].node);
    if (is == nullptr) continue;
    if (const AreaExtent* ex = areas.of(is)) {
      out[i] = ColumnPlacement{true, ex->c0, ex->c1 - ex->c0 + 1};
      continue;
    }
    Placement p = parse_placement(modes::raw(is, "grid-column"), columns);
    if (p.has_line) {
      out[i] = ColumnPlacement{true, static_cast<std::size_t>(p.line - 1), static_cast<std::size_t>(p.span)};
    }
  }
  return out;
}

// justify-content, or the second word of place-content.
std::string justify_content_keyword(const ComputedStyle* style) {
  return style ? content_dist::resolved(style->get("justify-content"), style->get("place-content"),
                                        content_dist::PlaceAxis::Justify)
               : std::string("normal");
}

// align-content, or the first word of place-content.
std::string align_content_keyword(const ComputedStyle* style) {
  return style ? content_dist::resolved(style->get("align-content"), style->get("place-content"),
                                        content_dist::PlaceAxis::Align)
               : std::string("normal");
}

AutoTracks auto_tracks_for(std::string_view keyword) {
  return keyword.empty() || keyword == "normal" || keyword == "stretch" ? AutoTracks::Stretch : AutoTracks::Keep;
}

void set_positions_from(GridColumns& cols, float x0) {
  cols.positions.clear();
  float x = x0;
  for (float w : cols.widths) {
    cols.positions.push_back(x);
    x = x + w + cols.column_gap;
  }
}

// A column-flow grid without a column template has as many implicit columns
// as its items fill at `rows` per column, sized from grid-auto-columns.
void size_column_flow_columns(GridColumns& cols, const GridInput& in, const std::vector<float>& max_widths,
                              std::size_t rows) {
  const float W = in.container.rect.width;
  const std::size_t n_items = in.container.children.size();
  std::size_t ncols = std::max<std::size_t>((n_items + rows - 1) / rows, 1);
  ncols = std::min(ncols, MAX_TRACKS);
  std::vector<float> hints(ncols, 0.0f);
  for (std::size_t i = 0; i < n_items; ++i) {
    std::size_t c = i / rows;
    if (c < ncols) hints[c] = nmax(hints[c], nmin(max_widths[i], 0.9f * W));
  }
  cols.widths = size_axis_tracks(TrackAxis{.template_text = std::nullopt,
                                           .auto_text = modes::raw(in.style, "grid-auto-columns"),
                                           .count = ncols,
                                           .percent_base = W,
                                           .available = W,
                                           .em_base = in.font_size,
                                           .gap = cols.column_gap,
                                           .size = AxisSize::Definite,
                                           .hints = hints,
                                           .auto_tracks = auto_tracks_for(justify_content_keyword(in.style))});
  snap_closing_track(cols.widths, in.left, cols.column_gap, W);
  set_positions_from(cols, in.left);
}

// Columns beyond the sized ones (the longest area row) share the width equally.
void widen_to_area_columns(GridColumns& cols, const GridInput& in, std::size_t longest_area_row) {
  const float W = in.container.rect.width;
  const float x0 = in.left;
  const float cgap = cols.column_gap;
  std::size_t ncols = std::max<std::size_t>({longest_area_row, cols.widths.size(), 1});
  ncols = std::min(ncols, MAX_TRACKS);
  if (ncols > cols.widths.size()) {
    float w = std::fmax((W - static_cast<float>(ncols - 1) * cgap) / static_cast<float>(ncols), 0.0f);
    cols.widths.assign(ncols, w);
    cols.positions.resize(ncols);
    for (std::size_t i = 0; i < ncols; ++i) cols.positions[i] = x0 + static_cast<float>(i) * (w + cgap);
  }
}

// The columns of the grid: sized by grid_columns (or from the items of a
// column-flow grid), widened to the named areas, and shifted by justify-content.
GridColumns resolve_columns(const GridInput& in, const GridAreas& areas, const ExplicitGrid& grid,
                            const ItemWidths& widths) {
  const std::vector<ColumnPlacement> places = column_placements(in, areas, grid.columns);
  GridColumns cols = grid_columns(in.container, in.styles, widths.max, widths.min, in.font_size, places);
  if (grid.column_flow && !areas.any() && !modes::raw(in.style, "grid-template-columns")) {
    size_column_flow_columns(cols, in, widths.max, grid.rows);
  } else {
    widen_to_area_columns(cols, in, areas.longest_row);
  }
  const std::size_t ncols = cols.widths.size();
  float sum = 0.0f;
  for (float w : cols.widths) sum += w;
  auto [offset, extra] = content_dist::distribute(justify_content_keyword(in.style), ncols,
                                                  in.container.rect.width -
                                                      (static_cast<float>(ncols - 1) * cols.column_gap + sum));
  for (std::size_t i = 0; i < ncols; ++i) cols.positions[i] += offset + static_cast<float>(i) * extra;
  return cols;
}

// Grid item placement (CSS Grid 1 section 8.5): items with a definite area
// or lines take them, the others are placed by the auto-placement cursor in
// row or column order. Rows stop at the implementation limit: a search that
// reaches the last row places the item there, overlapping, and spans end at the limit.
class AutoPlacer {
 public:
  AutoPlacer(std::size_t ncols, const ExplicitGrid& grid)
      : ncols_(ncols), rows_(grid.rows), column_flow_(grid.column_flow), occ_(ncols) {}

  Cell place_area(const AreaExtent& ex) {
    Cell cell{ex.r0, ex.c0, std::max<std::size_t>(std::min(ncols_, ex.c1 - ex.c0 + 1), 1), ex.r1 - ex.r0 + 1};
    occ_.take(cell.row, cell.col, cell.rspan, cell.cspan);
    return cell;
  }

  Cell place(const Placement& cp, const Placement& rp) {
    std::size_t c = std::max<std::size_t>(std::min<std::size_t>(cp.span, ncols_), 1);
    std::size_t r = static_cast<std::size_t>(rp.span);
    std::size_t row = 0, col = 0;
    if (rp.has_line) {
      row = std::min<std::size_t>(static_cast<std::size_t>(rp.line - 1), LAST_ROW);
      ensure_rows(row, r);
      if (cp.has_line) {
        col = fixed_column(cp, c);
      } else {
        col = free_column_in_row(row, c);
      }
    } else if (cp.has_line) {
      col = fixed_column(cp, c);
      row = free_row_in_column(col, c, r);
    } else if (!column_flow_) {
      std::tie(row, col) = next_free_row_major(c, r);
    } else {
      std::tie(row, col) = next_free_column_major(c, r);
    }
    r = std::min(r, MAX_TRACKS - row);
    occ_.take(row, col, r, c);
    advance(row, col, r, c);
    return Cell{row, col, c, r};
  }

 private:
  static constexpr std::size_t LAST_ROW = MAX_TRACKS - 1;

  void ensure_rows(std::size_t row, std::size_t rspan) { occ_.ensure(std::min(row + rspan, MAX_TRACKS) - 1); }

  // The column a line gives, with the span `c` cut to the columns left.
  std::size_t fixed_column(const Placement& cp, std::size_t& c) const {
    const std::size_t col = std::min<std::size_t>(cp.line - 1, ncols_ - 1);
    c = std::max<std::size_t>(std::min(ncols_ - col, c), 1);
    return col;
  }

  // The first free run of `c` columns in `row`, else the last columns.
  std::size_t free_column_in_row(std::size_t row, std::size_t c) {
    for (std::size_t k = 0; k + c <= ncols_; ++k) {
      if (occ_.free(row, k, c)) return k;
    }
    return ncols_ > c ? ncols_ - c : 0;
  }

  // The first row from the cursor where `col` .. col + c is free.
  std::size_t free_row_in_column(std::size_t col, std::size_t c, std::size_t r) {
    std::size_t row = std::min(cur_row_, LAST_ROW);
    for (;;) {
      ensure_rows(row, r);
      if (row == LAST_ROW || occ_.free(row, col, c)) break;
      ++row;
    }
    return row;
  }

  std::pair<std::size_t, std::size_t> next_free_row_major(std::size_t c, std::size_t r) {
    std::size_t row = std::min(cur_row_, LAST_ROW);
    std::size_t col = cur_col_;
    for (;;) {
      ensure_rows(row, r);
      if (col + c <= ncols_ && occ_.free(row, col, c)) break;
      if (row == LAST_ROW && col + 1 + c > ncols_) {
        col = std::min(col, ncols_ - c);
        break;
      }
      if (col + 1 + c > ncols_) {
        ++row;
        col = 0;
      } else {
        ++col;
      }
    }
    return {row, col};
  }

  std::pair<std::size_t, std::size_t> next_free_column_major(std::size_t c, std::size_t r) {
    std::size_t row = std::min(cur_row_, LAST_ROW);
    std::size_t col = cur_col_;
    for (;;) {
      ensure_rows(row, r);
      if (col + c <= ncols_ && occ_.free(row, col, c)) break;
      if (row + 1 < rows_) {
        ++row;
      } else {
        row = 0;
        ++col;
      }
      if (col + c > ncols_) {
        col = ncols_ > c ? ncols_ - c : 0;
        ensure_rows(row, r);
        break;
      }
    }
    return {row, col};
  }

  // Moves the cursor past the item just placed.
  void advance(std::size_t row, std::size_t col, std::size_t r, std::size_t c) {
    if (!column_flow_) {
      if (col + c < ncols_) {
        cur_row_ = row;
        cur_col_ = col + c;
      } else {
        cur_row_ = row + 1;
        cur_col_ = 0;
      }
    } else if (row + r < rows_) {
      cur_row_ = row + r;
      cur_col_ = col;
    } else {
      cur_row_ = 0;
      cur_col_ = col + c;
    }
  }

  std::size_t ncols_;
  std::size_t rows_;
  bool column_flow_;
  Occupancy occ_;
  std::size_t cur_row_ = 0, cur_col_ = 0;
};

std::vector<Cell> place_items(const GridInput& in, const GridAreas& areas, const GridColumns& cols,
                              const ExplicitGrid& grid) {
  const auto& items = in.container.children;
  const std::size_t ncols = cols.widths.size();
  std::vector<Cell> cells(items.size());
  AutoPlacer placer(ncols, grid);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ComputedStyle* is = modes::style_of(in.styles, items[i].node);
    if (const AreaExtent* ex = areas.of(is)) {
      cells[i] = placer.place_area(*ex);
      continue;
    }
    Placement cp, rp;
    if (is != nullptr) {
      cp = resolve_placement(modes::raw(is, "grid-column"), cols.line_names, ncols);
      rp = parse_placement(modes::raw(is, "grid-row"), grid.rows);
    }
    cells[i] = placer.place(cp, rp);
  }
  return cells;
}

// The outer height of an item laid out at the width of its columns.
float measure_item(const GridInput& in, LayoutBox& item, const Cell& cell, const GridColumns& cols) {
  const float A = span_width(cols.widths, cell.col, cell.cspan, cols.column_gap);
  const float x = cols.positions[cell.col];
  const float y0 = in.top;
  maybe_set_subgrid(item.node, in.styles, cols, cell.col, cell.cspan);
  // Only the outer height of this layout is used (the second pass lays the
  // item out again), so an identical earlier measurement stands in for it.
  // A subgrid also depends on the columns handed to it: always laid out.
  const bool memo = !layout_state().subgrid_cols.has_value() && block::detail::layout_memo_enabled();
  const auto key = block::detail::layout_memo_key(x, y0, A, in.definite_height, in.font_size);
  const auto before = block::detail::one_shot_state();
  auto lay_out = [&] {
    return block::detail::runs_truncated([&] {
      block::layout_block(item, {in.styles, in.measurer},
                          {.x = x, .y = y0, .avail_width = A, .height = in.definite_height,
                           .parent_font_size = in.font_size});
    });
  };
  auto hit = memo ? block::detail::grid_measure_lookup(item, key) : std::nullopt;
  if (hit && block::detail::layout_memo_verify()) {
    block::detail::restore_one_shot_state(before);
    const bool truncated = lay_out();
    const float fresh = outer_height(item);
    if (!truncated && !(fresh == *hit)) block::detail::report_grid_measure_divergence(item, *hit, fresh);
    return fresh;
  }
  if (hit) return *hit;
  const bool truncated = lay_out();
  const float outer = outer_height(item);
  if (memo) block::detail::grid_measure_store(item, key, outer, truncated);
  return outer;
}

// First layout pass: each row's content height. Single-row items give their
// row's height; a spanning item taller than its rows spreads the excess evenly.
std::vector<float> measure_rows(const GridInput& in, const std::vector<Cell>& cells, const GridColumns& cols,
                                std::size_t rows, float rgap) {
  auto& items = in.container.children;
  std::vector<float> measured(rows, 0.0f);
  std::vector<std::size_t> spanning;
  std::vector<float> outer(items.size(), 0.0f);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Cell& cell = cells[i];
    outer[i] = measure_item(in, items[i], cell, cols);
    if (cell.rspan == 1) {
      measured[cell.row] = nmax(measured[cell.row], outer[i]);
    } else {
      spanning.push_back(i);
    }
  }
  for (std::size_t i : spanning) {
    const Cell& cell = cells[i];
    std::size_t last = std::min(rows - 1, cell.row + cell.rspan - 1);
    float S = 0.0f;
    for (std::size_t k = cell.row; k <= last; ++k) S += measured[k];
    S += static_cast<float>(last - cell.row) * rgap;
    if (outer[i] > S) {
      float share = (outer[i] - S) / static_cast<float>(last - cell.row + 1);
      for (std::size_t k = cell.row; k <= last; ++k) measured[k] += share;
    }
  }
  return measured;
}

// The sized rows: each row's top and height.
struct GridRows {
  std::vector<float> pos, sizes;
};

// Rows sized from grid-template-rows and grid-auto-rows over the measured
// heights, then shifted by align-content within a definite height.
GridRows size_rows(const GridInput& in, const std::vector<float>& measured, std::size_t rows, float rgap) {
  const std::optional<float> definite_height = in.definite_height;
  const std::string akw = align_content_keyword(in.style);
  std::optional<std::string> rows_template;
  if (auto t = modes::raw(in.style, "grid-template-rows")) rows_template = strip_line_names(*t);
  GridRows out;
  out.sizes = size_axis_tracks(
      TrackAxis{.template_text = rows_template ? std::optional<std::string_view>(*rows_template) : std::nullopt,
                .auto_text = modes::raw(in.style, "grid-auto-rows"),
                .count = rows,
                .percent_base = definite_height.value_or(0.0f),
                .available = definite_height.value_or(0.0f),
                .em_base = in.font_size,
                .gap = rgap,
                .size = definite_height ? AxisSize::Definite : AxisSize::Indefinite,
                .hints = measured,
                .auto_tracks = auto_tracks_for(akw)});
  out.pos.resize(rows);
  float y = in.top;
  for (std::size_t k = 0; k < rows; ++k) {
    out.pos[k] = y;
    y = y + out.sizes[k] + rgap;
  }
  if (definite_height) {
    float sum = 0.0f;
    for (float h : out.sizes) sum += h;
    auto [offset, extra] =
        content_dist::distribute(akw, rows, *definite_height - (static_cast<float>(rows - 1) * rgap + sum));
    for (std::size_t k = 0; k < rows; ++k) out.pos[k] += offset + static_cast<float>(k) * extra;
  }
  return out;
}

// The item's content width in an area `A` wide and its offset there (justify-self).
std::pair<float, float> justify_in_area(const GridInput& in, const LayoutBox& item, const ComputedStyle* is,
                                        std::string_view justify, float A, const ItemEdges& edges) {
  std::optional<float> width;
  if (auto wv = modes::prop(is, "width"); wv && !wv->empty() && *wv != "auto") {
    width = resolve_len(*wv, in.font_size, A);
  }
  if (justify == "stretch" && !width) return {std::fmax(A - edges.hpad - edges.hbor - edges.hmar, 0.0f), 0.0f};
  float w = width ? *width : block::max_content_width(item, in.styles, in.measurer, in.font_size);
  w = std::isnan(w) ? A : std::fmin(w, A);
  float offset = 0.0f;
  if (justify == "end" || justify == "right" || justify == "flex-end") {
    offset = std::fmax(A - w, 0.0f);
  } else if (justify == "center") {
    offset = std::fmax((A - w) * 0.5f, 0.0f);
  }
  return {w, offset};
}

// Stretches the laid-out item to an area `B` tall, or moves it down (align-self).
void align_in_area(LayoutBox& item, const ComputedStyle* is, std::string_view align, float B,
                   const ItemEdges& edges) {
  auto hv = modes::prop(is, "height");
  const bool has_height = hv && !hv->empty() && *hv != "auto";
  if (align == "stretch" && !has_height) {
    item.rect.height = nmax(item.rect.height, std::fmax(B - edges.vpad - edges.vbor - edges.vmar, 0.0f));
    return;
  }
  float o = outer_height(item);
  float shift = 0.0f;
  if (align == "end" || align == "flex-end") {
    shift = B - o;
  } else if (align == "center") {
    shift = (B - o) * 0.5f;
  }
  if (shift != 0.0f) block::offset_subtree(item, 0.0f, shift);
}

// Whether the item is a flex container whose cross axis is its height.
bool stretched_row_flex(const LayoutBox& item, const ComputedStyle* is) {
  if (is == nullptr || item.children.empty() || item.natural_size) return false;
  const std::string_view d = is->display();
  if (d != "flex" && d != "inline-flex") return false;
  const auto dir = modes::prop(is, "flex-direction");
  return !dir || (*dir != "column" && *dir != "column-reverse");
}

// The container's justify-items and align-items.
struct ItemAlignment {
  std::string justify, align;
};

// Second layout pass: the item laid out in its grid area and aligned there.
void layout_in_area(const GridInput& in, LayoutBox& item, const Cell& cell, const GridColumns& cols,
                    const GridRows& rows, const ItemAlignment& defaults) {
  const ComputedStyle* is = modes::style_of(in.styles, item.node);
  std::string justify = defaults.justify, align = defaults.align;
  if (auto v = modes::prop(is, "justify-self"); v && !v->empty() && *v != "auto") justify = std::string(*v);
  if (auto v = modes::prop(is, "align-self"); v && !v->empty() && *v != "auto") align = std::string(*v);
  const float ifs = is ? resolve_font_size(modes::prop(is, "font-size"), in.font_size) : in.font_size;
  const float A = span_width(cols.widths, cell.col, cell.cspan, cols.column_gap);
  const float x_area = cols.positions[cell.col];
  const float y_area = rows.pos[cell.row];
  const std::size_t last = std::min(rows.pos.size() - 1, cell.row + cell.rspan - 1);
  const float B = rows.pos[last] + rows.sizes[last] - y_area;
  const ItemEdges edges = item_edges(is, ifs, A);
  const auto [w, offset] = justify_in_area(in, item, is, justify, A, edges);
  layout_state().force_content_width = w;
  maybe_set_subgrid(item.node, in.styles, cols, cell.col, cell.cspan);
  // A nested grid is laid out once to measure and once in place by every
  // level above it, and each of those layouts lays its own items out in
  // place again: an identical earlier final layout of the item stands in.
  // A subgrid also depends on the columns handed to it: always laid out.
  const block::ContainingBlock area{.x = x_area + offset,
                                    .y = y_area,
                                    .avail_width = w,
                                    .height = in.definite_height,
                                    .parent_font_size = in.font_size};
  const bool subgrid = layout_state().subgrid_cols.has_value();
  auto lay_out = [&] {
    if (!subgrid) {
      const auto key = block::detail::layout_memo_key(x_area + offset, y_area, w, in.definite_height, in.font_size);
      block::detail::layout_through_memo(block::detail::BoxMemo::GridItem, item, key, [&](LayoutBox& b) {
        block::layout_block(b, {in.styles, in.measurer}, area);
      });
    } else {
      block::layout_block(item, {in.styles, in.measurer}, area);
    }
  };
  lay_out();
  const float laid_height = item.rect.height;
  align_in_area(item, is, align, B, edges);
  // A row flex container stretched to its area takes that height as its
  // cross size: laid out again with it, so that its items align in it
  // (align-items: center puts them in the middle of the row's height).
  if (item.rect.height > laid_height && stretched_row_flex(item, is)) {
    const float stretched = item.rect.height;
    layout_state().force_content_width = w;
    layout_state().force_flex_cross = stretched;
    lay_out();
    item.rect.height = nmax(item.rect.height, stretched);
  }
}

}  // namespace

// The grid layout algorithm (CSS Grid 1 section 12) for the column axis
// first, then the rows from the items laid out at their column widths.
float layout_grid(LayoutBox& container, const StyleMap& styles, const TextMeasurer& measurer, float font_size,
                  std::optional<float> definite_height) {
  const GridInput in{container, styles, measurer, font_size, definite_height, modes::style_of(styles, container.node),
                     container.rect.x, container.rect.y};
  const GridAreas areas = read_areas(in.style);
  const ItemWidths widths = item_widths(in);
  const ExplicitGrid grid = explicit_grid(in.style, areas);
  const GridColumns cols = resolve_columns(in, areas, grid, widths);
  const std::vector<Cell> cells = place_items(in, areas, cols, grid);
  std::size_t rows = container.children.empty() ? 1 : 0;
  for (const Cell& cell : cells) rows = std::max(rows, cell.row + cell.rspan);
  const std::vector<float> measured = measure_rows(in, cells, cols, rows, cols.row_gap);
  const GridRows sized = size_rows(in, measured, rows, cols.row_gap);
  const ItemAlignment defaults{align_keyword(in.style, "justify-items", "stretch"),
                               align_keyword(in.style, "align-items", "stretch")};
  for (std::size_t i = 0; i < container.children.size(); ++i) {
    layout_in_area(in, container.children[i], cells[i], cols, sized, defaults);
  }
  float extent = rows == 0 ? 0.0f : sized.pos[rows - 1] + sized.sizes[rows - 1] - in.top;
  extent = std::fmax(extent, 0.0f);
  container.rect.height = definite_height ? *definite_height : extent;
  return extent;
}

void maybe_set_subgrid(std::optional<std::uint64_t> node, const StyleMap& styles, const GridColumns& cols,
                       std::size_t col, std::size_t span) {
  if (!node) return;
  if (!modes::prop_is(block::style_for(styles, node), "grid-template-columns", "subgrid")) return;
  const std::vector<float>& positions = cols.positions;
  const std::vector<float>& widths = cols.widths;
  std::size_t k = std::min({positions.size(), col + span, widths.size()});
  if (col >= k) return;
  layout_state().subgrid_cols = SubgridCols{
      std::vector<float>(positions.begin() + static_cast<std::ptrdiff_t>(col),
                         positions.begin() + static_cast<std::ptrdiff_t>(k)),
      std::vector<float>(widths.begin() + static_cast<std::ptrdiff_t>(col),
                         widths.begin() + static_cast<std::ptrdiff_t>(k)),
      cols.column_gap};
}

}  // namespace core_layout::grid
