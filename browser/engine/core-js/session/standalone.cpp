// Stand-alone evaluation of one source text and the global setup it uses.
#include "core_js/session/standalone.h"

#include <algorithm>
#include <cmath>

#include "core_js/compiler/compiler.h"
#include "core_js/front/parser.h"
#include "core_js/values/switches.h"
#include "core_js/host/console.h"
#include "core_js/host/event_queues.h"
#include "core_js/interp/debugger.h"

namespace core_js::vm {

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

std::expected<Value, std::string> compile_and_run(std::string_view source, GlobalsHook extend_globals,
                                                  ResultHook before_teardown) {
  // 1-4. Parse and compile in step: each statement is compiled as soon as it is
  // parsed and dropped at once, so that a large library's syntax tree is never
  // held whole (compile_source). A fresh chunk: hoisting, then the statements,
  // the last expression statement leaving its value on the stack. An error
  // answers at once and touches nothing.
  auto compiled = compile_source(source);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  Chunk chunk = std::move(*compiled);
  // 5. The registries: saved for whoever owns this thread's work (a paused page),
  // then emptied for this run.
  EventLoopRegistries& registries = event_loop_registries();
  EventLoopRegistries saved = std::move(registries);
  registries = EventLoopRegistries{};
  reset_event_loop(registries);
  const std::size_t console_calls_before = console_call_count();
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
  vm.start_task();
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
  if (before_teardown) before_teardown(result);
  // What this evaluation left queued is dropped; the thread's earlier work
  // returns. Its console calls go too: nothing takes them (its globals have no
  // DevTools hook) and they would otherwise hold their arguments for as long as
  // the thread lives.
  registries = std::move(saved);
  drop_console_calls_from(console_calls_before);
  // 13. The vm and chunk go with this frame; scopes and functions
  // that only refer to each other (a closure kept in its own scope) go with a
  // cycle collection once the interpreter is gone.
  interpreter.reset();
  value_repr::collect_cycles();
  return result;
}

EvalOutput eval_with_output(std::string_view source, GlobalsHook extend_globals) {
  clear_console();
  EvalOutput output{compile_and_run(source, extend_globals), {}};
  for (ConsoleLine& line : console_snapshot()) output.lines.push_back(std::move(line.text));
  clear_console();
  return output;
}

}  // namespace core_js::vm
