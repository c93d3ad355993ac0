#pragma once
// Modern CSS colour functions and colour spaces: lab(), lch(), oklab(),
// oklch(), hwb(), color(), color-mix() and the relative colour syntax, with
// the conversions they share. All arithmetic is single precision; results are
// clipped per channel to 0..1 gamma-encoded sRGB (no gamut mapping).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_paint/color.h"

namespace core_paint::color_spaces {

// lab(), lch(), oklab(), oklch(), hwb(), color(), color-mix().
std::optional<FloatColor> parse_modern(std::string_view text, ColorArgParser parse_arg);
// The relative syntax ("from" an origin) of rgb(), rgba(), lab(), lch(),
// oklab() and oklch().
std::optional<FloatColor> parse_relative(std::string_view text, ColorArgParser parse_arg);
// color-mix(), entered with the lower-cased text.
std::optional<FloatColor> parse_color_mix(std::string_view text, ColorArgParser parse_arg);

// Mixes two float colours with weights w1 and w2 in the named interpolation
// space ("srgb-linear", "lab", "oklab", "lch", "oklch"; anything else mixes
// the gamma-encoded sRGB values).
FloatColor mix_in(std::string_view space, const FloatColor& c1, const FloatColor& c2, float w1,
                  float w2);

// ---- supporting operations ----
// "none" gives 0; "n%" gives n / 100 * reference; otherwise every trailing
// "deg" is removed and the text read as a number.
std::optional<float> num(std::string_view token, float reference);
// (channel text before the first "/", alpha clamped to 0..1; 1 without "/").
std::pair<std::string_view, float> split_alpha(std::string_view text);
// The trimmed text after the first "/", or nothing.
std::optional<std::string_view> explicit_alpha_token(std::string_view text);
// Cut at commas at parenthesis depth 0; the last piece is dropped when blank.
std::vector<std::string> split_args(std::string_view text);

struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;
};

float srgb_decode(float x);
float srgb_encode(float x);
// sRGB-encode r, g, b, clamp each to 0..1, keep a.
FloatColor from_linear(float r, float g, float b, float a);
Vec3 lab_to_linear_srgb(float l, float a, float b);
Vec3 linear_srgb_to_lab(float r, float g, float b);
Vec3 oklab_to_linear_srgb(float l, float a, float b);
Vec3 linear_srgb_to_oklab(float r, float g, float b);
Vec3 p3_to_linear_srgb(float r, float g, float b);
Vec3 hwb_to_srgb(float hue, float whiteness, float blackness);

}  // namespace core_paint::color_spaces
