#pragma once
// The budget of one script task: how long a task (a script, an event dispatch,
// a timer callback, a microtask drain, a worker message) may run before it is
// stopped, as wall-clock time, as a count of steps, or both.
//
// The step counter is the cheap clock. Every tier raises the same counter for
// the same work and compares it with one fixed mark, STEP_MARK; only when the
// counter passes the mark does it call TaskBudget::renew, which reads the clock
// and either stops the task or moves the counter back so that the mark lies
// CHECK_STEPS (or the rest of the step cap) ahead again. The hot paths thus
// never read the clock, and a tier that runs up to the mark and hands back to
// the interpreter has the interpreter look at the budget for it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace core_js::vm {

// The counter value at which the budget is looked at.
inline constexpr std::uint64_t STEP_MARK = 50'000'000;
// Steps between two looks at the clock when a time limit is set (a few
// milliseconds of interpreter work).
inline constexpr std::uint64_t CHECK_STEPS = 1'000'000;
// The step cap a fresh interpreter gets unless its thread asked for other
// limits (set_task_limits): the stand-alone evaluation's long-standing bound.
inline constexpr std::uint64_t DEFAULT_STEP_CAP = 50'000'000;
// The time limit of a page's or a worker's task. A build with AddressSanitizer
// runs script several times slower, so its tasks get proportionally longer
// (a page that finishes in time in the shipped build must not stop there).
#ifdef __SANITIZE_ADDRESS__
inline constexpr std::chrono::milliseconds PAGE_TASK_TIME{40'000};
#else
inline constexpr std::chrono::milliseconds PAGE_TASK_TIME{10'000};
#endif

// The messages of a stopped task: the step cap, the time limit.
inline constexpr std::string_view STEP_STOP_MESSAGE = "execution step limit exceeded";
inline constexpr std::string_view TIME_STOP_MESSAGE = "execution time limit exceeded";

// What a task may use; an absent limit does not apply.
struct TaskLimits {
  std::optional<std::chrono::nanoseconds> time;
  std::optional<std::uint64_t> steps = DEFAULT_STEP_CAP;
  static TaskLimits none() { return {std::nullopt, std::nullopt}; }
};

// The limits new interpreters of the calling thread start with (DEFAULT_STEP_CAP
// and no time limit until set). A runner sets them before it builds its
// interpreter (js-run's --time-limit and --step-limit).
TaskLimits& thread_task_limits();

struct TaskBudget {
  TaskLimits limits = thread_task_limits();
  // Steps charged before the counter was last moved back.
  std::uint64_t done = 0;
  std::chrono::steady_clock::time_point deadline{};
  bool started = false;
  // The task was stopped; stays so until the next start.
  bool spent = false;
  // Which limit stopped it (true: the time limit).
  bool by_time = false;
  // The task runs on grace steps after a stop: the next look stops it again.
  bool in_grace = false;

  // Starts a task: the counter is set so that it meets the mark at the first look.
  void start(std::uint64_t& counter);
  // Called when the counter has passed STEP_MARK: true when the task may go
  // on (the counter was moved back below the mark), false when it is stopped
  // (the counter stays past the mark, so every tier keeps stopping at once).
  bool renew(std::uint64_t& counter);
  // After a stop, lets the task run `n` more steps (the handlers of a stopped
  // promise reaction), with the same stop when they are spent.
  void grant_grace(std::uint64_t& counter, std::uint64_t n);
  // Steps the task has run so far.
  std::uint64_t used(std::uint64_t counter) const { return done + counter; }
  // The message of the stop.
  std::string_view stop_message() const { return by_time ? TIME_STOP_MESSAGE : STEP_STOP_MESSAGE; }
};

// Whether a thrown message is one of the budget's stops.
inline bool is_budget_stop(std::string_view message) {
  return message == STEP_STOP_MESSAGE || message == TIME_STOP_MESSAGE;
}

}  // namespace core_js::vm
