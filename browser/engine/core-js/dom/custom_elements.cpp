// Custom-element reactions: the definitions registered by customElements.define,
// the upgrade of one element (its constructor called on the existing element,
// then connectedCallback and the initial attributeChangedCallback calls), and the
// sweep that delivers disconnected and attribute reactions and upgrades the
// elements that carry a defined name and are not upgraded yet.
#include "core_js/dom/core.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/event_queues.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/custom_elements.h"

namespace core_js::vm {

namespace {

using Definitions = std::vector<std::pair<std::string, Value>>;


// A member of an element: what the DOM bindings answer, else the node's expando
// (where script-set properties of nodes are kept).
Value element_member(const Value& element, std::string_view name) {
  // The binding's answer wins and the expando is read only when that answer is undefined, so a
  // null from the bindings is returned as it is. Callbacks that a script sets on the node itself
  // are found through this second step.
  Value v = get_member(element, name);
  if (v.is_undefined() && is_dom(element)) v = dom_expando(element.node_id(), name).value_or(Value());
  return v;
}

// The mark is the expando that Vm::upgrade_custom_element sets. A node without it counts as not
// upgraded, and so does one whose mark is falsy.
bool is_upgraded(core_dom::NodeId node) {
  auto mark = dom_expando(node, "__ce_upgraded");
  return mark && mark->truthy();
}

// A missing or non-callable callback is skipped without a sign, and the call's result is dropped,
// so callers can pass whatever a member lookup gave them.
void call_discarding(Vm& vm, std::span<const Op> ops, const Value& f, const Value& this_value,
                     std::span<const Value> args) {
  if (is_plain_callable(f)) (void)vm.call(ops, f, this_value, args);
}

// Names are compared byte for byte with the tag. The returned pointer leads into `definitions`, so
// it holds only while that vector is alive and unchanged.
const Value* definition_for(const Definitions& definitions, std::string_view tag) {
  for (const auto& [name, ctor] : definitions)
    if (name == tag) return &ctor;
  return nullptr;
}

std::optional<Value> page_document(const Vm& vm) {
  auto it = vm.globals.find("document");
  if (it == vm.globals.end() || !is_dom(it->second)) return std::nullopt;
  return it->second;
}

// Candidates below `start` in pre-order: the node, its shadow root, its children.
// Iterative, so deep documents cannot overflow the stack.
void walk(const core_dom::Document& doc, core_dom::NodeId start, const Definitions& definitions,
          std::vector<std::pair<core_dom::NodeId, Value>>& found) {
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId node = stack.back();
    stack.pop_back();
    // A stacked id that the document does not contain is passed over before its node data is read.
    if (!doc.contains(node)) continue;
    if (const auto* element = doc.element(node); element && !definitions.empty()) {
      if (const Value* ctor = definition_for(definitions, element->tag); ctor && !is_upgraded(node))
        found.emplace_back(node, *ctor);
    }
    const auto& children = doc.node(node).children;
    // The stack pops in reverse, so children go on last to first and the shadow root after them.
    // For children A, B and shadow root S the pushes are B, A, S and the visits S, A, B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    if (auto shadow = doc.shadow_root(node)) stack.push_back(*shadow);
  }
}

}  // namespace

CustomElementRegistries& custom_element_registries() {
  thread_local CustomElementRegistries REGISTRIES;
  return REGISTRIES;
}

bool define_custom_element(std::string_view name, const Value& constructor) {
  if (name.empty() || !is_plain_callable(constructor)) return false;
  // Defining a name a second time replaces its constructor.
  custom_element_registries().CUSTOM_ELEMENTS.insert_or_assign(std::string(name), constructor);
  return true;
}

void Vm::upgrade_custom_element(std::span<const Op> ops, const Value& element, const Value& constructor) {
  // The mark is set before the constructor runs. A sweep started from inside the constructor or a
  // callback then finds the element already upgraded and does not construct it again.
  if (is_dom(element)) set_dom_expando(element.node_id(), "__ce_upgraded", Value::boolean(true));
  (void)call(ops, constructor, element, {});
  // The callback is looked up after the constructor has run, so one that the constructor put on
  // the element is found. The constructor's own result plays no part.
  call_discarding(*this, ops, element_member(element, "connectedCallback"), element, {});
  const Value observed = get_member(constructor, "observedAttributes");
  if (!observed.is_array() || !is_dom(element)) return;
  const Value reaction = element_member(element, "attributeChangedCallback");
  if (!is_plain_callable(reaction)) return;
  std::vector<std::string> names;
  // The names are copied out first, so the array is no longer borrowed when the callbacks below
  // run script that may change it.
  for (const Value& n : *observed.array_data().borrow()) names.push_back(n.display_string());
  for (const std::string& name : names) {
    std::optional<std::string> value;
    {
      // The document is borrowed only inside this block and the attribute is copied to a string.
      // The callback may change the DOM, so neither the borrow nor a view into the document may
      // last until the call.
      auto doc = element.doc().handle().borrow();
      if (auto a = doc->get_attribute(element.node_id(), name)) value = std::string(*a);
    }
    // An observed attribute that the element lacks gets no initial call, while one that is present
    // but empty does.
    if (!value) continue;
    const Value args[] = {Value::string(name), Value::null(), Value::string(*value)};
    call_discarding(*this, ops, reaction, element, args);
  }
}

bool Vm::sweep_custom_element_upgrades(std::span<const Op> ops) {
  bool acted = false;
  auto& registries = custom_element_registries();
  const auto document = page_document(*this);
  // 1. Disconnected reactions.
  std::vector<core_dom::NodeId> disconnected;
  // Swapping empties the shared queue before any script runs. A node queued by one of these
  // callbacks waits for the next sweep and cannot disturb this loop.
  disconnected.swap(registries.CE_DISCONNECTED);
  if (document) {
    for (core_dom::NodeId node : disconnected) {
      const Value element = Value::dom(document->doc().handle(), node);
      const Value reaction = element_member(element, "disconnectedCallback");
      if (!is_plain_callable(reaction)) continue;
      (void)call(ops, reaction, element, {});
      acted = true;
    }
  }
  // 2-3. The definitions, and nothing more without a document.
  const Definitions definitions(registries.CUSTOM_ELEMENTS.begin(), registries.CUSTOM_ELEMENTS.end());
  // Nothing is lost by returning false, as `acted` is set above only when there is a document. The
  // disconnected nodes taken from the queue are dropped in that case.
  if (!document) return false;
  const DocHandle& doc = document->doc().handle();
  // 4-5. Upgrades, walking only when the DOM or the definitions changed.
  auto& loop = event_loop_registries();
  const std::pair<std::uint64_t, std::uint64_t> state{loop.DOM_EPOCH, definitions.size()};
  const bool changed = state != loop.CE_SWEEP_STATE;
  // The state is stored before the upgrades run, so an epoch moved by their scripts differs at the
  // next sweep and causes another walk. With epoch 7 and two definitions the state is {7, 2}; a
  // third definition makes it {7, 3}, which also walks.
  loop.CE_SWEEP_STATE = state;
  if (!definitions.empty() && changed) {
    std::vector<std::pair<core_dom::NodeId, Value>> found;
    // The walk only collects. Its borrow of the document ends with this statement, before the
    // constructors below run and possibly change the tree.
    walk(*doc.borrow(), doc.borrow()->root(), definitions, found);
    for (const auto& [node, ctor] : found) upgrade_custom_element(ops, Value::dom(doc, node), ctor);
    if (!found.empty()) acted = true;
  }
  // 6. Attribute reactions, filtered by observedAttributes.
  std::vector<CeAttrChange> changes;
  // The queue is taken after the upgrades, so entries added while they ran are handled in this
  // sweep. Those added by the callbacks below stay for the next one.
  changes.swap(event_loop_registries().CE_ATTR_CHANGED);
  for (const CeAttrChange& change : changes) {
    if (!is_dom(change.element)) continue;
    const core_dom::NodeId node = change.element.node_id();
    // A change on an element that is not upgraded is dropped; its upgrade reports the attribute's
    // value at that time.
    if (!is_upgraded(node)) continue;
    const Value element = Value::dom(doc, node);
    const Value reaction = element_member(element, "attributeChangedCallback");
    if (!is_plain_callable(reaction)) continue;
    std::string tag;
    if (const auto* e = doc.borrow()->element(node)) tag = e->tag;
    if (const Value* ctor = definition_for(definitions, tag)) {
      const Value observed = get_member(*ctor, "observedAttributes");
      // Only an array filters. With any other value, or when the tag has no definition, the change
      // goes through to the callback.
      if (observed.is_array()) {
        bool listed = false;
        for (const Value& n : *observed.array_data().borrow()) listed = listed || n.display_string() == change.name;
        if (!listed) continue;
      }
    }
    Value value = Value::null();
    // The value is read at delivery, not when the change was queued. An attribute that is gone by
    // then is reported as null.
    if (auto a = doc.borrow()->get_attribute(node, change.name)) value = Value::string(*a);
    const Value args[] = {Value::string(change.name), Value::null(), std::move(value)};
    (void)call(ops, reaction, element, args);
    acted = true;
  }
  return acted;
}

}  // namespace core_js::vm
