#pragma once
// The integer reader behind parseInt, and the script-free natives of numbers,
// booleans and BigInts: toFixed, toString with a radix, the Number statics
// isNaN, isInteger and isSafeInteger, BigInt toString and the two Boolean
// slots. None runs script; a missing argument reads as undefined.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// The longest run of digits of `radix` (2..36) in the text after trimming
// white space (not U+FEFF) and one optional sign; "0x"/"0X" is skipped only
// when `radix` is 16. Digits accumulate in doubles from the left; an empty run
// gives NaN, "-0" negative zero.
double parse_int(std::string_view text, std::uint32_t radix);

// The largest count of fraction digits toFixed prints; more is a RangeError.
inline constexpr double MAX_FIXED_DIGITS = 65535;

// x with exactly `digits` fraction digits (at most MAX_FIXED_DIGITS): exact
// ties go away from zero, anything else is rounded from the exact binary
// value. Non-finite values give their display text.
std::string fixed_text(double x, std::uint32_t digits);
// x in `radix` (2..36): the exact digits of the integer part, then at most 20
// fraction digits, truncated.
std::string radix_text(double x, std::uint32_t radix);

// Number.prototype natives.
NativeResult number_to_fixed(const Value& this_value, std::span<const Value> args);
NativeResult number_to_string(const Value& this_value, std::span<const Value> args);
// Number statics.
NativeResult number_is_nan(const Value& this_value, std::span<const Value> args);
NativeResult number_is_integer(const Value& this_value, std::span<const Value> args);
NativeResult number_is_safe_integer(const Value& this_value, std::span<const Value> args);
// BigInt toString and toLocaleString: RangeError "toString() radix must be
// between 2 and 36" for any other radix than 10 outside 2..36.
NativeResult bigint_to_string(const Value& this_value, std::span<const Value> args);
// Boolean(v) and new Boolean(v).
NativeResult boolean_call(const Value& this_value, std::span<const Value> args);
NativeResult boolean_construct(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
