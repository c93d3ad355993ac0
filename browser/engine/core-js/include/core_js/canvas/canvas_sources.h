#pragma once
// What the page pipeline reads of a thread's canvases: a copy of the 2D drawing
// operations recorded for each canvas, and the colour buffers of the live WebGL
// contexts. The WebGL context list stays empty until WebGL contexts exist; an
// embedder (or a test) registers buffers through webgl_contexts().
#include <cstdint>
#include <map>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/canvas.h"

namespace core_js::vm {

// Canvas element node -> its recorded operations, oldest first.
using CanvasOpsMap = std::map<core_dom::NodeId, std::vector<core_layout::canvas::CanvasOp>>;

// A copy of the thread's recorded 2D drawing operations.
CanvasOpsMap canvas_ops_snapshot();

}  // namespace core_js::vm

namespace core_js {

// One live WebGL context: its canvas element, size and RGBA8 colour buffer.
struct WebglFramebuffer {
  std::uint64_t node = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The thread's live WebGL contexts, in creation order.
std::vector<WebglFramebuffer>& webgl_contexts();

// A copy of every live context's canvas, size and colour buffer.
std::vector<WebglFramebuffer> webgl_framebuffers();

}  // namespace core_js
