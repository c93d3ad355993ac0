#pragma once
// Small emit helpers shared by the compilers.
#include <cstddef>
#include <string_view>

#include "core_js/compiler.h"

namespace core_js::vm::compile_detail {

inline std::size_t emit_simple(Chunk& chunk, OpCode code) { return chunk.emit(Op::simple(code)); }

// A forward jump (Jump, JumpIfFalse, JumpIfNotNullish, PushHandler, PushFinally)
// with target 0, to be patched once the target is known.
inline std::size_t emit_forward(Chunk& chunk, OpCode code) { return chunk.emit(Op::jump(code, 0)); }

// Overwrites the op at `at` with the same variant carrying `target`.
inline void patch(Chunk& chunk, std::size_t at, std::size_t target) {
  chunk.ops[at] = Op::jump(chunk.ops[at].code(), target);
}
inline void patch_here(Chunk& chunk, std::size_t at) { patch(chunk, at, chunk.ops.size()); }

inline void emit_variable(Chunk& chunk, OpCode code, std::string_view name) {
  chunk.emit(Op::variable(code, RcStr(name), 0));
}
inline void emit_named(Chunk& chunk, OpCode code, std::string_view name) {
  chunk.emit(Op::named(code, RcStr(name)));
}

// A script's compilation starts (emit_hoist): resets the per-thread count of ops
// emitted for finally copies at break and continue.
void begin_script(const Chunk& chunk);

// Stops the process on a tree the parser never produces.
[[noreturn]] void internal_error(std::string_view what);

}  // namespace core_js::vm::compile_detail
