#pragma once
// Iterator objects that natives hand out and the one-shot listing of an
// iterable that natives use, since natives never call back into script.
//
// Array iterator: {__genarr__, __gi__, __proto_override__ (the thread's
// Iterator prototype), @@iterator, next}. List iterator: {__it_items, __it_i,
// next, @@iterator}, without a prototype. Both hold a snapshot of their values.
#include <cstdint>
#include <span>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

std::vector<Value> iterable_to_vec(const Value& v);
// A new iterator object over `items`: "__genarr__", "__gi__", "@@iterator" and "next".
Value make_array_iterator(std::vector<Value> items);

// No listing and no collection constructor holds more values than this (the
// largest array length of ECMAScript); a longer source is cut here.
inline constexpr std::uint64_t MAX_COLLECTION_VALUES = 4'294'967'295;
// A native iterator is pulled at most this many times by iterable_to_vec.
inline constexpr std::size_t MAX_NATIVE_NEXT_CALLS = 100'000;

// iterable_to_vec with its own cap on the number of values; never throws (a
// list that cannot be allocated stops where it is).
std::vector<Value> iterable_to_vec_upto(const Value& v, std::uint64_t limit);

// An array iterator that reads `array` itself (not a copy) from `position` on.
Value make_live_array_iterator(const Value& array, double position);

// A new list iterator over the values.
Value make_list_iterator(std::vector<Value> items);

// The list iterator's `next`: an iterator result from __it_items at __it_i.
NativeResult list_iterator_next(const Value& this_value, std::span<const Value> args);
// The array iterator's `next`: an iterator result from __genarr__ at __gi__;
// once past the end it answers done without moving __gi__.
NativeResult array_iterator_next(const Value& this_value, std::span<const Value> args);
// String.prototype[@@iterator]: a list iterator over the code points of the
// display text of `this`, one string each.
NativeResult string_iterator(const Value& this_value, std::span<const Value> args);
// Array.prototype.entries: an array iterator over new [index, element] pairs;
// TypeError "array method called on non-array" for other receivers.
NativeResult array_entries(const Value& this_value, std::span<const Value> args);
// Array.prototype[@@iterator] is array_iterator (core_js/values/vm.h): a list iterator over a
// copy of the elements; TypeError "array method called on non-array" for
// receivers that are not array-like.

// The natives of this module and of the function natives that member access
// hands out by group and name ("Array" "entries", "Array" "@@iterator",
// "String" "@@iterator", "Function" "toString"); null for any other member.
NativeFn collection_library_native(std::string_view group, std::string_view name);

}  // namespace core_js::vm
