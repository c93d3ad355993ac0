// Gradient syntax: splitters, the gradient-function finder and the three
// non-repeating parsers.
#include "core_paint/gradient.h"

#include "builder_text.h"
#include "core_paint/color.h"

namespace core_paint {

using detail::num;
using detail::trim;

namespace {

// Pieces at commas of depth exactly 0 (depth may go negative), untrimmed,
// each earlier piece kept even when empty; the last piece returned apart.
std::vector<std::string> split_depth0(std::string_view text, std::string& last) {
  std::vector<std::string> out;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // An unmatched ")" takes the depth to -1, and commas stop splitting until a later "(" brings
      // it back to 0.
      --depth;
    } else if (c == ',' && depth == 0) {
      // Commas inside brackets stay in the piece, so "rgb(1, 2, 3) 10%, blue" splits once, before
      // " blue".
      out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  last = std::string(text.substr(start));
  return out;
}

}  // namespace

// Drops the last piece when it is blank: "a, " gives {"a"}, while "a,,b" keeps its empty middle
// piece. Text that is empty or blank gives an empty list.
std::vector<std::string> split_top_level_commas(std::string_view text) {
  std::string last;
  auto out = split_depth0(text, last);
  if (!trim(last).empty()) out.push_back(std::move(last));
  return out;
}

// Drops the last piece only when it has no characters at all, so "a, " gives {"a", " "} here. The
// parsers below test for an empty list, which is what the inside of "linear-gradient()" yields.
std::vector<std::string> split_gradient_args(std::string_view text) {
  std::string last;
  auto out = split_depth0(text, last);
  if (!last.empty()) out.push_back(std::move(last));
  return out;
}

// Finds the first "gradient(", widens the match leftwards over the function name, then scans right
// to the matching bracket. "url(a), linear-gradient(red, rgb(0,0,0)) x" gives
// "linear-gradient(red, rgb(0,0,0))". Without a matching ")" there is no result.
std::optional<std::string> extract_gradient_fn(std::string_view text) {
  const std::size_t at = text.find("gradient(");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at;
  // Letters and hyphens belong to the name, so this picks up "repeating-linear-" and halts at a
  // space, comma or bracket.
  while (start > 0) {
    const char c = text[start - 1];
    if (!(core_base::is_ascii_alpha(static_cast<unsigned char>(c)) || c == '-')) break;
    --start;
  }
  long depth = 0;
  // "gradient" has 8 letters, so the scan begins on its own "(" and the depth is 1 after the first
  // step. It next reaches 0 at the bracket that closes this function.
  for (std::size_t i = at + 8; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      if (--depth == 0) return std::string(text.substr(start, i + 1 - start));
    }
  }
  return std::nullopt;
}

// Returns the first argument untrimmed, or an empty string when there is no "(" or nothing follows
// it. The last ")" ends the argument list; without one, the rest of the text is taken.
std::string gradient_first_arg(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return {};
  std::string_view rest = text.substr(open + 1);
  const std::size_t close = rest.rfind(')');
  if (close != std::string_view::npos) rest = rest.substr(0, close);
  auto args = split_gradient_args(rest);
  if (args.empty()) return {};
  return std::move(args.front());
}

namespace {

// The text between `prefix` and the final ")" when `text` (trimmed) starts
// with the prefix, is longer than it and ends in ")".
std::optional<std::string_view> function_inner(std::string_view text, std::string_view prefix) {
  // The result is a view into the caller's text, so that text must outlive it. The match is
  // case-sensitive and anchored at the start, which means a "repeating-" form fails here.
  text = trim(text);
  if (!text.starts_with(prefix) || text.size() <= prefix.size() || !text.ends_with(')')) return std::nullopt;
  return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// Colour text and optional percentage position of a non-repeating stop.
struct StopParts {
  // A view into the string given to stop_parts, valid only while that string lives.
  std::string_view color;
  // A fraction, 0.25 for "25%". Empty when the stop has no percentage or its number can't be read.
  std::optional<float> pos;
};

// Only the word after the last space can be a position. In "rgb(0 0 0 / 50%)" that word is "50%)",
// which does not end in "%", so the whole text stays the colour.
StopParts stop_parts(std::string_view s) {
  s = trim(s);
  const std::size_t space = s.rfind(' ');
  if (space != std::string_view::npos) {
    const std::string_view tail = trim(s.substr(space + 1));
    if (!tail.empty() && tail.ends_with('%')) {
      StopParts p{trim(s.substr(0, space)), std::nullopt};
      if (auto n = num(detail::strip_all_suffix(tail, "%"))) p.pos = *n / 100.0f;
      return p;
    }
  }
  return StopParts{s, std::nullopt};
}

// The stops of a linear or radial gradient: hints expanded over all
// arguments, stops from `skip` on.
std::optional<Stops> read_simple_stops(const std::vector<std::string>& args, std::size_t skip) {
  // The expansion leaves the first argument at index 0, so `skip` still steps over the direction
  // or shape afterwards.
  const auto expanded = expand_color_hints(args);
  // At least two stops must remain, which also keeps n - 1 below from being zero.
  if (expanded.size() < skip + 2) return std::nullopt;
  const std::size_t n = expanded.size() - skip;
  Stops out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const StopParts p = stop_parts(expanded[skip + i]);
    auto c = parse_color(p.color);
    if (!c) return std::nullopt;
    // A stop without a percentage is placed by its index alone: three such stops land at 0, 0.5
    // and 1.
    const float pos = p.pos ? *p.pos : static_cast<float>(i) / static_cast<float>(n - 1);
    out.push_back(GradientStop{pos, *c});
  }
  return out;
}

}  // namespace

namespace detail {

// Angle and skip count of a linear gradient's first argument.
std::pair<float, std::size_t> linear_direction(std::string_view first) {
  // The second value tells the caller whether the first argument was a direction (1, skip it) or
  // already a colour stop (0). `a` views `arg`, so the lowered copy has to stay alive to the end.
  const std::string arg = lower(trim(first));
  std::string_view a = arg;
  if (a.size() >= 3 && a.ends_with("deg")) {
    // An unreadable number still counts as a direction: the argument is skipped and the angle
    // becomes 180.
    const auto n = num(trim(strip_all_suffix(a, "deg")));
    return {n.value_or(180.0f), 1};
  }
  if (a.starts_with("to ")) {
    const std::string_view k = trim(a.substr(3));
    // "to bottom" has no branch of its own and keeps this value, as does a side that is not
    // recognised.
    float angle = 180.0f;
    if (k == "top") {
      angle = 0;
    } else if (k == "right") {
      angle = 90;
    } else if (k == "left") {
      angle = 270;
    } else if (k == "top right" || k == "right top") {
      angle = 45;
    } else if (k == "bottom right" || k == "right bottom") {
      angle = 135;
    } else if (k == "bottom left" || k == "left bottom") {
      angle = 225;
    } else if (k == "top left" || k == "left top") {
      angle = 315;
    }
    return {angle, 1};
  }
  return {180.0f, 0};
}

}  // namespace detail

// Gives the angle in degrees and the stops as fractions of the gradient line. One unreadable
// colour fails the whole gradient.
std::optional<std::pair<float, Stops>> parse_linear_gradient(std::string_view text) {
  auto inner = function_inner(text, "linear-gradient(");
  if (!inner) return std::nullopt;
  const auto args = split_gradient_args(*inner);
  if (args.empty()) return std::nullopt;
  const auto [angle, skip] = detail::linear_direction(args.front());
  auto stops = read_simple_stops(args, skip);
  if (!stops) return std::nullopt;
  return std::pair<float, Stops>{angle, std::move(*stops)};
}

std::optional<Stops> parse_radial_gradient(std::string_view text) {
  auto inner = function_inner(text, "radial-gradient(");
  if (!inner) return std::nullopt;
  const auto args = split_gradient_args(*inner);
  if (args.empty()) return std::nullopt;
  const std::string_view first = trim(args.front());
  std::size_t skip = 0;
  // A shape, size or position keyword anywhere in the first argument marks it as geometry. Only
  // the skip is decided here; radial_geometry reads the values.
  for (std::string_view k : {"at ", "circle", "ellipse", "closest", "farthest"}) {
    if (first.find(k) != std::string_view::npos) skip = 1;
  }
  // An explicit size such as "40px 60px" has none of the keywords. It is recognised by not being
  // readable as a colour.
  if (skip == 0 && !parse_color(stop_parts(first).color)) skip = 1;
  return read_simple_stops(args, skip);
}

namespace {

// A conic stop token as a fraction of a turn, or nothing.
std::optional<float> conic_angle(std::string_view t) {
  // Each unit is divided by its count per full turn, so "90deg", "100grad", "25%", "0.25turn" and
  // a bare "90" all give 0.25.
  auto before = [&](std::size_t unit) { return num(trim(t.substr(0, t.size() - unit))); };
  if (t.ends_with('%')) {
    if (auto n = before(1)) return *n / 100.0f;
    return std::nullopt;
  }
  if (t.ends_with("deg")) {
    if (auto n = before(3)) return *n / 360.0f;
    return std::nullopt;
  }
  // Has to come before the "rad" test: "100grad" ends in both, and the radian branch would try to
  // read "100g" as a number.
  if (t.ends_with("grad")) {
    if (auto n = before(4)) return *n / 400.0f;
    return std::nullopt;
  }
  if (t.ends_with("rad")) {
    if (t.size() < 4) return std::nullopt;
    if (auto n = before(3)) return *n / 6.2831855f;
    return std::nullopt;
  }
  if (t.ends_with("turn")) return before(4);
  if (auto n = num(t)) return *n / 360.0f;
  return std::nullopt;
}

}  // namespace

// The two results use different units: the start angle is in degrees, the stop positions are
// fractions of a turn.
std::optional<std::pair<float, Stops>> parse_conic_gradient(std::string_view text) {
  auto inner = function_inner(text, "conic-gradient(");
  if (!inner) return std::nullopt;
  const auto args = split_gradient_args(*inner);
  if (args.empty()) return std::nullopt;
  const std::string first = detail::lower(trim(args.front()));
  float start = 0;
  std::size_t skip = 0;
  if (first.size() >= 4 && first.starts_with("from")) {
    skip = 1;
    const auto w = detail::words(std::string_view(first).substr(4));
    // A lone "from" counts as "from 0".
    const std::string_view word = w.empty() ? std::string_view("0") : w.front();
    start = num(detail::strip_all_suffix(word, "deg")).value_or(0.0f);
  } else if (first.size() >= 2 && first.starts_with("at")) {
    skip = 1;
  }
  const auto expanded = expand_color_hints(args);
  if (expanded.size() < skip + 2) return std::nullopt;
  const std::size_t n = expanded.size() - skip;
  Stops out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto tokens = detail::words_outside_parens(trim(expanded[skip + i]));
    if (tokens.empty()) return std::nullopt;
    std::vector<float> pos;
    std::size_t keep = tokens.size();
    // Reads at most two angles from the end and leaves at least one token for the colour.
    // Inserting at the front restores the written order: "red 0deg 90deg" gives {0, 0.25}.
    while (pos.size() < 2 && keep > 1) {
      auto a = conic_angle(tokens[keep - 1]);
      if (!a) break;
      pos.insert(pos.begin(), *a);
      --keep;
    }
    std::string color;
    for (std::size_t k = 0; k < keep; ++k) {
      if (k) color += ' ';
      color += tokens[k];
    }
    auto c = parse_color(color);
    if (!c) return std::nullopt;
    if (pos.empty()) {
      out.push_back(GradientStop{static_cast<float>(i) / static_cast<float>(n - 1), *c});
    } else {
      // Two angles give two stops of the same colour, which makes a solid band between them.
      for (float p : pos) out.push_back(GradientStop{p, *c});
    }
  }
  return std::pair<float, Stops>{start, std::move(out)};
}

}  // namespace core_paint
