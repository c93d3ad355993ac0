// Calling one event listener (a function, or an object with an own handleEvent
// method), and the on-handler slots of nodes.
#include "core_js/dom/events.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/listeners.h"

namespace core_js::vm {

bool is_plain_callable(const Value& v) {
  const auto kind = v.kind();
  return kind == value_access::ValueKind::Function || kind == value_access::ValueKind::Native;
}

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
