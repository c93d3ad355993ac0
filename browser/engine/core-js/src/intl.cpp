// Fixed-locale number text (American English, Latin digits).
#include "core_js/intl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace core_js::intl {

// Rounds to max_fraction digits, drops trailing zeros, pads back to min_fraction and groups the
// integer part. With limits 2 and 3, 1234.5 goes from "1234.500" through "5" and "50" to
// "1,234.50".
std::string format_number(double x, int min_fraction, int max_fraction) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "\xE2\x88\x9E" : "-\xE2\x88\x9E";
  max_fraction = std::clamp(max_fraction, 0, 20);
  min_fraction = std::clamp(min_fraction, 0, 20);
  // Fixed notation of the exact value: up to 309 integer digits.
  std::vector<char> buf(400);
  // The absolute value is printed so that the grouping loop sees digits only; the sign is added
  // later. At most 309 + 1 + 20 characters fit easily in the buffer.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, max_fraction);
  std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string fraction(point == std::string_view::npos ? std::string_view() : text.substr(point + 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.size() < static_cast<std::size_t>(min_fraction)) fraction.resize(static_cast<std::size_t>(min_fraction), '0');
  std::string out = x < 0 ? "-" : "";
  for (std::size_t k = 0; k < whole.size(); ++k) {
    // A comma goes in where the digits left are a multiple of three: in "1234567" before 2 and 5.
    if (k > 0 && (whole.size() - k) % 3 == 0) out += ',';
    out += whole[k];
  }
  if (!fraction.empty()) out += '.' + fraction;
  return out;
}

}  // namespace core_js::intl
