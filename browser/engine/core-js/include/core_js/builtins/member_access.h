#pragma once
// Member reads on values of the language's own kinds, without running script,
// and the natives that member access hands out: the constant natives, the
// members every value answers and one placeholder per library member that the
// standard library and the bindings fill in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

// The member of any value, without running script; undefined when absent.
Value get_member(const Value& v, std::string_view name);
// A string's length: the number of characters of its text; its byte count
// when it is all ASCII, and for a long text the count kept with the last text
// indexed by character.
std::size_t text_length(const RcStr& text);
// The code unit at position `index` as a one-unit string; undefined past the end.
Value string_unit(const RcStr& text, std::uint64_t index);
// value[key] without running script.
Value get_index(const Value& v, const Value& key);
// The built-in method that a built-in prototype object (one with a
// "__proto_kind__": Array.prototype, String.prototype, Date.prototype...) owns
// under `name` though its list does not hold it: what its kind answers there,
// unless the list holds the name, a delete removed it ("__removed_" marker) or
// the member is Object.prototype's that every object finds. A data property,
// writable, configurable and not enumerable.
std::optional<Value> kind_prototype_method(const Value& proto, std::string_view name);

// A member of a function found on it or along its prototype links: the value,
// or the getter of an accessor (undefined for an accessor with a setter only).
struct FunctionMember {
  Value value;
  bool getter = false;
};
// The links are the prototype set on a function (`__proto_override__`, by
// Object.setPrototypeOf or `f.__proto__ = p`), else the heritage of a derived
// class (`__staticbase__`); own properties and accessors come before the
// built-in members (call, apply, bind, name, length, toString, prototype).
FunctionMember function_member_lookup(const Value& f, std::string_view name);
// A function's own `name` and `length` (non-writable, non-enumerable,
// configurable) are built in until deleted. Deleting one from a script function
// leaves a "__deleted_<key>__" marker in its own list; a built-in function (a
// native or an intrinsic), which has no list, is recorded in a table of the
// thread. A property defined again on a script function answers from its own
// list like any other.
bool own_fn_prop_deleted(const PropList& props, std::string_view key);
// Whether `f` (a script function, native or intrinsic) still has its built-in
// `key` ("name" or "length") as an own property; false for other keys.
bool has_builtin_fn_prop(const Value& f, std::string_view key);
// Deletes the built-in `key` ("name" or "length") of `f`; other keys are left.
void delete_builtin_fn_prop(const Value& f, std::string_view key);
// The length of a built-in function: its parameter count as node reports it.
double builtin_function_length(const Value& f);
// The next prototype link of a function, as function_member_lookup follows it.
std::optional<Value> function_heritage(const Value& f);
// The accessor that `f.name = v` meets on a function or its prototype links:
// its setter (undefined for an accessor without one, which ignores the write);
// nothing when the write makes or changes an own data property.
std::optional<Value> function_setter_lookup(const Value& f, std::string_view name);

// Match metadata of arrays made by the regular-expression engine.
struct MatchMeta {
  Value groups;
  double index = 0;
  Value input;
};
void record_match_meta(const ArrayRc& array, MatchMeta meta);
std::optional<MatchMeta> match_meta(const ArrayRc& array);

// "map" 0 ... "findLastIndex" 13, "join" 38; 55 for any other name.
std::uint8_t hof_for(std::string_view method);
std::optional<Value> array_method(std::string_view name);

// The members every value answers (hasOwnProperty, ...); nothing for other names.
std::optional<Value> common_member(std::string_view name);

// The built-ins whose instances get their members from this file rather than
// from a prototype object (BuiltinProto): what script stores on their prototype
// objects (`Array.prototype.each = f`) is found on every value of the kind,
// through the registry of built-in prototypes (builtin_prototype_member).
// A member stored on the remembered prototype of `kind` (never an internal "__"
// key); nothing when none is stored or none is remembered.
std::optional<Value> stored_prototype_member(BuiltinProto kind, std::string_view name);
// The keys `for (k in v)` visits: v's own enumerable keys, then the enumerable
// keys of its prototype links and of the built-in prototype its chain ends at
// (what script stored there; built-in functions stored back are not
// enumerable), each key once.
std::vector<std::string> for_in_keys(const Value& v);

// The element index that a computed key names: its number (ToNumber, no script)
// when finite, not negative and whole, so "", false and null name 0, true 1 and
// "0x2" 2.
std::optional<std::uint64_t> element_index(const Value& key);

// Constant natives shared by many Web API stubs; each ignores its arguments.
namespace constant {
NativeResult undefined(const Value&, std::span<const Value>);
NativeResult null(const Value&, std::span<const Value>);
NativeResult false_(const Value&, std::span<const Value>);
NativeResult true_(const Value&, std::span<const Value>);
NativeResult zero(const Value&, std::span<const Value>);
NativeResult one(const Value&, std::span<const Value>);
NativeResult empty_string(const Value&, std::span<const Value>);
NativeResult empty_array(const Value&, std::span<const Value>);
NativeResult empty_object(const Value&, std::span<const Value>);
NativeResult this_value(const Value&, std::span<const Value>);
NativeResult promise_undefined(const Value&, std::span<const Value>);
NativeResult promise_false(const Value&, std::span<const Value>);
NativeResult promise_empty_string(const Value&, std::span<const Value>);
NativeResult promise_empty_array(const Value&, std::span<const Value>);
}  // namespace constant

// Library natives that member access hands out.
NativeResult this_text(const Value& this_value, std::span<const Value> args);  // string text of this
// "function NAME() { [native code] }" for a native, an intrinsic or a built-in
// constructor, NAME being its published name.
NativeResult native_fn_to_string(const Value& this_value, std::span<const Value> args);
// The published name of a native, an intrinsic or a built-in constructor; "" when none.
std::string_view builtin_function_name(const Value& f);
NativeResult object_value_of(const Value& this_value, std::span<const Value> args);
NativeResult object_to_string(const Value& this_value, std::span<const Value> args);
NativeResult has_own_property(const Value& this_value, std::span<const Value> args);
// Object.prototype.__defineGetter__, __defineSetter__, __lookupGetter__ and
// __lookupSetter__ (builtins/object.cpp).
NativeResult object_define_getter(const Value& this_value, std::span<const Value> args);
NativeResult object_define_setter(const Value& this_value, std::span<const Value> args);
NativeResult object_lookup_getter(const Value& this_value, std::span<const Value> args);
NativeResult object_lookup_setter(const Value& this_value, std::span<const Value> args);
// Object.prototype.isPrototypeOf: is `this` on the argument's prototype chain
// (class heritage, prototype links, interface prototypes of DOM nodes)?
NativeResult is_prototype_of(const Value& this_value, std::span<const Value> args);
NativeResult property_is_enumerable(const Value& this_value, std::span<const Value> args);
// A list iterator over a copy of the elements (builtins/iterators.cpp); script
// reaches Array.prototype[Symbol.iterator] as array_values below.
NativeResult array_iterator(const Value& this_value, std::span<const Value> args);
// Array.prototype.values, which is also Array.prototype[Symbol.iterator].
NativeResult array_values(const Value& this_value, std::span<const Value> args);

// The native of a library method named by its member, or null when the group
// has no such member. Groups: "String", "Number", "BigInt", "RegExp", "Function",
// "Array", "CSSStyleDeclaration", "DOMTokenList", "CanvasRenderingContext2D".
NativeFn library_native(std::string_view group, std::string_view name);

// One distinct native per name that answers undefined: the members whose
// behaviour the standard library and the bindings fill in.
NativeFn placeholder_native(std::size_t index);
inline constexpr std::size_t PLACEHOLDER_COUNT = 160;

}  // namespace core_js::vm
