// The member reads of boxes and scrolling (offset, client and scroll members),
// of media and canvas elements, and the sheet of a style element.
#include <cmath>

#include "core_base/text.h"
#include "core_css/computed_style.h"
#include "core_js/dom/cssom.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using Opt = std::optional<Value>;

bool is_tag(const DomRead& r, std::string_view tag) {
  const auto* el = r.data.kind.element();
  return el != nullptr && el->tag == tag;
}
bool is_media(const DomRead& r) { return is_tag(r, "video") || is_tag(r, "audio"); }

// A 32-bit layout value as a script number.
Value num(float v) { return Value::number(static_cast<double>(v)); }

LayoutRect rect_of(NodeId node) { return layout_rect_of(node).value_or(LayoutRect{}); }

// ---------------------------------------------------------------------------
// Boxes
//
// The offset, client and scroll members are whole pixels, as browsers give
// them: each fractional length is rounded on its own, halves upwards (10.5
// gives 11, -3.5 gives -3), while getBoundingClientRect keeps the fractions.
// Border widths count as browsers draw them: a width under one pixel as one,
// a wider one cut down to whole pixels, none without a border style.

bool scrolls_page_root(const DomRead& r) { return r.is_document || is_tag(r, "html") || is_tag(r, "body"); }

// Lengths are taken to 1/64 px first, the precision browsers lay out in, so
// that float noise (20.4999 for 20.5) does not change the whole pixel.
double round_half_up(double v) {
  if (!std::isfinite(v)) return 0.0;
  return std::floor(std::round(v * 64.0) / 64.0 + 0.5);
}

std::string_view style_value(const core_css::cascade::ComputedStyle* style, std::string_view name,
                             std::string_view fallback) {
  if (style == nullptr) return fallback;
  if (auto v = style->get(name)) return core_base::trim_white_space(*v);
  return fallback;
}

double snapped_border(const core_css::cascade::ComputedStyle* style, std::string_view side) {
  if (style == nullptr) return 0;
  const std::string prefix = "border-" + std::string(side);
  const std::string_view line = style_value(style, prefix + "-style", "none");
  if (line == "none" || line == "hidden") return 0;
  auto v = style->get(prefix + "-width");
  const double w = v ? px_length(*v) : 3.0;
  if (!(w > 0)) return 0;
  return w < 1 ? 1 : std::floor(w);
}

double border_width(const DomRead& r, std::string_view side) {
  const auto styles = page_styles(r.doc);
  return snapped_border(style_of(*styles, r.node), side);
}

double padding_width(const DomRead& r, std::string_view side) {
  const auto styles = page_styles(r.doc);
  const auto* style = style_of(*styles, r.node);
  if (style == nullptr) return 0;
  auto v = style->get("padding-" + std::string(side));
  return v ? std::max(0.0, px_length(*v)) : 0;
}

bool is_positioned(std::string_view position) {
  return position == "relative" || position == "absolute" || position == "fixed" || position == "sticky";
}

// An element laid out as a non-replaced inline box: it has no client or
// scroll area.
bool inline_box(const DomRead& r) {
  const auto* el = r.data.kind.element();
  if (el == nullptr) return false;
  static constexpr std::string_view REPLACED[] = {"img",    "canvas", "video",    "audio", "iframe", "embed",
                                                  "object", "input",  "textarea", "select", "button", "svg"};
  for (std::string_view tag : REPLACED)
    if (el->tag == tag) return false;
  const auto styles = page_styles(r.doc);
  return style_value(style_of(*styles, r.node), "display", default_display(r.doc, r.node)) == "inline";
}

// The element's offset parent: its nearest positioned ancestor, a td, th or
// table ancestor of a static element, else the body; none for the root, the
// body, a fixed element and an element outside the document or without a box.
std::optional<NodeId> offset_parent_node(const DomRead& r) {
  const auto styles = page_styles(r.doc);
  const auto* style = style_of(*styles, r.node);
  if (style_value(style, "display", "") == "none") return std::nullopt;
  if (!r.doc.contains(r.node)) return std::nullopt;
  if (is_tag(r, "body") || is_tag(r, "html")) return std::nullopt;
  const std::string_view own_position = style_value(style, "position", "static");
  if (own_position == "fixed") return std::nullopt;
  std::optional<NodeId> at = r.data.parent;
  std::size_t guard = r.doc.size();
  while (at && guard-- > 0) {
    const auto* el = r.doc.element(*at);
    if (el != nullptr) {
      if (is_positioned(style_value(style_of(*styles, *at), "position", "static"))) return at;
      if (el->tag == "body" || el->tag == "html") return at;
      if (own_position == "static" && (el->tag == "td" || el->tag == "th" || el->tag == "table")) return at;
    }
    at = r.doc.node(*at).parent;
  }
  return std::nullopt;
}

Opt offset_parent(const DomRead& r) {
  if (auto p = offset_parent_node(r)) return Value::dom(r.handle, *p);
  return Value::null();
}

// The origin offsetLeft and offsetTop count from: the offset parent's
// padding edge; the body's border edge when the body is positioned, else
// the page origin.
std::pair<double, double> offset_origin(const DomRead& r) {
  const auto parent = offset_parent_node(r);
  if (!parent) return {0, 0};
  const auto styles = page_styles(r.doc);
  const auto* style = style_of(*styles, *parent);
  const LayoutRect p = layout_rect_of(*parent).value_or(LayoutRect{});
  const auto* el = r.doc.element(*parent);
  if (el != nullptr && (el->tag == "body" || el->tag == "html")) {
    if (el->tag == "html" || !is_positioned(style_value(style, "position", "static"))) return {0, 0};
    return {p.x, p.y};
  }
  return {p.x + snapped_border(style, "left"), p.y + snapped_border(style, "top")};
}

Opt offset_left(const DomRead& r) { return Value::number(round_half_up(rect_of(r.node).x - offset_origin(r).first)); }
Opt offset_top(const DomRead& r) { return Value::number(round_half_up(rect_of(r.node).y - offset_origin(r).second)); }

// The unrounded width and height of the padding box.
std::pair<double, double> client_size(const DomRead& r) {
  const LayoutRect box = rect_of(r.node);
  const double w = box.width - border_width(r, "left") - border_width(r, "right");
  const double h = box.height - border_width(r, "top") - border_width(r, "bottom");
  return {std::max(0.0, w), std::max(0.0, h)};
}

Opt client_member(const DomRead& r, bool width) {
  if (inline_box(r)) return Value::number(0);
  const auto [w, h] = client_size(r);
  return Value::number(round_half_up(width ? w : h));
}

Opt client_edge(const DomRead& r, std::string_view side) {
  if (inline_box(r)) return Value::number(0);
  return Value::number(border_width(r, side));
}

bool scroll_container(const DomRead& r) {
  const auto styles = page_styles(r.doc);
  const auto* style = style_of(*styles, r.node);
  for (std::string_view name : {"overflow-x", "overflow-y", "overflow"}) {
    const std::string_view v = style_value(style, name, "visible");
    if (v != "visible" && v != "clip") return true;
  }
  return false;
}

// The extent of the element's padding box and of every descendant element
// box, measured from the padding box's top left corner; a scroll container
// adds its end padding after its descendants.
std::pair<double, double> scroll_extent(const DomRead& r) {
  const LayoutRect base = rect_of(r.node);
  const auto [cw, ch] = client_size(r);
  double w = cw, h = ch;
  if (!r.doc.contains(r.node)) return {w, h};
  const double left = base.x + border_width(r, "left"), top = base.y + border_width(r, "top");
  const double end_x = scroll_container(r) ? padding_width(r, "right") : 0.0;
  const double end_y = scroll_container(r) ? padding_width(r, "bottom") : 0.0;
  std::vector<NodeId> stack(r.data.children.rbegin(), r.data.children.rend());
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    const auto& data = r.doc.node(n);
    if (data.kind.is_element()) {
      const LayoutRect d = rect_of(n);
      const double dw = d.x - left + d.width + end_x, dh = d.y - top + d.height + end_y;
      if (dw > w) w = dw;
      if (dh > h) h = dh;
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
  return {w, h};
}

Opt scroll_member(const DomRead& r, bool width) {
  if (inline_box(r) && !scrolls_page_root(r)) return Value::number(0);
  const auto [w, h] = scroll_extent(r);
  return Value::number(round_half_up(width ? w : h));
}

std::pair<float, float> element_scroll(const DomRead& r) {
  const auto& table = page_registries().ELEMENT_SCROLL;
  auto it = table.find({r.doc.doc_id(), r.node.index});
  return it == table.end() ? std::pair<float, float>{0, 0} : it->second;
}

// ---------------------------------------------------------------------------
// Media

std::optional<Value> state(const DomRead& r, std::string_view name) {
  return dom_expando(r.doc.doc_id(), r.node, name);
}

std::optional<double> finite_state(const DomRead& r, std::string_view name) {
  auto v = state(r, name);
  if (!v) return std::nullopt;
  const double n = v->to_number();
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

double current_time(const DomRead& r) { return finite_state(r, "__mt_currentTime").value_or(0); }

double media_duration_of(const DomRead& r) {
  const double d = media_duration(r.doc, r.node);
  return d > 0 ? d : std::nan("");
}

Opt ready_state(const DomRead& r) {
  const auto ranges = media_buffered(r.doc, r.node);
  if (ranges.empty()) return Value::number(0);
  const double t = current_time(r);
  for (auto [start, end] : ranges)
    if (start - 0.001 <= t && t < end) return Value::number(4);
  return Value::number(1);
}

Value single_range(std::optional<double> end) {
  if (end && *end > 0) return mse::make_time_ranges({{0.0, *end}});
  return mse::make_time_ranges({});
}

Opt text_tracks(const DomRead& r) {
  std::vector<Value> tracks;
  if (auto list = state(r, "__texttracks"); list && list->is_array()) tracks = *list->array_data().borrow();
  OwnedPairs props;
  props.emplace_back("length", Value::number(static_cast<double>(tracks.size())));
  props.emplace_back("getTrackById", Value::native(&constant::null));
  props.emplace_back("addEventListener", Value::native(&constant::undefined));
  props.emplace_back("removeEventListener", Value::native(&constant::undefined));
  for (std::size_t i = 0; i < tracks.size(); ++i) props.emplace_back(std::to_string(i), tracks[i]);
  return make_object(std::move(props));
}

Opt attr_or(const DomRead& r, std::string_view name, std::optional<Value> absent) {
  auto a = r.doc.get_attribute(r.node, name);
  if (a) return Value::string(*a);
  return absent;
}

// A canvas size attribute: trimmed, a decimal number, else the default.
double canvas_size(const DomRead& r, std::string_view name, double fallback) {
  auto a = r.doc.get_attribute(r.node, name);
  if (!a) return fallback;
  return css_decimal(*a).value_or(fallback);
}

// An image's natural width or height: what its last successful load found, 0
// before one.
double natural_size(const DomRead& r, std::string_view name) {
  const auto v = state(r, name);
  return v && v->is_number() ? v->as_number() : 0;
}

// An image element's width or height: its attribute as a non-negative integer
// when it holds one, else the natural size.
Opt image_size(const DomRead& r, std::string_view name, std::string_view natural) {
  if (auto a = r.doc.get_attribute(r.node, name)) {
    if (auto d = css_decimal(*a); d && *d >= 0) return Value::number(std::trunc(*d));
  }
  return Value::number(natural_size(r, natural));
}

#define MEDIA(body) [](const DomRead& r) -> Opt { return is_media(r) ? Opt(body) : std::nullopt; }

constexpr DomMemberRow CSSOM_PROPERTIES[] = {
    // Boxes and scrolling.
    {"offsetLeft", offset_left},
    {"offsetTop", offset_top},
    {"offsetWidth", [](const DomRead& r) -> Opt { return Value::number(round_half_up(rect_of(r.node).width)); }},
    {"offsetHeight", [](const DomRead& r) -> Opt { return Value::number(round_half_up(rect_of(r.node).height)); }},
    {"offsetParent", offset_parent},
    {"clientTop", [](const DomRead& r) -> Opt { return client_edge(r, "top"); }},
    {"clientLeft", [](const DomRead& r) -> Opt { return client_edge(r, "left"); }},
    {"clientWidth", [](const DomRead& r) -> Opt { return client_member(r, true); }},
    {"clientHeight", [](const DomRead& r) -> Opt { return client_member(r, false); }},
    {"scrollWidth", [](const DomRead& r) -> Opt { return scroll_member(r, true); }},
    {"scrollHeight", [](const DomRead& r) -> Opt { return scroll_member(r, false); }},
    {"scrollTop",
     [](const DomRead& r) -> Opt {
       return num(scrolls_page_root(r) ? page_registries().SCROLL.second : element_scroll(r).second);
     }},
    {"scrollLeft",
     [](const DomRead& r) -> Opt {
       return num(scrolls_page_root(r) ? page_registries().SCROLL.first : element_scroll(r).first);
     }},
    // Media elements.
    {"paused", MEDIA(Value::boolean(!state(r, "__mt_paused") || state(r, "__mt_paused")->truthy()))},
    {"currentTime", MEDIA(Value::number(current_time(r)))},
    {"duration", MEDIA(Value::number(media_duration_of(r)))},
    {"ended",
     MEDIA(Value::boolean(media_duration(r.doc, r.node) > 0 &&
                          current_time(r) >= media_duration(r.doc, r.node) - 0.001))},
    {"readyState", [](const DomRead& r) -> Opt { return is_media(r) ? ready_state(r) : std::nullopt; }},
    {"networkState",
     MEDIA(Value::number(r.doc.get_attribute(r.node, "src") && !r.doc.get_attribute(r.node, "src")->empty() ? 1 : 0))},
    {"buffered", MEDIA(mse::make_time_ranges(media_buffered(r.doc, r.node)))},
    {"played", MEDIA(single_range(finite_state(r, "__mt_currentTime")))},
    {"seekable", MEDIA(single_range(finite_state(r, "__mt_duration")))},
    {"volume", MEDIA(Value::number(finite_state(r, "__mt_volume").value_or(1)))},
    {"playbackRate", MEDIA(Value::number(finite_state(r, "__mt_playbackRate").value_or(1)))},
    {"muted",
     MEDIA(Value::boolean(finite_state(r, "__mt_muted").value_or(r.doc.get_attribute(r.node, "muted") ? 1 : 0) != 0))},
    {"defaultMuted", MEDIA(Value::boolean(r.doc.get_attribute(r.node, "muted").has_value()))},
    {"seeking", MEDIA(Value::boolean(state(r, "__mt_seeking") && state(r, "__mt_seeking")->truthy()))},
    {"error", MEDIA(Value::null())},
    {"srcObject", MEDIA(Value::null())},
    {"loop", MEDIA(Value::boolean(r.doc.get_attribute(r.node, "loop").has_value()))},
    {"autoplay", MEDIA(Value::boolean(r.doc.get_attribute(r.node, "autoplay").has_value()))},
    {"controls", MEDIA(Value::boolean(r.doc.get_attribute(r.node, "controls").has_value()))},
    {"poster", [](const DomRead& r) -> Opt { return is_media(r) ? attr_or(r, "poster", Value::string("")) : std::nullopt; }},
    {"preload", [](const DomRead& r) -> Opt { return is_media(r) ? attr_or(r, "preload", Value::string("")) : std::nullopt; }},
    {"crossOrigin", [](const DomRead& r) -> Opt { return is_media(r) ? attr_or(r, "crossorigin", Value::null()) : std::nullopt; }},
    {"currentSrc", [](const DomRead& r) -> Opt { return is_media(r) ? attr_or(r, "src", Value::string("")) : std::nullopt; }},
    {"textTracks", [](const DomRead& r) -> Opt { return is_media(r) ? text_tracks(r) : std::nullopt; }},
    {"videoWidth",
     [](const DomRead& r) -> Opt {
       return is_tag(r, "video") ? Opt(Value::number(media_video_size(r.doc, r.node).first)) : std::nullopt;
     }},
    {"videoHeight",
     [](const DomRead& r) -> Opt {
       return is_tag(r, "video") ? Opt(Value::number(media_video_size(r.doc, r.node).second)) : std::nullopt;
     }},
    // Canvas and image elements.
    {"width",
     [](const DomRead& r) -> Opt {
       if (is_tag(r, "img")) return image_size(r, "width", "naturalWidth");
       return is_tag(r, "canvas") ? Opt(Value::number(canvas_size(r, "width", 300))) : std::nullopt;
     }},
    {"height",
     [](const DomRead& r) -> Opt {
       if (is_tag(r, "img")) return image_size(r, "height", "naturalHeight");
       return is_tag(r, "canvas") ? Opt(Value::number(canvas_size(r, "height", 150))) : std::nullopt;
     }},
    // An image is complete until a load starts, and again once it ends.
    {"complete",
     [](const DomRead& r) -> Opt {
       if (!is_tag(r, "img")) return std::nullopt;
       const auto v = state(r, "complete");
       return Value::boolean(!v || v->truthy());
     }},
    {"naturalWidth",
     [](const DomRead& r) -> Opt { return is_tag(r, "img") ? Opt(Value::number(natural_size(r, "naturalWidth"))) : std::nullopt; }},
    {"naturalHeight",
     [](const DomRead& r) -> Opt { return is_tag(r, "img") ? Opt(Value::number(natural_size(r, "naturalHeight"))) : std::nullopt; }},
    // Style elements.
    {"sheet", [](const DomRead& r) -> Opt { return is_tag(r, "style") ? Opt(make_sheet(r.handle, r.node)) : std::nullopt; }},
};

#undef MEDIA

}  // namespace

std::span<const DomMemberRow> cssom_property_rows() { return CSSOM_PROPERTIES; }

}  // namespace core_js::vm
