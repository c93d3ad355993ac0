// The DOM change hooks and error objects in their least form: the change
// counters move and inserted script elements are queued; no mutation-observer
// records yet.
#include "core_js/dom_bindings.h"
#include "core_js/vm.h"
#include "core_js/vm_session.h"

namespace core_js::vm {

Value dom_exc(std::string_view name, std::string_view message) {
  const Value message_value = Value::string(message);
  Value error = make_error("Error", std::span<const Value>(&message_value, 1));
  promise_set(error, "name", Value::string(name));
  promise_set(error, "code", Value::number(name == "NotFoundError" ? 8 : 0));
  return error;
}

void record_child_list(const DocHandle& doc, core_dom::NodeId, std::vector<Value> added, std::vector<Value>) {
  auto& r = page_registries();
  for (const Value& node : added) {
    if (node.kind() != value_access::ValueKind::Dom) continue;
    {
      auto d = doc.borrow();
      const auto* el = d->element(node.node_id());
      if (el == nullptr || el->tag != "script") continue;
    }
    bool seen = false;
    for (const Value& ran : r.RAN_SCRIPTS) seen = seen || ran == node;
    for (const Value& pending : r.PENDING_SCRIPTS) seen = seen || pending == node;
    if (!seen) r.PENDING_SCRIPTS.push_back(node);
  }
  mark_page_changed();
}

void record_attribute(const DocHandle&, core_dom::NodeId, std::string_view) { mark_page_changed(); }

}  // namespace core_js::vm
