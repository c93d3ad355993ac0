#pragma once
// The bottom edge of laid-out content, which sizes a whole-page frame when no
// height is given: the page bottom of the box tree, 0 when it has none.
#include "core_layout/layout_box.h"
#include "engine_shot/render.h"

namespace tolvar_tools {

inline float content_bottom(const core_layout::LayoutBox& root) { return engine_shot::content_bottom(root); }

}  // namespace tolvar_tools
