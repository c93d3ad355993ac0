#pragma once
// WeakMap, WeakSet, WeakRef and FinalizationRegistry (ECMAScript 24.3, 24.4,
// 26.1, 26.2) as plain objects with own native methods.
//
// DEPARTURE: values are reference counted and nothing traces them, so none of
// the four is weak: entries live until deleted, a WeakRef always gives its
// target and no cleanup callback ever runs. The collections keep their entries
// as script arrays in an own property and look keys up by object identity
// through the hashed index that Map and Set use.
#include <span>
#include <string_view>

#include "core_js/values/value_repr.h"
#include "core_js/values/vm.h"

namespace core_js::weak {

using value_repr::NativeResult;

// Inserts WeakMap, WeakSet, WeakRef and FinalizationRegistry.
void install(vm::Globals& globals);
// The WeakMap constructor object for "WeakMap", the WeakSet one for any other name.
Value global_for(std::string_view name);
// TypeError "Invalid value used as {what} key" ("weak map", "weak set").
Value key_error(std::string_view what);
// A key may be a regular expression, function, array, object or DOM node.
bool is_valid_key(const Value& v);
// Two valid keys of the same kind naming the same record: compiled pattern,
// function definition, element storage, property list or node id.
bool same_identity(const Value& a, const Value& b);

NativeResult weak_map_construct(const Value& this_value, std::span<const Value> args);
NativeResult weak_map_set(const Value& this_value, std::span<const Value> args);
NativeResult weak_map_get(const Value& this_value, std::span<const Value> args);
NativeResult weak_map_has(const Value& this_value, std::span<const Value> args);
NativeResult weak_map_delete(const Value& this_value, std::span<const Value> args);
NativeResult weak_set_construct(const Value& this_value, std::span<const Value> args);
NativeResult weak_set_add(const Value& this_value, std::span<const Value> args);
NativeResult weak_set_has(const Value& this_value, std::span<const Value> args);
NativeResult weak_set_delete(const Value& this_value, std::span<const Value> args);
NativeResult weak_ref_construct(const Value& this_value, std::span<const Value> args);
NativeResult weak_ref_deref(const Value& this_value, std::span<const Value> args);
NativeResult finalization_registry_construct(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::weak
