#pragma once
// The Iterator prototype of a script thread and the lazy helper iterators that
// its map, filter, take, drop and flatMap (and Iterator.from) return. The helper
// methods themselves are intrinsics run by the interpreter (interp/hof_gen.cpp).
#include <string_view>

#include "core_js/values/vm.h"

namespace core_js::vm {

namespace iterator_prototype {
// The thread's Iterator prototype: @@iterator, the eleven helper intrinsics and
// @@toStringTag "Iterator". It lives as long as something holds it (the global
// table's Iterator, the iterators made): once the last holder is gone, the
// next use builds a new one, so a global table left behind takes its prototype
// (and what scripts hung on it) with it.
Value get();
}  // namespace iterator_prototype

// A helper iterator over `source`: "__hop__" (the operation: "map", "filter",
// "take", "drop" or "flatMap"), "__hsrc__", "__harg__" (the callback, undefined
// for take and drop), "__hstate__" 0, "__hdone__" false, "__hinner__" undefined,
// "__hi__" 0, "next" (HIterNext), "@@iterator" and the Iterator prototype.
Value make_helper_iter(Value source, std::string_view operation, Value argument);

}  // namespace core_js::vm
