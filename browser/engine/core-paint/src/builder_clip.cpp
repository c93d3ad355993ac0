// The clip stage: clip-path basic shapes, the legacy clip rectangle and
// overflow clipping, at most one Clipped group per element.
#include <array>
#include <cmath>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_paint/borders.h"
#include "core_paint/gradient.h"

namespace core_paint {

using detail::trim;

namespace {

// None lets plan_clip try the next source of a clip and, if it remains at the end, the box is
// painted unclipped. Nothing means a clip was found but leaves too small an area to show, so the
// box is not painted at all.
enum class Outcome { None, Clip, Nothing };

// What one clip source decided. The rect has meaning only when the outcome is not None, and the
// contour is set only for polygon, circle and ellipse.
struct ClipResult {
  Outcome outcome = Outcome::None;
  Rect rect;
  std::optional<std::vector<Point>> contour;
};

// Returns the text between a prefix, which includes the opening parenthesis, and the final ")":
// "circle(40px)" with "circle(" gives "40px". The match is exact in case and allows no surrounding
// space. The size test keeps the length subtraction from wrapping below zero.
std::optional<std::string_view> shape_inner(std::string_view v, std::string_view prefix) {
  if (!v.starts_with(prefix) || !v.ends_with(')') || v.size() < prefix.size() + 1) return std::nullopt;
  return v.substr(prefix.size(), v.size() - prefix.size() - 1);
}

// Approximates the outline by 64 points, one every 5.625 degrees, starting at the rightmost point
// and turning towards larger y. The first point is not repeated at the end.
std::vector<Point> ellipse_points(float cx, float cy, float rx, float ry) {
  std::vector<Point> pts;
  pts.reserve(64);
  for (int i = 0; i < 64; ++i) {
    const float th = static_cast<float>(i) / 64.0f * 2.0f * 3.14159265f;
    pts.push_back(Point{cx + rx * std::cos(th), cy + ry * std::sin(th)});
  }
  return pts;
}

// Circle or ellipse; nothing when abandoned.
std::optional<std::vector<Point>> round_shape(std::string_view inner, bool circle, const Rect& bb, float em) {
  std::string_view radius_part = inner;
  float cx = bb.width / 2, cy = bb.height / 2;
  if (const std::size_t at = inner.find(" at "); at != std::string_view::npos) {
    radius_part = inner.substr(0, at);
    const auto pos = detail::words(inner.substr(at + 4));
    // Resolves one centre coordinate relative to the box's own corner. A missing word or an
    // unreadable length falls back to the middle, so "at left" in a box 100 high gives cx 0 and cy
    // 50.
    auto axis = [&](std::optional<std::string_view> word, float extent, bool horizontal) {
      const std::string_view w = word.value_or("center");
      if (w == "left" || w == "top") return 0.0f;
      if (w == "right") return horizontal ? extent : extent;
      if (w == "bottom") return extent;
      if (w == "center" || w.empty()) return extent / 2;
      return clip_len(w, extent, em).value_or(extent / 2);
    };
    cx = axis(pos.size() > 0 ? std::optional<std::string_view>(pos[0]) : std::nullopt, bb.width, true);
    cy = axis(pos.size() > 1 ? std::optional<std::string_view>(pos[1]) : std::nullopt, bb.height, false);
  }
  float rx = 0, ry = 0;
  const auto rw = detail::words(radius_part);
  if (circle) {
    const std::string_view r = trim(radius_part);
    // Distances from the centre to the left, right, top and bottom edges. For a centred circle in
    // a 200 by 100 box they are 100, 100, 50 and 50, so closest-side gives radius 50 and
    // farthest-side 100.
    const float sides[4] = {cx, bb.width - cx, cy, bb.height - cy};
    if (r.empty() || r == "closest-side") {
      rx = std::fmin(std::fmin(sides[0], sides[1]), std::fmin(sides[2], sides[3]));
    } else if (r == "farthest-side") {
      rx = std::fmax(std::fmax(sides[0], sides[1]), std::fmax(sides[2], sides[3]));
    } else {
      // A circle has one radius for two extents, so its reference length is the diagonal divided
      // by the square root of two: a 300 by 400 box gives 500 / 1.414, about 353.6.
      const float ref = std::sqrt(bb.width * bb.width + bb.height * bb.height) / 1.4142135f;
      auto v = clip_len(r, ref, em);
      if (!v) return std::nullopt;
      rx = *v;
    }
    ry = rx;
  } else {
    // Reads one ellipse radius against its own axis. A missing word counts as closest-side, while
    // an unreadable length abandons the whole shape.
    auto read = [&](std::optional<std::string_view> w, float c, float extent) -> std::optional<float> {
      const float near_d = std::fmin(c, extent - c);
      const float far_d = std::fmax(c, extent - c);
      if (!w || *w == "closest-side") return near_d;
      if (*w == "farthest-side") return far_d;
      return clip_len(*w, extent, em);
    };
    auto x = read(rw.size() > 0 ? std::optional<std::string_view>(rw[0]) : std::nullopt, cx, bb.width);
    auto y = read(rw.size() > 1 ? std::optional<std::string_view>(rw[1]) : std::nullopt, cy, bb.height);
    if (!x || !y) return std::nullopt;
    rx = *x;
    ry = *y;
  }
  // Written as negated comparisons so that a NaN radius is rejected along with zero and negative
  // ones.
  if (!(rx > 0.0f) || !(ry > 0.0f)) return std::nullopt;
  return ellipse_points(bb.x + cx, bb.y + cy, rx, ry);
}

// Tries polygon, circle, ellipse and inset in turn. A shape that cannot be read leaves the outcome
// at None, which lets plan_clip go on to the other sources. Shapes with a contour report the whole
// border box as their rect, even where the points reach outside it.
ClipResult clip_path(std::string_view v, const Rect& bb, float em) {
  ClipResult r;
  if (auto inner = shape_inner(v, "polygon(")) {
    std::vector<Point> pts;
    bool ok = true;
    std::size_t start = 0;
    const std::string_view in = *inner;
    // Runs one step past the end so that the last vertex, which no comma follows, is handled like
    // the others. A piece without two readable lengths abandons the polygon, and so does the empty
    // piece after a trailing comma.
    for (std::size_t i = 0; i <= in.size(); ++i) {
      if (i < in.size() && in[i] != ',') continue;
      const auto w = detail::words(in.substr(start, i - start));
      start = i + 1;
      std::optional<float> x, y;
      if (w.size() >= 2) {
        x = clip_len(w[0], bb.width, em);
        y = clip_len(w[1], bb.height, em);
      }
      if (!x || !y) {
        ok = false;
        break;
      }
      pts.push_back(Point{bb.x + *x, bb.y + *y});
    }
    // Fewer than three points enclose no area.
    if (ok && pts.size() >= 3) {
      r.outcome = Outcome::Clip;
      r.rect = bb;
      r.contour = std::move(pts);
      return r;
    }
  }
  for (bool circle : {true, false}) {
    if (auto inner = shape_inner(v, circle ? "circle(" : "ellipse(")) {
      if (auto pts = round_shape(*inner, circle, bb, em)) {
        r.outcome = Outcome::Clip;
        r.rect = bb;
        r.contour = std::move(*pts);
        return r;
      }
    }
  }
  if (auto inner = shape_inner(v, "inset(")) {
    std::string_view offsets = *inner;
    // The radii after "round" must be cut off, or their words would be counted as offsets: "10px
    // round 4px" has to reach the switch as one word, not three.
    if (const std::size_t round = offsets.find("round"); round != std::string_view::npos) offsets = offsets.substr(0, round);
    const auto w = detail::words(offsets);
    if (!w.empty()) {
      std::string_view t, rt, b, l;
      // Expands the shorthand in the order top, right, bottom, left. With two words the second
      // serves both sides; with three the last is the bottom. Words after the fourth are ignored.
      switch (w.size()) {
        case 1:
          t = rt = b = l = w[0];
          break;
        case 2:
          t = b = w[0];
          rt = l = w[1];
          break;
        case 3:
          t = w[0];
          rt = l = w[1];
          b = w[2];
          break;
        default:
          t = w[0], rt = w[1], b = w[2], l = w[3];
          break;
      }
      auto top = clip_len(t, bb.height, em);
      auto right = clip_len(rt, bb.width, em);
      auto bottom = clip_len(b, bb.height, em);
      auto left = clip_len(l, bb.width, em);
      if (top && right && bottom && left) {
        // Offsets count inwards from each edge. In a 100 by 50 box "10px 20px" leaves 60 by 30,
        // starting 20 right and 10 down. Offsets that overlap are clamped to size zero, which the
        // next step turns into Nothing.
        const Rect c{bb.x + *left, bb.y + *top, std::fmax(bb.width - *left - *right, 0.0f),
                     std::fmax(bb.height - *top - *bottom, 0.0f)};
        r.outcome = (c.width > 0.5f && c.height > 0.5f) ? Outcome::Clip : Outcome::Nothing;
        r.rect = c;
        return r;
      }
    }
  }
  return r;
}

// Handles the old rect() form, whose four values are edge positions measured from the box's top
// left corner, not insets. In a 100 by 50 box, rect(10px, 90px, 40px, 0px) gives a 90 by 30 area
// that starts 10 down.
ClipResult legacy_clip(std::string_view v, const Rect& bb, float em) {
  ClipResult r;
  auto inner = shape_inner(v, "rect(");
  if (!inner) return r;
  std::vector<std::string_view> parts;
  if (inner->find(',') != std::string_view::npos) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= inner->size(); ++i) {
      if (i == inner->size() || (*inner)[i] == ',') {
        parts.push_back(trim(inner->substr(start, i - start)));
        start = i + 1;
      }
    }
  } else {
    parts = detail::words(*inner);
  }
  if (parts.size() != 4) return r;
  // Unlike in inset, an unreadable value does not abandon the clip: it acts like "auto" and takes
  // the box's own edge.
  auto read = [&](std::string_view p, float ref, float fallback) {
    if (p == "auto") return fallback;
    return clip_len(p, ref, em).value_or(fallback);
  };
  const float top = read(parts[0], bb.height, 0);
  const float right = read(parts[1], bb.width, bb.width);
  const float bottom = read(parts[2], bb.height, bb.height);
  const float left = read(parts[3], bb.width, 0);
  const Rect c{bb.x + left, bb.y + top, std::fmax(right - left, 0.0f), std::fmax(bottom - top, 0.0f)};
  r.outcome = (c.width > 0.5f && c.height > 0.5f) ? Outcome::Clip : Outcome::Nothing;
  r.rect = c;
  return r;
}

}  // namespace

namespace {

// A ClipResult plus corner radii, which only the overflow branch of plan_clip fills in.
struct ClipPlan {
  Outcome outcome = Outcome::None;
  Rect rect;
  Radii radius;
  std::optional<std::vector<Point>> contour;
};

// The clip of one box, decided apart from the recursive frames.
// What can make a clip below: a style with none of them clips nothing.
constexpr std::array<std::string_view, 5> CLIP_PROPS = {"clip-path", "clip", "overflow-y", "overflow", "overflow-x"};

// Takes the first source that gives an answer: clip-path, then clip, then overflow. Nothing also
// ends the search, since only None moves on. Keeping this out of line keeps its strings and
// vectors out of the stack frames that paint_clip_stage holds while it recurses.
[[gnu::noinline]] ClipPlan plan_clip(const core_layout::LayoutBox& box, Styles styles, float font_size) {
  ClipPlan plan;
  const auto* style = detail::style_of(box, styles);
  if (style == nullptr || detail::lacks_all(style, CLIP_PROPS)) return plan;
  const Rect bb = border_box_of(box);
  ClipResult clip;
  if (auto cp = detail::prop(style, "clip-path")) clip = clip_path(*cp, bb, font_size);
  if (clip.outcome == Outcome::None) {
    if (auto pos = detail::prop(style, "position"); pos && (*pos == "absolute" || *pos == "relative" || *pos == "fixed")) {
      if (auto c = detail::prop(style, "clip")) clip = legacy_clip(*c, bb, font_size);
    }
  }
  if (clip.outcome == Outcome::None) {
    bool clips = false;
    // One clipping word in one of the three properties is enough, and it clips both axes to the
    // border box: "visible hidden" clips horizontally as well.
    for (std::string_view name : {"overflow-y", "overflow", "overflow-x"}) {
      if (auto v = detail::prop(style, name)) {
        for (std::string_view w : detail::words(*v)) {
          const std::string lw = detail::lower(w);
          if (lw == "hidden" || lw == "clip" || lw == "scroll" || lw == "auto") clips = true;
        }
      }
    }
    if (clips) {
      clip.outcome = Outcome::Clip;
      clip.rect = bb;
      if (auto br = detail::prop(style, "border-radius")) {
        plan.radius = parse_border_radius(*br, bb.width, bb.height, font_size);
      }
    }
  }
  plan.outcome = clip.outcome;
  plan.rect = clip.rect;
  plan.contour = std::move(clip.contour);
  return plan;
}

}  // namespace

// Paints the box through paint_node under the planned clip. The plan lives on the heap so that
// each nested level keeps just a pointer on the stack, and the None path frees it before
// recursing.
void paint_clip_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out) {
  auto plan = std::make_unique<ClipPlan>(plan_clip(box, ctx.styles, ctx.inherited.font_size));
  if (plan->outcome == Outcome::Nothing) return;
  if (plan->outcome == Outcome::None) {
    plan.reset();
    paint_node(box, ctx, out);
    return;
  }
  DisplayList inner;
  // Painting goes into a separate list so that everything the box emits ends up inside one Clipped
  // item and nothing already in the output is caught by the clip.
  paint_node(box, ctx, inner);
  out.push(Clipped{std::move(inner.items), plan->rect, plan->radius, std::move(plan->contour)});
}

}  // namespace core_paint
