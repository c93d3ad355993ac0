#pragma once
// The prototype objects of the DOM's interfaces ("Event", "Node",
// "HTMLDivElement", "Window", ...), registered by the global table as it builds
// them and held weakly as the built-in prototypes are (the interface objects of
// the table own them). A DOM node's prototype (prototype_of_value) is the one
// of its most derived interface.
#include <optional>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

void set_interface_prototype(std::string_view name, const value_repr::Value& proto);
std::optional<value_repr::Value> interface_prototype(std::string_view name);

}  // namespace core_js::vm
