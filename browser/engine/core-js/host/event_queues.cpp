// The queues and registries of a script thread's event loop.
#include "core_js/host/event_queues.h"

#include <thread>

#include "core_js/builtins/promise.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

namespace {

// Holds the event loop's state in function-local thread_local objects, so each script thread has
// its own set, built on first use. Accessors return references, and changes through them last for
// the life of the thread. Jobs enter through queue_microtask_job, which appends to the microtask
// list.
ResumeHook& resume_hook_slot() {
  thread_local ResumeHook HOOK;
  return HOOK;
}

}  // namespace

void set_resume_hook(ResumeHook hook) { resume_hook_slot() = std::move(hook); }

const ResumeHook& resume_hook() { return resume_hook_slot(); }

HostSources& host_sources() {
  thread_local HostSources SOURCES;
  return SOURCES;
}

LoopClock& loop_clock() {
  // The defaults read a monotonic clock, which wall clock changes do not affect, and block the
  // calling thread while sleeping.
  thread_local LoopClock CLOCK{[] { return std::chrono::steady_clock::now(); },
                               [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }};
  return CLOCK;
}

HostEventQueues& host_event_queues() {
  thread_local HostEventQueues QUEUES;
  return QUEUES;
}

HostObjectRegistries& host_object_registries() {
  thread_local HostObjectRegistries REGISTRIES;
  return REGISTRIES;
}

EventLoopRegistries& event_loop_registries() {
  thread_local EventLoopRegistries REGISTRIES;
  return REGISTRIES;
}

// Works on the registries passed in; the host queues, object registries and resume hook keep their
// contents.
void reset_event_loop(EventLoopRegistries& r) {
  r.MICROTASKS.clear();
  r.MACROTASKS.clear();
  r.CLEARED_TIMERS.clear();
  r.DOM_EPOCH = 0;
  r.CE_ATTR_CHANGED.clear();
  // Differs from the 0 at which DOM_EPOCH restarts.
  r.CE_SWEEP_STATE = {UINT64_MAX, UINT64_MAX};
}

void queue_microtask_job(Value callback, Value argument, Value promise) {
  event_loop_registries().MICROTASKS.push_back(
      Microtask{std::move(callback), {std::move(argument)}, std::move(promise)});
}

void queue_callback(Value callback, Value argument) {
  // A value that cannot be called is dropped silently, before a promise is made for it.
  if (!is_callable(callback)) return;
  queue_microtask_job(std::move(callback), std::move(argument), make_promise(Value(), 0));
}

NativeResult queue_microtask_native(const Value&, std::span<const Value> args) {
  if (!args.empty()) queue_microtask_job(args[0], Value(), make_promise(Value(), 0));
  return Value();
}

}  // namespace core_js::vm
