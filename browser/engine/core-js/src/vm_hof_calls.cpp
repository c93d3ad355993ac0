// Intrinsics: Function call, apply and bind, Reflect.construct, eval and the WebAssembly call.
#include "vm_hof.h"

namespace core_js::vm {

ExecResult run_call_hof(Vm&, std::span<const Op>, Hof id, Value, std::span<const Value>) {
  return hof_unsupported(id);
}

}  // namespace core_js::vm
