#pragma once
// Function objects and symbols as script sees them: Function.prototype.toString,
// the `Function` call and construct slot, the `Symbol` function with its
// per-thread counter, and the two call-back adapters through which intrinsics
// hand a way of calling script functions to code outside the interpreter.
#include <cstdint>
#include <functional>
#include <span>

#include "core_js/values/vm.h"
#include "core_js/interp/exec.h"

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

// Call-back adapters over the interpreter and the op list running when they are
// made (that list must outlive them); each runs Vm::call and passes the result
// or the thrown value on unchanged.
using ReceiverCallback = std::function<ExecResult(const Value& callee, Value this_value, std::span<const Value> args)>;
using PlainCallback = std::function<ExecResult(const Value& callee, std::span<const Value> args)>;
ReceiverCallback receiver_callback(Vm& vm, std::span<const Op> ops);
// Calls with `this` undefined.
PlainCallback plain_callback(Vm& vm, std::span<const Op> ops);

}  // namespace core_js::vm
