// The interpreter's hook table and the answers of a thread without the layers
// that fill it.
#include "core_js/interp/hooks.h"

#include <string>

#include "hof.h"

namespace core_js::vm {

namespace {

void no_host_write(Vm&, std::span<const Op>, const Value&, std::string_view, const Value&) {}
// An empty result means the key is accepted: set_member_op raises only a returned value, else goes
// on to the host write.
std::optional<Value> no_data_key_error(std::string_view) { return std::nullopt; }
ExecResult no_dom_intrinsic(Vm&, std::span<const Op>, Hof id, Value, std::span<const Value>) {
  return hof_unsupported(id);
}
std::optional<Value> no_window_value(const Value&, std::string_view) { return std::nullopt; }
bool no_blob(const Value&) { return false; }
void no_drain(Vm&, std::span<const Op>) {}
std::optional<std::string> no_location(std::span<const Op>, std::size_t) { return std::nullopt; }

// delete_op pushes true whatever happens here, so script sees the delete succeed.
void no_dataset_delete(const Value&, std::string_view) {}

}  // namespace

// Built on the first call; callers share one mutable table.
InterpreterHooks& interpreter_hooks() {
  // Entries go by member order, and a swap of two with the same signature would still compile.
  static InterpreterHooks HOOKS{&no_host_write,   &no_host_write,   &no_data_key_error, &no_dom_intrinsic,
                                &no_window_value, &no_window_value, &no_blob,           &no_drain,
                                &no_drain,        &no_location,     &no_dataset_delete};
  return HOOKS;
}

}  // namespace core_js::vm
