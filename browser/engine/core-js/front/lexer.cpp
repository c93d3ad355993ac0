// The JavaScript lexer. Its rules (keyword set, the escape table, the
// regular-expression rule, what is skipped) are this engine's own and only partly follow ECMAScript's lexical grammar (ECMA-262 section 12).
#include "core_js/front/lexer.h"
#include "core_js/front/text_units.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"
#include "core_js/front/huge_pages.h"
#include "lexer_chars.h"

namespace core_js::lexer {

template <typename Unit>
std::uint32_t scan_interpolation_nesting(const Unit* c, std::size_t n, std::size_t& i, std::string& out);

namespace {

constexpr std::array<std::string_view, 38> KEYWORDS = {
    "var",    "let",      "const", "function", "return",  "if",     "else",       "for",
    "while",  "do",       "break", "continue", "true",    "false",  "null",       "undefined",
    "new",    "typeof",   "instanceof", "this", "class",  "extends", "super",     "import",
    "export", "default",  "throw", "try",      "catch",   "finally", "switch",    "case",
    "void",   "delete",   "in",    "yield",    "async",   "await"};

// For each first letter, the KEYWORDS indexes starting with it, one bit each.
constexpr std::array<std::uint64_t, 26> KEYWORDS_BY_FIRST = [] {
  std::array<std::uint64_t, 26> by_first{};
  for (std::size_t k = 0; k < KEYWORDS.size(); ++k) by_first[KEYWORDS[k][0] - 'a'] |= std::uint64_t{1} << k;
  return by_first;
}();

bool is_keyword_text(std::string_view w) {
  // Every keyword is 2 to 10 lower-case ASCII letters.
  if (w.size() < 2 || w.size() > 10 || w[0] < 'a' || w[0] > 'y') return false;
  for (std::uint64_t m = KEYWORDS_BY_FIRST[w[0] - 'a']; m != 0; m &= m - 1) {
    const std::string_view k = KEYWORDS[std::countr_zero(m)];
    if (k.size() == w.size() && k == w) return true;
  }
  return false;
}

// Whether every non-ASCII sequence of `source` decodes to the code point it
// spells, so that lexing its bytes sees the same code points as decoding it would.
// ASCII bytes are passed over without a call.
bool is_clean_utf8(std::string_view source) {
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const std::size_t n = source.size();
  for (std::size_t i = 0; i < n;) {
    if (i + 32 <= n) {  // thirty-two ASCII bytes at once
      std::uint64_t w[4];
      std::memcpy(w, s + i, 32);
      if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0) {
        i += 32;
        continue;
      }
    }
    if (i + 8 <= n) {  // eight ASCII bytes at once
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (core_base::decode_utf8_at(source, i) == core_base::REPLACEMENT_CHARACTER &&
        (i - start != 3 || s[start] != 0xEF))
      return false;
  }
  return true;
}

// The ASCII bytes that continue a name (letters, digits, '$', '_'); false for
// every byte from 0x80.
constexpr std::array<bool, 256> ASCII_NAME_CHAR = [] {
  std::array<bool, 256> name{};
  for (int c = 0; c < 0x80; ++c) {
    name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
  }
  return name;
}();

// How a token may start, by its first byte, for the lexer's fast paths: an ASCII
// name start (letters, '$', '_') is always a word; a punctuator's first byte other
// than '/' (a comment or a regular expression) and '.' (a number) is always a
// punctuator. Every other byte takes the full sequence of rules.
enum class Start : unsigned char { OTHER, NAME, PUNCT };
constexpr std::array<Start, 256> START_OF = [] {
  std::array<Start, 256> start{};
  for (int c = 0; c < 0x80; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') start[c] = Start::NAME;
  }
  for (const char* p = "><=!*&|?+-%^~:;,(){}[]"; *p; ++p) start[static_cast<unsigned char>(*p)] = Start::PUNCT;
  return start;
}();

// Hexadecimal value of cps[from, to), or -1 when it is empty, holds a non-digit
// or exceeds U+10FFFF (checked digit by digit, so long inputs never overflow).
long hex_code_point(const unsigned char* cps, std::size_t from, std::size_t to) {
  if (from >= to) return -1;
  long v = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (!is_hex_digit(cps[i])) return -1;
    v = v * 16 + hex_value(cps[i]);
    if (v > 0x10FFFF) return -1;
  }
  return v;
}

// Length of the punctuator at c[i] (0 when none). Longest match, which is what
// trying the ordered punctuator list gives, except that "?." is passed over
// before a decimal digit.
std::size_t punct_length(const unsigned char* c, std::size_t i, std::size_t n) {
  char32_t a, b, d, e;
  if (i + 4 <= n) {  // away from the end, without a bound check per character
    a = c[i], b = c[i + 1], d = c[i + 2], e = c[i + 3];
  } else {
    auto at = [&](std::size_t k) -> char32_t { return i + k < n ? c[i + k] : 0; };
    a = at(0), b = at(1), d = at(2), e = at(3);
  }
  switch (a) {
    case '>':
      if (b == '>' && d == '>' && e == '=') return 4;
      if (b == '>' && d == '>') return 3;
      if (b == '>' && d == '=') return 3;
      if (b == '=' || b == '>') return 2;
      return 1;
    case '<':
      if (b == '<' && d == '=') return 3;
      if (b == '=' || b == '<') return 2;
      return 1;
    case '=':
      if (b == '=' && d == '=') return 3;
      if (b == '=' || b == '>') return 2;
      return 1;
    case '!':
      if (b == '=' && d == '=') return 3;
      if (b == '=') return 2;
      return 1;
    case '*':
      if (b == '*' && d == '=') return 3;
      if (b == '=' || b == '*') return 2;
      return 1;
    case '&':
      if (b == '&' && d == '=') return 3;
      if (b == '&' || b == '=') return 2;
      return 1;
    case '|':
      if (b == '|' && d == '=') return 3;
      if (b == '|' || b == '=') return 2;
      return 1;
    case '?':
      if (b == '?' && d == '=') return 3;
      if (b == '?') return 2;
      if (b == '.' && !is_digit(d)) return 2;
      return 1;
    case '+':
      return (b == '+' || b == '=') ? 2 : 1;
    case '-':
      return (b == '-' || b == '=') ? 2 : 1;
    case '/':
    case '%':
    case '^':
      return b == '=' ? 2 : 1;
    case '.':
      return (b == '.' && d == '.') ? 3 : 1;
    case '~': case ':': case ';': case ',': case '(': case ')':
    case '{': case '}': case '[': case ']':
      return 1;
    default:
      return 0;
  }
}

// The lexer reads the UTF-8 bytes themselves (after replacing invalid sequences
// by U+FFFD, when there are any): every rule compares with ASCII characters, and a
// byte of a multi-byte sequence never equals one, so only white space and
// identifier characters need the decoded code point.
class Lexer {
 public:
  explicit Lexer(std::string_view source) {
    const bool clean = is_clean_utf8(source);
    if (clean && source.find("\\u") == std::string_view::npos) {
      src_ = source;
    } else {
      // A source that spells a name with \u escapes keeps its own copy, with
      // room behind it for the decoded names the tokens view: a decoded name is
      // never longer than its escaped spelling, so the room never runs out and
      // the buffer never moves.
      auto copy = std::make_unique<std::string>(clean ? std::string(source) : core_base::sanitize_utf8(source));
      const std::size_t length = copy->size();
      if (source.find("\\u") != std::string_view::npos) {
        copy->reserve(2 * length + 16);
        names_ = copy.get();
      }
      out_.own_source = std::move(copy);
      src_ = std::string_view(out_.own_source->data(), length);
    }
    c_ = reinterpret_cast<const unsigned char*>(src_.data());
    n_ = src_.size();
    const std::size_t guess = n_ / 5 + 1;
    out_.tokens.reserve(guess);
    out_.newline_before.reserve(guess);
    out_.lines.reserve(guess);
    advise_huge_pages(out_.tokens.data(), guess * sizeof(Token));
    advise_huge_pages(out_.lines.data(), guess * sizeof(std::uint32_t));
    lf_only_ = n_ == 0 || (!std::memchr(c_, '\r', n_) && !std::memchr(c_, 0xE2, n_));
    next_end_ = next_line_end(0);
  }

  Lexed run();

 private:
  std::uint32_t line_at(std::size_t pos);
  // The position of the first line terminator at or after `from` (n_ when none).
  std::size_t next_line_end(std::size_t from) const;
  bool ends_line_at(std::size_t k) const;
  // Appends a token built in place from one of its alternatives.
  template <typename Alt>
  void push(Alt&& alt, std::size_t start);
  // Appends an Identifier, Keyword or Punctuator whose text is the source's
  // [start, start + len), built in place.
  template <typename Alt>
  void push_text(std::size_t start, std::size_t len);
  // The side lists of the token just appended, which starts at `start`.
  [[gnu::always_inline]] void note_token(std::size_t start);
  // An "=>" is about to be appended: marks the "(" matching a ")" just before it.
  void note_arrow();
  bool regex_allowed() const;
  bool try_regex(std::size_t& i);
  void escape(std::size_t& i, std::string& v);
  void lex_string(std::size_t& i);
  void lex_template(std::size_t& i);
  void lex_number(std::size_t& i);
  void lex_legacy_number(std::size_t& i);
  void lex_radix(std::size_t& i, unsigned radix);
  void lex_word(std::size_t& i);
  // The code point at byte i and its length in bytes.
  char32_t cp_at(std::size_t i, std::size_t& len) const {
    if (c_[i] < 0x80) {
      len = 1;
      return c_[i];
    }
    std::size_t p = i;
    const char32_t cp = core_base::decode_utf8_at(src_, p);
    len = p - i;
    return cp;
  }

  // The identifier escape at i ("\\uXXXX" or "\\u{X...}"): its code point, and i
  // moved past it; nullopt (i unchanged) when it is malformed.
  std::optional<char32_t> identifier_escape(std::size_t& i) const;

  std::string_view src_;
  // The copy of the source whose tail holds decoded escaped names (null when the
  // source has no escape).
  std::string* names_ = nullptr;
  const unsigned char* c_ = nullptr;
  std::size_t n_ = 0;
  // Lines are counted as the tokens go: line_ is the line of every position up to
  // and including next_end_, the next line terminator not yet counted.
  std::size_t next_end_ = 0;
  std::uint32_t line_ = 1;
  // Whether LF is the only line terminator in the source (no CR, and no lead byte
  // of U+2028 or U+2029): the common case, where lines are found by memchr.
  bool lf_only_ = false;
  Lexed out_;
  bool pending_newline_ = false;
  // Indexes of "(" tokens not yet closed, and for the last ")" token the index of
  // its "(" (or none): the regular-expression rule's walk back, done as it goes.
  std::vector<std::size_t> open_parens_;
  std::size_t last_close_match_ = SIZE_MAX;
};

// The 1-based line of position `pos`: a line ends after LF, after CR not followed
// by LF, and after U+2028 and U+2029. Token starts only grow, so the terminators are
// found in one pass, eight bytes at a time, ahead of the tokens.
bool Lexer::ends_line_at(std::size_t k) const {
  const unsigned char c = c_[k];
  if (c == '\n') return true;
  if (c == '\r') return k + 1 >= n_ || c_[k + 1] != '\n';
  return c == 0xE2 && k + 2 < n_ && c_[k + 1] == 0x80 && (c_[k + 2] == 0xA8 || c_[k + 2] == 0xA9);
}

namespace {
// The high bit of each byte of `w` that is zero, and no other bit.
constexpr std::uint64_t zero_bytes(std::uint64_t w) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((w & LOW7) + LOW7) | w | LOW7);
}
constexpr std::uint64_t every_byte(unsigned char b) { return 0x0101010101010101ULL * b; }
}  // namespace

std::size_t Lexer::next_line_end(std::size_t from) const {
  if (lf_only_) {
    if (from >= n_) return n_;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(c_ + from, '\n', n_ - from));
    return lf ? static_cast<std::size_t>(lf - c_) : n_;
  }
  std::size_t i = from;
  for (; i + 8 <= n_; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, c_ + i, 8);
    // The bytes that can end a line: LF, CR and the lead byte of U+2028 and U+2029.
    std::uint64_t may = zero_bytes(w ^ every_byte('\n')) | zero_bytes(w ^ every_byte('\r')) |
                        zero_bytes(w ^ every_byte(0xE2));
    for (; may != 0; may &= may - 1) {
      const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(may)) / 8;
      if (ends_line_at(k)) return k;
    }
  }
  for (; i < n_; ++i) {
    if (ends_line_at(i)) return i;
  }
  return n_;
}

std::uint32_t Lexer::line_at(std::size_t pos) {
  while (next_end_ < pos) {
    ++line_;
    next_end_ = next_line_end(next_end_ + 1);
  }
  return line_;
}

template <typename Alt>
void Lexer::push(Alt&& alt, std::size_t start) {
  static_assert(!std::is_same_v<std::remove_cvref_t<Alt>, Token>);
  static_assert(!std::is_same_v<std::remove_cvref_t<Alt>, Token::Punctuator>, "punctuators go through push_text");
  out_.tokens.emplace_back(std::forward<Alt>(alt));
  note_token(start);
}

template <typename Alt>
void Lexer::push_text(std::size_t start, std::size_t len) {
  if constexpr (std::is_same_v<Alt, Token::Punctuator>) {
    if (len == 2 && c_[start] == '=' && c_[start + 1] == '>') note_arrow();
    if (len == 1 && c_[start] == '(') {
      open_parens_.push_back(out_.tokens.size());
    } else if (len == 1 && c_[start] == ')') {
      if (open_parens_.empty()) {
        last_close_match_ = SIZE_MAX;
      } else {
        last_close_match_ = open_parens_.back();
        open_parens_.pop_back();
      }
    }
  }
  out_.tokens.emplace_back(std::in_place_type<Alt>, Token::TextOf{src_.data() + start, len});
  note_token(start);
}

void Lexer::note_arrow() {
  if (last_close_match_ == SIZE_MAX || !out_.tokens.back().is_punct(")")) return;
  const std::size_t word = last_close_match_ / 64;
  if (out_.arrow_parens.size() <= word) out_.arrow_parens.resize(word + 1, 0);
  out_.arrow_parens[word] |= std::uint64_t{1} << (last_close_match_ % 64);
}

inline void Lexer::note_token(std::size_t start) {
  out_.newline_before.push_back(pending_newline_ ? 1 : 0);
  out_.lines.push_back(line_at(start));
  pending_newline_ = false;
}

bool Lexer::regex_allowed() const {
  if (out_.tokens.empty()) return true;
  const Token& prev = out_.tokens.back();
  if (const auto* k = prev.as<Token::Keyword>()) return k->text != "this";
  const auto* p = prev.as<Token::Punctuator>();
  if (!p) return false;
  if (p->text == ")") {
    if (last_close_match_ == SIZE_MAX || last_close_match_ == 0) return false;
    const Token& before = out_.tokens[last_close_match_ - 1];
    return before.is_keyword("if") || before.is_keyword("for") || before.is_keyword("while") ||
           before.is_identifier("with");
  }
  return p->text != "]" && p->text != "++" && p->text != "--";
}

// A regular-expression literal at cps_[i] == '/'. On success pushes the token and
// moves i past it; an abandoned literal leaves i unchanged.
bool Lexer::try_regex(std::size_t& i) {
  std::size_t j = i + 1;
  bool in_class = false;
  while (true) {
    if (j >= n_) return false;
    const unsigned char c = c_[j];
    // No line terminator (LF, CR, U+2028, U+2029) may stand in a literal.
    const auto terminator_at = [&](std::size_t at) {
      return c_[at] == '\n' || c_[at] == '\r' ||
             (c_[at] == 0xE2 && at + 2 < n_ && c_[at + 1] == 0x80 && (c_[at + 2] == 0xA8 || c_[at + 2] == 0xA9));
    };
    if (terminator_at(j)) return false;
    if (c == '\\') {
      if (j + 1 >= n_ || terminator_at(j + 1)) return false;
      j += 2;
      continue;
    }
    if (c == '[') in_class = true;
    else if (c == ']') in_class = false;
    else if (c == '/' && !in_class) break;
    ++j;
  }
  std::string body(src_.substr(i + 1, j - i - 1));
  std::size_t k = j + 1;
  while (k < n_ && is_ascii_letter(c_[k])) ++k;
  std::string flags(src_.substr(j + 1, k - j - 1));
  push(Token::Regex{std::move(body), std::move(flags)}, i);
  i = k;
  return true;
}

// Appends the character an escape stands for; `i` is just past the backslash
// and moves past the escape.
void Lexer::escape(std::size_t& i, std::string& v) {
  const unsigned char* c = c_;
  const unsigned char e = c[i];
  switch (e) {
    case '\n': ++i; break;
    case '0':
      ++i;
      if (i < n_ && is_digit(c[i])) v += '0';
      else v += '\0';
      break;
    case 'b': v += '\b'; ++i; break;
    case 'f': v += '\f'; ++i; break;
    case 'n': v += '\n'; ++i; break;
    case 'r': v += '\r'; ++i; break;
    case 't': v += '\t'; ++i; break;
    case 'v': v += '\v'; ++i; break;
    case 'x': {
      ++i;
      const std::size_t end = std::min(n_, i + 2);
      const long cp = hex_code_point(c, i, end);
      if (cp >= 0) {
        core_base::append_utf8(v, static_cast<char32_t>(cp));
        i = end;
      }
      break;
    }
    case 'u': {
      ++i;
      if (i < n_ && c[i] == '{') {
        std::size_t close = i + 1;
        while (close < n_ && c[close] != '}') ++close;
        const long cp = hex_code_point(c, i + 1, close);
        // A surrogate escape is a lone code unit; a low one right after a
        // high one joins it (text_units::append), as in "\uD83D\uDE00".
        if (cp >= 0 && cp <= 0x10FFFF) text_units::append(v, static_cast<char32_t>(cp));
        i = close < n_ ? close + 1 : n_;
        break;
      }
      const std::size_t end = std::min(n_, i + 4);
      const long cp = hex_code_point(c, i, end);
      if (cp >= 0) {
        i = end;
        text_units::append(v, static_cast<char32_t>(cp));
      }
      break;
    }
    default: {
      std::size_t len = 1;
      cp_at(i, len);
      v.append(src_.data() + i, len);
      i += len;
    }
  }
}

void Lexer::lex_string(std::size_t& i) {
  const std::size_t start = i;
  const unsigned char quote = c_[i++];
  std::string v;
  const unsigned char* c = c_;
  while (i < n_ && c[i] != quote) {
    if (c[i] != '\\') {
      // A run of plain bytes, copied at once.
      std::size_t end = i + 1;
      while (end < n_ && c[end] != quote && c[end] != '\\') ++end;
      v.append(src_.data() + i, end - i);
      i = end;
      continue;
    }
    ++i;
    if (i >= n_) {
      v += '\\';
      break;
    }
    escape(i, v);
  }
  if (i < n_) ++i;  // the closing quote
  push(Token::String{std::move(v)}, start);
}

void Lexer::lex_template(std::size_t& i) {
  const std::size_t start = i++;
  Token::Template t;
  std::string cooked, raw;
  const unsigned char* c = c_;
  while (i < n_ && c[i] != '`') {
    const unsigned char ch = c[i];
    if (ch == '\\') {
      if (i + 1 >= n_) {
        cooked += '\\';
        raw += '\\';
        ++i;
        break;
      }
      const std::size_t from = i;
      ++i;
      escape(i, cooked);
      raw.append(src_.data() + from, i - from);
      continue;
    }
    if (ch == '$' && i + 1 < n_ && c[i + 1] == '{') {
      t.cooked.push_back(std::move(cooked));
      t.raw.push_back(std::move(raw));
      cooked.clear();
      raw.clear();
      i += 2;
      std::string sub;
      t.nesting = std::max(t.nesting, 1 + scan_interpolation_nesting(c, n_, i, sub));
      t.subs.push_back(std::move(sub));
      if (i < n_) ++i;  // the closing "}"
      continue;
    }
    cooked += static_cast<char>(ch);
    raw += static_cast<char>(ch);
    ++i;
  }
  if (i < n_) ++i;  // the closing backquote
  t.cooked.push_back(std::move(cooked));
  t.raw.push_back(std::move(raw));
  push(std::move(t), start);
}

namespace {

// A BigInt literal's token from its digits (radix 2 to 16, no separators).
Token::BigInt bigint_literal(std::string_view digits, unsigned radix) {
  std::vector<std::uint64_t> limbs;
  for (char ch : digits) {
    unsigned __int128 carry = static_cast<unsigned>(ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10);
    for (std::uint64_t& limb : limbs) {
      const unsigned __int128 t = static_cast<unsigned __int128>(limb) * radix + carry;
      limb = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint64_t>(carry));
  }
  const bool fits = limbs.size() < 2 || (limbs.size() == 2 && (limbs[1] >> 63) == 0);
  if (!fits) return Token::BigInt{0, std::move(limbs)};
  unsigned __int128 v = limbs.empty() ? 0 : limbs[0];
  if (limbs.size() == 2) v |= static_cast<unsigned __int128>(limbs[1]) << 64;
  return Token::BigInt{static_cast<__int128>(v)};
}

}  // namespace

// A hex, octal or binary literal ("0x1F", "0o17", "0b101", with separators
// and an optional BigInt suffix). Its value is rounded to the nearest double
// however many digits it has: the digits are rewritten as hex and read by
// strtod, which rounds hex input exactly.
void Lexer::lex_radix(std::size_t& i, unsigned radix) {
  const std::size_t start = i;
  i += 2;
  std::string digits;
  for (; i < n_ && (c_[i] == '_' || (is_hex_digit(c_[i]) && static_cast<unsigned>(hex_value(c_[i])) < radix)); ++i)
    if (c_[i] != '_') digits += static_cast<char>(c_[i]);
  if (i < n_ && c_[i] == 'n') {
    ++i;
    push(bigint_literal(digits, radix), start);
    return;
  }
  std::string hex = "0x0";
  if (radix == 16) {
    hex += digits;
  } else {
    // Binary and octal digits as a bit string, then four bits to a hex digit.
    const int width = radix == 2 ? 1 : 3;
    std::string bits;
    for (char ch : digits)
      for (int b = width - 1; b >= 0; --b) bits += static_cast<char>('0' + (((ch - '0') >> b) & 1));
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    for (std::size_t k = 0; k < bits.size(); k += 4)
      hex += "0123456789abcdef"[(bits[k] - '0') * 8 + (bits[k + 1] - '0') * 4 + (bits[k + 2] - '0') * 2 + (bits[k + 3] - '0')];
  }
  push(Token::Number{std::strtod(hex.c_str(), nullptr)}, start);
}

// A number with a leading zero, which sloppy code still accepts: "017" is
// octal (15) while its digits are all below 8, else "08" and "09.5" are decimal.
// Strict code refuses either form; the token says which it was.
void Lexer::lex_legacy_number(std::size_t& i) {
  const std::size_t start = i;
  std::size_t j = i;
  while (j < n_ && is_digit(c_[j])) ++j;
  bool octal = true;
  for (std::size_t k = i; k < j; ++k) octal = octal && c_[k] < '8';
  if (!octal) {
    lex_number(i);
    if (auto* n = std::get_if<Token::Number>(&out_.tokens.back().node)) n->legacy = true;
    return;
  }
  double v = 0;
  for (; i < j; ++i) v = v * 8 + (c_[i] - '0');
  push(Token::Number{v, true}, start);
}

void Lexer::lex_number(std::size_t& i) {
  const std::size_t start = i;
  std::string text;
  bool dot = false, exp = false;
  while (i < n_) {
    const unsigned char c = c_[i];
    if (is_digit(c)) {
      text += static_cast<char>(c);
      ++i;
    } else if (c == '_') {
      ++i;
    } else if (c == '.' && !dot && !exp) {
      dot = true;
      text += '.';
      ++i;
    } else if ((c == 'e' || c == 'E') && !exp) {
      const unsigned char n1 = i + 1 < n_ ? c_[i + 1] : 0;
      const unsigned char n2 = i + 2 < n_ ? c_[i + 2] : 0;
      if (is_digit(n1)) {
        text += 'e';
        i += 1;
      } else if ((n1 == '+' || n1 == '-') && is_digit(n2)) {
        text += 'e';
        text += static_cast<char>(n1);
        i += 2;
      } else {
        break;
      }
      exp = true;
    } else {
      break;
    }
  }
  if (i < n_ && c_[i] == 'n' && !dot && !exp) {
    ++i;
    push(bigint_literal(text, 10), start);
    return;
  }
  push(Token::Number{std::strtod(text.c_str(), nullptr)}, start);
}

std::optional<char32_t> Lexer::identifier_escape(std::size_t& i) const {
  if (i + 1 >= n_ || c_[i] != '\\' || c_[i + 1] != 'u') return std::nullopt;
  std::size_t from = i + 2, to = i + 6, end = i + 6;
  if (from < n_ && c_[from] == '{') {
    ++from;
    to = from;
    while (to < n_ && c_[to] != '}') ++to;
    if (to >= n_) return std::nullopt;
    end = to + 1;
  } else {
    if (to > n_) return std::nullopt;
    for (std::size_t k = from; k < to; ++k)
      if (!is_digit(c_[k]) && ((c_[k] | 0x20) < 'a' || (c_[k] | 0x20) > 'f')) return std::nullopt;
  }
  const long cp = hex_code_point(c_, from, to);
  if (cp < 0 || cp > 0x10FFFF) return std::nullopt;
  i = end;
  return static_cast<char32_t>(cp);
}

void Lexer::lex_word(std::size_t& i) {
  // The word is the source text itself: '#', then name characters. A name
  // spelled with escapes ("\\u0061b", "\\u{62}") is decoded into the tail of
  // the source's copy, and names what it spells; a keyword so spelled is an
  // Identifier, which the parser refuses where the keyword is reserved.
  const std::size_t start = i;
  if (c_[i] == '#') ++i;
  const std::size_t name_start = i;
  std::string decoded;
  bool escaped = false;
  while (i < n_) {
    // A run of ASCII name characters is passed over at once.
    std::size_t j = i;
    while (j < n_ && ASCII_NAME_CHAR[c_[j]]) ++j;
    if (j > i) {
      if (escaped) decoded.append(src_.substr(i, j - i));
      i = j;
      continue;
    }
    if (c_[i] == '\\') {
      std::size_t k = i;
      const std::optional<char32_t> cp = identifier_escape(k);
      if (!cp || !(i == name_start ? is_id_start(*cp) : is_id_continue(*cp))) break;
      if (!escaped) decoded.assign(src_.substr(start, i - start));
      escaped = true;
      core_base::append_utf8(decoded, *cp);
      i = k;
      continue;
    }
    std::size_t len = 1;
    if (!is_id_continue(cp_at(i, len))) break;
    if (escaped) decoded.append(src_.substr(i, len));
    i += len;
  }
  if (i == name_start) {
    // A lone '#' or a malformed escape: one character that no rule accepts,
    // which the parser reports.
    i = start + 1;
    push_text<Token::Punctuator>(start, 1);
    return;
  }
  if (escaped && names_) {
    const std::size_t at = names_->size();
    names_->append(decoded);
    out_.tokens.emplace_back(std::in_place_type<Token::Identifier>, Token::TextOf{names_->data() + at, decoded.size()});
    note_token(start);
    return;
  }
  const std::string_view w = src_.substr(start, i - start);
  if (w[0] != '#' && is_keyword_text(w)) push_text<Token::Keyword>(start, w.size());
  else push_text<Token::Identifier>(start, w.size());
}

Lexed Lexer::run() {
  std::size_t i = 0;
  const unsigned char* c = c_;
  while (i < n_) {
    // The commonest white space first, without decoding: a run of blanks (the
    // indentation of a line) is passed over at once.
    if (c[i] == ' ' || c[i] == '\t') {
      do ++i;
      while (i < n_ && (c[i] == ' ' || c[i] == '\t'));
      continue;
    }
    if (c[i] == '\n') {
      pending_newline_ = true;
      ++i;
      continue;
    }
    const Start start = START_OF[c[i]];
    if (start == Start::NAME) {
      lex_word(i);
      continue;
    }
    // HTML-like comments of classic scripts: "<!--" anywhere, and "-->" first
    // on a line (or in the script) after white space and comments only; each
    // runs to the end of its line.
    if ((c[i] == '<' && i + 3 < n_ && c[i + 1] == '!' && c[i + 2] == '-' && c[i + 3] == '-') ||
        (c[i] == '-' && i + 2 < n_ && c[i + 1] == '-' && c[i + 2] == '>' &&
         (pending_newline_ || out_.tokens.empty()))) {
      if (!out_.html_comment_at) out_.html_comment_at = i;
      const auto* end = static_cast<const unsigned char*>(std::memchr(c + i, '\n', n_ - i));
      i = end ? static_cast<std::size_t>(end - c) : n_;
      continue;
    }
    if (start == Start::PUNCT) {
      const std::size_t plen = punct_length(c, i, n_);
      push_text<Token::Punctuator>(i, plen);
      i += plen;
      continue;
    }
    std::size_t len = 1;
    const char32_t ch = cp_at(i, len);
    // Compared only with ASCII characters, except after '#'.
    const unsigned char next = i + 1 < n_ ? c[i + 1] : 0;
    // ASCII white space tested in place; the full list only past ASCII.
    if (ch < 0x80 ? (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 : is_js_white_space(ch)) {
      if (is_line_terminator(ch)) pending_newline_ = true;
      i += len;
      continue;
    }
    if (ch == '/' && next == '*') {
      // j: the '*' of the closing "*/", or the end.
      std::size_t j = i + 2;
      while (j < n_) {
        const auto* star = static_cast<const unsigned char*>(std::memchr(c + j, '*', n_ - j));
        if (!star) {
          j = n_;
          break;
        }
        j = static_cast<std::size_t>(star - c);
        if (j + 1 < n_ && c[j + 1] == '/') break;
        ++j;
      }
      if (std::memchr(c + i + 2, '\n', j - (i + 2))) pending_newline_ = true;
      i = j < n_ ? j + 2 : n_;
      continue;
    }
    if (ch == '/' && next == '/') {
      const auto* end = static_cast<const unsigned char*>(std::memchr(c + i, '\n', n_ - i));
      i = end ? static_cast<std::size_t>(end - c) : n_;
      continue;
    }
    if (ch == '/' && regex_allowed() && try_regex(i)) continue;
    if (ch == '"' || ch == '\'') {
      lex_string(i);
      continue;
    }
    if (ch == '`') {
      lex_template(i);
      continue;
    }
    if (is_digit(ch)) {
      const unsigned char lower = next | 0x20;
      if (ch == '0' && lower == 'x') lex_radix(i, 16);
      else if (ch == '0' && lower == 'o') lex_radix(i, 8);
      else if (ch == '0' && lower == 'b') lex_radix(i, 2);
      else if (ch == '0' && is_digit(next)) lex_legacy_number(i);
      else lex_number(i);
      continue;
    }
    std::size_t next_len = 1;
    if (is_id_start(ch) || (ch == '\\' && next == 'u') ||
        (ch == '#' && i + 1 < n_ && (c[i + 1] == '\\' || is_id_start(cp_at(i + 1, next_len))))) {
      lex_word(i);
      continue;
    }
    if (ch == '.' && is_digit(next)) {
      lex_number(i);
      continue;
    }
    if (const std::size_t len = punct_length(c, i, n_)) {
      push_text<Token::Punctuator>(i, len);
      i += len;
      continue;
    }
    i += len;  // nothing starts here: skipped without a token
  }
  push(Token::Eof{}, n_);
  return std::move(out_);
}

}  // namespace

Lexed tokenize_pos(std::string_view source) { return Lexer(source).run(); }

Lexed tokenize(std::string_view source) { return tokenize_pos(source); }

}  // namespace core_js::lexer
