// Media queries against a width-only viewport and the calc() evaluator they
// use.
#include <cmath>
#include <vector>

#include "core_base/utf8.h"
#include "core_css/stylesheet.h"
#include "stylesheet_internal.h"

namespace core_css {

using detail::DepthGuard;
using detail::is_css_space;
using detail::trim;

// ---------------------------------------------------------------------------
// Lengths
// ---------------------------------------------------------------------------

std::optional<float> media_number_px(std::string_view text) {
  // Text ending in "rem" also ends in "em", so rem is tried first. Both count as 16 px, so "2rem"
  // gives 32. Text with none of the three units must parse as a plain number, which is taken as
  // px.
  text = trim(text);
  if (auto px = values::number_before_unit(text, "px")) return px;
  if (auto rem = values::number_before_unit(text, "rem")) return *rem * 16.0f;
  if (auto em = values::number_before_unit(text, "em")) return *em * 16.0f;
  return parse_number(text);
}

// ---------------------------------------------------------------------------
// calc()
// ---------------------------------------------------------------------------

namespace {

// Recursive descent over the tokens: expression handles + and -, term handles * and /, factor
// handles one value or a parenthesised expression. Each method leaves pos on the first token it
// did not use. The guard is a reference, so nesting overflow in here is seen by whoever started
// the evaluation.
struct CalcParser {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  DepthGuard& guard;

  std::optional<float> expression() {
    auto left = term();
    if (!left) return std::nullopt;
    // The loop groups from the left, so 10 - 4 - 3 gives 3. Because term has already taken any *
    // or /, 2 + 3 * 4 gives 14.
    while (pos < tokens.size() && (tokens[pos] == "+" || tokens[pos] == "-")) {
      bool add = tokens[pos] == "+";
      ++pos;
      auto right = term();
      if (!right) return std::nullopt;
      left = add ? *left + *right : *left - *right;
    }
    return left;
  }

  std::optional<float> term() {
    auto left = factor();
    if (!left) return std::nullopt;
    while (pos < tokens.size() && (tokens[pos] == "*" || tokens[pos] == "/")) {
      bool mul = tokens[pos] == "*";
      ++pos;
      auto right = factor();
      if (!right) return std::nullopt;
      // Division by zero gives no value rather than infinity, which would go on to win or lose
      // comparisons.
      if (!mul && *right == 0.0f) return std::nullopt;
      left = mul ? *left * *right : *left / *right;
    }
    return left;
  }

  std::optional<float> factor() {
    if (pos >= tokens.size()) return std::nullopt;
    if (tokens[pos] == "(") {
      // Stops the recursion before it goes past the bound. The flag is needed as well as the empty
      // result, because callers treat a missing value as 0 or as a match.
      if (guard.depth >= MAX_CONDITION_DEPTH) {
        guard.overflow = true;
        return std::nullopt;
      }
      ++pos;
      ++guard.depth;
      auto value = expression();
      // Restored before the result is tested, so a failed inner expression leaves the depth
      // balanced as well.
      --guard.depth;
      if (!value || pos >= tokens.size() || tokens[pos] != ")") return std::nullopt;
      ++pos;
      return value;
    }
    return media_number_px(tokens[pos++]);
  }
};

// Splits at white space and around each bracket or operator, so "2*(10px + 1em)" becomes 2, *, (,
// 10px, +, 1em, ). The tokens are views into text, which must outlive them.
std::vector<std::string_view> calc_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    std::string_view tok = trim(text.substr(start, end - start));
    if (!tok.empty()) out.push_back(tok);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(' || c == ')' || c == '*' || c == '+' || c == '-' || c == '/') {
      flush(i);
      out.push_back(text.substr(i, 1));
      start = ++i;
      continue;
    }
    std::size_t next = i;
    // Decoding whole characters lets non-ASCII white space separate tokens too, and moves next
    // past every byte of the character.
    char32_t cp = core_base::decode_utf8_at(text, next);
    if (core_base::is_white_space(cp)) {
      flush(i);
      start = next;
    }
    i = next;
  }
  flush(text.size());
  return out;
}

}  // namespace

std::optional<float> detail::eval_media_calc(std::string_view inner, DepthGuard& guard) {
  CalcParser parser{calc_tokens(inner), 0, guard};
  auto value = parser.expression();
  // Tokens left over mean malformed input: "1px 2px" stops at position 1 of 2 and gives no value.
  if (!value || parser.pos != parser.tokens.size()) return std::nullopt;
  return value;
}

// Starts with its own guard, so the caller sees nesting overflow only as a missing value.
std::optional<float> eval_media_calc(std::string_view inner) {
  DepthGuard guard;
  return detail::eval_media_calc(inner, guard);
}

// ---------------------------------------------------------------------------
// Media queries
// ---------------------------------------------------------------------------

namespace {

// Kept per thread: a scheme set on one thread does not change queries evaluated on another.
thread_local bool COLOR_SCHEME = false;

bool ascii_space_or(char c, char extra) { return is_css_space(c) || c == extra; }

// True when the "(" at position 0 is closed by the last byte.
bool outer_parens_wrap(std::string_view t) {
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
  // In "(a) and (b)" the depth is back to 0 at index 2, before the last byte, so the outer
  // brackets are not a pair and the answer is false.
  long depth = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '(') {
      ++depth;
    } else if (t[i] == ')') {
      if (--depth == 0) return i == t.size() - 1;
    }
  }
  return false;
}

// Evaluates one query against a viewport size. list splits the text and calls itself on the parts
// until a single test is left for feature or range_feature. One guard counts the nesting of both
// lists and calc(), so the two together stay within the bound.
struct MediaEval {
  float width;
  float height;
  DepthGuard guard;

  // Each true result must be paired with one --guard.depth, as list does. On false the depth was
  // not raised.
  bool enter() {
    if (guard.depth >= MAX_CONDITION_DEPTH) {
      guard.overflow = true;
      return false;
    }
    ++guard.depth;
    return true;
  }

  bool list(std::string_view t) {
    if (!enter()) return false;
    bool r = list_body(t);
    --guard.depth;
    return r;
  }

  bool list_body(std::string_view t) {
    bool negate = false;
    std::size_t negations = 0;
    for (;;) {
      t = trim(t);
      // An empty query matches, and a bare "not " prefix with nothing after it cannot reach here
      // because trim removes its space.
      if (t.empty()) return !negate;
      // Commas are handled before any "not " is removed, so in "not print, screen" the negation
      // belongs to the first piece alone.
      if (t.find(',') != std::string_view::npos) {
        bool any = false;
        std::size_t start = 0;
        for (;;) {
          std::size_t comma = t.find(',', start);
          std::string_view piece =
              t.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
          // All pieces are evaluated even after one has matched, so an overflow in a later piece
          // is still recorded and fails the whole query.
          if (list(piece)) any = true;
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
        return any != negate;
      }
      if (t.size() >= 4 && (t.starts_with("not ") || t.starts_with("NOT ") || t.starts_with("Not "))) {
        // Each repeated prefix rescans the rest, so it counts as a level.
        if (++negations > MAX_CONDITION_DEPTH) {
          guard.overflow = true;
          return false;
        }
        t.remove_prefix(4);
        negate = !negate;
        continue;
      }
      break;
    }
    // Splitting at "or" before "and" makes "and" bind tighter: "a and b or c" is read as (a and b)
    // or c.
    auto ors = split_media_kw(t, "or");
    if (ors.size() >= 2) {
      bool any = false;
      for (auto piece : ors) {
        if (list(piece)) any = true;
      }
      return any != negate;
    }
    if (outer_parens_wrap(t)) {
      std::string_view inner = t.substr(1, t.size() - 2);
      // Outer brackets are removed here only when they hold a combined condition. A single test
      // such as "(min-width: 600px)" keeps them, since the loop below uses them to tell a feature
      // from a media type.
      if (split_media_kw(inner, "or").size() >= 2 || split_media_kw(inner, "and").size() >= 2) {
        return list(inner) != negate;
      }
    }
    bool result = true;
    for (auto conj : split_media_kw(t, "and")) {
      conj = trim(conj);
      while (conj.starts_with("only ")) conj.remove_prefix(5);
      conj = trim(conj);
      // A blank piece, for example before a leading "and", puts no condition on the result.
      if (conj.empty()) continue;
      bool ok;
      if (conj == "(") {
        ok = false;
      } else if (outer_parens_wrap(conj)) {
        ok = feature(conj.substr(1, conj.size() - 2));
      } else {
        // Of the media types only "all" and "screen" match, so "print" is false and "not print" is
        // true.
        ok = core_base::eq_ignore_ascii_case(conj, "all") ||
             core_base::eq_ignore_ascii_case(conj, "screen");
      }
      // ok is computed before it is combined, so later features are still evaluated after a
      // failure and can record an overflow.
      result = result && ok;
    }
    return result != negate;
  }

  // A value or operand as px: calc(...) or a number with px/em/rem/no unit.
  std::optional<float> value_px(std::string_view v) {
    // The 6 characters removed are "calc(" and the closing bracket. "calc()" leaves an empty
    // expression, which gives no value.
    if (v.size() > 5 && v.starts_with("calc(") && v.ends_with(")")) {
      return detail::eval_media_calc(v.substr(5, v.size() - 6), guard);
    }
    return media_number_px(v);
  }

  // "16/9" gives about 1.78 and "2" gives 2. A part that cannot be read counts as 1, and the
  // divisor is held to at least 0.001, so "1/0" gives 1000 instead of infinity.
  static float ratio(std::string_view value) {
    std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return parse_number(value).value_or(1.0f);
    float x = parse_number(trim(value.substr(0, slash))).value_or(1.0f);
    float y = parse_number(trim(value.substr(slash + 1))).value_or(1.0f);
    return x / std::fmax(y, 0.001f);
  }

  // Takes the text between the brackets. Without a colon it is handled as a range or a bare name;
  // names not listed here count as matching.
  bool feature(std::string_view inner) {
    std::size_t colon = inner.find(':');
    if (colon == std::string_view::npos) return range_feature(trim(inner));
    std::string_view name = trim(inner.substr(0, colon));
    std::string_view value = trim(inner.substr(colon + 1));
    float w = width;
    float h = height;
    float a = w / h;
    // An unreadable length becomes 0, so with a positive width min-width then passes and max-width
    // fails.
    auto number = [&] { return value_px(value).value_or(0.0f); };
    // The screen is the viewport (a page is rendered as the whole screen), so
    // the deprecated device-* features compare the sizes of their plain forms.
    std::string plain;
    if (const std::size_t d = name.find("device-");
        d == 0 || (d == 4 && (name.starts_with("min-") || name.starts_with("max-")))) {
      // Cuts out the 7 characters of "device-", so "min-device-width" becomes "min-width". name
      // may end up as a view into plain, which is why plain is declared outside this block. Other
      // device features keep their full name.
      plain = std::string(name.substr(0, d)) + std::string(name.substr(d + 7));
      if (plain.ends_with("width") || plain.ends_with("height") || plain.ends_with("aspect-ratio")) name = plain;
    }
    // Equality allows for rounding by less than half a pixel: a width of 600.4 matches 600px,
    // while 600.5 does not.
    if (name == "width") return std::fabs(w - number()) < 0.5f;
    if (name == "height") return std::fabs(h - number()) < 0.5f;
    if (name == "min-width") return w >= number();
    if (name == "max-width") return w <= number();
    if (name == "min-height") return h >= number();
    if (name == "max-height") return h <= number();
    if (name == "orientation") {
      // A square viewport counts as landscape. With the height media_matches derives, portrait
      // needs a width below 1.
      if (value == "portrait") return h > w;
      if (value == "landscape") return w >= h;
      return true;
    }
    if (name == "aspect-ratio") return std::fabs(a - ratio(value)) < 0.01f;
    if (name == "min-aspect-ratio") return a >= ratio(value);
    if (name == "max-aspect-ratio") return a <= ratio(value);
    if (name == "prefers-color-scheme") {
      if (value == "dark") return COLOR_SCHEME;
      if (value == "light") return !COLOR_SCHEME;
      return true;
    }
    // These preferences are reported as not set, so "reduce" does not match.
    if (name == "prefers-reduced-motion" || name == "prefers-reduced-data" ||
        name == "prefers-reduced-transparency" || name == "prefers-contrast") {
      return value == "no-preference";
    }
    if (name == "forced-colors" || name == "inverted-colors") return value == "none";
    return true;
  }

  // Splits "400px <= width < 800px" into three operands and two operators, then tests each
  // neighbouring pair. At a width of 600 both 400 <= 600 and 600 < 800 hold.
  bool range_feature(std::string_view t) {
    std::vector<std::string_view> operands;
    std::vector<std::string_view> ops;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < t.size()) {
      if (t[i] != '<' && t[i] != '>') {
        ++i;
        continue;
      }
      std::size_t len = (i + 1 < t.size() && t[i + 1] == '=') ? 2 : 1;
      std::string_view before = trim(t.substr(start, i - start));
      if (!before.empty()) operands.push_back(before);
      ops.push_back(t.substr(i, len));
      i += len;
      start = i;
    }
    std::string_view rest = trim(t.substr(start));
    if (!rest.empty()) operands.push_back(rest);
    // A bare name such as "color" has no operator, and "< 800px" lacks an operand. Both count as
    // matching.
    if (ops.empty() || operands.size() != ops.size() + 1) return true;
    bool has_axis = false;
    for (auto o : operands)
      has_axis = has_axis || o == "width" || o == "height" || o == "device-width" || o == "device-height";
    // A comparison that does not name the width or height is accepted without reading its values.
    if (!has_axis) return true;
    auto operand = [&](std::string_view o) -> std::optional<float> {
      if (o == "width" || o == "device-width") return width;
      if (o == "height" || o == "device-height") return height;
      if (o.size() >= 6 && o.starts_with("calc(") && o.ends_with(")")) {
        return detail::eval_media_calc(o.substr(5, o.size() - 6), guard);
      }
      return media_number_px(o);
    };
    std::vector<float> values;
    for (auto o : operands) {
      auto v = operand(o);
      // One operand that cannot be read makes the whole range match, before any pair is compared.
      if (!v) return true;
      values.push_back(*v);
    }
    for (std::size_t k = 0; k < ops.size(); ++k) {
      float l = values[k];
      float r = values[k + 1];
      bool ok = ops[k] == "<" ? l < r : ops[k] == "<=" ? l <= r : ops[k] == ">" ? l > r : l >= r;
      if (!ok) return false;
    }
    return true;
  }
};

}  // namespace

// Splits at keyword only outside brackets and only as a whole word, so the "and" inside
// "landscape" is left alone. The match is case-sensitive. At least one piece is returned,
// untrimmed, as a view into text.
std::vector<std::string_view> split_media_kw(std::string_view text, std::string_view keyword) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  long depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 0 && text.substr(i).starts_with(keyword)) {
      // A bracket may touch the keyword on either side, so "(a)and(b)" splits into "(a)" and
      // "(b)".
      bool before_ok = i == 0 || ascii_space_or(text[i - 1], ')');
      std::size_t after = i + keyword.size();
      bool after_ok = after == text.size() || ascii_space_or(text[after], '(');
      if (before_ok && after_ok) {
        out.push_back(text.substr(start, i - start));
        start = after;
        i = after;
        depth = 0;
        continue;
      }
    }
    ++i;
  }
  out.push_back(text.substr(start));
  return out;
}

bool media_matches(std::string_view query, float width) {
  // The height is derived from the width: 1000 gives 625. The minimum of 1 keeps the aspect ratio
  // from dividing by zero.
  MediaEval eval{width, std::fmax(1.0f, 0.625f * width), {}};
  bool result = eval.list(query);
  // Overflow is tested apart from the result, because a surrounding "not" could have turned the
  // false of the abandoned part into true.
  return result && !eval.guard.overflow;
}

bool query_matches(std::string_view query, float width) { return media_matches(query, width); }

void set_color_scheme(bool dark) { COLOR_SCHEME = dark; }
bool prefers_dark() { return COLOR_SCHEME; }

}  // namespace core_css
