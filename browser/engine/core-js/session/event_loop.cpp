// The microtask queue of a script thread and its drain, which alternates between
// queued jobs (always first) and one host event per turn from a fixed order of
// sources: mutation records, IndexedDB requests, WebSocket events, worker
// events, completed fetches, target events, port messages, media events and
// observer deliveries.
#include <cmath>
#include <algorithm>
#include <limits>
#include <thread>

#include "core_js/builtins/json.h"
#include "core_js/builtins/promise.h"
#include "core_js/host/console.h"
#include "core_js/dom/cssom.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/custom_elements.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/bytes.h"
#include "core_js/webio/web_files.h"

namespace core_js::vm {

namespace {

// A number converted to an unsigned 64-bit integer: negative and NaN give 0,
// values past the range saturate.
std::uint64_t to_u64_saturating(double d) {
  // Writing the test as a negated comparison catches NaN too, since every comparison with NaN is
  // false. A fraction such as 0.5 passes here and is truncated to 0 by the cast below.
  if (!(d > 0)) return 0;
  // As a double this literal rounds up to 2^64, so the test stops every value whose cast would be
  // undefined. The largest double below it, 2^64 - 2048, still converts exactly.
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// The resume record's id when the callback is one: an object whose own
// `__resume_id__` is a number.
std::optional<std::uint64_t> resume_id(const Value& callback) {
  if (!callback.is_object()) return std::nullopt;
  auto id = obj_get(callback, "__resume_id__");
  // A missing or non-numeric id is not an error: the drain then goes on to treat the callback as a
  // thenable call, a function or a plain value.
  if (!id || !id->is_number()) return std::nullopt;
  return to_u64_saturating(id->as_number());
}

// Folds both outcomes into one Value: the returned value on success, the thrown one on failure.
// The caller cannot tell them apart, so this suits only calls whose outcome does not matter.
Value call_one(Vm& vm, std::span<const Op> ops, const Value& f, Value this_value, const Value& arg) {
  ExecResult r = vm.call(ops, f, std::move(this_value), std::span<const Value>(&arg, 1));
  return r ? std::move(*r) : std::move(r.error());
}

// Calls the handler when it is callable; the outcome is discarded.
void call_handler(Vm& vm, std::span<const Op> ops, const Value& handler, const Value& this_value,
                  const Value& event) {
  // A handler property that is unset or holds something else is passed over silently, which lets
  // callers hand in the result of get_member unchecked.
  if (is_plain_callable(handler)) (void)call_one(vm, ops, handler, this_value, event);
}

// The listener array `__listeners_<type>` of an object, copied before any call.
void deliver_to_listener_array(Vm& vm, std::span<const Op> ops, const Value& target, std::string_view type,
                               const Value& event) {
  const Value list = get_member(target, "__listeners_" + std::string(type));
  if (!list.is_array()) return;
  // The borrow ends with this statement, so a listener may itself change the array. Listeners
  // added during the delivery wait for the next event, and removed ones are still called this
  // time.
  const std::vector<Value> copy = *list.array_data().borrow();
  for (const Value& listener : copy) call_handler(vm, ops, listener, target, event);
}

// Script can rebind the global, so its kind is checked as well as its presence; callers must
// handle the empty result.
std::optional<Value> page_document(const Vm& vm) {
  auto it = vm.globals.find("document");
  if (it == vm.globals.end() || it->second.kind() != value_access::ValueKind::Dom) return std::nullopt;
  return it->second;
}

// IndexedDB: the most recently queued request first.
void deliver_idb(Vm& vm, std::span<const Op> ops) {
  auto& pending = page_registries().IDB_PENDING;
  auto [request, not_open] = std::move(pending.back());
  // The request leaves the queue before any handler runs, so a handler may queue further requests
  // or start a nested drain without this one being delivered again.
  pending.pop_back();
  const Value result = get_member(request, "result");
  const Value event = make_object(BorrowedPairs{{"target", request}, {"type", Value::string("success")}});
  // The upgrade handler runs before the success handler and has the request's result as its this
  // value, while the success handler has the request itself. Both get the same event object, so a
  // property set by the first is seen by the second.
  if (!not_open) call_handler(vm, ops, get_member(request, "onupgradeneeded"), result, event);
  call_handler(vm, ops, get_member(request, "onsuccess"), request, event);
}

// Takes one event off the front, then calls the target's "on" handler before its listener array.
// The event is moved out and popped first, because a handler may append to the same queue.
void deliver_target_event(Vm& vm, std::span<const Op> ops) {
  auto& queue = host_event_queues().MSE_PENDING;
  TargetEvent e = std::move(queue.front());
  queue.pop_front();
  // Runs before the handler and the listeners are looked up, so both lookups see the target as
  // this call leaves it.
  mse::prepare_fire(e.target, e.name);
  const Value event = make_object(BorrowedPairs{{"type", Value::string(e.name)}, {"target", e.target}});
  call_handler(vm, ops, get_member(e.target, "on" + e.name), e.target, event);
  deliver_to_listener_array(vm, ops, e.target, e.name, event);
}

// Follows the same order as deliver_target_event: pop first, then the handler property, then the
// listeners. One event object is shared by all of these calls.
void deliver_port_message(Vm& vm, std::span<const Op> ops) {
  auto& queue = host_event_queues().PORT_PENDING;
  PortMessage m = std::move(queue.front());
  queue.pop_front();
  const Value event = make_object(
      BorrowedPairs{{"type", Value::string("message")}, {"data", m.data}, {"target", m.port}});
  call_handler(vm, ops, get_member(m.port, "onmessage"), m.port, event);
  deliver_to_listener_array(vm, ops, m.port, "message", event);
}

void deliver_media_event(Vm& vm, std::span<const Op> ops) {
  auto& queue = host_event_queues().MEDIA_EVENTS;
  MediaEvent e = std::move(queue.front());
  queue.pop_front();
  // Done ahead of the document check, so the seeking flag is cleared even when there is no
  // document to deliver the event through.
  if (e.name == "seeked") set_dom_expando(e.node, "__mt_seeking", Value::boolean(false));
  const auto document = page_document(vm);
  if (!document) return;
  const Value element = Value::dom(document->doc().handle(), e.node);
  const Value event = make_object(BorrowedPairs{{"type", Value::string(e.name)}, {"target", element}});
  // The matching listeners are collected before the first call, because a listener that registers
  // or removes others would change the registry while it is being iterated.
  std::vector<Value> snapshot;
  for (const ListenerRecord& r : page_registries().EVENT_LISTENERS)
    if (listener_on(r, 0, e.node) && r.type == e.name) snapshot.push_back(r.listener);
  for (const Value& listener : snapshot) call_handler(vm, ops, listener, element, event);
}

// The source may be unset, and calling an empty std::function would throw. False tells the drain
// to try the next source.
bool try_source(const std::function<bool(Vm&, std::span<const Op>)>& source, Vm& vm, std::span<const Op> ops) {
  return source && source(vm, ops);
}

// Takes at most one event from the source. The result is true once an event was taken, even if the
// deliverer drops it for an unknown id, so the drain starts again from its first source.
template <typename Event>
bool try_events(const std::function<std::optional<std::pair<std::uint64_t, Event>>()>& next, Vm& vm,
                std::span<const Op> ops,
                void (*deliver)(Vm&, std::span<const Op>, std::uint64_t, const Event&)) {
  if (!next) return false;
  auto event = next();
  if (!event) return false;
  deliver(vm, ops, event->first, event->second);
  return true;
}

// Returns a Value of its own rather than a reference into the list, so the caller's object stays
// usable if a handler causes the entry to be erased.
std::optional<Value> registered(const std::vector<std::pair<std::uint64_t, Value>>& list, std::uint64_t id) {
  for (const auto& [entry, object] : list)
    if (entry == id) return object;
  return std::nullopt;
}

}  // namespace

void deliver_websocket_event(Vm& vm, std::span<const Op> ops, std::uint64_t id, const WsEvent& e) {
  auto& objects = host_object_registries().WS_OBJECTS;
  const auto socket = registered(objects, id);
  // An event for an id that is no longer registered is dropped, which is what happens to anything
  // arriving after the socket's close event was delivered.
  if (!socket) return;
  Value event;
  std::string_view handler;
  // Stays empty for messages and errors, which leave the socket's readyState as it is.
  std::optional<double> ready_state;
  switch (e.kind) {
    case WsEvent::Kind::Open:
      event = make_object(BorrowedPairs{{"type", Value::string("open")}, {"target", *socket}});
      handler = "onopen";
      ready_state = 1;
      break;
    case WsEvent::Kind::Message: {
      // A binary message is a Blob, or an ArrayBuffer when "binaryType" says so.
      Value data = Value::string(e.text);
      if (e.binary) {
        bytes::ByteVector payload(e.text.begin(), e.text.end());
        data = get_member(*socket, "binaryType").display_string() == "arraybuffer"
                   ? bytes::make_array_buffer(std::move(payload))
                   : web_files::make_blob(std::move(payload), "");
      }
      event = make_object(BorrowedPairs{{"type", Value::string("message")}, {"data", data}, {"target", *socket}});
      handler = "onmessage";
      break;
    }
    case WsEvent::Kind::Error:
      event = make_object(
          BorrowedPairs{{"type", Value::string("error")}, {"message", Value::string(e.text)}, {"target", *socket}});
      handler = "onerror";
      break;
    case WsEvent::Kind::Close:
      event = make_object(BorrowedPairs{{"type", Value::string("close")},
                                        {"code", Value::number(e.code)},
                                        {"reason", Value::string(e.text)},
                                        {"wasClean", Value::boolean(e.clean)},
                                        {"target", *socket}});
      handler = "onclose";
      ready_state = 3;
      break;
  }
  // Set before the handler is called, so onopen already reads 1 and onclose already reads 3.
  if (ready_state) promise_set(*socket, "readyState", Value::number(*ready_state));
  call_handler(vm, ops, get_member(*socket, handler), *socket, event);
  // Only a close goes further. The socket stays registered while onclose runs; afterwards its
  // entry is erased and the host, if it set a callback, is told to forget the id.
  if (e.kind != WsEvent::Kind::Close) return;
  std::erase_if(host_object_registries().WS_OBJECTS, [&](const auto& entry) { return entry.first == id; });
  if (const auto& forget = host_sources().forget_websocket) forget(id);
}

void deliver_worker_event(Vm& vm, std::span<const Op> ops, std::uint64_t id, const WorkerEvent& e) {
  const auto worker = registered(host_object_registries().WORKER_OBJECTS, id);
  if (!worker) return;
  switch (e.kind) {
    case WorkerEvent::Kind::Message: {
      // Worker messages travel as JSON text. Text that fails to parse still gives a message event,
      // with an empty Value as its data.
      NativeResult data = json_parse(e.text);
      const Value event = make_object(BorrowedPairs{{"type", Value::string("message")},
                                                    {"data", data ? std::move(*data) : Value()},
                                                    {"target", *worker}});
      call_handler(vm, ops, get_member(*worker, "onmessage"), *worker, event);
      deliver_to_listener_array(vm, ops, *worker, "message", event);
      return;
    }
    case WorkerEvent::Kind::Error: {
      const Value event = make_object(
          BorrowedPairs{{"type", Value::string("error")}, {"message", Value::string(e.text)}, {"target", *worker}});
      call_handler(vm, ops, get_member(*worker, "onerror"), *worker, event);
      deliver_to_listener_array(vm, ops, *worker, "error", event);
      return;
    }
    case WorkerEvent::Kind::Closed:
      // A closed worker gets no script event; only its entry and the host's record go. Later
      // events for this id then end at the lookup above.
      std::erase_if(host_object_registries().WORKER_OBJECTS, [&](const auto& entry) { return entry.first == id; });
      if (const auto& forget = host_sources().forget_worker) forget(id);
      return;
  }
}


// Empties the state held in these five places. The microtask queue, the page registries and the
// host source callbacks are not touched here.
void reset_event_loop_page_state() {
  custom_element_registries() = {};
  dom_expandos().clear();
  on_handlers().clear();
  host_event_queues() = {};
  host_object_registries() = {};
}

// Mutation observers: one job per observer (groups in order of first
// appearance), its callback later receiving the array of its records.
void Vm::flush_mutation_records(std::span<const Op>, std::vector<std::pair<Value, Value>> records) {
  struct Group {
    Value observer;
    std::vector<Value> records;
  };
  std::vector<Group> groups;
  // Objects are matched by the address of their property storage, so two observers with equal
  // contents stay apart. Values that are not objects all count as the same and share one group.
  auto same = [](const Value& a, const Value& b) {
    if (a.is_object() != b.is_object()) return false;
    return !a.is_object() || &*a.props().borrow() == &*b.props().borrow();
  };
  for (auto& [observer, record] : records) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return same(g.observer, observer); });
    // Appending keeps the groups in order of first appearance, and the iterator is reassigned
    // because the insertion may reallocate. Records for observers A, B, A give A two records and B
    // one, hence two jobs.
    if (it == groups.end()) it = groups.insert(groups.end(), Group{observer, {}});
    it->records.push_back(std::move(record));
  }
  for (Group& g : groups) {
    // An observer whose callback is not callable gets no job, and its records are discarded.
    // Nothing is called here: the jobs run when the drain takes them from the queue.
    const Value callback = get_member(g.observer, "__cb__");
    if (is_plain_callable(callback))
      queue_microtask_job(callback, Value::array(std::move(g.records)), make_promise(Value(), 0));
  }
}

namespace {
thread_local int DRAIN_DEPTH = 0;
// The steps left to the reactions of a drain after one was stopped by the limit.
constexpr std::uint64_t REACTION_GRACE_STEPS = 1'000'000;
}  // namespace

void Vm::drain_microtasks(std::span<const Op> ops) {
  // The resize depth rule spans one drain (the outermost when drains nest).
  // When the outermost drain ends, each promise rejected with no reaction that
  // still has none is reported as an error line, as browsers report it.
  struct ObserverDrain {
    ObserverDrain() {
      begin_observer_drain();
      ++DRAIN_DEPTH;
    }
    ~ObserverDrain() {
      end_observer_drain();
      // An inner drain leaves the rejections alone, since code still running in the outer one may
      // yet attach a reaction. Being in a destructor, the report is made on every return path of
      // the drain.
      if (--DRAIN_DEPTH != 0) return;
      for (const Value& reason : take_unhandled_rejections())
        push_console_line(4, "Uncaught (in promise) " + reason.display_string());
    }
    ObserverDrain(const ObserverDrain&) = delete;
    ObserverDrain& operator=(const ObserverDrain&) = delete;
  } observer_drain;
  start_task();
  // Counts microtasks only, not host events, and a nested drain starts its own count at zero.
  std::size_t jobs = 0;
  auto& queue = event_loop_registries().MICROTASKS;
  auto run_one_job = [&]() -> bool {
    if (queue.empty()) return false;
    Microtask job = std::move(queue.front());
    queue.pop_front();
    // Keeps jobs that go on queuing jobs from holding the thread forever. False makes both call
    // sites return from the drain, and whatever is still queued waits for a later one.
    if (++jobs > MAX_MICROTASKS_PER_DRAIN) return false;
    Value argument = job.args.empty() ? Value() : job.args[0];
    // A resume record is handed to the hook with its id, and the job's own promise is not settled
    // here. A missing reject flag counts as false, so the resumption is then a normal one.
    if (auto id = resume_id(job.callback)) {
      const bool reject = obj_get(job.callback, "__resume_reject__").value_or(Value()).truthy();
      if (resume_hook()) resume_hook()(*this, ops, *id, reject, std::move(argument));
      return true;
    }
    if (auto then = thenable_call(job.callback)) {
      const Value settlers[] = {then->resolve, then->reject};
      ExecResult r = call(ops, then->then, then->thenable, settlers);
      // The thenable settles through the two functions passed to it, so a normal return value is
      // ignored. Only a throw is acted on, by passing the thrown value to reject.
      if (!r) (void)call(ops, then->reject, Value(), std::span<const Value>(&r.error(), 1));
      return true;
    }
    if (is_callable(job.callback)) {
      ExecResult r = call(ops, job.callback, Value(), std::span<const Value>(&argument, 1));
      // A reaction stopped by the step limit rejects its promise with the
      // limit's error; the reactions after it get a small budget of their own,
      // so that the chain's rejection handlers run (and report it) while
      // another runaway reaction still stops soon.
      if (!r && budget.spent) budget.grant_grace(steps, REACTION_GRACE_STEPS);
      if (r) settle_promise(job.promise, true, std::move(*r));
      else settle_promise(job.promise, false, std::move(r.error()));
    } else {
      // With nothing callable to run, the argument passes straight through as the promise's
      // fulfilment value.
      settle_promise(job.promise, true, std::move(argument));
    }
    return true;
  };
  auto& page = page_registries();
  auto& hosts = host_event_queues();
  auto& sources = host_sources();
  while (true) {
    // Each turn ends by coming back here, so jobs queued by a handler run before the next host
    // event. Sources are also tried again from the top, so one that always has an event ready
    // holds back all those after it.
    if (!queue.empty()) {
      if (!run_one_job()) return;
      continue;
    }
    if (!page.MO_QUEUE.empty()) {
      std::vector<std::pair<Value, Value>> records;
      // The swap empties the shared queue before the flush, so these records are not seen twice;
      // mutations made later by the callbacks form a new batch.
      records.swap(page.MO_QUEUE);
      flush_mutation_records(ops, std::move(records));
      // A flush that queued nothing ends this drain; later sources wait.
      if (!run_one_job()) return;
      continue;
    }
    if (!page.IDB_PENDING.empty()) {
      deliver_idb(*this, ops);
      continue;
    }
    if (try_events(sources.next_websocket_event, *this, ops, &deliver_websocket_event)) continue;
    if (try_events(sources.next_worker_event, *this, ops, &deliver_worker_event)) continue;
    // The source must return false when it has nothing to deliver, because a true result restarts
    // the loop and the drain would otherwise not end.
    if (try_source(sources.deliver_fetch, *this, ops)) continue;
    if (!hosts.MSE_PENDING.empty()) {
      deliver_target_event(*this, ops);
      continue;
    }
    if (!hosts.PORT_PENDING.empty()) {
      deliver_port_message(*this, ops);
      continue;
    }
    if (!hosts.MEDIA_EVENTS.empty()) {
      deliver_media_event(*this, ops);
      continue;
    }
    if (!page.OBSERVER_QUEUE.empty()) {
      deliver_observer(*this, ops);
      continue;
    }
    return;
  }
}

}  // namespace core_js::vm
