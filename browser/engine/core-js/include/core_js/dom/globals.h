#pragma once
// The DOM families of the global name table build: the event constructors, the
// interface objects, NodeFilter and DOMParser.
#include "core_js/values/vm.h"

namespace core_js::vm::globals_build {

// DOM interface objects and event constructors (dom_globals.cpp).
void put_event_constructors(Globals& g);
void put_interface_objects(Globals& g);
void put_node_filter_dom_parser(Globals& g);

}  // namespace core_js::vm::globals_build
