// Shared helpers of the flex, grid, table and positioning sources.
#include "flex_grid_util.h"

#include "core_layout/length.h"

namespace core_layout::modes {

float side_len(const ComputedStyle* style, std::string_view base, std::string_view side, float font_size,
               float percent_base) {
  if (style == nullptr) return 0.0f;
  if (auto v = side_prop(*style, base, side)) {
    if (auto r = resolve_len(trim(*v), font_size, percent_base)) return *r;
  }
  if (auto v = style->get(base)) {
    if (auto r = resolve_len(trim(*v), font_size, percent_base)) return *r;
  }
  return 0.0f;
}

}  // namespace core_layout::modes
