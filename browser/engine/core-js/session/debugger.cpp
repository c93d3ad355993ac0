// The debugger as the host and page script reach it: the attach switch of the
// thread, the captured script, evaluation in the paused frame and the fifteen
// `__debug_*` natives.
#include <cmath>

#include "core_js/values/vm.h"
#include "core_js/host/console.h"
#include "core_js/session/debugger.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/interp/debugger.h"

namespace core_js::vm {

namespace {

// The flag lives in a function-local thread_local and is handed out by reference, so debug_attach
// writes and debug_attached reads the same per-thread variable. Each thread starts detached, and
// attaching one thread leaves the others as they were.
bool& attached_flag() {
  thread_local bool DEBUG_ATTACHED = false;
  return DEBUG_ATTACHED;
}

// ---------------------------------------------------------------------------
// Evaluation in the paused frame

// Holds back, for the life of the hold, everything of the page that a drain in
// a separate run would otherwise take and run with the wrong code: the host
// result sources (fetch, WebSocket, worker), the host event queues, the
// bridge objects and the page's pending observer, IndexedDB and script queues.
// The evaluation's own leftovers are dropped when the page's are put back.
class PageWorkHold {
 public:
  // The exchanges leave freshly constructed host registries behind. The four vector members are
  // still empty when the body runs, so each swap takes the page's queue and leaves an empty one in
  // its place.
  PageWorkHold()
      : sources_(std::exchange(host_sources(), HostSources{})),
        events_(std::exchange(host_event_queues(), HostEventQueues{})),
        objects_(std::exchange(host_object_registries(), HostObjectRegistries{})) {
    PageRegistries& page = page_registries();
    mo_queue_.swap(page.MO_QUEUE);
    idb_pending_.swap(page.IDB_PENDING);
    observer_queue_.swap(page.OBSERVER_QUEUE);
    pending_scripts_.swap(page.PENDING_SCRIPTS);
  }
  // Two holds owning the same page work would both write it back, so copying is deleted; that also
  // rules out an implicit move.
  PageWorkHold(const PageWorkHold&) = delete;
  PageWorkHold& operator=(const PageWorkHold&) = delete;
  // Assigns instead of swapping, so whatever the evaluation queued is overwritten. Being a
  // destructor, it also restores the page's work when the scope is left by an exception.
  ~PageWorkHold() {
    host_sources() = std::move(sources_);
    host_event_queues() = std::move(events_);
    host_object_registries() = std::move(objects_);
    PageRegistries& page = page_registries();
    page.MO_QUEUE = std::move(mo_queue_);
    page.IDB_PENDING = std::move(idb_pending_);
    page.OBSERVER_QUEUE = std::move(observer_queue_);
    page.PENDING_SCRIPTS = std::move(pending_scripts_);
  }

 private:
  HostSources sources_;
  HostEventQueues events_;
  HostObjectRegistries objects_;
  std::vector<std::pair<Value, Value>> mo_queue_;
  std::vector<std::pair<Value, bool>> idb_pending_;
  std::vector<Value> observer_queue_;
  std::vector<Value> pending_scripts_;
};

// Without a captured scope the caller still gets an object, so the result can be used as a scope
// or have its properties read without a null check.
Value frame_scope_or_empty() {
  const auto& scope = debugger_registries().DEBUG_FRAME_SCOPE;
  return scope ? *scope : make_object(OwnedPairs{});
}

// Unlike frame_scope_native, this does not look at the attach flag, so debug_eval_frame also works
// when the host calls it on a detached thread.
NativeResult host_frame_scope(const Value&, std::span<const Value>) { return frame_scope_or_empty(); }

// The evaluation's globals reach the paused frame whether or not page script
// may use the debugger natives.
void bind_host_frame_scope(Globals& globals) {
  // The name must match the call in the source text that debug_eval_frame builds. An entry already
  // present under that name is replaced for this run.
  globals.insert_or_assign("__debug_frame_scope", Value::native(&host_frame_scope));
}

// ---------------------------------------------------------------------------
// Argument conversions of the natives

Value first(std::span<const Value> args) { return args.empty() ? Value() : args[0]; }

// A number truncated toward zero and saturated to u32; anything else 0.
std::uint32_t line_arg(std::span<const Value> args) {
  const Value v = first(args);
  if (!v.is_number()) return 0;
  const double d = v.as_number();
  // The range checks come before the cast because converting an out-of-range double to an integer
  // is undefined behaviour. So 12.9 gives 12, 0.5 and -3 give 0, and 5e9 gives 4294967295.
  if (std::isnan(d) || d <= 0) return 0;
  if (d >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(d);
}

std::string text_arg(std::span<const Value> args) { return first(args).display_string(); }

bool flag_arg(std::span<const Value> args) { return !args.empty() && args[0].truthy(); }

// ---------------------------------------------------------------------------
// The natives: each acts only while a debugger is attached to the thread.

NativeResult enable_native(const Value&, std::span<const Value>) {
  // Enabling starts a fresh session: an earlier pause and the hit count are dropped. Breakpoints
  // are not touched here.
  if (!debug_attached()) return Value();
  DebugState& state = debugger_registries().DEBUG_STATE;
  state.enabled = true;
  state.pause.reset();
  state.hits = 0;
  return Value();
}

NativeResult disable_native(const Value&, std::span<const Value>) {
  // Only the enabled flag changes; a recorded pause and the hit count stay readable until the next
  // enable or, for the pause, a resume.
  if (debug_attached()) debugger_registries().DEBUG_STATE.enabled = false;
  return Value();
}

NativeResult paused_native(const Value&, std::span<const Value>) {
  // Binding the reference is fine while the optional is empty, since it is dereferenced only once
  // both conditions hold.
  const auto& pause = debugger_registries().DEBUG_STATE.pause;
  return debug_attached() && pause ? *pause : Value::null();
}

NativeResult hits_native(const Value&, std::span<const Value>) {
  return Value::number(debug_attached() ? debug_hits() : 0);
}

NativeResult resume_native(const Value&, std::span<const Value>) {
  // Clears the recorded pause only. DEBUG_FRAME_SCOPE, which decides whether debug_eval_frame
  // accepts an expression, is separate state and is not changed here.
  if (debug_attached()) debugger_registries().DEBUG_STATE.pause.reset();
  return Value();
}

NativeResult pause_exceptions_native(const Value&, std::span<const Value> args) {
  if (debug_attached()) debug_set_pause_on_exceptions(text_arg(args));
  return Value();
}

NativeResult frame_scope_native(const Value&, std::span<const Value>) {
  return debug_attached() ? frame_scope_or_empty() : make_object(OwnedPairs{});
}

NativeResult eval_frame_native(const Value&, std::span<const Value> args) {
  // The same text debug_eval_frame returns when there is no frame scope, so script sees one answer
  // for both cases.
  if (!debug_attached()) return Value::string("<not paused>");
  auto r = debug_eval_frame(text_arg(args));
  // Result and error both reach script as a plain string; only C++ callers of debug_eval_frame can
  // tell them apart.
  return Value::string(r ? *r : r.error());
}

NativeResult set_breakpoint_native(const Value&, std::span<const Value> args) {
  if (debug_attached()) debug_set_breakpoint(line_arg(args));
  return Value();
}

NativeResult clear_breakpoint_native(const Value&, std::span<const Value> args) {
  if (debug_attached()) debug_clear_breakpoint(line_arg(args));
  return Value();
}

NativeResult clear_breakpoints_native(const Value&, std::span<const Value>) {
  if (debug_attached()) debug_clear_breakpoints();
  return Value();
}

NativeResult set_interactive_native(const Value&, std::span<const Value> args) {
  if (debug_attached()) debug_set_interactive(flag_arg(args));
  return Value();
}

NativeResult step_native(const Value&, std::span<const Value> args) {
  if (debug_attached()) debug_step(text_arg(args));
  return Value();
}

NativeResult script_source_native(const Value&, std::span<const Value>) {
  return Value::string(debug_attached() ? debug_script_source() : std::string());
}

NativeResult possible_lines_native(const Value&, std::span<const Value>) {
  // Stays empty while detached, so script gets an array in either case.
  std::vector<Value> lines;
  if (debug_attached())
    for (std::uint32_t line : debug_possible_lines()) lines.push_back(Value::number(line));
  return Value::array(std::move(lines));
}

}  // namespace

// Affects the calling thread only and leaves DEBUG_STATE alone, so an earlier pause becomes
// visible again after detaching and reattaching.
void debug_attach(bool attached) { attached_flag() = attached; }

bool debug_attached() { return attached_flag(); }

// Returns a copy, so the caller's list is unaffected by later changes to the registry.
std::vector<std::uint32_t> debug_possible_lines() { return debugger_registries().script_lines; }

std::string debug_script_source() { return debugger_registries().script_source; }

std::expected<std::string, std::string> debug_eval_frame(std::string_view expression) {
  // The test is on the captured scope, not on the attach flag; the flag is checked by
  // eval_frame_native.
  if (!debugger_registries().DEBUG_FRAME_SCOPE) return std::unexpected("<not paused>");
  // The with block makes bare names resolve against the paused frame's properties first, then
  // outward. The parentheses make the text an expression: "a + 1" becomes "return (a + 1);", while
  // a statement such as "var x" fails to parse.
  const std::string source =
      "(function(){ with(__debug_frame_scope()){ return (" + std::string(expression) + "); } })()";
  // Comes after the paused check, so a refused call leaves the console as it was.
  clear_console();
  std::expected<Value, std::string> run;
  {
    // The inner block ends the hold as soon as the run is over, so the page's queues are back
    // before the result is converted to text; run is declared outside to outlive it.
    PageWorkHold hold;
    run = compile_and_run(source, &bind_host_frame_scope);
  }
  if (!run) return std::unexpected(std::move(run.error()));
  return run->display_string();
}

// Installs the natives whatever the attach state, because each one checks the flag when called. A
// debugger can therefore attach or detach later without the globals being rebuilt.
void install_debugger_natives(Globals& globals) {
  constexpr std::pair<std::string_view, value_repr::NativeFn> NATIVES[] = {
      {"__debug_enable", &enable_native},
      {"__debug_disable", &disable_native},
      {"__debug_paused", &paused_native},
      {"__debug_hits", &hits_native},
      {"__debug_resume", &resume_native},
      {"__debug_pause_exceptions", &pause_exceptions_native},
      {"__debug_frame_scope", &frame_scope_native},
      {"__debug_eval_frame", &eval_frame_native},
      {"__debug_set_breakpoint", &set_breakpoint_native},
      {"__debug_clear_breakpoint", &clear_breakpoint_native},
      {"__debug_clear_breakpoints", &clear_breakpoints_native},
      {"__debug_set_interactive", &set_interactive_native},
      {"__debug_step", &step_native},
      {"__debug_script_source", &script_source_native},
      {"__debug_possible_lines", &possible_lines_native},
  };
  for (const auto& [name, native] : NATIVES) globals.insert_or_assign(std::string(name), Value::native(native));
}

}  // namespace core_js::vm
