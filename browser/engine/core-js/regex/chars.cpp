// Character predicates behind \d \s \w and \p{...}.
#include <cstdint>

#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_js/regex/regex.h"

namespace core_js::regex {

namespace {

// Tests one code point at a time against the shorthand class escapes and against a fixed set of
// symbol ranges, with the upper-case escapes computed as the plain negation of the lower-case
// ones.
bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// ASCII is settled by the two comparisons; the table lookup runs only from 0x80 up.
bool is_space(char32_t c) { return in(c, 0x09, 0x0D) || c == 0x20 || (c >= 0x80 && core_base::is_white_space(c)); }

bool is_word(char32_t c) { return core_base::is_ascii_alnum(c) || c == '_'; }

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
      // An unknown letter matches nothing, whether it is upper or lower case.
      return false;
  }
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
      // Both ends are included: 0xA6 matches here, 0xA7 does not, and 0xA8 was already taken by
      // the switch.
      return in(c, 0xA2, 0xA6) || in(c, 0xAE, 0xB1) || in(c, 0x20A0, 0x20BF) || in(c, 0x2190, 0x2BFF) ||
             in(c, 0x1F300, 0x1FAFF);
  }
}

}  // namespace core_js::regex
