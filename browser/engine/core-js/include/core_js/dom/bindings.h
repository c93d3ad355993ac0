#pragma once
#include <span>
// The DOM bindings' change hooks and error objects, shared by the DOM natives and
// by the interpreter's own DOM intrinsics and member writes.
#include <optional>
#include <string_view>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::DocHandle;
using value_repr::Value;

// A DOMException-style error object with "name", "message" and the legacy
// numeric "code" (8 for "NotFoundError"; 0 for names without a code). The
// caller throws the value it returns.
Value dom_exc(std::string_view name, std::string_view message);

// Reports an insertion or removal of `target`'s children: queues the
// MutationObserver "childList" record, raises the change counters, notes
// removed custom elements and queues inserted script elements in
// PENDING_SCRIPTS. Called with no borrow of the document held.
void record_child_list(const DocHandle& doc, core_dom::NodeId target, std::vector<Value> added,
                       std::vector<Value> removed);

// Reports the nodes the parser inserted, each as its own "childList" record on
// its parent (as the parser appends them one by one), for the observers only:
// no script is queued and no change counter moves. A node with no parent is
// skipped. Called with no borrow of the document held.
void record_parser_insertions(const DocHandle& doc, std::span<const core_dom::NodeId> nodes);

// Reports a change of attribute `name` of `node`: queues the "attributes"
// record with its old value and marks the page changed.
void record_attribute(const DocHandle& doc, core_dom::NodeId node, std::string_view name);

// The members of a DOM node that are interpreter intrinsics ("dispatchEvent",
// "click", "postMessage", "remove", "removeChild", "appendChild",
// "createElement"); none for every other name.
std::optional<Value> dom_intrinsic_member(std::string_view name);

}  // namespace core_js::vm
