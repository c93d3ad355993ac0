// The canvas colour reader: a small, self-contained reader for the colour
// strings scripts assign to fillStyle and strokeStyle.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core_base/text.h"
#include "core_css/values.h"

namespace core_css::values {

namespace {

// Turns a canvas colour string into one 32-bit value with red in the lowest byte and alpha in the
// highest, or nullopt when the form is not recognised. parse_canvas_color trims the text and picks
// a path by its start: "#" goes to parse_hex, rgb and hsl forms to their own functions, and the
// rest is looked up in two name tables. The rgb and hsl paths share components for splitting,
// alpha_component for opacity and round_byte for the last step to a byte. Their numbers go through
// parse_f32, which refuses the words "inf" and "nan".
std::optional<float> parse_f32(std::string_view text) { return parse_plain_number(text); }

// Rounds half away from zero and clamps into 0..255; not a number gives 0.
unsigned round_byte(float v) {
  // Written as a negated test so that NaN, for which "greater than" is false, also lands here;
  // converting it to unsigned would be undefined.
  if (!(v > 0.0f)) return 0;
  float r = std::round(v);
  if (r >= 255.0f) return 255;
  return static_cast<unsigned>(r);
}

// Channels are not masked, so each must be within 0..255. Opaque orange, (0xff, 0xa5, 0), packs to
// 0xff00a5ff.
constexpr std::uint32_t pack(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters read as a hexadecimal byte; a leading '+' is accepted.
std::optional<unsigned> hex_pair(char hi, char lo) {
  // This lets "+f" be read as 15. In the short form both arguments are the same character, so a
  // plus there is paired with itself and refused.
  if (hi == '+') {
    int v = hex_value(lo);
    if (v < 0) return std::nullopt;
    return static_cast<unsigned>(v);
  }
  int a = hex_value(hi), b = hex_value(lo);
  if (a < 0 || b < 0) return std::nullopt;
  return static_cast<unsigned>(a * 16 + b);
}

std::optional<std::uint32_t> parse_hex(std::string_view t) {
  const std::size_t n = t.size();
  // Lengths include the "#": three or four digits in the short form, six or eight in the long one.
  if (n != 4 && n != 5 && n != 7 && n != 9) return std::nullopt;
  unsigned ch[4] = {0, 0, 0, 255};
  const bool short_form = n <= 5;
  const std::size_t count = (n == 5 || n == 9) ? 4 : 3;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<unsigned> v;
    // The digit is doubled, so "a" becomes "aa", 10 * 16 + 10 = 170.
    if (short_form) v = hex_pair(t[1 + i], t[1 + i]);
    else v = hex_pair(t[1 + 2 * i], t[2 + 2 * i]);
    if (!v) return std::nullopt;
    ch[i] = *v;
  }
  return pack(ch[0], ch[1], ch[2], ch[3]);
}

// The components of rgb()/hsl(): after "(", trailing ")" dropped, split at ",",
// "/" and space, trimmed, empty pieces dropped, at most four kept.
std::vector<std::string_view> components(std::string_view lower) {
  std::vector<std::string_view> out;
  // Both callers run only after a prefix ending in "(" has matched, so the find succeeds. The
  // pieces are views into the caller's text, which has to outlive them.
  std::size_t open = lower.find('(');
  std::string_view body = lower.substr(open + 1);
  while (!body.empty() && body.back() == ')') body.remove_suffix(1);
  std::size_t start = 0;
  // Going one step past the last character closes the final piece, which has no separator after
  // it. "1, 2 3 / 0.5" gives 1, 2, 3 and 0.5; the space after a comma only produces an empty
  // piece, which is dropped.
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == ',' || body[i] == '/' || body[i] == ' ') {
      std::string_view piece = core_base::trim_white_space(body.substr(start, i - start));
      if (!piece.empty() && out.size() < 4) out.push_back(piece);
      start = i + 1;
    }
  }
  return out;
}

unsigned alpha_component(const std::vector<std::string_view>& c) {
  // Without a fourth piece the colour is opaque. An alpha of 0.5 gives 127.5, rounded up to 128,
  // and 2 is clamped to 1.
  if (c.size() < 4) return 255;
  float a = parse_f32(c[3]).value_or(1.0f);
  a = std::fmin(std::fmax(a, 0.0f), 1.0f);
  return round_byte(a * 255.0f);
}

std::optional<std::uint32_t> parse_rgb(std::string_view lower) {
  auto c = components(lower);
  if (c.size() < 3) return std::nullopt;
  unsigned ch[3];
  for (int i = 0; i < 3; ++i) {
    std::string_view piece = c[i];
    float v;
    // A percentage is scaled by 2.55, so 20% gives 51. A channel that cannot be read counts as 0
    // and does not reject the colour.
    if (!piece.empty() && piece.back() == '%') v = parse_f32(piece.substr(0, piece.size() - 1)).value_or(0.0f) * 2.55f;
    else v = parse_f32(piece).value_or(0.0f);
    ch[i] = round_byte(v);
  }
  return pack(ch[0], ch[1], ch[2], alpha_component(c));
}

std::optional<std::uint32_t> parse_hsl(std::string_view lower) {
  auto c = components(lower);
  if (c.size() < 3) return std::nullopt;
  std::string_view hp = c[0];
  while (hp.size() >= 3 && hp.substr(hp.size() - 3) == "deg") hp.remove_suffix(3);
  float h = parse_f32(hp).value_or(0.0f);
  auto fraction = [](std::string_view p) {
    while (!p.empty() && p.back() == '%') p.remove_suffix(1);
    return parse_f32(p).value_or(0.0f) / 100.0f;
  };
  // Both end up as fractions, so "50%" and "50" each mean 0.5. They are not clamped here;
  // round_byte limits the final channels.
  float s = fraction(c[1]), l = fraction(c[2]);
  float chroma = s * (1.0f - std::fabs(2.0f * l - 1.0f));
  float hh = std::fmod(h, 360.0f);
  // fmod keeps the sign of its first operand, so -90 stays -90 and is moved up to 270.
  if (hh < 0.0f) hh += 360.0f;
  float p = hh / 60.0f;
  // The inner difference is p modulo 2, so x rises and falls once over every two sectors. A hue of
  // 30 at full saturation and half lightness gives p 0.5, chroma 1, x 0.5 and m 0, which ends as
  // (255, 128, 0).
  float x = chroma * (1.0f - std::fabs((p - 2.0f * std::trunc(p / 2.0f)) - 1.0f));
  float m = l - chroma / 2.0f;
  float r, g, b;
  // An infinite hue makes fmod return NaN, and a plain p < 1 would then be false and drop through
  // to the last branch. x is NaN as well, so round_byte makes green 0.
  if (!(p >= 1.0f)) r = chroma, g = x, b = 0;  // sector 0, also for a hue that is not a number
  else if (p < 2.0f) r = x, g = chroma, b = 0;
  else if (p < 3.0f) r = 0, g = chroma, b = x;
  else if (p < 4.0f) r = 0, g = x, b = chroma;
  else if (p < 5.0f) r = x, g = 0, b = chroma;
  else r = chroma, g = 0, b = x;
  return pack(round_byte((r + m) * 255.0f), round_byte((g + m) * 255.0f), round_byte((b + m) * 255.0f),
              alpha_component(c));
}

struct Named {
  std::string_view name;
  std::uint32_t color;
};

// Colours here are already packed with full alpha, except transparent, which is 0 in all four
// channels. Names must be lower case because the lookup compares them with lowered text.
constexpr Named NAMES[] = {
    {"red", pack(0xff, 0, 0)},          {"blue", pack(0, 0, 0xff)},
    {"gray", pack(0x80, 0x80, 0x80)},   {"grey", pack(0x80, 0x80, 0x80)},
    {"navy", pack(0, 0, 0x80)},         {"teal", pack(0, 0x80, 0x80)},
    {"lime", pack(0, 0xff, 0)},         {"aqua", pack(0, 0xff, 0xff)},
    {"cyan", pack(0, 0xff, 0xff)},      {"pink", pack(0xff, 0xc0, 0xcb)},
    {"gold", pack(0xff, 0xd7, 0)},      {"black", pack(0, 0, 0)},
    {"white", pack(0xff, 0xff, 0xff)},  {"green", pack(0, 0x80, 0)},
    {"olive", pack(0x80, 0x80, 0)},     {"brown", pack(0xa5, 0x2a, 0x2a)},
    {"yellow", pack(0xff, 0xff, 0)},    {"orange", pack(0xff, 0xa5, 0)},
    {"purple", pack(0x80, 0, 0x80)},    {"silver", pack(0xc0, 0xc0, 0xc0)},
    {"maroon", pack(0x80, 0, 0)},       {"fuchsia", pack(0xff, 0, 0xff)},
    {"magenta", pack(0xff, 0, 0xff)},   {"darkgray", pack(0xa9, 0xa9, 0xa9)},
    {"darkgrey", pack(0xa9, 0xa9, 0xa9)}, {"lightgray", pack(0xd3, 0xd3, 0xd3)},
    {"lightgrey", pack(0xd3, 0xd3, 0xd3)}, {"transparent", 0},
};

// The other named colours of CSS Color 4, as 0xRRGGBB.
constexpr std::pair<std::string_view, std::uint32_t> MORE_NAMES[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4},
    {"blanchedalmond", 0xffebcd}, {"blueviolet", 0x8a2be2}, {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b}, {"darkgreen", 0x006400}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc}, {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b}, {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969},
    {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22}, {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff}, {"goldenrod", 0xdaa520}, {"greenyellow", 0xadff2f},
    {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6}, {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgreen", 0x90ee90},
    {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead},
    {"oldlace", 0xfdf5e6}, {"olivedrab", 0x6b8e23}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee}, {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9}, {"peru", 0xcd853f}, {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6}, {"rebeccapurple", 0x663399}, {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57}, {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d}, {"skyblue", 0x87ceeb}, {"slateblue", 0x6a5acd},
    {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c},
    {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"whitesmoke", 0xf5f5f5},
    {"yellowgreen", 0x9acd32}};

}  // namespace

std::optional<std::uint32_t> parse_canvas_color(std::string_view text) {
  std::string_view t = core_base::trim_white_space(text);
  if (t.empty()) return std::nullopt;
  if (t.front() == '#') return parse_hex(t);
  // The hex path above needs no lowering, since hex_value takes both cases. This string must stay
  // in scope while parse_rgb or parse_hsl runs, as their pieces point into it.
  const std::string lower = core_base::to_ascii_lower(t);
  if (lower.starts_with("rgb(") || lower.starts_with("rgba(")) return parse_rgb(lower);
  if (lower.starts_with("hsl(") || lower.starts_with("hsla(")) return parse_hsl(lower);
  for (const Named& n : NAMES)
    if (n.name == lower) return n.color;
  // These entries hold red in the high byte, so they are repacked on a match: coral, 0xff7f50,
  // becomes 0xff507fff.
  for (const auto& [name, rgb] : MORE_NAMES)
    if (name == lower) return pack(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
  return std::nullopt;
}

}  // namespace core_css::values
