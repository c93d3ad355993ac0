// Node iterators (a snapshot of the filtered subtree with a cursor), tree
// walkers (navigation answered with null), attachShadow, customElements.get
// and the editing-command queries.
#include <cmath>

#include "core_base/text.h"
#include "core_js/dom/core.h"
#include "core_js/host/event_queues.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/custom_elements.h"

namespace core_js::vm {

namespace {

using value_access::ValueKind;


// whatToShow as an unsigned 64-bit mask: truncated, 0 for NaN and values not
// above 0, saturated at the top.
std::uint64_t mask_of(const Value& v) {
  const double d = v.to_number();
  if (std::isnan(d) || d <= 0) return 0;
  // The bound is 2^64, the first double past the range; casting it or anything larger to uint64_t
  // is undefined behaviour, so it has to be caught before the cast below. A fraction such as 5.9
  // becomes 5.
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(d);
}

NativeResult next_node(const Value& self, std::span<const Value>) { return node_iter_step(self, 1); }
NativeResult previous_node(const Value& self, std::span<const Value>) { return node_iter_step(self, -1); }

// Walks the subtree once, at creation, and keeps the matching nodes in an array on the returned
// object. node_iter_step then moves through that array and never walks the document again. A root
// that is not a DOM node leaves the array empty, so both directions answer null.
NativeResult create_node_iterator(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const Value root = args.empty() ? Value::null() : args[0];
  const std::uint64_t mask = args.size() >= 2 ? mask_of(args[1]) : 0xFFFFFFFFu;
  std::vector<Value> nodes;
  if (is_dom(root)) {
    auto doc = root.doc().handle().borrow();
    // Node-kind bits lie below bit 11, so the low 32 bits carry the whole mask.
    flatten_filtered::walk(*doc, root.node_id(), static_cast<std::uint32_t>(mask), root.doc().handle(), nodes);
  }
  // The cursor starts at -1, one before the first entry, so the first nextNode lands on index 0.
  return make_object(BorrowedPairs{{"root", root},
                                   {"referenceNode", root},
                                   {"pointerBeforeReferenceNode", Value::boolean(true)},
                                   {"whatToShow", Value::number(static_cast<double>(mask))},
                                   {"__iter_nodes__", Value::array(std::move(nodes))},
                                   {"__iter_pos__", Value::number(-1)},
                                   {"nextNode", Value::native(&next_node)},
                                   {"previousNode", Value::native(&previous_node)},
                                   {"detach", Value::native(&constant::undefined)}});
}

NativeResult create_tree_walker(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const Value root = args.empty() ? Value::null() : args[0];
  const Value show = args.size() >= 2 ? args[1] : Value::number(0);
  // One native serves all seven navigation members; currentNode therefore stays at the root unless
  // something else writes it.
  const Value none = Value::native(&constant::null);
  return make_object(BorrowedPairs{{"root", root},
                                   {"currentNode", root},
                                   {"whatToShow", show},
                                   {"nextNode", none},
                                   {"previousNode", none},
                                   {"parentNode", none},
                                   {"firstChild", none},
                                   {"lastChild", none},
                                   {"nextSibling", none},
                                   {"previousSibling", none}});
}

NativeResult attach_shadow(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const DocHandle& doc = self.doc().handle();
  // The mutable borrow is a temporary that ends with this statement, so it does not overlap the
  // shared borrow taken further down.
  const auto root = doc.borrow_mut()->attach_shadow(self.node_id());
  if (!root) return Value::null();
  const Value init = args.empty() ? Value() : args[0];
  // Only the exact text "closed" leaves a mark on the host node. The caller receives the new root
  // in either mode.
  if (get_member(init, "mode").display_string() == "closed")
    set_dom_expando(doc.borrow()->doc_id(), self.node_id(), "__shadow_closed", Value::boolean(true));
  return Value::dom(doc, *root);
}

bool supported_command(std::span<const Value> args) {
  // Case is folded first, so "SelectAll" matches "selectall". A missing argument is looked up as
  // "undefined", which matches nothing.
  const std::string command = core_base::to_ascii_lower(args.empty() ? "undefined" : args[0].display_string());
  return command == "cut" || command == "copy" || command == "unselect" || command == "selectall";
}

// Carries out no command: the result only says whether the name is in the supported list and the
// receiver is a DOM node.
NativeResult exec_command(const Value& self, std::span<const Value> args) {
  return Value::boolean(is_dom(self) && supported_command(args));
}

constexpr DomMemberRow ROWS[] = {
    {"createNodeIterator", native_member<&create_node_iterator>},
    {"createTreeWalker", native_member<&create_tree_walker>},
    {"attachShadow", native_member<&attach_shadow>},
    {"execCommand", native_member<&exec_command>},
    {"queryCommandSupported", native_member<&query_command_supported>},
};

}  // namespace

// Moves the cursor by one and returns the node there. With three nodes, forward steps from -1 give
// indexes 0, 1 and 2; a fourth gives null and leaves the cursor at 2, so a step back then returns
// index 1.
Value node_iter_step(const Value& iterator, int step) {
  if (!iterator.is_object()) return Value::null();
  auto nodes = obj_get(iterator, "__iter_nodes__");
  if (!nodes || !nodes->is_array()) return Value::null();
  const double d = obj_get(iterator, "__iter_pos__").value_or(Value()).to_number();
  std::int64_t pos = 0;
  // A NaN position counts as 0. The limits are 2^63 and its negative, clamped before the cast
  // because converting a double outside the int64_t range is undefined.
  if (!std::isnan(d)) pos = d >= 9.2233720368547758e18 ? INT64_MAX : d <= -9.2233720368547758e18 ? INT64_MIN
                                                                                                    : static_cast<std::int64_t>(d);
  // At either extreme the position stays put, since adding the step would overflow a signed
  // integer.
  const std::int64_t next = (step > 0 && pos == INT64_MAX) || (step < 0 && pos == INT64_MIN) ? pos : pos + step;
  Value node;
  {
    auto list = nodes->array_data().borrow();
    // Leaves before the writes below, so a step past either end changes neither the cursor nor
    // referenceNode.
    if (next < 0 || static_cast<std::uint64_t>(next) >= list->size()) return Value::null();
    node = (*list)[static_cast<std::size_t>(next)];
  }
  promise_set(iterator, "__iter_pos__", Value::number(static_cast<double>(next)));
  promise_set(iterator, "referenceNode", node);
  return node;
}

// A missing argument looks up the empty name, and a name without a definition yields a default
// Value. Using find keeps the lookup from adding an entry.
NativeResult custom_elements_get(const Value&, std::span<const Value> args) {
  const std::string name = core_base::to_ascii_lower(args.empty() ? std::string() : args[0].display_string());
  const auto& definitions = custom_element_registries().CUSTOM_ELEMENTS;
  auto it = definitions.find(name);
  return it == definitions.end() ? Value() : it->second;
}

NativeResult query_command_supported(const Value&, std::span<const Value> args) {
  return Value::boolean(supported_command(args));
}

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const DomMemberRow> iterator_method_rows() { return ROWS; }

}  // namespace core_js::vm
