#pragma once
// The pieces of the global name table build: small value makers and the
// ECMAScript families, each inserting its names in its own order. The other
// layers add their families with the same makers.
#include <string>
#include <string_view>

#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/boot_globals.h"

namespace core_js::vm::globals_build {

inline Value fn(NativeFn f) { return Value::native(f); }
inline Value hof(Hof id) { return Value::intrinsic(static_cast<std::uint8_t>(id)); }
inline Value obj(BorrowedPairs&& pairs) { return make_object(std::move(pairs)); }
// An object with only a `__construct__` native.
inline Value ctor(NativeFn construct) { return obj({{"__construct__", fn(construct)}}); }
inline void put(Globals& g, std::string_view name, Value v) { g.insert_or_assign(std::string(name), std::move(v)); }

// The shared natives.
inline Value noop() { return fn(&noop_native); }
inline Value this_fn() { return fn(&constant::this_value); }
inline Value null_fn() { return fn(&constant::null); }
inline Value empty_array_fn() { return fn(&constant::empty_array); }
// The construct native of interfaces this thread has no implementation of yet:
// `new` gives a new empty object.
inline Value stand_in_ctor() { return ctor(&constant::empty_object); }

// ECMAScript built-ins (ecma_globals.cpp), by build step.
void put_eval(Globals& g);
void put_module_hooks(Globals& g);  // __dynamic_import__, __import_meta__
void put_promise(Globals& g);
void put_error_constructors(Globals& g);
void put_math(Globals& g);
void put_runtime_hooks(Globals& g);  // __ystar, __iterarr, __make_generator, __object_rest, __forin_keys, __accessor_key
void put_map_set(Globals& g);
void put_iterator(Globals& g);
void put_reflect_proxy_bigint_date(Globals& g);
void put_function_regexp_symbol(Globals& g);
void put_global_functions(Globals& g);
void put_string_number_boolean(Globals& g);
void put_array_object_json(Globals& g);  // with NaN and Infinity
// Gives every built-in constructor of the table its prototype object (with its
// constructor member) and registers those objects for the values of each kind;
// runs once the constructors are in the table.
void put_builtin_prototypes(Globals& g);

// Date.now: the wall-clock time in milliseconds.
NativeResult date_now(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm::globals_build
