// The host hooks of a page's thread: viewport, document URL, style text, the
// layout callback and the layout rectangles it installs, and the paint counter.
#include "core_js/dom/cssom.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"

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

void set_layout_rects(LayoutRects rects) {
  queue_resize_observers(rects);
  page_registries().LAYOUT_RECTS = std::move(rects);
}

std::optional<LayoutRect> layout_rect_of(core_dom::NodeId node) {
  refresh_layout();
  const auto& r = page_registries();
  auto it = r.LAYOUT_RECTS.find(node);
  if (it == r.LAYOUT_RECTS.end()) return std::nullopt;
  return it->second;
}

}  // namespace core_js::vm
