// The value layer's hook table and the answers of a thread without the layers
// that fill it.
#include "core_js/values/hooks.h"

namespace core_js::vm {

namespace {

std::optional<std::string_view> no_tag_interface(std::string_view) { return std::nullopt; }
std::vector<std::string> no_class_set(const core_dom::Document&, core_dom::NodeId) { return {}; }
Value no_host_member(const Value&, std::string_view) { return Value(); }
void no_microtask_queue(Value, Value, Value) {}
value_repr::NativeFn no_canvas_native(std::string_view) { return nullptr; }
std::vector<std::pair<std::string, std::string>> no_dataset_entries(const Value&) { return {}; }

}  // namespace

ValueHooks& value_hooks() {
  static ValueHooks HOOKS{&no_tag_interface, &no_class_set, &no_host_member, &no_microtask_queue, &no_canvas_native,
                          &no_dataset_entries};
  return HOOKS;
}

}  // namespace core_js::vm
