#pragma once
// The event intrinsics (event_dispatch.cpp), run by the DOM group of the
// intrinsic dispatch (intrinsics.cpp).
#include <span>

#include "core_js/interp/exec.h"

namespace core_js::vm {

// dispatchEvent: capture, target and bubble phases over the target's ancestor
// path; the result is false when the event was prevented, else true.
ExecResult dispatch_event(Vm& vm, std::span<const Op> ops, const Value& target, const Value& event);
// click(): the checkbox or radio default action, then a click event dispatch.
ExecResult element_click(Vm& vm, std::span<const Op> ops, const Value& element);
// postMessage on a node: its "message" listeners, then its onmessage expando.
ExecResult post_message(Vm& vm, std::span<const Op> ops, const Value& node, const Value& data);

}  // namespace core_js::vm
