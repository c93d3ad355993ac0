#pragma once
// The display list builder: turns a laid-out box tree and its computed styles
// into a display list. Every box passes through the paint stages in a fixed
// order, each wrapping what follows in at most one group item:
//   paint_styled (visibility, opacity, mix-blend-mode -> Blended)
//   -> paint_transform_stage (Transformed / Transformed3D, or a direct rewrite)
//   -> paint_filter_stage (Filtered) -> paint_mask_stage (Masked)
//   -> paint_clip_stage (Clipped) -> paint_node (the box's own items), which
//   sends every child back to paint_styled.
// Property values are read as text and parsed here; nothing reports an error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"
#include "core_paint/display_list.h"

namespace core_paint {

// The style map: computed styles keyed by layout node index (pseudo-element
// styles under node + k * 2^44). Any map with find()/end() converts.
using Styles = core_layout::StyleMapRef;

// The perspective an element with `perspective` gives its children.
struct Perspective {
  float d = 0;  // distance in px
  float x = 0;  // origin, page coordinates
  float y = 0;
  friend bool operator==(const Perspective&, const Perspective&) = default;
};

// Boxes nested deeper than this below the root are not painted (keeps the
// builder's recursion within the thread's stack on hostile trees).
inline constexpr int MAX_PAINT_DEPTH = 600;
// A mask icon canvas above this many pixels is not made (nothing painted).
inline constexpr std::uint64_t MAX_MASK_ICON_PIXELS = std::uint64_t{1} << 24;
// At most this many text-shadow layers (the first ones declared) are drawn
// for one text run: each layer copies the run's text.
inline constexpr std::size_t MAX_TEXT_SHADOWS = 32;
// At most this many column rules are drawn for one element.
inline constexpr std::uint64_t MAX_COLUMN_RULES = 10000;

// ---- entry points ----

// The page's display list: the canvas background (when there is one) and
// every box painted through paint_styled with the root context (text colour
// opaque #111111, no underline, not hidden, 16 px).
ItemList build_display_list_styled(const core_layout::LayoutBox& root, Styles styles);
// The canvas colour: the html element's background colour, else the body's.
std::optional<Color> canvas_background(const core_layout::LayoutBox& root, Styles styles);

// What a box inherits from the box that paints it.
struct Inherited {
  // The inherited CSS colour packed as r + g * 2^8 + b * 2^16 + a * 2^24.
  std::uint32_t text_color = 0xff111111u;
  // Whether an ancestor's text-decoration contains "underline".
  bool underline = false;
  // The inherited font size.
  float font_size = 16.0f;
};

// What every paint stage reads: the styles of the page and what the box
// being painted inherits.
struct PaintContext {
  Styles styles;
  Inherited inherited;
};

// Whether an ancestor's visibility already hides the box being painted.
enum class Visibility : std::uint8_t { Shown, HiddenByAncestor };

// The stages, each wrapping the next: styled (opacity, blending), transform,
// filter, mask, clip, node (the box itself, then its children).
void paint_styled(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out,
                  Visibility visibility = Visibility::Shown);
void paint_transform_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out);
void paint_filter_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out);
void paint_mask_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out);
void paint_clip_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out);
void paint_node(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out);

// Rewrites one item under the scale-and-translate map (x, y) -> (a x + e, d y + f).
void transform_item(DisplayItem& item, float a, float d, float e, float f);

// ---- filter and blend values ----

// The filter functions of a `filter` / `backdrop-filter` value in written
// order; what is not understood is skipped.
std::vector<FilterOp> parse_filter(std::string_view value);
// The blend mode of a keyword ("multiply" ... "exclusion"), exact lower case.
std::optional<BlendMode> parse_blend_mode(std::string_view value);
// Multiplies every colour alpha the item (and its nested items) carries by
// `factor`: trunc(clamp(a * factor, 0, 255)).
void scale_item_alpha(DisplayItem& item, float factor);

// The border box of a layout box: its content rectangle grown by padding and
// border on each side.
Rect border_box_of(const core_layout::LayoutBox& box);

}  // namespace core_paint
