#pragma once
// Per-thread state of the object model.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

// A built-in prototype object: weak, as the global table's constructors own
// it; `list` is its property list while `link` is alive, and `built_size` the
// list's length when the table was complete (a longer or shorter list means
// script stored or deleted members there).
struct BuiltinPrototype {
  static constexpr std::size_t UNKNOWN = ~std::size_t{0};
  std::string name;
  value_repr::Weak<PropList> link;
  const PropList* list = nullptr;
  std::size_t built_size = UNKNOWN;
};

struct VmThreadState {
  std::unordered_set<const PropList*> ACCESSOR_OBJECTS;
  // The built-in prototype objects, by constructor name. Entries are replaced
  // in place and never removed, so an entry keeps its address.
  std::deque<BuiltinPrototype> BUILTIN_PROTOS;
};

VmThreadState& vm_thread_state();

// Registers a property list that holds an accessor or proxy key.
void register_accessor_object(const PropList* list);
// Sets the bit of ACCESSOR_NAME_FILTER of the name of a getter or setter key
// ("__get_" + name, "__set_" + name); other keys are passed over.
void note_accessor_key(std::string_view key);

}  // namespace core_js::vm
