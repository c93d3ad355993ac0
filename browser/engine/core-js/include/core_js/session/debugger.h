#pragma once
// The script debugger as the host and page script reach it: the attach switch,
// evaluation in a paused frame and the `__debug_*` natives. Pause records,
// breakpoints and the step gate are the interpreter's (interp/debugger.h).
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

#include "core_js/interp/debugger.h"
#include "core_js/session/standalone.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// The host's debugger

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

}  // namespace core_js::vm
