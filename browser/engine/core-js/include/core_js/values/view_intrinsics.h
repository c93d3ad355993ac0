#pragma once
// The typed-array views' own callback methods (%TypedArray%.prototype.map,
// filter, sort, toSorted and the other walks) are the array intrinsics with a
// marker bit in their id: they run the same walk, but map, filter and toSorted
// give a view of the receiver's kind and sort orders numbers by default, where
// Array.prototype's methods called on a view give plain arrays and order by
// text. The marked and the plain intrinsic are distinct functions.
#include <cstdint>

#include "core_js/values/vm.h"

namespace core_js::vm {

inline constexpr std::uint8_t VIEW_METHOD_BIT = 0x80;

// The intrinsic id of a view's own method of `id`.
inline constexpr std::uint8_t view_method_id(Hof id) { return static_cast<std::uint8_t>(id) | VIEW_METHOD_BIT; }
inline constexpr bool is_view_method(std::uint8_t id) { return (id & VIEW_METHOD_BIT) != 0; }
// The intrinsic an id runs, without the marker.
inline constexpr std::uint8_t base_intrinsic(std::uint8_t id) {
  return static_cast<std::uint8_t>(id & ~VIEW_METHOD_BIT);
}

}  // namespace core_js::vm
