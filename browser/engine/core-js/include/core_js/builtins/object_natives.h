#pragma once
// Object and Proxy natives that work directly on property lists, where
// attributes, accessors, prototypes and proxies are ordinary properties with
// reserved names (`__get_`k, `__set_`k, `__enum_`k, `__nonenum_`k,
// `__nonwritable_`k, `__sealed__`, `__proxy_target__`, `__proxy_handler__`).
#include <span>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

// Object.defineProperty(object, key, descriptor): accessor parts stored as
// `__get_`/`__set_` (with `__enum_` only for `enumerable` exactly true), a
// `value` defined as a data property (enumerable only when exactly true,
// read-only only when `writable` is exactly false); `configurable` is not read.
// Only objects and functions are changed (on a function an accessor replaces a
// data property of the key and the other way round); returns the first argument.
NativeResult object_define_property(const Value& this_value, std::span<const Value> args);
// Object.assign(target, ...sources): every entry of every object source, in
// list order, internal slots and markers included, and the own enumerable
// properties of every function source, stored into an object, array or function
// target (an array target takes them as `array[key] = value` would).
NativeResult object_assign(const Value& this_value, std::span<const Value> args);
// A value stored into an array as `array[key] = value` stores it: an element
// (the list grows to it), the length, or a named property. A write the array
// refuses (frozen, not extensible, a fixed length) is a TypeError.
NativeResult set_on_array(const Value& array, const std::string& key, const Value& value);
// The TypeError of `operation` on a proxy whose revoke function was called (its
// handler is null); nothing for any other value.
std::optional<Value> revoked_proxy_refusal(const Value& v, std::string_view operation);
// Object.seal: `__sealed__` = true on an object or function argument, an
// array sealed; returns the argument.
NativeResult object_seal(const Value& this_value, std::span<const Value> args);
// Object.preventExtensions: an array takes no new elements; an object or
// function is sealed as Object.seal does; returns the argument.
NativeResult object_prevent_extensions(const Value& this_value, std::span<const Value> args);

// The natives behind the Object and Reflect functions that a proxy answers
// through its traps (the intrinsics of those functions call them for anything
// but a proxy).
NativeResult object_get_own_property_names(const Value& this_value, std::span<const Value> args);
NativeResult object_get_own_property_descriptor(const Value& this_value, std::span<const Value> args);
NativeResult object_get_prototype_of(const Value& this_value, std::span<const Value> args);
NativeResult reflect_has(const Value& this_value, std::span<const Value> args);
NativeResult reflect_own_keys(const Value& this_value, std::span<const Value> args);
NativeResult reflect_set(const Value& this_value, std::span<const Value> args);
NativeResult reflect_define_property(const Value& this_value, std::span<const Value> args);

// The own-name key filter of Object.getOwnPropertyNames: the keys whose display
// text does not begin with two underscores, in order.
std::vector<Value> own_name_filter(std::span<const Value> keys);

// The `Proxy` construct slot and Proxy.revocable.
NativeResult proxy_construct(const Value& this_value, std::span<const Value> args);
NativeResult proxy_revocable(const Value& this_value, std::span<const Value> args);

// A proxy {__proxy_target__, __proxy_handler__} over (target, handler): the
// target an object, array or bytecode function, the handler an object; else a
// thrown TypeError "Cannot create proxy with a non-object as target or handler".
NativeResult make_proxy(std::span<const Value> args);

}  // namespace core_js::vm
