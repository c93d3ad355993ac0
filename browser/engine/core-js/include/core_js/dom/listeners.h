#pragma once
// The on-handler slots of nodes, the standard event object, the callable test
// of the deliveries and reactions, and the listener records' document rule. The
// per-node tables themselves are the page state's (host/page_state.h).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_js/host/page_state.h"
#include "core_js/interp/exec.h"

namespace core_js::vm {

// Replaces the node's on-handler for the type: the previous one leaves
// EVENT_LISTENERS; a function is recorded and registered as a listener.
void set_event_handler_slot(core_dom::NodeId node, std::string_view type, Value handler);
void set_event_handler_slot(std::uint64_t doc_id, core_dom::NodeId node, std::string_view type, Value handler);
// The standard event object: type, bubbles, cancelable, defaultPrevented,
// isTrusted, timeStamp, eventPhase and the four natives, then the extras (an
// extra of an existing name replaces its value in place).
Value make_dom_event(std::string_view type, std::span<const std::pair<std::string, Value>> extras);
// A script function or a native function value (the callable test of the
// deliveries and reactions; bound functions and intrinsics do not count).
bool is_plain_callable(const Value& v);
// Whether the record is one of (document, node): records of documents made
// by DOMParser or the factories never answer for a page node of the same id.
bool listener_on(const ListenerRecord& record, std::uint64_t doc_id, core_dom::NodeId node);

}  // namespace core_js::vm
