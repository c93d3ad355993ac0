/*
 * Converts between UTF-8, UTF-16 and code points, replacing malformed input with U+FFFD instead of
 * failing. decode_utf8_at is the core: loops over UTF-8 text call it with a position that it moves
 * forward by at least one byte, so they end on any input. append_wtf8 does the encoding, and
 * append_utf8 puts a surrogate check in front of it. Validation and counting skip ASCII runs eight
 * bytes at a time.
 */
#include "core_base/utf8.h"

#include <cstdint>
#include <cstring>

namespace core_base {

namespace {

// The length of the run of ASCII bytes of `text` from `pos`, found eight
// bytes at a time.
std::size_t ascii_run(std::string_view text, std::size_t pos) {
  const std::size_t start = pos;
  for (; pos + 8 <= text.size(); pos += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + pos, 8);
    // A set top bit marks a non-ASCII byte. The byte loop below then finds its place in the word,
    // and also covers a tail shorter than eight bytes. The mask is the same for each byte, so byte
    // order does not matter.
    if (w & 0x8080808080808080ULL) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos - start;
}

}  // namespace

char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Lead byte: length and the allowed range of the first continuation byte
  // (which excludes overlong forms, surrogates and values above U+10FFFF).
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or F5..FF is an error of its own, one byte long.
    ++pos;
    return REPLACEMENT_CHARACTER;
  }
  std::size_t p = pos + 1;
  for (int i = 0; i < need; ++i) {
    if (p >= n) {
      // The text ends inside a sequence: the bytes read so far become one U+FFFD.
      pos = p;
      return REPLACEMENT_CHARACTER;
    }
    unsigned char b = s[p];
    if (b < lo || b > hi) {
      pos = p;  // the offending byte starts the next sequence
      return REPLACEMENT_CHARACTER;
    }
    // Only the first continuation byte has a narrowed range.
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++p;
  }
  pos = p;
  return cp;
}

std::u32string decode_utf8(std::string_view text) {
  // Each character takes at least one byte: the result is sized for the
  // bytes, filled, then cut to the characters found.
  std::u32string out(text.size(), U'\0');
  char32_t* to = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (s[pos] < 0x80) {
      *to++ = s[pos++];
    } else {
      *to++ = decode_utf8_at(text, pos);
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = REPLACEMENT_CHARACTER;
  append_wtf8(out, cp);
}

void append_wtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF) cp = REPLACEMENT_CHARACTER;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view cps) {
  std::string out;
  // The ASCII prefix is narrowed byte for byte; only what follows goes through append_utf8.
  std::size_t ascii = 0;
  while (ascii < cps.size() && cps[ascii] < 0x80) ++ascii;
  out.resize(ascii);
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(cps[i]);
  if (ascii == cps.size()) return out;
  // This allows three bytes for each character after the prefix. Four-byte characters may still
  // make the string grow.
  out.reserve(cps.size() + (cps.size() - ascii) * 2);
  for (char32_t c : cps.substr(ascii)) append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos += ascii_run(text, pos);
    if (pos >= text.size()) break;
    std::size_t start = pos;
    char32_t c = decode_utf8_at(text, pos);
    // The decoder returns U+FFFD both for an error and for a genuine one, so the bytes consumed
    // must tell them apart. An error can take three bytes too, as F0 90 80 at the end of the text
    // does, hence the test of the lead byte.
    if (c == REPLACEMENT_CHARACTER) {
      // A genuine U+FFFD is the three bytes EF BF BD.
      if (pos - start != 3 || static_cast<unsigned char>(text[start]) != 0xEF) return false;
    }
  }
  return true;
}

std::string sanitize_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) append_utf8(out, decode_utf8_at(text, pos));
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = decode_utf8_at(text, pos);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D and the low ten bits 0x200 give
      // DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bound is tested before the next unit is read, so a high surrogate at the end counts as
    // lone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = combine_surrogates(c, text[i + 1]);
      ++i;
    }
    append_utf8(out, c);  // lone surrogates become U+FFFD
  }
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t pos = 0, n = 0;
  while (pos < text.size()) {
    const std::size_t run = ascii_run(text, pos);
    pos += run;
    n += run;
    if (pos >= text.size()) break;
    // Only the advance of pos matters here: a character or a malformed sequence counts as one.
    decode_utf8_at(text, pos);
    ++n;
  }
  return n;
}

}  // namespace core_base
