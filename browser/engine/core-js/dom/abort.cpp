// Abort controllers and signals (DOM Standard 3.1 and 3.2): a signal is a plain
// object whose abort goes through the shared signal-abort steps, which mark it,
// take away the DOM listeners registered with it as their "signal" option, run
// the steps of the requests under it and queue its "abort" event (its
// "onabort" and the listeners of its own addEventListener). AbortSignal.any
// makes a signal that follows others, AbortSignal.timeout one that aborts with
// a TimeoutError on the event loop.
#include "core_js/dom/events.h"

#include <algorithm>
#include <cmath>

#include "core_js/bridges/abort_signals.h"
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

// The DOM listeners bound to `signal` leave the listener table.
void remove_bound_listeners(const Value& signal) {
  std::vector<SignalBinding> taken;
  std::erase_if(signal_listeners(), [&](SignalBinding& b) {
    if (!(b.signal == signal)) return false;
    taken.push_back(std::move(b));
    return true;
  });
  if (taken.empty()) return;
  std::erase_if(page_registries().EVENT_LISTENERS, [&](const ListenerRecord& r) {
    for (const SignalBinding& b : taken)
      if (r.node == b.node && r.capture == b.capture && r.type == b.type && r.listener == b.handler &&
          listener_on(r, b.doc_id, b.node))
        return true;
    return false;
  });
  listeners_changed();
}

NativeResult controller_abort(const Value& self, std::span<const Value> args) {
  const Value signal = get_member(self, "signal");
  if (signal.is_object()) abort_signal(signal, arg(args, 0));
  return Value();
}

NativeResult throw_if_aborted(const Value& self, std::span<const Value>) {
  if (!get_member(self, "aborted").is_true()) return Value();
  Value reason = get_member(self, "reason");
  if (!reason.is_undefined()) return std::unexpected(std::move(reason));
  return std::unexpected(dom_exception("AbortError", "signal is aborted without reason"));
}

NativeResult controller_ctor(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"signal", make_abort_signal()}, {"abort", Value::native(&controller_abort)}});
}

NativeResult signal_abort(const Value&, std::span<const Value> args) {
  Value signal = make_abort_signal();
  Value reason = arg(args, 0);
  if (reason.is_undefined()) reason = dom_exception("AbortError", "signal is aborted without reason");
  promise_set(signal, "aborted", Value::boolean(true));
  promise_set(signal, "reason", std::move(reason));
  return signal;
}

bool is_signal(const Value& v) { return v.is_object() && get_member(v, "__abort_signal__").is_true(); }

// WebIDL [EnforceRange] unsigned long long: a finite number from 0, truncated.
NativeResult signal_timeout(const Value&, std::span<const Value> args) {
  const auto range_error = [] {
    const Value message = Value::string("Failed to execute 'timeout' on 'AbortSignal': Value is outside the 'unsigned long long' value range.");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  };
  if (args.empty()) {
    const Value message = Value::string("Failed to execute 'timeout' on 'AbortSignal': 1 argument required, but only 0 present.");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  const double ms = std::trunc(args[0].to_number());
  if (!std::isfinite(ms) || ms < 0 || ms > 9007199254740991.0) return range_error();
  Value signal = make_abort_signal();
  start_signal_timeout(signal, ms);
  return signal;
}

// AbortSignal.any(signals): aborted at once with the reason of the first
// aborted one, else following each (a following signal's own sources in its
// place, so that chains stay one step deep).
NativeResult signal_any(const Value&, std::span<const Value> args) {
  const Value list = arg(args, 0);
  if (!list.is_array()) {
    const Value message = Value::string("Failed to execute 'any' on 'AbortSignal': The provided value cannot be converted to a sequence.");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  const std::vector<Value> signals = *list.array_data().borrow();
  for (const Value& s : signals) {
    if (is_signal(s)) continue;
    const Value message = Value::string("Failed to execute 'any' on 'AbortSignal': Failed to convert value to 'AbortSignal'.");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  Value result = make_abort_signal();
  for (const Value& s : signals) {
    if (!signal_is_aborted(s)) continue;
    promise_set(result, "aborted", Value::boolean(true));
    promise_set(result, "reason", get_member(s, "reason"));
    return result;
  }
  for (const Value& s : signals) follow_signal(s, result);
  return result;
}

}  // namespace

Value make_abort_signal() {
  return make_object(BorrowedPairs{
      {"aborted", Value::boolean(false)},
      {"reason", Value()},
      {"onabort", Value::null()},
      {"throwIfAborted", Value::native(&throw_if_aborted)},
      {"addEventListener", Value::native(&target_add_listener)},
      {"removeEventListener", Value::native(&target_remove_listener)},
      {"__abort_signal__", Value::boolean(true)},
      {"__class__", Value::string("AbortSignal")},
  });
}

Value abort_controller_global() { return make_object(BorrowedPairs{{"__construct__", Value::native(&controller_ctor)}}); }

Value abort_signal_global() {
  return make_object(BorrowedPairs{{"__dom_iface__", Value::string("AbortSignal")},
                                   {"abort", Value::native(&signal_abort)},
                                   {"timeout", Value::native(&signal_timeout)},
                                   {"any", Value::native(&signal_any)}});
}

void install_signal_abort_hook() { signal_abort_hook() = &remove_bound_listeners; }

void bind_signal_listener(const Value& signal, std::uint64_t doc_id, core_dom::NodeId node, std::string_view type,
                          const Value& handler, bool capture) {
  signal_listeners().push_back(SignalBinding{std::string(type), signal, doc_id, node, handler, capture});
}

void reset_signal_bindings() { signal_listeners().clear(); }
void ensure_signal_bindings() { (void)signal_listeners(); }

std::size_t signal_binding_count() { return signal_listeners().size(); }

}  // namespace core_js::vm
