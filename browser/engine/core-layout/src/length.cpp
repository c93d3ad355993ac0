// Lengths, percentages, calc() expressions, box sides, border widths, font
// sizes and aspect ratios.
#include "core_layout/length.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/computed_style.h"
#include "core_css/stylesheet.h"
#include "core_css/values.h"
#include "text_util.h"
#include "flex_grid_util.h"
#include "layout_internal.h"

namespace core_layout {

using core_css::cascade::ComputedStyle;
using detail::parse_f32;
using detail::trim;

namespace {

// Parentheses deeper than this make an expression give nothing, so hostile
// input cannot exhaust the stack of the recursive-descent reader.
constexpr int MAX_CALC_DEPTH = 128;

// Callers must have checked that `t` ends with the unit, since the subtraction assumes `t` holds
// at least `unit_len` bytes. The second trim allows a gap before the unit, so "12 px" leaves "12".
std::optional<float> number_before(std::string_view t, std::size_t unit_len) {
  return parse_f32(trim(t.substr(0, t.size() - unit_len)));
}

// Looks at the opening only. Whether the parentheses balance and the rest makes sense is left to
// eval_calc, which gives nothing when they don't.
bool is_expression(std::string_view t) {
  return t.starts_with("calc(") || t.starts_with("min(") || t.starts_with("max(") || t.starts_with("clamp(");
}

// Read from the thread's viewport on every call, so a result follows the last set_viewport and
// must not be kept across a change of it.
float vmin() { return detail::fmin_num(layout_state().viewport.width, layout_state().viewport.height); }
float vmax() { return detail::fmax_num(layout_state().viewport.width, layout_state().viewport.height); }

}  // namespace

// ---------------------------------------------------------------------------
// parse_len, resolve_len, resolve_height
// ---------------------------------------------------------------------------

namespace {

// NaN has to be dropped before the clamp: clamp_length would turn it into a huge but valid-looking
// length. An infinite value passes the test and becomes the limit of its sign.
std::optional<float> clamped(std::optional<float> v) {
  if (!v || std::isnan(*v)) return std::nullopt;
  return clamp_length(*v);
}

}  // namespace

// std::fmin returns the other operand when one is NaN, so a NaN given here comes out as
// MAX_LENGTH_PX. That is why callers test for NaN first.
float clamp_length(float v) { return std::fmax(-MAX_LENGTH_PX, std::fmin(v, MAX_LENGTH_PX)); }

// Takes lengths without a percent base: percentages and calc() are handled by the callers. The
// tests run from the bare number through absolute units to the relative ones, and text that
// matches none of them gives nothing.
static std::optional<float> parse_len_unclamped(std::string_view text, float font_size) {
  std::string_view t = trim(text);
  if (auto bare = parse_f32(t)) {
    // Zero is the one number that may stand without a unit: "0" is a length, "5" gives nothing.
    if (*bare == 0.0f) return 0.0f;
    return std::nullopt;
  }
  if (auto px = values::number_before_unit(t, "px")) return px;
  if (auto abs = values::parse_absolute_len(t)) return abs;
  // Has to come before the two-letter units: "2rem" also ends with "em", and cutting only two
  // letters would leave the unreadable "2r".
  if (t.size() >= 3 && t.ends_with("rem")) {
    auto n = number_before(t, 3);
    if (!n) return std::nullopt;
    return *n * layout_state().root_font_size;
  }
  if (t.size() < 2) return std::nullopt;
  std::string_view unit2 = t.substr(t.size() - 2);
  if (unit2 == "ex" || unit2 == "ch" || unit2 == "em" || unit2 == "vw" || unit2 == "vh") {
    auto n = number_before(t, 2);
    if (!n) return std::nullopt;
    if (unit2 == "em") return font_size * *n;
    if (unit2 == "vw") return layout_state().viewport.width * *n / 100.0f;
    if (unit2 == "vh") return layout_state().viewport.height * *n / 100.0f;
    // Both units are approximated as half the font size instead of being measured from the font:
    // 3ch at 16px gives 24px.
    return font_size * *n * 0.5f;  // ex, ch
  }
  if (t.size() >= 4) {
    std::string_view unit4 = t.substr(t.size() - 4);
    if (unit4 == "vmin" || unit4 == "vmax") {
      auto n = number_before(t, 4);
      if (!n) return std::nullopt;
      return *n * (unit4 == "vmin" ? vmin() : vmax()) / 100.0f;
    }
  }
  return std::nullopt;
}

// Expressions are evaluated whole, so percentages inside them use the same base as a plain one.
// With a base of 200, "25%" gives 50 and "calc(25% + 10px)" gives 60.
static std::optional<float> resolve_len_unclamped(std::string_view text, float font_size, float percent_base) {
  std::string_view t = trim(text);
  if (is_expression(t)) return eval_calc(t, font_size, percent_base);
  if (t.ends_with("%")) {
    auto n = number_before(t, 1);
    if (!n) return std::nullopt;
    return percent_base * (*n / 100.0f);
  }
  return parse_len_unclamped(t, font_size);
}

// An empty result means that the height is automatic. This covers a missing value, "auto", text
// that can't be read, and a plain percentage of a containing block whose height is not definite.
static std::optional<float> resolve_height_unclamped(std::optional<std::string_view> text, float font_size, float cb_height,
                                    bool definite) {
  if (!text) return std::nullopt;
  std::string_view t = trim(*text);
  if (t.empty() || t == "auto") return std::nullopt;
  // Unlike a plain percentage, an expression still gets a base when the containing block's height
  // is indefinite: with a viewport 600 high, "calc(50%)" gives 300 where "50%" gives nothing.
  if (is_expression(t)) return eval_calc(t, font_size, definite ? cb_height : layout_state().viewport.height);
  if (t.ends_with("%")) {
    if (!definite) return std::nullopt;
    auto n = number_before(t, 1);
    if (!n) return std::nullopt;
    return cb_height * (*n / 100.0f);
  }
  return parse_len_unclamped(t, font_size);
}

// ---------------------------------------------------------------------------
// eval_calc
// ---------------------------------------------------------------------------

namespace {

using Kind = CalcToken::Kind;

CalcToken op_token(char c) {
  CalcToken t;
  t.kind = Kind::Operator;
  t.op = c;
  return t;
}

CalcToken plain_token(Kind k, float v = 0.0f) {
  CalcToken t;
  t.kind = k;
  t.value = v;
  return t;
}

// Turns a number into px while the text is still being tokenised, so the evaluator never sees
// units. The em and % cases read calc_ctx, which eval_calc must have filled for this expression:
// 50% with a percent base of 300 gives 150. An unknown unit rejects the whole expression.
std::optional<float> calc_unit(std::string_view unit, float v) {
  if (unit == "px") return v;
  if (unit == "in" || unit == "pc" || unit == "pt" || unit == "cm" || unit == "mm" || unit == "q" || unit == "Q") {
    return core_css::values::absolute_unit_px(unit, v);
  }
  if (unit == "rem") return v * layout_state().root_font_size;
  if (unit == "em") return v * layout_state().calc_ctx.em_base;
  if (unit == "vw") return v * layout_state().viewport.width / 100.0f;
  if (unit == "vh") return v * layout_state().viewport.height / 100.0f;
  if (unit == "%") return v / 100.0f * layout_state().calc_ctx.percent_base;
  if (unit == "vmin") return vmin() * v / 100.0f;
  if (unit == "vmax") return vmax() * v / 100.0f;
  return std::nullopt;
}

// Tokenises the (trimmed) expression text; none when any part is not understood.
std::optional<std::vector<CalcToken>> tokenize(std::string_view s) {
  std::vector<CalcToken> out;
  std::size_t i = 0;
  auto is_digit_or_point = [&s](std::size_t at) {
    return at < s.size() && (core_base::is_ascii_digit(s[at]) || s[at] == '.');
  };
  // Every branch either returns or moves `i` past at least one byte, which is what ends the loop.
  // A new branch has to do the same.
  while (i < s.size()) {
    std::size_t next = i;
    char32_t c = core_base::decode_utf8_at(s, next);
    if (core_base::is_white_space(c)) {
      i = next;
      continue;
    }
    switch (c) {
      case '(':
        out.push_back(plain_token(Kind::Open));
        i = next;
        continue;
      case ')':
        out.push_back(plain_token(Kind::Close));
        i = next;
        continue;
      case ',':
        out.push_back(plain_token(Kind::Comma));
        i = next;
        continue;
      case '*':
      case '/':
        out.push_back(op_token(static_cast<char>(c)));
        i = next;
        continue;
      default:
        break;
    }
    if (c == '+' || c == '-') {
      // A plus or minus belongs to the number only where an operand is expected and a digit or
      // point follows directly. In "2 * -3" the minus follows an operator, so the number is -3; in
      // "10px -5px" it follows a value, so it becomes a subtraction.
      bool after_operand_slot = out.empty() || out.back().kind == Kind::Operator || out.back().kind == Kind::Comma ||
                                out.back().kind == Kind::Open;
      if (!(is_digit_or_point(i + 1) && after_operand_slot)) {
        out.push_back(op_token(static_cast<char>(c)));
        i = next;
        continue;
      }
    } else if (c < 0x80 && core_base::is_ascii_alpha(c)) {
      std::size_t end = i;
      while (end < s.size() && core_base::is_ascii_alpha(s[end])) ++end;
      // A word counts only as a function name directly followed by its parenthesis. Units never
      // get here, because the number branch below consumes them along with their digits.
      if (end >= s.size() || s[end] != '(') return std::nullopt;
      std::string_view name = s.substr(i, end - i);
      // "calc" is accepted but leaves no token, so a nested calc(...) acts as plain parentheses.
      // The other names leave a Func token.
      if (name == "min" || name == "max" || name == "clamp") {
        CalcToken t;
        t.kind = Kind::Func;
        t.fn = name == "min" ? CalcToken::Fn::Min : name == "max" ? CalcToken::Fn::Max : CalcToken::Fn::Clamp;
        out.push_back(t);
      } else if (name != "calc") {
        return std::nullopt;
      }
      // Stops at the parenthesis rather than after it, so the next round pushes the Open token
      // that calc_factor requires after a Func.
      i = end;
      continue;
    }
    // A number: optional sign, then digits and points, then an optional unit.
    std::size_t start = i;
    // Any character not handled above ends up here too. It matches no digit, `j` stays at `start`,
    // and the expression is rejected.
    std::size_t j = i;
    if (s[j] == '+' || s[j] == '-') ++j;
    while (is_digit_or_point(j)) ++j;
    if (j == start) return std::nullopt;
    auto v = parse_f32(s.substr(start, j - start));
    if (!v) return std::nullopt;
    // Exponents are not read: in "1e3px" the number is 1 and the unit is "e", which calc_unit
    // refuses.
    std::size_t unit_end = j;
    while (unit_end < s.size() && (core_base::is_ascii_alpha(s[unit_end]) || s[unit_end] == '%')) ++unit_end;
    if (unit_end == j) {
      out.push_back(plain_token(Kind::Number, *v));
    } else {
      auto px = calc_unit(s.substr(j, unit_end - j), *v);
      if (!px) return std::nullopt;
      out.push_back(plain_token(Kind::Length, *px));
    }
    i = unit_end;
  }
  return out;
}

// Here the list is already reversed by eval_calc, so the back is the next token in reading order.
bool next_is(const std::vector<CalcToken>& tokens, Kind k) { return !tokens.empty() && tokens.back().kind == k; }

bool next_is_op(const std::vector<CalcToken>& tokens, char a, char b) {
  return next_is(tokens, Kind::Operator) && (tokens.back().op == a || tokens.back().op == b);
}

// Counts nested calc_factor calls in the thread's state. The destructor lowers the count even when
// the limit was hit, so a rejected expression leaves it balanced for the next one.
struct DepthScope {
  bool ok;
  DepthScope() : ok(++layout_state().calc_depth <= MAX_CALC_DEPTH) {}
  ~DepthScope() { --layout_state().calc_depth; }
};

// Works from left to right, so 12 / 2 * 3 becomes 6 and then 18. After a failure the list is left
// half consumed, which is harmless because every caller gives up as well.
std::optional<float> calc_term(std::vector<CalcToken>& tokens) {
  auto v = calc_factor(tokens);
  if (!v) return std::nullopt;
  float acc = *v;
  while (next_is_op(tokens, '*', '/')) {
    char op = tokens.back().op;
    tokens.pop_back();
    auto rhs = calc_factor(tokens);
    if (!rhs) return std::nullopt;
    if (op == '*') {
      acc = acc * *rhs;
    } else {
      // Division by zero makes the whole expression give nothing instead of an infinite length.
      if (*rhs == 0.0f) return std::nullopt;
      acc = acc / *rhs;
    }
  }
  return acc;
}

}  // namespace

// Binds loosest: each operand is a whole term, so 1 + 2 * 3 adds 1 and 6. It stops without error
// at the first token that is not plus or minus, leaving a comma or closing parenthesis for
// calc_factor to judge.
std::optional<float> calc_expr(std::vector<CalcToken>& tokens) {
  auto v = calc_term(tokens);
  if (!v) return std::nullopt;
  float acc = *v;
  while (next_is_op(tokens, '+', '-')) {
    char op = tokens.back().op;
    tokens.pop_back();
    auto rhs = calc_term(tokens);
    if (!rhs) return std::nullopt;
    acc = op == '+' ? acc + *rhs : acc - *rhs;
  }
  return acc;
}

// Reads one operand: a value, a group in parentheses or a function call. The recursion of the
// grammar always passes through here, so the one DepthScope bounds it all. An empty list, as after
// a trailing operator in "1px +", gives nothing.
std::optional<float> calc_factor(std::vector<CalcToken>& tokens) {
  DepthScope depth;
  if (!depth.ok || tokens.empty()) return std::nullopt;
  CalcToken t = tokens.back();
  tokens.pop_back();
  switch (t.kind) {
    case Kind::Number:
    case Kind::Length:
      return t.value;
    case Kind::Open: {
      auto v = calc_expr(tokens);
      if (!v || !next_is(tokens, Kind::Close)) return std::nullopt;
      tokens.pop_back();
      return v;
    }
    case Kind::Func: {
      if (!next_is(tokens, Kind::Open)) return std::nullopt;
      tokens.pop_back();
      // Each argument must evaluate, so `args` holds at least one entry after the loop and reading
      // args[0] is valid; "min()" has already failed in calc_expr.
      std::vector<float> args;
      while (true) {
        auto v = calc_expr(tokens);
        if (!v) return std::nullopt;
        args.push_back(*v);
        if (next_is(tokens, Kind::Comma)) {
          tokens.pop_back();
          continue;
        }
        break;
      }
      if (!next_is(tokens, Kind::Close)) return std::nullopt;
      tokens.pop_back();
      if (t.fn == CalcToken::Fn::Clamp) {
        if (args.size() != 3) return std::nullopt;
        // The lower bound is applied last and so wins when the bounds cross: clamp(40px, 20px,
        // 30px) first gives 20 and then 40.
        return detail::fmax_num(args[0], detail::fmin_num(args[1], args[2]));
      }
      float acc = args[0];
      for (std::size_t k = 1; k < args.size(); ++k) {
        acc = t.fn == CalcToken::Fn::Min ? detail::fmin_num(acc, args[k]) : detail::fmax_num(acc, args[k]);
      }
      return acc;
    }
    // An operator, comma or closing parenthesis stands where a value was expected, as in "2 * /
    // 3".
    default:
      return std::nullopt;
  }
}

// For "calc(100% - 20px)" with a percent base of 300, the tokens are an opening parenthesis, 300,
// minus, 20 and a closing one, and the result is 280. The result is not clamped here; parse_len's
// siblings do that in their wrappers.
std::optional<float> eval_calc(std::string_view text, float em_base, float percent_base) {
  // Must be set before tokenising, which already converts em and %. It is not put back afterwards,
  // so calc_bases reports the bases of the latest evaluation.
  layout_state().calc_ctx = CalcCtx{em_base, percent_base};
  auto tokens = tokenize(trim(text));
  if (!tokens) return std::nullopt;
  std::vector<CalcToken> list = std::move(*tokens);
  // Reversed so that the parser can take tokens in reading order with pop_back, without shifting
  // the vector.
  std::reverse(list.begin(), list.end());
  auto v = calc_expr(list);
  // Leftover tokens mean that only a beginning was understood, as in "2px 3px", so that value is
  // refused.
  if (!v || !list.empty()) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------------------
// Box sides, borders
// ---------------------------------------------------------------------------

std::optional<std::string_view> side_prop(const ComputedStyle& style, std::string_view base, std::string_view side) {
  static constexpr std::string_view SIDES[4] = {"top", "right", "bottom", "left"};
  static constexpr std::string_view BASES[4] = {"margin", "padding", "border-width", "border-style"};
  // The border names carry the side in the middle, so they can't be made by appending it:
  // "border-width" with "top" is "border-top-width". The table also spares building a string for
  // these sixteen names.
  static constexpr std::string_view NAMES[4][4] = {
      {"margin-top", "margin-right", "margin-bottom", "margin-left"},
      {"padding-top", "padding-right", "padding-bottom", "padding-left"},
      {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"},
      {"border-top-style", "border-right-style", "border-bottom-style", "border-left-style"},
  };
  for (int b = 0; b < 4; ++b) {
    if (base != BASES[b]) continue;
    for (int s = 0; s < 4; ++s) {
      if (side == SIDES[s]) return style.get(NAMES[b][s]);
    }
  }
  std::string name;
  name.reserve(base.size() + 1 + side.size());
  name.append(base).append("-").append(side);
  return style.get(name);
}

// The side's own property wins. If it is absent or does not resolve, the value of `prop` itself is
// tried as a single length, and 0 is the last resort.
float edge(const ComputedStyle* style, std::string_view prop, std::string_view side, float font_size,
           float percent_base) {
  if (style == nullptr) return 0.0f;
  std::optional<float> v;
  if (auto longhand = side_prop(*style, prop, side)) v = resolve_len(*longhand, font_size, percent_base);
  if (!v) {
    if (auto whole = style->get(prop)) v = resolve_len(*whole, font_size, percent_base);
  }
  float out = v.value_or(0.0f);
  // Padding can't be negative, whereas a negative margin is kept.
  if (prop == "padding") out = std::fmax(out, 0.0f);
  return out;
}

// The border style decides first: without one, or with "none" or "hidden", the width is 0 whatever
// border-width says.
float border_width(const ComputedStyle* style, std::string_view side, float font_size) {
  if (style == nullptr) return 0.0f;
  auto bs = side_prop(*style, "border-style", side);
  if (!bs) return 0.0f;
  std::string_view s = trim(*bs);
  if (s.empty() || s == "none" || s == "hidden") return 0.0f;
  if (auto w = side_prop(*style, "border-width", side)) {
    if (auto px = parse_len(*w, font_size)) return *px;
  }
  // A visible border whose width is missing or can't be read as a length gets 3px.
  return 3.0f;
}

// ---------------------------------------------------------------------------
// Font sizes, aspect ratios, definite widths
// ---------------------------------------------------------------------------

static float resolve_font_size_unclamped(std::optional<std::string_view> value, float parent) {
  // Relative sizes are based on the parent's size, and a value that can't be read falls back to
  // it, so the result is always a number to work with.
  if (!value) return parent;
  std::string_view t = trim(*value);
  if (t.empty()) return parent;
  if (t == "0") return 0.0f;
  if (t == "xx-small") return 9.0f;
  if (t == "x-small") return 10.0f;
  if (t == "small") return 13.0f;
  if (t == "medium") return 16.0f;
  if (t == "large") return 18.0f;
  if (t == "x-large") return 24.0f;
  if (t == "xx-large") return 32.0f;
  if (t == "larger") return parent * 1.2f;
  if (t == "smaller") return parent * 0.83f;
  // Both em and % inside the expression refer to the parent's size: with a parent of 20, "calc(1em
  // + 50%)" gives 30.
  if (is_expression(t)) return eval_calc(t, parent, parent).value_or(parent);
  auto percent = [&]() -> float {
    auto n = number_before(t, 1);
    return n ? parent * (*n / 100.0f) : parent;
  };
  // Shorter texts are settled here, so the two-letter unit tests below always have enough
  // characters to cut.
  if (t.size() < 2) {
    if (auto abs = core_css::values::parse_absolute_len(t)) return *abs;
    if (t.ends_with("%")) return percent();
    return parent;
  }
  if (t.ends_with("vw")) {
    auto n = number_before(t, 2);
    return n ? layout_state().viewport.width * *n / 100.0f : parent;
  }
  if (t.ends_with("px")) return number_before(t, 2).value_or(parent);
  if (auto abs = core_css::values::parse_absolute_len(t)) return *abs;
  // Tested before "em", which is also the ending of "rem".
  if (t.size() > 2 && t.ends_with("rem")) {
    auto n = number_before(t, 3);
    return n ? *n * layout_state().root_font_size : parent;
  }
  if (t.ends_with("em")) {
    auto n = number_before(t, 2);
    return n ? *n * parent : parent;
  }
  if (t.ends_with("%")) return percent();
  return parent;
}

// The clamp sits in this wrapper so that it covers every return path of the unclamped reader.
std::optional<float> parse_len(std::string_view text, float font_size) {
  return clamped(parse_len_unclamped(text, font_size));
}

std::optional<float> resolve_len(std::string_view text, float font_size, float percent_base) {
  return clamped(resolve_len_unclamped(text, font_size, percent_base));
}

std::optional<float> resolve_height(std::optional<std::string_view> text, float font_size, float cb_height,
                                    bool definite) {
  return clamped(resolve_height_unclamped(text, font_size, cb_height, definite));
}

float resolve_font_size(std::optional<std::string_view> value, float parent) {
  const float size = resolve_font_size_unclamped(value, parent);
  // NaN becomes the parent's size here, since a font size has no empty result to report it with.
  return std::isnan(size) ? parent : clamp_length(size);
}

// Gives width divided by height: "16/9" is about 1.78, and a lone "2" is 2.
std::optional<float> parse_aspect_ratio(std::string_view text) {
  std::string_view t = trim(text);
  if (t == "auto") return std::nullopt;
  std::size_t slash = t.find('/');
  if (slash != std::string_view::npos) {
    auto l = parse_f32(trim(t.substr(0, slash)));
    auto r = parse_f32(trim(t.substr(slash + 1)));
    // Written as "not greater than zero" so that NaN is refused together with zero and negative
    // parts.
    if (!l || !r || !(*l > 0.0f) || !(*r > 0.0f)) return std::nullopt;
    return *l / *r;
  }
  auto v = parse_f32(t);
  if (!v || !(*v > 0.0f)) return std::nullopt;
  return v;
}

std::optional<float> definite_width(const ComputedStyle& style) {
  auto w = style.get("width");
  if (!w) return std::nullopt;
  std::string_view t = trim(*w);
  if (t.empty() || t == "auto" || t.ends_with("%")) return std::nullopt;
  // Only a font size in px is taken into account. Any other leaves 16 as the em base, so a width
  // of 20em gives 400 with "font-size: 20px" and 320 with "font-size: 2em".
  float fs = 16.0f;
  if (auto f = style.get("font-size")) {
    std::string_view ft = trim(*f);
    if (auto n = values::number_before_unit(ft, "px")) fs = *n;
  }
  // Plain lengths go through eval_calc too, since "120px" is an expression of one token. The
  // percent base is 0, so "calc(50% + 20px)" counts as 20.
  auto v = eval_calc(t, fs, 0.0f);
  if (!v || !(*v > 0.0f) || !(*v < std::numeric_limits<float>::infinity())) return std::nullopt;
  return v;
}

// Percentages resolve against `percent_base` and em against `font_base`. The result is returned
// without the clamp that resolve_len applies, so a caller must bound it if it needs to.
std::optional<float> flex_len(std::string_view text, float font_base, float percent_base) {
  std::string_view t = modes::trim(text);
  if (t.starts_with("calc(") || t.starts_with("clamp(") || t.starts_with("min(") || t.starts_with("max(")) {
    return eval_calc(t, font_base, percent_base);
  }
  auto before = [&](std::size_t n) { return modes::num(t.substr(0, t.size() - n)); };
  if (t.ends_with("%")) {
    if (auto n = before(1)) return *n / 100.0f * percent_base;
    return std::nullopt;
  }
  if (t.size() >= 2 && t.ends_with("px")) return before(2);
  if (auto v = core_css::values::parse_absolute_len(t)) return v;
  if (t.ends_with("rem")) {
    if (auto n = before(3)) return *n * layout_state().root_font_size;
    return std::nullopt;
  }
  if (t.size() >= 2 && t.ends_with("em")) {
    if (auto n = before(2)) return *n * font_base;
    return std::nullopt;
  }
  if (t == "0") return 0.0f;
  return std::nullopt;
}

}  // namespace core_layout
