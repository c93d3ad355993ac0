// Abort controllers and signals (DOM Standard 3.1 and 3.2, as far as this engine
// models them): a signal is a plain object; aborting it marks it and takes away
// the DOM listeners registered with it as their "signal" option. No script runs
// on abort: no "abort" event, no "onabort" call.
#include "core_js/dom/events.h"

#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/thread_tables.h"

namespace core_js::vm {

namespace {

// One DOM listener bound to a signal. The binding holds a counted reference to
// the signal, so the signal's cell cannot be freed and its address reused by a
// later object while the binding lives.
struct SignalBinding {
  std::string type;
  Value signal;
  std::uint64_t doc_id = 0;
  core_dom::NodeId node;
  Value handler;
  bool capture = false;
};

std::vector<SignalBinding>& signal_listeners() {
  thread_local std::vector<SignalBinding> SIGNAL_LISTENERS;
  return SIGNAL_LISTENERS;
}

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

void mark_aborted(const Value& signal, Value reason) {
  promise_set(signal, "aborted", Value::boolean(true));
  promise_set(signal, "reason", std::move(reason));
}

NativeResult controller_abort(const Value& self, std::span<const Value> args) {
  const Value signal = get_member(self, "signal");
  if (!signal.is_object()) return Value();
  mark_aborted(signal, arg(args, 0));
  std::vector<SignalBinding> taken;
  std::erase_if(signal_listeners(), [&](SignalBinding& b) {
    if (!(b.signal == signal)) return false;
    taken.push_back(std::move(b));
    return true;
  });
  if (taken.empty()) return Value();
  std::erase_if(page_registries().EVENT_LISTENERS, [&](const ListenerRecord& r) {
    for (const SignalBinding& b : taken)
      if (r.node == b.node && r.capture == b.capture && r.type == b.type && r.listener == b.handler &&
          listener_on(r, b.doc_id, b.node))
        return true;
    return false;
  });
  listeners_changed();
  return Value();
}

NativeResult throw_if_aborted(const Value& self, std::span<const Value>) {
  if (!get_member(self, "aborted").is_true()) return Value();
  Value reason = get_member(self, "reason");
  if (!reason.is_undefined()) return std::unexpected(std::move(reason));
  const Value message = Value::string("signal is aborted without reason");
  return std::unexpected(make_error("AbortError", std::span<const Value>(&message, 1)));
}

// The signal's own listener methods only store the listener as "on" + type;
// the engine never calls it.
NativeResult signal_add_listener(const Value& self, std::span<const Value> args) {
  if (self.is_object()) promise_set(self, "on" + arg(args, 0).display_string(), arg(args, 1));
  return Value();
}

NativeResult signal_remove_listener(const Value& self, std::span<const Value> args) {
  if (self.is_object()) promise_set(self, "on" + arg(args, 0).display_string(), Value::null());
  return Value();
}

NativeResult controller_ctor(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"signal", make_abort_signal()}, {"abort", Value::native(&controller_abort)}});
}

NativeResult signal_abort(const Value&, std::span<const Value> args) {
  Value signal = make_abort_signal();
  mark_aborted(signal, arg(args, 0));
  return signal;
}

// The signal of AbortSignal.timeout never aborts: no timer is started.
NativeResult signal_timeout(const Value&, std::span<const Value>) { return make_abort_signal(); }

}  // namespace

Value make_abort_signal() {
  return make_object(BorrowedPairs{
      {"aborted", Value::boolean(false)},
      {"reason", Value()},
      {"onabort", Value::null()},
      {"throwIfAborted", Value::native(&throw_if_aborted)},
      {"addEventListener", Value::native(&signal_add_listener)},
      {"removeEventListener", Value::native(&signal_remove_listener)},
  });
}

Value abort_controller_global() { return make_object(BorrowedPairs{{"__construct__", Value::native(&controller_ctor)}}); }

Value abort_signal_global() {
  return make_object(BorrowedPairs{{"__dom_iface__", Value::string("AbortSignal")},
                                   {"abort", Value::native(&signal_abort)},
                                   {"timeout", Value::native(&signal_timeout)}});
}

void bind_signal_listener(const Value& signal, std::uint64_t doc_id, core_dom::NodeId node, std::string_view type,
                          const Value& handler, bool capture) {
  signal_listeners().push_back(SignalBinding{std::string(type), signal, doc_id, node, handler, capture});
}

void reset_signal_bindings() { signal_listeners().clear(); }
void ensure_signal_bindings() { (void)signal_listeners(); }

std::size_t signal_binding_count() { return signal_listeners().size(); }

}  // namespace core_js::vm
