/*
 * Turns CSS colour text into a Color of four bytes. parse_color trims and lowercases the text,
 * then tries one reader after another until one gives a result: hex digits, light-dark(), relative
 * colours, rgb() and hsl(), the color_spaces functions, and last the table of names. Colours
 * nested inside other colours come back in through parse_arg, which color_spaces receives as a
 * callback, so parsing can recurse. A per-thread depth counter bounds that recursion, and text
 * that no reader accepts gives nullopt.
 */
#include "core_paint/color.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "builder_text.h"
#include "core_css/stylesheet.h"
#include "core_paint/color_spaces.h"

namespace core_paint {

using detail::num;
using detail::trim;

std::uint8_t nearest_byte(float v) { return detail::nearest_byte(v); }
std::uint8_t truncated_byte(float v) { return detail::trunc_byte(v); }

// Expects channels on a 0 to 1 scale; parse_arg does the opposite division by 255.
Color to_color(const FloatColor& c) {
  return Color{detail::nearest_byte(c.r * 255.0f), detail::nearest_byte(c.g * 255.0f),
               detail::nearest_byte(c.b * 255.0f), detail::nearest_byte(c.a * 255.0f)};
}

namespace {

// Names have to be lowercase, because they are compared with text that parse_color has already
// lowercased. rgb packs one byte per channel with red highest, so tan, 0xd2b48c, unpacks to 210,
// 180, 140.
struct Named {
  std::string_view name;
  std::uint32_t rgb;
};

// Dispatched on the text length first; every entry opaque except transparent.
constexpr std::array<Named, 57> NAMED = {{
    {"red", 0xff0000},         {"tan", 0xd2b48c},
    {"snow", 0xffffff},        {"lime", 0x00ff00},         {"blue", 0x0000ff},
    {"gray", 0x808080},        {"grey", 0x808080},         {"gold", 0xffd700},
    {"pink", 0xffc0cb},        {"navy", 0x000080},         {"teal", 0x008080},
    {"cyan", 0x00ffff},        {"aqua", 0x00ffff},
    {"black", 0x000000},       {"white", 0xffffff},        {"ivory", 0xffffff},
    {"green", 0x008000},       {"brown", 0xa52a2a},        {"olive", 0x808000},
    {"coral", 0xff7f50},       {"khaki", 0xf0e68c},        {"beige", 0xf5f5dc},
    {"silver", 0xc0c0c0},      {"orange", 0xffa500},       {"yellow", 0xffff00},
    {"purple", 0x800080},      {"violet", 0xee82ee},       {"indigo", 0x4b0082},
    {"maroon", 0x800000},      {"salmon", 0xfa8072},       {"tomato", 0xff6347},
    {"dimgray", 0x696969},     {"dimgrey", 0x696969},      {"hotpink", 0xff69b4},
    {"magenta", 0xff00ff},     {"fuchsia", 0xff00ff},      {"skyblue", 0x87ceeb},
    {"crimson", 0xdc143c},
    {"darkgray", 0xa9a9a9},    {"darkgrey", 0xa9a9a9},     {"seagreen", 0x2e8b57},
    {"lightgray", 0xd3d3d3},   {"lightgrey", 0xd3d3d3},    {"gainsboro", 0xdcdcdc},
    {"orangered", 0xff4500},   {"lightblue", 0xadd8e6},    {"steelblue", 0x4682b4},
    {"royalblue", 0x4169e1},   {"darkgreen", 0x006400},    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"whitesmoke", 0xf5f5f5},  {"dodgerblue", 0x1e90ff},   {"lightgreen", 0x90ee90},
    {"forestgreen", 0x228b22}, {"transparent", 0},
    {"cornflowerblue", 0x6495ed},
}};

std::optional<Color> named_color(std::string_view text) {
  // The bounds are the lengths of the shortest and longest names in the table, such as "red" and
  // "cornflowerblue". A new name outside them would never match unless they are widened too.
  if (text.size() < 3 || text.size() > 14) return std::nullopt;
  for (const Named& n : NAMED) {
    if (n.name.size() != text.size() || n.name != text) continue;
    // Packed, transparent is 0 just like black, so only the name can tell them apart and give
    // alpha 0.
    if (n.name == "transparent") return Color{0, 0, 0, 0};
    return Color{std::uint8_t(n.rgb >> 16), std::uint8_t(n.rgb >> 8), std::uint8_t(n.rgb), 255};
  }
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the digits after "#", in either case. In the short forms a digit d stands for the pair dd,
// and d * 16 + d is d * 17: "a" gives 170, which is 0xaa. Without alpha digits the colour is
// opaque.
std::optional<Color> parse_hex(std::string_view digits) {
  const std::size_t n = digits.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  std::array<int, 8> v{};
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = hex_value(digits[i]);
    if (v[i] < 0) return std::nullopt;
  }
  if (n <= 4) {
    return Color{std::uint8_t(v[0] * 17), std::uint8_t(v[1] * 17), std::uint8_t(v[2] * 17),
                 std::uint8_t(n == 4 ? v[3] * 17 : 255)};
  }
  return Color{std::uint8_t(v[0] * 16 + v[1]), std::uint8_t(v[2] * 16 + v[3]),
               std::uint8_t(v[4] * 16 + v[5]), std::uint8_t(n == 8 ? v[6] * 16 + v[7] : 255)};
}

// Cut at every space (U+0020), "," and "/"; pieces trimmed, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // i runs up to text.size() so that the last piece is closed without a separator after it. "1 2 3
  // / 50%" gives "1", "2", "3", "50%", which puts the alpha fourth in both the slash and the comma
  // syntax.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == '/') {
      std::string_view p = trim(text.substr(start, i - start));
      if (!p.empty()) out.push_back(p);
      start = i + 1;
    }
  }
  return out;
}

// rgb() channel: "n%" is n / 100 * 255, else the number; unreadable 0.
float rgb_channel(std::string_view piece) {
  if (piece.ends_with('%')) return num(trim(piece.substr(0, piece.size() - 1))).value_or(0.0f) / 100.0f * 255.0f;
  return num(piece).value_or(0.0f);
}

// The alpha piece: "n%" is n / 100 * 255, else number * 255; unreadable 0.
std::uint8_t alpha_piece(const std::vector<std::string_view>& p) {
  if (p.size() < 4) return 255;
  std::string_view a = p[3];
  if (a.ends_with('%')) return detail::trunc_byte(num(trim(a.substr(0, a.size() - 1))).value_or(0.0f) / 100.0f * 255.0f);
  return detail::trunc_byte(num(a).value_or(0.0f) * 255.0f);
}

// The prefix includes the "(", so "rgb(" does not match "rgba(...)" and callers try both
// spellings. The result is a view into text and must not outlive it; "rgb()" gives an empty view,
// not nullopt.
std::optional<std::string_view> inner_of(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix) || !text.ends_with(')') || text.size() < prefix.size() + 1) return std::nullopt;
  return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// Fewer than three pieces reject the colour, but a piece that is present and unreadable only
// counts as 0.
std::optional<Color> parse_rgb(std::string_view text) {
  auto inner = inner_of(text, "rgb(");
  if (!inner) inner = inner_of(text, "rgba(");
  if (!inner) return std::nullopt;
  const auto p = pieces(*inner);
  if (p.size() < 3) return std::nullopt;
  return Color{detail::trunc_byte(rgb_channel(p[0])), detail::trunc_byte(rgb_channel(p[1])),
               detail::trunc_byte(rgb_channel(p[2])), alpha_piece(p)};
}

// Builds the colour from chroma c, the second-largest part x and the offset m. For hsl(210, 50%,
// 40%): c = 0.4, q = 3.5 - 2 = 1.5, x = 0.2 and m = 0.2; the 180 to 240 sector sets g = x and b =
// c, giving 0.2, 0.4, 0.6, or 51, 102, 153.
std::optional<Color> parse_hsl(std::string_view text) {
  auto inner = inner_of(text, "hsl(");
  if (!inner) inner = inner_of(text, "hsla(");
  if (!inner) return std::nullopt;
  const auto p = pieces(*inner);
  if (p.size() < 3) return std::nullopt;
  const float h = num(detail::strip_all_suffix(trim(p[0]), "deg")).value_or(0.0f);
  const float s = num(detail::strip_all_suffix(trim(p[1]), "%")).value_or(0.0f) / 100.0f;
  const float l = num(detail::strip_all_suffix(trim(p[2]), "%")).value_or(0.0f) / 100.0f;
  // fmod keeps the sign of its input, so a second round is needed to bring negative hues into
  // range: -30 becomes 330.
  const float hp = std::fmod(std::fmod(h, 360.0f) + 360.0f, 360.0f);
  const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
  const float q = hp / 60.0f - 2.0f * std::trunc(hp / 120.0f);
  const float x = c * (1.0f - std::fabs(q - 1.0f));
  const float m = l - c / 2.0f;
  float r = 0, g = 0, b = 0;
  if (hp < 60.0f) {
    r = c, g = x;
  } else if (hp < 120.0f) {
    r = x, g = c;
  } else if (hp < 180.0f) {
    g = c, b = x;
  } else if (hp < 240.0f) {
    g = x, b = c;
  } else if (hp < 300.0f) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  return Color{detail::nearest_byte((r + m) * 255.0f), detail::nearest_byte((g + m) * 255.0f),
               detail::nearest_byte((b + m) * 255.0f), alpha_piece(p)};
}

// The first comma at parenthesis depth 0.
std::optional<std::size_t> top_level_comma(std::string_view s) {
  // Counting parentheses skips the commas of nested functions: in "rgb(1,2,3), white" the comma
  // found is the one at index 10.
  long depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')') {
      --depth;
    } else if (s[i] == ',' && depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// Number of parse_color calls active on this thread; nested colours raise it by one per level.
thread_local int COLOR_DEPTH = 0;

// Counts up even when the limit is exceeded, and the destructor always counts down, so the two
// stay balanced on every return path, including the refused one.
struct DepthGuard {
  bool ok;
  DepthGuard() : ok(++COLOR_DEPTH <= MAX_COLOR_NESTING) {}
  ~DepthGuard() { --COLOR_DEPTH; }
};

}  // namespace

std::optional<Color> parse_color(std::string_view input) {
  DepthGuard guard;
  if (!guard.ok) return std::nullopt;
  // light-dark() picks one branch and starts over with it (a loop, so that
  // nested light-dark() costs no stack). `chosen` owns the branch text.
  std::string chosen;
  std::string_view text = input;
  for (;;) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') return parse_hex(text.substr(1));
    // t and the views cut from it point into this string, which is rebuilt on each pass. That is
    // why the light-dark() branch is copied into chosen before the loop continues.
    std::string lowered = core_base::to_ascii_lower(text);
    std::string_view t = lowered;
    if (auto inner = inner_of(t, "light-dark(")) {
      if (auto comma = top_level_comma(*inner); comma && !inner->empty()) {
        chosen = std::string(core_css::prefers_dark() ? inner->substr(*comma + 1) : inner->substr(0, *comma));
        text = chosen;
        continue;
      }
    }
    // Has to come before the rgb() reader, which would take "from" and the words after it as
    // unreadable channels of 0. The search also hits a relative colour nested in color-mix();
    // parse_relative then returns nullopt, because the outer text does not begin with "from ", and
    // parse_modern gets its turn.
    if (t.find("(from ") != std::string_view::npos) {
      if (auto f = color_spaces::parse_relative(t, &parse_arg)) return to_color(*f);
    }
    if (t.starts_with("rgb")) {
      if (auto c = parse_rgb(t)) return c;
    }
    if (t.starts_with("hsl")) {
      if (auto c = parse_hsl(t)) return c;
    }
    if (t.find('(') != std::string_view::npos) {
      if (auto f = color_spaces::parse_modern(t, &parse_arg)) return to_color(*f);
    }
    return named_color(t);
  }
}

// The callback handed to color_spaces for nested colours. Going through parse_color makes each
// nested colour count towards the depth limit, and also rounds it to bytes before it is scaled
// back to 0 to 1.
std::optional<FloatColor> parse_arg(std::string_view text) {
  auto c = parse_color(text);
  if (!c) return std::nullopt;
  return FloatColor{c->r / 255.0f, c->g / 255.0f, c->b / 255.0f, c->a / 255.0f};
}

}  // namespace core_paint
