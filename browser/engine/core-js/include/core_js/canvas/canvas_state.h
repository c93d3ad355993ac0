#pragma once
// The script side of 2D canvases: the drawing-state properties script assigned
// to each canvas's context and the drawing operations recorded for each canvas,
// which the page pipeline rasterises.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/values/value_repr.h"
#include "core_layout/canvas.h"

namespace core_js::vm {

using value_repr::Value;

struct CanvasRegistries {
  // Canvas element id -> (state member, value) in first-assignment order.
  std::map<core_dom::NodeId, std::vector<std::pair<std::string, Value>>> CANVAS_STATE;
  // Canvas element id -> the recorded operations, oldest first.
  std::map<core_dom::NodeId, std::vector<core_layout::canvas::CanvasOp>> CANVAS_OPS;
};
CanvasRegistries& canvas_registries();

// The value of a state member script assigned to a context (`ctx`: a canvas
// context value); none when it never assigned one.
std::optional<Value> canvas_state(const Value& ctx, std::string_view name);
// Replaces the value of an existing state member in place, else appends it.
void canvas_state_set(core_dom::NodeId canvas, std::string_view member, Value value);
// Appends one operation to the canvas's list, creating the list on first use.
void canvas_ops_push(core_dom::NodeId canvas, core_layout::canvas::CanvasOp op);

// The canvas serialisation of a colour: "#" and six lower-case hex digits when
// opaque, else "rgba(r, g, b, a)" with the alpha rounded to two decimals; none
// when the text is not a colour.
std::optional<std::string> serialize_canvas_color(std::string_view text);

// A canvas font shorthand ("bold 16px Arial"): the pixel size (pt converted at
// 4/3 px per pt) and the family, "sans-serif" when none follows the size. A text
// without a size gives the canvas default, 10 px.
std::pair<float, std::string> parse_canvas_font(std::string_view text);

}  // namespace core_js::vm
