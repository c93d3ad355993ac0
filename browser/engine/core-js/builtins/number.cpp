// parseInt's digit reader and the Number, Boolean and BigInt natives that never
// run script (ECMAScript 19.2.5, 21.1.3, 21.2.3, 20.3).
#include "core_js/builtins/number_natives.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/values/bigint.h"
#include "core_js/values/native_conversions.h"
#include "core_js/values/vm.h"
#include "builtins_internal.h"

namespace core_js::vm {

namespace {

constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The value of an ASCII digit or letter in radixes up to 36; 99 for any other character.
std::uint32_t digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A' + 10);
  return 99;
}

// A radix argument clamped to 0..4294967295 and truncated; NaN gives 0.
std::uint32_t radix_of(const Value& v) {
  const double r = v.to_number();
  if (!(r > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(r, 4294967295.0));
}

// The exact decimal digits of a non-negative integral double in `radix`.
// Below 2^64 through one 64-bit word; above it the double is m * 2^e exactly,
// held in 32-bit limbs and divided down digit by digit.
std::string integer_digits(double whole, std::uint32_t radix) {
  std::string out;
  if (whole < 18446744073709551616.0) {
    auto n = static_cast<std::uint64_t>(whole);
    do {
      out += DIGITS[n % radix];
      n /= radix;
    } while (n != 0);
  } else {
    int exponent = 0;
    const double mantissa = std::frexp(whole, &exponent);  // whole = mantissa * 2^exponent
    auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    const int shift = exponent - 53;  // positive here
    std::vector<std::uint32_t> limbs(static_cast<std::size_t>(shift / 32 + 3), 0);
    const auto word = static_cast<std::size_t>(shift / 32);
    const int bit = shift % 32;
    const unsigned __int128 placed = static_cast<unsigned __int128>(m) << bit;
    for (std::size_t k = 0; k < 3 && word + k < limbs.size(); ++k)
      limbs[word + k] = static_cast<std::uint32_t>(placed >> (32 * k));
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    while (!limbs.empty()) {
      std::uint64_t rest = 0;
      for (std::size_t k = limbs.size(); k-- > 0;) {
        const std::uint64_t cur = (rest << 32) | limbs[k];
        limbs[k] = static_cast<std::uint32_t>(cur / radix);
        rest = cur % radix;
      }
      out += DIGITS[rest];
      while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// x in plain decimal with `digits` fraction digits, rounded from its exact
// value, ties to even.
std::string fixed_digits(double x, int digits) {
  std::string buf(static_cast<std::size_t>(digits) + 330, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, digits);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

// The exact decimal digits of x cut after `digits` fraction digits, when the
// cut drops exactly one 5 (an exact tie), rounded away from zero; nothing
// otherwise. A double's exact expansion ends within 1,074 fraction digits.
std::optional<std::string> tie_away_from_zero(double x, std::uint32_t digits) {
  if (digits >= 1074) return std::nullopt;
  std::string exact = fixed_digits(x, 1075);
  const std::size_t cut = exact.find('.') + 1 + digits;
  if (exact[cut] != '5' || exact.find_first_not_of('0', cut + 1) != std::string::npos) return std::nullopt;
  exact.resize(digits == 0 ? cut - 1 : cut);
  std::size_t k = exact.size();
  while (k-- > 0) {
    if (exact[k] == '.') continue;
    if (exact[k] == '-') break;
    if (exact[k] != '9') {
      ++exact[k];
      return exact;
    }
    exact[k] = '0';
  }
  exact.insert(exact[0] == '-' ? 1 : 0, 1, '1');  // 9.95 -> 10.0
  return exact;
}

NativeResult fixed_body(const Value& self, std::span<const Value> args) {
  double d = arg(args, 0).to_number();
  d = std::isnan(d) || d < 0 ? 0 : std::trunc(d);
  if (d > MAX_FIXED_DIGITS)
    return std::unexpected(error_value("RangeError", "toFixed() digits argument must be between 0 and 65535"));
  return Value::string(fixed_text(self.to_number(), static_cast<std::uint32_t>(d)));
}

}  // namespace

double parse_int(std::string_view text, std::uint32_t radix) {
  text = core_base::trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (radix == 16 && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  double value = 0;
  std::size_t n = 0;
  for (; n < text.size() && digit_value(text[n]) < radix; ++n) value = value * radix + digit_value(text[n]);
  if (n == 0) return NAN;
  return negative ? -value : value;
}

std::string fixed_text(double x, std::uint32_t digits) {
  // From 1e21 up the text is the number's own (with an exponent).
  if (!std::isfinite(x) || std::fabs(x) >= 1e21) return fmt_number(x);
  if (x == 0) x = 0;  // negative zero shows as zero
  // An exact tie at the last digit goes away from zero; everything else is
  // rounded from the exact binary value of x, ties to even. The product x * 10^d
  // is rounded, so it only picks the candidates; the exact digits decide.
  const double h = x * std::pow(10.0, static_cast<double>(digits));
  if (std::fabs(std::fabs(h - std::trunc(h)) - 0.5) < 0.01 || std::fabs(h) >= 17592186044416.0) {
    if (auto away = tie_away_from_zero(x, digits)) return *away;
  }
  return fixed_digits(x, static_cast<int>(digits));
}

std::string radix_text(double x, std::uint32_t radix) {
  if (!std::isfinite(x)) return fmt_number(x);
  const double magnitude = std::fabs(x);
  const double whole = std::floor(magnitude);
  std::string out = x < 0 ? "-" : "";
  out += integer_digits(whole, radix);
  double fraction = magnitude - whole;
  if (fraction > 0) {
    out += '.';
    for (int k = 0; k < 20 && fraction > 0; ++k) {
      fraction *= radix;
      const double digit = std::floor(fraction);
      out += DIGITS[static_cast<int>(digit)];
      fraction -= digit;
    }
  }
  return out;
}

NativeResult number_to_fixed(const Value& self, std::span<const Value> args) {
  return guard_allocation("Invalid string length", [&] { return conv::with_converted_args(&fixed_body, self, args, "N"); });
}

namespace {

NativeResult to_string_body(const Value& self, std::span<const Value> args) {
  const double x = self.to_number();
  if (args.empty() || args[0].is_undefined()) return Value::string(fmt_number(x));
  const std::uint32_t radix = radix_of(args[0]);
  if (radix == 10 || radix < 2 || radix > 36) return Value::string(fmt_number(x));
  return Value::string(radix_text(x, radix));
}

}  // namespace

NativeResult number_to_string(const Value& self, std::span<const Value> args) {
  return conv::with_converted_args(&to_string_body, self, args, "N");
}

NativeResult number_is_nan(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  return Value::boolean(v.is_number() && std::isnan(v.as_number()));
}

NativeResult number_is_integer(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  return Value::boolean(v.is_number() && std::isfinite(v.as_number()) && std::trunc(v.as_number()) == v.as_number());
}

NativeResult number_is_safe_integer(const Value& self, std::span<const Value> args) {
  if (!number_is_integer(self, args)->is_true()) return Value::boolean(false);
  return Value::boolean(std::fabs(args[0].as_number()) <= 9007199254740991.0);
}

NativeResult bigint_to_string(const Value& self, std::span<const Value> args) {
  const Value v = self.is_bigint() ? self : Value::bigint(0);
  std::uint32_t radix = 10;
  if (!args.empty() && !args[0].is_undefined()) radix = radix_of(args[0]);
  if (radix < 2 || radix > 36)
    return std::unexpected(error_value("RangeError", "toString() radix must be between 2 and 36"));
  return Value::string(bigint::to_string(v, radix));
}

NativeResult boolean_call(const Value&, std::span<const Value> args) { return Value::boolean(arg(args, 0).truthy()); }

NativeResult boolean_construct(const Value&, std::span<const Value> args) {
  return make_object(BorrowedPairs{{"__primitive__", Value::boolean(arg(args, 0).truthy())},
                                   {"__class__", Value::string("Boolean")}});
}

}  // namespace core_js::vm
