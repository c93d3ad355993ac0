#pragma once
// The global symbol registry behind `Symbol.for` and `Symbol.keyFor`. It keeps
// no table: a registered symbol is a symbol whose description is "@@for:" and
// the key, and symbols compare by description, so every symbol made from one
// key equals every other.
#include <span>

#include "core_js/values/value_repr.h"

namespace core_js::boot_globals {

using value_repr::NativeResult;
using value_repr::Value;

// Symbol.for(key): a new symbol described "@@for:" and the key's text.
NativeResult symbol_for(const Value& this_value, std::span<const Value> args);
// Symbol.keyFor(value): the key of a registered symbol (possibly ""), else undefined.
NativeResult symbol_key_for(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::boot_globals
