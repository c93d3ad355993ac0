// Value readers: numbers, dimensions, absolute lengths and keywords. The
// canvas colour reader is in values_color.cpp.
#include "core_css/values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_css::values {

using core_base::trim_white_space;

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

namespace {

// Turns CSS text into numbers and pixel lengths, giving nullopt for text it cannot read. The
// dimension readers cut off the unit they expect and pass the rest to parse_number, which first
// checks the syntax by hand, then lets from_chars compute the value and finally puts the sign
// back. The check comes first because from_chars alone would stop quietly at the first character
// it cannot use. Numbers too large become infinity and those too small become zero instead of
// failing. No state is kept between calls.
enum class NumberShape { Invalid, Finite, Inf, NaN };

// Checks the decimal syntax; `negative` reports a leading "-".
NumberShape number_shape(std::string_view s, bool& negative, std::size_t& body_start) {
  std::size_t i = 0;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // The sign is left out of the body since from_chars does not accept a leading plus; read_number
  // applies it at the end.
  body_start = i;
  std::string_view rest = s.substr(i);
  if (core_base::eq_ignore_ascii_case(rest, "inf") ||
      core_base::eq_ignore_ascii_case(rest, "infinity")) {
    return NumberShape::Inf;
  }
  if (core_base::eq_ignore_ascii_case(rest, "nan")) return NumberShape::NaN;
  std::size_t digits = 0;
  while (i < s.size() && core_base::is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && core_base::is_ascii_digit(s[i])) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and an empty text do
  // not.
  if (digits == 0) return NumberShape::Invalid;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && core_base::is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return NumberShape::Invalid;
  }
  return i == s.size() ? NumberShape::Finite : NumberShape::Invalid;
}

// Whether an out-of-range decimal overflowed (true) or underflowed (false):
// the decimal exponent of its first significant digit decides.
bool overflows(std::string_view body) {
  long long first_pos = 0;  // power of ten of the first non-zero digit
  bool found = false;
  long long int_digits = 0;
  std::size_t i = 0;
  long long index = 0;  // digits seen, integer part first
  while (i < body.size() && core_base::is_ascii_digit(body[i])) {
    if (!found && body[i] != '0') {
      found = true;
      first_pos = index;
    }
    ++index, ++int_digits, ++i;
  }
  if (i < body.size() && body[i] == '.') ++i;
  while (i < body.size() && core_base::is_ascii_digit(body[i])) {
    if (!found && body[i] != '0') {
      found = true;
      first_pos = index;
    }
    ++index, ++i;
  }
  if (!found) return false;
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) neg = body[i++] == '-';
    while (i < body.size()) {
      if (exponent < 1000000000LL) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (neg) exponent = -exponent;
  }
  // The part in brackets is the power of ten of the first non-zero digit before the exponent is
  // added. For "1e400" the sum is 1 - 0 - 1 + 400 = 400, an overflow; for "0.001e-400" it is 1 - 3
  // - 1 - 400 = -403, an underflow.
  return (int_digits - first_pos - 1) + exponent >= 0;
}

template <typename F>
std::optional<F> read_number(std::string_view text) {
  bool negative = false;
  std::size_t body_start = 0;
  switch (number_shape(text, negative, body_start)) {
    case NumberShape::Invalid:
      return std::nullopt;
    case NumberShape::Inf:
      return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    case NumberShape::NaN:
      return std::numeric_limits<F>::quiet_NaN();
    case NumberShape::Finite:
      break;
  }
  std::string_view body = text.substr(body_start);
  F value{};
  auto res = std::from_chars(body.data(), body.data() + body.size(), value,
                             std::chars_format::general);
  // On this error from_chars leaves value untouched, so the result has to be filled in here. Read
  // as float, "1e39" gives infinity and "1e-60" gives zero.
  if (res.ec == std::errc::result_out_of_range) {
    value = overflows(body) ? std::numeric_limits<F>::infinity() : F{0};
  } else if (res.ec != std::errc{} || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<float> parse_number(std::string_view text) { return read_number<float>(text); }
std::optional<double> parse_number_f64(std::string_view text) { return read_number<double>(text); }

std::optional<float> parse_plain_number(std::string_view text) {
  // The words are the only difference from parse_number: a sign followed by
  // letters can only be one of them.
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  // Rejects "inf", "-infinity" and "nan", while "1e5" passes since its letter is not first. An
  // overflowing "1e39" still yields infinity.
  if (!body.empty() && core_base::is_ascii_alpha(body.front())) return std::nullopt;
  return parse_number(text);
}

// ---------------------------------------------------------------------------
// Dimensions
// ---------------------------------------------------------------------------

std::optional<float> number_before_unit(std::string_view text, std::string_view unit) {
  if (!text.ends_with(unit)) return std::nullopt;
  return parse_number(trim_white_space(text.substr(0, text.size() - unit.size())));
}

// Unlike number_before_unit, this allows no space before the unit: "5 px" is refused here and read
// as 5 there. Both compare the unit by exact case.
std::optional<float> number_then_unit(std::string_view text, std::string_view unit) {
  if (!text.ends_with(unit)) return std::nullopt;
  return parse_number(text.substr(0, text.size() - unit.size()));
}

// With percent_base 200 and em 16, "50%" gives 100, "2em" gives 32 and "7" gives 7. "2rem" also
// ends in "em", but the "2r" left over is not a number, so the result is nullopt.
std::optional<float> origin_length(std::string_view text, float percent_base, float em) {
  if (auto pct = number_then_unit(text, "%")) return *pct / 100.0f * percent_base;
  if (auto px = number_then_unit(text, "px")) return px;
  if (auto n = number_then_unit(text, "em")) return *n * em;
  return parse_number(text);
}

std::optional<float> number_dropping_px(std::string_view text) {
  text = trim_white_space(text);
  while (text.ends_with("px")) text.remove_suffix(2);
  return parse_number(text);
}

std::optional<float> absolute_unit_px(std::string_view unit, float number) {
  // Each divisor is the number of units in an inch of 96 px, so 12pt is 12 * 96 / 72 = 16 px.
  auto scaled = [number](float divisor) { return (number * 96.0f) / divisor; };
  if (unit == "px") return number;
  if (unit == "in") return number * 96.0f;
  if (unit == "pc") return scaled(6.0f);
  if (unit == "pt") return scaled(72.0f);
  if (unit == "cm") return scaled(2.54f);
  if (unit == "mm") return scaled(25.4f);
  if (unit == "q" || unit == "Q") return scaled(101.6f);
  return std::nullopt;
}

std::optional<float> parse_absolute_len(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  std::size_t unit_start = text.size();
  // Walks back from the end, so an exponent stays with the number: "1e3px" splits into "1e3" and
  // "px". A percent sign is collected as a unit too, and absolute_unit_px then refuses it.
  while (unit_start > 0 && (core_base::is_ascii_alpha(text[unit_start - 1]) ||
                            text[unit_start - 1] == '%')) {
    --unit_start;
  }
  std::string_view unit = text.substr(unit_start);
  // A bare number is no length here, not even "0".
  if (unit.empty()) return std::nullopt;
  auto number = parse_number(trim_white_space(text.substr(0, unit_start)));
  if (!number) return std::nullopt;
  return absolute_unit_px(core_base::to_ascii_lower(unit), *number);
}

}  // namespace core_css::values
