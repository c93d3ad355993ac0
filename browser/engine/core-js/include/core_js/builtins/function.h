#pragma once
// Function objects and symbols as script sees them: Function.prototype.toString,
// the `Function` call and construct slot, the `Symbol` function with its
// per-thread counter.
#include <cstdint>
#include <span>

#include "core_js/values/vm.h"

namespace core_js::vm {

// The number of the last symbol `Symbol` made on this thread (0 before the first).
inline thread_local std::uint64_t SYMBOL_ID = 0;

// Function.prototype.toString: "function " name "(" parameters joined with ", "
// ") { }" for a bytecode function; "function () { }" for every other value. The
// body is never reproduced.
NativeResult function_to_string(const Value& this_value, std::span<const Value> args);
// The `Function` call and construct slot: a new native function that returns
// undefined (the interpreter compiles source text before it reaches this slot).
NativeResult function_slot(const Value& this_value, std::span<const Value> args);
// Symbol(description): a new symbol "@@sym:" N ":" description, N counting the
// thread's symbols from 1; no argument gives the empty description.
NativeResult symbol_call(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
