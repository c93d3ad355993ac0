// Multi-column geometry, balancing and the block case.
#include "core_layout/multicol.h"

#include <cmath>

#include "core_layout/length.h"
#include "flex_grid_util.h"

namespace core_layout::multicol {

// Works out column count and width from the style, then shares a sequence of heights among the
// columns in order. Inline content takes the column width, breaks and places its lines as one tall
// column, and then has distribute_lines move the finished boxes sideways and up. Block children
// take the other path: layout_columns lays out each child at column width, then moves it whole.
// Both paths balance through distribute, so a line or child is never split between columns.
bool has_columns(const ComputedStyle* style) {
  return modes::prop(style, "column-count") || modes::prop(style, "column-width");
}

// Accepts digits with an optional leading plus. Anything else, such as "auto", gives nullopt,
// which lets column_geometry fall back to column-width. Zero passes here and is raised to one
// there.
std::optional<std::uint64_t> parse_column_count(std::string_view text) {
  std::string_view t = modes::trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently past UINT64_MAX.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

ColumnGeometry column_geometry(const ComputedStyle* style, float content_width, float fs) {
  ColumnGeometry g;
  // One font size is the gap when column-gap is absent or does not parse.
  g.gap = fs;
  if (auto v = modes::prop(style, "column-gap")) {
    if (auto p = parse_len(*v, fs)) g.gap = *p;
  }
  std::optional<std::uint64_t> count;
  if (auto v = modes::raw(style, "column-count")) count = parse_column_count(*v);
  std::uint64_t n = 1;
  if (count) {
    n = *count;
  } else if (auto v = modes::prop(style, "column-width")) {
    if (auto cw = parse_len(*v, fs)) {
      // Adding one gap to the content width pairs every column with a gap: 620 wide, gap 20,
      // column-width 200 gives 640 / 220, so 2 columns, each then widened to 300.
      const double q = std::floor(static_cast<double>((content_width + g.gap) / (*cw + g.gap)));
      // Casting NaN or an out-of-range double to an integer is undefined, so those cases are
      // settled before the cast.
      if (std::isnan(q) || q <= 0.0) {
        n = 0;
      } else if (q >= 18446744073709551615.0) {
        n = UINT64_MAX;
      } else {
        n = static_cast<std::uint64_t>(q);
      }
    }
  }
  g.count = n < 1 ? 1 : n;
  const float nf = static_cast<float>(g.count);
  g.width = modes::nmax(1.0f, (content_width - (nf - 1.0f) * g.gap) / nf);
  return g;
}

std::vector<std::size_t> distribute(const std::vector<float>& heights, std::uint64_t count) {
  if (count < 1) count = 1;
  float sum = 0.0f, tallest = 0.0f;
  for (float h : heights) {
    sum += h;
    tallest = modes::nmax(tallest, h);
  }
  // The columns are balanced: the least column height at which the pieces,
  // filled in order, take no more than `count` columns (14 equal lines in 3
  // columns go 5, 5, 4). It starts at an even share (and the tallest piece)
  // and rises to the least overflow of each try that needed more columns.
  float target = modes::nmax(sum / static_cast<float>(count), tallest);
  std::vector<std::size_t> cols(heights.size(), 0);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::uint64_t col = 0;
    float used = 0.0f;
    float next_target = INFINITY;
    for (std::size_t i = 0; i < heights.size(); ++i) {
      // A column with nothing in it yet takes any piece, and 0.01 absorbs rounding in the running
      // sum.
      if (used > 0.0f && used + heights[i] > target + 0.01f) {
        next_target = std::fmin(next_target, used + heights[i]);
        ++col;
        used = 0.0f;
      }
      cols[i] = static_cast<std::size_t>(col);
      used += heights[i];
    }
    if (col < count || !std::isfinite(next_target) || !(next_target > target)) break;
    target = next_target;
  }
  // Past the tries (or with pieces that never fit) the last column takes the rest.
  for (std::size_t& c : cols) c = std::min<std::size_t>(c, static_cast<std::size_t>(count - 1));
  return cols;
}

float distribute_lines(std::vector<LayoutBox>& boxes, const std::vector<LineSpan>& lines, const ColumnGeometry& g,
                       float content_y) {
  std::vector<float> heights;
  heights.reserve(lines.size());
  for (const LineSpan& l : lines) heights.push_back(l.height);
  const std::vector<std::size_t> cols = distribute(heights, g.count);
  std::vector<float> col_height;
  float tallest = 0.0f;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t c = cols[i];
    if (col_height.size() <= c) col_height.resize(c + 1, 0.0f);
    const float dx = static_cast<float>(c) * (g.width + g.gap);
    // Line tops still run down the single tall column, so this replaces that position with the
    // height already filled in column c.
    const float dy = content_y + col_height[c] - lines[i].top;
    for (std::size_t k = lines[i].begin; k < lines[i].end && k < boxes.size(); ++k) {
      if (dx != 0.0f || dy != 0.0f) block::offset_subtree(boxes[k], dx, dy);
    }
    col_height[c] += lines[i].height;
    tallest = modes::nmax(tallest, col_height[c]);
  }
  return content_y + tallest;
}

void layout_columns(LayoutBox& box, const StyleMap& styles, const TextMeasurer& measurer,
                    std::optional<float> cb_height, std::optional<float> definite_height, float fs) {
  const ComputedStyle* style = modes::style_of(styles, box.node);
  const ColumnGeometry g = column_geometry(style, box.rect.width, fs);
  std::vector<float> heights;
  heights.reserve(box.children.size());
  for (LayoutBox& c : box.children) {
    // Heights are needed before balancing, so every child is first laid out at the container's
    // origin.
    block::layout_block(c, {styles, measurer},
                        {.x = box.rect.x, .y = box.rect.y, .avail_width = g.width, .height = definite_height,
                         .parent_font_size = fs});
    heights.push_back(modes::margin_box_height(c));
  }
  const std::vector<std::size_t> cols = distribute(heights, g.count);
  float y = box.rect.y, bottom = box.rect.y;
  std::size_t col = 0;
  for (std::size_t i = 0; i < box.children.size(); ++i) {
    // Column indices never decrease, so a change means a new column, which starts again at the
    // top.
    if (cols[i] != col) {
      col = cols[i];
      y = box.rect.y;
    }
    LayoutBox& c = box.children[i];
    const float cx = box.rect.x + static_cast<float>(col) * (g.width + g.gap);
    block::offset_subtree(c, cx - c.rect.x, y - c.rect.y);
    y += heights[i];
    bottom = modes::nmax(bottom, y);
  }
  // A height that resolves wins over the tallest column; without children or such a height the box
  // gets zero.
  auto h = resolve_height(modes::raw(style, "height"), fs, cb_height.value_or(0.0f), cb_height.has_value());
  box.rect.height = h ? *h : std::fmax(0.0f, bottom - box.rect.y);
}

}  // namespace core_layout::multicol
