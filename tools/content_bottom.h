#pragma once
// The bottom edge of laid-out content, which sizes a whole-page frame when no
// height is given: the page bottom of the box tree, 0 when it has none.
#include <algorithm>
#include <cmath>

#include "core_layout/lib.h"
#include "engine_shot/images.h"

namespace tolvar_tools {

inline float content_bottom(const core_layout::LayoutBox& root) {
  const float bottom = engine_shot::subtree_bottom(root);
  return std::isfinite(bottom) ? std::max(0.0f, bottom) : 0.0f;
}

}  // namespace tolvar_tools
