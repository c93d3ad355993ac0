#pragma once
// The DOM families of the global name table build: the event constructors, the
// interface objects, NodeFilter and DOMParser.
#include <cstdint>
#include <span>
#include <utility>

#include "core_js/values/vm.h"

namespace core_js::boot_globals {

using value_repr::NativeResult;
using value_repr::Value;

// The shared event-constructor native: an event object whose type is the text
// of the first argument, with the own properties of the second argument whose
// names do not begin with "__" copied in.
NativeResult event_ctor(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::boot_globals

namespace core_js::vm::globals_build {

// DOM interface objects and event constructors (dom_globals.cpp).
void put_event_constructors(Globals& g);
void put_interface_objects(Globals& g);
void put_node_filter_dom_parser(Globals& g);
// The methods of the interfaces' prototypes, once the interface objects are in
// the table (interface_methods.cpp); the lengths of their natives, for
// publish_builtin_native_names.
void put_interface_methods(Globals& g);
std::span<const std::pair<NativeFn, std::uint8_t>> interface_method_lengths();

}  // namespace core_js::vm::globals_build
