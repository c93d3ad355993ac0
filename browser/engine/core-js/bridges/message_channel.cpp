// Message channels and ports: the port table, the port natives and the queue
// the event loop drains.
#include "core_js/bridges/message_channel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core_js/bridges/structured_clone.h"
#include "core_js/values/value_access.h"
#include "core_js/host/event_queues.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

namespace core_js::message_channel {

using value_access::ValueKind;
using vm::NativeResult;
using vm::Value;

namespace {

// PORTS maps ids to references that do not keep their port alive, so an entry can outlast its port
// and must be tested with alive() before use.
struct PortTables {
  std::uint32_t NEXT_ID = 1;
  std::vector<std::pair<std::uint32_t, PortRef>> PORTS;
};

PortTables& tables() {
  thread_local PortTables TABLES;
  return TABLES;
}

// Ids are read back from properties a script can overwrite, so any double may arrive. The negated
// test catches NaN along with zero and negatives, and the upper bound is checked first because
// casting an out-of-range double is undefined. 2.9 gives 2, -1 gives 0.
std::uint32_t to_u32_saturating(double d) {
  if (!(d > 0)) return 0;
  if (d >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(d);
}

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Same listener: one function definition, one property storage, or one native entry.
bool same_listener(const Value& a, const Value& b) {
  // Values not on the heap never match, not even themselves. The kinds must agree before the
  // switch, since each accessor below fits one kind only.
  if (!a.is_heap() || !b.is_heap()) return false;
  const ValueKind kind = a.kind();
  if (kind != b.kind()) return false;
  switch (kind) {
    case ValueKind::Function: return a.fn_def().ptr_eq(b.fn_def());
    case ValueKind::Object: return a.props().ptr_eq(b.props());
    case ValueKind::Native: return a.native_fn() == b.native_fn();
    default: return false;
  }
}

}  // namespace

// The live table, not a copy: changes through this reference take effect, and it may still hold
// entries whose port is gone.
std::vector<std::pair<std::uint32_t, PortRef>>& ports() { return tables().PORTS; }
// The id the next channel's first port will get; reading it reserves nothing.
std::uint32_t next_id() { return tables().NEXT_ID; }

// Builds a port and registers it under an id chosen by the caller; NEXT_ID is not advanced here.
// The caller must hold the returned value, because the table alone does not keep it alive.
Value make_port(std::uint32_t id, std::uint32_t partner) {
  Value port = vm::make_object(vm::BorrowedPairs{{"__port_id", Value::number(id)},
                                                 {"__port_partner", Value::number(partner)},
                                                 {"__port_closed", Value::boolean(false)},
                                                 {"postMessage", Value::native(&port_post_message)},
                                                 {"start", Value::native(&vm::noop_native)},
                                                 {"close", Value::native(&port_close)},
                                                 {"addEventListener", Value::native(&port_add_listener)},
                                                 {"removeEventListener", Value::native(&port_remove_listener)}});
  auto& list = ports();
  // Dead entries are dropped whenever a port is made, so the table does not grow with every
  // channel ever created.
  std::erase_if(list, [](const auto& p) { return !p.second.alive(); });
  list.emplace_back(id, PortRef(port.props()));
  return port;
}

// Takes two consecutive ids and crosses them: with NEXT_ID at 1, port1 has id 1 and partner 2,
// port2 has id 2 and partner 1, and the next channel starts at 3.
NativeResult construct(const Value&, std::span<const Value>) {
  PortTables& t = tables();
  const std::uint32_t n = t.NEXT_ID;
  t.NEXT_ID += 2;
  Value port1 = make_port(n, n + 1);
  Value port2 = make_port(n + 1, n);
  // Each port keeps its partner alive: a page may keep only the port it posts
  // on. The two then form a cycle like any pair of objects, so a channel that
  // nothing else reaches is reclaimed with its handlers.
  vm::obj_set(*port1.props().borrow_mut(), std::string_view("__port_entangled"), port2);
  vm::obj_set(*port2.props().borrow_mut(), std::string_view("__port_entangled"), port1);
  return vm::make_object(vm::BorrowedPairs{{"port1", std::move(port1)}, {"port2", std::move(port2)}});
}

// Delivers by looking up the partner's id in the table. A closed sender, or a partner that is
// closed or reclaimed, makes the post a silent no-op, and since this is decided before cloning,
// uncloneable data raises no error then.
NativeResult port_post_message(const Value& this_value, std::span<const Value> args) {
  if (vm::get_member(this_value, "__port_closed").is_true()) return Value();
  const Value partner = vm::get_member(this_value, "__port_partner");
  if (!partner.is_number()) return Value();
  const std::uint32_t partner_id = to_u32_saturating(partner.as_number());
  auto& list = ports();
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == partner_id; });
  if (it == list.end() || !it->second.alive()) return Value();
  // A strong reference, so the receiving port stays alive while the message waits in the queue.
  const Value target = Value::object_rc(it->second.upgrade());
  structured_clone::Memo memo;
  // Cloned at posting time, so later changes by the sender do not reach the message. On failure
  // the error goes back to the poster and nothing is queued.
  NativeResult clone = structured_clone::clone_value(arg(args, 0), memo);
  if (!clone) return clone;
  vm::host_event_queues().PORT_PENDING.push_back(vm::PortMessage{target, std::move(*clone)});
  return Value();
}

// Closing marks this port, which stops its own posts, and removes its table entry, which makes the
// partner's posts find no target. The partner's own flag is not set, and messages already queued
// stay queued.
NativeResult port_close(const Value& this_value, std::span<const Value>) {
  if (!this_value.is_object()) return Value();
  vm::obj_set(*this_value.props().borrow_mut(), std::string_view("__port_closed"), Value::boolean(true));
  const Value id = vm::get_member(this_value, "__port_id");
  if (id.is_number()) {
    const std::uint32_t port_id = to_u32_saturating(id.as_number());
    std::erase_if(ports(), [&](const auto& p) { return p.first == port_id; });
  }
  return Value();
}

// Listeners are kept on the port itself in one array per event type, "__listeners_message" for
// "message". The array is made by the first registration; adding the same listener twice leaves
// two entries.
NativeResult port_add_listener(const Value& this_value, std::span<const Value> args) {
  const std::string key = "__listeners_" + arg(args, 0).display_string();
  const Value listener = arg(args, 1);
  if (const Value list = vm::get_member(this_value, key); list.is_array()) {
    list.array_data().borrow_mut()->push_back(listener);
  } else if (this_value.is_object()) {
    vm::obj_set(*this_value.props().borrow_mut(), key, Value::array({listener}));
  }
  return Value();
}

// Removes every entry that same_listener accepts, so one call undoes repeated registrations. An
// emptied array stays on the port for later additions.
NativeResult port_remove_listener(const Value& this_value, std::span<const Value> args) {
  const std::string key = "__listeners_" + arg(args, 0).display_string();
  const Value listener = arg(args, 1);
  if (const Value list = vm::get_member(this_value, key); list.is_array())
    std::erase_if(*list.array_data().borrow_mut(), [&](const Value& entry) { return same_listener(entry, listener); });
  return Value();
}

void install(vm::Globals& globals) { globals.insert_or_assign("MessageChannel", global_for()); }

Value global_for() { return vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(&construct)}}); }

// Queued messages hold strong references to their targets, so the queue has to be cleared along
// with the table. NEXT_ID is left running, so new channels do not start again at the ids of ports
// handed out earlier.
void reset() {
  ports().clear();
  vm::host_event_queues().PORT_PENDING.clear();
}

}  // namespace core_js::message_channel
