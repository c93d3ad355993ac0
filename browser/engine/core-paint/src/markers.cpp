// List marker texts.
#include "core_paint/markers.h"

#include <algorithm>
#include <limits>

#include "core_base/text.h"
#include "core_css/counter_style.h"

namespace core_paint {

// Letters act as digits 1 to 26 with no zero, hence the subtraction before each division. They
// come out last letter first and are reversed: 28 gives e = 27, so 'b', then value 1 gives 'a',
// making "ab". Zero gives an empty string.
std::string alpha_marker(std::uint64_t value, bool upper) {
  std::string out;
  if (value == 0) return out;
  const char base = upper ? 'A' : 'a';
  for (;;) {
    const std::uint64_t e = value - 1;
    out += static_cast<char>(base + static_cast<char>(e % 26));
    if (e < 26) break;
    value = e / 26;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Greedy subtraction, which needs the table in descending order with pairs such as "cm" among the
// entries: 1994 becomes "mcmxciv". From 4000 up the result is decimal digits.
std::string roman_marker(std::uint64_t value, bool upper) {
  if (value >= 4000) return std::to_string(value);
  static constexpr std::pair<std::uint64_t, const char*> TABLE[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
  };
  std::string out;
  for (const auto& [v, s] : TABLE) {
    while (value >= v) {
      out += s;
      value -= v;
    }
  }
  if (upper) out = core_base::to_ascii_upper(out);
  return out;
}

// Zero has no marker. The styles named here get a trailing '.', while other names go to the
// counter-style lookup, whose result is returned as it is.
std::optional<std::string> format_list_marker(std::uint64_t value, std::string_view style) {
  if (value == 0) return std::nullopt;
  std::string text;
  if (style == "decimal") {
    text = std::to_string(value);
  } else if (style == "decimal-leading-zero") {
    text = value < 10 ? std::string(1, '0') + std::to_string(value) : std::to_string(value);
  } else if (style == "lower-alpha" || style == "lower-latin") {
    text = alpha_marker(value, false);
  } else if (style == "upper-alpha" || style == "upper-latin") {
    text = alpha_marker(value, true);
  } else if (style == "lower-roman") {
    text = roman_marker(value, false);
  } else if (style == "upper-roman") {
    text = roman_marker(value, true);
  } else {
    // Clamped first, so that a huge value does not turn negative in the cast.
    const auto v = static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
    return core_css::cascade::counter_style_marker(style, v);
  }
  text.push_back('.');
  return text;
}

}  // namespace core_paint
