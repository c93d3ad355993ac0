#pragma once
// The queues and registries of a script thread's event loop: the microtask
// queue, timers, the resume hook of suspended async functions, the host-event
// sources the bridges plug in, the queues of host events and the script
// objects of open connections and workers. The event loop's drains
// (session/event_loop.h) work on them; the bindings and the bridges fill them.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

struct Vm;

// ---------------------------------------------------------------------------
// Microtasks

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
// The thread's resume hook (empty until one is set).
const ResumeHook& resume_hook();

// ---------------------------------------------------------------------------
// Host-event sources polled by the drain, and the clock of the settling waits.
//
// One event of a WebSocket connection or of a worker, as its bridge reports it.
struct WsEvent {
  enum class Kind : std::uint8_t { Open, Message, Error, Close };
  Kind kind = Kind::Open;
  std::string text;  // the message (its bytes when `binary`), the error text, or the close reason
  bool binary = false;  // Message: a binary message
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
  // WebSockets of this thread that have not reported their close yet.
  std::function<std::size_t()> websockets_open;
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

// ---------------------------------------------------------------------------
// Event-loop registries of one thread

struct Microtask {
  Value callback;
  std::vector<Value> args;
  Value promise;  // settled with the callback's outcome; undefined when nobody waits
};
struct Timer {
  std::uint64_t id = 0;
  double due_ms = 0;
  Value callback;
  std::vector<Value> args;
  std::optional<double> repeat_ms;  // set for an interval
};
struct CeAttrChange {
  Value element;
  std::string name;
  Value old_value;
  Value new_value;
};

struct EventLoopRegistries {
  std::deque<Microtask> MICROTASKS;
  std::vector<Timer> MACROTASKS;
  std::set<std::uint64_t> CLEARED_TIMERS;
  std::uint64_t DOM_EPOCH = 0;
  std::vector<CeAttrChange> CE_ATTR_CHANGED;
  std::pair<std::uint64_t, std::uint64_t> CE_SWEEP_STATE{UINT64_MAX, UINT64_MAX};
};
EventLoopRegistries& event_loop_registries();
// The registries as a fresh run needs them: queues emptied, DOM_EPOCH 0 and the
// custom-element sweep state set so that the next sweep runs.
void reset_event_loop(EventLoopRegistries& r);

}  // namespace core_js::vm
