#pragma once
// Map and Set objects: plain objects that keep their contents in one internal
// array slot (`__mapdata__`: [key, value] entry arrays; `__setdata__`: values),
// in insertion order; their methods are their prototypes' (no own members). Searches use the same-key
// rule through a hashed index once a collection is more than a few elements
// long (removal then leaves holes that readers skip: builtins/keyed_index.h);
// iterators and forEach walk the data live (entries added meanwhile are met,
// removed ones are not).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

// The same-key rule (SameValueZero): numbers compare numerically (+0 and -0 are
// one key, NaN matches NaN) and never equal a non-number; every other key uses
// the value equality (strings by content, objects by identity).
bool same_key(const Value& sought, const Value& stored);

// A new Map; `init` (unless missing, undefined or null) is listed with
// iterable_to_vec and each item gives key = item[0], value = item[1]. A key met
// again replaces its entry in place, keeping its position.
Value make_map(std::optional<Value> init = std::nullopt);

// The `Map` construct slot: make_map of the first argument when there is one.
NativeResult map_construct(const Value& this_value, std::span<const Value> args);
// The `Set` construct slot: a new Set of the first argument's values (a string
// one code point at a time), duplicates by the same-key rule dropped.
NativeResult set_construct(const Value& this_value, std::span<const Value> args);

// Map natives (this = the Map).
NativeResult map_size(const Value& this_value, std::span<const Value> args);
NativeResult map_get(const Value& this_value, std::span<const Value> args);
NativeResult map_set(const Value& this_value, std::span<const Value> args);
NativeResult map_has(const Value& this_value, std::span<const Value> args);
NativeResult map_delete(const Value& this_value, std::span<const Value> args);
NativeResult map_clear(const Value& this_value, std::span<const Value> args);
NativeResult map_keys(const Value& this_value, std::span<const Value> args);
NativeResult map_values(const Value& this_value, std::span<const Value> args);
NativeResult map_entries(const Value& this_value, std::span<const Value> args);  // also @@iterator

// Set natives (this = the Set).
NativeResult set_size(const Value& this_value, std::span<const Value> args);
NativeResult set_add(const Value& this_value, std::span<const Value> args);
NativeResult set_has(const Value& this_value, std::span<const Value> args);
NativeResult set_delete(const Value& this_value, std::span<const Value> args);
NativeResult set_clear(const Value& this_value, std::span<const Value> args);
NativeResult set_values(const Value& this_value, std::span<const Value> args);  // also keys, @@iterator
NativeResult set_entries(const Value& this_value, std::span<const Value> args);
// The `next` of the live iterators that keys, values, entries and @@iterator of
// a Map or Set hand out: elements added while they run are met, removed ones
// not yet met are skipped, and clear() moves them to the start of what comes
// next; once done they stay done.
NativeResult keyed_iterator_next(const Value& this_value, std::span<const Value> args);
// The value such an iterator's next step gives, without the result object;
// nothing once it is done.
std::optional<Value> keyed_iterator_step(const Value& iterator);
// Puts the methods of `kind` ("Map", "Set", "WeakMap" or "WeakSet") on its
// prototype object as non-enumerable members, with @@iterator the same
// function as entries (Map) or values (Set) and the @@toStringTag.
void give_collection_methods(const Value& proto, std::string_view kind);
// What such an iterator has left, at most `limit` values, pulled natively.
std::vector<Value> keyed_iterator_rest(const Value& iterator, std::uint64_t limit);

}  // namespace core_js::vm
