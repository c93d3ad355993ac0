// The budget of a script task: the counter's mark, the clock and the step cap.
#include "core_js/values/task_budget.h"

#include <algorithm>

#include "core_js/values/heap_budget.h"

namespace core_js::vm {

namespace {

// Steps until the next look at the budget, for a task that has used `used`.
std::uint64_t interval(const TaskLimits& limits, std::uint64_t used) {
  std::uint64_t n = limits.time ? CHECK_STEPS : STEP_MARK;
  if (limits.steps) n = std::min(n, *limits.steps > used ? *limits.steps - used : 0);
  return n;
}

}  // namespace

TaskLimits& thread_task_limits() {
  thread_local TaskLimits LIMITS;
  return LIMITS;
}

void TaskBudget::start(std::uint64_t& counter) {
  started = true;
  spent = false;
  by_time = false;
  in_grace = false;
  if (limits.time) deadline = std::chrono::steady_clock::now() + *limits.time;
  const std::uint64_t n = interval(limits, 0);
  // used() is done + counter: `done` starts below zero by the counter's start
  // (unsigned arithmetic wraps back at the first sum).
  counter = STEP_MARK - n;
  done = std::uint64_t{0} - counter;
}

void TaskBudget::grant_grace(std::uint64_t& counter, std::uint64_t n) {
  if (!spent) return;
  spent = false;
  in_grace = true;
  counter = STEP_MARK - std::min(n, STEP_MARK);
}

bool TaskBudget::renew(std::uint64_t& counter) {
  if (spent) return false;
  if (in_grace) {
    spent = true;
    return false;
  }
  // A run stopped by the heap budget has its counter pushed far past the mark.
  if (heap_budget().stopped || counter >= UINT64_MAX / 4) {
    spent = true;
    return false;
  }
  if (!started) {
    // An interpreter whose embedder never started a task: the steps so far
    // count, and the clock starts now.
    started = true;
    done = 0;
    if (limits.time) deadline = std::chrono::steady_clock::now() + *limits.time;
  }
  const std::uint64_t u = used(counter);
  if (limits.steps && u > *limits.steps) {
    spent = true;
    by_time = false;
    return false;
  }
  if (limits.time && std::chrono::steady_clock::now() >= deadline) {
    spent = true;
    by_time = true;
    return false;
  }
  const std::uint64_t n = interval(limits, u);
  counter = STEP_MARK - n;
  done = u - counter;
  return true;
}

}  // namespace core_js::vm
