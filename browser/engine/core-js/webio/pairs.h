#pragma once
// The pair lists of URLSearchParams and Headers objects: an array of
// [name, value] arrays in an own slot of the object.
#include <optional>
#include <string_view>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

// The object's own slot when it holds an array; nothing otherwise.
std::optional<value_repr::Value> pair_slot(const value_repr::Value& self, std::string_view key);
// A copy of the slot's pairs (empty without a slot).
std::vector<value_repr::Value> pair_snapshot(const value_repr::Value& self, std::string_view key);
// What the iterating methods give: names (0), values (1) or new [name, value] arrays (-1).
enum class PairPart : int { Names = 0, Values = 1, Entries = -1 };
// An array iterator over that part of the pairs.
value_repr::Value pair_iterator(const std::vector<value_repr::Value>& pairs, PairPart part);

}  // namespace core_js::vm
