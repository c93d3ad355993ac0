#pragma once
// Named (non-index) properties set on arrays, kept per thread beside the arrays:
// each record holds a weak reference to an array's element list and its extra
// properties in the order they were first set.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::array_props {

using value_repr::ArrayRc;
using value_repr::Value;

// Sets (replacing in place or appending) the named property of the array.
void set(const ArrayRc& array, std::string_view key, Value value);
// The named property stored for the array, if any.
std::optional<Value> get(const ArrayRc& array, std::string_view key);
// Whether the side table holds the named property for the array.
bool has(const ArrayRc& array, std::string_view key);
// The named properties stored for the array in the order they were first set
// (null when it has none); marker keys ("__proto__" and the like) included.
const value_repr::PropList* named(const ArrayRc& array);
// Whether any array on this thread was given a "__proto__" of its own.
extern thread_local bool PROTO_LINKED;
inline bool any_proto_link() { return PROTO_LINKED; }
// Drops every record (thread teardown).
void clear();
// Makes this thread's tables without changing them: the cycle collector reads
// them, so whatever collects at the thread's end makes them before itself.
void ensure_tables();

// An array's length: its element list's size, or the length set for it when
// that is larger (the elements past the list are holes that take no memory).
// set_length records a length above the list's size and drops the record
// otherwise; the list itself is left as it is.
void set_length(const ArrayRc& array, std::uint64_t length);
std::uint64_t length(const ArrayRc& array);

// Arrays whose length was made read-only (Object.defineProperty with
// writable: false): their length and elements past it stay as they are.
void fix_length(const ArrayRc& array);
bool length_fixed(const ArrayRc& array);
// Frozen arrays (Object.freeze): no element or length changes; their length is
// read-only too.
void freeze(const ArrayRc& array);
bool frozen(const ArrayRc& array);
// Sealed arrays (Object.seal, and frozen ones): no element is added or removed;
// the length may grow but not drop below the elements.
void seal(const ArrayRc& array);
bool sealed(const ArrayRc& array);
// Arrays that take no new elements (Object.preventExtensions, and sealed or
// frozen ones): writes past the elements are refused; the length is writable.
void prevent_extensions(const ArrayRc& array);
bool extensible(const ArrayRc& array);
// Whether the array has any of the marks above (fast paths leave it to the
// general code).
bool restricted(const ArrayRc& array);

// The arguments objects of calls: lists marked as such, with the function
// they belong to (their `callee`; undefined for a strict function).
void mark_arguments(const ArrayRc& array, Value callee);
bool is_arguments(const ArrayRc& array);
std::optional<Value> arguments_callee(const ArrayRc& array);

}  // namespace core_js::array_props
