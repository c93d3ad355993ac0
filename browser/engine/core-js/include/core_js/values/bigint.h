#pragma once
// BigInt arithmetic in any size, up to MAX_BITS bits of magnitude.
//
// A BigInt value is one heap cell (tag TAG_BIGINT). A value that fits a signed
// 128-bit integer keeps it in the cell's payload, as every BigInt did before
// values grew past 128 bits; such values take the fast paths below, which never
// allocate limbs. A larger value keeps a pointer to its magnitude (Big) in the
// payload and a flag in the cell's tag word says so (Value::bigint_is_wide).
// Every constructor here returns the inline form whenever the value fits, so
// two equal values always have the same form.
//
// Errors are returned, never thrown: a RangeError message text for the caller
// to raise ("Division by zero", "Maximum BigInt size exceeded ...").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/binops.h"
#include "core_js/values/value_repr.h"

namespace core_js::bigint {

using value_repr::Value;

// The largest magnitude a BigInt may have, in bits (2^20 = 1,048,576 bits, about
// 315,000 decimal digits). Past it an operation fails with MAX_SIZE_MESSAGE
// instead of taking seconds per operation and megabytes per value.
inline constexpr std::uint64_t MAX_BITS = std::uint64_t{1} << 20;
inline constexpr std::string_view MAX_SIZE_MESSAGE = "Maximum BigInt size exceeded (the limit is 1048576 bits)";

// Sign and magnitude: 64-bit limbs, least significant first, no high zero limb;
// zero is the empty magnitude and never negative.
struct Big {
  bool negative = false;
  std::vector<std::uint64_t> mag;

  bool is_zero() const { return mag.empty(); }
  friend bool operator==(const Big&, const Big&) = default;
};

// A RangeError message text.
using Error = std::string_view;
using Result = std::expected<Value, Error>;

// ---- making and reading values ----
// The value of `b` (inline when it fits 128 bits).
Value make(Big b);
// The sign and magnitude of a BigInt value.
Big of(const Value& v);
// The value when it fits a signed 128-bit integer.
std::optional<__int128> small(const Value& v);
// The integral double `d` (finite, no fraction) as a BigInt.
Value from_integral_double(double d);

// ---- operators ----
// Whether `op` is one of the operators a BigInt pair computes a BigInt for: + - *
// / % ** & | ^ << >>.
bool is_arithmetic(binops::BinOp op);
// a op b for an arithmetic operator and two BigInt values.
Result arithmetic(binops::BinOp op, const Value& a, const Value& b);
Value negate(const Value& v);
Value bit_not(const Value& v);
// -1, 0 or 1.
int compare(const Value& a, const Value& b);
// a compared with a number: -1, 0 or 1, nothing for NaN.
std::optional<int> compare_number(const Value& a, double x);
bool equals(const Value& a, const Value& b);
bool is_zero(const Value& v);

// ---- conversions ----
// The nearest double, ties to even (Number(bigint)); beyond the double range, an
// infinity.
double to_double(const Value& v);
// The low 64 bits of the two's-complement form (BigInt64Array and BigUint64Array
// elements).
std::uint64_t low_u64(const Value& v);
// BigInt.asIntN / asUintN: the value modulo 2^bits, read as signed or unsigned.
Result as_int_n(std::uint64_t bits, const Value& v);
Result as_uint_n(std::uint64_t bits, const Value& v);

// Digits in radix 2 to 36 (lower-case letters), "-" in front when negative.
std::string to_string(const Value& v, unsigned radix = 10);
void append_decimal(std::string& out, const Value& v);

// Reading text as a BigInt (the StringToBigInt of BigInt(text) and of comparisons
// with strings): white space around; "0x", "0o" or "0b" and their digits, or a
// decimal integer with an optional sign; the empty text is 0. Nothing when the
// text is not such an integer; the error when it is but exceeds MAX_BITS.
std::optional<Result> parse(std::string_view text);
// Digits in `radix` (2 to 36) with no sign, prefix or white space; nothing when a
// character is not a digit or there is none.
std::optional<Result> parse_digits(std::string_view digits, unsigned radix);

}  // namespace core_js::bigint
