// GLSL tokens: the one-pass tokenizer and the debug forms messages print.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core_js/gl/glsl.h"

namespace core_js::gl::glsl {

namespace {

// Splits shader source into a flat list of tokens in one left-to-right pass, and renders tokens as
// text for messages. tokenize owns the position and hands it by reference to the number scanner,
// which leaves it just past the number. Scanning gathers characters loosely and a second step
// judges and converts them. A malformed number abandons the pass and returns a message instead of
// the tokens.
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Tried before single characters, so "a+++b" gives "++" then '+'. A pair not listed here comes out
// as two Punct tokens.
constexpr std::string_view OPS[] = {"==", "!=", "<=", ">=", "&&", "||", "*=", "+=", "-=", "/=", "++", "--"};

// digits* ['.' digits*] [e [+-] digits+], with at least one mantissa digit.
bool float_syntax(std::string_view t) {
  std::size_t i = 0, digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  // digits counts both sides of the point, so "1." and ".5" pass while a lone "." does not.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Leftover characters mean failure: in "1.2.3" the mantissa stops at index 3 of 5.
  return i == t.size();
}

std::expected<Tok, std::string> number_token(std::string_view text, bool is_float) {
  Tok tok;
  if (is_float) {
    if (!float_syntax(text)) return std::unexpected("bad number " + std::string(text));
    std::string buf(text);
    // front() needs a non-empty string, which float_syntax has already ensured by requiring a
    // digit.
    if (buf.front() == '.') buf.insert(buf.begin(), '0');
    double value = 0;
    auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), value);
    // from_chars leaves value untouched when out of range, so strtod supplies the limit: "1e999"
    // becomes infinity, not an error.
    if (ec == std::errc::result_out_of_range) value = std::strtod(buf.c_str(), nullptr);
    else if (ec != std::errc() || ptr != buf.data() + buf.size()) return std::unexpected("bad number " + std::string(text));
    tok.kind = Tok::Kind::Num;
    tok.num = value;
    return tok;
  }
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Unlike floats, an integer too large for 64 bits is an error. Digits are read in base 10, so
  // "010" is 10.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::unexpected("bad int " + std::string(text));
  tok.kind = Tok::Kind::IntNum;
  tok.inum = value;
  return tok;
}

// Scans the number starting at i; moves i past it.
std::expected<Tok, std::string> scan_number(std::string_view src, std::size_t& i) {
  const std::size_t start = i;
  bool is_float = false;
  while (i < src.size()) {
    const unsigned char c = src[i];
    if (is_digit(c)) {
      ++i;
    } else if (c == '.') {
      ++i, is_float = true;
    } else if (c == 'e' || c == 'E') {
      ++i, is_float = true;
      // A sign belongs to the number only straight after the exponent letter: "1e-3" is one token,
      // while "1-2" stops at '-'.
      if (i < src.size() && (src[i] == '+' || src[i] == '-')) ++i;
    } else if (c == 'f' || c == 'F') {
      // The suffix ends the number and makes it a float, so "1f" becomes Num(1.0).
      ++i, is_float = true;
      break;
    } else {
      break;
    }
  }
  std::string_view text = src.substr(start, i - start);
  while (!text.empty() && (text.back() == 'f' || text.back() == 'F')) text.remove_suffix(1);
  return number_token(text, is_float);
}

// Rust-style shortest float text: always a point or an exponent.
std::string float_debug(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const double a = std::fabs(v);
  // Zero is excluded because it is below 1e-4 and would otherwise print with an exponent.
  if (a != 0 && (a < 1e-4 || a >= 1e16)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, end);
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    // to_chars writes a signed exponent of at least two digits; "1e+16" is cut to "1e16" and
    // "1e-05" to "1e-5".
    if (!exp.empty() && exp[0] == '+') exp.erase(0, 1);
    const bool neg = !exp.empty() && exp[0] == '-';
    if (neg) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, end);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Two bytes reach only up to 0x7FF, enough for the single byte char_debug passes: 0xE9 becomes C3
// A9.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string char_debug(unsigned char c) {
  char buf[16];
  switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\n': return "'\\n'";
    case '\t': return "'\\t'";
    case '\r': return "'\\r'";
    case 0: return "'\\0'";
    default: break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
    std::snprintf(buf, sizeof buf, "'\\u{%x}'", c);
    return buf;
  }
  std::string out = "'";
  append_utf8(out, c);
  return out + "'";
}

}  // namespace

bool is_type_name(std::string_view name) {
  static constexpr std::string_view NAMES[] = {"int",   "bool",  "void",  "vec2",  "vec3",  "vec4",
                                               "mat2",  "mat3",  "mat4",  "float", "ivec2", "ivec3",
                                               "ivec4", "bvec2", "bvec3", "bvec4", "sampler2D"};
  for (std::string_view n : NAMES)
    if (n == name) return true;
  return false;
}

std::expected<std::vector<Tok>, std::string> tokenize(std::string_view src) {
  std::vector<Tok> toks;
  std::size_t i = 0;
  while (i < src.size()) {
    // Unsigned, so bytes from 0x80 up stay positive when compared and stored in the token.
    const unsigned char c = src[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      ++i;
    } else if (c == '#') {
      const std::size_t nl = src.find('\n', i);
      if (nl == std::string_view::npos) break;
      // Stops on the newline itself, which the whitespace branch then consumes.
      i = nl;
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const std::size_t close = i + 2 <= src.size() ? src.find("*/", i + 2) : std::string_view::npos;
      if (close == std::string_view::npos) break;
      i = close + 2;
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      const std::size_t nl = src.find('\n', i);
      if (nl == std::string_view::npos) break;
      i = nl;
    } else if (is_alpha(c)) {
      const std::size_t start = i;
      while (i < src.size() && (is_alpha(src[i]) || is_digit(src[i]))) ++i;
      toks.push_back(Tok{Tok::Kind::Ident, std::string(src.substr(start, i - start)), 0, 0, 0});
    } else if (is_digit(c) || (c == '.' && i + 1 < src.size() && is_digit(src[i + 1]))) {
      // A point gets here only with a digit after it, so the one in "v.x" becomes Punct.
      auto tok = scan_number(src, i);
      if (!tok) return std::unexpected(std::move(tok.error()));
      toks.push_back(std::move(*tok));
    } else {
      bool op = false;
      if (i + 1 < src.size()) {
        const std::string_view two = src.substr(i, 2);
        for (std::string_view o : OPS)
          if (o == two) op = true;
        if (op) {
          toks.push_back(Tok{Tok::Kind::Op, std::string(two), 0, 0, 0});
          i += 2;
        }
      }
      if (!op) {
        // Any other byte is accepted, so a multi-byte character yields one Punct per byte.
        toks.push_back(Tok{Tok::Kind::Punct, {}, 0, 0, c});
        ++i;
      }
    }
  }
  return toks;
}

std::string tok_debug(const Tok& tok) {
  switch (tok.kind) {
    case Tok::Kind::Ident: return "Ident(\"" + tok.text + "\")";
    case Tok::Kind::Num: return "Num(" + float_debug(tok.num) + ")";
    case Tok::Kind::IntNum: return "IntNum(" + std::to_string(tok.inum) + ")";
    case Tok::Kind::Punct: return "Punct(" + char_debug(tok.ch) + ")";
    case Tok::Kind::Op: return "Op(\"" + tok.text + "\")";
  }
  return {};
}

// A null pointer stands for no token; a semicolon prints as Some(Punct(';')).
std::string opt_tok_debug(const Tok* tok) { return tok ? "Some(" + tok_debug(*tok) + ")" : "None"; }

}  // namespace core_js::gl::glsl
