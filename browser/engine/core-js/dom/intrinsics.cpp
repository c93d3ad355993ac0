// Intrinsics: DOM, event and stream operations.
#include "core_base/text.h"
#include "core_js/dom/bindings.h"
#include "core_js/dom/core.h"
#include "core_js/dom/script_policy.h"
#include "core_js/webio/streams.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/interp/hooks.h"
#include "core_js/dom/custom_elements.h"
#include "event_dispatch.h"

namespace core_js::vm {

using value_access::ValueKind;

// Ties DOM method names to operation ids and carries the operations out. dom_intrinsic_member
// turns a member name into an intrinsic value made from an id; run_dom_hof takes an id with the
// receiver and arguments and switches to the matching operation. Appending and removing borrow the
// document in short blocks, report the change through record_child_list, and only then run queued
// scripts or sweep for custom element upgrades. Pending scripts and custom element definitions
// live in registries that outlast a single call.
std::optional<Value> dom_intrinsic_member(std::string_view name) {
  // remove and removeChild share one id; remove_node tells them apart by their arguments. A name
  // added with a new id also needs a case in run_dom_hof, or the call ends in hof_unsupported. The
  // id is narrowed to one byte, so it must stay below 256.
  static constexpr std::pair<std::string_view, Hof> MEMBERS[] = {
      {"dispatchEvent", Hof::DispatchEvent}, {"click", Hof::ElementClick},     {"postMessage", Hof::PostMessage},
      {"remove", Hof::RemoveNode},           {"removeChild", Hof::RemoveNode}, {"appendChild", Hof::AppendChild},
      {"createElement", Hof::CreateElement},
  };
  for (const auto& [member, id] : MEMBERS)
    if (member == name) return Value::intrinsic(static_cast<std::uint8_t>(id));
  return std::nullopt;
}

namespace {


// A missing argument reads as an empty Value, so callers need not check the count.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Headers forEach: cb(value, name, headers) over a copy of "__hdrs__".
ExecResult headers_for_each(Vm& vm, std::span<const Op> ops, const Value& headers, const Value& callback) {
  const Value entries = get_member(headers, "__hdrs__");
  if (!entries.is_array()) return Value();
  std::vector<std::pair<Value, Value>> pairs;
  // Each entry holds the name at index 0 and the value at index 1. Copying them out ends the
  // borrow of the array before the callback runs, so a callback that changes the headers does not
  // disturb this walk.
  for (const Value& entry : *entries.array_data().borrow()) pairs.emplace_back(get_index(entry, Value::number(0)), get_index(entry, Value::number(1)));
  for (const auto& [name, value] : pairs) {
    const Value call_args[] = {value, name, headers};
    // A callback that fails ends the walk, and its error becomes the result.
    ExecResult r = vm.call(ops, callback, Value(), call_args);
    if (!r) return r;
  }
  return Value();
}

ExecResult remove_node(Vm& vm, std::span<const Op> ops, const Value& receiver, std::span<const Value> args) {
  const bool child_form = !args.empty() && is_dom(args[0]);
  if (child_form && is_dom(receiver)) {
    // 1. The child must be one of the receiver's children.
    const DocHandle& doc = receiver.doc().handle();
    const core_dom::NodeId parent = receiver.node_id();
    const core_dom::NodeId node = args[0].node_id();
    bool is_child = false;
    {
      auto d = doc.borrow();
      // Node ids count only within their own document, so the handles are compared first; the id
      // of a foreign node is never looked up here.
      is_child = args[0].doc().handle().ptr_eq(doc) && d->node(node).parent == parent;
    }
    if (!is_child) return std::unexpected(dom_exc("NotFoundError", "the node to be removed is not a child of this node"));
    doc.borrow_mut()->detach(node);
    record_child_list(doc, parent, {}, {args[0]});
  } else if (!child_form) {
    // 2. The node removes itself; a child argument that is no node is never found.
    if (!is_dom(receiver)) return Value();
    if (!args.empty())
      return std::unexpected(dom_exc("NotFoundError", "the node to be removed is not a child of this node"));
    const DocHandle& doc = receiver.doc().handle();
    std::optional<core_dom::NodeId> parent;
    {
      auto d = doc.borrow_mut();
      // Read before the detach, because the record needs the parent the node had. A node without
      // one is not recorded.
      parent = d->node(receiver.node_id()).parent;
      d->detach(receiver.node_id());
    }
    if (parent) record_child_list(doc, *parent, {}, {receiver});
  }
  // 4.
  vm.sweep_custom_element_upgrades(ops);
  return child_form ? args[0] : Value();
}

// Joins the direct text children in order and leaves out text nested deeper: children "a=" and "1"
// give "a=1".
std::string child_text(const core_dom::Document& doc, core_dom::NodeId node) {
  std::string text;
  for (core_dom::NodeId child : doc.node(node).children)
    if (const auto* t = doc.node(child).kind.text()) text += t->text;
  return text;
}

// Runs the inline scripts that an insertion queued; external ones go back to
// the queue to run later.
void run_inserted_scripts(Vm& vm, std::span<const Op> ops, std::size_t mark) {
  auto& pending = page_registries().PENDING_SCRIPTS;
  if (mark >= pending.size()) return;
  // mark is the queue length before the insertion, so entries from there on are new. With mark 2
  // and 5 queued, entries 2 to 4 are copied here and the queue is cut back to 2. Working from the
  // copy lets a running script insert more scripts: the nested append takes its own mark and
  // handles only what lies beyond it.
  std::vector<Value> queued(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  pending.resize(mark);
  for (const Value& script : queued) {
    if (!is_dom(script)) continue;
    std::string text;
    std::optional<std::string> nonce;
    bool external = false;
    {
      // The borrow covers the reading only. Text and nonce are copied into strings of their own,
      // since the script may change the document once it runs.
      auto d = script.doc().handle().borrow();
      external = d->get_attribute(script.node_id(), "src").has_value();
      if (!external) text = child_text(*d, script.node_id());
      if (auto n = d->get_attribute(script.node_id(), "nonce")) nonce = std::string(*n);
    }
    if (external) {
      page_registries().PENDING_SCRIPTS.push_back(script);
      continue;
    }
    // Blank scripts, like those the policy refuses on the next line, are dropped: neither queued
    // again nor listed as run.
    if (core_base::trim_ascii_whitespace(text).empty()) continue;
    if (!inline_script_allowed(nonce)) continue;
    // Listed before it is evaluated, so it already counts as run while it runs. The result of the
    // evaluation is discarded, so a script error fails neither the insertion nor the scripts after
    // it.
    page_registries().RAN_SCRIPTS.push_back(script);
    (void)vm.eval_source_in(text, env::Env::root());
    // Microtasks left by one script are drained before the next one starts.
    interpreter_hooks().drain_microtasks(vm, ops);
  }
}

ExecResult append_child(Vm& vm, std::span<const Op> ops, const Value& parent, const Value& child) {
  if (!is_dom(parent) || !is_dom(child)) return Value();
  const DocHandle& doc = parent.doc().handle();
  // 2. The queue mark.
  const std::size_t mark = page_registries().PENDING_SCRIPTS.size();
  // 3. The insertion; a fragment gives its children.
  std::vector<Value> added;
  // A node of another document is imported as a copy first.
  const core_dom::NodeId node = adopt_argument(doc, child);
  {
    // The borrow must end before the scripts run, as they may reach the same document.
    auto d = doc.borrow_mut();
    // A node never becomes its own ancestor: refuse before anything moves.
    if (auto refused = hierarchy_error(*d, parent.node_id(), node)) return std::unexpected(std::move(*refused));
    if (d->node(node).kind.is_fragment()) {
      // Only children that were really moved are listed, and one record covers them all: a
      // fragment of three gives one record with three nodes, an empty one gives none.
      for (core_dom::NodeId c : d->children_of(node))
        if (d->append_child(parent.node_id(), c)) added.push_back(Value::dom(doc, c));
    } else if (d->append_child(parent.node_id(), node)) {
      added.push_back(child);
    }
  }
  if (!added.empty()) record_child_list(doc, parent.node_id(), std::move(added), {});
  // 4. The scripts that insertion queued.
  run_inserted_scripts(vm, ops, mark);
  return child;
}

ExecResult create_element(Vm& vm, std::span<const Op> ops, const Value& document, std::span<const Value> args) {
  if (!is_dom(document)) return Value::null();
  const DocHandle& doc = document.doc().handle();
  const std::string name = args.empty() ? std::string() : args[0].display_string();
  if (!valid_element_name(name))
    return std::unexpected(dom_exc("InvalidCharacterError", "the name contains a character that is not allowed"));
  const Value element = Value::dom(doc, doc.borrow_mut()->create_element(name));
  // DefineElement lower-cases names before storing them, so "My-Card" has to be looked up as
  // "my-card".
  const std::string key = core_base::to_ascii_lower(name);
  const auto& definitions = custom_element_registries().CUSTOM_ELEMENTS;
  if (auto it = definitions.find(key); it != definitions.end()) {
    // Copied out of the registry, so the upgrade does not rely on the map entry if definitions
    // change meanwhile.
    const Value constructor = it->second;
    vm.upgrade_custom_element(ops, element, constructor);
  }
  return element;
}

}  // namespace

// remove_node and create_element get the whole span because they test whether an argument was
// given at all.
ExecResult run_dom_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args) {
  switch (id) {
    case Hof::DispatchEvent: return dispatch_event(vm, ops, this_value, arg(args, 0));
    case Hof::ElementClick: return element_click(vm, ops, this_value);
    case Hof::PostMessage: return post_message(vm, ops, this_value, arg(args, 0));
    case Hof::HeadersForEach: return headers_for_each(vm, ops, this_value, arg(args, 0));
    case Hof::StreamRead:
      // Lends the stream code a way to call script. It holds vm and ops by reference, so it must
      // not be kept beyond this call.
      return streams::read_impl(this_value, [&](const Value& callee, Value self, std::span<const Value> call_args) {
        return vm.call(ops, callee, std::move(self), call_args);
      });
    case Hof::DefineElement: {
      // customElements.define(name, constructor): the name ASCII-lower-cased, the
      // definition replacing any earlier one, then a sweep that upgrades the
      // elements already in the document.
      const std::string name = core_base::to_ascii_lower(args.empty() ? std::string() : args[0].display_string());
      if (define_custom_element(name, arg(args, 1))) vm.sweep_custom_element_upgrades(ops);
      return Value();
    }
    case Hof::RemoveNode: return remove_node(vm, ops, this_value, args);
    case Hof::AppendChild: return append_child(vm, ops, this_value, arg(args, 0));
    case Hof::CreateElement: return create_element(vm, ops, this_value, args);
    default: return hof_unsupported(id);
  }
}

}  // namespace core_js::vm
