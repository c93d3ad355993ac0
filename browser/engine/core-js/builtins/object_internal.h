#pragma once
// The natives of the Object constructor, Reflect and the Array constructor, and
// the array natives that reorder, cut and copy. None runs script; each takes
// the `this` value and the argument list, a missing argument reading as undefined.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

// ---- Object constructor and statics ----
// The thread's Object.prototype (held weakly), which Object.getPrototypeOf
// answers for an object without a prototype link of its own when it is called
// without Object as `this` (`var getProto = Object.getPrototypeOf`); the global
// table remembers it when it makes Object.
void remember_object_prototype(const Value& prototype);
// The descriptor of a built-in accessor of a built-in prototype (Map.prototype's
// size, RegExp.prototype's flags and source, ...): {get, set, enumerable: false,
// configurable: true}, with a getter that checks its receiver; nothing when
// `holder` is no such prototype or has no such accessor.
std::optional<Value> builtin_accessor_descriptor(const Value& holder, std::string_view key);
// Adds the names of those getters and setters ("get size") to `names`.
void add_builtin_accessor_names(std::vector<std::pair<NativeFn, std::string>>& names);
NativeResult object_construct(const Value& this_value, std::span<const Value> args);
NativeResult object_create(const Value& this_value, std::span<const Value> args);
NativeResult object_from_entries(const Value& this_value, std::span<const Value> args);
NativeResult object_get_prototype_of(const Value& this_value, std::span<const Value> args);
NativeResult object_set_prototype_of(const Value& this_value, std::span<const Value> args);
NativeResult object_is(const Value& this_value, std::span<const Value> args);
NativeResult object_has_own(const Value& this_value, std::span<const Value> args);
NativeResult object_has_own_property_static(const Value& this_value, std::span<const Value> args);
NativeResult object_get_own_property_names(const Value& this_value, std::span<const Value> args);
NativeResult object_get_own_property_descriptor(const Value& this_value, std::span<const Value> args);
NativeResult object_get_own_property_descriptors(const Value& this_value, std::span<const Value> args);
NativeResult object_define_properties(const Value& this_value, std::span<const Value> args);
NativeResult object_freeze(const Value& this_value, std::span<const Value> args);
NativeResult object_is_frozen(const Value& this_value, std::span<const Value> args);
NativeResult object_is_sealed(const Value& this_value, std::span<const Value> args);
NativeResult object_is_extensible(const Value& this_value, std::span<const Value> args);

// ---- Reflect ----
NativeResult reflect_get(const Value& this_value, std::span<const Value> args);
NativeResult reflect_has(const Value& this_value, std::span<const Value> args);
NativeResult reflect_own_keys(const Value& this_value, std::span<const Value> args);
NativeResult reflect_set(const Value& this_value, std::span<const Value> args);
NativeResult reflect_define_property(const Value& this_value, std::span<const Value> args);
NativeResult reflect_set_prototype_of(const Value& this_value, std::span<const Value> args);
NativeResult reflect_prevent_extensions(const Value& this_value, std::span<const Value> args);
NativeResult reflect_is_extensible(const Value& this_value, std::span<const Value> args);

// ---- Array constructor and natives ----
NativeResult array_is_array(const Value& this_value, std::span<const Value> args);
NativeResult array_of(const Value& this_value, std::span<const Value> args);
// One number argument: that many undefined elements (negative and NaN give
// none, above the array-like limit a RangeError "Invalid array length");
// otherwise an array of the arguments.
NativeResult array_construct(const Value& this_value, std::span<const Value> args);
NativeResult array_at(const Value& this_value, std::span<const Value> args);
NativeResult array_item(const Value& this_value, std::span<const Value> args);
NativeResult array_pop(const Value& this_value, std::span<const Value> args);
NativeResult array_shift(const Value& this_value, std::span<const Value> args);
NativeResult array_unshift(const Value& this_value, std::span<const Value> args);
NativeResult array_reverse(const Value& this_value, std::span<const Value> args);
NativeResult array_to_reversed(const Value& this_value, std::span<const Value> args);
NativeResult array_concat(const Value& this_value, std::span<const Value> args);
NativeResult array_slice(const Value& this_value, std::span<const Value> args);
NativeResult array_splice(const Value& this_value, std::span<const Value> args);
NativeResult array_to_spliced(const Value& this_value, std::span<const Value> args);
NativeResult array_flat(const Value& this_value, std::span<const Value> args);
NativeResult array_copy_within(const Value& this_value, std::span<const Value> args);
NativeResult array_values(const Value& this_value, std::span<const Value> args);
NativeResult array_keys(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
