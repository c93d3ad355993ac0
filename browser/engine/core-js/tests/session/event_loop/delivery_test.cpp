// The microtask drain's jobs and its host-event deliveries: job outcomes, resume
// jobs, mutation-record flushes, IndexedDB requests, target events, port
// messages, media events and observer deliveries, one per turn after the jobs.
#include <gtest/gtest.h>

#include <deque>

#include "loop_test_util.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"

namespace {

using namespace loop_test;

// The adjacent literals form one script. `logger` also copes with a call without an event, logging
// "undefined" as the type, and `selfLog` shows whether `this` is the event's target.
constexpr const char* DELIVERY_LOGGERS =
    "function logger(name){ return function(e){ console.log(name + ':' + String(e && e.type)); }; }"
    "selfLog = function(e){ console.log('self ' + String(this === e.target) + ' ' + e.type); };";

// A bridge poll that hands out the queued events one by one.
template <typename Event>
std::function<std::optional<std::pair<std::uint64_t, Event>>()> take_from(
    std::deque<std::pair<std::uint64_t, Event>>& events) {
  // The poll captures the deque by reference, so the deque has to stay alive for as long as the
  // poll can be called. An empty deque gives nullopt, which tells the drain that this source has
  // nothing more.
  return [&events]() -> std::optional<std::pair<std::uint64_t, Event>> {
    if (events.empty()) return std::nullopt;
    // The event is moved out before `pop_front`, which destroys the front element.
    auto e = std::move(events.front());
    events.pop_front();
    return e;
  };
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override { session_.emplace(load({DELIVERY_LOGGERS}, "<body><video id=v></video></body>")); }
  void TearDown() override { restore_real_clock_and_sources(); }
  void drain() { session_->vm.drain_microtasks(session_->chunk.ops); }
  Value g(std::string_view name) { return global(*session_, name); }
  Value obj(vm::BorrowedPairs pairs) { return vm::make_object(std::move(pairs)); }
  std::optional<vm::Session> session_;
};

TEST_F(Delivery, JobOutcomesSettleTheirPromises) {
  run(*session_, "ok = function(v){ return v + 1; }; bad = function(){ throw 'no'; };");
  // Each promise starts pending with state 0. The checks below read the settled states: 1 for
  // fulfilled and 2 for rejected.
  const Value p1 = vm::make_promise(Value(), 0), p2 = vm::make_promise(Value(), 0), p3 = vm::make_promise(Value(), 0);
  vm::queue_microtask_job(g("ok"), Value::number(1), p1);
  vm::queue_microtask_job(g("bad"), Value(), p2);
  vm::queue_microtask_job(Value::number(5), Value::string("passed"), p3);
  // A job with a promise that is not an object settles nothing.
  vm::queue_microtask_job(g("ok"), Value::number(1), Value::number(3));
  drain();
  auto state = [](const Value& p) { return vm::promise_field(p, "_state").display_string(); };
  auto value = [](const Value& p) { return vm::promise_field(p, "_value").display_string(); };
  // State and value are joined as text, so "12" means state 1 with value 2, the result of `ok` for
  // 1.
  EXPECT_EQ(state(p1) + value(p1), "12");
  EXPECT_EQ(state(p2) + value(p2), "2no");
  // The callback 5 cannot be called, so the job passes its argument on and fulfils the promise
  // with it.
  EXPECT_EQ(state(p3) + value(p3), "1passed");
}

TEST_F(Delivery, ResumeJobsGoToTheResumeHookWithoutSettling) {
  std::vector<std::string> seen;
  // An object with a numeric `__resume_id__` in place of a callback makes a job a resume job. The
  // hook gets the id, the reject flag and the value, and the flag counts as false when the object
  // does not have it.
  vm::set_resume_hook([&](vm::Vm&, std::span<const vm::Op>, std::uint64_t id, bool reject, Value v) {
    seen.push_back(std::to_string(id) + (reject ? " reject " : " resolve ") + v.display_string());
  });
  const Value p = vm::make_promise(Value(), 0);
  vm::queue_microtask_job(obj({{"__resume_id__", Value::number(3)}}), Value::string("a"), p);
  vm::queue_microtask_job(obj({{"__resume_id__", Value::number(-2)}, {"__resume_reject__", Value::boolean(true)}}),
                          Value::string("b"), p);
  // Not a number: an ordinary (non-callable) job.
  vm::queue_microtask_job(obj({{"__resume_id__", Value::string("1")}}), Value::string("c"), p);
  drain();
  // The hook captures `seen` by reference, so it is removed before that vector goes out of scope.
  vm::set_resume_hook({});
  // The negative id -2 arrives as 0, because the hook takes an unsigned id.
  EXPECT_EQ(seen, (std::vector<std::string>{"3 resolve a", "0 reject b"}));
  // All three jobs carried the same promise. It holds "c", so neither resume job had settled it
  // before the ordinary job ran.
  EXPECT_EQ(vm::promise_field(p, "_value").display_string(), "c");
}

TEST_F(Delivery, QueueCallbackSkipsWhatCannotBeCalled) {
  vm::queue_callback(Value::number(1), Value());
  EXPECT_TRUE(vm::event_loop_registries().MICROTASKS.empty());
  vm::queue_callback(g("selfLog"), Value());
  EXPECT_EQ(vm::event_loop_registries().MICROTASKS.size(), 1u);
  // The job queued here is never drained, so it is removed by hand to keep it from running later.
  vm::event_loop_registries().MICROTASKS.clear();
}

TEST_F(Delivery, MutationRecordsGroupByObserverIntoOneJobEach) {
  // The callback of `obsA` reads `records[1]`, so it works only if both of its records arrive in
  // one call.
  run(*session_,
      "obsA = { __cb__: function(records){ console.log('A ' + records.length + ' ' + records[0].n + records[1].n); } };"
      "obsB = { __cb__: function(records){ console.log('B ' + records.length + ' ' + records[0].n); } };");
  auto& mo = vm::page_registries().MO_QUEUE;
  // The records of the two observers are interleaved as A, B, A to show that grouping does not
  // depend on neighbouring entries.
  mo.push_back({g("obsA"), obj({{"n", Value::number(1)}})});
  mo.push_back({g("obsB"), obj({{"n", Value::number(2)}})});
  mo.push_back({g("obsA"), obj({{"n", Value::number(3)}})});
  vm::clear_console();
  drain();
  // A gets records 1 and 3 in one call, logged as count 2 and the joined text "13". The observers
  // run in the order of their first record.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"A 2 13", "B 1 2"}));
}

TEST_F(Delivery, AFlushThatQueuesNothingEndsTheDrain) {
  run(*session_, "port = { onmessage: selfLog };");
  // The observer's callback is a number, so flushing this record queues no job.
  vm::page_registries().MO_QUEUE.push_back({obj({{"__cb__", Value::number(1)}}), obj({})});
  vm::host_event_queues().PORT_PENDING.push_back({g("port"), Value::string("hi")});
  vm::clear_console();
  drain();
  // The flush used up this drain's turn without giving it a job to go on with, so the port message
  // stays queued until the next drain.
  EXPECT_TRUE(console_texts().empty());
  drain();
  EXPECT_EQ(console_texts(), std::vector<std::string>{"self true message"});
}

TEST_F(Delivery, IndexedDbRequestsLastFirstWithUpgradeBeforeSuccess) {
  run(*session_,
      "db = { name: 'db' };"
      "reqA = { result: 1, onsuccess: function(e){ console.log('A ' + e.type + ' ' + String(this === reqA)); } };"
      "reqB = { result: db, onupgradeneeded: function(e){ console.log('B upgrade ' + e.type + ' ' + String(this === db)); },"
      "  onsuccess: function(e){ console.log('B ' + e.type); } };");
  // Requests are taken from the back of the list, so `reqB`, pushed last, is delivered first.
  auto& idb = vm::page_registries().IDB_PENDING;
  idb.push_back({g("reqA"), true});
  idb.push_back({g("reqB"), false});
  vm::clear_console();
  drain();
  // In the upgrade handler of `reqB`, `this` is the request's result, the database object, while
  // in the success handler of `reqA` it is the request itself.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"B upgrade success true", "B success", "A success true"}));
}

TEST_F(Delivery, JobsQueuedByAHostEventRunBeforeTheNextEvent) {
  run(*session_,
      "t1 = { onload: function(){ console.log('t1'); Promise.resolve().then(function(){ console.log('job'); }); } };"
      "t2 = { onload: function(){ console.log('t2'); } };");
  auto& mse = vm::host_event_queues().MSE_PENDING;
  // The event name picks the handler property, so "load" calls `onload` on each target.
  mse.push_back({g("t1"), "load"});
  mse.push_back({g("t2"), "load"});
  vm::clear_console();
  drain();
  // Only one host event is delivered per turn, and the jobs are drained again before the next one.
  // The promise callback queued by t1 therefore runs ahead of t2.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"t1", "job", "t2"}));
}

TEST_F(Delivery, ListenerArraysAreCopiedBeforeDelivery) {
  // The first listener removes the last entry of the array while the event is being delivered. The
  // second is still called because delivery works on a copy.
  run(*session_,
      "first = function(){ console.log('first'); port.__listeners_message.pop(); };"
      "second = function(e){ console.log('second ' + e.data); };"
      "port = { __listeners_message: [first, second] };");
  vm::host_event_queues().PORT_PENDING.push_back({g("port"), Value::string("d")});
  vm::clear_console();
  drain();
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"first", "second d"}));
}

TEST_F(Delivery, MediaEventsReachNodeListenersAndClearSeeking) {
  const core_dom::NodeId video = by_id(*session_, "v");
  // The flag is set first, so that the check at the end proves the event itself cleared it.
  vm::set_dom_expando(video, "__mt_seeking", Value::boolean(true));
  run(*session_, "onSeeked = logger('video');");
  listen(*session_, video, "seeked", "onSeeked");
  vm::host_event_queues().MEDIA_EVENTS.push_back({video, "seeked"});
  vm::clear_console();
  drain();
  EXPECT_EQ(console_texts(), std::vector<std::string>{"video:seeked"});
  // The expando is dereferenced, so it has to exist still: the event writes a falsy value and does
  // not erase the member.
  EXPECT_FALSE(vm::dom_expando(video, "__mt_seeking")->truthy());
}

TEST_F(Delivery, ObserverGetsOnlyStillObservedTargets) {
  const core_dom::NodeId video = by_id(*session_, "v");
  run(*session_,
      "observer = { __kind: 'ro', __observed: [], __pending: [],"
      "  __cb__: function(entries, o){ console.log('entries ' + entries.length + ' ' + String(o === observer && this === observer)); } };");
  const Value observer = g("observer");
  const Value target = Value::dom(session_->doc, video);
  // The document root is a second target that is put in the pending list but was never observed.
  const Value other = Value::dom(session_->doc, session_->doc.borrow()->root());
  // `array_data` gives the storage that the script's array uses, so pushing here changes what the
  // observer object holds.
  vm::get_member(observer, "__observed").array_data().borrow_mut()->push_back(target);
  for (const Value& t : {target, other}) vm::get_member(observer, "__pending").array_data().borrow_mut()->push_back(t);
  vm::page_registries().OBSERVER_QUEUE.push_back(observer);
  vm::clear_console();
  drain();
  // Two targets were pending and one is observed, so the callback gets one entry. The observer is
  // both `this` and the second argument.
  EXPECT_EQ(console_texts(), std::vector<std::string>{"entries 1 true"});
  // Nothing observed any more: the callback is not called, pending still emptied.
  vm::get_member(observer, "__observed").array_data().borrow_mut()->clear();
  vm::get_member(observer, "__pending").array_data().borrow_mut()->push_back(target);
  vm::page_registries().OBSERVER_QUEUE.push_back(observer);
  vm::clear_console();
  drain();
  EXPECT_TRUE(console_texts().empty());
  EXPECT_TRUE(vm::get_member(observer, "__pending").array_data().borrow()->empty());
}

TEST_F(Delivery, HostSourcesArePolledInOrderAfterTheJobs) {
  std::vector<std::string> order;
  // Each counter lets its source deliver once. Later polls find it used up and add nothing to
  // `order`.
  int ws = 1, worker = 1, fetch = 1;
  auto& s = vm::host_sources();
  // The comma expression records the call and then yields true, which tells the drain that a fetch
  // was delivered.
  s.deliver_fetch = [&](vm::Vm&, std::span<const vm::Op>) { return fetch-- > 0 && (order.push_back("fetch"), true); };
  s.next_worker_event = [&]() -> std::optional<std::pair<std::uint64_t, vm::WorkerEvent>> {
    if (worker-- <= 0) return std::nullopt;
    order.push_back("worker");
    // No worker object is registered under id 9, so the event has no receiver; only the moment of
    // the poll matters here.
    return std::pair{std::uint64_t{9}, vm::WorkerEvent{}};
  };
  s.next_websocket_event = [&]() -> std::optional<std::pair<std::uint64_t, vm::WsEvent>> {
    if (ws-- <= 0) return std::nullopt;
    order.push_back("ws");
    return std::pair{std::uint64_t{9}, vm::WsEvent{}};
  };
  // Running a script drains the queue at its end, so no separate drain is needed for the sources
  // to be polled.
  run(*session_, "queueMicrotask(function(){});");
  EXPECT_EQ(order, (std::vector<std::string>{"ws", "worker", "fetch"}));
}

TEST_F(Delivery, WebSocketReadyStateIsWrittenBeforeItsHandlerAndCloseForgets) {
  run(*session_,
      "log = function(e){ console.log(e.type + ' ' + String(this.readyState) + (e.data ? ' ' + e.data : '')"
      " + (e.code ? ' ' + e.code + ' ' + e.wasClean : '') + (e.message ? ' ' + e.message : '')); };"
      "sock = { readyState: 0, onopen: log, onmessage: log, onerror: log, onclose: log };");
  // Socket events carry only an id, and this entry ties id 5 to the script object that receives
  // them.
  vm::host_object_registries().WS_OBJECTS.push_back({5, g("sock")});
  std::vector<std::uint64_t> forgotten;
  vm::host_sources().forget_websocket = [&](std::uint64_t id) { forgotten.push_back(id); };
  using K = vm::WsEvent::Kind;
  // The list mixes in an event for the unregistered id 7 and one for id 5 after its close; both
  // have to be dropped without a log line.
  std::deque<std::pair<std::uint64_t, vm::WsEvent>> events = {
      {5, {K::Open, ""}}, {5, {K::Message, "hi"}}, {7, {K::Message, "unknown id"}}, {5, {K::Error, "bad"}},
      {5, {K::Close, "", false, 1000, true}}, {5, {K::Message, "after close"}}};
  vm::host_sources().next_websocket_event = take_from(events);
  vm::clear_console();
  drain();
  // The handlers log `this.readyState` as they find it: 1 from the open event on and 3 already
  // inside `onclose`. The last line reads as type, state 3, code 1000 and `wasClean` true.
  EXPECT_EQ(console_texts(),
            (std::vector<std::string>{"open 1", "message 1 hi", "error 1 bad", "close 3 1000 true"}));
  // The bridge is told once to forget the socket, and the object's registry entry goes as well,
  // which is why the message after the close finds no receiver.
  EXPECT_EQ(forgotten, std::vector<std::uint64_t>{5});
  EXPECT_TRUE(vm::host_object_registries().WS_OBJECTS.empty());
}

TEST_F(Delivery, WorkerMessagesParseJsonAndReachHandlerThenListeners) {
  run(*session_,
      "w = { onmessage: function(e){ console.log('on ' + (e.data === undefined ? 'undefined' : e.data.a)); },"
      "  onerror: function(e){ console.log('err ' + e.message); },"
      "  __listeners_message: [function(e){ console.log('listener ' + String(this === w)); }] };");
  vm::host_object_registries().WORKER_OBJECTS.push_back({2, g("w")});
  std::vector<std::uint64_t> forgotten;
  vm::host_sources().forget_worker = [&](std::uint64_t id) { forgotten.push_back(id); };
  using K = vm::WorkerEvent::Kind;
  // The second message is not valid JSON, and the last one follows the Closed event.
  std::deque<std::pair<std::uint64_t, vm::WorkerEvent>> events = {
      {2, {K::Message, "{\"a\":4}"}}, {2, {K::Message, "not json"}}, {2, {K::Error, "boom"}},
      {2, {K::Closed, ""}}, {2, {K::Message, "1"}}};
  vm::host_sources().next_worker_event = take_from(events);
  vm::clear_console();
  drain();
  // Text that cannot be parsed is still delivered, with `data` undefined. For each message the
  // `onmessage` handler runs before the listeners, with the worker object as `this` in the
  // listener.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"on 4", "listener true", "on undefined", "listener true",
                                                       "err boom"}));
  // Closed calls no handler but makes the bridge forget the worker, and the message after it is
  // not delivered.
  EXPECT_EQ(forgotten, std::vector<std::uint64_t>{2});
}

}  // namespace
