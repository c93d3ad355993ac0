// Box painting of borders, outlines and column rules.
#include <algorithm>
#include <array>
#include <cmath>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_paint/borders.h"
#include "core_paint/color.h"
#include "core_paint/dashes.h"
#include "core_paint/gradient.h"

namespace core_paint::detail {

// Turns the border, outline and column-rule properties of one box into display items pushed to
// c.out. decide_border has to run before paint_border, which reads the radii, has_radius, uniform
// and ring_mode it leaves in the context. When the background step has set ring_painted,
// paint_border returns at once. Otherwise it takes the first way that fits: one ring, gradient
// strips, a ring of dashes, mitred polygons, or sides drawn one by one. Box outlines and inline
// text outlines share outline_spec, while column rules read their own properties and derive their
// places from the column count. Colours that are absent or do not parse fall back to c.color.
Color side_color(const BoxCtx& c, std::string_view side) {
  const std::string name = "border-" + std::string(side) + "-color";
  if (auto v = prop(c.style, name)) {
    if (auto col = parse_color(*v)) return *col;
  }
  return c.color;
}

// The text keeps its case: decide_border lowers it before comparing, and solid_or_empty accepts an
// empty value as solid.
std::string side_style(const BoxCtx& c, std::string_view side) {
  const std::string name = "border-" + std::string(side) + "-style";
  if (auto v = prop(c.style, name)) return std::string(*v);
  return "solid";
}

// Fills the context fields that paint_border later relies on, so it has to run first. Nothing is
// drawn here.
void decide_border(BoxCtx& c) {
  if (auto br = prop(c.style, "border-radius")) {
    c.radii = parse_border_radius(*br, c.border_box.width, c.border_box.height, c.font_size);
  }
  c.has_radius = false;
  // One corner with a positive radius on one axis is enough to count as rounded.
  for (const Point& p : c.radii.c) c.has_radius = c.has_radius || p.x > 0.0f || p.y > 0.0f;
  const auto& b = c.box.border;
  // The widths are compared exactly. Testing the top for being positive is enough, since the
  // others must equal it; four zero widths are not uniform.
  c.uniform = b.top > 0.0f && b.top == b.right && b.top == b.bottom && b.top == b.left;
  c.ring_mode = RingMode::None;
  // A ring of dashes follows the rounded outline with one width and one style, so it needs equal
  // widths and four equal styles. A mix such as dashed and solid leaves the mode at None and the
  // sides are drawn separately.
  if (c.has_radius && c.uniform) {
    const std::string t = lower(side_style(c, "top"));
    if (t == lower(side_style(c, "right")) && t == lower(side_style(c, "bottom")) &&
        t == lower(side_style(c, "left"))) {
      if (t == "dashed") c.ring_mode = RingMode::Dashed;
      if (t == "dotted") c.ring_mode = RingMode::Dotted;
    }
  }
}

namespace {

// Looks at direct children and returns the first legend. The pointer leads into box.children, so
// it is good while the box tree stands unchanged.
const LayoutBox* legend_child(const LayoutBox& box) {
  if (!box.tag || *box.tag != "fieldset") return nullptr;
  for (const auto& child : box.children) {
    if (child.tag && *child.tag == "legend") return &child;
  }
  return nullptr;
}

bool solid_or_empty(std::string_view s) { return s == "solid" || s.empty(); }

}  // namespace

void paint_border(BoxCtx& c) {
  if (c.ring_painted) return;
  // Every way below draws only sides wider than zero (a border image only in
  // such strips): a box without a border paints none, whatever its styles.
  const auto& w = c.box.border;
  // The form !(x > 0) also counts a NaN width as no border, which x <= 0 would not.
  if (!(w.top > 0.0f) && !(w.right > 0.0f) && !(w.bottom > 0.0f) && !(w.left > 0.0f)) return;
  const LayoutBox* legend = legend_child(c.box);
  const std::string top_style = side_style(c, "top");
  // A legend rules out the closed ring, because the top edge must then start lower and leave a
  // gap.
  if (c.has_radius && c.uniform && solid_or_empty(top_style) && legend == nullptr) {
    Color col = c.color;
    if (auto v = prop(c.style, "border-top-color")) col = parse_color(*v).value_or(c.color);
    c.out.push(RoundRing{c.border_box, c.radii, c.box.border.top, col});
    return;
  }
  Rect bb = c.border_box;
  if (legend != nullptr) {
    const Rect lb = border_box_of(*legend);
    // Moves the top edge down to the legend's middle. With the box at y 100 and a legend at y 95
    // of height 20, the middle is 105 and the shift is 5. The height shrinks by the same amount,
    // so the bottom edge stays put. A legend centred above the box gives no shift.
    const float shift = std::fmax(lb.y + lb.height / 2.0f - bb.y, 0.0f);
    bb.y += shift;
    bb.height = std::fmax(bb.height - shift, 0.0f);
  }
  const float t = c.box.border.top, r = c.box.border.right, b = c.box.border.bottom, l = c.box.border.left;
  // Gradient images are handled here; when the function cannot be extracted or built, control
  // falls through to the ordinary border below.
  if (auto img = prop_first(c.style, {"border-image-source", "border-image"});
      img && img->find("gradient(") != std::string_view::npos && *img != "none") {
    if (auto fn = extract_gradient_fn(*img)) {
      // The gradient is built once over the whole box and then clipped to the strips, so its
      // colours run on from side to side instead of starting afresh.
      if (auto item = build_gradient_item(*fn, bb, Radii{})) {
        // Order is top, bottom, left, right. A box 50 high at y 0 with a bottom border of 2 gets
        // its bottom strip at y 48.
        const Rect strips[4] = {{bb.x, bb.y, bb.width, t},
                                {bb.x, bb.y + bb.height - b, bb.width, b},
                                {bb.x, bb.y, l, bb.height},
                                {bb.x + bb.width - r, bb.y, r, bb.height}};
        for (const Rect& s : strips) {
          if (!(s.width > 0.0f) || !(s.height > 0.0f)) continue;
          // Each strip takes its own copy of the item, since the list is moved into the clip
          // group.
          ItemList one;
          one.push_back(*item);
          c.out.push(Clipped{std::move(one), s, Radii{}, std::nullopt});
        }
        return;
      }
    }
  }
  // Taking the top's colour and width t for the ring relies on decide_border, which sets a mode
  // only for four equal widths and styles.
  if (c.ring_mode != RingMode::None) {
    for (auto& item : dashes::ring_dashes(bb, c.radii, side_color(c, "top"), c.ring_mode == RingMode::Dotted, t)) {
      c.out.push(std::move(item));
    }
    return;
  }
  const std::string rs = side_style(c, "right"), bs = side_style(c, "bottom"), ls = side_style(c, "left");
  if (t > 0 && r > 0 && b > 0 && l > 0 && solid_or_empty(top_style) && solid_or_empty(rs) && solid_or_empty(bs) &&
      solid_or_empty(ls)) {
    const Color ct = side_color(c, "top"), cr = side_color(c, "right"), cb = side_color(c, "bottom"),
                cl = side_color(c, "left");
    // Differing colours need slanted joints at the corners; equal colours show no joint and go on
    // to the plain sides below.
    if (!(ct == cr && ct == cb && ct == cl)) {
      // Here w and h are the size of the box; w hides the border widths of the same name above.
      const float x = bb.x, y = bb.y, w = bb.width, h = bb.height;
      // Each side is a trapezoid from two outer corners to two inner ones, and neighbours share a
      // slanted edge. For a 100 by 50 box at the origin with top 4 and right 2, the top and right
      // pieces meet along (100, 0) to (98, 4).
      c.out.push(Polygon{{{x, y}, {x + w, y}, {x + w - r, y + t}, {x + l, y + t}}, ct});
      c.out.push(Polygon{{{x + w, y}, {x + w, y + h}, {x + w - r, y + h - b}, {x + w - r, y + t}}, cr});
      c.out.push(Polygon{{{x + w, y + h}, {x, y + h}, {x + l, y + h - b}, {x + w - r, y + h - b}}, cb});
      c.out.push(Polygon{{{x, y + h}, {x, y}, {x + l, y + t}, {x + l, y + h - b}}, cl});
      return;
    }
  }
  if (t > 0) {
    const Color col = side_color(c, "top");
    if (legend != nullptr) {
      const Rect lb = border_box_of(*legend);
      // The top line stops 4 units short of the legend and resumes 4 units after it. A legend from
      // 20 to 80 in a box from 0 to 200 leaves pieces from 0 to 16 and from 84 to 200. A piece
      // without length is left out.
      const float left_end = lb.x - 4.0f;
      if (left_end > bb.x)
        emit_border_side(c.out, BorderSide{SideAxis::Horizontal, SideEdge::Leading, bb.y, t, bb.x, left_end - bb.x},
                         col, top_style);
      // The lower bound keeps the right piece from starting outside the box when the legend lies
      // to its left.
      const float right_start = std::fmax(lb.x + lb.width + 4.0f, bb.x);
      if (bb.x + bb.width > right_start) {
        emit_border_side(
            c.out,
            BorderSide{SideAxis::Horizontal, SideEdge::Leading, bb.y, t, right_start, bb.x + bb.width - right_start},
            col, top_style);
      }
    } else {
      emit_border_side(c.out, BorderSide{SideAxis::Horizontal, SideEdge::Leading, bb.y, t, bb.x, bb.width}, col,
                       top_style);
    }
  }
  // The far sides are placed by their near edge, so their width is taken off: a box from y 100
  // with height 50 and a bottom of 3 starts that side at 147.
  if (b > 0)
    emit_border_side(c.out,
                     BorderSide{SideAxis::Horizontal, SideEdge::Trailing, bb.y + bb.height - b, b, bb.x, bb.width},
                     side_color(c, "bottom"), bs);
  if (l > 0)
    emit_border_side(c.out, BorderSide{SideAxis::Vertical, SideEdge::Leading, bb.x, l, bb.y, bb.height},
                     side_color(c, "left"), ls);
  if (r > 0)
    emit_border_side(c.out, BorderSide{SideAxis::Vertical, SideEdge::Trailing, bb.x + bb.width - r, r, bb.y, bb.height},
                     side_color(c, "right"), rs);
}

namespace {

// An empty style means that a width was found without a style word; the callers then draw it as
// solid.
struct OutlineSpec {
  std::optional<std::string> style;
  float width = 0;
  Color color;
};

// The outline of one style, with lengths against `em` and `fallback` colour.
// Nothing when the style is none or hidden, or no style and no width is given.
std::optional<OutlineSpec> outline_spec(const ComputedStyle* style, float em, Color fallback) {
  // Shorthand words are told apart by what they match, not by position: the first word in this
  // list is the style, the first that parses as a length the width, the first that parses as a
  // colour the colour.
  static constexpr std::string_view STYLES[] = {"hidden", "dotted", "dashed", "double", "groove", "outset",
                                                "solid",  "ridge",  "inset",  "none",   "auto"};
  const auto shorthand = prop(style, "outline");
  std::vector<std::string_view> sw;
  if (shorthand) sw = words(*shorthand);
  OutlineSpec o;
  if (auto s = prop(style, "outline-style")) {
    o.style = std::string(*s);
  } else {
    for (std::string_view w : sw) {
      if (std::find(std::begin(STYLES), std::end(STYLES), w) != std::end(STYLES)) {
        o.style = std::string(w);
        break;
      }
    }
  }
  const bool hidden = o.style && (*o.style == "none" || *o.style == "hidden");
  std::optional<float> width;
  // A width that does not parse leaves the value empty, so the shorthand words still get their
  // turn.
  if (auto w = prop(style, "outline-width")) width = parse_shadow_len(*w, em);
  if (!width) {
    for (std::string_view w : sw) {
      // The assignment in the condition is intended: it keeps the first word that parses and ends
      // the search.
      if ((width = parse_shadow_len(w, em))) break;
    }
  }
  if (!width) {
    if (!o.style) return std::nullopt;
    // A style without a length, as in "solid red", gets a width of 3.
    width = hidden ? 0.0f : 3.0f;
  }
  o.width = *width;
  std::optional<Color> color;
  if (auto cv = prop(style, "outline-color")) color = parse_color(*cv);
  if (!color) {
    for (std::string_view w : sw) {
      if ((color = parse_color(w))) break;
    }
  }
  o.color = color.value_or(fallback);
  // The hidden test is needed here as well, since "none 2px" has a positive width.
  if (hidden || !(o.width > 0.0f) || o.color.a == 0) return std::nullopt;
  return o;
}

}  // namespace

// A style with none of these has no outline (outline_spec needs a style or a width).
constexpr std::array<std::string_view, 3> OUTLINE_PROPS = {"outline", "outline-style", "outline-width"};

void paint_outline(BoxCtx& c) {
  if (lacks_all(c.style, OUTLINE_PROPS)) return;
  auto o = outline_spec(c.style, c.font_size, c.color);
  if (!o) return;
  float offset = 0;
  // An offset that does not parse counts as 0, which puts the outline at the border box.
  if (auto v = prop(c.style, "outline-offset")) offset = parse_shadow_len(*v, c.font_size).value_or(0.0f);
  emit_outline(c.out, c.border_box, o->color, o->style ? *o->style : "solid", o->width, offset);
}

// Joins neighbouring text pieces of one node on one line into a single outline. A node that wraps
// over two lines gets one outline per line.
void paint_inline_outlines(BoxCtx& c) {
  const auto& kids = c.box.children;
  std::size_t i = 0;
  while (i < kids.size()) {
    const LayoutBox& child = kids[i];
    // Text that carries the box's own node is passed over, so that the box's outline is not
    // repeated around its text.
    if (!child.text || !child.node || (c.box.node && *c.box.node == *child.node)) {
      ++i;
      continue;
    }
    const ComputedStyle* style = c.styles.get(*child.node);
    if (style == nullptr) {
      ++i;
      continue;
    }
    auto o = outline_spec(style, child.font_size, c.color);
    if (!o) {
      ++i;
      continue;
    }
    Rect r = border_box_of(child);
    std::size_t j = i + 1;
    while (j < kids.size() && kids[j].text && kids[j].node == child.node && border_box_of(kids[j]).y == r.y) {
      const Rect nb = border_box_of(kids[j]);
      // Stretches to the right edge of the latest piece, gaps included: pieces at 10 (width 30)
      // and 45 (width 20) give a width of 55. Height stays that of the first piece.
      r.width = nb.x + nb.width - r.x;
      ++j;
    }
    float offset = 0;
    if (auto v = prop(style, "outline-offset")) offset = parse_shadow_len(*v, child.font_size).value_or(0.0f);
    emit_outline(c.out, r, o->color, o->style ? *o->style : "solid", o->width, offset);
    // Skips the pieces already joined; j is at least i + 1, so the loop moves on.
    i = j;
  }
}

// A style with none of these has no column rule (its width would be 0).
constexpr std::array<std::string_view, 3> COLUMN_RULE_PROPS = {"column-rule", "column-rule-style", "column-rule-width"};

// Reads style, width and colour much as outline_spec does, then centres a line in the gap between
// neighbouring columns.
void paint_column_rules(BoxCtx& c) {
  if (lacks_all(c.style, COLUMN_RULE_PROPS)) return;
  static constexpr std::string_view STYLES[] = {"hidden", "dashed", "dotted", "double", "groove",
                                                "outset", "solid",  "ridge",  "inset",  "none"};
  const auto shorthand = prop(c.style, "column-rule");
  std::vector<std::string_view> sw;
  if (shorthand) sw = words(*shorthand);
  std::string style = "solid";
  const auto style_prop = prop(c.style, "column-rule-style");
  if (style_prop) {
    style = lower(*style_prop);
  } else {
    for (std::string_view w : sw) {
      if (std::find(std::begin(STYLES), std::end(STYLES), w) != std::end(STYLES)) {
        style = std::string(w);
        break;
      }
    }
  }
  std::optional<float> width;
  if (auto w = prop(c.style, "column-rule-width")) width = parse_shadow_len(*w, c.font_size);
  if (!width) {
    for (std::string_view w : sw) {
      if ((width = parse_shadow_len(w, c.font_size))) break;
    }
  }
  // A style or shorthand without a usable length gives 3; otherwise the width is 0 and nothing is
  // drawn.
  if (!width) width = ((style_prop && !style_prop->empty()) || (shorthand && !shorthand->empty())) ? 3.0f : 0.0f;
  if (!(*width > 0.0f) || style == "none" || style == "hidden") return;
  std::optional<Color> color;
  if (auto cv = prop(c.style, "column-rule-color")) color = parse_color(*cv);
  if (!color) {
    for (std::string_view w : sw) {
      if ((color = parse_color(w))) break;
    }
  }
  const Color col = color.value_or(c.color);
  const Rect content = content_of(c.box);
  if (!(content.width > 0.0f) || !(content.height > 0.0f)) return;
  float gap = c.font_size;
  if (auto g = prop(c.style, "column-gap")) gap = parse_shadow_len(*g, c.font_size).value_or(c.font_size);
  std::optional<std::uint64_t> n;
  if (auto cc = prop(c.style, "column-count")) {
    std::string_view digits = *cc;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Up to 19 digits always fit in 64 bits, so stoull cannot throw. Other text, such as "auto",
    // leaves n empty and column-width is tried.
    if (!digits.empty() && digits.size() <= 19 &&
        std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      n = std::stoull(std::string(digits));
    }
  }
  if (!n) {
    if (auto cwv = prop(c.style, "column-width")) {
      if (auto cw = parse_shadow_len(*cwv, c.font_size)) {
        // Each column but the last brings a gap, so adding one gap to the content makes the
        // division even. Content 600, gap 20 and column width 180 give 620 / 200 = 3.1, so 3
        // columns.
        const float q = std::floor((content.width + gap) / (*cw + gap));
        // The first test also catches NaN, and the cap keeps the cast in range, as converting a
        // larger float would be undefined.
        n = !(q > 0.0f) ? 0 : (q >= 1.8e19f ? UINT64_MAX : static_cast<std::uint64_t>(q));
      }
    }
  }
  if (!n || *n < 2) return;
  // Rules beyond MAX_COLUMN_RULES are not drawn (a hostile column count).
  const std::uint64_t count = std::min<std::uint64_t>(*n, MAX_COLUMN_RULES + 1);
  const float nf = static_cast<float>(*n);
  // The pitch uses the full column count, not the capped one, so the rules that are drawn keep
  // their places. Content 640 with gap 20 and 3 columns gives columns of 200 and a pitch of 220.
  const float pitch = gap + std::fmax((content.width - gap * (nf - 1.0f)) / nf, 1.0f);
  for (std::uint64_t i = 1; i < count; ++i) {
    // Centres the rule in the gap before column i: with pitch 220, gap 20 and width 2, the first
    // starts at 220 - 10 - 1 = 209 from the content edge.
    const float x = content.x + static_cast<float>(i) * pitch - gap / 2.0f - *width / 2.0f;
    emit_border_side(c.out, BorderSide{SideAxis::Vertical, SideEdge::Leading, x, *width, content.y, content.height},
                     col, style);
  }
}

}  // namespace core_paint::detail
