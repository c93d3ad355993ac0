// The transform stage: gathers translate / rotate / scale / transform, picks
// the flat or the projective treatment, and either wraps the rest of the
// chain in a group or rewrites the painted items directly.
#include <algorithm>
#include <array>
#include <cmath>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_layout/transform.h"
#include "paint_internal.h"

namespace core_paint {

using detail::trim;
namespace lt = core_layout::transform;

namespace {

// Treats a missing, empty or "none" value alike, so that gather_transform adds no piece for it.
bool absent_or_none(const std::optional<std::string_view>& v) {
  return !v || v->empty() || core_base::eq_ignore_ascii_case(*v, "none");
}

// Joins the separate properties into one transform list in the order CSS fixes: translate, rotate,
// scale, then transform. The order matters because the functions do not commute. A translate of
// "10px" with a scale of "2" becomes "translate(10px,0) scale(2,2)". An empty result means there
// is nothing to apply.
std::string gather_transform(const detail::ComputedStyle* style) {
  std::vector<std::string> pieces;
  if (auto t = detail::prop(style, "translate"); !absent_or_none(t)) {
    auto w = detail::words(*t);
    auto word = [&](std::size_t i) { return i < w.size() ? std::string(w[i]) : std::string("0"); };
    if (w.size() >= 3) {
      pieces.push_back("translate3d(" + word(0) + "," + word(1) + "," + word(2) + ")");
    } else {
      pieces.push_back("translate(" + word(0) + "," + word(1) + ")");
    }
  }
  if (auto r = detail::prop(style, "rotate"); !absent_or_none(r)) {
    auto w = detail::words(*r);
    // One word is an angle about z, two are an axis name and an angle, and four are an axis vector
    // and an angle. Other forms add no rotation.
    if (w.size() == 1) {
      pieces.push_back("rotate(" + std::string(w[0]) + ")");
    } else if (w.size() == 2 && (w[0] == "z" || w[0] == "y" || w[0] == "x")) {
      const char* fn = w[0] == "z" ? "rotate(" : (w[0] == "y" ? "rotateY(" : "rotateX(");
      pieces.push_back(fn + std::string(w[1]) + ")");
    } else if (w.size() == 4) {
      pieces.push_back("rotate3d(" + std::string(w[0]) + "," + std::string(w[1]) + "," + std::string(w[2]) + "," +
                       std::string(w[3]) + ")");
    }
  }
  if (auto s = detail::prop(style, "scale"); !absent_or_none(s)) {
    auto w = detail::words(*s);
    const std::string w0 = w.empty() ? "1" : std::string(w[0]);
    // A single factor scales both axes.
    const std::string w1 = w.size() > 1 ? std::string(w[1]) : w0;
    pieces.push_back("scale(" + w0 + "," + w1 + ")");
  }
  if (auto t = detail::prop(style, "transform"); !absent_or_none(t)) pieces.emplace_back(*t);
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// A transform-origin length against `ref`.
std::optional<float> origin_len(std::string_view w, float ref, float em) {
  return values::origin_length(w, ref, em);
}

// Reduces a 4x4 matrix to the 3x3 one that maps the box's plane. Painted points have z = 0, so the
// z column contributes nothing, and the z row yields only a depth that is not needed for placing
// them.
std::array<float, 9> h_of(const lt::Mat4& r) {
  // Rows x, y, w and columns x, y, translation of the column-major matrix.
  return {r[0], r[4], r[12], r[1], r[5], r[13], r[3], r[7], r[15]};
}

// Maps a point through the 3x3 matrix and divides by w. Where w is almost zero the division is
// skipped, which avoids infinite coordinates.
Point map_h(const std::array<float, 9>& h, float x, float y) {
  const float w = h[6] * x + h[7] * y + h[8];
  const float X = h[0] * x + h[1] * y + h[2];
  const float Y = h[3] * x + h[4] * y + h[5];
  if (std::fabs(w) < 1e-6f) return Point{X, Y};
  return Point{X / w, Y / w};
}

// Expands along the first row. The products are formed in double because they can nearly cancel,
// and plan_transform compares the result with 1e-12.
double det3(const std::array<float, 9>& h) {
  const double a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], i = h[7], k = h[8];
  return a * (e * k - f * i) - b * (d * k - f * g) + c * (d * i - e * g);
}

// Marks a node as having its items rewritten by an enclosing Fast transform for as long as the
// guard lives. plan_transform looks for this mark to avoid applying the same transform twice.
// Copying is disabled because a second destructor could remove another guard's entry.
struct FastGuard {
  std::uint64_t node;
  explicit FastGuard(std::uint64_t n) : node(n) { paint_state().fast_xform.push_back(n); }
  ~FastGuard() {
    // Searches from the back so that the newest entry for the node goes first when the same node
    // is marked more than once. A reverse iterator's base() points one element further on, hence
    // the std::next before the erase.
    auto it = std::find(paint_state().fast_xform.rbegin(), paint_state().fast_xform.rend(), node);
    if (it != paint_state().fast_xform.rend()) paint_state().fast_xform.erase(std::next(it).base());
  }
  FastGuard(const FastGuard&) = delete;
  FastGuard& operator=(const FastGuard&) = delete;
};

}  // namespace

namespace {

// The decision of the transform stage for one box, made apart from the
// recursive frames so that deep trees use little stack per level.
struct TransformPlan {
  // Pass paints with no change, Nothing skips the box, Fast rewrites the painted items in place,
  // and the two groups wrap them, Group2D with m and Group3D with h.
  enum class Kind { Pass, Nothing, Fast, Group2D, Group3D };
  Kind kind = Kind::Pass;
  // Flat matrix {a, b, c, d, e, f}: x' = a*x + c*y + e and y' = b*x + d*y + f.
  std::array<float, 6> m{};
  // Projective matrix stored row by row, with the row for w at indices 6 to 8.
  std::array<float, 9> h{};
};

// What gather_transform reads: a style with none of them has no transform.
constexpr std::array<std::string_view, 4> TRANSFORM_PROPS = {"translate", "rotate", "scale", "transform"};

// Tries the projective route first, but only if the list has a perspective function or a parent
// perspective is in force. If that route does not settle the matter, the flat route below decides.
// A text that the flat parser rejects leaves the plan at Pass, so the box is still painted.
[[gnu::noinline]] TransformPlan plan_transform(const core_layout::LayoutBox& box, Styles styles, float font_size) {
  TransformPlan plan;
  const auto* style = detail::style_of(box, styles);
  if (style == nullptr || detail::lacks_all(style, TRANSFORM_PROPS)) return plan;
  const std::string text = gather_transform(style);
  if (text.empty()) return plan;
  const Rect bb = border_box_of(box);
  const float cx = bb.x + bb.width / 2;
  const float cy = bb.y + bb.height / 2;
  const bool persp_fn = detail::lower(text).find("perspective(") != std::string::npos;
  const std::optional<Perspective> parent = paint_state().parent_persp;

  if (persp_fn || parent) {
    if (auto m4 = lt::parse_transform_mat4(text, font_size, bb.width, bb.height)) {
      // The origin starts at the centre of the border box with depth zero, and a value that cannot
      // be read leaves its axis there. "10px 20px 5px" gives 10 from the left edge, 20 from the
      // top edge and a depth of 5.
      float ox = cx, oy = cy, oz = 0;
      if (auto origin = detail::prop(style, "transform-origin")) {
        int lengths = 0;
        const auto words = detail::words(*origin);
        for (std::size_t i = 0; i < words.size(); ++i) {
          const std::string w = detail::lower(words[i]);
          if (w == "left") {
            ox = bb.x;
          } else if (w == "right") {
            ox = bb.x + bb.width;
          } else if (w == "top") {
            oy = bb.y;
          } else if (w == "bottom") {
            oy = bb.y + bb.height;
          } else if (w == "center") {
          } else if (i == 2) {
            if (auto z = origin_len(w, 0.0f, font_size)) oz = *z;
          } else if (lengths++ == 0) {
            if (auto v = origin_len(w, bb.width, font_size)) ox = bb.x + *v;
          } else {
            if (auto v = origin_len(w, bb.height, font_size)) oy = bb.y + *v;
          }
        }
      }
      const lt::Mat4 m = lt::about_origin(*m4, ox, oy, oz);
      lt::Mat4 r = m;
      if (parent) {
        lt::Mat4 p = lt::IDENTITY_4;
        // Index 11 is the z entry of the w row in column-major order, so w becomes 1 - z/d. With d
        // = 500 a point at z = 100 gets w = 0.8 and appears 1.25 times as large. A distance of
        // zero or less leaves the identity.
        if (parent->d > 0) p[11] = -1.0f / parent->d;
        r = lt::mat4_mul(lt::about_origin(p, parent->x, parent->y, 0.0f), m);
      }
      // Entries 3 and 7 make w vary with x and y. If both are practically zero and no perspective
      // function was written, the flat route takes over.
      if (std::fabs(r[3]) > 1e-6f || std::fabs(r[7]) > 1e-6f || persp_fn) {
        plan.h = h_of(r);
        if (auto bf = detail::prop(style, "backface-visibility"); bf && core_base::eq_ignore_ascii_case(*bf, "hidden")) {
          const Point p0 = map_h(plan.h, bb.x, bb.y);
          const Point p1 = map_h(plan.h, bb.x + bb.width, bb.y);
          const Point p2 = map_h(plan.h, bb.x, bb.y + bb.height);
          // The sign tells which face is showing. An untransformed 100 by 50 box gives 100 * 50 =
          // 5000; turned half way round the y axis, its right corner lands on the left and the
          // product becomes negative, so the hidden back is skipped.
          const float cross = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
          if (cross < 0.0f) {
            plan.kind = TransformPlan::Kind::Nothing;
            return plan;
          }
        }
        // A determinant of practically zero means the plane is seen edge-on and collapses to a
        // line, as with rotateY(90deg), so there is nothing to paint.
        plan.kind = std::fabs(det3(plan.h)) < 1e-12 ? TransformPlan::Kind::Nothing : TransformPlan::Kind::Group3D;
        return plan;
      }
    }
  }

  const auto m = lt::parse_transform(text, font_size, bb.width, bb.height);
  if (!m) return plan;
  const float a = (*m)[0], b = (*m)[1], c = (*m)[2], d = (*m)[3];
  // Folds a shift to the box centre and back into the translation, so that the centre stays fixed.
  // Scaling by 2 about cx = 50 gives e = 0 + 50 - 100 = -50, and x = 50 maps to 50 again.
  const float e = (*m)[4] + cx - a * cx - c * cy;
  const float f = (*m)[5] + cy - b * cx - d * cy;
  plan.m = {a, b, c, d, e, f};
  // Without rotation, skew or mirroring, and with equal scale on both axes, rectangles stay
  // upright rectangles and text keeps its proportions. transform_item can then rewrite coordinates
  // directly and no group is needed.
  if (std::fabs(b) < 1e-4f && std::fabs(c) < 1e-4f && a > 0.0f && std::fabs(a - d) < 1e-4f) {
    // An enclosing application for the same element rewrites these items.
    const bool nested = std::find(paint_state().fast_xform.begin(), paint_state().fast_xform.end(), *box.node) != paint_state().fast_xform.end();
    plan.kind = nested ? TransformPlan::Kind::Pass : TransformPlan::Kind::Fast;
    return plan;
  }
  plan.kind = TransformPlan::Kind::Group2D;
  return plan;
}

}  // namespace

// Carries out the plan. At most one call to paint_filter_stage is made per box. The group kinds
// collect its output in a list of their own, so that the matrix covers just this box's items.
void paint_transform_stage(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out) {
  const TransformPlan plan = plan_transform(box, ctx.styles, ctx.inherited.font_size);
  switch (plan.kind) {
    case TransformPlan::Kind::Pass:
      paint_filter_stage(box, ctx, out);
      return;
    case TransformPlan::Kind::Nothing:
      return;
    case TransformPlan::Kind::Fast: {
      // Must stay alive during the call below, because a nested transform stage for the same node
      // checks for the mark while that call runs.
      FastGuard guard(*box.node);
      // The output may already hold items painted earlier, which must not move. If it has 7 and
      // this stage adds 3, only indices 7 to 9 are rewritten.
      const std::size_t from = out.items.size();
      paint_filter_stage(box, ctx, out);
      const auto& m = plan.m;
      for (std::size_t i = from; i < out.items.size(); ++i) transform_item(out.items[i], m[0], m[3], m[4], m[5]);
      return;
    }
    case TransformPlan::Kind::Group2D: {
      DisplayList inner;
      paint_filter_stage(box, ctx, inner);
      out.push(Transformed{std::move(inner.items), plan.m});
      return;
    }
    case TransformPlan::Kind::Group3D: {
      DisplayList inner;
      paint_filter_stage(box, ctx, inner);
      out.push(Transformed3D{std::move(inner.items), plan.h});
      return;
    }
  }
}

// Applies x' = a*x + e and y' = d*y + f to an item in place. Nested lists go through an explicit
// stack instead of recursion, so deep groups do not use up the call stack. Factors should be
// positive, as plan_transform ensures, since a negative one would produce negative widths.
void transform_item(DisplayItem& root, float a, float d, float e, float f) {
  // Radii, blur and ring inset take the mean of the two factors. On the Fast path a and d differ
  // by less than 1e-4, so this is in effect the scale itself.
  const float s = (std::fabs(a) + std::fabs(d)) / 2.0f;
  // Sizes are scaled but not shifted: with a = 2 and e = -5, x = 10 and width 20 become 15 and 40.
  auto map_rect = [&](Rect& r) { r = Rect{a * r.x + e, d * r.y + f, a * r.width, d * r.height}; };
  auto map_point = [&](Point& p) { p = Point{a * p.x + e, d * p.y + f}; };
  auto scale_radii = [&](Radii& r) {
    for (Point& p : r.c) {
      p.x *= s;
      p.y *= s;
    }
  };
  std::vector<DisplayItem*> stack{&root};
  while (!stack.empty()) {
    DisplayItem* item = stack.back();
    stack.pop_back();
    std::visit(
        [&](auto& it) {
          using T = std::decay_t<decltype(it)>;
          if constexpr (std::is_same_v<T, SolidRect> || std::is_same_v<T, Border> ||
                        std::is_same_v<T, BackdropFilter>) {
            map_rect(it.rect);
          } else if constexpr (std::is_same_v<T, RoundRect> || std::is_same_v<T, BgImage> ||
                               std::is_same_v<T, Image> || std::is_same_v<T, LinearGradient> ||
                               std::is_same_v<T, RadialGradient> || std::is_same_v<T, ConicGradient>) {
            map_rect(it.rect);
            scale_radii(it.radius);
          } else if constexpr (std::is_same_v<T, RoundRing>) {
            map_rect(it.rect);
            scale_radii(it.radius);
            it.inset *= s;
          } else if constexpr (std::is_same_v<T, BoxShadow>) {
            map_rect(it.rect);
            scale_radii(it.radius);
            it.blur *= s;
            if (it.knockout) {
              map_rect(it.knockout->rect);
              scale_radii(it.knockout->radius);
            }
          } else if constexpr (std::is_same_v<T, Polygon>) {
            for (Point& p : it.points) map_point(p);
          } else if constexpr (std::is_same_v<T, Text>) {
            map_rect(it.rect);
            // The font size follows the vertical factor.
            it.size *= std::fabs(d);
          } else if constexpr (std::is_same_v<T, Transformed>) {
            auto& m = it.m;
            // Composes the new mapping after the group's own matrix: with a = 2 and e = 5, a
            // translation of 10 becomes 25. The children are deliberately not pushed on the stack,
            // since they already pass through this matrix and would be transformed twice.
            m = {a * m[0], d * m[1], a * m[2], d * m[3], a * m[4] + e, d * m[5] + f};
          } else if constexpr (std::is_same_v<T, Transformed3D>) {
            auto& h = it.h;
            for (int k = 0; k < 3; ++k) {
              // The division by w comes later, so the shift has to be added as e times the w row,
              // not to the last entry alone. The w row itself is unchanged, and the children are
              // left alone as in the flat group.
              h[k] = a * h[k] + e * h[6 + k];
              h[3 + k] = d * h[3 + k] + f * h[6 + k];
            }
          } else if constexpr (std::is_same_v<T, Filtered> || std::is_same_v<T, Blended>) {
            // These groups have no geometry adjusted here, so just their children are queued.
            for (auto& child : it.list) stack.push_back(&child);
          } else if constexpr (std::is_same_v<T, Clipped>) {
            map_rect(it.rect);
            // The contour is in the same coordinates as the rect and the children, so all three
            // have to move together or the clip would cut in the wrong place.
            if (it.contour) {
              for (Point& p : *it.contour) map_point(p);
            }
            for (auto& child : it.list) stack.push_back(&child);
          } else if constexpr (std::is_same_v<T, Masked>) {
            map_rect(it.rect);
            for (auto& child : it.list) stack.push_back(&child);
          }
        },
        item->v);
  }
}

}  // namespace core_paint
