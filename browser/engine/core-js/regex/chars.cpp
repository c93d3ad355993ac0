// Character predicates behind \d \s \w and \p{...}.
#include <cstdint>

#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_js/regex/regex.h"

namespace core_js::regex {

namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

bool is_space(char32_t c) { return in(c, 0x09, 0x0D) || c == 0x20 || (c >= 0x80 && core_base::is_white_space(c)); }

bool is_word(char32_t c) { return core_base::is_ascii_alnum(c) || c == '_'; }

bool is_punctuation(char32_t c) {
  return in(c, 0x21, 0x2F) || in(c, 0x3A, 0x40) || in(c, 0x5B, 0x60) || in(c, 0x7B, 0x7E) || c == 0xA1 ||
         c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 || c == 0xBB || c == 0xBF || in(c, 0x2010, 0x2027) ||
         in(c, 0x2030, 0x205E) || in(c, 0x3001, 0x3003) || in(c, 0xFF01, 0xFF0F);
}

bool named_prop_matches(std::string_view n, char32_t c) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view x : names)
      if (n == x) return true;
    return false;
  };
  if (is({"C", "Cc", "Other", "Control"})) return in(c, 0x00, 0x1F) || in(c, 0x7F, 0x9F);
  if (is({"L", "Letter", "Alpha", "Alphabetic"}))
    return core_base::is_ascii_alpha(c) || (c >= 0xAA && core_base::is_alphabetic(c));
  if (is({"N", "Nd", "digit", "Number", "Decimal_Number"}))
    return core_base::is_ascii_digit(c) || (c >= 0xB2 && core_base::is_numeric(c));
  if (is({"P", "punct", "Punctuation"})) return is_punctuation(c);
  if (is({"S", "Symbol"})) return is_unicode_symbol(c);
  if (is({"Lu", "Uppercase", "Uppercase_Letter"}))
    return in(c, 'A', 'Z') || (c >= 0x80 && core_base::is_uppercase(c));
  if (is({"Ll", "Lowercase", "Lowercase_Letter"}))
    return in(c, 'a', 'z') || (c >= 0x80 && core_base::is_lowercase(c));
  if (is({"Lt", "Titlecase_Letter"})) return c >= 0x80 && core_base::is_uppercase(c) && core_base::is_lowercase(c);
  if (is({"Zs", "space", "White_Space", "Space_Separator"})) return is_space(c);
  if (is({"Any", "Assigned"})) return true;
  if (n == "ASCII") return c <= 0x7F;
  return false;
}

}  // namespace

bool class_escape_matches(char letter, char32_t c) {
  switch (letter) {
    case 'd':
      return core_base::is_ascii_digit(c);
    case 'D':
      return !core_base::is_ascii_digit(c);
    case 'w':
      return is_word(c);
    case 'W':
      return !is_word(c);
    case 's':
      return is_space(c);
    case 'S':
      return !is_space(c);
    default:
      return false;
  }
}

bool unicode_prop_matches(std::string_view name, char32_t c) {
  std::size_t eq = name.find('=');
  if (eq == std::string_view::npos) return named_prop_matches(name, c);
  std::string_view key = name.substr(0, eq);
  if (key != "gc" && key != "General_Category") return false;
  return named_prop_matches(name.substr(eq + 1), c);
}

bool is_unicode_symbol(char32_t c) {
  switch (c) {
    case '$':
    case '+':
    case '<':
    case '=':
    case '>':
    case '^':
    case 0x60:
    case '|':
    case '~':
    case 0xA8:
    case 0xA9:
    case 0xAC:
      return true;
    default:
      return in(c, 0xA2, 0xA6) || in(c, 0xAE, 0xB1) || in(c, 0x20A0, 0x20BF) || in(c, 0x2190, 0x2BFF) ||
             in(c, 0x1F300, 0x1FAFF);
  }
}

}  // namespace core_js::regex
