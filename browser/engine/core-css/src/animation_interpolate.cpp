// Interpolation of animated value texts: numbers with units, colours, and
// lists of functions with numeric arguments; anything else switches at 0.5.
#include <cmath>
#include <cstdio>
#include <limits>

#include "computed_style_text.h"
#include "core_css/animation.h"
#include "core_css/stylesheet.h"

namespace core_css::animation {

namespace text = core_css::cascade::text;

namespace {

// Rounds to the nearest integer; halves go away from zero (std::round).
std::string format_number(float v) {
  // Values within 0.0001 of a whole number print without decimals, the rest with four: 12.00004
  // gives "12" and 12.5 gives "12.5000". Going through an integer also turns -0.00004 into "0"
  // without a sign.
  float r = std::round(v);
  if (std::fabs(v - r) < 0.0001f) {
    std::int64_t i;
    if (std::isnan(r)) {
      i = 0;
    } else if (r >= 9223372036854775807.0f) {
      // Converting an out-of-range float to an integer is undefined, so it saturates instead. The
      // literal in the test rounds to 2^63 as a float, the first value the type cannot hold, hence
      // the >= comparison.
      i = std::numeric_limits<std::int64_t>::max();
    } else if (r <= -9223372036854775808.0f) {
      i = std::numeric_limits<std::int64_t>::min();
    } else {
      i = static_cast<std::int64_t>(r);
    }
    return std::to_string(i);
  }
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    // Only huge finite values get here, and they are integers already.
    return std::to_string(static_cast<double>(v));
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

// Does not limit t: an eased progress of 1.2 between 0 and 100 gives 120.
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Clamps to a byte because overshooting easing can push a channel out of range: 0 to 255 at t =
// 1.2 gives 306, which becomes 255. NaN is caught before the cast, where it would be undefined.
int channel(float v) {
  float r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r < 0.0f) return 0;
  if (r > 255.0f) return 255;
  return static_cast<int>(r);
}

}  // namespace

// Entries that do not read are left out, so the result can be shorter than the list and later
// numbers move up. Callers must check the size before indexing.
std::vector<float> comma_numbers(std::string_view s) {
  std::vector<float> out;
  for (std::string_view part : text::split_char(s, ',')) {
    if (auto n = core_css::values::parse_number(text::trim(part))) out.push_back(*n);
  }
  return out;
}

// Splits text into a leading number and everything after it, lowercased, as the unit. The unit is
// not checked: "10px 20px" gives 10 with the unit "px 20px", so interpolate then animates the
// first number if the remaining text is the same on both sides.
std::optional<NumberWithUnit> parse_number_with_unit(std::string_view src) {
  std::string_view t = text::trim(src);
  std::size_t end = 0;
  while (end < t.size()) {
    char c = t[end];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e') {
      ++end;
    } else {
      break;
    }
  }
  if (end == 0) return std::nullopt;
  // The scan above only collects characters that may occur in a number; parse_number decides
  // whether they form one. "1-2" is collected whole and rejected here.
  auto n = core_css::values::parse_number(t.substr(0, end));
  if (!n) return std::nullopt;
  return NumberWithUnit{*n, text::lower(text::trim(t.substr(end)))};
}

// Gives channels on a 0 to 255 scale and alpha on a 0 to 1 scale. Functional notation is not
// clamped here; interpolate limits the channels when it writes them.
std::optional<Rgba> parse_rgba(std::string_view src) {
  std::string_view t = text::trim(src);
  if (t.empty()) return std::nullopt;
  std::string s = text::lower(t);
  std::string_view v = s;
  if (v[0] == '#') {
    std::vector<int> d;
    for (char c : v.substr(1)) {
      if (c >= '0' && c <= '9')
        d.push_back(c - '0');
      else if (c >= 'a' && c <= 'f')
        d.push_back(c - 'a' + 10);
      if (d.size() > 6) return std::nullopt;
    }
    if (d.size() == 6)
      return Rgba{float(d[0] * 16 + d[1]), float(d[2] * 16 + d[3]), float(d[4] * 16 + d[5]), 1.0f};
    // Multiplying by 17 repeats the digit: 8 becomes 136, the same as the pair 88, and f becomes
    // 255.
    if (d.size() == 3) return Rgba{float(d[0] * 17), float(d[1] * 17), float(d[2] * 17), 1.0f};
    return std::nullopt;
  }
  std::string_view rest;
  bool fn = false;
  if (v.starts_with("rgba(")) {
    rest = v.substr(5), fn = true;
  } else if (v.starts_with("rgb(")) {
    rest = v.substr(4), fn = true;
  }
  if (fn && rest.ends_with(')')) {
    std::string inner(rest.substr(0, rest.size() - 1));
    // Turning the slash into a comma lets "rgb(1, 2, 3 / 0.5)" be read as four numbers, the last
    // one being alpha.
    for (char& c : inner) {
      if (c == '/') c = ',';
    }
    std::vector<float> n = comma_numbers(inner);
    if (n.size() >= 3) return Rgba{n[0], n[1], n[2], n.size() >= 4 ? n[3] : 1.0f};
  }
  if (v == "red") return Rgba{255, 0, 0, 1};
  if (v == "green") return Rgba{0, 128, 0, 1};
  if (v == "blue") return Rgba{0, 0, 255, 1};
  if (v == "black") return Rgba{0, 0, 0, 1};
  if (v == "white") return Rgba{255, 255, 255, 1};
  if (v == "transparent") return Rgba{0, 0, 0, 0};
  return std::nullopt;
}

// Splits text such as "translate(1px, 2px) rotate(3deg)" into names and trimmed arguments. It is
// all or nothing: text outside a function call, such as "none", rejects the whole value.
std::optional<FunctionList> split_functions(std::string_view src) {
  std::string_view t = text::trim(src);
  if (t.empty()) return std::nullopt;
  FunctionList out;
  while (!t.empty()) {
    std::size_t open = t.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::string name = text::lower(text::trim(t.substr(0, open)));
    if (name.empty()) return std::nullopt;
    for (char c : name) {
      if (c != '-' && !core_base::is_ascii_alnum(c)) return std::nullopt;
    }
    // Takes the first closing parenthesis, so nested calls are not supported: in
    // "translate(calc(1px + 2px))" a lone ")" is left over, and the next round returns nothing.
    std::size_t close = t.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string> args;
    for (std::string_view a : text::split_char(t.substr(open + 1, close - open - 1), ','))
      args.emplace_back(text::trim(a));
    out.emplace_back(std::move(name), std::move(args));
    t = text::trim(t.substr(close + 1));
  }
  return out;
}

// Tries numbers, then colours, then function lists, and uses the first reading that fits both
// ends. The t given by sample is already eased and may lie outside 0..1.
std::string interpolate(std::string_view from_src, std::string_view to_src, float t) {
  std::string_view from = text::trim(from_src);
  std::string_view to = text::trim(to_src);

  auto a = parse_number_with_unit(from);
  auto b = a ? parse_number_with_unit(to) : std::nullopt;
  // The units must be equal, as nothing is converted: "10px" to "20px" at 0.25 gives "12.5000px".
  if (a && b && a->unit == b->unit) return format_number(lerp(a->value, b->value, t)) + a->unit;

  auto ca = parse_rgba(from);
  auto cb = ca ? parse_rgba(to) : std::nullopt;
  if (ca && cb) {
    int r = channel(lerp(ca->r, cb->r, t));
    int g = channel(lerp(ca->g, cb->g, t));
    int bl = channel(lerp(ca->b, cb->b, t));
    float al = lerp(ca->a, cb->a, t);
    char buf[96];
    // Practically opaque results use the short hex form: #ff0000 to #0000ff at 0.5 gives 127.5 for
    // red and blue, rounded to 128, so "#800080".
    if (al >= 0.999f) {
      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, bl);
    } else {
      std::snprintf(buf, sizeof buf, "rgba(%d, %d, %d, %.3f)", r, g, bl, static_cast<double>(al));
    }
    return buf;
  }

  auto fa = split_functions(from);
  auto fb = fa ? split_functions(to) : std::nullopt;
  if (fa && fb && fa->size() == fb->size()) {
    std::string out;
    bool ok = true;
    for (std::size_t i = 0; ok && i < fa->size(); ++i) {
      const auto& [na, aa] = (*fa)[i];
      const auto& [nb, ab] = (*fb)[i];
      // Functions are paired by position, so both lists need the same names in the same order with
      // equal argument counts.
      if (na != nb || aa.size() != ab.size()) {
        ok = false;
        break;
      }
      if (i > 0) out.push_back(' ');
      out += na;
      out.push_back('(');
      for (std::size_t k = 0; k < aa.size(); ++k) {
        auto x = parse_number_with_unit(aa[k]);
        auto y = x ? parse_number_with_unit(ab[k]) : std::nullopt;
        if (!x || !y) {
          ok = false;
          break;
        }
        std::string unit;
        // A plain zero takes the unit of the other side: "translate(0)" to "translate(20px)" at
        // 0.5 gives "translate(10px)". Other differing units, such as px and %, cannot be mixed
        // and reject the whole list.
        if (x->unit == y->unit) {
          unit = x->unit;
        } else if (x->value == 0.0f && x->unit.empty()) {
          unit = y->unit;
        } else if (y->value == 0.0f && y->unit.empty()) {
          unit = x->unit;
        } else {
          ok = false;
          break;
        }
        if (k > 0) out += ", ";
        out += format_number(lerp(x->value, y->value, t));
        out += unit;
      }
      out.push_back(')');
    }
    // After a mismatch the partly built text is discarded and the switch below applies.
    if (ok) return out;
  }

  // No smooth reading exists, so the value jumps: from below 0.5, to from 0.5 onwards.
  return std::string(t < 0.5f ? from : to);
}

}  // namespace core_css::animation
