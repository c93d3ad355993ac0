#pragma once
// The per-node tables of the DOM bindings (expandos, on-handlers, listener
// records) as the interpreter's own DOM intrinsics and member writes reach them.
// Every access of those files goes through these few functions, so that a change
// of the tables' keys touches only this header.
#include <string_view>

#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/listeners.h"

namespace core_js::vm::dom_tables {

inline std::uint64_t doc_id_of(const DocHandle& doc) { return doc.borrow()->doc_id(); }

inline std::optional<Value> expando(const DocHandle& doc, core_dom::NodeId node, std::string_view name) {
  return dom_expando(doc_id_of(doc), node, name);
}

inline void set_expando(const DocHandle& doc, core_dom::NodeId node, std::string_view name, Value value) {
  set_dom_expando(doc_id_of(doc), node, name, std::move(value));
}

inline bool has_on_handler(const DocHandle& doc, core_dom::NodeId node, std::string_view type) {
  return on_handlers(doc_id_of(doc)).contains(std::pair{node, std::string(type)});
}

inline void set_on_handler(const DocHandle& doc, core_dom::NodeId node, std::string_view type, Value handler) {
  set_event_handler_slot(doc_id_of(doc), node, type, std::move(handler));
}

// Whether a listener record belongs to the node.
inline bool record_of(const ListenerRecord& record, const DocHandle& doc, core_dom::NodeId node) {
  return listener_on(record, doc_id_of(doc), node);
}

}  // namespace core_js::vm::dom_tables
