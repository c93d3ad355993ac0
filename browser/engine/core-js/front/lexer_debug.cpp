// Debug forms of tokens and of their payloads.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "core_base/float_text.h"
#include "core_base/utf8.h"
#include "core_js/front/lexer.h"

namespace core_js::lexer {

namespace {

// One inclusive range of code points. needs_escape searches the table by binary search, so its
// ranges must stay in ascending order and must not overlap.
struct EscapeRange {
  std::uint32_t first;
  std::uint32_t last;
};

#include "debug_escape_table.inc"

// Printable ASCII answers at once. For the rest, upper_bound finds the first range that starts
// past cp, so only the range before it can hold cp. With ranges 5-9 and 20-30, cp 12 lands on the
// second, steps back to 5-9 and is not inside.
bool needs_escape(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return false;
  auto it = std::upper_bound(std::begin(DEBUG_ESCAPE_RANGES), std::end(DEBUG_ESCAPE_RANGES),
                             static_cast<std::uint32_t>(cp),
                             [](std::uint32_t v, const EscapeRange& r) { return v < r.first; });
  // cp lies below the first range; stepping back from here would leave the table.
  if (it == std::begin(DEBUG_ESCAPE_RANGES)) return false;
  --it;
  return static_cast<std::uint32_t>(cp) <= it->last;
}

// Each item is quoted and escaped on its own, so a comma inside an item cannot pass for a
// separator. An empty list gives [].
void append_list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_debug_string(out, items[i]);
  }
  out += ']';
}

}  // namespace

void append_debug_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      if (b == '"' || b == '\\') out += '\\';
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // decode_utf8_at moves i past the sequence, so the start is kept to copy the original bytes
    // when no escape is needed.
    const std::size_t start = i;
    const char32_t cp = core_base::decode_utf8_at(text, i);
    switch (cp) {
      // These continue the while loop, not the switch, and so skip the needs_escape test below.
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (needs_escape(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
}

void append_debug_number(std::string& out, double v) {
  const double mag = std::fabs(v);
  if (std::isnan(v) || std::isinf(v) || mag == 0.0 || (mag >= 1e-4 && mag < 1e16)) {
    // Plain decimal, with ".0" when integral: 1.0, 0.5, -0.0, inf, NaN.
    const std::string plain = core_base::double_text(v);
    out += plain;
    // The finite test keeps inf and NaN from gaining a ".0".
    if (std::isfinite(v) && plain.find('.') == std::string::npos) out += ".0";
    return;
  }
  // Exponent form from the shortest round-trip digits: 1e16, 1.5e-5.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_at = sci.find('e');
  std::string_view mant = sci.substr(0, e_at);
  // Drops trailing zeros and then a bare point, but stops there so that zeros of the integer part
  // survive.
  while (mant.size() > 1 && (mant.back() == '0' || mant.back() == '.')) {
    const bool was_point = mant.back() == '.';
    mant.remove_suffix(1);
    if (was_point) break;
  }
  int exp10 = 0;
  // from_chars rejects a leading '+', so it is stepped over. Parsing to an int also drops the zero
  // padding: "1.5e-05" gives -5 and prints as 1.5e-5.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  out += mant;
  out += 'e';
  out += std::to_string(exp10);
}

// Limbs are least significant first. Each pass divides the whole number by ten in place, hence the
// copy, and yields one digit from the right. {0, 1} is 2^64: the first pass gives '6' and empties
// the top limb, which is then dropped.
std::string limbs_text(std::vector<std::uint64_t> limbs) {
  std::string s;
  while (!limbs.empty()) {
    unsigned __int128 rem = 0;
    for (std::size_t i = limbs.size(); i-- > 0;) {
      // rem is below 10, so cur is below 10 * 2^64 and the quotient fits one limb again.
      const unsigned __int128 cur = (rem << 64) | limbs[i];
      limbs[i] = static_cast<std::uint64_t>(cur / 10);
      rem = cur % 10;
    }
    s += static_cast<char>('0' + static_cast<int>(rem));
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  // An empty vector never enters the loop, yet must still print a digit.
  if (s.empty()) s.push_back('0');
  std::reverse(s.begin(), s.end());
  return s;
}

std::string int128_text(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Negating the smallest value directly would overflow. Adding 1 first keeps it in range: -2^127
  // becomes 2^127 - 1, and the unsigned + 1 restores 2^127.
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string s;
  while (u) {
    s += static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  }
  if (negative) s += '-';
  std::reverse(s.begin(), s.end());
  return s;
}

void append_debug(std::string& out, const Token& t) {
  if (const auto* v = t.as<Token::Identifier>()) {
    out += "Identifier(";
    append_debug_string(out, v->text);
  } else if (const auto* k = t.as<Token::Keyword>()) {
    out += "Keyword(";
    append_debug_string(out, k->text);
  } else if (const auto* n = t.as<Token::Number>()) {
    out += "Number(";
    append_debug_number(out, n->value);
  } else if (const auto* b = t.as<Token::BigInt>()) {
    out += "BigInt(";
    // A non-empty wide takes precedence over value.
    out += b->wide.empty() ? int128_text(b->value) : limbs_text(b->wide);
  } else if (const auto* s = t.as<Token::String>()) {
    out += "String(";
    append_debug_string(out, s->value);
  } else if (const auto* p = t.as<Token::Punctuator>()) {
    out += "Punctuator(";
    append_debug_string(out, p->text);
  } else if (const auto* r = t.as<Token::Regex>()) {
    out += "Regex(";
    append_debug_string(out, r->body);
    out += ", ";
    append_debug_string(out, r->flags);
  } else if (const auto* tpl = t.as<Token::Template>()) {
    out += "Template(";
    append_list(out, tpl->cooked);
    out += ", ";
    append_list(out, tpl->raw);
    out += ", ";
    append_list(out, tpl->subs);
  } else {
    // Reached by a token that matches no kind above; it has no payload, so it returns before the
    // closing parenthesis.
    out += "Eof";
    return;
  }
  out += ')';
}

std::string debug_text(const Token& t) {
  std::string out;
  append_debug(out, t);
  return out;
}

}  // namespace core_js::lexer
