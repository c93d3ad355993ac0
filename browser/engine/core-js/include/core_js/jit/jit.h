#pragma once
// The switches of the JIT tiers and the seams through which the interpreter
// hands them hot loops and hot calls.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core_base/fx_hash.h"
#include "core_js/values/vm.h"

namespace core_js::jit {

using value_repr::EnvRc;
using value_repr::Value;

// Whether the JIT tiers may run: true exactly when TOLVAR_NO_JIT is unset (any
// value, even empty, turns both tiers off). Read once per process.
bool jit_enabled();

// Set on a thread to keep try_fast_call from counting or running anything.
extern thread_local bool TEST_FORCE_OFF;

// What the baseline tier did with a loop handed to it at a back edge.
struct BackEdgeOutcome {
  enum class Kind : std::uint8_t { NotTaken, Ran, Threw };
  Kind kind = Kind::NotTaken;
  Value value;  // Ran: the new completion value; Threw: the thrown value
};

// The baseline tier's state of one interpreter; the tiers fill it in.
struct JitState {
  // One counter per op position of a backward Jump; -1 marks a back edge that
  // must never be compiled.
  std::vector<std::int32_t> backedge_counters;

  // The back-edge hook: the loop from `head` to the backward Jump at `jump_ip`.
  // No tier compiles loops yet, so the interpreter always runs them itself.
  BackEdgeOutcome on_backedge(std::span<const vm::Op> ops, std::size_t head, std::size_t jump_ip,
                              core_base::FxStringMap<Value>& globals, std::uint64_t& steps, EnvRc& scope,
                              Value completion);

  // The once-guard of the loop back-edge hook (ANNOUNCED): the first call in the
  // process prints "tolvar core-js: native tier active (first hot loop compiled to
  // machine code)" to standard error when TOLVAR_JIT_DEBUG is exactly "1"; every
  // later call does nothing. Called when the native tier first compiles a hot loop.
  static void announce_native_tier();
};

// The calls of a closure counted before its fast forms are consulted.
inline constexpr std::uint32_t HOT_CALLS = 48;

// The fast call path: counts the call in the definition's `hot` (up to 48) unless
// the tiers are off; the function's result when a tier ran the whole call, else
// nothing (no tier runs calls yet). Never throws; receives no `this`.
std::optional<Value> try_fast_call(std::span<const vm::Op> ops, const vm::FnDefRc& def, const EnvRc& scope,
                                   core_base::FxStringMap<Value>& globals, std::span<const Value> args);

}  // namespace core_js::jit
