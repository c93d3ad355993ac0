#pragma once
// One element list for the array natives and intrinsics, whatever their
// receiver: a real array (its own list, changed in place), a live HTML
// collection or a text (a snapshot) or any other array-like object (a list built
// for the call and, for a change, written back to the object when the borrow
// ends).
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

// Whether the caller changes the list: only a borrow for writing copies the
// list back to an array-like object.
enum class Access { Read, Write };

// The receiver's element list, or the value to throw. A real array lends its
// own list; a live collection a snapshot; a string or String object its
// characters (TypeError for writing: they are read-only); another object the
// values of its index keys below ToLength of `length` (an own data property or
// native getter, else the prototype chain's), holes as undefined; any other
// value that is not null or undefined an empty list. null and undefined, a
// proxy and a `length` that is a symbol or an object with its own valueOf or
// toString (script, which does not run here) are a TypeError, a `length` above MAX_ARRAY_LIKE_LENGTH or a list that cannot be
// allocated a RangeError "Invalid array length".
std::expected<ArrayRef, Value> array_ref(const Value& receiver, Access access = Access::Write);

// Whether a value is an array, a text or an object with a `length` as array_ref
// reads it (own, native getter or prototype chain's).
bool has_length(const Value& v);

// The argument list that an array-like gives `apply`, `Reflect.apply` and
// `Reflect.construct`: a copy of its elements as array_ref reads them; a value
// that is not an object is a TypeError.
std::expected<std::vector<Value>, Value> list_from_array_like(const Value& v);

// The element node values a live collection object currently matches. The DOM
// bindings install the query; until they do, collections borrow as empty lists.
using CollectionQuery = std::vector<Value> (*)(const Value& collection);
void set_live_collection_query(CollectionQuery query);
// Whether `v` is a live collection object (its elements come from the query).
bool is_live_collection(const Value& v);

// Writes `elements` back to the object's own properties: keys "0" ... "m-1" set
// (an undefined element where no key was stays absent),
// every other unsigned decimal key (a leading "+" and leading zeros allowed) of m
// or more removed, then `length` set to m.
void write_back(const Value& object, std::span<const Value> elements);

// The value of an unsigned decimal key: optional "+", then digits only, fitting
// 64 bits ("05" and "+5" read as 5); nothing for any other key.
std::optional<std::uint64_t> unsigned_key_value(std::string_view key);

}  // namespace core_js::array_like
