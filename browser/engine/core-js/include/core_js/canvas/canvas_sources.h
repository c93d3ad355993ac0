#pragma once
// What the page pipeline reads of a thread's 2D canvases: a copy of the drawing
// operations recorded for each canvas (the WebGL drawing buffers are read
// through core_js::webgl_framebuffers, core_js/gl/webgl.h).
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
  // The page pipeline's text renderer of this thread (its fonts), for
  // measureText and for the text of pixel read-backs; none: characters x
  // size x 0.5 wide and no glyphs.
  core_layout::canvas::CanvasText* (*text)() = nullptr;
};
CanvasSourceHooks& canvas_source_hooks();

}  // namespace core_js::vm
