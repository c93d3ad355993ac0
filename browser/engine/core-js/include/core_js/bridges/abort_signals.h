#pragma once
// Abort signals as the network bridges and the DOM bindings share them (DOM
// Standard 3.2, "signal abort", "dependent signals" and AbortSignal.timeout):
// the steps run when a signal aborts (a fetch's rejection, a listener
// removal), the signals that follow others (AbortSignal.any) and the time
// limits of timeout signals. Signals are the plain objects the DOM bindings
// make; this layer only reads and writes their "aborted" and "reason".
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// A DOMException-style error object: "name", "message" and the legacy "code"
// of WebIDL's error names table (0 for a name without one).
Value dom_exception(std::string_view name, std::string_view message);
// The legacy code of a DOMException name (WebIDL), 0 for any other name.
double dom_exception_code(std::string_view name);

// Whether `signal` is an aborted signal ("aborted" exactly true).
bool signal_is_aborted(const Value& signal);

// Runs `step` with the reason when `signal` aborts (once; the step is then
// forgotten). A network step marks a request in flight under the signal: a
// timeout signal it depends on leaves the time limit to the request itself
// (see signal_time_left). Returns a key for forget_abort_step.
std::uint64_t on_signal_abort(const Value& signal, std::function<void(const Value& reason)> step, bool network);
// The step is no longer wanted (its request finished).
void forget_abort_step(std::uint64_t key);

// Signal abort: nothing when already aborted; otherwise "aborted" becomes true
// and "reason" the reason (an AbortError DOMException when undefined), the
// signals that follow it take the same reason, then the steps of the signal
// run, its "abort" event is queued, and the same happens for each follower.
void abort_signal(const Value& signal, Value reason);

// The "abort" events of signals still queued, taken out of the queue: an
// array of their signals in queue order. A controller's abort() fires them
// before it returns, as the DOM Standard's signal abort does.
NativeResult take_abort_events(const Value& self, std::span<const Value> args);

// `follower` follows `source` (AbortSignal.any): a source that itself follows
// others gives its own sources instead, so that followers never chain.
void follow_signal(const Value& source, const Value& follower);

// `signal` aborts with a TimeoutError once `ms` have passed: a timer of the
// event loop, whose firing waits for requests in flight under the signal, each
// of which carries the rest of the time as its own time-out.
void start_signal_timeout(const Value& signal, double ms);
// The least time left of the timeout signals that `signal` is or follows;
// none when it has no time limit.
std::optional<std::chrono::milliseconds> signal_time_left(const Value& signal);
// A request under `signal` ran out of its time: the timeout signal behind it
// aborts with a TimeoutError. False when no time limit was behind it.
bool signal_request_timed_out(const Value& signal);

// The native the timer of start_signal_timeout calls with the signal.
NativeResult signal_timeout_fired(const Value& self, std::span<const Value> args);

// addEventListener and removeEventListener of plain event targets (signals,
// XMLHttpRequest): "__listeners_<type>" in order, each function once; the
// queued target events call them after the "on<type>" handler.
NativeResult target_add_listener(const Value& self, std::span<const Value> args);
NativeResult target_remove_listener(const Value& self, std::span<const Value> args);

// A hook the DOM bindings set: runs first when any signal aborts (it removes
// the event listeners registered with the signal).
using SignalAbortHook = void (*)(const Value& signal);
SignalAbortHook& signal_abort_hook();

// Queues a timer as setTimeout(callback, delay, ...args) does; the event loop's
// layer fills it.
using TimerQueueHook = Value (*)(std::span<const Value> args);
TimerQueueHook& timer_queue_hook();

// A new page: every step, follower and time limit of the previous one goes.
void reset_abort_signals();

}  // namespace core_js::vm
