#pragma once
// Border, radius, outline and shadow-length values and the emitters of
// rectangular border sides and outlines.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_paint/display_list.h"

namespace core_paint {

// A border-radius value ("10px 20px / 5px") against the box size and em.
// Not clamped or scaled; negative values stay.
Radii parse_border_radius(std::string_view text, float box_w, float box_h, float em);
// One radius length: %, px, em or a bare number; 0 when it does not read.
float radius_len(std::string_view text, float basis, float em);
// A shadow, outline or decoration length: "0", px, em, or a percentage (0);
// a bare number other than 0 is no length.
std::optional<float> parse_shadow_len(std::string_view text, float em);

// One side of a rectangular border as SolidRect items according to its style.
// Horizontal sides are (x = along, y = cross, w = length, h = thickness),
// vertical ones (x = cross, y = along, w = thickness, h = length). `leading`
// is true for the top and left sides. A dashed or dotted side that would need
// more than MAX_SIDE_DASHES dashes is drawn solid.
inline constexpr std::int64_t MAX_SIDE_DASHES = 100000;
enum class SideAxis : std::uint8_t { Horizontal, Vertical };
enum class SideEdge : std::uint8_t { Leading, Trailing };
struct BorderSide {
  SideAxis axis = SideAxis::Horizontal;
  SideEdge edge = SideEdge::Leading;
  float cross = 0;      // position across the side (y of a horizontal side)
  float thickness = 0;  // extent across the side
  float along = 0;      // start along the side
  float length = 0;     // extent along the side
};
void emit_border_side(DisplayList& out, const BorderSide& side, Color color, std::string_view style);
// An outline around `rect`, `offset` outside it and `width` thick.
void emit_outline(DisplayList& out, const Rect& rect, Color color, std::string_view style, float width, float offset);
// The darker colour of the three-dimensional border styles.
Color border_shade(Color c);

}  // namespace core_paint
