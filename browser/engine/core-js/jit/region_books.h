#pragma once
// What a region run did beyond one step per op, for the books the back-edge
// hook keeps of each loop's tier runs (jit.cpp's RunBook).
#include <cstdint>

#include "core_js/jit/jit.h"

namespace core_js::jit {

struct RegionBooks {
  // The run's work beyond one step per op, in interpreter steps' worth: its
  // slow paths, less the interpreter's work that its inlined calls and
  // typed-array elements spared (so it may be negative).
  std::int64_t extra = 0;
  // The steps of an iteration cut short, which the interpreter runs again.
  std::uint64_t redone = 0;
};

// run_loop, filling in `books`.
LoopRun run_loop_booked(const JitLoop& loop, std::span<const vm::Op> running, std::optional<std::span<const vm::Op>> top,
                        core_base::FxStringMap<Value>& globals, std::uint64_t& steps, const EnvRc& scope,
                        Value completion, RegionBooks& books);

}  // namespace core_js::jit
