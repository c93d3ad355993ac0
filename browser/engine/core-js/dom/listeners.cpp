// Calling one event listener (a function, or an object with an own handleEvent
// method), the node expandos and the on-handler slots, each kept per document.
#include "core_js/dom/events.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"

namespace core_js::vm {

bool is_plain_callable(const Value& v) {
  const auto kind = v.kind();
  return kind == value_access::ValueKind::Function || kind == value_access::ValueKind::Native;
}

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

void clear_dom_node_tables() {
  node_tables().expandos.clear();
  node_tables().handlers.clear();
}

NodeExpandos& dom_expandos(std::uint64_t doc_id) { return node_tables().expandos[doc_id]; }
NodeExpandos& dom_expandos() { return dom_expandos(page_doc_id()); }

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

bool listener_on(const ListenerRecord& record, std::uint64_t doc_id, core_dom::NodeId node) {
  if (record.node != node) return false;
  const std::uint64_t page = page_doc_id();
  return (record.doc_id == 0 ? page : record.doc_id) == (doc_id == 0 ? page : doc_id);
}

// The slot's order: the old slot leaves together with every non-capture record
// of its handler; the expando always takes the value; a callable value becomes
// a slot and a record at the end of the table.
void set_event_handler_slot(std::uint64_t doc_id, core_dom::NodeId node, std::string_view type, Value handler) {
  auto& handlers = on_handlers(doc_id);
  auto& listeners = page_registries().EVENT_LISTENERS;
  const auto key = std::pair{node, std::string(type)};
  if (auto it = handlers.find(key); it != handlers.end()) {
    const Value previous = it->second;
    handlers.erase(it);
    std::erase_if(listeners, [&](const ListenerRecord& l) {
      return !l.capture && l.type == type && l.listener == previous && listener_on(l, doc_id, node);
    });
    listeners_changed();
  }
  set_dom_expando(doc_id, node, "on" + std::string(type), handler);
  if (!is_plain_callable(handler)) return;
  handlers.insert_or_assign(key, handler);
  listeners.push_back(ListenerRecord{std::string(type), node, std::move(handler), Value(), doc_id});
}

void set_event_handler_slot(core_dom::NodeId node, std::string_view type, Value handler) {
  set_event_handler_slot(page_doc_id(), node, type, std::move(handler));
}

ExecResult Vm::invoke_listener(std::span<const Op> ops, const Value& listener, Value this_value,
                               const Value& event) {
  if (listener.is_object()) {
    auto handle_event = obj_get(listener, "handleEvent");
    if (handle_event && is_plain_callable(*handle_event))
      return call(ops, *handle_event, listener, std::span<const Value>(&event, 1));
  }
  return call(ops, listener, std::move(this_value), std::span<const Value>(&event, 1));
}

}  // namespace core_js::vm
