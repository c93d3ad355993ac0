#pragma once
// The callback walks of Array.prototype (forEach, map, filter, some, every,
// find, findIndex, findLast, findLastIndex, reduce, reduceRight) over any
// receiver, as ECMAScript 2025 23.1.3 states them: the receiver made an object
// (ToObject), its length read once through Get and ToLength, the callback
// checked, then each index tested with HasProperty and read with Get when its
// turn comes, so getters, proxy traps, inherited indices and changes made by
// earlier callbacks are seen. The searches and the copying methods (concat,
// slice, splice) read their receivers the same way.
#include <optional>
#include <span>

#include "core_js/values/array_intrinsics.h"
#include "run.h"

namespace core_js::vm {

// Runs walk `id` on `self`; nothing when `id` is no such walk.
std::optional<ExecResult> generic_array_walk(Vm& vm, std::span<const Op> ops, Hof id, const Value& self,
                                             std::span<const Value> args);

// ArraySpeciesCreate(original, len) (ECMAScript 2025 10.4.2.3): a new array of
// `len` unless `original` is an array whose `constructor`, read through getters,
// names another species (its Symbol.species, or a class extending Array),
// which is then constructed with `len`; a `constructor` that is not an object,
// or a species that cannot construct, is a TypeError.
std::expected<Value, Value> array_species_create(Vm& vm, std::span<const Op> ops, const Value& original, double len);

// indexOf, lastIndexOf and includes (ECMAScript 2025 23.1.3.16, 23.1.3.17,
// 23.1.3.20) on `self`: the index keys tested with HasProperty (includes reads
// every index), the elements compared once read, fromIndex converted with
// ToIntegerOrInfinity.
ExecResult run_array_search(Vm& vm, std::span<const Op> ops, ArrayIntrinsic id, const Value& self,
                            std::span<const Value> args);

// concat, slice and splice (ECMAScript 2025 23.1.3.2, 23.1.3.28, 23.1.3.31):
// positions converted with ToIntegerOrInfinity, the result made with
// ArraySpeciesCreate, elements read with HasProperty and Get (concat spreads
// what Symbol.isConcatSpreadable, else IsArray, says). An array untouched by
// script with number positions runs the array natives.
ExecResult run_array_copy(Vm& vm, std::span<const Op> ops, ArrayIntrinsic id, const Value& self,
                          std::span<const Value> args);

// The elements 0 ... length - 1 of `self` made an object, each read with Get
// (an absent one reads undefined), as toSorted reads them before sorting;
// a length above array_like::MAX_ARRAY_LIKE_LENGTH is a RangeError.
std::expected<std::vector<Value>, Value> read_elements(Vm& vm, std::span<const Op> ops, const Value& self,
                                                       std::string_view method);

}  // namespace core_js::vm
