/*
 * Turns a double into the text that JavaScript's number-to-string conversion gives. Special values
 * are answered first, smaller integers go through a plain digit loop, and the rest is laid out
 * from the shortest round-trip digits, as a decimal or with an exponent.
 */
#include "core_js/front/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace core_js {

void append_number_text(std::string& out, double x) {
  if (x != x) {
    out += "NaN";
    return;
  }
  // Also true of -0.0, which therefore prints without a sign.
  if (x == 0) {
    out += '0';
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-Infinity" : "Infinity";
    return;
  }
  // Integers below 1e15 (most numbers scripts print) are their exact digits.
  if (std::fabs(x) < 1e15 && x == static_cast<double>(static_cast<std::int64_t>(x))) {
    const std::int64_t n = static_cast<std::int64_t>(x);
    std::uint64_t mag = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + mag % 10);
      mag /= 10;
    } while (mag != 0);
    if (n < 0) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
    return;
  }
  if (x < 0) {
    out += '-';
    x = -x;
  }
  // Shortest round-trip digits in scientific form "d.ddde±XX": the digits s
  // (k of them) and n, the position of the decimal point, so x = 0.s * 10^n.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  // Shortest round-trip digits of a double number at most 17, so they fit.
  char digits[24];
  int k = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[k++] = *p;
  int exp10 = 0;
  ++p;  // the 'e'
  std::from_chars(*p == '+' ? p + 1 : p, r.ptr, exp10);
  const int n = exp10 + 1;
  // 1.5e20 has digits "15" and n = 21, so 19 zeros follow; 1e21 has n = 22 and takes the exponent
  // form.
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // 123.45 has k = 5 and n = 3: "123", the point, "45".
    out.append(digits, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    // 0.00001 has n = -4, so four zeros precede the 1; 1e-7 has n = -6 and falls through to the
    // exponent form.
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out += 'e';
    out += n - 1 < 0 ? '-' : '+';
    out += std::to_string(std::abs(n - 1));
  }
}

std::string number_text(double x) {
  std::string out;
  append_number_text(out, x);
  return out;
}

}  // namespace core_js
