#pragma once
// Small numeric helpers shared by the transform parser, the scanline rasteriser,
// the canvas replayer and the SVG renderer. Private to core_layout.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core_css/values.h"

namespace core_layout::vec_detail {

// The plain number reader (core_css::values::parse_plain_number): optional
// sign, digits with an optional fraction, optional exponent; no white space,
// no "inf" or "nan", no hexadecimal. Out-of-range values become infinity or zero.
inline std::optional<float> parse_f32(std::string_view text) { return core_css::values::parse_plain_number(text); }

// Rounds half away from zero (what std::round does) and clamps into 0..255;
// a value that is not a number gives 0.
inline std::uint8_t round_byte(float v) {
  if (!(v > 0.0f)) return 0;
  float r = std::round(v);
  if (r >= 255.0f) return 255;
  return static_cast<std::uint8_t>(r);
}

// Truncates towards zero and clamps into 0..255; not a number gives 0.
inline std::uint8_t trunc_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// Converts an already rounded or floored float to an index clamped into
// [0, limit]; not a number gives 0.
inline std::int64_t clamp_index(float v, std::int64_t limit) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(limit)) return limit;
  return static_cast<std::int64_t>(v);
}

// Splits at every white-space code point (Unicode White_Space) and every comma,
// dropping empty pieces.
std::vector<std::string_view> split_ws_comma(std::string_view text);

// The position just past the last white-space code point of `text`, or 0.
std::size_t after_last_white_space(std::string_view text);

}  // namespace core_layout::vec_detail
