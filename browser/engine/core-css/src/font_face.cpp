// @font-face rules read from raw style-sheet text for the web-font loader.
#include <cmath>
#include <limits>

#include "core_base/utf8.h"
#include "core_css/stylesheet.h"
#include "stylesheet_internal.h"

namespace core_css {

using detail::trim;

namespace {

// Drops every leading and trailing quote of either kind without checking that they pair up, so
// "'A'" in mixed quotes gives A and a string of nothing but quotes gives an empty view.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

// Splits at `sep` where the parenthesis depth is 0. The final piece is kept
// only when it is not blank.
std::vector<std::string_view> split_paren_depth0(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Depth keeps separators inside parentheses from splitting: the ';' in
  // url(data:font/woff2;base64,AA) stays part of its declaration, and a ',' there stays part of
  // its source.
  long depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == sep && depth == 0) {
      // Blank pieces between two separators are kept here. Callers cope with them: read_body skips
      // a piece without a colon, and read_source gives nullopt for an empty item.
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view last = text.substr(start);
  if (!trim(last).empty()) out.push_back(last);
  return out;
}

// Keywords are searched in the lower-cased copy, but the text is cut from item at the same
// offsets, so URLs and font names keep their case.
std::optional<FontSource> read_source(std::string_view item) {
  std::string lower = core_base::to_ascii_lower(item);
  if (lower.starts_with("local(")) {
    // local(NAME): an installed font by its full or PostScript name.
    const std::size_t close = item.rfind(')');
    // The last ')' is taken, so a name with its own parentheses survives: local(Foo (Bold)) gives
    // Foo (Bold). The 6 is the length of "local(".
    if (close == std::string_view::npos || close < 6) return std::nullopt;
    FontSource src;
    src.local = std::string(strip_quotes(trim(item.substr(6, close - 6))));
    if (src.local.empty()) return std::nullopt;
    return src;
  }
  std::size_t url = lower.find("url(");
  if (url == std::string::npos) return std::nullopt;
  // Offset 4 skips "url(". For url("a.woff2") at position 0 the first ')' is at 13, so 9
  // characters are cut and a.woff2 remains once the quotes are gone.
  std::size_t close = item.find(')', url + 4);
  if (close == std::string_view::npos) return std::nullopt;
  FontSource src;
  src.url = std::string(strip_quotes(trim(item.substr(url + 4, close - url - 4))));
  std::size_t format = lower.find("format(", url);
  if (format != std::string::npos) {
    std::size_t fclose = item.find(')', format + 7);
    // A format( without its closing parenthesis leaves the format unset, yet the source itself is
    // still returned.
    if (fclose != std::string_view::npos) {
      src.format = core_base::to_ascii_lower(
          strip_quotes(trim(item.substr(format + 7, fclose - format - 7))));
    }
  }
  if (src.url.empty()) return std::nullopt;
  return src;
}

// The keywords must be the whole value, while a number is read from the first word only, so "100
// 900" gives 100. An empty or unparsable value falls back to 400.
std::int32_t read_weight(std::string_view raw) {
  std::string value = core_base::to_ascii_lower(trim(raw));
  if (value == "bold") return 700;
  if (value == "normal") return 400;
  // The first white-space-separated word.
  std::string_view v = value;
  std::size_t end = 0;
  // Steps by whole UTF-8 characters, so end never lands inside a multi-byte sequence and white
  // space outside ASCII can also end the word.
  while (end < v.size()) {
    std::size_t next = end;
    if (core_base::is_white_space(core_base::decode_utf8_at(v, next))) break;
    end = next;
  }
  if (end == 0) return 400;
  auto n = parse_number(v.substr(0, end));
  if (!n) return 400;
  float f = *n;
  // Casting NaN or an out-of-range float to an integer is undefined behaviour, so these cases are
  // settled before the cast. Fractions are cut toward zero: 450.9 gives 450.
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

std::optional<std::uint32_t> read_hex(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Checking after each digit keeps v below 2^36 even just after the multiplication, so the
    // 64-bit value cannot wrap however long the input is.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// A repeated descriptor replaces the earlier one, because each branch assigns its field afresh.
void read_body(std::string_view body, std::vector<FontFace>& out) {
  FontFace face;
  face.family.clear();
  for (auto piece : split_paren_depth0(body, ';')) {
    // Splitting at the first colon leaves later ones, such as the one in an absolute URL, inside
    // the value.
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = core_base::to_ascii_lower(trim(piece.substr(0, colon)));
    std::string_view value = piece.substr(colon + 1);
    if (name == "src") {
      // A later src starts a new list instead of adding to the old one. Items that read_source
      // rejects are skipped, and the rest keep their order.
      face.sources.clear();
      for (auto item : split_paren_depth0(value, ',')) {
        if (auto src = read_source(trim(item))) face.sources.push_back(std::move(*src));
      }
    } else if (name == "font-family") {
      // The inner trim exposes the quotes, and the outer one removes blanks that stood inside
      // them.
      face.family = std::string(trim(strip_quotes(trim(value))));
    } else if (name == "font-style") {
      face.style = core_base::to_ascii_lower(trim(value));
    } else if (name == "font-weight") {
      face.weight = read_weight(value);
    } else if (name == "unicode-range") {
      face.unicode_ranges = parse_unicode_range(value);
    }
  }
  // A face without a family name or without one usable source is dropped.
  if (!face.family.empty() && !face.sources.empty()) out.push_back(std::move(face));
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> parse_unicode_range(std::string_view value) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = value.find(',', start);
    std::string_view raw =
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Upper-casing lets "u+" match the prefix test below.
    std::string piece = core_base::to_ascii_upper(trim(raw));
    if (piece.size() >= 2 && piece.starts_with("U+")) {
      std::string r = piece.substr(2);
      std::optional<std::uint32_t> lo;
      std::optional<std::uint32_t> hi;
      std::size_t dash = r.find('-');
      if (dash != std::string::npos) {
        lo = read_hex(trim(std::string_view(r).substr(0, dash)));
        hi = read_hex(trim(std::string_view(r).substr(dash + 1)));
      } else if (r.find('?') != std::string::npos) {
        std::string a = r;
        std::string b = r;
        for (char& c : a) c = c == '?' ? '0' : c;
        for (char& c : b) c = c == '?' ? 'F' : c;
        lo = read_hex(a);
        hi = read_hex(b);
      } else {
        lo = hi = read_hex(trim(r));
      }
      // Both ends are inclusive. A piece that is malformed, reversed or above 10FFFF is skipped
      // without affecting its neighbours.
      if (lo && hi && *lo <= 0x10FFFF && *hi <= 0x10FFFF && *hi >= *lo) out.emplace_back(*lo, *hi);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::vector<FontFace> extract_font_faces(std::string_view css) {
  std::vector<FontFace> out;
  std::string text = strip_comments(css);
  std::string lower = core_base::to_ascii_lower(text);
  std::size_t p = 0;
  for (;;) {
    // The search runs on the lower-cased copy and its offsets are used in text, so both strings
    // must keep the same length.
    std::size_t at = lower.find("@font-face", p);
    if (at == std::string::npos) break;
    std::size_t open = text.find('{', at);
    if (open == std::string::npos) break;
    const std::size_t close = detail::matching_brace(text, open);
    // An unclosed block ends the scan, and faces collected before it are still returned.
    if (close == std::string::npos) break;
    read_body(std::string_view(text).substr(open + 1, close - open - 1), out);
    p = close + 1;
  }
  return out;
}

}  // namespace core_css
