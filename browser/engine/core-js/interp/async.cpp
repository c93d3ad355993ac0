// Async functions: the Await instruction, suspension of an async frame into a
// coroutine, its resumption from a resume job, and the blocking wait that serves
// every await that cannot suspend.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core_js/builtins/promise.h"
#include "core_js/interp/hooks.h"
#include "core_js/host/event_queues.h"
#include "run.h"

namespace core_js::vm {

namespace {

constexpr auto AWAIT_DEADLINE = std::chrono::seconds(8);
constexpr auto AWAIT_SLEEP = std::chrono::milliseconds(2);

// The event loop's drain hands resume jobs to the thread's resume hook, which
// this file installs at the first await.
void install_resume_hook() {
  thread_local bool INSTALLED = false;
  if (INSTALLED) return;
  set_resume_hook([](Vm& vm, std::span<const Op> ops, std::uint64_t id, bool reject, Value value) {
    vm.resume_coroutine(ops, static_cast<std::size_t>(id), std::move(value), reject);
  });
  INSTALLED = true;
}

// How many script fetches are in flight, as the fetch bridge reports it.
std::size_t fetches_in_flight() {
  const auto& count = host_sources().fetch_in_flight;
  return count ? count() : 0;
}

}  // namespace

// Await: the operand goes through Promise.resolve (a plain value gives a settled
// promise, a thenable one that adopts it), so every await takes at least a turn.
// The promise suspends the current async frame (with the try, finally and
// pending records of its own) when resumable awaiting is on; every other await
// blocks.
Flow Run::await_op() {
  if (awaits_in_async_generator()) return await_in_async_generator(pop());
  const Value v = promise_resolve_value(pop());
  const std::size_t depth = frames_.size();
  const bool suspend = depth > 0 && frames_.back().is_async && frames_.back().promise.has_value();
  if (suspend && resumable_await_enabled()) return suspend_async(v);
  return await_blocking(v);
}

namespace {

// Moves the records of frame depth `depth` and deeper out of `list`, in order,
// renumbered for a run whose bottom frame is that frame and whose stack starts
// at `base`.
template <class Record>
std::vector<Record> take_frame_records(std::vector<Record>& list, std::size_t depth, std::size_t base) {
  std::vector<Record> own;
  const auto first = std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.frame_depth >= depth; });
  for (auto it = first; it != list.end(); ++it) {
    Record r = std::move(*it);
    r.frame_depth -= depth - 1;
    if constexpr (requires { r.stack_depth; }) r.stack_depth = r.stack_depth > base ? r.stack_depth - base : 0;
    own.push_back(std::move(r));
  }
  list.erase(first, list.end());
  return own;
}

}  // namespace

// Moves the current async frame into a coroutine; the caller gets the frame's
// promise. A settled promise still suspends: its resume job is queued at once.
Flow Run::suspend_async(const Value& promise) {
  const std::size_t depth = frames_.size();
  CallFrame frame = std::move(frames_.back());
  frames_.pop_back();
  const std::size_t base = std::min(frame.stack_base, stack_.size());
  std::vector<Value> part(std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                          std::make_move_iterator(stack_.end()));
  cut_stack(base);
  Value result = *frame.promise;
  Coroutine co{vm_.code, std::move(part), scope_, result, std::move(frame.name), completion_, ip_ + 1};
  co.handlers = take_frame_records(handlers_, depth, base);
  co.fins = take_frame_records(fins_, depth, base);
  co.pending = take_frame_records(pending_, depth, base);
  // A finally region counts the handlers below it: those of the outer frames stay behind.
  for (FinCtx& f : co.fins) f.handler_count = f.handler_count > handlers_.size() ? f.handler_count - handlers_.size() : 0;
  const std::size_t id = vm_.stash_coroutine(std::move(co));
  install_resume_hook();
  note_promise_handled(promise);
  const int state = promise_state(promise);
  if (state != 0) {
    schedule_resume(id, promise_field(promise, "_value"), state != 1);
  } else if (const Value cbs = promise_field(promise, "_cbs"); cbs.is_array()) {
    cbs.array_data().borrow_mut()->push_back(
        make_object(BorrowedPairs{{"__resume__", Value::number(static_cast<double>(id))}}));
  }
  if (frame.ret_ip == ENTRY_RET) {
    finish_ = std::move(result);
    return Flow::Finish;
  }
  scope_ = std::move(frame.scope);
  stack_.push_back(std::move(result));
  return goto_ip(frame.ret_ip);
}

// The blocking wait: microtasks, then timers, until the promise settles, no
// fetch is in flight that could settle it, or 8 seconds have passed.
Flow Run::await_blocking(const Value& promise) {
  note_promise_handled(promise);
  const auto deadline = std::chrono::steady_clock::now() + AWAIT_DEADLINE;
  for (;;) {
    interpreter_hooks().drain_microtasks(vm_, ops_);
    if (promise_state(promise) != 0) break;
    interpreter_hooks().drain_timers(vm_, ops_);
    if (promise_state(promise) != 0) break;
    if (fetches_in_flight() == 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(AWAIT_SLEEP);
  }
  switch (promise_state(promise)) {
    case 1: return push(promise_field(promise, "_value"));
    case 2: return rethrow(promise_field(promise, "_value"));
    // Going on with undefined would run the rest of the function on a value
    // that never arrived.
    default: return raise(error_of("Error", "await: the promise did not settle"));
  }
}

std::size_t Vm::stash_coroutine(Coroutine co) {
  for (std::size_t i = 0; i < coroutines.size(); ++i) {
    if (!coroutines[i]) {
      coroutines[i] = std::move(co);
      return i;
    }
  }
  coroutines.emplace_back(std::move(co));
  return coroutines.size() - 1;
}

void Vm::resume_coroutine(std::span<const Op> ops, std::size_t id, Value value, bool rejected) {
  if (id >= coroutines.size() || !coroutines[id]) return;
  Coroutine co = std::move(*coroutines[id]);
  coroutines[id].reset();
  // A resumption is a nested run on the native stack (blocking awaits can nest
  // them), so it counts as one level of call nesting.
  if (nesting_exhausted(depth)) {
    settle_promise(co.promise, false, exc(STACK_EXCEEDED));
    return;
  }
  std::vector<CallFrame> frames;
  frames.push_back(CallFrame{co.name, co.scope, ENTRY_RET, 0, true, std::nullopt, co.promise});
  std::optional<Value> throw_value;
  if (rejected) throw_value = std::move(value);
  else co.stack.push_back(std::move(value));
  const std::span<const Op> list = co.code ? std::span<const Op>(co.code.frozen()) : top_code ? *top_code : ops;
  const bool outermost = !top_code;
  if (outermost) top_code = list;
  OpListRc saved = std::move(code);
  code = co.code;
  ++depth;
  (void)exec_inner(list, co.resume_ip, std::move(frames), std::move(co.scope), std::move(co.stack),
                   std::move(co.completion), std::move(throw_value),
                   ResumeState{std::move(co.handlers), std::move(co.fins), std::move(co.pending), std::nullopt});
  --depth;
  code = std::move(saved);
  if (outermost) top_code.reset();
}

}  // namespace core_js::vm
