// The canvas pictures the page pipeline reads: copies of the recorded 2D operations.
#include "core_js/canvas/canvas_sources.h"

#include "core_js/canvas/canvas_state.h"

namespace core_js::vm {

CanvasOpsMap canvas_ops_snapshot() { return canvas_registries().CANVAS_OPS; }

CanvasSourceHooks& canvas_source_hooks() {
  static CanvasSourceHooks HOOKS;
  return HOOKS;
}

}  // namespace core_js::vm
