// WTF-8 texts read and written as UTF-16 code units (see core_js/front/text_units.h).
#include "core_js/front/text_units.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core_base/utf8.h"

namespace core_js::text_units {

namespace {

// Stands in for every malformed sequence in decode_at and for values above 10FFFF in append.
constexpr char32_t REPLACEMENT = 0xFFFD;

unsigned char byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Whether the three bytes at `i` are a lone surrogate whose second byte lies in [lo, hi].
bool surrogate_at(std::string_view s, std::size_t i, unsigned char lo, unsigned char hi) {
  // The length test comes first, so the short circuit keeps the three byte reads inside the view.
  // An index at or past the end simply gives false, which lets callers probe i + 3 without a check
  // of their own.
  return i + 3 <= s.size() && byte(s, i) == 0xED && byte(s, i + 1) >= lo && byte(s, i + 1) <= hi &&
         byte(s, i + 2) >= 0x80 && byte(s, i + 2) <= 0xBF;
}
bool high_at(std::string_view s, std::size_t i) { return surrogate_at(s, i, 0xA0, 0xAF); }
bool low_at(std::string_view s, std::size_t i) { return surrogate_at(s, i, 0xB0, 0xBF); }

// Does no checking: the callers have already matched the bytes with high_at or low_at. ED A0 BD
// gives D000 + 800 + 3D = D83D.
char32_t three_byte_value(std::string_view s, std::size_t i) {
  return ((byte(s, i) & 0x0Fu) << 12) | ((byte(s, i + 1) & 0x3Fu) << 6) | (byte(s, i + 2) & 0x3Fu);
}

void put(std::string& out, char32_t c) { core_base::append_wtf8(out, c); }

}  // namespace

// Needs pos < s.size(). Every path moves pos on by at least one byte, which is what ends the loops
// that call it until the text is used up.
char32_t decode_at(std::string_view s, std::size_t& pos) {
  const unsigned char b0 = byte(s, pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fall to the last branch together with stray
  // continuation bytes and leads above F4.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // surrogates (ED A0..BF) are allowed here
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // After F0 a second byte below 90 would be an overlong form of a value under 10000; after F4
    // one above 8F would pass 10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return REPLACEMENT;
  }
  std::size_t p = pos + 1;
  for (int i = 0; i < need; ++i, ++p) {
    if (p >= s.size() || byte(s, p) < (i == 0 ? lo : 0x80) || byte(s, p) > (i == 0 ? hi : 0xBF)) {
      // The offending byte is not consumed, so it is read afresh next time: E2 82 41 gives one
      // replacement and then the letter A.
      pos = p;
      return REPLACEMENT;
    }
    cp = (cp << 6) | (byte(s, p) & 0x3F);
  }
  pos = p;
  return cp;
}

std::u16string to_units(std::string_view s) {
  std::u16string out;
  // Enough for the whole result, as no sequence yields more units than it has bytes (four bytes
  // give two units).
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = decode_at(s, pos);
    if (c >= 0x10000) {
      // U+1F600 less 10000 is F600; its upper bits 3D give D83D and its low ten bits 200 give
      // DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Splits characters above U+FFFF just as to_units does, but keeps each unit in a 32-bit element.
std::u32string to_unit_chars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = decode_at(s, pos);
    if (c >= 0x10000) {
      out.push_back(0xD800 + ((c - 0x10000) >> 10));
      out.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) out.push_back(decode_at(s, pos));
  return out;
}

// Looks back at the end of `out`, so a pair that arrives as two separate calls still ends up as
// one four-byte character.
void append(std::string& out, char32_t c) {
  if (c > 0x10FFFF) c = REPLACEMENT;
  // The size test must precede the subtraction, which would wrap on a shorter string.
  if (is_low_surrogate(c) && out.size() >= 3 && high_at(out, out.size() - 3)) {
    const char32_t high = three_byte_value(out, out.size() - 3);
    out.resize(out.size() - 3);
    // D83D followed by DE00 gives 10000 + F400 + 200 = 1F600.
    c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
  }
  put(out, c);
}

std::string from_units(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (char16_t u : units) append(out, u);
  return out;
}

// Takes code points and surrogate units alike, since append joins a high unit with the low one
// after it.
std::string from_chars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append(out, c);
  return out;
}

std::size_t unit_length(std::string_view s) {
  // Counted as to_units reads the text, a malformed byte as one unit.
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    if (byte(s, pos) < 0x80) {
      ++pos;
      ++n;
      continue;
    }
    n += decode_at(s, pos) >= 0x10000 ? 2 : 1;
  }
  return n;
}

// An encoded surrogate can begin only with ED, so the search jumps from one such byte to the next.
bool has_split_pair(std::string_view s) {
  for (std::size_t i = s.find('\xED'); i != std::string_view::npos; i = s.find('\xED', i + 1))
    if (high_at(s, i) && low_at(s, i + 3)) return true;
  return false;
}

// Six bytes of a split pair become one four-byte character; all other bytes are copied unchanged,
// malformed ones included.
std::string join_split_pairs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (high_at(s, i) && low_at(s, i + 3)) {
      const char32_t high = three_byte_value(s, i), low = three_byte_value(s, i + 3);
      put(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
      i += 6;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// Looks only at the last three bytes of head and the first three of tail, so its cost does not
// grow with the texts.
bool splits_pair_at_join(std::string_view head, std::string_view tail) {
  return tail.size() >= 3 && byte(tail, 0) == 0xED && head.size() >= 3 && high_at(head, head.size() - 3) &&
         low_at(tail, 0);
}

namespace {

// Reads a text one code unit at a time.
struct UnitReader {
  std::string_view s;
  std::size_t pos;
  char16_t low = 0;  // the second half of a character above U+FFFF, when pending
  // Zero can mark "nothing pending" because a low half is at least DC00.
  bool next(char16_t& u) {
    if (low) {
      u = std::exchange(low, 0);
      return true;
    }
    if (pos >= s.size()) return false;
    const char32_t c = decode_at(s, pos);
    if (c < 0x10000) {
      u = static_cast<char16_t>(c);
    } else {
      u = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      low = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    return true;
  }
};

}  // namespace

// Orders by UTF-16 units without decoding, except where byte order and unit order can disagree.
int compare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  const unsigned char x = byte(a, i), y = byte(b, i);
  // Different lead bytes (equal leads give sequences of one length, ordered
  // by their bytes as by their units). Byte order is unit order unless one is
  // a four-byte lead and the other starts a unit from D800 up.
  if ((x >= 0xF0) == (y >= 0xF0) || std::min(x, y) < 0xED) return x < y ? -1 : 1;
  // U+E000 (EE 80 80) comes before U+10000 (F0 90 80 80) by bytes, but after it by units, as the
  // latter starts with D800. Only such cases are decoded, from the first difference on.
  UnitReader ra{a, i}, rb{b, i};
  while (true) {
    char16_t ua, ub;
    const bool ma = ra.next(ua), mb = rb.next(ub);
    if (!ma || !mb) return ma ? 1 : mb ? -1 : 0;
    if (ua != ub) return ua < ub ? -1 : 1;
  }
}

// Halves of a split pair count here as well, because each half is tested by itself.
bool has_lone_surrogate(std::string_view s) {
  for (std::size_t i = s.find('\xED'); i != std::string_view::npos; i = s.find('\xED', i + 1))
    if (surrogate_at(s, i, 0xA0, 0xBF)) return true;
  return false;
}

// Swaps each encoded surrogate for U+FFFD, also three bytes long, so the length stays the same and
// the reserved size fits exactly.
std::string well_formed(std::string_view s) {
  if (!has_lone_surrogate(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (surrogate_at(s, i, 0xA0, 0xBF)) {
      out += "\xEF\xBF\xBD";
      i += 3;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

}  // namespace core_js::text_units
