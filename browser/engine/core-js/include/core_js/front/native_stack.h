#pragma once
// The calling thread's own (machine) stack, for code whose nesting follows its
// input: the parser, nested script runs, WebAssembly calls. Each stops with its
// own error before the stack runs out rather than crashing the process.
#include <cstddef>
#include <cstdint>

namespace core_js {

// The lowest address a frame of the calling thread may have while `reserve`
// bytes (at most a quarter of the stack) stay free below it; 0 (no floor) when
// the thread library cannot tell where the stack lies. Read once per thread.
std::uintptr_t native_stack_floor(std::size_t reserve);

// The floor nested calls keep to: a quarter of the stack, at least 128 KiB,
// stays free for the code that runs after a refused call (error texts,
// destructors) and for frames between two checks.
std::uintptr_t nested_call_floor();

// Whether the current frame lies below `floor`.
inline bool below_stack_floor(std::uintptr_t floor) {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < floor;
}

}  // namespace core_js
