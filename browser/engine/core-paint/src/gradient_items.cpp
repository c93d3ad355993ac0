// Gradient items: the item builder with its repeating forms, the
// interpolation-space rewrite, radial geometry and the background and clip
// length readers.
#include <cmath>

#include "builder_text.h"
#include "core_paint/color.h"
#include "core_paint/color_spaces.h"
#include "core_paint/gradient.h"

namespace core_paint {

namespace detail {
// Defined in gradient.cpp and shared with the repeating linear form below. The parameter list must
// match that definition, or the call will not link.
std::pair<float, std::size_t> linear_direction(std::string_view first);
}

using detail::num;
using detail::trim;

namespace {

// The arguments after `prefix` (or, failing that, `plain`) up to the final ")".
std::optional<std::vector<std::string>> repeating_args(std::string_view text, std::string_view prefix,
                                                       std::string_view plain) {
  // The result owns copies of the arguments, so it does not depend on `text`. Text that starts
  // with neither name, or lacks the final ")", gives nothing.
  text = trim(text);
  if (text.starts_with(prefix)) {
    text.remove_prefix(prefix.size());
  } else if (text.starts_with(plain)) {
    text.remove_prefix(plain.size());
  } else {
    return std::nullopt;
  }
  if (text.empty() || !text.ends_with(')')) return std::nullopt;
  return split_gradient_args(text.substr(0, text.size() - 1));
}

// The span points into `v`, which must outlive it. The check is needed because subspan with an
// offset past the end is undefined; an empty span later makes parse_color_stops return nothing.
std::span<const std::string> from(const std::vector<std::string>& v, std::size_t skip) {
  if (skip >= v.size()) return {};
  return std::span<const std::string>(v).subspan(skip);
}

}  // namespace

// Rewrites the text, picks the gradient form by searching for its name, and builds the matching
// item. A form that can't be parsed returns nothing at once and does not fall through to the next
// one.
std::optional<DisplayItem> build_gradient_item(std::string_view input, const Rect& rect, const Radii& radius) {
  // Must run before the parsers, which have no handling for "in <space>". Text without that clause
  // comes back merely trimmed.
  const std::string text = rewrite_interpolation_space(input);
  const float w = rect.width;
  const float h = rect.height;
  auto has = [&](std::string_view s) { return text.find(s) != std::string::npos; };

  // Each repeating form is tested before its plain one, because "repeating-linear-gradient" also
  // contains "linear-gradient" and would be caught by the plain branch.
  if (has("repeating-linear-gradient")) {
    auto args = repeating_args(text, "repeating-linear-gradient(", "linear-gradient(");
    if (!args || args->empty()) return std::nullopt;
    // The direction is read from the arguments before expansion. The skip stays valid for
    // `expanded`, whose first entry is the same.
    const auto [angle, skip] = detail::linear_direction(args->front());
    const auto expanded = expand_color_hints(*args);
    auto entries = parse_color_stops(from(expanded, skip), false);
    if (!entries) return std::nullopt;
    // Degrees to radians; the factor is pi / 180.
    const float theta = angle * 0.017453292f;
    // Length of the gradient line across the box at this angle, against which px stops are
    // measured. In a 200 by 100 box it is about 200 at 90 degrees and about 100 at 180.
    const float len = std::fabs(std::sin(theta)) * w + std::fabs(std::cos(theta)) * h;
    return DisplayItem(LinearGradient{rect, angle, resolve_stops(*entries, len), radius});
  }
  if (has("linear-gradient")) {
    auto parsed = parse_linear_gradient(text);
    if (!parsed) return std::nullopt;
    return DisplayItem(LinearGradient{rect, parsed->first, std::move(parsed->second), radius});
  }
  if (has("repeating-radial-gradient")) {
    auto args = repeating_args(text, "repeating-radial-gradient(", "radial-gradient(");
    if (!args || args->empty()) return std::nullopt;
    const auto expanded = expand_color_hints(*args);
    std::size_t skip = 0;
    if (!expanded.empty()) {
      // The same keywords as in parse_radial_gradient, so both radial forms recognise these
      // geometry arguments alike.
      const std::string_view first = trim(expanded.front());
      for (std::string_view k : {"at ", "circle", "ellipse", "closest", "farthest"}) {
        if (first.find(k) != std::string_view::npos) skip = 1;
      }
    }
    auto entries = parse_color_stops(from(expanded, skip), false);
    if (!entries) return std::nullopt;
    // Px stops are measured against half the box diagonal: 300 by 400 gives sqrt(150 * 150 + 200 *
    // 200) = 250, so "50px" becomes 0.2.
    const float len = std::fmax(std::sqrt((w / 2) * (w / 2) + (h / 2) * (h / 2)), 0.001f);
    // `g` holds the centre x and y, then the radii x and y, as fractions of the box sides. The
    // first argument may be a plain colour such as "red"; with no keyword in it, radial_geometry
    // returns its centred default.
    const auto g = radial_geometry(gradient_first_arg(text), w, h);
    return DisplayItem(RadialGradient{rect, resolve_stops(*entries, len), radius, Point{g[0], g[1]}, Point{g[2], g[3]}});
  }
  if (has("radial-gradient")) {
    auto stops = parse_radial_gradient(text);
    if (!stops) return std::nullopt;
    const auto g = radial_geometry(gradient_first_arg(text), w, h);
    return DisplayItem(RadialGradient{rect, std::move(*stops), radius, Point{g[0], g[1]}, Point{g[2], g[3]}});
  }
  if (has("repeating-conic-gradient")) {
    auto args = repeating_args(text, "repeating-conic-gradient(", "conic-gradient(");
    if (!args || args->empty()) return std::nullopt;
    const auto expanded = expand_color_hints(*args);
    std::size_t skip = 0;
    float start = 0;
    if (!expanded.empty()) {
      const std::string first = detail::lower(trim(expanded.front()));
      // The centre may follow the angle in the same argument, as in "from 45deg at 10px 20px".
      // Only the angle is taken here; radial_geometry finds the "at" part further down.
      if (first.size() >= 5 && first.starts_with("from ")) {
        skip = 1;
        const auto words = detail::words(std::string_view(first).substr(5));
        if (!words.empty()) start = num(detail::strip_all_suffix(words.front(), "deg")).value_or(0.0f);
      } else if (first.starts_with("at ")) {
        skip = 1;
      }
    }
    // `true` selects conic units: degrees and bare numbers are read as parts of a full turn, and
    // px is not accepted.
    auto entries = parse_color_stops(from(expanded, skip), true);
    if (!entries) return std::nullopt;
    const auto g = radial_geometry(gradient_first_arg(text), w, h);
    // In conic mode the positions are fractions or automatic, with no px among them, so the line
    // length of 1 has no effect. Only the centre of `g` is used, as a conic gradient has no
    // radius.
    return DisplayItem(ConicGradient{rect, start, resolve_stops(*entries, 1.0f), radius, Point{g[0], g[1]}});
  }
  if (has("conic-gradient")) {
    auto parsed = parse_conic_gradient(text);
    if (!parsed) return std::nullopt;
    const auto g = radial_geometry(gradient_first_arg(text), w, h);
    return DisplayItem(ConicGradient{rect, parsed->first, std::move(parsed->second), radius, Point{g[0], g[1]}});
  }
  return std::nullopt;
}

namespace {

// Scales channels from 0..1 to bytes, while alpha stays a fraction. The text is made to be parsed
// again by the stop readers.
std::string rgba_text(const FloatColor& c) {
  auto ch = [](float v) { return std::to_string(static_cast<int>(nearest_byte(v * 255.0f))); };
  return "rgba(" + ch(c.r) + ", " + ch(c.g) + ", " + ch(c.b) + ", " + detail::float_str(c.a) + ")";
}

}  // namespace

// Replaces "in <space>" by ready-mixed stops in rgba, so that the parsers need not know about
// colour spaces. If the clause is missing, a stop can't be read or fewer than two stops exist, the
// trimmed input is returned as it was.
std::string rewrite_interpolation_space(std::string_view input) {
  const std::string_view text = trim(input);
  const std::string unchanged(text);
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return unchanged;
  const auto args = split_gradient_args(text.substr(open + 1, close - open - 1));
  if (args.empty()) return unchanged;

  const auto first_words = detail::words(args.front());
  std::size_t in_at = first_words.size();
  for (std::size_t i = 0; i < first_words.size(); ++i) {
    if (detail::lower(first_words[i]) == "in") {
      in_at = i;
      break;
    }
  }
  // Covers two cases: no "in" was found (in_at equals the word count), or "in" is the last word
  // and no space name follows.
  if (in_at + 1 >= first_words.size()) return unchanged;
  const std::string space = detail::lower(first_words[in_at + 1]);
  std::string rest_first;
  for (std::size_t i = 0; i < first_words.size(); ++i) {
    // Leaves the rest of the first argument: "to right in oklab" becomes "to right", and "in
    // oklab" alone becomes empty.
    if (i == in_at || i == in_at + 1) continue;
    if (i == in_at + 2 && detail::lower(first_words[i]) == "hue") continue;
    if (!rest_first.empty()) rest_first += ' ';
    rest_first += first_words[i];
  }

  struct Stop {
    FloatColor color;
    std::string position;
  };
  std::vector<Stop> stops;
  // Argument 0 held the "in" clause, so the stops begin at 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto w = detail::words(args[i]);
    if (w.empty()) return unchanged;
    std::size_t keep = w.size();
    while (keep > 1 && (w[keep - 1].ends_with('%') || w[keep - 1].ends_with("px"))) --keep;
    std::string color;
    std::string position;
    // Words before `keep` rebuild the colour with single spaces between them; the trailing "%" and
    // px words become the position, carried over as text.
    for (std::size_t k = 0; k < w.size(); ++k) {
      std::string& dst = k < keep ? color : position;
      if (!dst.empty()) dst += ' ';
      dst += w[k];
    }
    auto c = parse_arg(color);
    // One unreadable stop gives up the whole rewrite, so a half-converted list is not returned.
    if (!c) return unchanged;
    stops.push_back(Stop{*c, std::move(position)});
  }
  if (stops.size() < 2) return unchanged;

  std::vector<std::string> out;
  // An empty remainder is left out, since it would otherwise stand as a blank first argument.
  if (!rest_first.empty()) out.push_back(rest_first);
  for (std::size_t k = 0; k < stops.size(); ++k) {
    std::string s = rgba_text(stops[k].color);
    if (!stops[k].position.empty()) s += " " + stops[k].position;
    out.push_back(std::move(s));
    if (k + 1 < stops.size()) {
      // Fifteen mixed stops go between each pair, at sixteenths. The ends are left out because the
      // stops themselves are written. Two stops without positions become 17, and even spacing then
      // puts mixed stop j at j / 16, the same as its t.
      for (int j = 1; j <= 15; ++j) {
        const float t = static_cast<float>(j) * 0.0625f;
        out.push_back(rgba_text(color_spaces::mix_in(space, stops[k].color, stops[k + 1].color, 1.0f - t, t)));
      }
    }
  }
  // The name before the bracket is kept, so a repeating gradient stays repeating. Text after the
  // last ")" is dropped.
  std::string result(text.substr(0, open));
  result += '(';
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result += ", ";
    result += out[i];
  }
  result += ')';
  return result;
}

namespace {

// A centre coordinate word against the side length `s`.
float centre_word(std::optional<std::string_view> word, float s, std::string_view near_kw, std::string_view far_kw) {
  // For a side of 200, "25%" gives 50, "30px" gives 30 and the far keyword 200. A missing or
  // unknown word means the middle.
  if (!word || *word == "center") return s / 2;
  if (*word == near_kw) return 0;
  if (*word == far_kw) return s;
  if (auto pct = values::number_then_unit(*word, "%")) return s * *pct / 100.0f;
  if (auto px = values::number_then_unit(*word, "px")) return *px;
  return s / 2;
}

}  // namespace

// Works in pixels first and divides by the box sides at the end. The result is centre x, centre y,
// radius x, radius y.
std::array<float, 4> radial_geometry(std::string_view first_arg, float w, float h) {
  const std::string t = detail::lower(trim(first_arg));
  float cx = w / 2;
  float cy = h / 2;
  // The first word after "at " is read as x and the second as y. A missing second word centres y.
  if (const std::size_t at = t.find("at "); at != std::string::npos) {
    const auto words = detail::words(std::string_view(t).substr(at + 3));
    cx = centre_word(words.size() > 0 ? std::optional<std::string_view>(words[0]) : std::nullopt, w, "left", "right");
    cy = centre_word(words.size() > 1 ? std::optional<std::string_view>(words[1]) : std::nullopt, h, "top", "bottom");
  }
  const bool circle = t.find("circle") != std::string::npos;
  // Distances from the centre to the right and bottom edges, held at 0 when the centre lies beyond
  // them. With w = 200 and cx = 50, ox is 150, near_x is 50 and far_x is 150.
  const float ox = std::fmax(w - cx, 0.0f);
  const float oy = std::fmax(h - cy, 0.0f);
  const float near_x = std::fmin(ox, cx), near_y = std::fmin(oy, cy);
  const float far_x = std::fmax(ox, cx), far_y = std::fmax(oy, cy);
  float rx = 0;
  float ry = 0;
  if (t.find("closest-side") != std::string::npos) {
    if (circle) {
      rx = ry = std::fmin(near_x, near_y);
    } else {
      rx = near_x, ry = near_y;
    }
  } else if (t.find("farthest-side") != std::string::npos) {
    if (circle) {
      rx = ry = std::fmax(far_x, far_y);
    } else {
      rx = far_x, ry = far_y;
    }
  } else if (t.find("closest-corner") != std::string::npos) {
    if (circle) {
      rx = ry = std::sqrt(near_x * near_x + near_y * near_y);
    } else if (near_x > 0 && near_y > 0) {
      // Scaling both side distances by sqrt(2) puts the corner on the ellipse: (near_x / rx)^2 +
      // (near_y / ry)^2 = 1/2 + 1/2 = 1.
      rx = near_x * 1.4142135f, ry = near_y * 1.4142135f;
    } else {
      rx = near_x, ry = near_y;
    }
  } else if (circle) {
    // Farthest corner, reached by its keyword and also when no size keyword is given.
    rx = ry = std::sqrt(far_x * far_x + far_y * far_y);
  } else {
    rx = far_x * 1.4142135f, ry = far_y * 1.4142135f;
  }
  // These values stand for a side that is not above zero, which avoids dividing by it. The 0.001
  // floor below keeps a radius positive. A centred default ellipse has radii of about 0.707 in a
  // box of any proportions.
  std::array<float, 4> out{0.5f, 0.5f, 0.5f, 0.5f};
  if (w > 0) {
    out[0] = cx / w;
    out[2] = std::fmax(rx, 0.001f) / w;
  }
  if (h > 0) {
    out[1] = cy / h;
    out[3] = std::fmax(ry, 0.001f) / h;
  }
  return out;
}

// No result means "auto", missing, empty or unreadable, and the caller has to choose the size. A
// percentage is taken of `reference`: "50%" of 80 is 40. A bare number is used as it stands.
std::optional<float> bg_len(std::optional<std::string_view> text, float reference) {
  if (!text) return std::nullopt;
  const std::string_view t = trim(*text);
  if (t.empty() || t == "auto") return std::nullopt;
  if (auto pct = values::number_before_unit(t, "%")) return *pct * reference / 100.0f;
  if (auto px = values::number_before_unit(t, "px")) return px;
  return num(t);
}

float bg_pos(std::string_view text, bool horizontal, float area, float tile) {
  const std::string_view t = trim(text);
  // Free space left by the tile, negative when the tile is larger than the area. Percentages apply
  // to this and not to the area: a tile of 40 in an area of 100 sits at 30 for "50%" and at 60 for
  // "100%".
  const float d = area - tile;
  if (t == "left" || t == "top") return 0;
  // A keyword of the other axis gives 0, so "right" has no effect on the vertical position.
  if (t == "right") return horizontal ? d : 0;
  if (t == "bottom") return horizontal ? 0 : d;
  if (t == "center") return d / 2;
  if (auto pct = values::number_then_unit(t, "%")) return d * *pct / 100.0f;
  if (auto px = values::number_then_unit(t, "px")) return *px;
  return num(t).value_or(0.0f);
}

// Like bg_len, but with em lengths and no "auto" keyword: "2em" with an em of 16 gives 32. Empty
// or unreadable text gives nothing.
std::optional<float> clip_len(std::string_view text, float reference, float em) {
  const std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  if (auto pct = values::number_before_unit(t, "%")) return *pct * reference / 100.0f;
  if (auto px = values::number_before_unit(t, "px")) return px;
  if (auto n = values::number_before_unit(t, "em")) return *n * em;
  return num(t);
}

}  // namespace core_paint
