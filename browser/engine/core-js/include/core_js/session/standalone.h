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

#include "core_js/host/console.h"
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
// `before_teardown`, when given, is called with the result once the pending
// work has drained, before the interpreter, the globals and the chunk are let
// go: a runner that ends its process there (js-run) skips a teardown that the
// process's exit makes moot.
using ResultHook = void (*)(const std::expected<Value, std::string>& result);
std::expected<Value, std::string> compile_and_run(std::string_view source, GlobalsHook extend_globals = nullptr,
                                                  ResultHook before_teardown = nullptr);

// A stand-alone evaluation with its console output: the buffer is emptied,
// the source evaluated with compile_and_run, then every line taken out.
struct EvalOutput {
  std::expected<Value, std::string> result;
  std::vector<std::string> lines;
};
// Empties the buffer, evaluates the source with compile_and_run (and its
// `extend_globals`), then takes every line out of the buffer.
EvalOutput eval_with_output(std::string_view source, GlobalsHook extend_globals = nullptr);

// The global name table of a new script environment (session/boot_globals.cpp): about
// 330 names, built anew for every VM; only the Iterator prototype is shared.
Globals make_globals();

// ---------------------------------------------------------------------------
// Skip patterns of the injected-script runner: TOLVAR_SKIP_SCRIPT split at
// commas, each piece trimmed, empty pieces dropped; empty when unset. Read once.
namespace skip_injected_script {
const std::vector<std::string>& patterns();
// The rule for a variable value.
std::vector<std::string> patterns_from(std::string_view value);
}  // namespace skip_injected_script

}  // namespace core_js::vm

namespace core_js::boot_globals {

// isSecureContext of a document URL: true for an unparsable URL or a scheme
// other than http and ws, else true only for a loopback host.
bool is_secure_context(std::string_view document_url);

}  // namespace core_js::boot_globals
