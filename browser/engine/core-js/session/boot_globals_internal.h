#pragma once
// The pieces of the global name table build: small value makers and the table
// families, each inserting its names in its own order.
#include <string>
#include <string_view>

#include "core_js/builtins/boot_globals.h"
#include "core_js/dom/window.h"
#include "core_js/values/vm.h"
#include "core_js/interp/exec.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"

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

// ECMAScript built-ins (boot_globals_ecma.cpp), by build step.
void put_eval(Globals& g);
void put_module_hooks(Globals& g);  // __dynamic_import__, __import_meta__
void put_promise(Globals& g);
void put_error_constructors(Globals& g);
void put_math(Globals& g);
void put_runtime_hooks(Globals& g);  // __ystar, __iterarr, __make_generator, __object_rest
void put_map_set(Globals& g);
void put_iterator(Globals& g);
void put_reflect_proxy_bigint_date(Globals& g);
void put_function_regexp_symbol(Globals& g);
void put_global_functions(Globals& g);
void put_string_number_boolean(Globals& g);
void put_array_object_json(Globals& g);  // with NaN and Infinity

// Web platform globals (boot_globals_web.cpp), by build step.
void put_abort_indexeddb(Globals& g);
void put_debugger_hooks(Globals& g);
void put_sockets_workers_fetch(Globals& g);
void put_timers_crypto(Globals& g);
void put_task_hooks(Globals& g);  // queueMicrotask, reportError
void put_xhr(Globals& g);
void put_style_streams_storage(Globals& g);
void put_web_constructors(Globals& g);
void put_location(Globals& g);
void put_dialogs(Globals& g);
void put_navigator_history(Globals& g);
void put_wasm_hooks(Globals& g);
void put_performance(Globals& g);
void put_console(Globals& g);

// DOM interface objects and event constructors (boot_globals_dom.cpp).
void put_event_constructors(Globals& g);
void put_interface_objects(Globals& g);
void put_node_filter_dom_parser(Globals& g);

// Installers of the feature families (boot_globals_installers.cpp), in build order.
void install_media_source(Globals& g);
void install_web_audio(Globals& g);
void install_webcodecs(Globals& g);
void install_webvtt(Globals& g);
void install_typed_arrays(Globals& g);
void install_text_codec(Globals& g);
void install_web_files(Globals& g);
void install_weak(Globals& g);
void install_structured_clone(Globals& g);
void install_intl(Globals& g);
void install_message_channel(Globals& g);

// Date.now: the wall-clock time in milliseconds.
NativeResult date_now(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm::globals_build
