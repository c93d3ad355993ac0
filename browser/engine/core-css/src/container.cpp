// Container queries: prelude parsing, condition evaluation against one
// container's size, and the per-thread container size table.
#include "core_css/container.h"

#include <cmath>

#include "core_base/utf8.h"

#include "core_css/stylesheet.h"
#include "stylesheet_internal.h"

namespace core_css::container {

using detail::DepthGuard;
using detail::is_css_space;
using detail::trim;

// Text before the first parenthesis is the container name, unless it is empty or a condition
// keyword. "Sidebar (min-width: 400px)" gives the name "sidebar" and the condition "(min-width:
// 400px)", while "not (width > 1px)" is kept whole as a condition without a name. A prelude with
// no parenthesis can be a bare name, which leaves the condition empty.
ContainerQuery ContainerQuery::parse(std::string_view prelude) {
  std::string_view t = trim(prelude);
  std::size_t paren = t.find('(');
  std::string_view name_part = trim(t.substr(0, paren));
  ContainerQuery q;
  if (name_part.empty() || name_part == "and" || name_part == "not" || name_part == "or") {
    q.condition = std::string(t);
    return q;
  }
  q.name = core_base::to_ascii_lower(name_part);
  if (paren != std::string_view::npos) q.condition = std::string(trim(t.substr(paren)));
  return q;
}

bool has_container_name(std::string_view names, std::string_view name) {
  // Names are separated by any White_Space character.
  std::size_t i = 0;
  std::size_t start = 0;
  // The extra pass at i == names.size() tests the last name, which no space follows.
  while (i <= names.size()) {
    std::size_t next = i;
    bool at_space = i < names.size() && core_base::is_white_space(core_base::decode_utf8_at(names, next));
    if (i == names.size() || at_space) {
      if (i > start && names.substr(start, i - start) == name) return true;
      if (i == names.size()) break;
      start = next;
    }
    i = next;
  }
  return false;
}

// The keyword must stand alone: the text start or a space before it, and a space, "(" or the text
// end after it. So "and" is not found in "android".
bool is_keyword_at(std::string_view text, std::size_t pos, std::string_view keyword) {
  if (pos > text.size() || text.size() - pos < keyword.size()) return false;
  if (!core_base::eq_ignore_ascii_case(text.substr(pos, keyword.size()), keyword)) return false;
  if (pos > 0 && !is_css_space(text[pos - 1])) return false;
  std::size_t after = pos + keyword.size();
  return after == text.size() || is_css_space(text[after]) || text[after] == '(';
}

// Returns views into `text`, so they last no longer than its storage. The result is empty both
// when the keyword is absent outside parentheses and when an operand is blank, as in "and (width >
// 1px)".
std::optional<std::vector<std::string_view>> split_top_level(std::string_view text,
                                                             std::string_view keyword) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  long depth = 0;
  bool found = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && is_keyword_at(text, i, keyword)) {
      pieces.push_back(trim(text.substr(start, i - start)));
      found = true;
      i += keyword.size();
      start = i;
      continue;
    }
    ++i;
  }
  if (!found) return std::nullopt;
  pieces.push_back(trim(text.substr(start)));
  for (auto p : pieces) {
    if (p.empty()) return std::nullopt;
  }
  return pieces;
}

std::optional<std::string_view> strip_keyword(std::string_view text) {
  text = trim(text);
  if (!is_keyword_at(text, 0, "not")) return std::nullopt;
  return trim(text.substr(3));
}

// The min- or max- prefix is dropped here, so a caller that needs the direction has to read it
// from the name itself.
Axis axis_of(std::string_view name) {
  std::string n = core_base::to_ascii_lower(trim(name));
  std::string_view v = n;
  if (v.starts_with("min-") || v.starts_with("max-")) v.remove_prefix(4);
  if (v == "width" || v == "inline-size") return Axis::Inline;
  if (v == "height" || v == "block-size") return Axis::Block;
  return Axis::None;
}

namespace {

std::optional<float> length_px_guarded(std::string_view text, float font_size, DepthGuard& guard) {
  text = trim(text);
  if (text.size() >= 6 && text.starts_with("calc(") && text.ends_with(")")) {
    return detail::eval_media_calc(text.substr(5, text.size() - 6), guard);
  }
  if (auto px = values::number_before_unit(text, "px")) return px;
  // rem uses a fixed 16 pixels, whatever `font_size` is; em and ch follow `font_size`. At 20
  // pixels, "2rem" is 32, "2em" is 40 and "3ch" is 30.
  if (auto rem = values::number_before_unit(text, "rem")) return *rem * 16.0f;
  if (auto em = values::number_before_unit(text, "em")) return *em * font_size;
  if (auto ch = values::number_before_unit(text, "ch")) return *ch * (font_size * 0.5f);
  return values::parse_number(text);
}

struct ContainerEval {
  float width;
  float height;
  float font_size;
  DepthGuard guard;

  std::optional<float> axis_size(Axis axis) const {
    float size = axis == Axis::Inline ? width : height;
    // An infinite or NaN size counts as unknown, which makes the feature test that asked for it
    // false.
    if (!std::isfinite(size)) return std::nullopt;
    return size;
  }

  bool feature(std::string_view text) {
    text = trim(text);
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      auto value = length_px_guarded(trim(text.substr(colon + 1)), font_size, guard);
      if (!value) return false;
      std::string_view name = trim(text.substr(0, colon));
      Axis axis = axis_of(name);
      if (axis == Axis::None) return false;
      auto size = axis_size(axis);
      if (!size) return false;
      // A hyphen at index 3 separates "min-width" from plain names such as "width" or
      // "inline-size", which go on to the equality test.
      if (name.size() > 3 && name.find('-') == 3) {
        if (name.starts_with("min")) return *size >= *value;
        if (name.starts_with("max")) return *size <= *value;
      }
      // Equality allows for fractional layout sizes: a width of 400.3 matches "width: 400px", but
      // 400.5 does not.
      return std::fabs(*size - *value) < 0.5f;
    }
    // Without a colon the text is a range. "400px < width <= 800px" becomes three operands and two
    // operators.
    std::vector<std::string_view> operands;
    std::vector<std::string_view> ops;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c != '<' && c != '>' && c != '=') {
        ++i;
        continue;
      }
      std::size_t len = (i + 1 < text.size() && text[i + 1] == '=') ? 2 : 1;
      std::string_view before = trim(text.substr(start, i - start));
      if (!before.empty()) operands.push_back(before);
      ops.push_back(text.substr(i, len));
      i += len;
      start = i;
    }
    std::string_view rest = trim(text.substr(start));
    if (!rest.empty()) operands.push_back(rest);
    // Operators must sit between operands, so "width >" (one operand, one operator) and a bare
    // "width" are both false.
    if (ops.empty() || operands.size() != ops.size() + 1) return false;
    bool has_feature = false;
    for (auto o : operands) has_feature = has_feature || axis_of(o) != Axis::None;
    // Comparing lengths alone, as in "1px < 2px", does not make a feature test.
    if (!has_feature) return false;
    std::vector<float> values;
    for (auto o : operands) {
      Axis axis = axis_of(o);
      std::optional<float> v =
          axis != Axis::None ? axis_size(axis) : length_px_guarded(o, font_size, guard);
      if (!v) return false;
      values.push_back(*v);
    }
    // Operator k compares operands k and k + 1, and all must hold. With a width of 600 the example
    // checks 400 < 600, then 600 <= 800.
    for (std::size_t k = 0; k < ops.size(); ++k) {
      float l = values[k];
      float r = values[k + 1];
      std::string_view op = ops[k];
      bool ok = op == "<"    ? l < r
                : op == "<=" ? l <= r
                : op == ">"  ? l > r
                : op == ">=" ? l >= r
                             : std::fabs(l - r) < 0.5f;
      if (!ok) return false;
    }
    return true;
  }

  bool cond(std::string_view text) {
    // The depth is shared by the whole evaluation. The overflow flag stays set after the recursion
    // unwinds, because an enclosing "not" could turn this false into true.
    if (guard.depth >= MAX_CONDITION_DEPTH) {
      guard.overflow = true;
      return false;
    }
    ++guard.depth;
    bool r = cond_body(text);
    --guard.depth;
    return r;
  }

  bool cond_body(std::string_view text) {
    bool negate = false;
    std::size_t negations = 0;
    text = trim(text);
    // An empty condition holds, which is what a query with only a name needs.
    if (text.empty()) return true;
    for (;;) {
      if (text.empty()) return !negate;
      // "or" is split before "and", so "and" binds tighter. Both come before "not" is stripped, so
      // "not (a) and (b)" negates only "(a)".
      if (auto ors = split_top_level(text, "or")) {
        bool any = false;
        for (auto p : *ors) {
          if (cond(p)) {
            any = true;
            break;
          }
        }
        return any != negate;
      }
      if (auto ands = split_top_level(text, "and")) {
        bool all = true;
        for (auto p : *ands) {
          if (!cond(p)) {
            all = false;
            break;
          }
        }
        return all != negate;
      }
      if (is_keyword_at(text, 0, "not")) {
        // Each stripped "not" rescans the rest, so it counts as a level.
        if (++negations > MAX_CONDITION_DEPTH) {
          guard.overflow = true;
          return false;
        }
        // Repeated negations cancel in pairs; the flag is applied to whichever result is reached
        // below.
        negate = !negate;
        text = trim(text.substr(3));
        continue;
      }
      break;
    }
    if (!text.empty() && text.front() == '(') {
      long depth = 0;
      std::size_t close = std::string_view::npos;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')' && --depth == 0) {
          close = i;
          break;
        }
      }
      // The opening parenthesis must be closed by the last character. In "(a) (b)" it closes
      // earlier, so the text is not taken as one group.
      if (close == text.size() - 1) {
        std::string_view inner = trim(text.substr(1, text.size() - 2));
        bool r;
        // A nested group, a combination or a negation goes back through cond() and costs a level;
        // a single test goes to feature().
        if (inner.starts_with("(") || split_top_level(inner, "or") ||
            split_top_level(inner, "and") || is_keyword_at(inner, 0, "not")) {
          r = cond(inner);
        } else {
          r = feature(inner);
        }
        return r != negate;
      }
    }
    // Text in no recognised form counts as false, and so as true behind an odd number of "not".
    return negate;
  }
};

// Sizes set on one thread are not seen by another, so they must be set on the thread that
// evaluates the queries.
thread_local ContainerSizes CONTAINER_SIZES;

}  // namespace

std::optional<float> length_px(std::string_view text, float font_size) {
  DepthGuard guard;
  return length_px_guarded(text, font_size, guard);
}

bool feature_matches(std::string_view feature, float width, float height, float font_size) {
  ContainerEval eval{width, height, font_size, {}};
  bool r = eval.feature(feature);
  // An evaluation that hit the depth limit is reported as no match, whatever the partial result
  // was.
  return r && !eval.guard.overflow;
}

bool cond_matches(std::string_view condition, float width, float height, float font_size) {
  ContainerEval eval{width, height, font_size, {}};
  bool r = eval.cond(condition);
  return r && !eval.guard.overflow;
}

// Replaces the whole table, so nodes absent from the new one no longer have a size.
void set_container_sizes(ContainerSizes sizes) { CONTAINER_SIZES = std::move(sizes); }

std::optional<std::pair<float, float>> container_size(std::size_t node_index) {
  auto it = CONTAINER_SIZES.find(node_index);
  if (it == CONTAINER_SIZES.end()) return std::nullopt;
  return it->second;
}

}  // namespace core_css::container
