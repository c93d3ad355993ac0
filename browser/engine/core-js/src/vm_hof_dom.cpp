// Intrinsics: DOM, event and stream operations.
#include "core_js/vm_event_loop.h"
#include "vm_hof.h"

namespace core_js::vm {

ExecResult run_dom_hof(Vm& vm, std::span<const Op> ops, Hof id, Value, std::span<const Value> args) {
  if (id == Hof::DefineElement) {
    // customElements.define(name, constructor): the definition, then a sweep that
    // upgrades the elements already in the document.
    const std::string name = args.empty() ? std::string() : args[0].display_string();
    if (define_custom_element(name, args.size() > 1 ? args[1] : Value())) vm.sweep_custom_element_upgrades(ops);
    return Value();
  }
  return hof_unsupported(id);
}

}  // namespace core_js::vm
