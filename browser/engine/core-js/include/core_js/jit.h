#pragma once
// The switches of the JIT tiers.
namespace core_js::jit {

// Whether the JIT tiers may run: true exactly when TOLVAR_NO_JIT is unset (any
// value, even empty, turns both tiers off). Read once per process.
bool jit_enabled();

// The baseline tier's state of one interpreter; the tiers fill it in.
struct JitState {
  // The once-guard of the loop back-edge hook (ANNOUNCED): the first call in the
  // process prints "tolvar core-js: native tier active (first hot loop compiled to
  // machine code)" to standard error when TOLVAR_JIT_DEBUG is exactly "1"; every
  // later call does nothing. Called when the native tier first compiles a hot loop.
  static void announce_native_tier();
};

}  // namespace core_js::jit
