#pragma once
// The halves of line layout: breaking (line_layout.cpp), line boxes and
// placement (line_boxes.cpp), text overflow and clamping (line_clamp.cpp).
#include <cstddef>
#include <span>
#include <vector>

#include "block_internal.h"
#include "core_layout/multicol.h"

namespace core_layout::block::detail {

// What breaking hands to placement besides the words and lines.
struct InlineRun {
  std::vector<FloatEntry> floats;       // the floats passed in, plus the floated images
  std::vector<LayoutBox> float_boxes;   // boxes of the floated images
  float lowest_float = -INF;            // lowest bottom among them
  bool has_float_images = false;
};

struct LineResult {
  std::vector<LayoutBox> boxes;  // generated boxes of all lines, in order
  float bottom = 0.0f;           // line top after the last line
  float baseline = 0.0f;         // page y of the baseline candidate
  std::vector<multicol::LineSpan> lines;  // the generated boxes, top and height of each line
};

// The words of one line: consecutive indices into the run's word list, a view
// into one index array shared by all lines of the run (no array per line).
using LineWords = std::span<const std::size_t>;

// Available width of a line from page y `top`, `height` tall: W less the
// floats beside any part of it (a float that overlaps the line only in part
// shortens it all, CSS 2.1 9.5); the line's left edge goes to `left_edge` when
// given.
float line_avail(const std::vector<FloatEntry>& floats, float W, float x0, float top, float height,
                 float* left_edge);

// Where the lines of a box go and what sets their alignment and heights.
struct LineArea {
  const ComputedStyle* own_style = nullptr;  // the box's own style: alignment, indent, word line heights
  const ComputedStyle* eff_style = nullptr;  // the style the strut's line height comes from
  float x0 = 0.0f;                           // page x of the lines' left edge
  float y0 = 0.0f;                           // page y of the first line's top
  float width = 0.0f;                        // width of a line before floats
  float font_size = 0.0f;                    // the box's font size
};

// Line boxes of the broken lines: metrics, alignment and one generated box per word.
LineResult place_lines(const LayoutBox& box, std::vector<InlineWord>& words, const std::vector<LineWords>& lines,
                       const InlineRun& run, const Frame& f, const LineArea& area);

// text-overflow: ellipsis, then line-clamp, on the generated boxes (box.children).
void apply_text_overflow_and_clamp(LayoutBox& box, const ComputedStyle* own_style, const Frame& f,
                                   float& content_bottom);

}  // namespace core_layout::block::detail
