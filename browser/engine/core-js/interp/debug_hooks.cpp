// The interpreter's hooks into the script debugger of its thread: the checks
// before each instruction while breakpoints or stepping are on, the `debugger`
// statement and the exception report; the pause records they store; the host's
// debugger commands; and the debugger tables of a run.
#include "core_js/interp/debugger.h"

#include <algorithm>
#include <set>

#include "core_js/builtins/json.h"
#include "core_js/values/vm.h"
#include "run.h"

namespace core_js::vm {

// Breakpoints alone count only when record_bp_ips found a position for one in the current script,
// so a breakpoint past the script's last line does not turn the checks on.
bool debugger_watching() {
  const DebuggerRegistries& d = debugger_registries();
  return d.BP_ACTIVE || d.STEP_INTERACTIVE;
}

// ---------------------------------------------------------------------------
// Pause records

namespace {

// A copy of one scope's bindings, taken so that both pause records can be built after the scope's
// borrow has ended.
struct ScopeEntry {
  bool local = false;
  std::vector<std::pair<std::string, Value>> vars;
};

// The scopes a pause shows: from `scope` outward up to and including the first
// function scope (or the root). Iterative: the chain is walked, not recursed.
template <typename F>
void each_paused_scope(const EnvRc& scope, F&& f) {
  EnvRc current = scope;
  while (current) {
    EnvRc parent;
    bool function_scope = false;
    {
      // The borrow ends with this block, before `current` is replaced, since that may drop the
      // last reference to the scope. `f` runs under the borrow and must only read the scope.
      auto s = current.borrow();
      function_scope = s->is_function_scope;
      f(*s);
      parent = s->parent;
    }
    if (function_scope) break;
    current = std::move(parent);
  }
}

std::vector<ScopeEntry> paused_scopes(const EnvRc& scope) {
  std::vector<ScopeEntry> out;
  each_paused_scope(scope, [&](const env::Env& s) {
    ScopeEntry entry{s.is_function_scope, {}};
    for (const auto& [name, value] : s.bindings) entry.vars.emplace_back(std::string(name), value);
    // Sorting by name makes the pause text independent of the order in which the bindings were
    // made.
    std::sort(entry.vars.begin(), entry.vars.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.push_back(std::move(entry));
  });
  return out;
}

}  // namespace

// Describes one pause twice: as an object holding the variables' values, and as JSON text holding
// their display strings. Reason "step" in function f with a local x of 1 gives
// {"reason":"step","function":"f","scopes":[{"type":"local","vars":{"x":"1"}}]}.
std::pair<Value, std::string> build_pause(const EnvRc& scope, std::span<const CallFrame> frames,
                                          std::string_view reason, const std::optional<Value>& exception) {
  // The innermost frame is the last one; top-level code has no frame and shares the fallback name
  // with unnamed functions.
  std::string function = frames.empty() ? std::string() : std::string(frames.back().name.view());
  if (function.empty()) function = "(anonymous)";
  const std::vector<ScopeEntry> scopes = paused_scopes(scope);
  // The object.
  std::vector<Value> chain;
  for (const ScopeEntry& entry : scopes) {
    // Copied, not moved: the text below reads the same entries again.
    OwnedPairs vars(entry.vars.begin(), entry.vars.end());
    chain.push_back(make_object(OwnedPairs{{"type", Value::string(entry.local ? "local" : "block")},
                                           {"object", make_object(std::move(vars))}}));
  }
  const Value frame = make_object(
      OwnedPairs{{"functionName", Value::string(function)}, {"scopeChain", Value::array(std::move(chain))}});
  OwnedPairs fields{{"reason", Value::string(reason)},
                    {"hitBreakpoints", Value::array({})},
                    {"callFrames", Value::array({frame})}};
  if (exception) fields.emplace_back("description", Value::string(exception->display_string()));
  // The text.
  std::string text = "{\"reason\":" + json_quote(reason) + ",\"function\":" + json_quote(function);
  if (exception) text += ",\"description\":" + json_quote(exception->display_string());
  text += ",\"scopes\":[";
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    if (i > 0) text += ',';
    text += "{\"type\":" + json_quote(scopes[i].local ? "local" : "block") + ",\"vars\":{";
    for (std::size_t j = 0; j < scopes[i].vars.size(); ++j) {
      if (j > 0) text += ',';
      text += json_quote(scopes[i].vars[j].first) + ':' + json_quote(scopes[i].vars[j].second.display_string());
    }
    text += "}}";
  }
  text += "]}";
  return {make_object(std::move(fields)), std::move(text)};
}

// Flattens the paused scopes into one object. The walk goes outward, so the first binding found
// for a name wins, as shadowing demands: a block's x = 2 inside a function with x = 1 and y = 3
// gives x = 2, y = 3.
Value debug_merged_scope(const EnvRc& scope) {
  OwnedPairs kept;
  each_paused_scope(scope, [&](const env::Env& s) {
    for (const auto& [name, value] : s.bindings) {
      const bool seen = std::any_of(kept.begin(), kept.end(), [&](const auto& p) { return p.first == name; });
      if (!seen) kept.emplace_back(std::string(name), value);
    }
  });
  return make_object(std::move(kept));
}

// Only the latest pause is kept; `hits` still counts those it replaced.
void store_pause(Value pause, std::string text) {
  DebugState& state = debugger_registries().DEBUG_STATE;
  ++state.hits;
  state.pause = std::move(pause);
  state.pause_text = std::move(text);
}

void debug_set_enabled(bool on) {
  DebugState& state = debugger_registries().DEBUG_STATE;
  state.enabled = on;
  // Switching off leaves the last pause and the count readable; switching on, even when already
  // on, starts afresh.
  if (!on) return;
  state.pause.reset();
  state.pause_text.reset();
  state.hits = 0;
}

// Drops what the pause recorded, but keeps the hit count and any step request.
void debug_resume() {
  auto& d = debugger_registries();
  d.DEBUG_STATE.pause.reset();
  d.DEBUG_STATE.pause_text.reset();
  d.DEBUG_FRAME_SCOPE.reset();
}

std::uint32_t debug_hits() { return debugger_registries().DEBUG_STATE.hits; }

std::optional<std::string> debug_snapshot_json() { return debugger_registries().DEBUG_STATE.pause_text; }

void debug_set_pause_on_exceptions(std::string_view mode) {
  // An unknown mode string turns exception pauses off.
  debugger_registries().DEBUG_STATE.pause_on_exceptions = mode == "uncaught" ? 1 : mode == "all" ? 2 : 0;
}

// Only the wanted line is stored; it has no effect on instruction positions until record_bp_ips
// maps it for a run.
void debug_set_breakpoint(std::uint32_t line) { debugger_registries().BP_LINES.insert(line); }

void debug_clear_breakpoint(std::uint32_t line) { debugger_registries().BP_LINES.erase(line); }

// Empties the mapped positions too, so even a script already running finds no breakpoint at its
// next check.
void debug_clear_breakpoints() {
  auto& d = debugger_registries();
  d.BP_LINES.clear();
  d.BP_IPS.clear();
  d.BP_ACTIVE = false;
}

// Called by route_throw before it unwinds, so scope and frames are still those of the throw. The
// pause is only recorded; execution does not park here.
void debugger_on_throw(const EnvRc& scope, std::span<const CallFrame> frames, const Value& thrown, bool uncaught) {
  auto& d = debugger_registries();
  const std::uint8_t mode = d.DEBUG_STATE.pause_on_exceptions;
  if (mode != 2 && !(mode == 1 && uncaught)) return;
  auto [pause, text] = build_pause(scope, frames, uncaught ? "uncaught exception" : "exception", thrown);
  d.DEBUG_FRAME_SCOPE = debug_merged_scope(scope);
  store_pause(std::move(pause), std::move(text));
}

// ---------------------------------------------------------------------------
// Interpreter hooks

void Run::debug_pause(std::string_view reason, std::uint32_t line, std::uint64_t depth, bool statement) {
  auto& d = debugger_registries();
  auto [pause, text] = build_pause(scope_, frames_, reason, std::nullopt);
  d.DEBUG_FRAME_SCOPE = debug_merged_scope(scope_);
  // The text is copied because the step gate below takes it as well.
  store_pause(std::move(pause), text);
  if (!d.STEP_INTERACTIVE) {
    // A pause without interactive stepping is only recorded.
    if (!statement) d.STEP = StepRequest{};
    return;
  }
  const std::string function = frames_.empty() ? std::string() : std::string(frames_.back().name.view());
  const std::uint8_t mode = step_gate_park(reason, line, function, depth, std::move(text));
  // The depth of this pause becomes the reference for the next step; a mode outside 1 to 3 cancels
  // stepping.
  d.STEP = mode >= 1 && mode <= 3 ? StepRequest{depth, mode} : StepRequest{};
}

// Runs before the instruction at ip_ executes, so a pause shows the state ahead of it.
void Run::debug_loop_top() {
  const auto& d = debugger_registries();
  // Orders nested runs above call frames: nesting 2 with 3 frames gives 8195, and one more nested
  // run outranks it while frames stay below 4096.
  const std::uint64_t depth = static_cast<std::uint64_t>(vm_.depth) * 4096 + frames_.size();
  const auto line_at = [&] {
    auto it = d.LINE_AT.find(ip_);
    return it == d.LINE_AT.end() ? std::uint32_t{0} : it->second;
  };
  // Tested before the step request, so a position matching both pauses once, as a breakpoint.
  if (d.BP_IPS.contains(ip_)) return debug_pause("breakpoint", line_at(), depth, false);
  const StepRequest step = d.STEP;
  if (step.mode == 0 || !d.LINE_IPS.contains(ip_)) return;
  // Mode 1 skips deeper calls, mode 2 stops anywhere, mode 3 waits for a caller. From depth 8195,
  // mode 1 passes 8196 and stops at 8195, while mode 3 needs 8194 or less.
  const bool stop = (step.mode == 1 && depth <= step.depth) || step.mode == 2 || (step.mode == 3 && depth < step.depth);
  if (stop) debug_pause("step", line_at(), depth, false);
}

// Depends only on `enabled`, so it works without breakpoints or stepping; the line is passed as 0.
Flow Run::debugger_statement() {
  if (!debugger_registries().DEBUG_STATE.enabled) return Flow::Next;
  debug_pause("debuggerStatement", 0, static_cast<std::uint64_t>(vm_.depth) * 4096 + frames_.size(), true);
  return Flow::Next;
}

// Each thread has its own registries, so a host command affects only the interpreter of the thread
// that calls it.
DebuggerRegistries& debugger_registries() {
  thread_local DebuggerRegistries REGISTRIES;
  return REGISTRIES;
}

// ---------------------------------------------------------------------------
// Debugger tables

void debug_capture_script(std::string_view source, const LineTable& lines) {
  auto& d = debugger_registries();
  // The captured script is the last one prepared while the debugger was on.
  if (!d.DEBUG_STATE.enabled) return;
  d.script_source.assign(source);
  d.script_lines.clear();
  for (const auto& [ip, line] : lines) d.script_lines.push_back(line);
  std::sort(d.script_lines.begin(), d.script_lines.end());
  d.script_lines.erase(std::unique(d.script_lines.begin(), d.script_lines.end()), d.script_lines.end());
}

void record_line_ips(const LineTable& lines) {
  auto& d = debugger_registries();
  d.LINE_IPS.clear();
  for (const auto& [ip, line] : lines) d.LINE_IPS.insert(ip);
}

void record_line_at(const LineTable& lines) {
  auto& d = debugger_registries();
  d.LINE_AT.clear();
  // If a position occurs twice, its last line wins.
  for (const auto& [ip, line] : lines) d.LINE_AT.insert_or_assign(ip, line);
}

void record_bp_ips(const LineTable& lines) {
  auto& d = debugger_registries();
  std::vector<std::uint32_t> recorded;
  for (const auto& [ip, line] : lines) recorded.push_back(line);
  std::sort(recorded.begin(), recorded.end());
  std::set<std::uint32_t> stop_lines;
  for (std::uint32_t wanted : d.BP_LINES) {
    auto it = std::lower_bound(recorded.begin(), recorded.end(), wanted);
    if (it != recorded.end()) stop_lines.insert(*it);
  }
  d.BP_IPS.clear();
  for (const auto& [ip, line] : lines) {
    // A line with several recorded positions gets a stop at each of them.
    if (stop_lines.contains(line)) d.BP_IPS.insert(ip);
  }
  d.BP_ACTIVE = !d.BP_IPS.empty();
}

void record_debugger_tables(const LineTable& lines) {
  auto& d = debugger_registries();
  // The tables always describe the script about to run: an earlier script's
  // positions would let a step request left by an ended stepping session stop
  // this one at random places, and give its breakpoint pauses wrong lines.
  if (d.STEP_INTERACTIVE) record_line_ips(lines);
  else d.LINE_IPS.clear();
  // Breakpoint pauses need line numbers too, so this table is also filled without stepping.
  if (d.STEP_INTERACTIVE || !d.BP_LINES.empty()) record_line_at(lines);
  else d.LINE_AT.clear();
  if (!d.BP_LINES.empty()) {
    record_bp_ips(lines);
  } else {
    d.BP_IPS.clear();
    d.BP_ACTIVE = false;
  }
}

}  // namespace core_js::vm
