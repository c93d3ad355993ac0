// The process-wide step gate of interactive stepping: one mutex and one
// condition variable shared by the script thread that parks in it and the
// client threads (engine bridge, DevTools server) that release it, with the
// trace of parks and the replay plan of a travel back to an earlier step.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core_js/interp/debugger.h"

namespace core_js::vm {

namespace {

struct StepGateInner {
  std::deque<std::uint8_t> replay_plan;
  std::vector<StepRecord> trace;
  std::vector<std::uint8_t> mode_history;
  std::optional<std::string> pause_text;
  std::uint64_t depth = 0;
  bool go = false;
  std::uint8_t mode = 0;
  bool parked = false;
  bool abort = false;
};

struct StepGate {
  std::mutex lock;
  std::condition_variable wake;
  StepGateInner inner;
};

// The longest single condition-variable wait of a park.
constexpr std::chrono::milliseconds WAIT_SLICE{50};

StepGateClock& gate_clock() {
  static StepGateClock CLOCK;
  return CLOCK;
}

std::chrono::steady_clock::time_point step_gate_now() {
  const StepGateClock& clock = gate_clock();
  return clock ? clock() : std::chrono::steady_clock::now();
}

StepGate& step_gate() {
  static StepGate STEP_GATE;
  return STEP_GATE;
}

}  // namespace

void set_step_gate_clock(StepGateClock clock) {
  std::lock_guard held(step_gate().lock);
  gate_clock() = std::move(clock);
}

std::uint8_t step_gate_park(std::string_view reason, std::uint32_t line, std::string_view function,
                            std::uint64_t depth, std::string pause_text) {
  StepGate& gate = step_gate();
  std::unique_lock held(gate.lock);
  StepGateInner& g = gate.inner;
  if (g.abort) return 0;
  g.trace.push_back(StepRecord{std::string(reason), line, std::string(function), depth});
  g.parked = true;
  g.pause_text = std::move(pause_text);
  g.depth = depth;
  g.go = false;
  if (!g.replay_plan.empty()) {
    const std::uint8_t mode = g.replay_plan.front();
    g.replay_plan.pop_front();
    g.parked = false;
    g.mode_history.push_back(mode);
    return mode;
  }
  // A wait ends after STEP_GATE_WAIT_SECONDS by the gate's clock; a wake-up
  // before that (a command, or any other notification) allows the full time
  // again. The condition variable waits in short slices so that a test clock
  // that jumps ahead is noticed.
  const auto limit = std::chrono::seconds(STEP_GATE_WAIT_SECONDS);
  auto deadline = step_gate_now() + limit;
  for (;;) {
    if (g.go) {
      g.go = false;
      g.parked = false;
      if (!g.abort) g.mode_history.push_back(g.mode);
      return g.mode;
    }
    const auto now = step_gate_now();
    if (now >= deadline) {
      g.parked = false;
      return 0;
    }
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, WAIT_SLICE);
    if (gate.wake.wait_for(held, slice) == std::cv_status::no_timeout) deadline = step_gate_now() + limit;
  }
}

void debug_step(std::string_view command) {
  const std::uint8_t mode = command == "over" ? 1 : command == "into" ? 2 : command == "out" ? 3 : 0;
  StepGate& gate = step_gate();
  {
    std::lock_guard held(gate.lock);
    gate.inner.go = true;
    gate.inner.mode = mode;
  }
  gate.wake.notify_all();
}

bool debug_step_to(std::size_t k) {
  StepGate& gate = step_gate();
  {
    std::lock_guard held(gate.lock);
    StepGateInner& g = gate.inner;
    if (k == 0 || k > g.trace.size()) return false;
    const std::size_t keep = std::min(k - 1, g.mode_history.size());
    g.replay_plan.assign(g.mode_history.begin(), g.mode_history.begin() + static_cast<std::ptrdiff_t>(keep));
    g.mode_history.clear();
    g.trace.clear();
    g.pause_text.reset();
    g.depth = 0;
    g.abort = true;
    g.go = true;
    g.mode = 0;
  }
  gate.wake.notify_all();
  return true;
}

bool debug_step_back() {
  std::size_t records = 0;
  {
    std::lock_guard held(step_gate().lock);
    records = step_gate().inner.trace.size();
  }
  return records >= 2 && debug_step_to(records - 1);
}

std::optional<StepSnapshot> debug_step_state() {
  std::lock_guard held(step_gate().lock);
  const StepGateInner& g = step_gate().inner;
  if (!g.pause_text) return std::nullopt;
  return StepSnapshot{*g.pause_text, g.depth, g.parked, g.trace.empty() ? 0 : g.trace.back().line};
}

std::vector<StepRecord> debug_step_trace() {
  std::lock_guard held(step_gate().lock);
  return step_gate().inner.trace;
}

void debug_set_interactive(bool on) {
  debugger_registries().STEP_INTERACTIVE = on;
  StepGate& gate = step_gate();
  {
    std::lock_guard held(gate.lock);
    StepGateInner& g = gate.inner;
    g.parked = false;
    g.pause_text.reset();
    g.go = false;
    g.replay_plan.clear();
    g.trace.clear();
    // The mode history goes with the trace: a travel to step k replays the first
    // k-1 modes, which must be the modes that released those k-1 trace records.
    g.mode_history.clear();
  }
  gate.wake.notify_all();
}

void debug_begin_run() {
  auto& d = debugger_registries();
  if (!d.STEP_INTERACTIVE) return;
  d.STEP = StepRequest{};
  std::lock_guard held(step_gate().lock);
  step_gate().inner.abort = false;
}

}  // namespace core_js::vm
