#pragma once
// The bottom edge of laid-out content, which sizes a whole-page frame when no
// height is given: the lowest finite margin-box bottom of any box.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core_layout/lib.h"

namespace tolvar_tools {

inline float content_bottom(const core_layout::LayoutBox& root) {
  float bottom = 0.0f;
  std::vector<const core_layout::LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const core_layout::LayoutBox* b = stack.back();
    stack.pop_back();
    const core_layout::Rect m = b->margin_box();
    if (std::isfinite(m.y + m.height)) bottom = std::max(bottom, m.y + m.height);
    for (const auto& c : b->children) stack.push_back(&c);
  }
  return bottom;
}

}  // namespace tolvar_tools
