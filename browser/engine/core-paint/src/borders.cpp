// Border radii, shadow lengths, rectangular border sides and outlines.
#include "core_paint/borders.h"

#include "core_base/text.h"
#include "core_layout/length.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "builder_text.h"

namespace core_paint {

using detail::num;
using detail::trim;

// A word that neither reader accepts gives 0, so one bad value squares its own corners and leaves
// the rest of the radius in force.
float radius_len(std::string_view text, float basis, float em) {
  const std::string_view t = trim(text);
  // Every length form layout reads (rem, vw, calc() as well as px, em and
  // percentages of `basis`); a bare number counts as px.
  if (auto v = core_layout::resolve_len(t, em, basis)) return *v;
  return num(t).value_or(0.0f);
}

// Corners run top-left, top-right, bottom-right, bottom-left. Without a slash both axes read the
// same words, but percentages follow the width for x and the height for y: "50%" on a 200 by 100
// box gives radii of 100 by 50.
Radii parse_border_radius(std::string_view text, float box_w, float box_h, float em) {
  const std::string_view t = trim(text);
  Radii out;
  if (t.empty() || t == "0") return out;
  const std::size_t slash = t.find('/');
  const std::string_view hpart = trim(slash == std::string_view::npos ? t : t.substr(0, slash));
  const std::string_view vpart = trim(slash == std::string_view::npos ? t : t.substr(slash + 1));
  auto expand = [&](std::string_view part, float basis) {
    std::array<float, 4> v{0, 0, 0, 0};
    std::vector<float> vals;
    for (std::string_view w : detail::words(part)) vals.push_back(radius_len(w, basis, em));
    // Corners left out copy the diagonally opposite one, or the first when only one value is
    // given: "10px 20px 30px" gives 10, 20, 30, 20. An empty part leaves zeros, and words past the
    // fourth are ignored.
    switch (vals.size()) {
      case 0:
        break;
      case 1:
        v = {vals[0], vals[0], vals[0], vals[0]};
        break;
      case 2:
        v = {vals[0], vals[1], vals[0], vals[1]};
        break;
      case 3:
        v = {vals[0], vals[1], vals[2], vals[1]};
        break;
      default:
        v = {vals[0], vals[1], vals[2], vals[3]};
        break;
    }
    return v;
  };
  const auto h = expand(hpart, box_w);
  const auto v = expand(vpart, box_h);
  for (int k = 0; k < 4; ++k) out.c[k] = Point{h[k], v[k]};
  return out;
}

// Gives nothing for a word that is no length, as distinct from a length of zero; the box-shadow
// reader relies on this to go on and try the word as a colour.
std::optional<float> parse_shadow_len(std::string_view text, float em) {
  const std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  // A percentage has no basis here, so a well-formed one counts as zero and a malformed one as no
  // length.
  if (t.ends_with('%')) {
    if (num(trim(t.substr(0, t.size() - 1)))) return 0.0f;
    return std::nullopt;
  }
  if (t.size() == 1) {
    if (t == "0") return 0.0f;
    return std::nullopt;
  }
  // A number with a unit (px, em, rem, vw, ...); a bare number other than 0
  // is no length.
  if (!core_base::is_ascii_alpha(static_cast<unsigned char>(t.back()))) return std::nullopt;
  return core_layout::parse_len(t, em);
}

// Darkens by taking 0.33 off the largest channel and scaling all three by the same factor, which
// keeps the hue. A colour whose largest channel is 84 or less turns black, and the test for zero
// avoids a division by zero. Alpha is kept.
Color border_shade(Color c) {
  const float v = static_cast<float>(std::max({c.r, c.g, c.b})) / 255.0f;
  const float s = v > 0.0f ? std::fmax(0.0f, (v - 0.33f) / v) : 0.0f;
  // The factor is at most 0.67, so even 255 times it scales to about 171 and stays within a byte.
  auto ch = [&](std::uint8_t x) { return detail::trunc_byte(static_cast<float>(x) / 255.0f * s * 256.0f); };
  return Color{ch(c.r), ch(c.g), ch(c.b), c.a};
}

namespace {

// Lets the style code work in distances across and along a side, so that horizontal and vertical
// sides share one set of formulas.
struct Side {
  bool horizontal;
  float cross;
  float along;
  float length;

  // The side's rectangle for a band at `c` of thickness `t`, from `a`, `len` long.
  Rect rect(float c, float t, float a, float len) const {
    return horizontal ? Rect{a, c, len, t} : Rect{c, a, t, len};
  }
};

void push_rect(DisplayList& out, const Rect& r, Color c) { out.push(SolidRect{r, c}); }

}  // namespace

// The band starts at `cross` and grows towards larger coordinates, also for trailing sides. A
// style not named below is drawn as one solid band, so a side that should not show must not be
// passed in.
void emit_border_side(DisplayList& out, const BorderSide& border, Color color, std::string_view style) {
  const bool horizontal = border.axis == SideAxis::Horizontal;
  const bool leading = border.edge == SideEdge::Leading;
  const float cross = border.cross;
  const float thickness = border.thickness;
  const float along = border.along;
  const float length = border.length;
  const Side side{horizontal, cross, along, length};
  if (length <= 0.0f) return;
  if (style == "double") {
    // Each line takes a rounded third, at least 1: a thickness of 5 gives lines of 2 with a gap of
    // 1, while at 2 the lines touch.
    const float f = std::round(std::fmax(thickness / 3.0f, 1.0f));
    push_rect(out, side.rect(cross, f, along, length), color);
    push_rect(out, side.rect(cross + thickness - f, f, along, length), color);
    return;
  }
  if (thickness <= 0.0f) return;
  const Color shade = border_shade(color);
  auto two_bands = [&](Color first, Color second) {
    // The first band takes the rounded half, so 3 splits into 2 and 1. At a thickness of 1 it
    // takes everything and the second band is dropped.
    const float f = std::fmin(thickness, std::fmax(1.0f, std::round(thickness / 2.0f)));
    push_rect(out, side.rect(cross, f, along, length), first);
    if (thickness - f != 0.0f) push_rect(out, side.rect(cross + f, thickness - f, along, length), second);
  };
  auto dash_run = [&](float d) {
    if (d > length) {
      push_rect(out, side.rect(cross, thickness, along, length), color);
      return;
    }
    const float gap = std::fmax(thickness, 2.0f);
    // A run has one gap fewer than dashes, so adding a gap to the length makes it whole periods. A
    // length of 100 with dashes of 6 and gaps of 3 gives 103 / 9, rounded to 11.
    const float n = std::fmax(1.0f, std::round((length + gap) / (d + gap)));
    // A side so long that it would need more than MAX_SIDE_DASHES dashes (or
    // whose count is not a number) is drawn as one rectangle instead.
    if (!(n <= static_cast<float>(MAX_SIDE_DASHES))) {
      push_rect(out, side.rect(cross, thickness, along, length), color);
      return;
    }
    // The gap is stretched so that the last dash ends at the end of the side: (100 - 66) / 10 =
    // 3.4 in the same example. A single dash has no gap to divide by.
    const float g = n > 1.0f ? (length - n * d) / (n - 1.0f) : 0.0f;
    const std::int64_t count = static_cast<std::int64_t>(n);
    for (std::int64_t i = 0; i < count; ++i) {
      // Each start comes from the index, not from a running sum, so rounding errors do not build
      // up along the side.
      push_rect(out, side.rect(cross, thickness, along + static_cast<float>(i) * (d + g), d), color);
    }
  };
  if (style == "dashed") {
    dash_run(std::fmax(2.0f * thickness, 3.0f));
  } else if (style == "dotted") {
    dash_run(std::fmax(thickness, 1.0f));
  } else if (style == "groove") {
    // Bands are ordered by coordinate, not from outside to inside: a groove is dark on the outer
    // half of a top side and on the inner half of a bottom side.
    two_bands(shade, color);
  } else if (style == "ridge") {
    two_bands(color, shade);
  } else if (style == "inset") {
    two_bands(leading ? shade : color, leading ? shade : color);
  } else if (style == "outset") {
    two_bands(leading ? color : shade, leading ? color : shade);
  } else {
    push_rect(out, side.rect(cross, thickness, along, length), color);
  }
}

// The outline lies outside `r`, grown by offset plus width on each side: x 10, width 100, offset 2
// and outline width 3 give an outer box from 5 to 115.
void emit_outline(DisplayList& out, const Rect& r, Color color, std::string_view style, float width, float offset) {
  const float ox = r.x - offset - width;
  const float oy = r.y - offset - width;
  const float tw = r.width + 2 * offset + 2 * width;
  const float uh = r.height + 2 * offset + 2 * width;
  if (style == "dashed" || style == "dotted" || style == "double") {
    emit_border_side(out, BorderSide{SideAxis::Horizontal, SideEdge::Leading, oy, width, ox, tw}, color, style);
    emit_border_side(out, BorderSide{SideAxis::Horizontal, SideEdge::Trailing, r.y + r.height + offset, width, ox, tw},
                     color, style);
    emit_border_side(out, BorderSide{SideAxis::Vertical, SideEdge::Leading, ox, width, oy, uh}, color, style);
    emit_border_side(out, BorderSide{SideAxis::Vertical, SideEdge::Trailing, r.x + r.width + offset, width, oy, uh},
                     color, style);
    return;
  }
  // The top and bottom bands hold the corners and the side bands stop short of them, so no corner
  // is painted twice, which would show with a translucent colour.
  out.push(SolidRect{Rect{ox, oy, tw, width}, color});
  out.push(SolidRect{Rect{ox, r.y + r.height + offset, tw, width}, color});
  out.push(SolidRect{Rect{ox, r.y - offset, width, r.height + 2 * offset}, color});
  out.push(SolidRect{Rect{r.x + r.width + offset, r.y - offset, width, r.height + 2 * offset}, color});
}

}  // namespace core_paint
