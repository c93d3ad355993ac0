#pragma once
// Per-thread work counters of layout steps whose cost could grow faster than
// the page: tests and benchmarks reset them, lay out a page and read how much
// work it took. Counting costs an add per step; nothing reads them in layout.
#include <cstdint>

namespace core_layout {

struct LayoutWork {
  // Float entries looked at while finding where floats and lines fit.
  std::uint64_t float_entries = 0;
  // Block, flex, grid and inline layouts of a box (measurement passes included).
  std::uint64_t box_layouts = 0;
  // Boxes (set-aside children included) of the laid-out block copies of
  // atomic inline boxes, summed over every time one is collected as a word.
  std::uint64_t atomic_boxes_copied = 0;
  // Boxes looked at while searching for the first letter of a block.
  std::uint64_t first_letter_boxes = 0;
  // Boxes looked at while collapsing top margins through first children.
  std::uint64_t top_margin_boxes = 0;
};

// This thread's counters, to reset before and read after a layout.
LayoutWork& layout_work();

}  // namespace core_layout
