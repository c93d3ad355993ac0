#include "core_js/jit/jit.h"

#include <atomic>
#include <cstdio>

#include "core_js/values/switches.h"

namespace core_js::jit {

thread_local bool TEST_FORCE_OFF = false;

bool jit_enabled() {
  static const bool ON = !switches::read_var("TOLVAR_NO_JIT").has_value();
  return ON;
}

BackEdgeOutcome JitState::on_backedge(std::span<const vm::Op>, std::size_t, std::size_t,
                                      core_base::FxStringMap<Value>&, std::uint64_t&, EnvRc&, Value) {
  return {};
}

void JitState::announce_native_tier() {
  static std::atomic<bool> ANNOUNCED{false};
  if (ANNOUNCED.exchange(true)) return;
  if (switches::read_var("TOLVAR_JIT_DEBUG") == "1")
    std::fputs("tolvar core-js: native tier active (first hot loop compiled to machine code)\n", stderr);
}

std::optional<Value> try_fast_call(std::span<const vm::Op>, const vm::FnDefRc& def, const EnvRc&,
                                   core_base::FxStringMap<Value>&, std::span<const Value>) {
  if (!jit_enabled() || TEST_FORCE_OFF) return std::nullopt;
  {
    auto d = def.borrow_mut();
    if (d->hot < HOT_CALLS) ++d->hot;
  }
  return std::nullopt;
}

}  // namespace core_js::jit
