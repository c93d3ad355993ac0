#pragma once
// The event loop of a script thread: the microtask drain, the delivery of the
// host events it polls between jobs, and timers and animation frames in
// virtual time. The queues and registries it works on are the host layer's
// (host/event_queues.h); listener invocation and custom-element reactions are
// the DOM bindings' (dom/listeners.h, dom/custom_elements.h).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_js/host/event_queues.h"
#include "core_js/interp/exec.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Microtasks (event_loop.cpp)

// The most jobs one drain runs; the next one is discarded and the drain ends.
inline constexpr std::size_t MAX_MICROTASKS_PER_DRAIN = 100'000;

// One WebSocket event to its object: readyState written first (1 on open, 3 on
// close), then the on-handler; a close forgets the connection.
void deliver_websocket_event(Vm& vm, std::span<const Op> ops, std::uint64_t id, const WsEvent& event);
// One worker event to its Worker object: onmessage (data parsed from JSON,
// undefined when it does not parse) or onerror, then the listener array; a
// closed worker is forgotten.
void deliver_worker_event(Vm& vm, std::span<const Op> ops, std::uint64_t id, const WorkerEvent& event);

// ---------------------------------------------------------------------------
// Timers and animation frames (timers.cpp)

// The most timer callbacks one drain_timers runs.
inline constexpr std::size_t MAX_TIMERS_PER_DRAIN = 1'000;
// The real time one drain_timers may wait in all for fetches in flight.
inline constexpr std::chrono::milliseconds FETCH_WAIT_BUDGET{250};

// setTimeout (repeat false) and setInterval (repeat true): the new id.
Value timer_set(std::span<const Value> args, bool repeat);
NativeResult set_timeout_native(const Value& this_value, std::span<const Value> args);
NativeResult set_interval_native(const Value& this_value, std::span<const Value> args);
// requestAnimationFrame and requestIdleCallback.
NativeResult request_frame_native(const Value& this_value, std::span<const Value> args);
// clearTimeout, clearInterval, cancelAnimationFrame, cancelIdleCallback.
NativeResult cancel_timer_native(const Value& this_value, std::span<const Value> args);
// The next id the thread hands out (ids are never reused on a thread).
std::uint64_t next_timer_id();

// While a page load or a pump runs the scripts the page inserted between its
// drains, a drain_timers that meets a timer with a delay while inserted scripts
// wait stops and leaves it queued: an inserted script arrives before a timer a
// loader set to give up on it. Held for the life of the guard.
class InsertedScriptsFirst {
 public:
  InsertedScriptsFirst();
  ~InsertedScriptsFirst();
  InsertedScriptsFirst(const InsertedScriptsFirst&) = delete;
  InsertedScriptsFirst& operator=(const InsertedScriptsFirst&) = delete;

 private:
  bool outer_;
};

// ---------------------------------------------------------------------------
// Settling (session.cpp, input.cpp)

// A page load and a pump settle again while the scripts the page inserted
// wait after a settle (a loader inserts modules from timers of scripts it
// inserted from timers): at most this many passes, and no new pass once the
// deadline, counted from the first pass, has passed.
inline constexpr int SCRIPT_CHAIN_PASSES = 64;
inline constexpr std::chrono::milliseconds SCRIPT_CHAIN_DEADLINE{30000};

// What a new page session empties besides the event-loop registries: the
// definitions and reaction queues, node expandos, on-handlers and the host-event
// queues.
void reset_event_loop_page_state();

}  // namespace core_js::vm
