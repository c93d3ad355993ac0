// Number text: scientific and precision forms, parseFloat, and the
// script-free Number and BigInt natives (ECMAScript 21.1).
#include "core_js/builtins/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core_base/text.h"
#include "core_js/builtins/intl.h"
#include "core_js/values/bigint.h"
#include "core_js/values/native_conversions.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The exponent part of a to_chars scientific text ("e+05") written the
// ECMAScript way ("e+5").
void append_exponent(std::string& out, std::string_view e_part) {
  // to_chars writes a sign and at least two exponent digits in scientific form, so index 1 is the
  // sign and the digits start at 2. Zeros are stripped only while more than one digit is left, so
  // "e+00" becomes "e+0" and not a bare "e+".
  out += 'e';
  out += e_part[1];
  std::string_view digits = e_part.substr(2);
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  out += digits;
}

}  // namespace

// Reads the whole text or gives nothing; a partly numeric text is not cut short here. The sign is
// taken off first because from_chars does not accept a leading '+', and a second sign, as in
// "+-5", then fails the first-character check.
std::optional<double> decimal_to_double(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  // Only digits, one point and an exponent; from_chars alone would also take
  // "inf" and "nan".
  if (text.empty() || !(is_digit(text[0]) || text[0] == '.')) return std::nullopt;
  // This filters characters, not their order: "1.2.3" gets through, and is rejected below because
  // from_chars stops before the end.
  for (char c : text)
    if (!is_digit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
  double d = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, d);
  if (r.ptr != end || r.ec == std::errc::invalid_argument) return std::nullopt;
  // from_chars leaves d untouched when the value is out of range, so it has to be read again. The
  // copy is needed because strtod wants a terminated string and a string_view need not have one.
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(text);  // strtod gives the correctly rounded infinity or zero
    d = std::strtod(copy.c_str(), nullptr);
  }
  // Negating at the end keeps the sign of zero, so "-0" gives negative zero.
  return neg ? -d : d;
}

std::string js_exponential(std::uint16_t fraction_digits, double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  // Exact-value formatting with the requested digits rounds ties to even.
  char buf[160];
  // The buffer has room for a sign, a digit, the point, five exponent characters and up to 152
  // fraction digits. The callers in this file pass at most 100.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, fraction_digits);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e = text.find('e');
  std::string out(text.substr(0, e));
  // A nonzero value has a nonzero leading digit in scientific form, so only negative zero can
  // match. With two digits "-0.00e+00" ends up as "0.00e+0".
  if (out == "-0" || out.starts_with("-0.")) out.erase(0, 1);  // negative zero shows as zero
  append_exponent(out, text.substr(e));
  return out;
}

std::string precision_text(double x, int p) {
  // Zero is handled before the logarithm, which would be minus infinity. With p = 3 the result is
  // "0.00", without a sign for negative zero.
  if (x == 0) {
    std::string out = "0";
    if (p > 1) {
      out += '.';
      out.append(static_cast<std::size_t>(p - 1), '0');
    }
    return out;
  }
  if (std::isnan(x)) return "NaN";
  // e is the decimal exponent of x: 1234.5 gives 3. For an infinite x the clamp keeps the cast to
  // int defined, and the large e then leads to js_exponential, which returns the word.
  double l = std::floor(std::log10(std::fabs(x)));
  int e = std::isnan(l) ? 0 : static_cast<int>(std::clamp(l, -2147483648.0, 2147483647.0));
  if (e < -6 || e >= p) return js_exponential(static_cast<std::uint16_t>(p - 1), x);
  // The digit count is fixed from e before rounding: 9.99 at 2 gives "10.0".
  char buf[160];
  // e lies between -6 and p - 1 here, so frac is at most p + 5 and fits the buffer for p up to
  // 100. For 0.00123 at p = 2, e is -3 and frac is 4, giving "0.0012".
  int frac = std::max(p - 1 - e, 0);
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, frac);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Scans for the longest numeric prefix, then hands it to decimal_to_double. "3.14abc" reads as
// 3.14.
double parse_float(std::string_view text) {
  text = core_base::trim_white_space(text);
  if (text.empty() || !(is_digit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.')) return NaN;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  std::size_t accepted = 0;  // end of the prefix up to the last accepted digit
  bool seen_digit = false, seen_point = false, seen_exp = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (is_digit(c)) {
      seen_digit = true;
      // Only a digit moves the end forward, so an unfinished tail is dropped: "1e+" reads as 1 and
      // "5." as 5.
      accepted = i + 1;
    } else if (c == '.' && !seen_point && !seen_exp) {
      seen_point = true;
    } else if ((c == 'e' || c == 'E') && seen_digit && !seen_exp) {
      // The exponent letter needs a digit before it, so ".e5" stops here with nothing accepted and
      // gives NaN.
      seen_exp = true;
    } else if ((c == '+' || c == '-') && seen_exp && (text[i - 1] == 'e' || text[i - 1] == 'E')) {
      // a sign directly after the exponent letter
    } else {
      break;
    }
  }
  if (accepted == 0) return NaN;
  std::string_view prefix = text.substr(0, accepted);
  // "1e5e" cannot occur; a prefix ending in a digit after "e" or "e+" reads whole.
  auto d = decimal_to_double(prefix);
  return d ? *d : NaN;
}

// ---------------------------------------------------------------------------
// Natives

NativeResult number_call(const Value&, std::span<const Value> args) {
  return Value::number(args.empty() ? 0.0 : args[0].to_number());
}

NativeResult number_construct(const Value&, std::span<const Value> args) {
  double n = args.empty() ? 0.0 : args[0].to_number();
  return make_object(BorrowedPairs{{"__primitive__", Value::number(n)}, {"__class__", Value::string("Number")}});
}

NativeResult number_is_finite(const Value&, std::span<const Value> args) {
  // No conversion takes place: the string "5" gives false. The is_number test must come before
  // as_number.
  return Value::boolean(!args.empty() && args[0].is_number() && std::isfinite(args[0].as_number()));
}

namespace {

NativeResult to_precision_body(const Value& this_value, std::span<const Value> args) {
  double x = this_value.to_number();
  if (args.empty() || args[0].is_undefined()) return Value::string(fmt_number(x));
  double p = std::trunc(args[0].to_number());
  // The count is held to 1..100 while still a double, so an infinite argument cannot reach the
  // cast and precision_text stays within its buffer.
  int precision = std::isnan(p) || p < 1 ? 1 : static_cast<int>(std::min(p, 100.0));
  return Value::string(precision_text(x, precision));
}

NativeResult to_exponential_body(const Value& this_value, std::span<const Value> args) {
  const double x = this_value.to_number();
  if ((args.empty() || args[0].is_undefined()) && std::isfinite(x)) {
    // No digit count: as many digits as it takes to read back to x.
    char buf[40];
    // This path does not go through js_exponential, so the sign of negative zero is dropped here.
    // 12300 is written as "1.23e+04" and leaves as "1.23e+4".
    auto r = std::to_chars(buf, buf + sizeof buf, x == 0 ? 0.0 : x, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = text.find('e');
    std::string out(text.substr(0, e));
    append_exponent(out, text.substr(e));
    return Value::string(std::move(out));
  }
  // An undefined argument reaches this point only when x is not finite, and js_exponential then
  // returns its word without using the digit count.
  double digits = 0;
  if (!args.empty()) {
    double d = std::trunc(args[0].to_number());
    digits = std::isnan(d) || d < 0 ? 0 : std::min(d, 100.0);
  }
  return Value::string(js_exponential(static_cast<std::uint16_t>(digits), x));
}

}  // namespace

NativeResult number_to_precision(const Value& this_value, std::span<const Value> args) {
  return conv::with_converted_args(&to_precision_body, this_value, args, "N");
}

NativeResult number_to_exponential(const Value& this_value, std::span<const Value> args) {
  return conv::with_converted_args(&to_exponential_body, this_value, args, "N");
}

NativeResult number_to_locale_string(const Value& this_value, std::span<const Value>) {
  return Value::string(intl::format_number(this_value.to_number(), 0, 3));
}

namespace {

using value_access::ValueKind;

Value bigint_error(std::string_view kind, std::string_view message) {
  // A named local, because the one-element span passed to make_error points at it.
  const Value text = Value::string(message);
  return make_error(kind, std::span<const Value>(&text, 1));
}

// The value of a text read as a BigInt, a SyntaxError when it is no integer, a
// RangeError past the size limit.
NativeResult bigint_of_text(const Value& text) {
  // The result has two layers: an empty outer one means the text is no integer, and an error in
  // the inner one carries the size limit message.
  auto parsed = bigint::parse(text.str().view());
  if (!parsed) return std::unexpected(bigint_error("SyntaxError", "Cannot convert " + std::string(text.str().view()) + " to a BigInt"));
  if (!*parsed) return std::unexpected(bigint_error("RangeError", parsed->error()));
  return std::move(**parsed);
}

// ToBigInt of a primitive other than a number.
NativeResult to_bigint(const Value& prim) {
  // bigint_call deals with numbers before coming here, but as_n does not, so a number as its
  // second argument ends in the TypeError.
  switch (prim.kind()) {
    case ValueKind::BigInt:
      return prim;
    case ValueKind::Bool:
      return Value::bigint(prim.is_true() ? 1 : 0);
    case ValueKind::Str:
      return bigint_of_text(prim);
    case ValueKind::Undefined:
    case ValueKind::Null:
    case ValueKind::Symbol:
    case ValueKind::Number:
      return std::unexpected(bigint_error("TypeError", "Cannot convert " + prim.display_string() + " to a BigInt"));
    default:
      return bigint_of_text(Value::string(prim.display_string()));
  }
}

// ToIndex of a bit count: RangeError outside 0 to 2^53 - 1.
std::optional<std::uint64_t> bit_count(const Value& v) {
  const double d = v.is_undefined() ? 0 : std::trunc(v.to_number());
  // This is a present count of 0, not a failure; only nullopt makes as_n raise its RangeError. A
  // value such as -0.5 also counts as 0, since it is truncated before the range check.
  if (std::isnan(d)) return 0;
  if (d < 0 || d > 9007199254740991.0) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

NativeResult as_n(std::span<const Value> args, bigint::Result (*wrap)(std::uint64_t, const Value&)) {
  // The bit count is checked before the second argument is converted, so a bad count is reported
  // first, whatever the second argument is.
  const auto bits = bit_count(args.empty() ? Value() : args[0]);
  if (!bits) return std::unexpected(bigint_error("RangeError", "Invalid value: not (convertible to) a safe integer"));
  auto prim = conv::to_primitive(args.size() > 1 ? args[1] : Value(), "number");
  if (!prim) return prim;
  NativeResult v = to_bigint(Value(std::move(*prim)).to_primitive());
  if (!v) return v;
  auto r = wrap(*bits, *v);
  if (!r) return std::unexpected(bigint_error("RangeError", r.error()));
  return std::move(*r);
}

}  // namespace

NativeResult bigint_call(const Value&, std::span<const Value> args) {
  auto converted = conv::to_primitive(args.empty() ? Value() : args[0], "number");
  if (!converted) return converted;
  Value prim = std::move(*converted).to_primitive();
  if (!prim.is_number()) return to_bigint(prim);
  const double d = prim.as_number();
  // The isfinite test is needed because an infinity equals its own truncation. 3 passes and 1.5
  // raises the RangeError.
  if (!std::isfinite(d) || std::trunc(d) != d)
    return std::unexpected(bigint_error(
        "RangeError", "The number " + prim.display_string() + " cannot be converted to a BigInt because it is not an integer"));
  return bigint::from_integral_double(d);
}

NativeResult bigint_as_int_n(const Value&, std::span<const Value> args) { return as_n(args, &bigint::as_int_n); }
NativeResult bigint_as_uint_n(const Value&, std::span<const Value> args) { return as_n(args, &bigint::as_uint_n); }

}  // namespace core_js::vm
