/*
 * Writes floats and doubles in plain decimal, without an exponent. std::to_chars gives the
 * shortest digits that read back as the same value in the argument's own type, and append_impl
 * then places the decimal point by adding zeros or splitting the digits. NaN and the infinities
 * are written as words.
 */
#include "core_base/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace core_base {

namespace {
template <typename F>
void append_impl(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // Shortest round-trip digits (scientific form), then written out in plain
  // decimal: 1e20f is "100000000000000000000", not its exact binary value.
  char buf[64];
  // The longest shortest-form double takes 24 characters, so the buffer suffices and r.ec is not
  // consulted.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e_pos = sci.find('e');
  std::string_view mant = sci.substr(0, e_pos);
  int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) {
    out.push_back('-');
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  // Value = 0.digits * 10^(exp10 + 1); the decimal point goes after `point` digits.
  int point = exp10 + 1;
  // 0.0015 has digits "15" and exponent -3, so point is -2 and two zeros follow "0.". 1500 has
  // point 4 and takes the next branch, which adds two zeros.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 has digits "125" and point 2, split into "12" and "5".
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
}
}  // namespace

void append_float_text(std::string& out, float v) { append_impl(out, v); }
void append_double_text(std::string& out, double v) { append_impl(out, v); }

std::string float_text(float v) {
  std::string s;
  append_impl(s, v);
  return s;
}

std::string double_text(double v) {
  std::string s;
  append_impl(s, v);
  return s;
}

}  // namespace core_base
