// Geometry and scrolling: the rectangle object, getBoundingClientRect,
// getClientRects, checkVisibility, the point hit tests and the page scroll
// methods, all answered from the layout rectangles the host installed.
#include <algorithm>
#include <cmath>

#include "core_js/dom/cssom.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;


// Reads the table as it stands, without running the layout hook; layout_rect_of is the lookup that
// refreshes first.
std::optional<LayoutRect> current_rect(NodeId node) {
  const auto& rects = page_registries().LAYOUT_RECTS;
  auto it = rects.find(node);
  if (it == rects.end()) return std::nullopt;
  return it->second;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// A receiver that is no DOM node, or a node without a box, does not fail: the default LayoutRect
// goes through rect_object like a real one.
NativeResult bounding_client_rect(const Value& self, std::span<const Value>) {
  LayoutRect rect;
  if (is_dom(self))
    if (auto r = layout_rect_of(self.node_id())) rect = *r;
  return rect_object(rect.x, rect.y, rect.width, rect.height);
}

NativeResult client_rects(const Value& self, std::span<const Value>) {
  // While no rectangles are installed at all, this test is skipped and the call still yields one
  // rectangle. Otherwise a node needs a box with at least one positive side: 0 by 20 passes, 0 by
  // 0 gives an empty list.
  if (is_dom(self) && !page_registries().LAYOUT_RECTS.empty()) {
    auto rect = current_rect(self.node_id());
    if (!rect || (rect->width <= 0 && rect->height <= 0)) return Value::array({});
  }
  // The lookup by name uses whatever native function the receiver carries under it; a value of
  // another kind gives an empty list.
  const Value method = get_member(self, "getBoundingClientRect");
  if (method.kind() != value_access::ValueKind::Native) return Value::array({});
  NativeResult r = method.native_fn()(self, {});
  if (!r) return r;
  return Value::array({std::move(*r)});
}

NativeResult check_visibility(const Value& self, std::span<const Value>) {
  if (!is_dom(self)) return Value::boolean(false);
  auto rect = layout_rect_of(self.node_id());
  // Both sides must be positive, so a 100 by 0 box is not visible here although client_rects still
  // lists it.
  return Value::boolean(rect && rect->width > 0 && rect->height > 0);
}

// The hit list of a point method, or nothing when the point is unusable.
std::optional<std::vector<NodeId>> point_hits(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return std::nullopt;
  // A missing coordinate becomes NaN, so the finite check below rejects it together with NaN and
  // infinite arguments.
  const double x = args.size() > 0 ? args[0].to_number() : std::nan("");
  const double y = args.size() > 1 ? args[1].to_number() : std::nan("");
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // Runs before the document is borrowed, so the hook does not execute under this borrow.
  // elements_from_point does not refresh by itself.
  refresh_layout();
  auto doc = self.doc().handle().borrow();
  return elements_from_point(*doc, self.node_id(), x, y);
}

NativeResult element_from_point(const Value& self, std::span<const Value> args) {
  auto hits = point_hits(self, args);
  if (!hits || hits->empty()) return Value::null();
  return Value::dom(self.doc().handle(), hits->front());
}

// An unusable point gives an empty array, where element_from_point gives null.
NativeResult elements_from_point_native(const Value& self, std::span<const Value> args) {
  auto hits = point_hits(self, args);
  std::vector<Value> out;
  if (hits)
    for (NodeId n : *hits) out.push_back(Value::dom(self.doc().handle(), n));
  return Value::array(std::move(out));
}

NativeResult scroll_to(const Value&, std::span<const Value> args) {
  page_registries().SCROLL = scroll_args(args);
  return Value();
}

NativeResult scroll_by(const Value&, std::span<const Value> args) {
  auto [dx, dy] = scroll_args(args);
  // Held by reference so that the sums land in the shared page scroll, which rect_object and
  // elements_from_point read.
  auto& scroll = page_registries().SCROLL;
  scroll.first += dx;
  scroll.second += dy;
  return Value();
}

// The first element named "html" in pre-order from `start` (start included).
std::optional<NodeId> first_html(const core_dom::Document& doc, NodeId start) {
  std::vector<NodeId> stack{start};
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    if (const auto* el = doc.element(n); el && el->tag == "html") return n;
    const auto& children = doc.node(n).children;
    // Pushed last to first, so the first child is popped next and the walk stays in document
    // order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return std::nullopt;
}

}  // namespace

// Runs the host's hook at most once until LAYOUT_FRESH is cleared again. Without a hook the flag
// stays unset and the installed rectangles are used as they are.
void refresh_layout() {
  auto& r = page_registries();
  if (r.LAYOUT_FRESH || !r.LAYOUT_HOOK) return;
  // Set first: a hook that reads geometry must not run again.
  r.LAYOUT_FRESH = true;
  LayoutHook hook = r.LAYOUT_HOOK;
  hook();
}

// Takes page coordinates and gives viewport ones: y 500 with a vertical scroll of 120 gives top
// 380, and a height of 40 then gives bottom 420.
Value rect_object(float x, float y, float width, float height) {
  const auto [sx, sy] = page_registries().SCROLL;
  const float vx = x - sx;
  const float vy = y - sy;
  const double left = vx, top = vy, w = width, h = height;
  return make_object(BorrowedPairs{{"x", Value::number(left)},
                                   {"y", Value::number(top)},
                                   {"left", Value::number(left)},
                                   {"top", Value::number(top)},
                                   {"width", Value::number(w)},
                                   {"height", Value::number(h)},
                                   {"right", Value::number(w + left)},
                                   {"bottom", Value::number(h + top)},
                                   {"__class__", Value::string("DOMRect")}});
}

std::vector<NodeId> elements_from_point(const core_dom::Document& doc, NodeId root, double x, double y) {
  std::vector<NodeId> hits;
  if (x < 0 || y < 0) return hits;
  const auto [vw, vh] = page_registries().VIEWPORT;
  // A viewport side of zero or less sets no limit on its axis. The far edges lie outside: at width
  // 800, x 799.5 can hit and 800 cannot.
  if ((vw > 0 && x >= vw) || (vh > 0 && y >= vh)) return hits;
  if (!doc.contains(root)) return hits;
  const auto& rects = page_registries().LAYOUT_RECTS;
  // The point is in viewport coordinates, the boxes in page coordinates.
  const auto [sx, sy] = page_registries().SCROLL;
  const double px = x + sx, py = y + sy;
  for (NodeId n : dom_query_all(doc, root, "*")) {
    auto it = rects.find(n);
    if (it == rects.end()) continue;
    const LayoutRect& r = it->second;
    // Written as a negated test so that a NaN side is skipped too.
    if (!(r.width > 0 && r.height > 0)) continue;
    const float right = r.x + r.width;
    const float bottom = r.y + r.height;
    // Near edges count and far edges do not, so of two boxes meeting at x 30 only the right one
    // takes a point there.
    if (r.x <= px && px < right && r.y <= py && py < bottom) hits.push_back(n);
  }
  // Later matches of the query come first, so element_from_point gets the last one; stacking set
  // by styles plays no part.
  std::reverse(hits.begin(), hits.end());
  for (NodeId child : doc.node(root).children) {
    if (auto html = first_html(doc, child)) {
      // The html element closes the list even when it has no box or its box misses the point, and
      // is not added twice.
      if (std::find(hits.begin(), hits.end(), *html) == hits.end()) hits.push_back(*html);
      break;
    }
  }
  return hits;
}

std::pair<float, float> scroll_args(std::span<const Value> args) {
  Value x, y;
  if (!args.empty() && args[0].is_object()) {
    x = get_member(args[0], "left");
    y = get_member(args[0], "top");
  } else {
    if (args.size() > 0) x = args[0];
    if (args.size() > 1) y = args[1];
  }
  // The finite check follows the narrowing to float, so a number beyond float range, such as
  // 1e300, also ends as 0.
  return {finite_or_zero(static_cast<float>(x.to_number())), finite_or_zero(static_cast<float>(y.to_number()))};
}

namespace {

std::optional<Value> native_row(NativeFn fn) { return Value::native(fn); }

// The rows ignore the node being read and hand out the function for any of them; the functions
// that need a DOM receiver check it when called.
constexpr DomMemberRow GEOMETRY_METHODS[] = {
    {"getBoundingClientRect", [](const DomRead&) { return native_row(&bounding_client_rect); }},
    {"getClientRects", [](const DomRead&) { return native_row(&client_rects); }},
    {"checkVisibility", [](const DomRead&) { return native_row(&check_visibility); }},
    {"elementFromPoint", [](const DomRead&) { return native_row(&element_from_point); }},
    {"elementsFromPoint", [](const DomRead&) { return native_row(&elements_from_point_native); }},
    {"scrollTo", [](const DomRead&) { return native_row(&scroll_to); }},
    {"scroll", [](const DomRead&) { return native_row(&scroll_to); }},
    {"scrollBy", [](const DomRead&) { return native_row(&scroll_by); }},
    {"animate", [](const DomRead&) { return native_row(&element_animate); }},
    {"matchMedia", [](const DomRead&) { return native_row(&match_media); }},
};

}  // namespace

std::span<const DomMemberRow> cssom_method_rows() { return GEOMETRY_METHODS; }

void set_layout_rects(LayoutRects rects) {
  // Must come before the move, which empties the argument; the previous rectangles are also still
  // installed during this call.
  queue_resize_observers(rects);
  page_registries().LAYOUT_RECTS = std::move(rects);
}

std::optional<LayoutRect> layout_rect_of(core_dom::NodeId node) {
  // The hook may install a new table, so the lookup has to follow it. The rectangle is returned as
  // a copy and outlives a later replacement of the table.
  refresh_layout();
  const auto& r = page_registries();
  auto it = r.LAYOUT_RECTS.find(node);
  if (it == r.LAYOUT_RECTS.end()) return std::nullopt;
  return it->second;
}

}  // namespace core_js::vm
