// Calling one event listener (a function, or an object with an own handleEvent
// method), and the least of the DOM event machinery the host dispatch needs: the
// node expandos, the on-handler slots and the standard event object.
#include "core_js/vm_event_loop.h"
#include "core_js/vm_session.h"

namespace core_js::vm {

namespace {

// promise_set ignores anything that is not an object, so a method called with a detached `this`
// sets no flag.
void set_true(const Value& event, std::string_view slot) { promise_set(event, slot, Value::boolean(true)); }

// cancelable is read at the time of the call. make_dom_event starts it as false, so this has no
// effect unless the extras or a later write made it truthy.
NativeResult prevent_default(const Value& self, std::span<const Value>) {
  if (get_member(self, "cancelable").truthy()) promise_set(self, "defaultPrevented", Value::boolean(true));
  return Value();
}

NativeResult stop_propagation(const Value& self, std::span<const Value>) {
  set_true(self, "__stopped__");
  return Value();
}

// Sets the flag of stop_propagation as well, so code that tests only that flag also sees the stop.
NativeResult stop_immediate_propagation(const Value& self, std::span<const Value>) {
  set_true(self, "__stopped__");
  set_true(self, "__stopped_now__");
  return Value();
}

// The path of the event as far as it is known: the current target, else nothing.
NativeResult composed_path(const Value& self, std::span<const Value>) {
  const Value target = get_member(self, "currentTarget");
  return Value::array(target.is_undefined() ? std::vector<Value>{} : std::vector<Value>{target});
}

}  // namespace

// Intrinsics and bound-function objects, such as those make_settler builds, do not count.
// set_event_handler_slot registers no listener for them.
bool is_plain_callable(const Value& v) {
  const auto kind = v.kind();
  return kind == value_access::ValueKind::Function || kind == value_access::ValueKind::Native;
}

namespace {

// Both maps are keyed by document id first, so equal node ids in two documents do not collide.
// page_doc is the id used by the overloads that take no document.
struct NodeTables {
  std::uint64_t page_doc = 0;
  std::unordered_map<std::uint64_t, NodeExpandos> expandos;
  std::unordered_map<std::uint64_t, OnHandlers> handlers;
};

// The tables are thread-local: each thread has its own page document id, expandos and handlers.
NodeTables& node_tables() {
  thread_local NodeTables TABLES;
  return TABLES;
}

}  // namespace

std::uint64_t page_doc_id() { return node_tables().page_doc; }
void set_page_doc_id(std::uint64_t doc_id) { node_tables().page_doc = doc_id; }

// Empties the tables for all documents of this thread. The page document id and the records in
// EVENT_LISTENERS stay.
void clear_dom_node_tables() {
  node_tables().expandos.clear();
  node_tables().handlers.clear();
}

// Indexing creates an empty table for an unknown document, so use dom_expando for a plain read.
NodeExpandos& dom_expandos(std::uint64_t doc_id) { return node_tables().expandos[doc_id]; }
NodeExpandos& dom_expandos() { return dom_expandos(page_doc_id()); }

// Looks up document, node and name with find, so a read adds no entries. The result is a copy;
// nullopt means the name was never set, which differs from a stored undefined.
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

// Id 0 stands for the page document on either side. With page id 7, a record with 0 matches a
// query for 7, but not one for 9.
bool listener_on(const ListenerRecord& record, std::uint64_t doc_id, core_dom::NodeId node) {
  if (record.node != node) return false;
  const std::uint64_t page = page_doc_id();
  return (record.doc_id == 0 ? page : record.doc_id) == (doc_id == 0 ? page : doc_id);
}

// Keeps three places in step: the handler slot, the listener list and the "on" expando. The
// previous handler is withdrawn first, so a node has at most one slot handler for each type.
void set_event_handler_slot(std::uint64_t doc_id, core_dom::NodeId node, std::string_view type, Value handler) {
  auto& handlers = on_handlers(doc_id);
  auto& listeners = page_registries().EVENT_LISTENERS;
  const auto key = std::pair{node, std::string(type)};
  if (auto it = handlers.find(key); it != handlers.end()) {
    const Value previous = it->second;
    for (auto l = listeners.begin(); l != listeners.end(); ++l) {
      // The slot's own record is found by comparing the listener value too. Only the first match
      // is erased, and the loop must stop there because erase invalidates the iterator.
      if (listener_on(*l, doc_id, node) && l->type == type && l->listener == previous) {
        listeners.erase(l);
        break;
      }
    }
    handlers.erase(it);
  }
  // The expando is written even for a value that cannot be called, so assigning null removes the
  // old listener and still leaves null to be read back.
  set_dom_expando(doc_id, node, "on" + std::string(type), handler);
  if (!is_plain_callable(handler)) return;
  handlers.insert_or_assign(key, handler);
  // The handler is moved only here, after the expando and the slot have taken their copies.
  listeners.push_back(ListenerRecord{std::string(type), node, std::move(handler), Value(), doc_id});
}

void set_event_handler_slot(core_dom::NodeId node, std::string_view type, Value handler) {
  set_event_handler_slot(page_doc_id(), node, type, std::move(handler));
}

Value make_dom_event(std::string_view type, std::span<const std::pair<std::string, Value>> extras) {
  const Value event = make_object(BorrowedPairs{
      {"type", Value::string(type)},
      {"bubbles", Value::boolean(false)},
      {"cancelable", Value::boolean(false)},
      {"defaultPrevented", Value::boolean(false)},
      {"isTrusted", Value::boolean(false)},
      {"timeStamp", Value::number(now_ms())},
      {"eventPhase", Value::number(0)},
      {"composedPath", Value::native(&composed_path)},
      {"preventDefault", Value::native(&prevent_default)},
      {"stopPropagation", Value::native(&stop_propagation)},
      {"stopImmediatePropagation", Value::native(&stop_immediate_propagation)},
  });
  // Extras are written after the defaults, so an extra ("bubbles", true) replaces the false above,
  // and new names are added.
  for (const auto& [name, value] : extras) promise_set(event, name, value);
  return event;
}

// With a callable handleEvent, `this` is the listener object and this_value is unused. The method
// is looked up on each call, so one assigned after registration is found. Other listeners,
// including objects without such a method, go to call() themselves.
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
