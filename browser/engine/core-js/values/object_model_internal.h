#pragma once
// Per-thread state of the object model.
#include <cstdint>
#include <unordered_set>

#include "core_js/values/vm.h"

namespace core_js::vm {

struct VmThreadState {
  bool ANY_ACCESSOR = false;
  std::unordered_set<const PropList*> ACCESSOR_OBJECTS;
  std::uint32_t IC_EPOCH = 1;
};

VmThreadState& vm_thread_state();

// Registers a property list that holds an accessor or proxy key.
void register_accessor_object(const PropList* list);

}  // namespace core_js::vm
