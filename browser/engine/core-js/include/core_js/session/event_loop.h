#pragma once
// The event loop of a script thread: the microtask queue and its drain, the
// host-event sources the drain polls between jobs, timers and animation frames
// in virtual time, page settling, custom-element reactions, event-listener
// invocation and the small DOM event helpers the input dispatch needs.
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

#include "core_js/interp/exec.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Microtasks (vm_event_loop.cpp)

// The most jobs one drain runs; the next one is discarded and the drain ends.
inline constexpr std::size_t MAX_MICROTASKS_PER_DRAIN = 100'000;

// Appends the job (callback, argument, promise) at the back of MICROTASKS.
void queue_microtask_job(Value callback, Value argument, Value promise);
// Appends (callback, argument, a new pending promise) when the callback is
// callable; otherwise queues nothing.
void queue_callback(Value callback, Value argument);
// queueMicrotask(f): queues (f, undefined, a new pending promise) unchecked;
// without an argument does nothing. Returns undefined.
NativeResult queue_microtask_native(const Value& this_value, std::span<const Value> args);

// Resumption of a suspended async function by a resume job: (id, reject flag,
// value). The coroutine machinery installs it; without one, resume jobs are no-ops.
using ResumeHook = std::function<void(Vm& vm, std::span<const Op> ops, std::uint64_t id, bool reject, Value value)>;
void set_resume_hook(ResumeHook hook);

// ---------------------------------------------------------------------------
// Host-event sources polled by the drain, and the clock of the settling waits.
//
// One event of a WebSocket connection or of a worker, as its bridge reports it.
struct WsEvent {
  enum class Kind : std::uint8_t { Open, Message, Error, Close };
  Kind kind = Kind::Open;
  std::string text;  // the message, or the error text
  // Close: the peer's status code (1005 when it gave none), or 1006 with
  // `clean` false when the connection failed or dropped.
  std::uint16_t code = 1006;
  bool clean = false;
};
struct WorkerEvent {
  enum class Kind : std::uint8_t { Message, Error, Closed };
  Kind kind = Kind::Message;
  std::string text;  // JSON text of a message, or the error text
};

// The host bridges (fetch, WebSocket, workers) plug their polls in here; until
// they do, every source reports nothing. `next_*_event` takes one waiting event
// without blocking (connection or worker id and the event); `forget_*` drops a
// closed channel. `deliver_fetch` takes at most one completed request, delivers
// it and answers whether there was one.
struct HostSources {
  std::function<std::optional<std::pair<std::uint64_t, WsEvent>>()> next_websocket_event;
  std::function<void(std::uint64_t)> forget_websocket;
  std::function<std::optional<std::pair<std::uint64_t, WorkerEvent>>()> next_worker_event;
  std::function<void(std::uint64_t)> forget_worker;
  std::function<bool(Vm&, std::span<const Op>)> deliver_fetch;
  // Requests started by script and not yet taken by the page thread.
  std::function<std::size_t()> fetch_in_flight;
  // Whether any worker of this thread is alive, and how many worker events the
  // page thread has taken so far.
  std::function<bool()> any_worker_alive;
  std::function<std::uint64_t()> worker_events_delivered;
};
// The sources of this thread (all empty by default).
HostSources& host_sources();

// Monotonic time and sleeps of the bounded waits; tests install a fake one.
struct LoopClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
// The clock of this thread: the steady clock and real sleeps unless replaced.
LoopClock& loop_clock();

// Queues of host events that the bindings of other subsystems fill: target
// events of media sources and XMLHttpRequest, message-port messages and media
// element events. Emptied with the page's registries.
struct TargetEvent {
  Value target;
  std::string name;
};
struct PortMessage {
  Value port;
  Value data;
};
struct MediaEvent {
  core_dom::NodeId node;
  std::string name;
};
struct HostEventQueues {
  std::deque<TargetEvent> MSE_PENDING;
  std::deque<PortMessage> PORT_PENDING;
  std::deque<MediaEvent> MEDIA_EVENTS;
};
HostEventQueues& host_event_queues();

// The script objects of open WebSocket connections and workers, by bridge id.
struct HostObjectRegistries {
  std::vector<std::pair<std::uint64_t, Value>> WS_OBJECTS;
  std::vector<std::pair<std::uint64_t, Value>> WORKER_OBJECTS;
};
HostObjectRegistries& host_object_registries();

// One WebSocket event to its object: readyState written first (1 on open, 3 on
// close), then the on-handler; a close forgets the connection.
void deliver_websocket_event(Vm& vm, std::span<const Op> ops, std::uint64_t id, const WsEvent& event);
// One worker event to its Worker object: onmessage (data parsed from JSON,
// undefined when it does not parse) or onerror, then the listener array; a
// closed worker is forgotten.
void deliver_worker_event(Vm& vm, std::span<const Op> ops, std::uint64_t id, const WorkerEvent& event);

// ---------------------------------------------------------------------------
// Timers and animation frames (vm_timers.cpp)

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

// ---------------------------------------------------------------------------
// DOM helpers of the dispatch and the reactions (vm_listeners.cpp)

// Hidden named values per node: `__ce_upgraded`, `__mt_seeking`, on-handlers.
using NodeExpandos = std::unordered_map<core_dom::NodeId, std::map<std::string, Value, std::less<>>,
                                        core_dom::NodeIdHash>;
// Every per-node table is kept per document (core_dom::Document::doc_id), so
// that a node of a parsed or created document never sees the state of the page
// node with the same id. The forms without a document id act on the page
// document: the one the current session loaded (set_page_doc_id).
std::uint64_t page_doc_id();
void set_page_doc_id(std::uint64_t doc_id);
NodeExpandos& dom_expandos(std::uint64_t doc_id);
std::optional<Value> dom_expando(std::uint64_t doc_id, core_dom::NodeId node, std::string_view name);
void set_dom_expando(std::uint64_t doc_id, core_dom::NodeId node, std::string_view name, Value value);
// Empties the expandos and handler slots of every document.
void clear_dom_node_tables();
NodeExpandos& dom_expandos();
std::optional<Value> dom_expando(core_dom::NodeId node, std::string_view name);
void set_dom_expando(core_dom::NodeId node, std::string_view name, Value value);
// (node, event type) -> the node's current on-handler.
using OnHandlers = std::map<std::pair<core_dom::NodeId, std::string>, Value, std::less<>>;
OnHandlers& on_handlers(std::uint64_t doc_id);
OnHandlers& on_handlers();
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

// ---------------------------------------------------------------------------
// Custom elements (vm_custom_elements.cpp)

struct CustomElementRegistries {
  // Element name -> constructor, in name order.
  std::map<std::string, Value, std::less<>> CUSTOM_ELEMENTS;
  // Removed elements that were upgraded.
  std::vector<core_dom::NodeId> CE_DISCONNECTED;
};
CustomElementRegistries& custom_element_registries();
// customElements.define(name, constructor) stores the definition; the sweep that
// follows is run by the caller.
bool define_custom_element(std::string_view name, const Value& constructor);

// What a new page session empties besides the event-loop registries: the
// definitions and reaction queues, node expandos, on-handlers and the host-event
// queues.
void reset_event_loop_page_state();

}  // namespace core_js::vm
