// The host hooks of a page's thread: viewport, document URL, style text, the
// layout callback and the layout rectangles it installs, and the paint counter.
#include "core_js/vm_session.h"
#include "core_js/vm_standalone.h"

namespace core_js::vm {

PageRegistries& page_registries() {
  thread_local PageRegistries REGISTRIES;
  return REGISTRIES;
}

std::uint64_t paint_epoch() { return page_registries().PAINT_EPOCH; }

void set_viewport(float width, float height) { page_registries().VIEWPORT = {width, height}; }

void set_layout_hook(LayoutHook hook) {
  auto& r = page_registries();
  r.LAYOUT_HOOK = std::move(hook);
  r.LAYOUT_FRESH = false;
}

void set_document_css(std::string_view css) { page_registries().EXTERNAL_CSS.assign(css); }

void set_document_url(std::string_view url) { page_registries().DOCUMENT_URL.emplace(url); }

std::string document_url() { return page_registries().DOCUMENT_URL.value_or("about:blank"); }

void mark_page_changed() {
  auto& r = page_registries();
  ++event_loop_registries().DOM_EPOCH;
  ++r.PAINT_EPOCH;
  r.LAYOUT_FRESH = false;
}

namespace {

bool same_target(const Value& a, const Value& b) {
  if (a.kind() == value_access::ValueKind::Dom && b.kind() == value_access::ValueKind::Dom)
    return a.node_id() == b.node_id() && a.doc().same(b.doc());
  return a.strict_equals(b);
}

// Appends the observer's observed targets to its pending list (each node once);
// true when it observes anything.
bool queue_observed_targets(const Value& observer) {
  auto kind = obj_get(observer, "__kind");
  auto observed = obj_get(observer, "__observed");
  if (!kind || !kind->is_str() || kind->str().view() != "ro" || !observed || !observed->is_array()) return false;
  const std::vector<Value> targets = *observed->array_data().borrow();
  if (targets.empty()) return false;
  auto pending = obj_get(observer, "__pending");
  if (!pending || !pending->is_array()) {
    pending = Value::array({});
    obj_set(*observer.props().borrow_mut(), std::string_view("__pending"), *pending);
  }
  auto list = pending->array_data().borrow_mut();
  for (const Value& t : targets) {
    bool present = false;
    for (const Value& p : *list) present = present || same_target(p, t);
    if (!present) list->push_back(t);
  }
  return true;
}

// ResizeObserver step of an installation: every live observer with targets is
// queued, whether or not any size changed.
void queue_resize_observers() {
  auto& r = page_registries();
  const std::vector<Value> live = r.RO_LIVE;
  for (const Value& observer : live) {
    if (!observer.is_object() || !queue_observed_targets(observer)) continue;
    bool queued = false;
    for (const Value& q : r.OBSERVER_QUEUE) queued = queued || q.strict_equals(observer);
    if (!queued) r.OBSERVER_QUEUE.push_back(observer);
  }
}

}  // namespace

void set_layout_rects(LayoutRects rects) {
  queue_resize_observers();
  page_registries().LAYOUT_RECTS = std::move(rects);
}

std::optional<LayoutRect> layout_rect_of(core_dom::NodeId node) {
  auto& r = page_registries();
  if (!r.LAYOUT_FRESH && r.LAYOUT_HOOK) {
    // Set first: the hook may itself ask for geometry and must not run again.
    r.LAYOUT_FRESH = true;
    LayoutHook hook = r.LAYOUT_HOOK;
    hook();
  }
  auto it = r.LAYOUT_RECTS.find(node);
  if (it == r.LAYOUT_RECTS.end()) return std::nullopt;
  return it->second;
}

}  // namespace core_js::vm
