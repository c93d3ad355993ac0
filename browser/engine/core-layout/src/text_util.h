#pragma once
// Small text and number helpers shared by the box-tree, length and font code.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_base/text.h"
#include "core_css/values.h"

namespace core_layout {
// The value readers every layout source uses.
namespace values = core_css::values;
}  // namespace core_layout

namespace core_layout::detail {

// The CSS number reader (core_css::values::parse_number): optional sign,
// digits with an optional fraction, optional exponent; or inf, infinity, nan
// in any letter case. No surrounding white space.
inline std::optional<float> parse_f32(std::string_view text) { return core_css::values::parse_number(text); }
// The same reading in f64.
inline std::optional<double> parse_f64(std::string_view text) { return core_css::values::parse_number_f64(text); }

inline std::string_view trim(std::string_view s) { return core_base::trim_white_space(s); }

// True when the text begins with the six letters "inline".
inline bool starts_inline(std::string_view display) { return display.starts_with("inline"); }

// Minimum and maximum that ignore an operand that is not a number.
float fmin_num(float a, float b);
float fmax_num(float a, float b);

}  // namespace core_layout::detail
