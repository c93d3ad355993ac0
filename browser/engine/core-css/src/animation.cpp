// @keyframes parsing, animation properties, progress and sampling.
#include "core_css/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "computed_style_text.h"
#include "core_css/stylesheet.h"
#include "core_css/shorthands.h"
#include "stylesheet_internal.h"

namespace core_css::animation {

namespace text = core_css::cascade::text;

// The factories here start from a default Timing and set the kind plus the fields that apply reads
// for that kind. The remaining fields keep their defaults.
Timing Timing::linear() {
  Timing t;
  t.kind = Kind::Linear;
  return t;
}

Timing Timing::cubic_bezier(float x1, float y1, float x2, float y2) {
  Timing t;
  t.kind = Kind::CubicBezier;
  t.x1 = x1, t.y1 = y1, t.x2 = x2, t.y2 = y2;
  return t;
}

Timing Timing::step(std::uint32_t count, bool start) {
  Timing t;
  t.kind = Kind::Steps;
  t.steps = count;
  t.start = start;
  return t;
}

// Turns a timing function text into one of the three kinds. The text is trimmed and lowercased
// first, so letter case does not matter. Text that matches no form gives ease, so the caller gets
// a usable Timing without having to check for failure.
Timing Timing::parse(std::string_view src) {
  std::string s = text::lower(text::trim(src));
  if (s == "linear") return linear();
  if (s == "ease") return ease();
  if (s == "ease-in") return cubic_bezier(0.42f, 0.0f, 1.0f, 1.0f);
  if (s == "ease-out") return cubic_bezier(0.0f, 0.0f, 0.58f, 1.0f);
  if (s == "ease-in-out") return cubic_bezier(0.42f, 0.0f, 0.58f, 1.0f);
  if (s == "step-start") return step(1, true);
  if (s == "step-end") return step(1, false);
  std::string_view v = s;
  constexpr std::string_view CB = "cubic-bezier(";
  if (v.starts_with(CB) && v.size() > CB.size() && v.ends_with(')')) {
    // The length leaves out the prefix and the closing parenthesis. comma_numbers drops entries it
    // cannot read, so the count check below also catches a bad argument: "cubic-bezier(0.1, x, 1,
    // 1)" yields three numbers and becomes ease.
    std::vector<float> n = comma_numbers(v.substr(CB.size(), v.size() - CB.size() - 1));
    if (n.size() == 4) return cubic_bezier(n[0], n[1], n[2], n[3]);
    return ease();
  }
  constexpr std::string_view ST = "steps(";
  if (v.starts_with(ST) && v.size() > ST.size() && v.ends_with(')')) {
    auto parts = text::split_char(v.substr(ST.size(), v.size() - ST.size() - 1), ',');
    // An unreadable count becomes 1. "steps(4, start)" gives count 4 with start set, and
    // "steps(4)" leaves start false.
    std::uint32_t count = text::parse_u32(text::trim(parts[0])).value_or(1);
    bool start = false;
    if (parts.size() >= 2) {
      std::string_view p = text::trim(parts[1]);
      start = p.starts_with("jump-start") || p == "start";
    }
    return step(count, start);
  }
  return ease();
}

// Maps linear progress x to eased progress. Steps results are clamped to 0..1, but a cubic-bezier
// whose y1 or y2 lies outside 0..1 can return values beyond that range, so users of the result
// must cope with overshoot.
float Timing::apply(float x) const {
  switch (kind) {
    case Kind::Linear: return x;
    case Kind::Steps: {
      // A count of zero would divide by zero below, so progress passes through unchanged.
      if (steps == 0) return x;
      float c = static_cast<float>(steps);
      // With 4 steps and x = 0.3, x * c is 1.2: floor gives 1 / 4 = 0.25, and with start set ceil
      // gives 2 / 4 = 0.5.
      float v = (start ? std::ceil(x * c) : std::floor(x * c)) / c;
      return std::clamp(v, 0.0f, 1.0f);
    }
    case Kind::CubicBezier: {
      // The curve gives both x and y as functions of a parameter, so the parameter that produces x
      // is found first by bisection. Twenty halvings narrow the interval to about one millionth.
      // For ease-in-out and x = 0.5, the first midpoint 0.5 already gives xm = 0.5.
      float lo = 0.0f, hi = 1.0f;
      for (int i = 0; i < 20; ++i) {
        float m = (lo + hi) / 2.0f;
        float om = 1.0f - m;
        float xm = 3.0f * om * om * m * x1 + 3.0f * om * m * m * x2 + m * m * m;
        if (x > xm)
          lo = m;
        else
          hi = m;
      }
      float s = (lo + hi) / 2.0f;
      float os = 1.0f - s;
      // The same polynomial with the y control points, evaluated at the parameter just found. The
      // end points are fixed at 0 and 1, which is why only the two middle terms carry a control
      // value.
      return 3.0f * os * os * s * y1 + 3.0f * os * s * s * y2 + s * s * s;
    }
  }
  return x;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

std::string first_token(std::string_view s) {
  long depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      return std::string(text::trim(s.substr(0, i)));
    }
  }
  return std::string(text::trim(s));
}

// Reads a time in milliseconds: "1.5s" gives 1500 and "200ms" gives 200. A number without a unit
// gives nothing, and animation_from relies on this to tell an iteration count from a time.
std::optional<float> parse_time_ms(std::string_view src) {
  std::string_view t = text::trim(src);
  if (t.empty()) return std::nullopt;
  std::string s = text::lower(t);
  std::string_view v = s;
  // Must be tested before "s", because "200ms" also ends in "s" and would leave the unreadable
  // "200m".
  if (v.ends_with("ms")) return core_css::values::parse_number(text::trim(v.substr(0, v.size() - 2)));
  if (v.ends_with("s")) {
    auto n = core_css::values::parse_number(text::trim(v.substr(0, v.size() - 1)));
    if (!n) return std::nullopt;
    return *n * 1000.0f;
  }
  return std::nullopt;
}

// Unreadable text counts as one iteration. Nothing is trimmed here; animation_from passes the
// output of first_token, which is already trimmed.
float parse_iterations(std::string_view s) {
  if (core_base::eq_ignore_ascii_case(s, "infinite")) return std::numeric_limits<float>::infinity();
  return core_css::values::parse_number(s).value_or(1.0f);
}

// The codes are the ones progress_at switches on: 1 and 3 play the first iteration backwards, 2
// and 3 turn round on every iteration. Unknown text gives 0, the normal direction.
std::uint8_t parse_direction(std::string_view s) {
  std::string l = text::lower(s);
  if (l == "reverse") return 1;
  if (l == "alternate") return 2;
  if (l == "alternate-reverse") return 3;
  return 0;
}

// In progress_at, codes 1 and 3 hold a value after the end, while 2 and 3 supply one during the
// delay. Unknown text gives 0, which does neither.
std::uint8_t parse_fill(std::string_view s) {
  std::string l = text::lower(s);
  if (l == "forwards") return 1;
  if (l == "backwards") return 2;
  if (l == "both") return 3;
  return 0;
}

// ---------------------------------------------------------------------------
// @keyframes
// ---------------------------------------------------------------------------

namespace {

std::string_view strip_quotes(std::string_view s, char q) {
  while (!s.empty() && s.front() == q) s.remove_prefix(1);
  while (!s.empty() && s.back() == q) s.remove_suffix(1);
  return s;
}

// Splits a block into name and value pairs in source order. The first colon of a piece divides it,
// so later colons stay in the value. Names are lowercased and values keep their case; a piece with
// no colon, name or value is skipped.
std::vector<std::pair<std::string, std::string>> parse_block_decls(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view piece : text::split_char(block, ';')) {
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = text::lower(text::trim(piece.substr(0, colon)));
    std::string_view value = text::trim(piece.substr(colon + 1));
    if (name.empty() || value.empty()) continue;
    out.emplace_back(std::move(name), std::string(value));
  }
  return out;
}

// Reads the blocks of one @keyframes body into kf.frames and leaves them sorted by offset. A
// missing brace ends the reading, and the frames found so far are kept.
void parse_body(std::string_view body, Keyframes& kf) {
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = body.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = core_css::detail::matching_brace(body, open);
    if (close == std::string_view::npos) break;
    std::string_view selector = text::trim(body.substr(pos, open - pos));
    auto decls = parse_block_decls(body.substr(open + 1, close - open - 1));
    // Each selector in the list gets its own frame with a copy of the declarations: "0%, 50% { ...
    // }" adds frames at 0 and 0.5. A selector that does not read is skipped without affecting the
    // others.
    for (std::string_view part : text::split_char(selector, ',')) {
      std::string p = text::lower(text::trim(part));
      std::optional<float> offset;
      if (p == "from") {
        offset = 0.0f;
      } else if (p == "to") {
        offset = 1.0f;
      } else if (!p.empty() && p.back() == '%') {
        if (auto n = core_css::values::parse_number(text::trim(std::string_view(p).substr(0, p.size() - 1))))
          offset = *n / 100.0f;
      }
      if (!offset) continue;
      // NaN stays NaN through clamp; treat it as 0 so sorting stays well-defined.
      float o = std::isnan(*offset) ? 0.0f : std::clamp(*offset, 0.0f, 1.0f);
      kf.frames.push_back(Keyframe{o, decls});
    }
    pos = close + 1;
  }
  // sample scans the frames assuming ascending offsets. The sort must be stable so that frames
  // with equal offsets stay in source order, which lets sample prefer the later one.
  std::stable_sort(kf.frames.begin(), kf.frames.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.offset < b.offset; });
}

}  // namespace

KeyframesMap parse_keyframes(std::string_view css) {
  KeyframesMap out;
  constexpr std::string_view KEYWORDS[] = {"@keyframes", "@-webkit-keyframes", "@-moz-keyframes"};
  std::size_t at = 0;
  // Looks at every '@' in the text at whatever nesting depth, so a rule inside another block such
  // as @media is found too.
  while ((at = css.find('@', at)) != std::string_view::npos) {
    std::string_view rest = css.substr(at);
    std::size_t kw_len = 0;
    for (std::string_view kw : KEYWORDS) {
      if (rest.size() > kw.size() && core_base::starts_with_ignore_ascii_case(rest, kw)) {
        kw_len = kw.size();
        break;
      }
    }
    if (kw_len == 0) {
      ++at;
      continue;
    }
    std::size_t open = css.find('{', at + kw_len);
    // Without an opening or a closing brace the scan stops, and the rules already collected are
    // returned.
    if (open == std::string_view::npos) break;
    std::string_view name = text::trim(css.substr(at + kw_len, open - at - kw_len));
    name = strip_quotes(name, '"');
    name = strip_quotes(name, '\'');
    std::size_t close = core_css::detail::matching_brace(css, open);
    if (close == std::string_view::npos) break;
    if (!name.empty()) {
      Keyframes kf;
      kf.name = std::string(name);
      parse_body(css.substr(open + 1, close - open - 1), kf);
      // A later rule with the same name replaces the earlier one completely; their frames are not
      // merged.
      out.insert_or_assign(kf.name, std::move(kf));
    }
    // Continuing after the closing brace keeps the scan from searching the body again. This also
    // happens for a rule with an empty name, which is not stored.
    at = close + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Animation properties
// ---------------------------------------------------------------------------

std::optional<Animation> animation_from(const PropertyGetter& get) {
  Animation a;
  if (auto v = get("animation")) {
    int times = 0;
    for (std::string& tok : core_css::cascade::top_level_tokens(first_token(*v))) {
      std::string lc = text::lower(tok);
      // The first time is the duration and the second the delay; further times are ignored. In
      // "fade 2s 500ms 3", the bare 3 fails as a time and reaches the number test, becoming the
      // iteration count.
      if (auto ms = parse_time_ms(tok)) {
        if (times == 0)
          a.duration_ms = *ms;
        else if (times == 1)
          a.delay_ms = *ms;
        ++times;
      } else if (lc == "infinite") {
        a.iterations = std::numeric_limits<float>::infinity();
      } else if (auto n = core_css::values::parse_number(tok)) {
        a.iterations = *n;
      } else if (lc == "none" || lc == "forwards" || lc == "backwards" || lc == "both") {
        // The word none lands here, not in the name. "animation: none" therefore leaves the name
        // empty, and the check at the end returns nothing.
        a.fill = parse_fill(lc);
      } else if (lc == "normal" || lc == "reverse" || lc == "alternate" ||
                 lc == "alternate-reverse") {
        a.direction = parse_direction(lc);
      } else if (lc == "paused" || lc == "running") {
        // the play state has no effect
      } else if (lc == "ease" || lc == "linear" || lc == "ease-in" || lc == "ease-out" ||
                 lc == "ease-in-out" || lc == "step-start" || lc == "step-end" ||
                 lc.starts_with("cubic-bezier(") || lc.starts_with("steps(")) {
        a.timing = Timing::parse(tok);
      } else {
        // Whatever matched no keyword is taken as the name, with its original letter case; if
        // there are several such tokens, the last one wins.
        a.name = std::move(tok);
      }
    }
  }
  if (auto v = get("animation-name")) a.name = first_token(*v);
  if (auto v = get("animation-duration")) {
    // An unreadable time leaves the value from the shorthand in place. The timing, iteration,
    // direction and fill longhands below differ: they overwrite in any case, with their parser's
    // fallback.
    if (auto ms = parse_time_ms(first_token(*v))) a.duration_ms = *ms;
  }
  if (auto v = get("animation-delay")) {
    if (auto ms = parse_time_ms(first_token(*v))) a.delay_ms = *ms;
  }
  if (auto v = get("animation-timing-function")) a.timing = Timing::parse(*v);
  if (auto v = get("animation-iteration-count")) a.iterations = parse_iterations(first_token(*v));
  if (auto v = get("animation-direction")) a.direction = parse_direction(first_token(*v));
  if (auto v = get("animation-fill-mode")) a.fill = parse_fill(first_token(*v));
  if (a.name.empty() || a.name == "none") return std::nullopt;
  return a;
}

// ---------------------------------------------------------------------------
// Progress and sampling
// ---------------------------------------------------------------------------

namespace {

// Expects a whole number. Staying in floating point avoids converting an iteration index that may
// be too large for an integer type.
bool is_even(float i) { return std::fmod(i, 2.0f) == 0.0f; }

}  // namespace

// Returns the progress within the current iteration, with direction applied but before easing. No
// value means that the animation has no effect at time t. Both t and the delay are in
// milliseconds.
std::optional<float> progress_at(const Animation& a, float t) {
  // A negative delay starts the animation part-way: at t = 0 a delay of -500 gives local = 500.
  float local = t - a.delay_ms;
  float d = a.duration_ms;
  float n = a.iterations;
  bool forwards = a.fill == 1 || a.fill == 3;
  bool backwards = a.fill == 2 || a.fill == 3;
  // Handled apart because the division by d below needs a positive duration.
  if (d <= 0.0f) {
    if (local < 0.0f) return backwards ? std::optional<float>(0.0f) : std::nullopt;
    return forwards ? std::optional<float>(1.0f) : std::nullopt;
  }
  if (local < 0.0f) {
    if (!backwards) return std::nullopt;
    return (a.direction == 1 || a.direction == 3) ? 1.0f : 0.0f;
  }
  // An infinite count never ends, so it skips this branch.
  if (std::isfinite(n) && local >= d * n) {
    if (!forwards) return std::nullopt;
    // Index of the last iteration, counted from 0, whose parity decides where alternating
    // directions stop. With n = 2 it is 1, so alternate ends at 0; with n = 3 it is 2, so it ends
    // at 1. The max keeps n = 0 from giving -1.
    float last = std::max(std::ceil(n) - 1.0f, 0.0f);
    switch (a.direction) {
      case 1: return 0.0f;
      case 2: return is_even(last) ? 1.0f : 0.0f;
      case 3: return is_even(last) ? 0.0f : 1.0f;
      default: return 1.0f;
    }
  }
  // With local = 1250 and d = 1000, q is 1.25, so i = 1 and f = 0.25. Reverse returns 0.75;
  // alternate also returns 0.75 because iteration 1 is odd, and alternate-reverse returns 0.25.
  float q = local / d;
  float i = std::floor(q);
  float f = q - i;
  switch (a.direction) {
    case 1: return 1.0f - f;
    case 2: return is_even(i) ? f : 1.0f - f;
    case 3: return is_even(i) ? 1.0f - f : f;
    default: return f;
  }
}

// Produces the property values at time t, in the order the names first appear in the sorted
// frames. The result is empty when progress_at gives nothing or there are no frames.
std::vector<std::pair<std::string, std::string>> sample(const Animation& anim,
                                                        const Keyframes& keyframes, float t) {
  std::vector<std::pair<std::string, std::string>> out;
  std::optional<float> progress = progress_at(anim, t);
  if (!progress || keyframes.frames.empty()) return out;
  float p = *progress;

  // These views point into the strings of keyframes, which must stay unchanged while they are in
  // use.
  std::vector<std::string_view> names;
  for (const auto& frame : keyframes.frames) {
    for (const auto& [name, value] : frame.decls) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  auto value_in = [](const Keyframe& frame, std::string_view name) -> const std::string* {
    for (const auto& [n, v] : frame.decls) {
      if (n == name) return &v;
    }
    return nullptr;
  };
  for (std::string_view name : names) {
    const Keyframe* lower = nullptr;
    const std::string* lower_value = nullptr;
    const Keyframe* upper = nullptr;
    const std::string* upper_value = nullptr;
    for (const auto& frame : keyframes.frames) {
      const std::string* v = value_in(frame, name);
      // Frames that do not set the property are passed over, so it is interpolated across them:
      // with opacity at 0% and 100% only, a 50% frame that sets just transform does not disturb
      // it.
      if (v == nullptr) continue;
      // Because offsets ascend, lower ends as the last frame at or before p, while upper stays the
      // first one at or after p.
      if (frame.offset <= p) lower = &frame, lower_value = v;
      if (frame.offset >= p && upper == nullptr) upper = &frame, upper_value = v;
    }
    // Each name comes from some frame, so one side is always found unless p is NaN, for which both
    // comparisons are false.
    if (lower == nullptr && upper == nullptr) continue;
    std::string value;
    if (upper == nullptr) {
      // Past the last frame that sets the property its value is held; the next branch does the
      // same before the first such frame.
      value = *lower_value;
    } else if (lower == nullptr) {
      value = *upper_value;
    } else if (std::fabs(upper->offset - lower->offset) < std::numeric_limits<float>::epsilon()) {
      // Both sides share an offset, so the division below would be by zero or nearly so. With
      // several frames exactly at p, lower is the last of them.
      value = *lower_value;
    } else {
      // Progress is rescaled to the stretch between the two frames, and easing applies to each
      // stretch separately. For frames at 0.25 and 0.75 with p = 0.375, x is 0.25.
      float x = (p - lower->offset) / (upper->offset - lower->offset);
      x = std::clamp(x, 0.0f, 1.0f);
      value = interpolate(*lower_value, *upper_value, anim.timing.apply(x));
    }
    out.emplace_back(std::string(name), std::move(value));
  }
  return out;
}

}  // namespace core_css::animation
