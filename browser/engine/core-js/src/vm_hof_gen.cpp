// Intrinsics: Generator objects and the iterator helpers.
#include "vm_hof.h"

namespace core_js::vm {

ExecResult run_gen_hof(Vm&, std::span<const Op>, Hof id, Value, std::span<const Value>) {
  return hof_unsupported(id);
}

}  // namespace core_js::vm
