// js-value: evaluates value conversions and operators line by line.
//
// Each input line (ended by LF) is "OP ARGS"; the output line is the debug text
// of the result, or "error: ..." for a line it cannot read:
//   number L        ToNumber of L
//   string L        the string text of L, as a Str
//   truthy L        ToBoolean of L
//   strict L L      ===
//   loose L L       ==
//   bin OP L L      the binary operator OP ("+", ">>>", ...)
// A literal L is a JSON string, a decimal number with an optional "-" (exponent
// allowed), NaN, Infinity, -Infinity, an integer with a trailing "n" (BigInt),
// true, false, null, undefined, or [L, ...]. Operands are separated by a space.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/utf8.h"
#include "core_js/values/bigint.h"
#include "core_js/values/binops.h"
#include "core_js/values/vm.h"

namespace {

using core_js::Value;

// Turns one line of text into script values and runs a conversion or operator on them. main hands
// each line to run_line, which splits off the operation, lets a LiteralReader read one or two
// operands from the rest, and returns the debug text of the result. The reader's methods share one
// cursor, and each successful read leaves it just past the literal. A failed read does not restore
// the cursor or the depth, so run_line drops the reader at the first failure.
class LiteralReader {
 public:
  explicit LiteralReader(std::string_view s) : s_(s) {}

  std::optional<Value> literal() {
    // Bounds the recursion between literal() and array(). The 65th nested "[" is still read, at
    // depth 64, but raises the depth to 65, so that innermost array is accepted only when it is
    // empty.
    if (depth_ > 64 || pos_ >= s_.size()) return std::nullopt;
    char c = s_[pos_];
    if (c == '"') return string();
    if (c == '[') return array();
    for (auto [word, value] : {std::pair<std::string_view, Value>{"true", Value::boolean(true)},
                               {"false", Value::boolean(false)},
                               {"null", Value::null()},
                               {"undefined", Value()},
                               {"NaN", Value::number(std::numeric_limits<double>::quiet_NaN())},
                               {"Infinity", Value::number(std::numeric_limits<double>::infinity())},
                               {"-Infinity", Value::number(-std::numeric_limits<double>::infinity())}}) {
      // The word must also end here: "nullx" does not match null, falls through to number() and is
      // refused there.
      if (s_.substr(pos_, word.size()) == word && !word_continues(pos_ + word.size())) {
        pos_ += word.size();
        return value;
      }
    }
    return number();
  }
  // Skips the single space between operands.
  bool separator() {
    // Takes one space only. In "strict 1  1" the second space is left for literal(), where
    // number() finds an empty token and the line is unreadable.
    if (pos_ < s_.size() && s_[pos_] == ' ') {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_end() const { return pos_ == s_.size(); }

 private:
  bool word_continues(std::size_t i) const {
    return i < s_.size() && s_[i] != ' ' && s_[i] != ',' && s_[i] != ']';
  }

  std::optional<unsigned> hex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    unsigned v = 0;
    auto r = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
    // from_chars stops quietly at the first character that is not a hexadecimal digit, so the end
    // pointer shows whether all four were read.
    if (r.ptr != s_.data() + pos_ + 4) return std::nullopt;
    pos_ += 4;
    return v;
  }

  std::optional<Value> string() {
    std::string out;
    ++pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return Value::string(std::move(out));
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return std::nullopt;
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto hi = hex4();
          if (!hi) return std::nullopt;
          char32_t cp = *hi;
          if (cp >= 0xd800 && cp <= 0xdbff && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            auto lo = hex4();
            if (!lo) return std::nullopt;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (*lo - 0xdc00);
          }
          core_base::append_utf8(out, cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<Value> array() {
    ++pos_;
    ++depth_;
    std::vector<Value> items;
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    // The empty array is settled before the loop, which expects an element first. That is also why
    // "[1,]" is refused: after the comma, literal() meets "]" and number() gets an empty token.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      --depth_;
      return Value::array(std::move(items));
    }
    while (true) {
      auto v = literal();
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
      while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == ']') {
        ++pos_;
        --depth_;
        return Value::array(std::move(items));
      }
      if (s_[pos_] != ',') return std::nullopt;
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
  }

  std::optional<Value> number() {
    std::size_t end = pos_;
    while (end < s_.size() && s_[end] != ' ' && s_[end] != ',' && s_[end] != ']') ++end;
    std::string_view tok = s_.substr(pos_, end - pos_);
    if (tok.empty()) return std::nullopt;
    if (tok.back() == 'n') return bigint(tok.substr(0, tok.size() - 1), end);
    double d = 0;
    auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
    // The whole token must be consumed, so "1x" fails. A value out of double's range fails too:
    // "1e400" is unreadable, not Infinity.
    if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) return std::nullopt;
    // from_chars also accepts spellings such as "inf" and "nan"; this character check refuses
    // them, leaving only the exact words in literal().
    if (tok.find_first_not_of("+-.0123456789eE") != std::string_view::npos) return std::nullopt;
    pos_ = end;
    return Value::number(d);
  }

  // Expects the token without its trailing "n". The sign is taken off before the digits are parsed
  // and applied afterwards, so "-12n" parses 12 and negates it.
  std::optional<Value> bigint(std::string_view digits, std::size_t end) {
    const bool neg = !digits.empty() && digits[0] == '-';
    if (neg) digits.remove_prefix(1);
    auto v = core_js::bigint::parse_digits(digits, 10);
    if (!v || !*v) return std::nullopt;
    pos_ = end;
    return neg ? core_js::bigint::negate(**v) : **v;
  }

  // A view, not a copy: the text must outlive the reader.
  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

std::string run_line(std::string_view line) {
  std::size_t sp = line.find(' ');
  std::string_view op = line.substr(0, sp);
  // Without a space sp is npos, and sp + 1 would wrap to 0 and make the operation name its own
  // operand. The empty rest ends as an unreadable literal instead.
  std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  std::optional<core_js::binops::BinOp> bin;
  if (op == "bin") {
    std::size_t sp2 = rest.find(' ');
    bin = core_js::binops::BinOp::from_str(rest.substr(0, sp2));
    if (!bin) return "error: unknown operator";
    rest = sp2 == std::string_view::npos ? std::string_view() : rest.substr(sp2 + 1);
  }
  LiteralReader r(rest);
  int wanted = (op == "strict" || op == "loose" || bin) ? 2 : 1;
  std::vector<Value> args;
  for (int i = 0; i < wanted; ++i) {
    if (i > 0 && !r.separator()) return "error: expected a space between operands";
    auto v = r.literal();
    if (!v) return "error: unreadable literal";
    args.push_back(std::move(*v));
  }
  // Checked before any operation runs, so "number 1 2" is an error rather than the answer for 1.
  if (!r.at_end()) return "error: trailing text";
  if (op == "number") return Value::number(args[0].to_number()).debug_text();
  if (op == "string") return Value::string(args[0].display_string()).debug_text();
  if (op == "truthy") return Value::boolean(args[0].truthy()).debug_text();
  if (op == "strict") return Value::boolean(args[0].strict_equals(args[1])).debug_text();
  if (op == "loose") return Value::boolean(core_js::binops::loose_eq(args[0], args[1])).debug_text();
  if (bin) return core_js::binops::apply_bin(*bin, std::move(args[0]), std::move(args[1])).debug_text();
  // An unknown name is noticed only after its operand has been read: "foo 1" ends here, while
  // "foo" alone reports an unreadable literal.
  return "error: unknown operation";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line, out;
  while (std::getline(std::cin, line)) {
    out += run_line(line);
    out += '\n';
    // Answers are gathered and written once they pass 65536 bytes; the write after the loop sends
    // what remains, so a short input gets its answers only at end of input.
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
