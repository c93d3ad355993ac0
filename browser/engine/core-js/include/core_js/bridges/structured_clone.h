#pragma once
// Structured clone (HTML section 2.7): a deep copy that keeps cycles and shared
// references, copies binary data and refuses functions, symbols and DOM handles.
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/values/vm.h"
#include "core_js/interp/exec.h"

namespace core_js::structured_clone {

// The most arrays and objects one clone nests; deeper input is refused rather
// than exhausting the stack.
inline constexpr std::size_t MAX_CLONE_DEPTH = 1000;

// (identity of the source's element or property storage, its clone).
using Memo = std::vector<std::pair<const void*, vm::Value>>;

vm::NativeResult clone_value(const vm::Value& value, Memo& memo);
// The native behind `structuredClone`: its first argument cloned with a fresh memo.
vm::NativeResult structured_clone_native(const vm::Value& this_value, std::span<const vm::Value> args);
void install(vm::Globals& globals);
vm::Value global_for();
// A DataCloneError whose message is `what` followed by " could not be cloned".
vm::Value clone_error(std::string_view what);

}  // namespace core_js::structured_clone
