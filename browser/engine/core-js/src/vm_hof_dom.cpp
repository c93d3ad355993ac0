// Intrinsics: DOM, event and stream operations.
#include "core_js/dom_bindings.h"
#include "core_js/vm_event_loop.h"
#include "vm_hof.h"

namespace core_js::vm {

std::optional<Value> dom_intrinsic_member(std::string_view name) {
  static constexpr std::pair<std::string_view, Hof> MEMBERS[] = {
      {"dispatchEvent", Hof::DispatchEvent}, {"click", Hof::ElementClick},     {"postMessage", Hof::PostMessage},
      {"remove", Hof::RemoveNode},           {"removeChild", Hof::RemoveNode}, {"appendChild", Hof::AppendChild},
      {"createElement", Hof::CreateElement},
  };
  for (const auto& [member, id] : MEMBERS)
    if (member == name) return Value::intrinsic(static_cast<std::uint8_t>(id));
  return std::nullopt;
}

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
