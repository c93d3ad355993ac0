#pragma once
// The Array.prototype search methods (indexOf, lastIndexOf, includes) and the
// methods that copy elements into a new array (concat, slice, splice), which
// read a receiver's length, elements and position arguments through getters
// and conversions that may run script, and make their result through the
// receiver's species. They are intrinsics numbered after the RegExp ones
// (regexp_intrinsics.h); the interpreter runs them with the array walks
// (interp/array_walks.cpp).
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_js/values/regexp_intrinsics.h"

namespace core_js::vm {

enum class ArrayIntrinsic : std::uint8_t {
  IndexOf = static_cast<std::uint8_t>(RegExpIntrinsic::StringIteratorNext) + 1,
  LastIndexOf,
  Includes,
  Concat,
  Slice,
  Splice,
};
static_assert(static_cast<std::uint8_t>(ArrayIntrinsic::Splice) < 0x80, "below the view method bit");

inline Value array_intrinsic(ArrayIntrinsic id) { return Value::intrinsic(static_cast<std::uint8_t>(id)); }

// The array intrinsic an id names, if it names one.
inline constexpr std::optional<ArrayIntrinsic> as_array_intrinsic(std::uint8_t id) {
  if (id < static_cast<std::uint8_t>(ArrayIntrinsic::IndexOf) || id > static_cast<std::uint8_t>(ArrayIntrinsic::Splice))
    return std::nullopt;
  return static_cast<ArrayIntrinsic>(id);
}

// The array intrinsic of a method name, if it has one.
inline constexpr std::optional<ArrayIntrinsic> array_intrinsic_for(std::string_view name) {
  if (name == "indexOf") return ArrayIntrinsic::IndexOf;
  if (name == "lastIndexOf") return ArrayIntrinsic::LastIndexOf;
  if (name == "includes") return ArrayIntrinsic::Includes;
  if (name == "concat") return ArrayIntrinsic::Concat;
  if (name == "slice") return ArrayIntrinsic::Slice;
  if (name == "splice") return ArrayIntrinsic::Splice;
  return std::nullopt;
}

// The function name and length of each.
inline constexpr std::string_view array_intrinsic_name(ArrayIntrinsic id) {
  switch (id) {
    case ArrayIntrinsic::IndexOf: return "indexOf";
    case ArrayIntrinsic::LastIndexOf: return "lastIndexOf";
    case ArrayIntrinsic::Includes: return "includes";
    case ArrayIntrinsic::Concat: return "concat";
    case ArrayIntrinsic::Slice: return "slice";
    case ArrayIntrinsic::Splice: return "splice";
  }
  return "";
}
inline constexpr double array_intrinsic_length(ArrayIntrinsic id) {
  return id == ArrayIntrinsic::Slice || id == ArrayIntrinsic::Splice ? 2 : 1;
}
// Whether the intrinsic is one of the searches.
inline constexpr bool is_array_search(ArrayIntrinsic id) { return id <= ArrayIntrinsic::Includes; }

}  // namespace core_js::vm
