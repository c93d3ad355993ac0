// Intrinsics: String replacement, Object key listings and JSON.
#include "vm_hof.h"

namespace core_js::vm {

ExecResult run_text_hof(Vm&, std::span<const Op>, Hof id, Value, std::span<const Value>) {
  return hof_unsupported(id);
}

}  // namespace core_js::vm
