// Box painting: the per-box context, the fixed order of the painting steps,
// the perspective a box gives its children, and the z-index order of the
// children.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "box_paint_internal.h"
#include "builder_text.h"
#include "core_layout/length.h"
#include "core_paint/borders.h"
#include "core_paint/color.h"
#include "paint_internal.h"

namespace core_paint {

using detail::num;
using detail::trim;

namespace detail {

Decorations decoration_values(const ComputedStyle* style, bool inherited_underline, float font_size) {
  Decorations d;
  d.underline = inherited_underline;
  if (style == nullptr) return d;
  // A text-decoration-line present was declared after the shorthand (which
  // clears it), so it decides the lines.
  const auto td = prop(style, "text-decoration");
  const auto longhand = prop(style, "text-decoration-line");
  auto line = longhand ? longhand : td;
  // The cascade's list of the lines of the element and its ancestors, when
  // present, holds them all (an ancestor's underline reaches a <code> inside).
  if (const auto all = prop(style, "-tolvar-text-decorations")) line = all;
  if (line) {
    d.underline = line->find("underline") != std::string_view::npos;
    d.strike = line->find("line-through") != std::string_view::npos;
    d.overline = line->find("overline") != std::string_view::npos;
  }
  if (auto t = prop(style, "text-decoration-thickness"); t && *t != "from-font" && *t != "auto") {
    d.thickness = parse_shadow_len(*t, font_size);
  }
  if (auto o = prop(style, "text-underline-offset")) {
    d.offset = *o == "auto" ? 0.0f : parse_shadow_len(*o, font_size).value_or(0.0f);
  }
  if (auto c = prop(style, "text-decoration-color")) d.color = parse_color(*c);
  static constexpr std::string_view KEYWORDS[] = {"none",   "wavy",     "solid",     "dashed",      "dotted",
                                                  "double", "overline", "underline", "line-through"};
  if (!d.color && td) {
    for (std::string_view w : words(*td)) {
      if (std::find(std::begin(KEYWORDS), std::end(KEYWORDS), w) != std::end(KEYWORDS)) continue;
      if (auto c = parse_color(w)) {
        d.color = c;
        break;
      }
    }
  }
  auto style_code = [](std::string_view s) -> std::optional<std::uint8_t> {
    if (s == "wavy") return 4;
    if (s == "double") return 1;
    if (s == "dotted") return 2;
    if (s == "dashed") return 3;
    if (s == "solid") return 0;
    return std::nullopt;
  };
  if (auto s = prop(style, "text-decoration-style")) {
    d.style = style_code(*s).value_or(0);
  } else if (td) {
    for (std::string_view w : words(*td)) {
      if (auto code = style_code(w)) {
        d.style = *code;
        break;
      }
    }
  }
  return d;
}

Text plain_text(const Rect& r, std::string text, Color color, float size) {
  Text t;
  t.rect = r;
  t.text = std::move(text);
  t.color = color;
  t.size = size;
  t.family = FontFamily{FontFamily::Kind::Sans, 0};
  return t;
}

}  // namespace detail

namespace {

// A perspective length ("px", "rem", "em", bare number), suffix text trimmed.
std::optional<float> perspective_len(std::string_view v, float inherited_fs) {
  if (auto px = values::number_before_unit(v, "px")) return px;
  if (auto rem = values::number_before_unit(v, "rem")) return *rem * 16.0f;
  if (auto em = values::number_before_unit(v, "em")) return *em * inherited_fs;
  return num(v);
}

std::optional<float> perspective_origin(std::string_view w, float extent, float inherited_fs) {
  return values::origin_length(w, extent, inherited_fs);
}

}  // namespace

std::optional<Perspective> detail::box_perspective(const detail::ComputedStyle* style, const Rect& bb,
                                                   float inherited_fs) {
  const auto v = detail::prop(style, "perspective");
  if (!v || v->empty() || *v == "none") return std::nullopt;
  const auto d = perspective_len(*v, inherited_fs);
  if (!d || !(*d > 0.0f)) return std::nullopt;
  Perspective p{*d, bb.x + bb.width / 2, bb.y + bb.height / 2};
  if (auto o = detail::prop(style, "perspective-origin"); o && !o->empty()) {
    int lengths = 0;
    for (std::string_view word : detail::words(*o)) {
      const std::string w = detail::lower(word);
      if (w == "left") {
        p.x = bb.x;
      } else if (w == "right") {
        p.x = bb.x + bb.width;
      } else if (w == "top") {
        p.y = bb.y;
      } else if (w == "bottom") {
        p.y = bb.y + bb.height;
      } else if (w == "center") {
      } else if (lengths++ == 0) {
        if (auto x = perspective_origin(w, bb.width, inherited_fs)) p.x = bb.x + *x;
      } else {
        if (auto y = perspective_origin(w, bb.height, inherited_fs)) p.y = bb.y + *y;
      }
    }
  }
  return p;
}

namespace {

// A z-index value: optional sign and digits fitting a signed 32-bit integer.
std::optional<std::int32_t> parse_z(std::string_view v) {
  bool neg = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    neg = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
    if (n > 2147483648ll) return std::nullopt;
  }
  if (neg) n = -n;
  if (n > 2147483647ll || n < -2147483648ll) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

// The z-index of a positioned child, or nothing.
std::optional<std::int32_t> child_z(const core_layout::LayoutBox& child, Styles styles) {
  const auto* style = detail::style_of(child, styles);
  const auto pos = detail::prop(style, "position");
  if (!pos || !(*pos == "fixed" || *pos == "sticky" || *pos == "absolute" || *pos == "relative")) return std::nullopt;
  const auto z = detail::prop(style, "z-index");
  if (!z) return std::nullopt;
  return parse_z(*z);
}

// decoration_values while a display list is built, kept by property table,
// inherited underline and font size: alike boxes (a row of table cells, the
// text in them) share one table and read it once.
struct DecorationKey {
  const void* table = nullptr;
  std::uint32_t font_size = 0;
  bool underline = false;
  friend bool operator==(const DecorationKey&, const DecorationKey&) = default;
};
struct DecorationKeyHash {
  std::size_t operator()(const DecorationKey& k) const {
    const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(k.table));
    const std::uint64_t v = (t * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(k.font_size) << 1) ^
                            static_cast<std::uint64_t>(k.underline);
    return static_cast<std::size_t>(v * 0xFF51AFD7ED558CCDull >> 16);
  }
};
struct DecorationMemo {
  std::uint64_t build_number = 0;
  std::unordered_map<DecorationKey, detail::Decorations, DecorationKeyHash> values;
};
thread_local DecorationMemo DECORATION_MEMO;

detail::Decorations decorations_of(const detail::ComputedStyle* style, bool underline, float font_size) {
  const PaintThreadState& state = paint_state();
  if (style == nullptr || !state.building) return detail::decoration_values(style, underline, font_size);
  if (DECORATION_MEMO.build_number != state.build_number) {
    DECORATION_MEMO.values.clear();
    DECORATION_MEMO.build_number = state.build_number;
  }
  const DecorationKey key{&style->props.table(), std::bit_cast<std::uint32_t>(font_size), underline};
  const auto [it, fresh] = DECORATION_MEMO.values.try_emplace(key);
  if (fresh) it->second = detail::decoration_values(style, underline, font_size);
  return it->second;
}

// Restores the builder's thread-local state on every way out of paint_node.
struct StateGuard {
  std::optional<Perspective> saved_persp;
  std::optional<std::optional<TextFill>> saved_clip;  // set when this box stored a fill
  StateGuard() : saved_persp(paint_state().parent_persp) { paint_state().parent_persp.reset(); }
  ~StateGuard() {
    if (saved_clip) paint_state().text_clip = std::move(*saved_clip);
    paint_state().parent_persp = saved_persp;
  }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;
};

}  // namespace

struct DeferredFloat {
  const core_layout::LayoutBox* box;
  Inherited inherited;
};
struct FloatSink {
  DisplayList* list;
  std::vector<DeferredFloat> held;
};

namespace {

// Steps 1 to 17 of one box: everything it paints of its own. Nothing when a
// control face or replaced image ended the box (no children follow). Kept out
// of the recursive frames so that deep trees use little stack per level.
[[gnu::noinline]] std::unique_ptr<detail::BoxCtx> paint_own(const core_layout::LayoutBox& box, const PaintContext& pc,
                                                            DisplayList& out, StateGuard& state) {
  const Styles styles = pc.styles;
  const auto [text_color, underline, font_size] = pc.inherited;
  const auto* style = detail::style_of(box, styles);
  const Rect bb = border_box_of(box);

  // 1. Perspective for the children.
  if (auto p = detail::box_perspective(style, bb, font_size)) paint_state().parent_persp = p;

  // 2. Per-box context.
  auto ctx = std::unique_ptr<detail::BoxCtx>(new detail::BoxCtx{
      .box = box, .styles = styles, .style = style, .out = out, .color = {}, .color_word = 0, .font_size = 16,
      .inherited_font_size = 16, .element = true, .border_box = {}, .padding_box = {}, .deco = {}, .radii = {}});
  detail::BoxCtx& c = *ctx;
  c.color = detail::unpack(text_color);
  if (auto col = detail::prop(style, "color")) {
    if (auto parsed = parse_color(*col)) c.color = *parsed;
  }
  c.color_word = c.color.packed();
  c.inherited_font_size = font_size;
  if (box.font_size > 0.0f) {
    c.font_size = box.font_size;
  } else {
    std::optional<std::string_view> fs;
    if (style != nullptr) fs = style->get("font-size");
    c.font_size = core_layout::resolve_font_size(fs, font_size);
  }
  c.element = !box.text.has_value();
  c.border_box = bb;
  c.padding_box = Rect{bb.x + box.border.left, bb.y + box.border.top, bb.width - box.border.left - box.border.right,
                       bb.height - box.border.top - box.border.bottom};
  c.deco = decorations_of(style, underline, c.font_size);
  const bool has_style = style != nullptr;
  const bool styled_element = c.element && has_style;

  std::vector<DisplayItem> held_inset;
  std::vector<DisplayItem> held_layers;
  if (styled_element) {
    detail::paint_backdrop_filter(c);            // 3
    detail::paint_outer_shadows(c, held_inset);  // 4
  }
  detail::decide_border(c);  // 5
  if (has_style) {           // 6
    if (auto fill = detail::build_background_layers(c, held_layers)) {
      state.saved_clip = paint_state().text_clip;
      paint_state().text_clip = std::move(*fill);
    }
  }
  detail::paint_background_colour_and_image(c, held_layers);    // 7, 8, 9
  detail::paint_held(c, held_layers, held_inset);               // 10, 11
  if (!detail::skip_decorations(box)) detail::paint_border(c);  // 12
  if (styled_element) {
    detail::paint_outline(c);       // 13
    detail::paint_column_rules(c);  // 14
  }
  const auto display = detail::prop(style, "display");  // 15: only a list item has a marker
  if (box.tag && *box.tag == "li" && (!display || display->find("list-item") != std::string_view::npos)) {
    detail::paint_list_marker(c);
  }
  if (detail::paint_form_faces(c, c.deco.underline)) return nullptr;    // 16
  if (box.text && !trim(*box.text).empty()) detail::paint_text_run(c);  // 17
  return ctx;
}

// The children in z-index order, or nothing for document order (no
// positioned child has a non-zero z-index).
[[gnu::noinline]] std::vector<std::size_t> child_order(const core_layout::LayoutBox& box, Styles styles) {
  const auto& kids = box.children;
  bool sort = false;
  for (const auto& child : kids) {
    if (auto z = child_z(child, styles); z && *z != 0) {
      sort = true;
      break;
    }
  }
  if (!sort) return {};
  std::vector<std::pair<std::int32_t, std::size_t>> keyed;
  keyed.reserve(kids.size());
  for (std::size_t i = 0; i < kids.size(); ++i) keyed.emplace_back(child_z(kids[i], styles).value_or(0), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& k : keyed) order.push_back(k.second);
  return order;
}

// Floats are painted after the in-flow blocks around them (CSS 2 appendix
// E.2, steps 4 and 5), so a later block's background does not cover an
// earlier float. A float met among a box's children is held in the nearest
// float sink and painted when the sink's owner has painted its children, or
// earlier, just before a positioned box (which paints above floats). A box
// owns a sink when it paints into a list of its own (a group), is a float or
// positioned itself, or hands a perspective or text clip to its children.
FloatSink*& float_sink() { return paint_state().float_sink; }

bool is_positioned(const core_css::cascade::ComputedStyle* style) {
  const auto pos = detail::prop(style, "position");
  return pos && (*pos == "fixed" || *pos == "sticky" || *pos == "absolute" || *pos == "relative");
}

bool is_float(const core_css::cascade::ComputedStyle* style) {
  const auto f = detail::prop(style, "float");
  return f && (*f == "left" || *f == "right") && !is_positioned(style);
}

void flush_floats(FloatSink& sink, Styles styles) {
  std::vector<DeferredFloat> held = std::move(sink.held);
  sink.held.clear();
  for (const DeferredFloat& d : held) paint_styled(*d.box, PaintContext{styles, d.inherited}, *sink.list);
}

// Puts the previous sink back on every way out of paint_node.
struct SinkGuard {
  FloatSink* saved = float_sink();
  ~SinkGuard() { float_sink() = saved; }
};

void paint_child(const core_layout::LayoutBox& child, Styles styles, const detail::BoxCtx& c, DisplayList& out) {
  const auto* style = detail::style_of(child, styles);
  FloatSink* sink = float_sink();
  const Inherited inherited{c.color_word, c.deco.underline, c.font_size};
  if (sink != nullptr && is_float(style)) {
    sink->held.push_back({&child, inherited});
    return;
  }
  if (sink != nullptr && !sink->held.empty() && is_positioned(style)) flush_floats(*sink, styles);
  paint_styled(child, PaintContext{styles, inherited}, out);
}

}  // namespace

void paint_node(const core_layout::LayoutBox& box, const PaintContext& ctx, DisplayList& out) {
  StateGuard state;
  const Styles styles = ctx.styles;
  const std::unique_ptr<detail::BoxCtx> c = paint_own(box, ctx, out, state);
  if (!c) return;
  SinkGuard sink_guard;
  std::unique_ptr<FloatSink> own_sink;
  if (!box.children.empty()) {
    const auto* style = detail::style_of(box, styles);
    FloatSink* sink = float_sink();
    if (sink == nullptr || sink->list != &out || is_float(style) || is_positioned(style) ||
        paint_state().parent_persp || paint_state().text_clip) {
      own_sink = std::make_unique<FloatSink>(FloatSink{&out, {}});
      float_sink() = own_sink.get();
    }
  }
  // 18. Children.
  const std::vector<std::size_t> order = child_order(box, styles);
  if (order.empty()) {
    for (const auto& child : box.children) paint_child(child, styles, *c, out);
  } else {
    for (std::size_t i : order) paint_child(box.children[i], styles, *c, out);
  }
  if (own_sink) flush_floats(*own_sink, styles);
  detail::paint_inline_outlines(*c);  // 19
}

}  // namespace core_paint
