#pragma once
// Number text outside the lexer: scientific notation, precision text, the
// lenient decimal reader and the script-free Number and BigInt natives. The
// general number-to-text routine is `fmt_number` in core_js/values/vm.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// A whole decimal text read with correct rounding: an optional sign, digits with
// an optional point (the integer or the fraction part may be empty, not both),
// an optional exponent with at least one digit. Beyond the double range gives an
// infinity; any other text nothing.
std::optional<double> decimal_to_double(std::string_view text);

// x in scientific notation with `fraction_digits` digits after the point,
// rounded from the exact binary value, ties to even ("1.2e+0" for 1.25 at 1).
std::string js_exponential(std::uint16_t fraction_digits, double x);
// Number.prototype.toPrecision of x at `precision` significant digits (already
// clamped to 1..100).
std::string precision_text(double x, int precision);
// parseFloat: the longest decimal prefix after trimming white space; NaN when
// there is none ("Infinity" is not read).
double parse_float(std::string_view text);

// Natives: Number called / constructed, Number.isFinite,
// Number.prototype.toPrecision and toExponential, BigInt called.
NativeResult number_call(const Value& this_value, std::span<const Value> args);
NativeResult number_construct(const Value& this_value, std::span<const Value> args);
NativeResult number_is_finite(const Value& this_value, std::span<const Value> args);
NativeResult number_to_precision(const Value& this_value, std::span<const Value> args);
// 6 digits without an argument; else the argument truncated, 0 for negatives
// and NaN, at most 100.
NativeResult number_to_exponential(const Value& this_value, std::span<const Value> args);
NativeResult bigint_call(const Value& this_value, std::span<const Value> args);
// BigInt.asIntN and BigInt.asUintN: RangeError for a bit count outside 0 to
// 2^53 - 1, TypeError for a number or a missing value.
NativeResult bigint_as_int_n(const Value& this_value, std::span<const Value> args);
NativeResult bigint_as_uint_n(const Value& this_value, std::span<const Value> args);
// Number.prototype.toLocaleString: the American English text with 0 to 3
// fraction digits; its arguments are ignored.
NativeResult number_to_locale_string(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
