#pragma once
// The script debugger inside the interpreter: the debugger registries of a
// thread (breakpoints, line tables, the pause state), the checks before each
// instruction while breakpoints or stepping are on, the pause records, the
// debugger commands, and the process-wide step gate on which a script thread
// parks while interactive stepping is on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/interp/exec.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Debugger registries of one thread

// The pending step of interactive stepping: the activation depth it was taken
// at and its mode (0 run on, 1 over, 2 into, 3 out).
struct StepRequest {
  std::uint64_t depth = 0;
  std::uint8_t mode = 0;
};
// The debugger's own state: the last recorded pause ("paused" while `pause` is
// present), the pauses counted since it was switched on, the switch and the
// pause-on-exceptions mode (0 none, 1 uncaught, 2 all).
struct DebugState {
  std::optional<Value> pause;
  std::optional<std::string> pause_text;
  std::uint32_t hits = 0;
  bool enabled = false;
  std::uint8_t pause_on_exceptions = 0;
};

// Debugger registries of one thread.
struct DebuggerRegistries {
  bool STEP_INTERACTIVE = false;
  std::set<std::size_t> LINE_IPS;
  std::map<std::size_t, std::uint32_t> LINE_AT;
  std::set<std::uint32_t> BP_LINES;
  std::set<std::size_t> BP_IPS;
  bool BP_ACTIVE = false;
  // The script recorded for the debugger.
  std::string script_source;
  std::vector<std::uint32_t> script_lines;  // sorted, each once
  StepRequest STEP;
  DebugState DEBUG_STATE;
  // The merged scope of the paused frame, for evaluation in that frame.
  std::optional<Value> DEBUG_FRAME_SCOPE;
};
DebuggerRegistries& debugger_registries();

using LineTable = std::vector<std::pair<std::size_t, std::uint32_t>>;
void debug_capture_script(std::string_view source, const LineTable& lines);
void record_line_ips(const LineTable& lines);
void record_line_at(const LineTable& lines);
// Maps each breakpoint line to the first recorded line not below it and arms the
// op indexes of those lines.
void record_bp_ips(const LineTable& lines);
// The line and breakpoint tables of one run, replaced (never merged) from its
// slice of the line table.
void record_debugger_tables(const LineTable& lines);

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
