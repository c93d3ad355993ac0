/*
 * Decodes percent triplets to raw bytes and encodes single code points by a chosen set. Both
 * encoding functions ask in_encode_set first: a code point outside the set is written as it is,
 * and one inside becomes UTF-8 and then one upper-case triplet per byte. Since "%" is in none of
 * the sets, triplets already in the input survive encoding unchanged. No state is kept between
 * calls.
 */
#include "core_url/percent.h"

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_url::percent {
namespace {

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  char lower = core_base::ascii_lower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

bool in_query_set(char32_t cp) {
  return cp == ' ' || cp == '"' || cp == '#' || cp == '<' || cp == '>';
}

bool in_path_only(char32_t cp) {
  return cp == '?' || cp == '^' || cp == '`' || cp == '{' || cp == '}';
}

bool in_userinfo_only(char32_t cp) {
  switch (cp) {
    case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

// URL Standard, 1.3: the C0 control percent-encode set and those built on it.
bool in_encode_set(char32_t cp, EncodeSet set) {
  if (cp < 0x20 || cp > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    // Not built on the query set: "#" stays literal in a fragment, while "`" is added.
    case EncodeSet::Fragment:
      return cp == ' ' || cp == '"' || cp == '<' || cp == '>' || cp == '`';
    case EncodeSet::Query:
      return in_query_set(cp);
    case EncodeSet::SpecialQuery:
      return in_query_set(cp) || cp == '\'';
    case EncodeSet::Path:
      return in_query_set(cp) || in_path_only(cp);
    case EncodeSet::Userinfo:
      return in_query_set(cp) || in_path_only(cp) || in_userinfo_only(cp);
  }
  return true;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A triplet needs two more bytes, so "%4" at the end is copied unchanged, as is "%zz"; "%41"
    // gives 4 * 16 + 1 = 65, "A".
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      int high = hex_value(bytes[i + 1]);
      int low = hex_value(bytes[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(bytes[i]);
  }
  return out;
}

void append_percent_encoded(std::string& out, char32_t cp, EncodeSet set) {
  if (!in_encode_set(cp, set)) {
    out.push_back(static_cast<char>(cp));  // only ASCII is outside every set
    return;
  }
  std::string utf8;
  core_base::append_utf8(utf8, cp);
  // Unsigned, so the shift gives an index from 0 to 15. U+00E9 is C3 A9 in UTF-8 and comes out as
  // "%C3%A9".
  for (unsigned char byte : utf8) {
    out.push_back('%');
    out.push_back(HEX_UPPER[byte >> 4]);
    out.push_back(HEX_UPPER[byte & 0xF]);
  }
}

std::string percent_encode_char(char32_t cp, EncodeSet set) {
  std::string out;
  append_percent_encoded(out, cp, set);
  return out;
}

}  // namespace core_url::percent
