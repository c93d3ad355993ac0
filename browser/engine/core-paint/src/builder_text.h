#pragma once
// Small text and number helpers shared by the colour, gradient and builder
// sources (internal to core_paint).
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/stylesheet.h"
#include "core_css/values.h"

namespace core_paint {
// The value readers every paint source uses.
namespace values = core_css::values;
}  // namespace core_paint

namespace core_paint::detail {

inline std::string_view trim(std::string_view s) { return core_base::trim_white_space(s); }

// A decimal number (optional sign, digits, fraction, exponent, or the words
// inf / infinity / nan in any case) read into single precision; no spaces.
inline std::optional<float> num(std::string_view s) { return values::parse_number(s); }

// Words: maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> words(std::string_view s);

// Splits at white space (Unicode) that is not inside parentheses; parentheses
// stay in the words; empty words are dropped.
std::vector<std::string_view> words_outside_parens(std::string_view s);

// The byte of a value 0..255 by truncation (clamped; NaN gives 0).
inline std::uint8_t trunc_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// Half away from zero; NaN stays NaN.
inline float round_half_away(float v) { return std::round(v); }

// The nearest byte of a value 0..255 (halves away from zero, clamped, NaN 0).
inline std::uint8_t nearest_byte(float v) {
  float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<std::uint8_t>(r);
}

// Saturating float to signed 32-bit conversion (NaN gives 0).
inline std::int32_t sat_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

// Clamp that keeps NaN as NaN.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Removes every trailing occurrence of `suffix`.
inline std::string_view strip_all_suffix(std::string_view s, std::string_view suffix) {
  while (!suffix.empty() && s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

inline std::string lower(std::string_view s) { return core_base::to_ascii_lower(s); }

// Shortest decimal text that reads back as the same f32, never in exponent form.
std::string float_str(float v);

}  // namespace core_paint::detail
