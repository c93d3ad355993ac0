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

double border_width(const DomRead& r, std::string_view side) {
  const auto styles = page_styles(r.doc);
  const auto* style = style_of(*styles, r.node);
  if (style == nullptr) return 0;
  auto v = style->get("border-" + std::string(side) + "-width");
  return v ? px_length(*v) : 0;
}

Opt offset_parent(const DomRead& r) {
  const auto styles = page_styles(r.doc);
  if (const auto* style = style_of(*styles, r.node))
    if (auto d = style->get("display"); d && *d == "none") return Value::null();
  if (!r.doc.contains(r.node)) return Value::null();
  std::optional<NodeId> at = r.data.parent;
  std::size_t guard = r.doc.size();
  while (at && guard-- > 0) {
    std::string_view position = "static";
    if (const auto* style = style_of(*styles, *at))
      if (auto p = style->get("position")) position = core_base::trim_white_space(*p);
    if (position == "relative" || position == "absolute" || position == "fixed" || position == "sticky")
      return Value::dom(r.handle, *at);
    if (const auto* el = r.doc.element(*at); el && (el->tag == "body" || el->tag == "html"))
      return Value::dom(r.handle, *at);
    at = r.doc.node(*at).parent;
  }
  return Value::null();
}

// The extent of the node's box and every descendant element box, relative to
// the node's own box.
std::pair<float, float> scroll_extent(const DomRead& r) {
  const LayoutRect base = rect_of(r.node);
  float w = base.width, h = base.height;
  if (!r.doc.contains(r.node)) return {w, h};
  std::vector<NodeId> stack(r.data.children.rbegin(), r.data.children.rend());
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    const auto& data = r.doc.node(n);
    if (data.kind.is_element()) {
      const LayoutRect d = rect_of(n);
      const float cw = d.x - base.x + d.width, ch = d.y - base.y + d.height;
      if (std::isnan(w) || cw > w) w = cw;
      if (std::isnan(h) || ch > h) h = ch;
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
  return {w, h};
}

bool scrolls_page(const DomRead& r) { return r.is_document || is_tag(r, "html") || is_tag(r, "body"); }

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
    {"offsetLeft", [](const DomRead& r) -> Opt { return num(rect_of(r.node).x); }},
    {"offsetTop", [](const DomRead& r) -> Opt { return num(rect_of(r.node).y); }},
    {"offsetWidth", [](const DomRead& r) -> Opt { return num(rect_of(r.node).width); }},
    {"offsetHeight", [](const DomRead& r) -> Opt { return num(rect_of(r.node).height); }},
    {"offsetParent", offset_parent},
    {"clientTop", [](const DomRead& r) -> Opt { return Value::number(border_width(r, "top")); }},
    {"clientLeft", [](const DomRead& r) -> Opt { return Value::number(border_width(r, "left")); }},
    {"clientWidth",
     [](const DomRead& r) -> Opt {
       const double w = rect_of(r.node).width - border_width(r, "left") - border_width(r, "right");
       return Value::number(std::max(0.0, w));
     }},
    {"clientHeight",
     [](const DomRead& r) -> Opt {
       const double h = rect_of(r.node).height - border_width(r, "top") - border_width(r, "bottom");
       return Value::number(std::max(0.0, h));
     }},
    {"scrollWidth", [](const DomRead& r) -> Opt { return Value::number(std::round(scroll_extent(r).first)); }},
    {"scrollHeight", [](const DomRead& r) -> Opt { return Value::number(std::round(scroll_extent(r).second)); }},
    {"scrollTop",
     [](const DomRead& r) -> Opt {
       return num(scrolls_page(r) ? page_registries().SCROLL.second : element_scroll(r).second);
     }},
    {"scrollLeft",
     [](const DomRead& r) -> Opt {
       return num(scrolls_page(r) ? page_registries().SCROLL.first : element_scroll(r).first);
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
