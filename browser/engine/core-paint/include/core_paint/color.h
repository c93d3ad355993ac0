#pragma once
// CSS colour values: the one colour reader of the display list builder.
// Hexadecimal forms, rgb()/rgba() and hsl()/hsla() in comma and space syntax,
// a fixed table of named colours, transparent and light-dark(); relative
// colours and the other functional notations go to color_spaces.h.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_paint/display_list.h"

namespace core_paint {

// A colour in floats: r, g, b gamma-encoded sRGB, a straight alpha, each
// nominally 0..1.
struct FloatColor {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  friend bool operator==(const FloatColor&, const FloatColor&) = default;
};

// The colour-argument parser handed to the functional notations: reads a
// nested colour (any syntax parse_color accepts) as a float colour.
using ColorArgParser = std::optional<FloatColor> (*)(std::string_view text);

// The colour of a CSS colour text, or nothing when the text is not a colour.
// Depends only on the text and on the calling thread's colour scheme (for
// light-dark()). Nesting of colour functions inside one another is bounded
// (MAX_COLOR_NESTING levels); deeper texts are not colours.
std::optional<Color> parse_color(std::string_view text);

inline constexpr int MAX_COLOR_NESTING = 32;

// parse_color followed by dividing each byte by 255.
std::optional<FloatColor> parse_arg(std::string_view text);

// A float colour to bytes: each channel's nearest byte of x * 255.
Color to_color(const FloatColor& c);

// The nearest byte of v (0..255 scale): halves away from zero, clamped, NaN 0.
std::uint8_t nearest_byte(float v);
// The byte of v (0..255 scale) by truncation: clamped, fraction dropped, NaN 0.
std::uint8_t truncated_byte(float v);

}  // namespace core_paint
