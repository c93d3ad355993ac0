#pragma once
// Shared pieces of box painting (internal to core_paint): the view of one
// layout box that painting reads, the per-box context, and the painting steps
// that live in separate sources.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_css/computed_style.h"
#include "core_layout/layout_box.h"
#include "core_paint/builder.h"

namespace core_paint::detail {

using core_css::cascade::ComputedStyle;
using core_layout::LayoutBox;

// The value of a property, trimmed; nothing without a style or value.
std::optional<std::string_view> prop(const ComputedStyle* style, std::string_view name);
// The first present of several properties, trimmed.
std::optional<std::string_view> prop_first(const ComputedStyle* style, std::initializer_list<std::string_view> names);
// True when the style has none of `names` (or there is no style). While a
// display list is built the answer is kept by property table and the list's
// address, so `names` must be a list that lives as long as the program.
bool lacks_all(const ComputedStyle* style, std::span<const std::string_view> names);

inline Color unpack(std::uint32_t c) { return Color::from_packed(c); }

// The layout box as painting reads it.
inline const core_layout::RareField<std::string>& aux_text(const LayoutBox& b) { return b.replaced; }
inline bool is_replaced(const LayoutBox& b) { return b.natural_size.has_value(); }
inline bool bare_placeholder(const LayoutBox& b) { return b.broken_image; }
inline bool skip_decorations(const LayoutBox& b) { return b.no_bg_image; }
inline Rect content_of(const LayoutBox& b) { return b.rect; }
// The style of the box's node; null when it has none.
const ComputedStyle* style_of(const LayoutBox& box, Styles styles);

// How the border will be painted (decided before the backgrounds).
enum class RingMode { None, Dashed, Dotted };

// Decoration values of a box (carried by its Text items).
struct Decorations {
  bool underline = false;
  bool strike = false;
  bool overline = false;
  std::optional<float> thickness;
  float offset = 0;
  std::optional<Color> color;
  std::uint8_t style = 0;
};

// Everything the painting steps of one box share.
struct BoxCtx {
  const LayoutBox& box;
  Styles styles;
  const ComputedStyle* style = nullptr;
  DisplayList& out;
  Color color;          // this box's text colour
  std::uint32_t color_word = 0;
  float font_size = 16;  // this box's font size
  float inherited_font_size = 16;
  bool element = true;
  Rect border_box;
  Rect padding_box;
  Decorations deco;
  // Border decisions (step 5).
  Radii radii;
  bool has_radius = false;
  bool uniform = false;
  RingMode ring_mode = RingMode::None;
  // Set by the background step when it painted the border ring or band.
  bool ring_painted = false;
};

// Steps of paint_node, in painting order.
void paint_backdrop_filter(BoxCtx& c);
void paint_outer_shadows(BoxCtx& c, std::vector<DisplayItem>& held_inset);
void decide_border(BoxCtx& c);
// Builds the held gradient layers; returns the text fill when
// background-clip is "text" (the layers are then dropped).
std::optional<TextFill> build_background_layers(BoxCtx& c, std::vector<DisplayItem>& held_layers);
void paint_background_colour_and_image(BoxCtx& c, const std::vector<DisplayItem>& held_layers);
void paint_held(BoxCtx& c, std::vector<DisplayItem>& held_layers, std::vector<DisplayItem>& held_inset);
void paint_border(BoxCtx& c);
void paint_outline(BoxCtx& c);
void paint_column_rules(BoxCtx& c);
void paint_list_marker(BoxCtx& c);
// Returns true when the call ends here (a control face or replaced image).
bool paint_form_faces(BoxCtx& c, bool underline);
void paint_text_run(BoxCtx& c);
void paint_inline_outlines(BoxCtx& c);

Decorations decoration_values(const ComputedStyle* style, bool inherited_underline, float font_size);

// The side colour (border-<side>-color parsed, else the text colour).
Color side_color(const BoxCtx& c, std::string_view side);
// The side style text (border-<side>-style trimmed; "solid" when absent).
std::string side_style(const BoxCtx& c, std::string_view side);

// The perspective a box with this style gives its children (lengths in em
// against the inherited font size).
std::optional<Perspective> box_perspective(const ComputedStyle* style, const Rect& border_box, float inherited_fs);

// A Text item with the label conventions of the builder (Sans, no decoration).
Text plain_text(const Rect& r, std::string text, Color color, float size);

}  // namespace core_paint::detail
