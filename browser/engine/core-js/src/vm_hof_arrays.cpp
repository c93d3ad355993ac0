// Intrinsics: Array callbacks and their receivers (map ... findLastIndex, groupBy, Array.from, join).
#include "vm_hof.h"

namespace core_js::vm {

ExecResult run_array_hof(Vm&, std::span<const Op>, Hof id, Value, std::span<const Value>) {
  return hof_unsupported(id);
}

}  // namespace core_js::vm
