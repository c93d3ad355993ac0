#pragma once
// The names that built-in functions are known by, for their source text:
// `String(Math.max)` and `Function.prototype.toString.call(Math.max)` read
// "function max() { [native code] }", as feature tests of libraries expect.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

// Publishes the names of the process's natives; the first publication stays and
// later ones are ignored (the standard library publishes when it first builds a
// global table). A native listed twice keeps its first name. The texts are
// copied: they need only last for the call.
void publish_native_names(const std::vector<std::pair<value_repr::NativeFn, std::string_view>>& names);
// The name of a native; "" when none was published for it.
std::string_view native_name(value_repr::NativeFn fn);
// Whether `new` may run a native: not when its published name is a method's
// (it starts with a lower-case letter or is a symbol's "[Symbol.x]"): the
// standard's methods, statics, accessors and global functions are no
// constructors. A native without a published name is left to construct.
bool native_may_construct(value_repr::NativeFn fn);
// Publishes the lengths (parameter counts) of the process's natives, once like
// the names; a native left out has length 0.
void publish_native_lengths(const std::vector<std::pair<value_repr::NativeFn, std::uint8_t>>& lengths);
// The length of a native; 0 when none was published for it.
double native_length(value_repr::NativeFn fn);
// The member name of an intrinsic ("map" for the array callback, "call" for
// Function.prototype.call); "" for none.
std::string_view intrinsic_name(std::uint8_t hof);
// "function NAME() { [native code] }".
std::string native_source_text(std::string_view name);

}  // namespace core_js::vm
