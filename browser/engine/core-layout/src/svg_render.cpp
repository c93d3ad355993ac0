// SVG document rendering: view mapping, the element walk and the text pass.
#include <cmath>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_dom/lib.h"
#include "core_layout/canvas.h"
#include "core_layout/svg.h"
#include "vector_num.h"

namespace core_layout::svg {

namespace {

using core_base::trim_white_space;
using core_dom::NodeId;

// Text and comment nodes have no element record and give an empty view, which matches none of the
// tag comparisons in the walk. The view points into the document, so it must not outlive it.
std::string_view tag_of(const core_dom::Document& doc, NodeId node) {
  const auto* e = doc.element(node);
  return e ? std::string_view(e->tag) : std::string_view();
}

// The id a use element refers to: href, else the foreign-attribute forms of
// xlink:href; trimmed, leading '#' removed.
std::optional<std::string_view> use_reference(const core_dom::Document& doc, NodeId node) {
  auto href = doc.get_attribute(node, "href");
  if (!href) href = doc.get_attribute_exact(node, "xlink href");
  if (!href) href = doc.get_attribute_exact(node, "xlink:href");
  if (!href) return std::nullopt;
  // The result is a view into the attribute text. "#" alone gives an empty id, which is different
  // from nullopt for a use without any href.
  std::string_view id = trim_white_space(*href);
  while (!id.empty() && id.front() == '#') id.remove_prefix(1);
  return id;
}

// The six numbers are the two columns of the linear part, then the translation. With {2, 0, 0, 2,
// 10, 5} the point (3, 4) maps to (16, 13).
Point apply(const std::array<float, 6>& m, float x, float y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// W or H of the image: rounded half away from zero, saturated, 1..4096.
std::uint32_t image_size(float v) {
  const float r = std::round(v);
  // Written as a negation so that NaN also ends up as 1. Both bounds are tested before the cast
  // because converting an out-of-range float to an integer is undefined. 0.4 gives 1 and 2.5 gives
  // 3.
  if (!(r >= 1.0f)) return 1;
  if (r >= 4096.0f) return 4096;
  return static_cast<std::uint32_t>(r);
}

// Bounds one rendering: nesting depth, use cycles and use amplification.
struct Walk {
  std::size_t depth = 0;
  std::vector<NodeId> active;  // elements being drawn, outermost first (use targets included)
  // Number of use expansions currently open. While it is above zero, draw() charges each element
  // to use_draws.
  std::size_t use_depth = 0;
  // Running total that is not lowered when a use ends. Nested uses can multiply the work
  // exponentially without going deep, so a depth limit alone would not bound it.
  std::size_t use_draws = 0;

  bool is_active(NodeId n) const {
    for (NodeId a : active)
      if (a == n) return true;
    return false;
  }
};

// Declared ahead because draw, draw_children, draw_use and draw_nested_svg call each other.
void draw(const core_dom::Document& doc, NodeId node, Canvas& canvas, const Ctx& parent, Walk& walk);

// Children are visited in document order, so later siblings paint over earlier ones. All of them
// receive the same context, and what one child changes stays in its own copy.
void draw_children(const core_dom::Document& doc, NodeId node, Canvas& canvas, const Ctx& ctx, Walk& walk) {
  for (NodeId c : doc.node(node).children) draw(doc, c, canvas, ctx, walk);
}

void draw_use(const core_dom::Document& doc, NodeId node, Canvas& canvas, const Ctx& k, Walk& walk) {
  auto id = use_reference(doc, node);
  if (!id) return;
  // Searching from the document root lets find_by_id answer from its cached index instead of
  // scanning the tree for each use.
  auto target = find_by_id(doc, doc.root(), *id);
  if (!target) return;
  // A use of itself or of an element being drawn (an ancestor, directly or
  // through other uses) would never end.
  if (*target == node || walk.is_active(*target)) return;
  Ctx u = k;
  const float x = number_attr(doc, node, "x"), y = number_attr(doc, node, "y");
  // k already holds the transform of the use element itself. Multiplying the offset on the right
  // means target coordinates are shifted by x and y first and transformed by k afterwards.
  if (x != 0.0f || y != 0.0f) u.transform = mat_mul(u.transform, {1, 0, 0, 1, x, y});
  const std::string_view tag = tag_of(doc, *target);
  // For g and symbol the target never passes through draw(), so it has to be registered here or a
  // use inside it pointing back at it would not be noticed. For other tags draw() adds it a second
  // time, which does no harm to a membership test.
  walk.active.push_back(*target);
  ++walk.use_depth;
  // draw() has no case for symbol, so a symbol met in the ordinary walk paints nothing. Going
  // straight to its children is what makes it appear through a use.
  if (tag == "g" || tag == "symbol") draw_children(doc, *target, canvas, u, walk);
  else draw(doc, *target, canvas, u, walk);
  --walk.use_depth;
  walk.active.pop_back();
}

void draw_nested_svg(const core_dom::Document& doc, NodeId node, Canvas& canvas, const Ctx& k, Walk& walk) {
  const float x = number_attr(doc, node, "x"), y = number_attr(doc, node, "y");
  // Without a usable view box the content is only shifted to x, y.
  std::array<float, 6> t{1, 0, 0, 1, x, y};
  // Width and height as given; NaN stands for a missing or unparsable one.
  const auto w_attr = doc.get_attribute(node, "width");
  const auto h_attr = doc.get_attribute(node, "height");
  const float w_given = w_attr ? parse_number(*w_attr).value_or(NAN) : NAN;
  const float h_given = h_attr ? parse_number(*h_attr).value_or(NAN) : NAN;
  if (auto vb = viewbox_of(doc, node)) {
    // A missing size falls back to the view box size. With both missing, the scale below becomes
    // 1.
    const float w = std::isnan(w_given) ? vb->width : w_given;
    const float h = std::isnan(h_given) ? vb->height : h_given;
    if (vb->width > 0 && vb->height > 0 && w > 0 && h > 0) {
      // The smaller ratio keeps the whole view box visible and the spare room is split evenly. For
      // width 200, height 100 and view box "0 0 50 50" at x = y = 0, s is min(4, 2) = 2 and the
      // horizontal shift is (200 - 100) / 2 = 50.
      const float s = std::fmin(w / vb->width, h / vb->height);
      t = {s, 0, 0, s, x + (w - vb->width * s) / 2.0f - vb->min_x * s,
           y + (h - vb->height * s) / 2.0f - vb->min_y * s};
    }
  }
  Ctx child = k;
  child.transform = mat_mul(k.transform, t);
  // The clip lives on the canvas rather than in the context, so it has to be saved here and put
  // back after the children.
  const std::optional<ClipRect> saved = canvas.clip;
  if (!std::isnan(w_given) && !std::isnan(h_given)) {
    // Starting from an inverted, infinite box lets the first corner set all four limits.
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // The viewport is given in the parent's coordinates, so the corners go through k.transform and
    // not through the child transform. All four are mapped because under rotation or skew any of
    // them can be the extreme one; the clip is their bounding box in canvas pixels.
    const Point corners[4] = {{x, y}, {x + w_given, y}, {x + w_given, y + h_given}, {x, y + h_given}};
    for (const Point& c : corners) {
      Point p = apply(k.transform, c.first, c.second);
      const float dx = p.first * canvas.scale + canvas.offset_x, dy = p.second * canvas.scale + canvas.offset_y;
      x0 = std::fmin(x0, dx), x1 = std::fmax(x1, dx);
      y0 = std::fmin(y0, dy), y1 = std::fmax(y1, dy);
    }
    ClipRect clip{x0, y0, x1, y1};
    // Intersecting with the outer clip means a nested svg can narrow the visible area but not
    // widen it.
    if (saved) {
      clip.x0 = std::fmax(clip.x0, saved->x0);
      clip.y0 = std::fmax(clip.y0, saved->y0);
      clip.x1 = std::fmin(clip.x1, saved->x1);
      clip.y1 = std::fmin(clip.y1, saved->y1);
    }
    canvas.clip = clip;
  }
  draw_children(doc, node, canvas, child, walk);
  // Restored so that the siblings that follow are clipped by the outer viewport again.
  canvas.clip = saved;
}

// A tag with no branch here falls through and paints nothing. That is how elements such as defs,
// title or style are skipped, together with their children.
void draw_shape(const core_dom::Document& doc, NodeId node, std::string_view tag, Canvas& canvas, const Ctx& k) {
  static const std::vector<bool> ALL_CLOSED;
  // Keeps "missing or unparsable" apart from a real number, which the size checks below need.
  auto attr_number = [&](std::string_view name) -> std::optional<float> {
    auto a = doc.get_attribute(node, name);
    return a ? parse_number(*a) : std::nullopt;
  };
  if (tag == "rect") {
    const float x = number_attr(doc, node, "x"), y = number_attr(doc, node, "y");
    const float w = number_attr(doc, node, "width");
    const auto h = attr_number("height");
    // The negated comparisons reject NaN along with zero and negative sizes.
    if (!h || !(w > 0.0f) || !(*h > 0.0f)) return;
    const auto rx_attr = doc.get_attribute(node, "rx");
    const auto ry_attr = doc.get_attribute(node, "ry");
    const std::optional<float> rx_opt = rx_attr ? std::optional(number_attr(doc, node, "rx")) : std::nullopt;
    const std::optional<float> ry_opt = ry_attr ? std::optional(number_attr(doc, node, "ry")) : std::nullopt;
    // A radius given on one axis is used for the other too, and with neither given both are 0.
    // rx="5" alone gives 5 and 5.
    float rx = rx_opt ? *rx_opt : ry_opt.value_or(0.0f);
    float ry = ry_opt ? *ry_opt : rx_opt.value_or(0.0f);
    // Radii stop at half the side, so the arcs of two corners cannot overlap. A rect of width 20
    // with rx="15" gets 10.
    rx = std::fmin(rx, w / 2.0f);
    ry = std::fmin(ry, *h / 2.0f);
    std::vector<Contour> cs;
    if (rx > 0.0f && ry > 0.0f) cs.push_back(rounded_rect_contour(x, y, w, *h, rx, ry));
    else cs.push_back({{x, y}, {x + w, y}, {x + w, y + *h}, {x, y + *h}});
    paint_shape_flags(canvas, cs, ALL_CLOSED, k);
  } else if (tag == "circle") {
    const auto r = attr_number("r");
    if (!r || !(*r > 0.0f)) return;
    std::vector<Contour> cs{ellipse_contour(number_attr(doc, node, "cx"), number_attr(doc, node, "cy"), *r, *r)};
    paint_shape_flags(canvas, cs, ALL_CLOSED, k);
  } else if (tag == "ellipse") {
    const auto rx = attr_number("rx"), ry = attr_number("ry");
    if (!rx || !ry || !(*rx > 0.0f) || !(*ry > 0.0f)) return;
    std::vector<Contour> cs{ellipse_contour(number_attr(doc, node, "cx"), number_attr(doc, node, "cy"), *rx, *ry)};
    paint_shape_flags(canvas, cs, ALL_CLOSED, k);
  } else if (tag == "line") {
    const Point pts[2] = {{number_attr(doc, node, "x1"), number_attr(doc, node, "y1")},
                          {number_attr(doc, node, "x2"), number_attr(doc, node, "y2")}};
    stroke_only(canvas, pts, k);
  } else if (tag == "polyline" || tag == "polygon") {
    const auto points = doc.get_attribute(node, "points");
    if (!points) return;
    const std::vector<float> nums = number_list(*points);
    Contour c;
    // Numbers are taken in pairs and an odd one at the end is dropped, so five numbers give two
    // points. Testing i + 1 instead of size() - 1 avoids unsigned wraparound on an empty list.
    for (std::size_t i = 0; i + 1 < nums.size(); i += 2) c.push_back({nums[i], nums[i + 1]});
    if (tag == "polyline") {
      stroke_only(canvas, c, k);
    } else {
      std::vector<Contour> cs{std::move(c)};
      paint_shape_flags(canvas, cs, ALL_CLOSED, k);
    }
  } else if (tag == "path") {
    const auto d = doc.get_attribute(node, "d");
    if (!d) return;
    // Paths bring their own closed flags, one source for both contours and flags, because a single
    // path can mix open and closed parts.
    PathResult p = parse_path_flags(*d);
    paint_shape_flags(canvas, p.contours, p.closed, k);
  }
}

void draw(const core_dom::Document& doc, NodeId node, Canvas& canvas, const Ctx& parent, Walk& walk) {
  if (!doc.element(node)) return;
  if (walk.depth >= MAX_DRAW_DEPTH) return;
  // The counter goes up only inside a use, thanks to the short-circuit. Once the limit is passed,
  // further elements reached through uses are skipped while the rest of the document still draws.
  if (walk.use_depth > 0 && ++walk.use_draws > MAX_USE_DRAWS) return;
  ++walk.depth;
  // Registering the element before its content is drawn is what lets draw_use recognise a
  // reference to an ancestor.
  walk.active.push_back(node);
  const Ctx k = ctx_from(doc, node, parent);
  const std::string_view tag = tag_of(doc, node);
  if (tag == "g" || tag == "a" || tag == "switch") draw_children(doc, node, canvas, k, walk);
  else if (tag == "use") draw_use(doc, node, canvas, k, walk);
  else if (tag == "svg") draw_nested_svg(doc, node, canvas, k, walk);
  else draw_shape(doc, node, tag, canvas, k);
  walk.active.pop_back();
  --walk.depth;
}

// Text of the direct text children, white space collapsed to single spaces.
std::string direct_text(const core_dom::Document& doc, NodeId node) {
  // The pieces are joined before white space is collapsed, so a word split over two text nodes
  // stays whole: "ab" and "cd" give "abcd". Text inside child elements is left out; texts() visits
  // those separately.
  std::string all;
  for (NodeId c : doc.node(node).children)
    if (const auto* t = doc.node(c).kind.text()) all += t->text;
  std::string out;
  std::size_t pos = 0, word_start = 0;
  bool in_word = false;
  auto flush = [&](std::size_t end) {
    if (!in_word) return;
    // A separator is added only between words, so leading and trailing white space leaves nothing
    // behind.
    if (!out.empty()) out += ' ';
    out.append(all, word_start, end - word_start);
    in_word = false;
  };
  while (pos < all.size()) {
    // decode_utf8_at moves pos past the character, so its start has to be remembered first for use
    // as a word boundary.
    const std::size_t at = pos;
    const char32_t cp = core_base::decode_utf8_at(all, pos);
    if (core_base::is_white_space(cp)) {
      flush(at);
    } else if (!in_word) {
      in_word = true;
      word_start = at;
    }
  }
  // A word that runs to the end of the text has no white space after it to trigger the flush.
  flush(all.size());
  return out;
}

// Second pass over the tree, painting glyphs straight onto the finished image pixels. It uses the
// same depth limit as draw().
void texts(const core_dom::Document& doc, NodeId node, const Ctx& parent, const TextTarget& target,
           canvas::CanvasText& renderer, std::size_t depth) {
  const float k = target.scale;
  if (depth >= MAX_DRAW_DEPTH || !doc.element(node)) return;
  const Ctx ctx = ctx_from(doc, node, parent);
  const std::string_view tag = tag_of(doc, node);
  if (tag == "text" || tag == "tspan") {
    float size = 16.0f;
    if (auto v = prop(doc, node, "font-size")) {
      std::string_view t = trim_white_space(*v);
      // "12px" and "12" both give 12; a value that still does not parse gives 16.
      if (t.ends_with("px")) t.remove_suffix(2);
      size = vec_detail::parse_f32(t).value_or(16.0f);
    }
    // Coordinates go through prop(), so a style declaration can supply them as well as an
    // attribute.
    auto coord = [&](std::string_view name) {
      auto v = prop(doc, node, name);
      return v ? vec_detail::parse_f32(trim_white_space(*v)).value_or(0.0f) : 0.0f;
    };
    const float x = coord("x"), y = coord("y");
    std::string align = "left";
    if (auto v = prop(doc, node, "text-anchor")) {
      std::string_view a = trim_white_space(*v);
      if (a == "end") align = "right";
      else if (a == "middle") align = "center";
    }
    const std::uint32_t c = ctx.fill.value_or(0xFF000000u);
    // Paint values keep red in the lowest byte and alpha in the highest, so these shifts yield the
    // bytes in red, green, blue, alpha order.
    const std::array<std::uint8_t, 4> color{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                            static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)};
    const std::string family = prop(doc, node, "font-family").value_or("sans-serif");
    const std::string text = direct_text(doc, node);
    if (!text.empty())
      renderer.fill_text(target.pixels, target.width, target.height, text, x * k + target.offset_x,
                         y * k + target.offset_y, std::fmax(size * k, 1.0f), color, align, family);
  }
  for (NodeId c : doc.node(node).children) texts(doc, c, ctx, target, renderer, depth + 1);
}

// The view box of the symbol (or other element) that the first use under
// `node` refers to.
std::optional<ViewBox> used_symbol_viewbox(const core_dom::Document& doc, NodeId node) {
  // Walks the subtree in document order with an explicit stack. The first use settles the answer:
  // if it has no reference, no target or no valid view box, later uses are not tried.
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    if (tag_of(doc, n) == "use") {
      auto id = use_reference(doc, n);
      if (!id) return std::nullopt;
      auto target = find_by_id(doc, doc.root(), *id);
      if (!target) return std::nullopt;
      return viewbox_of(doc, *target);
    }
    const auto& ch = doc.node(n).children;
    // Pushed in reverse so that the leftmost child is popped first.
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ViewBox> viewbox_of(const core_dom::Document& doc, NodeId node) {
  auto attr = doc.get_attribute_exact(node, "viewBox");
  if (!attr) attr = doc.get_attribute(node, "viewbox");
  if (!attr) return std::nullopt;
  const std::vector<float> n = number_list(*attr);
  // Guarantees positive width and height to callers, which divide by them. The negated tests also
  // refuse NaN, and numbers after the fourth are ignored.
  if (n.size() < 4 || !(n[2] > 0.0f) || !(n[3] > 0.0f)) return std::nullopt;
  return ViewBox{n[0], n[1], n[2], n[3]};
}

void draw_node(const core_dom::Document& doc, NodeId node, Canvas& canvas, Ctx parent) {
  // A fresh Walk gives each call its own depth and use budget. Rules come from whatever style
  // sheet is installed at that moment, since none is installed here.
  Walk walk;
  draw(doc, node, canvas, parent, walk);
}

void draw_svg_texts(const core_dom::Document& doc, NodeId node, const Ctx& parent, const TextTarget& target,
                    canvas::CanvasText& text) {
  texts(doc, node, parent, target, text, 0);
}

std::optional<SvgImage> rasterize_with_text(const core_dom::Document& doc, NodeId node, std::uint32_t current_color,
                                            canvas::CanvasText* text, float width, float height) {
  const std::uint32_t w = image_size(width), h = image_size(height);
  std::optional<ViewBox> vb = viewbox_of(doc, node);
  if (!vb) vb = used_symbol_viewbox(doc, node);
  // Last resort is one user unit per output pixel. fmax returns its other argument for NaN, so the
  // box stays at least 1 wide and high.
  if (!vb) vb = ViewBox{0, 0, std::fmax(width, 1.0f), std::fmax(height, 1.0f)};
  // Shapes are drawn at twice the output size and averaged down later for smoother edges. For a
  // 100 by 50 image with view box "0 0 50 50" the canvas is 200 by 100, s is 2 and the horizontal
  // offset is 50.
  const float cw = static_cast<float>(2 * w), ch = static_cast<float>(2 * h);
  const float s = std::fmin(cw / vb->width, ch / vb->height);
  Canvas canvas = Canvas::blank(2 * w, 2 * h, s, (cw - vb->width * s) / 2.0f - vb->min_x * s,
                                (ch - vb->height * s) / 2.0f - vb->min_y * s);
  // Has to come before the first ctx_from, because property lookup reads the installed sheet.
  install_svg_styles(doc, node);
  const Ctx init = Ctx::initial(current_color);
  const Ctx root = ctx_from(doc, node, init);
  Walk walk;
  // The root does not go through draw(), so it is registered by hand; otherwise a use pointing at
  // it would not be seen as a cycle.
  walk.active.push_back(node);
  for (NodeId c : doc.node(node).children) draw(doc, c, canvas, root, walk);
  SvgImage img{w, h, canvas.downsample(w, h)};
  if (text)
    draw_svg_texts(doc, node, init,
                   TextTarget{img.pixels, w, h, s / 2.0f, canvas.offset_x / 2.0f, canvas.offset_y / 2.0f}, *text);
  return img;
}

std::optional<SvgImage> rasterize(const core_dom::Document& doc, NodeId node, std::uint32_t current_color,
                                  float width, float height) {
  return rasterize_with_text(doc, node, current_color, nullptr, width, height);
}

}  // namespace core_layout::svg
