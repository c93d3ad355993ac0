#pragma once
// One element list for the array natives and intrinsics, whatever their
// receiver: a real array (its own list, changed in place), a live HTML
// collection (a snapshot) or an object with a numeric own `length` (a list built
// for the call and written back to the object when the borrow ends).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::array_like {

using value_repr::ArrayRc;
using value_repr::Value;

// The longest list an array-like object is borrowed as. Longer `length` values
// are refused with RangeError "Invalid array length" instead of building a list
// that may not fit in memory.
inline constexpr std::uint64_t MAX_ARRAY_LIKE_LENGTH = std::uint64_t{1} << 26;

// A borrowed receiver; lives for one native call. Move-only: the write-back
// happens once, when the last owner is dropped.
struct ArrayRef {
  ArrayRc elements;
  std::optional<Value> source;  // the array-like object to write back to

  ArrayRef(ArrayRc list, std::optional<Value> from);
  ArrayRef(ArrayRef&& o) noexcept;
  ArrayRef& operator=(ArrayRef&&) = delete;
  ArrayRef(const ArrayRef&) = delete;
  ArrayRef& operator=(const ArrayRef&) = delete;
  // Writes the list back to `source`, when there is one.
  ~ArrayRef();
};

// The receiver's element list, or the value to throw: TypeError "array method
// called on non-array" for a receiver that is not array-like, RangeError
// "Invalid array length" for a `length` above MAX_ARRAY_LIKE_LENGTH or a list
// that cannot be allocated.
std::expected<ArrayRef, Value> array_ref(const Value& receiver);

// The element node values a live collection object currently matches. The DOM
// bindings install the query; until they do, collections borrow as empty lists.
using CollectionQuery = std::vector<Value> (*)(const Value& collection);
void set_live_collection_query(CollectionQuery query);

// Writes `elements` back to the object's own properties: keys "0" ... "m-1" set,
// every other unsigned decimal key (a leading "+" and leading zeros allowed) of m
// or more removed, then `length` set to m.
void write_back(const Value& object, std::span<const Value> elements);

// The value of an unsigned decimal key: optional "+", then digits only, fitting
// 64 bits ("05" and "+5" read as 5); nothing for any other key.
std::optional<std::uint64_t> unsigned_key_value(std::string_view key);

}  // namespace core_js::array_like
