#pragma once
// What the page pipeline reads of a thread's canvases: a copy of the 2D drawing
// operations recorded for each canvas, and the colour buffers of the live WebGL
// contexts. The WebGL context list stays empty until WebGL contexts exist; an
// embedder (or a test) registers buffers through webgl_contexts().
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core_dom/lib.h"
#include "core_js/values/value_repr.h"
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

namespace core_js::vm {

// What a VideoFrame value holds, for drawImage: its size and RGBA bytes.
struct VideoFramePixels {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The drawing sources that layers beside this one provide; core_js.cpp fills
// them in. Until one is set its source does not exist: no value is a video
// frame, and a WebGL getContext answers null.
struct CanvasSourceHooks {
  // The pixels of a VideoFrame value; none for any other value.
  std::optional<VideoFramePixels> (*video_frame_rgba)(const value_repr::Value& value) = nullptr;
  // A new WebGL context of the element (its "width" and "height" attributes
  // already read, 300 and 150 when absent).
  value_repr::Value (*make_webgl_context)(const value_repr::DocHandle& doc, core_dom::NodeId node,
                                          std::uint64_t width, std::uint64_t height) = nullptr;
};
CanvasSourceHooks& canvas_source_hooks();

}  // namespace core_js::vm
