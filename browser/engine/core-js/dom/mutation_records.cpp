// The page's change recorder: the DOMException-style error objects, the three
// change hooks every script-driven DOM change calls, and the MutationObserver
// interface whose records the microtask drain delivers.
//
// Departures from the DOM Standard's observers (DOM 4.3), kept on purpose:
// options are read strictly (only `true` counts), "attributeFilter" implies
// attributes but filters nothing, registrations are never merged, old attribute
// values come from a snapshot table, disconnect keeps queued records and the
// callback receives only the record list.
#include <algorithm>
#include <map>

#include "core_js/bridges/abort_signals.h"

#include "core_base/text.h"
#include "core_js/dom/core.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/custom_elements.h"
#include "core_js/dom/thread_tables.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;

// Keeps the page's mutation observers and turns DOM changes into records for them. Each observe()
// call adds one Registration to a thread-local list; the record_* hooks find the matching ones
// through matching(), build a record object for each and append it with its observer to MO_QUEUE.
// The callback is only stored, under "__cb__", and takeRecords can pull records out before
// delivery. Old attribute values come from a snapshot map shared by observe() and
// record_attribute(), so that hook must run after the attribute has changed. record_child_list()
// also feeds the queues of pending scripts and disconnected custom elements.
struct Registration {
  Value observer;
  std::uint64_t doc_id = 0;
  NodeId target;
  bool child_list = false;
  bool attributes = false;
  bool subtree = false;
  bool character_data = false;
  bool attribute_old_value = false;
  bool character_data_old_value = false;
};

// disconnect() removes registrations only; snapshot entries stay until clear_observer_tables() or
// until a newer value replaces them.
struct ObserverTables {
  std::vector<Registration> registrations;  // MO_OBSERVERS
  std::map<AttrSnapshotKey, std::string, std::less<>> snapshot;  // MO_ATTR_SNAPSHOT
};

// Each thread has its own tables, built at its first call here.
ObserverTables& observer_tables() {
  thread_local ObserverTables TABLES;
  return TABLES;
}

// Observers are the same when both are the same object; every other value is
// the one shared empty identity.
bool same_observer(const Value& a, const Value& b) {
  // The address of the property storage serves as identity, so two objects with equal contents
  // still differ, and an object never equals a non-object.
  if (a.is_object() != b.is_object()) return false;
  return !a.is_object() || &*a.props().borrow() == &*b.props().borrow();
}

enum class Kind : std::uint8_t { ChildList, Attributes, CharacterData };

bool wants(const Registration& r, Kind kind) {
  switch (kind) {
    case Kind::ChildList: return r.child_list;
    case Kind::Attributes: return r.attributes;
    case Kind::CharacterData: return r.character_data;
  }
  return false;
}

// The registrations that match a change of `node`, in list order.
std::vector<const Registration*> matching(const core_dom::Document& doc, NodeId node, Kind kind) {
  std::vector<const Registration*> out;
  for (const Registration& r : observer_tables().registrations) {
    // Node ids are compared below without their document, so the document has to match first;
    // otherwise an equal id in another document would count as the target.
    if (r.doc_id != doc.doc_id() || !wants(r, kind)) continue;
    bool match = r.target == node;
    if (!match && r.subtree) {
      // The walk starts at the parent because the node itself was compared just above. With a
      // subtree registration on a div and a change to a text inside div > p, it tests p, then div,
      // and stops there. A node without a parent ends it with no match.
      std::optional<NodeId> at = doc.node(node).parent;
      while (at && !match) {
        match = *at == r.target;
        at = doc.node(*at).parent;
      }
    }
    // The pointers lead into the registrations vector, so a caller must be done with them before a
    // registration is added or erased.
    if (match) out.push_back(&r);
  }
  return out;
}

// The node lists are taken by value and moved into the arrays, so a caller that needs several
// records passes copies.
Value make_record(std::string_view type, const DocHandle& doc, NodeId target, std::vector<Value> added,
                  std::vector<Value> removed, Value attribute_name, std::optional<Value> old_value) {
  BorrowedPairs pairs{{"type", Value::string(type)},
                      {"target", Value::dom(doc, target)},
                      {"addedNodes", Value::array(std::move(added))},
                      {"removedNodes", Value::array(std::move(removed))},
                      {"attributeName", std::move(attribute_name)}};
  // With nullopt the record has no oldValue property at all, as for child lists; a null Value
  // still creates the property.
  if (old_value) pairs.emplace_back("oldValue", std::move(*old_value));
  return make_object(std::move(pairs));
}

void queue_record(const Value& observer, Value record) {
  // Records stand in the order of the changes and, within one change, in the order of the
  // registrations, because matching() keeps list order.
  page_registries().MO_QUEUE.emplace_back(observer, std::move(record));
}

bool flag(const Value& options, std::string_view name) { return get_member(options, name).is_true(); }

// ---- the script interface ----

NativeResult observe(const Value& self, std::span<const Value> args) {
  Registration r;
  r.observer = self;
  const Value options = args.size() > 1 ? args[1] : Value();
  r.child_list = flag(options, "childList");
  r.attributes = flag(options, "attributes") || get_member(options, "attributeFilter").is_array();
  r.subtree = flag(options, "subtree");
  r.character_data = flag(options, "characterData");
  r.attribute_old_value = flag(options, "attributeOldValue");
  r.character_data_old_value = flag(options, "characterDataOldValue");
  const bool has_target = !args.empty() && args[0].kind() == ValueKind::Dom;
  if (has_target) {
    const DocHandle& handle = args[0].doc().handle();
    auto doc = handle.borrow();
    r.doc_id = doc->doc_id();
    r.target = args[0].node_id();
    // The values have to be captured now, since record_attribute() runs after a change and can no
    // longer read the former one from the node. With subtree the walk covers all descendants,
    // otherwise just the target.
    if (r.attribute_old_value) {
      std::vector<std::pair<AttrSnapshotKey, std::string>> seen;
      std::vector<NodeId> stack{r.target};
      while (!stack.empty()) {
        const NodeId at = stack.back();
        stack.pop_back();
        for (std::string& name : doc->attribute_names(at))
          if (auto value = doc->get_attribute_exact(at, name))
            seen.emplace_back(AttrSnapshotKey{r.doc_id, at.index, name}, std::string(*value));
        if (r.subtree)
          for (NodeId c : doc->node(at).children) stack.push_back(c);
      }
      auto& snapshot = observer_tables().snapshot;
      // A repeated observe() overwrites older entries with the values of this moment.
      for (auto& [key, value] : seen) snapshot.insert_or_assign(std::move(key), std::move(value));
    }
  } else {
    // With no argument, or a first one of another kind, the registration goes to node 0 of the
    // page's document instead of failing.
    r.doc_id = page_doc_id();
    r.target = NodeId{0};
  }
  // Added even when this observer already watches the target; a change then yields one record for
  // each registration.
  observer_tables().registrations.push_back(std::move(r));
  return Value();
}

NativeResult disconnect(const Value& self, std::span<const Value>) {
  auto& regs = observer_tables().registrations;
  // Drops this observer's registrations for all targets and documents at once.
  std::erase_if(regs, [&](const Registration& r) { return same_observer(r.observer, self); });
  return Value();
}

NativeResult take_records(const Value& self, std::span<const Value>) {
  auto& queue = page_registries().MO_QUEUE;
  std::vector<std::pair<Value, Value>> all;
  // The swap empties the shared queue first, so the other observers' records can be put back in
  // their former order while this observer's are moved out.
  all.swap(queue);
  std::vector<Value> mine;
  for (auto& [observer, record] : all) {
    if (same_observer(observer, self)) mine.push_back(std::move(record));
    else queue.emplace_back(std::move(observer), std::move(record));
  }
  return Value::array(std::move(mine));
}

// ---- the hooks' bookkeeping ----

bool script_type_runs(std::optional<std::string_view> type) {
  // A missing or empty type counts as a script that runs. Otherwise case is ignored and
  // "javascript" may stand anywhere in the type: "Text/JavaScript" and "application/x-javascript"
  // run, "application/json" does not.
  if (!type || type->empty()) return true;
  const std::string lower = core_base::to_ascii_lower(*type);
  return lower.find("javascript") != std::string::npos || lower == "text/ecmascript" || lower == "module";
}

bool has_inline_text(const core_dom::Document& doc, NodeId script) {
  for (NodeId c : doc.node(script).children) {
    const auto* t = doc.node(c).kind.text();
    // Text made up of white space alone does not count, so a script element holding just a line
    // break is not queued.
    if (t && t->text.find_first_not_of(" \t\n\r\f\v") != std::string::npos) return true;
  }
  return false;
}

// An added script element that should run: queued once in PENDING_SCRIPTS.
void queue_inserted_script(const core_dom::Document& doc, const Value& node) {
  const NodeId id = node.node_id();
  const auto* el = doc.element(id);
  if (el == nullptr || el->tag != "script" || !script_type_runs(doc.get_attribute(id, "type"))) return;
  // A src attribute is enough even if it is empty; the text is looked at only when there is none.
  if (!doc.get_attribute(id, "src") && !has_inline_text(doc, id)) return;
  auto& r = page_registries();
  // Compares ids without the document, which relies on the caller passing only nodes of the page's
  // own document.
  auto same_node = [&](const Value& v) { return v.kind() == ValueKind::Dom && v.node_id() == id; };
  // A script that has run or already waits is not queued again, so moving its element about the
  // tree does not run it twice.
  if (std::any_of(r.RAN_SCRIPTS.begin(), r.RAN_SCRIPTS.end(), same_node)) return;
  if (std::any_of(r.PENDING_SCRIPTS.begin(), r.PENDING_SCRIPTS.end(), same_node)) return;
  r.PENDING_SCRIPTS.push_back(node);
}

// Upgraded custom elements in the removed subtrees, a node before its
// descendants.
void note_disconnected(const core_dom::Document& doc, const std::vector<Value>& removed) {
  auto& out = custom_element_registries().CE_DISCONNECTED;
  for (const Value& v : removed) {
    if (v.kind() != ValueKind::Dom) continue;
    // Children are pushed in order and popped from the back, so later siblings come first: for x
    // with children a and b the order is x, b, a.
    std::vector<NodeId> stack{v.node_id()};
    while (!stack.empty()) {
      const NodeId at = stack.back();
      stack.pop_back();
      // Only marked nodes are noted, but the walk goes on below unmarked ones, as an upgraded
      // element may sit inside a plain one.
      auto mark = dom_expando(doc.doc_id(), at, "__ce_upgraded");
      if (mark && mark->truthy()) out.push_back(at);
      for (NodeId c : doc.node(at).children) stack.push_back(c);
    }
  }
}

}  // namespace

Value dom_exc(std::string_view name, std::string_view message) { return dom_exception(name, message); }

NativeResult mutation_observer_ctor(const Value&, std::span<const Value> args) {
  // The three methods are properties of every observer object. They tell observers apart by the
  // receiver they are called on, so they must be called as methods of the observer.
  return make_object(BorrowedPairs{{"__cb__", args.empty() ? Value() : args[0]},
                                   {"observe", Value::native(&observe)},
                                   {"disconnect", Value::native(&disconnect)},
                                   {"takeRecords", Value::native(&take_records)}});
}

void record_child_list(const DocHandle& handle, NodeId target, std::vector<Value> added, std::vector<Value> removed) {
  // Marked before any matching, so a change counts even when no observer is registered.
  mark_page_changed();
  auto doc = handle.borrow();
  // Only the page's own document runs scripts and custom-element reactions;
  // documents made by DOMParser or the factories have no browsing context.
  if (doc->doc_id() == page_doc_id()) {
    if (!removed.empty()) note_disconnected(*doc, removed);
    // A node held by another document is left out, since its id would be looked up in the wrong
    // tree.
    for (const Value& node : added)
      if (node.kind() == ValueKind::Dom && node.doc().handle().ptr_eq(handle)) queue_inserted_script(*doc, node);
  }
  // Every matching registration gets a record of its own, hence the lists are copied here and not
  // moved.
  for (const Registration* r : matching(*doc, target, Kind::ChildList))
    queue_record(r->observer, make_record("childList", handle, target, added, removed, Value::null(), std::nullopt));
}

void record_parser_insertions(const DocHandle& handle, std::span<const NodeId> nodes) {
  // Unlike the other hooks, this one neither marks the page changed nor queues scripts; it only
  // makes records, one for each inserted node, so without registrations there is nothing to do.
  if (observer_tables().registrations.empty()) return;
  auto doc = handle.borrow();
  for (NodeId node : nodes) {
    if (!doc->contains(node)) continue;
    const auto parent = doc->node(node).parent;
    // The parent is the record's target, so a node without one cannot be reported.
    if (!parent) continue;
    for (const Registration* r : matching(*doc, *parent, Kind::ChildList))
      queue_record(r->observer, make_record("childList", handle, *parent, {Value::dom(handle, node)}, {},
                                            Value::null(), std::nullopt));
  }
}

void record_attribute(const DocHandle& handle, NodeId node, std::string_view name) {
  mark_page_changed();
  auto& tables = observer_tables();
  // The snapshot may be left behind here, because observe() captures the values afresh when old
  // ones are asked for.
  if (tables.registrations.empty()) return;
  auto doc = handle.borrow();
  const std::uint64_t doc_id = doc->doc_id();
  for (const Registration* r : matching(*doc, node, Kind::Attributes)) {
    Value old = Value::null();
    if (r->attribute_old_value) {
      auto it = tables.snapshot.find(AttrSnapshotKey{doc_id, node.index, std::string(name)});
      // When the snapshot has no entry, as for an attribute that was not there before, oldValue
      // stays null.
      if (it != tables.snapshot.end()) old = Value::string(it->second);
    }
    queue_record(r->observer, make_record("attributes", handle, node, {}, {}, Value::string(name), std::move(old)));
  }
  // This has to follow the loop, which needs the value from before the change. When class goes
  // from "a" to "b", the records say "a", and only then does the map take "b" for the next change.
  if (auto current = doc->get_attribute(node, name))
    tables.snapshot.insert_or_assign(AttrSnapshotKey{doc_id, node.index, std::string(name)}, std::string(*current));
}

void record_character_data(const DocHandle& handle, NodeId node, std::string_view old_text) {
  mark_page_changed();
  auto doc = handle.borrow();
  for (const Registration* r : matching(*doc, node, Kind::CharacterData)) {
    // Text has no snapshot, so the caller must hand in the former text. Without
    // characterDataOldValue the property is still there, but null.
    Value old = r->character_data_old_value ? Value::string(old_text) : Value::null();
    queue_record(r->observer, make_record("characterData", handle, node, {}, {}, Value::null(), std::move(old)));
  }
}

std::size_t mo_attr_snapshot_size() { return observer_tables().snapshot.size(); }
std::size_t mo_registration_count() { return observer_tables().registrations.size(); }

void clear_observer_tables() { observer_tables() = {}; }
// Builds this thread's tables now and not at the first observe() or DOM change.
void ensure_observer_tables() { (void)observer_tables(); }

void reset_dom_bindings(const DocHandle& doc) {
  clear_dom_node_tables();
  // The page document id decides whose insertions run scripts and where observe() without a node
  // registers, so it is set together with the clearing of the tables.
  set_page_doc_id(doc.borrow()->doc_id());
  clear_observer_tables();
}

}  // namespace core_js::vm
