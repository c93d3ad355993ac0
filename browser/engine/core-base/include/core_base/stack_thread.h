#pragma once
// Running a piece of work on a thread of its own with a chosen stack size:
// deep but bounded recursion (script runs, parser and layout nesting under
// the sanitizers) needs more than the main thread's 8 MB, and tests of the
// depth bounds need less.
#include <cstddef>
#include <functional>

namespace core_base {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
// False when the thread cannot be started (then `work` has not run).
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace core_base
