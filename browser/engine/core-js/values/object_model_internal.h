#pragma once
// Per-thread state of the object model and member access.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core_js/values/array_side_table.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

struct VmThreadState {
  bool ANY_ACCESSOR = false;
  std::unordered_set<const PropList*> ACCESSOR_OBJECTS;
  std::uint32_t IC_EPOCH = 1;
  array_props::ArraySideTable<MatchMeta> MATCH_META;
};

VmThreadState& vm_thread_state();

// The members every value answers (hasOwnProperty, ...); nothing for other names.
std::optional<Value> common_member(std::string_view name);
// Member access on the host kinds.
Value get_host_member(const Value& v, std::string_view name);

// The element index that a computed key names: its number (ToNumber, no script)
// when finite, not negative and whole, so "", false and null name 0, true 1 and
// "0x2" 2.
std::optional<std::uint64_t> element_index(const Value& key);

// Registers a property list that holds an accessor or proxy key.
void register_accessor_object(const PropList* list);

// One distinct native per name that answers undefined: the members whose
// behaviour the standard library and the bindings fill in.
NativeFn placeholder_native(std::size_t index);
inline constexpr std::size_t PLACEHOLDER_COUNT = 160;

}  // namespace core_js::vm
