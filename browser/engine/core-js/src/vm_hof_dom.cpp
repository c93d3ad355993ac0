// Intrinsics: DOM, event and stream operations.
#include "vm_hof.h"

namespace core_js::vm {

ExecResult run_dom_hof(Vm&, std::span<const Op>, Hof id, Value, std::span<const Value>) {
  return hof_unsupported(id);
}

}  // namespace core_js::vm
