// The host hooks of a page's thread: viewport, document URL, style text, the
// layout callback and the paint counter; the page registries and the
// per-node tables.
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/host/thread_tables.h"

namespace core_js::vm {

// Holds page state per thread, apart from the font host. Setters store what the host supplies, and
// those that affect layout also clear LAYOUT_FRESH. Expandos and event handlers sit in tables
// keyed by document id; the overloads without an id use the one last given to set_page_doc_id, so
// that must be set first.
PageRegistries& page_registries() {
  thread_local PageRegistries REGISTRIES;
  return REGISTRIES;
}

// A plain static, unlike the other state here: all threads share this one object. Its construction
// is thread-safe by the language, but later access to it is not synchronized here.
FontHost& font_host() {
  static FontHost HOST;
  return HOST;
}

std::uint64_t paint_epoch() { return page_registries().PAINT_EPOCH; }

void set_viewport(float width, float height) { page_registries().VIEWPORT = {width, height}; }

void set_layout_hook(LayoutHook hook) {
  auto& r = page_registries();
  r.LAYOUT_HOOK = std::move(hook);
  // Rectangles computed by the previous hook must not count as current.
  r.LAYOUT_FRESH = false;
}

void set_document_css(std::string_view css, std::span<const core_css::page_sheets::SheetSpan> spans) {
  auto& r = page_registries();
  r.EXTERNAL_CSS.assign(css);
  // Replaced together with the text, so no spans of an earlier text remain.
  r.EXTERNAL_SHEET_SPANS.assign(spans.begin(), spans.end());
}

void set_document_url(std::string_view url) { page_registries().DOCUMENT_URL.emplace(url); }

std::string document_url() { return page_registries().DOCUMENT_URL.value_or("about:blank"); }

// Advances both the DOM and the paint counter, so that holders of an older value can notice the
// change, and marks layout as stale.
void mark_page_changed() {
  auto& r = page_registries();
  ++event_loop_registries().DOM_EPOCH;
  ++r.PAINT_EPOCH;
  r.LAYOUT_FRESH = false;
}

// ---------------------------------------------------------------------------
// Per-node tables

namespace {

struct NodeTables {
  std::uint64_t page_doc = 0;
  std::unordered_map<std::uint64_t, NodeExpandos> expandos;
  std::unordered_map<std::uint64_t, OnHandlers> handlers;
};

NodeTables& node_tables() {
  thread_local NodeTables TABLES;
  return TABLES;
}

}  // namespace

std::uint64_t page_doc_id() { return node_tables().page_doc; }
void set_page_doc_id(std::uint64_t doc_id) { node_tables().page_doc = doc_id; }

// Forces construction now. Thread-local objects are destroyed in reverse order of construction, so
// the time of this call decides when the tables go.
void ensure_dom_node_tables() { (void)node_tables(); }

// The page document id stays set.
void clear_dom_node_tables() {
  node_tables().expandos.clear();
  node_tables().handlers.clear();
}

// Creates an empty table for an unknown document id, unlike the lookup in dom_expando.
NodeExpandos& dom_expandos(std::uint64_t doc_id) { return node_tables().expandos[doc_id]; }
NodeExpandos& dom_expandos() { return dom_expandos(page_doc_id()); }

// Uses find at each level, so a read never adds entries. No value means the property was never
// set, which differs from a stored undefined.
std::optional<Value> dom_expando(std::uint64_t doc_id, core_dom::NodeId node, std::string_view name) {
  auto& docs = node_tables().expandos;
  auto doc = docs.find(doc_id);
  if (doc == docs.end()) return std::nullopt;
  auto it = doc->second.find(node);
  if (it == doc->second.end()) return std::nullopt;
  auto found = it->second.find(name);
  if (found == it->second.end()) return std::nullopt;
  return found->second;
}

void set_dom_expando(std::uint64_t doc_id, core_dom::NodeId node, std::string_view name, Value value) {
  // Creates the document and node entries as needed and overwrites an existing value.
  dom_expandos(doc_id)[node].insert_or_assign(std::string(name), std::move(value));
}

std::optional<Value> dom_expando(core_dom::NodeId node, std::string_view name) {
  return dom_expando(page_doc_id(), node, name);
}

void set_dom_expando(core_dom::NodeId node, std::string_view name, Value value) {
  set_dom_expando(page_doc_id(), node, name, std::move(value));
}

OnHandlers& on_handlers(std::uint64_t doc_id) { return node_tables().handlers[doc_id]; }
OnHandlers& on_handlers() { return on_handlers(page_doc_id()); }

}  // namespace core_js::vm
