#pragma once
// Built-in methods that drive script protocols as they run (the size, has and
// keys of a set-like argument, script iterators): the Set methods that take
// another set (union, intersection, difference, symmetricDifference,
// isSubsetOf, isSupersetOf, isDisjointFrom). They are intrinsics numbered in a
// block of their own after the Hof enumeration and the RegExp intrinsics; the
// interpreter runs them in interp/set_methods.cpp.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_js/values/array_intrinsics.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

enum class IterationIntrinsic : std::uint8_t {
  SetUnion = 100,
  SetIntersection,
  SetDifference,
  SetSymmetricDifference,
  SetIsSubsetOf,
  SetIsSupersetOf,
  SetIsDisjointFrom,
  AsyncFromSyncNext,
  AsyncFromSyncReturn,
  AsyncFromSyncThrow,
  AsyncFromSyncUnwrap,
  AsyncFromSyncClose,
  PromiseAll,
  PromiseAllSettled,
  PromiseAny,
  PromiseRace,
  PromiseCapabilityExecutor,
  PromiseElementFulfilled,
  PromiseElementRejected,
  ArrayFromAsync,
  ArrayFromAsyncFulfilled,
  ArrayFromAsyncRejected,
  Last = ArrayFromAsyncRejected,
};
static_assert(static_cast<std::uint8_t>(ArrayIntrinsic::Splice) < static_cast<std::uint8_t>(IterationIntrinsic::SetUnion),
              "the intrinsics numbered after the Hof enumeration stay below this block");
static_assert(static_cast<std::uint8_t>(IterationIntrinsic::Last) < 0x80, "below the view method bit");

inline Value iteration_intrinsic(IterationIntrinsic id) { return Value::intrinsic(static_cast<std::uint8_t>(id)); }

// The iteration intrinsic an id names, if it names one.
inline constexpr std::optional<IterationIntrinsic> as_iteration_intrinsic(std::uint8_t id) {
  if (id < static_cast<std::uint8_t>(IterationIntrinsic::SetUnion) ||
      id > static_cast<std::uint8_t>(IterationIntrinsic::Last))
    return std::nullopt;
  return static_cast<IterationIntrinsic>(id);
}

// The function name and length of each.
inline constexpr std::string_view iteration_intrinsic_name(IterationIntrinsic id) {
  switch (id) {
    case IterationIntrinsic::SetUnion: return "union";
    case IterationIntrinsic::SetIntersection: return "intersection";
    case IterationIntrinsic::SetDifference: return "difference";
    case IterationIntrinsic::SetSymmetricDifference: return "symmetricDifference";
    case IterationIntrinsic::SetIsSubsetOf: return "isSubsetOf";
    case IterationIntrinsic::SetIsSupersetOf: return "isSupersetOf";
    case IterationIntrinsic::SetIsDisjointFrom: return "isDisjointFrom";
    case IterationIntrinsic::AsyncFromSyncNext: return "next";
    case IterationIntrinsic::AsyncFromSyncReturn: return "return";
    case IterationIntrinsic::AsyncFromSyncThrow: return "throw";
    case IterationIntrinsic::PromiseAll: return "all";
    case IterationIntrinsic::PromiseAllSettled: return "allSettled";
    case IterationIntrinsic::PromiseAny: return "any";
    case IterationIntrinsic::PromiseRace: return "race";
    case IterationIntrinsic::ArrayFromAsync: return "fromAsync";
    case IterationIntrinsic::ArrayFromAsyncFulfilled:
    case IterationIntrinsic::ArrayFromAsyncRejected:
    case IterationIntrinsic::AsyncFromSyncUnwrap:
    case IterationIntrinsic::AsyncFromSyncClose:
    case IterationIntrinsic::PromiseCapabilityExecutor:
    case IterationIntrinsic::PromiseElementFulfilled:
    case IterationIntrinsic::PromiseElementRejected: return "";
  }
  return "";
}
inline constexpr std::uint8_t iteration_intrinsic_length(IterationIntrinsic id) {
  switch (id) {
    case IterationIntrinsic::AsyncFromSyncNext:
    case IterationIntrinsic::AsyncFromSyncReturn:
    case IterationIntrinsic::AsyncFromSyncThrow: return 0;
    case IterationIntrinsic::PromiseCapabilityExecutor: return 2;
    default: return 1;
  }
}

}  // namespace core_js::vm
