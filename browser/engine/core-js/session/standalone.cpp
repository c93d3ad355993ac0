// Stand-alone evaluation of one source text, the global setup it uses and the
// thread's event-loop and debugger registries.
#include "core_js/session/standalone.h"

#include <algorithm>
#include <cmath>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/values/switches.h"

namespace core_js::vm {

EventLoopRegistries& event_loop_registries() {
  thread_local EventLoopRegistries REGISTRIES;
  return REGISTRIES;
}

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
    if (stop_lines.contains(line)) d.BP_IPS.insert(ip);
  }
  d.BP_ACTIVE = !d.BP_IPS.empty();
}

// ---------------------------------------------------------------------------
// Skip patterns

namespace skip_injected_script {

std::vector<std::string> patterns_from(std::string_view value) {
  constexpr std::string_view SPACE = " \t\n\v\f\r";
  std::vector<std::string> out;
  while (true) {
    const std::size_t comma = value.find(',');
    std::string_view piece = value.substr(0, comma);
    const std::size_t first = piece.find_first_not_of(SPACE);
    if (first != std::string_view::npos) {
      piece = piece.substr(first, piece.find_last_not_of(SPACE) - first + 1);
      out.emplace_back(piece);
    }
    if (comma == std::string_view::npos) return out;
    value.remove_prefix(comma + 1);
  }
}

const std::vector<std::string>& patterns() {
  static const std::vector<std::string> PATTERNS = [] {
    const auto value = switches::read_var("TOLVAR_SKIP_SCRIPT");
    return value ? patterns_from(*value) : std::vector<std::string>{};
  }();
  return PATTERNS;
}

}  // namespace skip_injected_script

// ---------------------------------------------------------------------------
// compile_and_run

void reset_event_loop(EventLoopRegistries& r) {
  r.MICROTASKS.clear();
  r.MACROTASKS.clear();
  r.CLEARED_TIMERS.clear();
  r.DOM_EPOCH = 0;
  r.CE_ATTR_CHANGED.clear();
  r.CE_SWEEP_STATE = {UINT64_MAX, UINT64_MAX};
}

void record_debugger_tables(const LineTable& lines) {
  auto& d = debugger_registries();
  if (d.STEP_INTERACTIVE) {
    record_line_ips(lines);
    record_line_at(lines);
  }
  if (!d.BP_LINES.empty()) {
    record_bp_ips(lines);
  } else {
    d.BP_IPS.clear();
    d.BP_ACTIVE = false;
  }
}

std::expected<Value, std::string> compile_and_run(std::string_view source, GlobalsHook extend_globals) {
  // 1. Parse; an error answers at once and touches nothing.
  auto program = parser::parse_program(source);
  if (!program) return std::unexpected(std::move(program.error()));
  // 2-4. A fresh chunk: hoisting, then the statements, the last expression
  // statement leaving its value on the stack.
  const Chunk chunk = compile_script(*program);
  // 5. The registries: saved for whoever owns this thread's work (a paused page),
  // then emptied for this run.
  EventLoopRegistries& registries = event_loop_registries();
  EventLoopRegistries saved = std::move(registries);
  registries = EventLoopRegistries{};
  reset_event_loop(registries);
  // 6. Globals and a fresh interpreter.
  std::optional<Vm> interpreter(std::in_place);
  Vm& vm = *interpreter;
  vm.globals = make_globals();
  if (extend_globals) extend_globals(vm.globals);
  // 7-9. Debugger hooks.
  debug_begin_run();
  record_debugger_tables(chunk.line_table);
  debug_capture_script(source, chunk.line_table);
  // 10. Run in a new outermost scope.
  const std::span<const Op> ops(chunk.ops);
  ExecResult run = vm.exec(ops, 0, {}, env::Env::root());
  // 11. The result is fixed before the drains.
  std::expected<Value, std::string> result =
      run ? std::expected<Value, std::string>(std::move(*run))
          : std::unexpected("Uncaught " + run.error().display_string());
  // 12. Pending work runs to quiescence; what it throws does not change the result.
  vm.drain_microtasks(ops);
  vm.drain_timers(ops);
  vm.drain_network(ops);
  vm.drain_workers(ops);
  // What this evaluation left queued is dropped; the thread's earlier work returns.
  registries = std::move(saved);
  // 13. The vm, chunk and statements go with this frame; scopes and functions
  // that only refer to each other (a closure kept in its own scope) go with a
  // cycle collection once the interpreter is gone.
  interpreter.reset();
  value_repr::collect_cycles();
  return result;
}

}  // namespace core_js::vm
