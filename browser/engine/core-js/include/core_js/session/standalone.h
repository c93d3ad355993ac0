#pragma once
// Evaluating one source text outside any page, and the per-thread registries of
// the event loop and the script debugger that an evaluation resets.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/interp/exec.h"

namespace core_js::vm {

// Parses, hoists and compiles the source into a fresh chunk, runs it with fresh
// globals in a fresh interpreter on this thread and drains pending work. The
// result is the value of a final expression statement (undefined without one),
// "Uncaught " and the display text of an uncaught throw, or the parser's error.
// The thread's event-loop registries are saved first and put back afterwards, so
// work queued by a page on this thread survives and the evaluation's own
// leftovers never run later.
// `extend_globals`, when given, adds bindings to the fresh globals before the
// script runs (a runner's own functions such as print).
using GlobalsHook = void (*)(Globals& globals);
std::expected<Value, std::string> compile_and_run(std::string_view source, GlobalsHook extend_globals = nullptr);

// The global name table of a new script environment (boot_globals.cpp): about
// 330 names, built anew for every VM; only the Iterator prototype is shared.
Globals make_globals();

// ---------------------------------------------------------------------------
// Event-loop registries of one thread.

struct Microtask {
  Value callback;
  std::vector<Value> args;
  Value promise;  // settled with the callback's outcome; undefined when nobody waits
};
struct Timer {
  std::uint64_t id = 0;
  double due_ms = 0;
  Value callback;
  std::vector<Value> args;
  std::optional<double> repeat_ms;  // set for an interval
};
struct CeAttrChange {
  Value element;
  std::string name;
  Value old_value;
  Value new_value;
};

struct EventLoopRegistries {
  std::deque<Microtask> MICROTASKS;
  std::vector<Timer> MACROTASKS;
  std::set<std::uint64_t> CLEARED_TIMERS;
  std::uint64_t DOM_EPOCH = 0;
  std::vector<CeAttrChange> CE_ATTR_CHANGED;
  std::pair<std::uint64_t, std::uint64_t> CE_SWEEP_STATE{UINT64_MAX, UINT64_MAX};
};
EventLoopRegistries& event_loop_registries();
// The registries as a fresh run needs them: queues emptied, DOM_EPOCH 0 and the
// custom-element sweep state set so that the next sweep runs.
void reset_event_loop(EventLoopRegistries& r);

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
void debug_begin_run();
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
// Skip patterns of the injected-script runner: TOLVAR_SKIP_SCRIPT split at
// commas, each piece trimmed, empty pieces dropped; empty when unset. Read once.
namespace skip_injected_script {
const std::vector<std::string>& patterns();
// The rule for a variable value.
std::vector<std::string> patterns_from(std::string_view value);
}  // namespace skip_injected_script

}  // namespace core_js::vm
