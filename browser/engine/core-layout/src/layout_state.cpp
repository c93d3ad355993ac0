// The per-thread layout state record and the public readers and setters of
// the values other code may set (viewport, root font size).
#include "layout_internal.h"
#include "layout_memo.h"
#include "core_layout/driver.h"
#include "layout_internal.h"

namespace core_layout {

LayoutThreadState& layout_state_first_use() {
  thread_local LayoutThreadState state;
  LAYOUT_STATE = &state;
  return state;
}

void reset_layout_state() {
  layout_state() = LayoutThreadState{};
  block::detail::reset_layout_memos(0);
}

Viewport viewport() { return layout_state().viewport; }
void set_viewport(Viewport v) { layout_state().viewport = v; }
float root_font_size() { return layout_state().root_font_size; }
void set_root_font_size(float px) { layout_state().root_font_size = px; }
CalcCtx calc_bases() { return layout_state().calc_ctx; }
LayoutWork& layout_work() { return layout_state().work; }

}  // namespace core_layout
