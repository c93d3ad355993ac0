/*
 * Parses the CSS colour functions beyond rgb() and hsl(), relative colours and color-mix(), and
 * holds the conversions they need. Linear sRGB is the meeting point: gamma-encoded colours pass
 * through srgb_decode and a matrix to reach Lab or OKLab, and come back through the inverse matrix
 * and srgb_encode. The parsers split the text into words, read each with num against a per-channel
 * reference, convert, and clamp the result to 0 to 1. Nested colours are resolved by the parse_arg
 * callback. Nothing is kept between calls.
 */
#include "core_paint/color_spaces.h"

#include <cmath>

#include "builder_text.h"

namespace core_paint::color_spaces {

using detail::trim;

namespace {

constexpr float DEG2RAD = 0.017453292f;
constexpr float RAD2DEG = 57.29578f;
constexpr float XN = 0.96422f;
constexpr float YN = 1.0f;
constexpr float ZN = 0.82521f;
// EPS and KAPPA mark where the Lab curve changes from a cube root to a straight line. Their
// product is 8, the lightness at which lab_to_linear_srgb switches, and both pieces meet there: (8
// + 16) / 116 cubed and 8 / KAPPA are both about 0.008856.
constexpr float EPS = 216.0f / 24389.0f;
constexpr float KAPPA = 24389.0f / 27.0f;

float clamp01(float v) { return detail::clampf(v, 0.0f, 1.0f); }

// m is stored by rows and multiplies the column (x, y, z).
Vec3 mul(const float m[3][3], float x, float y, float z) {
  return Vec3{m[0][0] * x + m[0][1] * y + m[0][2] * z, m[1][0] * x + m[1][1] * y + m[1][2] * z,
              m[2][0] * x + m[2][1] * y + m[2][2] * z};
}

// The rows add up to nearly XN, YN and ZN, so white (1, 1, 1) lands close to a = b = 0 in Lab.
// Changing the matrix without those constants would tint the greys.
constexpr float SRGB_TO_XYZ[3][3] = {
    {0.4360657f, 0.3851515f, 0.14307836f},
    {0.2224932f, 0.716887f, 0.06061936f},
    {0.013923922f, 0.09708176f, 0.7140991f},
};
// Inverse of SRGB_TO_XYZ; the two have to change together or a round trip through Lab shifts the
// colour.
constexpr float XYZ_TO_SRGB[3][3] = {
    {3.1341362f, -1.6173862f, -0.49066228f},
    {-0.9787955f, 1.9162544f, 0.03344229f},
    {0.07194516f, -0.22898857f, 1.4053861f},
};
// Each row adds up to about 1, so greys stay grey. Saturated P3 colours leave the 0 to 1 range:
// pure red gives about 1.22, -0.04, -0.02, which from_linear clamps to 1, 0, 0.
constexpr float P3_TO_SRGB[3][3] = {
    {1.2249402f, -0.22494018f, 0.0f},
    {-0.042056955f, 1.0420569f, 0.0f},
    {-0.019637555f, -0.07863604f, 1.0982736f},
};
// The OKLab reference transform.
constexpr float SRGB_TO_LMS[3][3] = {
    {0.4122214708f, 0.5363325363f, 0.0514459929f},
    {0.2119034982f, 0.6806995451f, 0.1073969566f},
    {0.0883024619f, 0.2817188376f, 0.6299787005f},
};
// The first row adds up to 1 and the other two to about 0, so three equal inputs come out as pure
// lightness with no a or b.
constexpr float LMS_TO_OKLAB[3][3] = {
    {0.2104542553f, 0.7936177850f, -0.0040720468f},
    {1.9779984951f, -2.4285922050f, 0.4505937099f},
    {0.0259040371f, 0.7827717662f, -0.8086757660f},
};
constexpr float OKLAB_TO_LMS[3][3] = {
    {1.0f, 0.3963377774f, 0.2158037573f},
    {1.0f, -0.1055613458f, -0.0638541728f},
    {1.0f, -0.0894841775f, -1.2914855480f},
};
constexpr float LMS_TO_SRGB[3][3] = {
    {4.0767416621f, -3.3077115913f, 0.2309699292f},
    {-1.2684380046f, 2.6097574011f, -0.3413193965f},
    {-0.0041960863f, -0.7034186147f, 1.7076147010f},
};

FloatColor from_lab(float l, float a, float b, float alpha) {
  const Vec3 lin = lab_to_linear_srgb(l, a, b);
  return from_linear(lin.x, lin.y, lin.z, alpha);
}
FloatColor from_oklab(float l, float a, float b, float alpha) {
  const Vec3 lin = oklab_to_linear_srgb(l, a, b);
  return from_linear(lin.x, lin.y, lin.z, alpha);
}

// The match is anchored at the start, so "lab(" does not match "oklab(...)". The result is a view
// into text.
std::optional<std::string_view> inner_of(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix) || !text.ends_with(')') || text.size() < prefix.size() + 1) return std::nullopt;
  return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// Lab of a gamma-encoded colour.
Vec3 to_lab(const FloatColor& c) {
  return linear_srgb_to_lab(srgb_decode(c.r), srgb_decode(c.g), srgb_decode(c.b));
}
Vec3 to_oklab(const FloatColor& c) {
  return linear_srgb_to_oklab(srgb_decode(c.r), srgb_decode(c.g), srgb_decode(c.b));
}

// (chroma, hue in degrees -180..180) of an (a, b) pair.
std::pair<float, float> polar(float a, float b) {
  return {std::sqrt(a * a + b * b), std::atan2(b, a) * RAD2DEG};
}

}  // namespace

// ---- supporting operations ----

std::optional<float> num(std::string_view token, float reference) {
  // reference is the value of 100%: "50%" with reference 0.4 gives 0.2, while a plain number
  // ignores it. The result is not limited to any range, so callers clamp where they need to.
  token = trim(token);
  if (token == "none") return 0.0f;
  if (token.ends_with('%')) {
    auto n = detail::num(trim(token.substr(0, token.size() - 1)));
    if (!n) return std::nullopt;
    return *n / 100.0f * reference;
  }
  token = detail::strip_all_suffix(token, "deg");
  if (token.empty()) return std::nullopt;
  return detail::num(token);
}

// Only the part after the slash is read as alpha. A missing or unreadable alpha counts as 1, so it
// never rejects the colour.
std::pair<std::string_view, float> split_alpha(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {text, 1.0f};
  const float a = num(text.substr(slash + 1), 1.0f).value_or(1.0f);
  return {text.substr(0, slash), clamp01(a)};
}

// Returns the raw token so that parse_relative can recognise keywords in it, and can tell a
// missing alpha from one that was written; split_alpha reports 1 for both.
std::optional<std::string_view> explicit_alpha_token(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return trim(text.substr(slash + 1));
}

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> out;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      --depth;
    } else if (text[i] == ',' && depth == 0) {
      out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // A blank tail after the last comma is dropped, but blank arguments between commas are kept, so
  // that later ones do not move up a position.
  std::string_view last = text.substr(start);
  if (!trim(last).empty()) out.emplace_back(last);
  return out;
}

// Values at or below the threshold, negative ones included, take the linear piece, so pow never
// gets a negative base, which would give NaN. An encoded 0.5 decodes to about 0.214.
float srgb_decode(float x) {
  if (x <= 0.04045f) return x / 12.92f;
  return std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// Negative input stays negative on the linear piece, and the callers' clamp then turns it into 0.
float srgb_encode(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// Out-of-range colours are clipped channel by channel after encoding. Alpha passes through
// untouched, so it has to be in range already.
FloatColor from_linear(float r, float g, float b, float a) {
  return FloatColor{clamp01(srgb_encode(r)), clamp01(srgb_encode(g)), clamp01(srgb_encode(b)), a};
}

// Undoes linear_srgb_to_lab: fy comes from lightness alone, and a and b are the offsets of fx and
// fz from it. The result can fall outside 0 to 1 for colours that sRGB cannot show.
Vec3 lab_to_linear_srgb(float l, float a, float b) {
  const float fy = (l + 16.0f) / 116.0f;
  const float fx = fy + a / 500.0f;
  const float fz = fy - b / 200.0f;
  const float fx3 = fx * fx * fx;
  const float fz3 = fz * fz * fz;
  const float xr = fx3 > EPS ? fx3 : (116.0f * fx - 16.0f) / KAPPA;
  const float yr = l > KAPPA * EPS ? fy * fy * fy : l / KAPPA;
  const float zr = fz3 > EPS ? fz3 : (116.0f * fz - 16.0f) / KAPPA;
  return mul(XYZ_TO_SRGB, xr * XN, yr * YN, zr * ZN);
}

Vec3 linear_srgb_to_lab(float r, float g, float b) {
  const Vec3 xyz = mul(SRGB_TO_XYZ, r, g, b);
  // The straight piece near zero avoids the steep start of the cube root, and its slope matches
  // the inverse in lab_to_linear_srgb.
  auto f = [](float t) { return t > EPS ? std::cbrt(t) : (KAPPA * t + 16.0f) / 116.0f; };
  const float fx = f(xyz.x / XN);
  const float fy = f(xyz.y / YN);
  const float fz = f(xyz.z / ZN);
  return Vec3{116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Vec3 oklab_to_linear_srgb(float l, float a, float b) {
  // Cubing by multiplication keeps the sign, as cbrt does in the opposite direction, so negative
  // values survive the round trip.
  Vec3 lms = mul(OKLAB_TO_LMS, l, a, b);
  lms.x = lms.x * lms.x * lms.x;
  lms.y = lms.y * lms.y * lms.y;
  lms.z = lms.z * lms.z * lms.z;
  return mul(LMS_TO_SRGB, lms.x, lms.y, lms.z);
}

Vec3 linear_srgb_to_oklab(float r, float g, float b) {
  const Vec3 lms = mul(SRGB_TO_LMS, r, g, b);
  return mul(LMS_TO_OKLAB, std::cbrt(lms.x), std::cbrt(lms.y), std::cbrt(lms.z));
}

Vec3 p3_to_linear_srgb(float r, float g, float b) {
  return mul(P3_TO_SRGB, srgb_decode(r), srgb_decode(g), srgb_decode(b));
}

// hue is in degrees, w and b are fractions. For hue 120, w = 0.2, b = 0.4, k is 4, 0 and 8 for
// red, green and blue, v is 0, 1 and 0, and the result is 0.2, 0.6, 0.2.
Vec3 hwb_to_srgb(float hue, float w, float b) {
  // Whiteness and blackness that exceed 1 together are scaled to add up to 1, which leaves no room
  // for hue: 0.75 and 0.75 become 0.5 and 0.5, a mid grey.
  if (w + b > 1.0f) {
    const float sum = w + b;
    w = w / sum;
    b = b / sum;
  }
  auto channel = [&](float n) {
    float k = std::fmod(n + hue / 30.0f, 12.0f);
    // fmod gives a negative remainder for negative hues, and the curve below expects k from 0 to
    // 12.
    if (k < 0.0f) k += 12.0f;
    const float v = 0.5f - 0.5f * detail::clampf(std::fmin(k - 3.0f, 9.0f - k), -1.0f, 1.0f);
    return v * (1.0f - w - b) + w;
  };
  return Vec3{channel(0.0f), channel(8.0f), channel(4.0f)};
}

// ---- functions ----

std::optional<FloatColor> parse_modern(std::string_view input, ColorArgParser parse_arg) {
  // The views used below point into this copy, so it has to live until the function returns.
  const std::string lowered = detail::lower(trim(input));
  std::string_view text = lowered;
  static constexpr std::string_view PREFIXES[] = {"oklch(", "oklab(", "lch(", "lab(", "hwb(", "color(",
                                                  "color-mix("};
  std::string_view fn;
  std::string_view inner;
  for (std::string_view p : PREFIXES) {
    if (auto in = inner_of(text, p)) {
      fn = p;
      inner = *in;
      break;
    }
  }
  if (fn.empty()) return std::nullopt;
  // Leaves before split_alpha, because a slash in color-mix() belongs to one of the nested
  // colours. The full text is passed, since parse_color_mix strips the prefix itself.
  if (fn == "color-mix(") return parse_color_mix(text, parse_arg);
  const auto [channels, alpha] = split_alpha(inner);
  const auto w = detail::words(channels);
  // color() needs one word more, because the name of the space comes before the channels.
  if (w.size() < (fn == "color(" ? 4u : 3u)) return std::nullopt;
  if (fn == "color(") {
    auto r = num(w[1], 1.0f);
    auto g = num(w[2], 1.0f);
    auto b = num(w[3], 1.0f);
    if (!r || !g || !b) return std::nullopt;
    if (w[0] == "srgb-linear") return from_linear(*r, *g, *b, alpha);
    if (w[0] == "display-p3") {
      const Vec3 lin = p3_to_linear_srgb(*r, *g, *b);
      return from_linear(lin.x, lin.y, lin.z, alpha);
    }
    return FloatColor{clamp01(*r), clamp01(*g), clamp01(*b), alpha};
  }
  // The value of 100% for each channel. oklch(70% 50% 180) reads as lightness 0.7, chroma 0.5 *
  // 0.4 = 0.2 and hue 180, which the polar step below turns into a = -0.2 and b near 0.
  float refs[3] = {1.0f, 1.0f, 1.0f};
  if (fn == "oklch(") {
    refs[1] = 0.4f, refs[2] = 360.0f;
  } else if (fn == "oklab(") {
    refs[1] = 0.4f, refs[2] = 0.4f;
  } else if (fn == "lch(") {
    refs[0] = 100.0f, refs[1] = 150.0f, refs[2] = 360.0f;
  } else if (fn == "lab(") {
    refs[0] = 100.0f, refs[1] = 125.0f, refs[2] = 125.0f;
  } else {  // hwb(
    refs[0] = 360.0f;
  }
  float v[3];
  for (int i = 0; i < 3; ++i) {
    auto n = num(w[i], refs[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  if (fn == "oklch(") return from_oklab(v[0], v[1] * std::cos(v[2] * DEG2RAD), v[1] * std::sin(v[2] * DEG2RAD), alpha);
  if (fn == "oklab(") return from_oklab(v[0], v[1], v[2], alpha);
  if (fn == "lch(") return from_lab(v[0], v[1] * std::cos(v[2] * DEG2RAD), v[1] * std::sin(v[2] * DEG2RAD), alpha);
  if (fn == "lab(") return from_lab(v[0], v[1], v[2], alpha);
  // hwb_to_srgb already yields gamma-encoded channels, so from_linear would encode them a second
  // time.
  const Vec3 rgb = hwb_to_srgb(v[0], v[1], v[2]);
  return FloatColor{clamp01(rgb.x), clamp01(rgb.y), clamp01(rgb.z), alpha};
}

std::optional<FloatColor> parse_relative(std::string_view input, ColorArgParser parse_arg) {
  const std::string lowered = detail::lower(trim(input));
  std::string_view text = lowered;
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(')') || text.size() < open + 2) return std::nullopt;
  const std::string_view name = text.substr(0, open);
  std::string_view inner = trim(text.substr(open + 1, text.size() - open - 2));
  if (!inner.starts_with("from ")) return std::nullopt;
  inner.remove_prefix(5);
  // The origin colour ends at the first space outside parentheses, so the spaces within "rgb(1 2
  // 3) r g b" do not cut it short.
  std::size_t space = std::string_view::npos;
  long depth = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '(') {
      ++depth;
    } else if (inner[i] == ')') {
      --depth;
    } else if (inner[i] == ' ' && depth == 0) {
      space = i;
      break;
    }
  }
  if (space == std::string_view::npos) return std::nullopt;
  const auto origin = parse_arg(trim(inner.substr(0, space)));
  if (!origin) return std::nullopt;
  const std::string_view rest = inner.substr(space + 1);
  // Only the channel part is used here. The default alpha of 1 is dropped, because a relative
  // colour without a slash keeps the alpha of its origin.
  const auto channel_text = split_alpha(rest).first;
  const auto w = detail::words(channel_text);
  if (w.size() < 3) return std::nullopt;

  enum class Fn { Rgb, Lab, Lch, Oklab, Oklch, Other };
  Fn fn = Fn::Other;
  if (name == "rgb" || name == "rgba") {
    fn = Fn::Rgb;
  } else if (name == "lab") {
    fn = Fn::Lab;
  } else if (name == "lch") {
    fn = Fn::Lch;
  } else if (name == "oklab") {
    fn = Fn::Oklab;
  } else if (name == "oklch") {
    fn = Fn::Oklch;
  }
  // The origin's channels in the function's own space.
  float ch[3] = {0, 0, 0};
  // keys[i] is the letter that stands for ch[i], so the order of the letters has to match the
  // order in which ch is filled.
  const char* keys = "";
  float refs[3] = {1, 1, 1};
  switch (fn) {
    case Fn::Rgb:
      ch[0] = origin->r * 255.0f, ch[1] = origin->g * 255.0f, ch[2] = origin->b * 255.0f;
      keys = "rgb";
      refs[0] = refs[1] = refs[2] = 255.0f;
      break;
    case Fn::Lab:
    case Fn::Lch: {
      const Vec3 lab = to_lab(*origin);
      ch[0] = lab.x, ch[1] = lab.y, ch[2] = lab.z;
      keys = "lab";
      refs[0] = 100.0f, refs[1] = 125.0f, refs[2] = 125.0f;
      // Lightness is shared with Lab; only the other two channels are replaced. A negative hue is
      // shifted up, so -90 is offered to the h keyword as 270.
      if (fn == Fn::Lch) {
        auto [c, h] = polar(lab.y, lab.z);
        ch[1] = c, ch[2] = h < 0.0f ? h + 360.0f : h;
        keys = "lch";
        refs[1] = 150.0f, refs[2] = 360.0f;
      }
      break;
    }
    case Fn::Oklab:
    case Fn::Oklch: {
      const Vec3 lab = to_oklab(*origin);
      ch[0] = lab.x, ch[1] = lab.y, ch[2] = lab.z;
      keys = "lab";
      refs[0] = 1.0f, refs[1] = 0.4f, refs[2] = 0.4f;
      if (fn == Fn::Oklch) {
        auto [c, h] = polar(lab.y, lab.z);
        ch[1] = c, ch[2] = h < 0.0f ? h + 360.0f : h;
        keys = "lch";
        refs[2] = 360.0f;
      }
      break;
    }
    case Fn::Other:
      break;
  }
  // Looks a word up among the origin's values; nullopt means it is no keyword and should be read
  // as a number. In "rgb(from red r 50% b)" the channels become 255, 127.5 and 0.
  auto keyword = [&](std::string_view word) -> std::optional<float> {
    if (word == "alpha") return origin->a;
    if (word.size() == 1 && *keys != '\0') {
      for (int i = 0; i < 3; ++i) {
        if (keys[i] == word[0]) return ch[i];
      }
    }
    return std::nullopt;
  };
  float v[3];
  for (int i = 0; i < 3; ++i) {
    auto k = keyword(w[i]);
    if (!k) k = num(w[i], refs[i]);
    if (!k) return std::nullopt;
    v[i] = *k;
  }
  float alpha = origin->a;
  if (auto tok = explicit_alpha_token(rest)) {
    auto k = keyword(*tok);
    if (!k) k = num(*tok, 1.0f);
    // Unlike a channel, an unreadable alpha does not reject the colour but counts as opaque.
    alpha = k.value_or(1.0f);
  }
  alpha = clamp01(alpha);
  switch (fn) {
    case Fn::Rgb:
      return FloatColor{clamp01(v[0] / 255.0f), clamp01(v[1] / 255.0f), clamp01(v[2] / 255.0f), alpha};
    case Fn::Lab:
      return from_lab(v[0], v[1], v[2], alpha);
    case Fn::Lch:
      return from_lab(v[0], v[1] * std::cos(v[2] * DEG2RAD), v[1] * std::sin(v[2] * DEG2RAD), alpha);
    case Fn::Oklab:
      return from_oklab(v[0], v[1], v[2], alpha);
    case Fn::Oklch:
      return from_oklab(v[0], v[1] * std::cos(v[2] * DEG2RAD), v[1] * std::sin(v[2] * DEG2RAD), alpha);
    case Fn::Other:
      break;
  }
  return std::nullopt;
}

// ---- mixing ----

namespace {

// Words at tab, line feed and space outside parentheses, empty ones dropped.
std::vector<std::string_view> mix_words(std::string_view s) {
  std::vector<std::string_view> out;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    const bool end = i == s.size();
    // The end of the text acts as a final space, which closes the last word even when a
    // parenthesis is still open.
    const char c = end ? ' ' : s[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if ((c == ' ' || c == '\t' || c == '\n') && (depth == 0 || end)) {
      if (i > start) out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// color holds the words other than the percentage, joined by single spaces. pct is a fraction, and
// stays empty when none was given so that parse_color_mix can derive it.
struct MixArg {
  std::string color;
  std::optional<float> pct;
};

MixArg read_mix_arg(std::string_view arg) {
  MixArg out;
  for (std::string_view w : mix_words(trim(arg))) {
    // The percentage may stand before or after the colour: "red 30%" and "30% red" both give "red"
    // and 0.3. Words with a parenthesis are left to the colour.
    if (w.ends_with('%') && w.find('(') == std::string_view::npos) {
      if (auto n = detail::num(detail::strip_all_suffix(w, "%"))) {
        out.pct = *n / 100.0f;
        continue;
      }
    }
    if (!out.color.empty()) out.color += ' ';
    out.color += w;
  }
  return out;
}

}  // namespace

std::optional<FloatColor> parse_color_mix(std::string_view text, ColorArgParser parse_arg) {
  auto inner = inner_of(text, "color-mix(");
  if (!inner) return std::nullopt;
  const auto args = split_args(*inner);
  if (args.size() < 3) return std::nullopt;
  std::string_view first = trim(args[0]);
  if (!first.starts_with("in ")) return std::nullopt;
  const auto space_words = detail::words(first.substr(3));
  if (space_words.empty()) return std::nullopt;
  // A view into args[0], so args has to stay alive until mix_in has returned.
  const std::string_view space = space_words[0];
  const MixArg a1 = read_mix_arg(args[1]);
  const MixArg a2 = read_mix_arg(args[2]);
  const auto c1 = parse_arg(a1.color);
  if (!c1) return std::nullopt;
  const auto c2 = parse_arg(a2.color);
  if (!c2) return std::nullopt;
  // With both percentages given, the weights are scaled to add up to 1: 20% and 60% become 0.25
  // and 0.75. With one given, the other colour gets the rest. With none, or a sum that is not
  // positive, the halves stand.
  float w1 = 0.5f;
  float w2 = 0.5f;
  if (a1.pct && a2.pct) {
    const float s = *a1.pct + *a2.pct;
    if (s > 0.0f) {
      w1 = *a1.pct / s;
      w2 = *a2.pct / s;
    }
  } else if (a1.pct) {
    w1 = *a1.pct;
    w2 = 1.0f - *a1.pct;
  } else if (a2.pct) {
    w1 = 1.0f - *a2.pct;
    w2 = *a2.pct;
  }
  return mix_in(space, *c1, *c2, w1, w2);
}

// Takes gamma-encoded colours and weights that add up to 1. Black and white in equal parts give
// about 0.735 in srgb-linear, where light is averaged, but 0.5 in the last branch, which averages
// the encoded values directly.
FloatColor mix_in(std::string_view space, const FloatColor& c1, const FloatColor& c2, float w1, float w2) {
  FloatColor out;
  out.a = w1 * c1.a + w2 * c2.a;
  auto mix = [&](float x1, float x2) { return w1 * x1 + w2 * x2; };
  if (space == "srgb-linear") {
    out.r = srgb_encode(mix(srgb_decode(c1.r), srgb_decode(c2.r)));
    out.g = srgb_encode(mix(srgb_decode(c1.g), srgb_decode(c2.g)));
    out.b = srgb_encode(mix(srgb_decode(c1.b), srgb_decode(c2.b)));
  } else if (space == "lab" || space == "oklab" || space == "lch" || space == "oklch") {
    const bool ok = space.starts_with("ok");
    const Vec3 l1 = ok ? to_oklab(c1) : to_lab(c1);
    const Vec3 l2 = ok ? to_oklab(c2) : to_lab(c2);
    Vec3 m;
    if (space.ends_with("ch")) {
      auto [ch1, h1] = polar(l1.y, l1.z);
      auto [ch2, h2] = polar(l2.y, l2.z);
      // With almost no chroma the hue is meaningless, so the other colour's hue is used. Otherwise
      // a fade from grey to a colour would swing through unrelated hues.
      const bool none1 = ch1 <= 0.0001f;
      const bool none2 = ch2 <= 0.0001f;
      if (none1 && none2) {
        h1 = h2 = 0.0f;
      } else if (none1) {
        h1 = h2;
      } else if (none2) {
        h2 = h1;
      }
      // Takes the shorter way round the circle. From 170 to -170, d is -340 and becomes 20, so an
      // even mix lands on 180 and not on 0.
      float d = h2 - h1;
      // Bounded: hues come from atan2, so at most one step is ever needed.
      for (int i = 0; i < 4 && d > 180.0f; ++i) d -= 360.0f;
      for (int i = 0; i < 4 && d < -180.0f; ++i) d += 360.0f;
      const float h = (h1 + d * w2) * DEG2RAD;
      const float ch = w1 * ch1 + w2 * ch2;
      m = Vec3{mix(l1.x, l2.x), ch * std::cos(h), ch * std::sin(h)};
    } else {
      m = Vec3{mix(l1.x, l2.x), mix(l1.y, l2.y), mix(l1.z, l2.z)};
    }
    const Vec3 lin = ok ? oklab_to_linear_srgb(m.x, m.y, m.z) : lab_to_linear_srgb(m.x, m.y, m.z);
    out.r = srgb_encode(lin.x);
    out.g = srgb_encode(lin.y);
    out.b = srgb_encode(lin.z);
  } else {
    out.r = mix(c1.r, c2.r);
    out.g = mix(c1.g, c2.g);
    out.b = mix(c1.b, c2.b);
  }
  // Clamped here once for all branches, since Lab and OKLab mixes can leave the sRGB range, as can
  // weights outside 0 to 1.
  out.r = clamp01(out.r);
  out.g = clamp01(out.g);
  out.b = clamp01(out.b);
  return out;
}

}  // namespace core_paint::color_spaces
