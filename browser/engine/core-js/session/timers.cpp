// Timers and animation frames in virtual time. A timer's due time is its delay,
// absolute (there is no running clock); a frame's is the frame clock after 16 ms
// more; an interval's next due time is its previous one plus its interval. The
// drain runs entries in (due, id) order as fast as the thread can, waiting in
// real time only while fetches are in flight. The clock scripts read (now_ms)
// is moved ahead before each callback to the time it would have run at.
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/date.h"
#include "core_js/host/console.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"

namespace core_js::vm {

namespace {

// Ids grow for the life of the thread, across page loads and evaluations.
std::uint64_t& timer_id_counter() {
  thread_local std::uint64_t TIMER_ID = 1;
  return TIMER_ID;
}

std::uint64_t take_timer_id() { return timer_id_counter()++; }

// By entry id: now_ms() when the entry was queued plus its delay, the time the
// clock reads at least when its callback runs.
std::unordered_map<std::uint64_t, double>& clock_due_times() {
  thread_local std::unordered_map<std::uint64_t, double> DUE;
  return DUE;
}

// Scripts inserted with a src and fetches arrive in real time, after or between
// the drains: while any is loading the clock stays with the wall clock, so a
// loader polling for them with a time-out does not run out of time in virtual time.
bool still_loading() {
  const auto& sources = host_sources();
  if (sources.fetch_in_flight && sources.fetch_in_flight() > 0) return true;
  return !page_registries().PENDING_SCRIPTS.empty();
}

bool& inserted_scripts_first() {
  thread_local bool HELD = false;
  return HELD;
}

std::uint64_t to_u64_saturating(double d) {
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// The entry with the smallest due time, the smallest id among equals.
std::optional<Timer> take_next(std::vector<Timer>& timers) {
  if (timers.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < timers.size(); ++i) {
    const Timer& t = timers[i];
    if (t.due_ms < timers[best].due_ms || (t.due_ms == timers[best].due_ms && t.id < timers[best].id)) best = i;
  }
  Timer next = std::move(timers[best]);
  timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(best));
  return next;
}

// While fetches are in flight, an entry due later than 0 waits for them in real
// time, at most min(due, what is left of the drain's budget), delivering results
// as they come. The budget is shared by all waits of one drain: a page with
// many timers and one slow request holds the thread for 250 ms, not 250 ms per
// timer.
void wait_for_fetches(Vm& vm, std::span<const Op> ops, double due, std::chrono::milliseconds& budget) {
  auto& sources = host_sources();
  auto in_flight = [&] { return sources.fetch_in_flight ? sources.fetch_in_flight() : 0; };
  if (!(due > 0) || budget.count() <= 0 || in_flight() == 0) return;
  auto& clock = loop_clock();
  const auto wait = std::min<std::uint64_t>(to_u64_saturating(due), static_cast<std::uint64_t>(budget.count()));
  const auto start = clock.now();
  const auto deadline = start + std::chrono::milliseconds(wait);
  while (in_flight() > 0 && clock.now() < deadline) {
    if (sources.deliver_fetch && sources.deliver_fetch(vm, ops)) {
      vm.drain_microtasks(ops);
    } else {
      clock.sleep(std::chrono::milliseconds(2));
    }
  }
  budget -= std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
}

}  // namespace

std::uint64_t next_timer_id() { return timer_id_counter(); }

InsertedScriptsFirst::InsertedScriptsFirst() : outer_(inserted_scripts_first()) { inserted_scripts_first() = true; }

InsertedScriptsFirst::~InsertedScriptsFirst() { inserted_scripts_first() = outer_; }

Value timer_set(std::span<const Value> args, bool repeat) {
  Value callback = args.empty() ? Value() : args[0];
  double delay = args.size() > 1 ? args[1].to_number() : 0;
  if (!(delay > 0)) delay = 0;
  std::vector<Value> rest;
  if (args.size() > 2) rest.assign(args.begin() + 2, args.end());
  const std::uint64_t id = take_timer_id();
  std::optional<double> interval;
  if (repeat) interval = delay > 1 ? delay : 1;
  event_loop_registries().MACROTASKS.push_back(Timer{id, delay, std::move(callback), std::move(rest), interval});
  clock_due_times()[id] = now_ms() + delay;
  return Value::number(static_cast<double>(id));
}

NativeResult set_timeout_native(const Value&, std::span<const Value> args) { return timer_set(args, false); }

NativeResult set_interval_native(const Value&, std::span<const Value> args) { return timer_set(args, true); }

NativeResult request_frame_native(const Value&, std::span<const Value> args) {
  Value callback = args.empty() ? Value() : args[0];
  double& clock = page_registries().RAF_CLOCK;
  clock += 16;
  const std::uint64_t id = take_timer_id();
  event_loop_registries().MACROTASKS.push_back(
      Timer{id, clock, std::move(callback), {Value::number(clock)}, std::nullopt});
  clock_due_times()[id] = now_ms() + 16;
  return Value::number(static_cast<double>(id));
}

NativeResult cancel_timer_native(const Value&, std::span<const Value> args) {
  if (args.empty()) return Value();
  const std::uint64_t id = to_u64_saturating(args[0].to_number());
  auto& loop = event_loop_registries();
  std::erase_if(loop.MACROTASKS, [&](const Timer& t) { return t.id == id; });
  loop.CLEARED_TIMERS.insert(id);
  clock_due_times().erase(id);
  return Value();
}

void Vm::drain_timers(std::span<const Op> ops) {
  std::chrono::milliseconds budget = FETCH_WAIT_BUDGET;
  for (std::size_t ran = 0;; ++ran) {
    std::optional<Timer> entry = take_next(event_loop_registries().MACROTASKS);
    if (!entry) {
      // Entries dropped with their page leave their times behind.
      clock_due_times().clear();
      return;
    }
    // The caller runs the inserted scripts, then drains again.
    if (entry->due_ms > 0 && inserted_scripts_first() && !page_registries().PENDING_SCRIPTS.empty()) {
      event_loop_registries().MACROTASKS.push_back(std::move(*entry));
      return;
    }
    wait_for_fetches(*this, ops, entry->due_ms, budget);
    // The entry past the limit is dropped, an interval thereby ending.
    if (ran == MAX_TIMERS_PER_DRAIN) return;
    start_task();
    double clock_due = 0;
    if (auto due = clock_due_times().find(entry->id); due != clock_due_times().end()) {
      clock_due = due->second;
      clock_due_times().erase(due);
    }
    if (!still_loading()) advance_clock_to(clock_due);
    // A callback that throws is reported like an uncaught script error and the loop goes on.
    if (auto ran_ok = call(ops, entry->callback, Value(), entry->args); !ran_ok)
      push_console_line(4, "Uncaught " + ran_ok.error().display_string() + limit_where(ran_ok.error()));
    drain_microtasks(ops);
    auto& loop = event_loop_registries();
    if (entry->repeat_ms && !loop.CLEARED_TIMERS.contains(entry->id)) {
      entry->due_ms += *entry->repeat_ms;
      clock_due_times()[entry->id] = clock_due + *entry->repeat_ms;
      loop.MACROTASKS.push_back(std::move(*entry));
    }
  }
}

}  // namespace core_js::vm
