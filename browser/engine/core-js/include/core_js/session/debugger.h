#pragma once
// The script debugger of a thread: pause records, the merged scope of a paused
// frame, the host's commands, and the process-wide step gate on which a script
// thread parks while interactive stepping is on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/session/standalone.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Pause records (script thread)

// The pause object (reason, hitBreakpoints, callFrames[, description]) and its
// compact JSON text (reason, function[, description], scopes).
std::pair<Value, std::string> build_pause(const EnvRc& scope, std::span<const CallFrame> frames,
                                          std::string_view reason, const std::optional<Value>& exception);
// One object with every binding from `scope` up to the first function scope,
// inner names shadowing outer ones.
Value debug_merged_scope(const EnvRc& scope);
// Records a pause: hits + 1, the pause object and text replaced.
void store_pause(Value pause, std::string text);

void debug_set_enabled(bool on);
void debug_resume();
std::uint32_t debug_hits();
std::optional<std::string> debug_snapshot_json();
// "uncaught" gives 1, "all" 2, any other text 0.
void debug_set_pause_on_exceptions(std::string_view mode);
void debug_set_breakpoint(std::uint32_t line);
void debug_clear_breakpoint(std::uint32_t line);
void debug_clear_breakpoints();
// The lines and the text of the last script prepared while the debugger was on.
std::vector<std::uint32_t> debug_possible_lines();
std::string debug_script_source();
// Evaluates the expression over the merged scope of the last pause, in a
// separate run: the display text of its value, or the failure text
// ("<not paused>" without a pause). The page's queued work, host results and
// pending events are held back for that run and handed back afterwards.
std::expected<std::string, std::string> debug_eval_frame(std::string_view expression);

// The host attaches a debugger to the calling script thread (the engine bridge
// and the DevTools server do); the `__debug_*` globals of page script act only
// while one is attached and otherwise give their empty answers.
void debug_attach(bool attached);
bool debug_attached();
// The fifteen `__debug_*` natives, bound into a global name table in order.
void install_debugger_natives(Globals& globals);

// ---------------------------------------------------------------------------
// Step gate (shared by every thread of the process)

struct StepRecord {
  std::string reason;
  std::uint32_t line = 0;
  std::string function;
  std::uint64_t depth = 0;
  friend bool operator==(const StepRecord&, const StepRecord&) = default;
};
struct StepSnapshot {
  std::string pause_text;
  std::uint64_t depth = 0;
  bool parked = false;
  std::uint32_t line = 0;
};

// Longest wait of one park for a command.
inline constexpr int STEP_GATE_WAIT_SECONDS = 30;
// The monotonic clock the gate measures its waits with; empty (the default) is
// the steady clock. Tests install one that they move forward by hand.
using StepGateClock = std::function<std::chrono::steady_clock::time_point()>;
void set_step_gate_clock(StepGateClock clock);

// Script thread: records the park and gives the next step mode (0 run on, 1 over,
// 2 into, 3 out), from the replay plan or from a command; 0 after a wait of
// STEP_GATE_WAIT_SECONDS without a command or once the run is aborted.
std::uint8_t step_gate_park(std::string_view reason, std::uint32_t line, std::string_view function,
                            std::uint64_t depth, std::string pause_text);
// Any thread: "over" 1, "into" 2, "out" 3, any other text 0 (run on).
void debug_step(std::string_view command);
// Any thread: arranges a replay that parks again at step k (counted from 1).
bool debug_step_to(std::size_t k);
bool debug_step_back();
std::optional<StepSnapshot> debug_step_state();
std::vector<StepRecord> debug_step_trace();
// Script thread: interactive stepping on or off; the gate's trace and plan emptied.
void debug_set_interactive(bool on);
// Script thread, first step of every run preparation: the pending step cleared
// and the abort flag of a finished travel dropped (only while interactive).
void debug_begin_run();

}  // namespace core_js::vm
