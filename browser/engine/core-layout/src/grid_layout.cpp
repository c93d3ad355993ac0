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

float layout_grid(LayoutBox& container, const StyleMap& styles, const TextMeasurer& measurer, float font_size,
                  std::optional<float> definite_height) {
  const ComputedStyle* style = modes::style_of(styles, container.node);
  const float W = container.rect.width;
  const float x0 = container.rect.x;
  const float y0 = container.rect.y;
  auto& items = container.children;
  const std::size_t n_items = items.size();

  // Named areas.
  AreaRows areas;
  if (auto a = modes::raw(style, "grid-template-areas")) areas = parse_areas(*a);
  const bool has_areas = !areas.empty();
  std::size_t longest_area_row = 0;
  std::unordered_map<std::string, AreaExtent> extents;
  for (std::size_t r = 0; r < areas.size(); ++r) {
    longest_area_row = std::max(longest_area_row, areas[r].size());
    for (std::size_t c = 0; c < areas[r].size(); ++c) {
      auto [it, inserted] = extents.try_emplace(areas[r][c], AreaExtent{r, r, c, c});
      if (!inserted) {
        it->second.r0 = std::min(it->second.r0, r);
        it->second.r1 = std::max(it->second.r1, r);
        it->second.c0 = std::min(it->second.c0, c);
        it->second.c1 = std::max(it->second.c1, c);
      }
    }
  }
  auto area_of = [&](const ComputedStyle* is) -> const AreaExtent* {
    if (!has_areas) return nullptr;
    auto ga = modes::prop(is, "grid-area");
    if (!ga) return nullptr;
    auto it = extents.find(std::string(*ga));
    return it == extents.end() ? nullptr : &it->second;
  };

  // Intrinsic widths.
  std::vector<float> max_w(n_items), min_w(n_items);
  for (std::size_t i = 0; i < n_items; ++i) max_w[i] = block::max_content_width(items[i], styles, measurer, font_size);
  for (std::size_t i = 0; i < n_items; ++i) min_w[i] = block::min_content_width(items[i], styles, measurer, font_size);

  // Explicit counts.
  auto explicit_count = [&](std::string_view name) -> std::size_t {
    auto v = modes::raw(style, name);
    if (!v) return 1;
    std::size_t c = count_tracks(strip_line_names(*v));
    return c == 0 ? 1 : c;
  };
  const std::size_t E = has_areas ? std::max<std::size_t>(longest_area_row, 1) : explicit_count("grid-template-columns");
  const std::size_t R = explicit_count("grid-template-rows");

  // Column placements for the hints.
  std::vector<ColumnPlacement> col_places(n_items);
  for (std::size_t i = 0; i < n_items; ++i) {
    const ComputedStyle* is = modes::style_of(styles, items[i].node);
    if (is == nullptr) continue;
    if (const AreaExtent* ex = area_of(is)) {
      col_places[i] = ColumnPlacement{true, ex->c0, ex->c1 - ex->c0 + 1};
      continue;
    }
    Placement p = parse_placement(modes::raw(is, "grid-column"), E);
    if (p.has_line) col_places[i] = ColumnPlacement{true, static_cast<std::size_t>(p.line - 1), static_cast<std::size_t>(p.span)};
  }

  // Columns.
  GridColumns cols = grid_columns(container, styles, max_w, min_w, font_size, col_places);
  const float cgap = cols.column_gap;
  const float rgap = cols.row_gap;
  bool column_flow = false;
  if (auto f = modes::raw(style, "grid-auto-flow")) column_flow = f->find("column") != std::string_view::npos;
  auto justify_kw = [&] {
    return style ? content_dist::resolved(style->get("justify-content"), style->get("place-content"), true)
                 : std::string("normal");
  };
  std::size_t ncols;
  if (column_flow && !has_areas && !modes::raw(style, "grid-template-columns")) {
    ncols = std::max<std::size_t>((n_items + R - 1) / R, 1);
    ncols = std::min(ncols, MAX_TRACKS);
    std::vector<float> hints(ncols, 0.0f);
    for (std::size_t i = 0; i < n_items; ++i) {
      std::size_t c = i / R;
      if (c < ncols) hints[c] = nmax(hints[c], nmin(max_w[i], 0.9f * W));
    }
    std::string kw = justify_kw();
    bool stretch = kw.empty() || kw == "normal" || kw == "stretch";
    cols.widths = size_axis_tracks(std::nullopt, modes::raw(style, "grid-auto-columns"), ncols, W, W, font_size, cgap,
                                   true, hints, stretch);
    snap_closing_track(cols.widths, x0, cgap, W);
    cols.positions.clear();
    float x = x0;
    for (float w : cols.widths) {
      cols.positions.push_back(x);
      x = x + w + cgap;
    }
  } else {
    ncols = std::max<std::size_t>({longest_area_row, cols.widths.size(), 1});
    ncols = std::min(ncols, MAX_TRACKS);
    if (ncols > cols.widths.size()) {
      float w = std::fmax((W - static_cast<float>(ncols - 1) * cgap) / static_cast<float>(ncols), 0.0f);
      cols.widths.assign(ncols, w);
      cols.positions.resize(ncols);
      for (std::size_t i = 0; i < ncols; ++i) cols.positions[i] = x0 + static_cast<float>(i) * (w + cgap);
    }
  }
  ncols = cols.widths.size();
  {
    float sum = 0.0f;
    for (float w : cols.widths) sum += w;
    auto [offset, extra] = content_dist::distribute(justify_kw(), ncols,
                                                    W - (static_cast<float>(ncols - 1) * cgap + sum));
    for (std::size_t i = 0; i < ncols; ++i) cols.positions[i] += offset + static_cast<float>(i) * extra;
  }

  // Placement.
  std::vector<Cell> cells(n_items);
  Occupancy occ(ncols);
  std::size_t cur_row = 0, cur_col = 0;
  for (std::size_t i = 0; i < n_items; ++i) {
    const ComputedStyle* is = modes::style_of(styles, items[i].node);
    if (const AreaExtent* ex = area_of(is)) {
      Cell cell{ex->r0, ex->c0, std::max<std::size_t>(std::min(ncols, ex->c1 - ex->c0 + 1), 1), ex->r1 - ex->r0 + 1};
      occ.take(cell.row, cell.col, cell.rspan, cell.cspan);
      cells[i] = cell;
      continue;
    }
    Placement cp, rp;
    if (is != nullptr) {
      cp = resolve_placement(modes::raw(is, "grid-column"), cols.line_names, ncols);
      rp = parse_placement(modes::raw(is, "grid-row"), R);
    }
    std::size_t c = std::max<std::size_t>(std::min<std::size_t>(cp.span, ncols), 1);
    std::size_t r = static_cast<std::size_t>(rp.span);
    // Rows stop at the implementation limit: a search that reaches the last
    // row places the item there, overlapping, and spans end at the limit.
    constexpr std::size_t LAST_ROW = MAX_TRACKS - 1;
    auto ensure_rows = [&](std::size_t row) { occ.ensure(std::min(row + r, MAX_TRACKS) - 1); };
    std::size_t row = 0, col = 0;
    if (rp.has_line) {
      row = std::min<std::size_t>(static_cast<std::size_t>(rp.line - 1), LAST_ROW);
      ensure_rows(row);
      if (cp.has_line) {
        col = std::min<std::size_t>(cp.line - 1, ncols - 1);
        c = std::max<std::size_t>(std::min(ncols - col, c), 1);
      } else {
        bool found = false;
        for (std::size_t k = 0; k + c <= ncols; ++k) {
          if (occ.free(row, k, c)) {
            col = k;
            found = true;
            break;
          }
        }
        if (!found) col = ncols > c ? ncols - c : 0;
      }
    } else if (cp.has_line) {
      col = std::min<std::size_t>(cp.line - 1, ncols - 1);
      c = std::max<std::size_t>(std::min(ncols - col, c), 1);
      row = std::min(cur_row, LAST_ROW);
      for (;;) {
        ensure_rows(row);
        if (row == LAST_ROW || occ.free(row, col, c)) break;
        ++row;
      }
    } else if (!column_flow) {
      row = std::min(cur_row, LAST_ROW);
      col = cur_col;
      for (;;) {
        ensure_rows(row);
        if (col + c <= ncols && occ.free(row, col, c)) break;
        if (row == LAST_ROW && col + 1 + c > ncols) {
          col = std::min(col, ncols - c);
          break;
        }
        if (col + 1 + c > ncols) {
          ++row;
          col = 0;
        } else {
          ++col;
        }
      }
    } else {
      row = std::min(cur_row, LAST_ROW);
      col = cur_col;
      for (;;) {
        ensure_rows(row);
        if (col + c <= ncols && occ.free(row, col, c)) break;
        if (row + 1 < R) {
          ++row;
        } else {
          row = 0;
          ++col;
        }
        if (col + c > ncols) {
          col = ncols > c ? ncols - c : 0;
          ensure_rows(row);
          break;
        }
      }
    }
    r = std::min(r, MAX_TRACKS - row);
    occ.take(row, col, r, c);
    cells[i] = Cell{row, col, c, r};
    if (!column_flow) {
      if (col + c < ncols) {
        cur_row = row;
        cur_col = col + c;
      } else {
        cur_row = row + 1;
        cur_col = 0;
      }
    } else if (row + r < R) {
      cur_row = row + r;
      cur_col = col;
    } else {
      cur_row = 0;
      cur_col = col + c;
    }
  }
  std::size_t rows = n_items == 0 ? 1 : 0;
  for (const Cell& cell : cells) rows = std::max(rows, cell.row + cell.rspan);

  // First layout pass: measure heights.
  std::vector<float> measured(rows, 0.0f);
  std::vector<std::size_t> spanning;
  std::vector<float> outer(n_items, 0.0f);
  for (std::size_t i = 0; i < n_items; ++i) {
    const Cell& cell = cells[i];
    float A = span_width(cols.widths, cell.col, cell.cspan, cgap);
    block::maybe_set_subgrid(items[i].node, styles, cell.col, cell.cspan, cols.positions, cgap, cols.widths);
    // Only the outer height of this layout is used (the second pass lays the
    // item out again), so an identical earlier measurement stands in for it.
    // A subgrid also depends on the columns handed to it: always laid out.
    const bool memo = !layout_state().subgrid_cols.has_value() && block::detail::layout_memo_enabled();
    const auto key = block::detail::layout_memo_key(cols.positions[cell.col], y0, A, definite_height, font_size);
    const auto before = block::detail::one_shot_state();
    auto hit = memo ? block::detail::grid_measure_lookup(items[i], key) : std::nullopt;
    if (hit && block::detail::layout_memo_verify()) {
      block::detail::restore_one_shot_state(before);
      const bool truncated = block::detail::runs_truncated([&] {
        block::layout_block(items[i], styles, measurer, definite_height, {}, cols.positions[cell.col], y0, A,
                            font_size);
      });
      const float fresh = outer_height(items[i]);
      if (!truncated && !(fresh == *hit)) block::detail::report_grid_measure_divergence(items[i], *hit, fresh);
      outer[i] = fresh;
    } else if (hit) {
      outer[i] = *hit;
    } else {
      const bool truncated = block::detail::runs_truncated([&] {
        block::layout_block(items[i], styles, measurer, definite_height, {}, cols.positions[cell.col], y0, A,
                            font_size);
      });
      outer[i] = outer_height(items[i]);
      if (memo) block::detail::grid_measure_store(items[i], key, outer[i], truncated);
    }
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

  // Rows.
  std::string akw = style ? content_dist::resolved(style->get("align-content"), style->get("place-content"), false)
                          : std::string("normal");
  const bool rstretch = akw.empty() || akw == "normal" || akw == "stretch";
  std::optional<std::string> rows_template;
  if (auto t = modes::raw(style, "grid-template-rows")) rows_template = strip_line_names(*t);
  std::vector<float> sized = size_axis_tracks(
      rows_template ? std::optional<std::string_view>(*rows_template) : std::nullopt,
      modes::raw(style, "grid-auto-rows"), rows, definite_height.value_or(0.0f), definite_height.value_or(0.0f),
      font_size, rgap, definite_height.has_value(), measured, rstretch);
  std::vector<float> row_pos(rows);
  {
    float y = y0;
    for (std::size_t k = 0; k < rows; ++k) {
      row_pos[k] = y;
      y = y + sized[k] + rgap;
    }
  }
  if (definite_height) {
    float sum = 0.0f;
    for (float h : sized) sum += h;
    auto [offset, extra] =
        content_dist::distribute(akw, rows, *definite_height - (static_cast<float>(rows - 1) * rgap + sum));
    for (std::size_t k = 0; k < rows; ++k) row_pos[k] += offset + static_cast<float>(k) * extra;
  }

  // Second layout pass: alignment and final layout.
  const std::string justify_items = align_keyword(style, "justify-items", "stretch");
  const std::string align_items = align_keyword(style, "align-items", "stretch");
  for (std::size_t i = 0; i < n_items; ++i) {
    LayoutBox& item = items[i];
    const Cell& cell = cells[i];
    const ComputedStyle* is = modes::style_of(styles, item.node);
    std::string justify = justify_items, align = align_items;
    if (auto v = modes::prop(is, "justify-self"); v && !v->empty() && *v != "auto") justify = std::string(*v);
    if (auto v = modes::prop(is, "align-self"); v && !v->empty() && *v != "auto") align = std::string(*v);
    const float ifs = is ? resolve_font_size(modes::prop(is, "font-size"), font_size) : font_size;
    const float A = span_width(cols.widths, cell.col, cell.cspan, cgap);
    const float x_area = cols.positions[cell.col];
    const float y_area = row_pos[cell.row];
    const std::size_t last = std::min(rows - 1, cell.row + cell.rspan - 1);
    const float B = row_pos[last] + sized[last] - y_area;

    float hpad = 0.0f, vpad = 0.0f, hbor = 0.0f, vbor = 0.0f;
    if (is != nullptr) {
      auto pad = [&](std::string_view side) { return nmax(modes::side_len(is, "padding", side, ifs, A), 0.0f); };
      hpad = pad("left") + pad("right");
      vpad = pad("top") + pad("bottom");
      hbor = border_width(is, "left", ifs) + border_width(is, "right", ifs);
      vbor = border_width(is, "top", ifs) + border_width(is, "bottom", ifs);
    }
    std::optional<float> width;
    if (auto wv = modes::prop(is, "width"); wv && !wv->empty() && *wv != "auto") {
      width = resolve_len(*wv, font_size, A);
    }
    float w, offset = 0.0f;
    if (justify == "stretch" && !width) {
      w = std::fmax(A - hpad - hbor, 0.0f);
    } else {
      w = width ? *width : block::max_content_width(item, styles, measurer, font_size);
      w = std::isnan(w) ? A : std::fmin(w, A);
      if (justify == "end" || justify == "right" || justify == "flex-end") {
        offset = std::fmax(A - w, 0.0f);
      } else if (justify == "center") {
        offset = std::fmax((A - w) * 0.5f, 0.0f);
      }
    }
    layout_state().force_content_width = w;
    block::maybe_set_subgrid(item.node, styles, cell.col, cell.cspan, cols.positions, cgap, cols.widths);
    // A nested grid is laid out once to measure and once in place by every
    // level above it, and each of those layouts lays its own items out in
    // place again: an identical earlier final layout of the item stands in.
    // A subgrid also depends on the columns handed to it: always laid out.
    if (!layout_state().subgrid_cols.has_value()) {
      const auto key = block::detail::layout_memo_key(x_area + offset, y_area, w, definite_height, font_size);
      block::detail::layout_through_memo(block::detail::BoxMemo::GridItem, item, key, [&](LayoutBox& b) {
        block::layout_block(b, styles, measurer, definite_height, {}, x_area + offset, y_area, w, font_size);
      });
    } else {
      block::layout_block(item, styles, measurer, definite_height, {}, x_area + offset, y_area, w, font_size);
    }

    auto hv = modes::prop(is, "height");
    const bool has_height = hv && !hv->empty() && *hv != "auto";
    if (align == "stretch" && !has_height) {
      item.rect.height = nmax(item.rect.height, std::fmax(B - vpad - vbor, 0.0f));
    } else {
      float o = outer_height(item);
      float shift = 0.0f;
      if (align == "end" || align == "flex-end") {
        shift = B - o;
      } else if (align == "center") {
        shift = (B - o) * 0.5f;
      }
      if (shift != 0.0f) block::offset_subtree(item, 0.0f, shift);
    }
  }

  // Container extent.
  float extent = rows == 0 ? 0.0f : row_pos[rows - 1] + sized[rows - 1] - y0;
  extent = std::fmax(extent, 0.0f);
  container.rect.height = definite_height ? *definite_height : extent;
  return extent;
}

}  // namespace core_layout::grid

namespace core_layout::block {

void maybe_set_subgrid(std::optional<std::uint64_t> node, const StyleMap& styles, std::size_t col, std::size_t span,
                       const std::vector<float>& positions, float gap, const std::vector<float>& widths) {
  if (!node) return;
  if (!modes::prop_is(style_for(styles, node), "grid-template-columns", "subgrid")) return;
  std::size_t k = std::min({positions.size(), col + span, widths.size()});
  if (col >= k) return;
  layout_state().subgrid_cols = grid::SubgridCols{
      std::vector<float>(positions.begin() + static_cast<std::ptrdiff_t>(col), positions.begin() + static_cast<std::ptrdiff_t>(k)),
      std::vector<float>(widths.begin() + static_cast<std::ptrdiff_t>(col), widths.begin() + static_cast<std::ptrdiff_t>(k)), gap};
}

}  // namespace core_layout::block
