#pragma once
// MessageChannel (HTML section 9.4): two entangled ports on one script thread.
// A message posted on one port is structurally cloned and queued for the other;
// the event loop delivers it as a "message" event.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core_js/values/vm.h"
#include "core_js/interp/exec.h"

namespace core_js::message_channel {

// A port as the table sees it: weak, so the table never keeps a port (and the
// handlers it holds) alive; entangled ports keep each other instead.
using PortRef = value_repr::Weak<value_repr::PropList>;
// The port table of this thread, in registration order.
std::vector<std::pair<std::uint32_t, PortRef>>& ports();
// The next port id (from 1, advancing by 2 per channel; never reset).
std::uint32_t next_id();

void install(vm::Globals& globals);
// The MessageChannel constructor object: only "__construct__".
vm::Value global_for();
vm::NativeResult construct(const vm::Value& this_value, std::span<const vm::Value> args);
// A port object over (id, partner id), appended to the port table.
vm::Value make_port(std::uint32_t id, std::uint32_t partner);

vm::NativeResult port_post_message(const vm::Value& this_value, std::span<const vm::Value> args);
vm::NativeResult port_close(const vm::Value& this_value, std::span<const vm::Value> args);
vm::NativeResult port_add_listener(const vm::Value& this_value, std::span<const vm::Value> args);
vm::NativeResult port_remove_listener(const vm::Value& this_value, std::span<const vm::Value> args);

// Empties the port table and the queue of posted messages (a new page session).
void reset();

}  // namespace core_js::message_channel
