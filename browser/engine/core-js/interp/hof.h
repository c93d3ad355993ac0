#pragma once
// Intrinsic dispatch: Vm::run_hof hands each intrinsic id to the group that runs
// it. Each group lives in its own file and answers only for its own ids.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core_js/values/iteration_intrinsics.h"
#include "core_js/values/regexp_intrinsics.h"
#include "run.h"

namespace core_js::vm {

// Array callbacks and their receivers (ids 0-15 and 38): hof_arrays.cpp.
ExecResult run_array_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args);
// A typed-array view's own callback method (view_intrinsics.h) running as `id`;
// a TypeError for a receiver that is not a view.
ExecResult run_view_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args);
// A script constructor other than a plain function value's arrow form, given
// as the receiver of Array.of or Array.from: `new C(...ctor_args)` with the
// elements and length stored on it (hof_calls.cpp). Nothing for any other receiver.
std::optional<ExecResult> construct_array_like(Vm& vm, std::span<const Op> ops, const Value& ctor,
                                               std::span<const Value> ctor_args, std::span<const Value> items);
// String replacement, Object key listings and JSON (ids 16-22): hof_text.cpp.
ExecResult run_text_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args);
// String.prototype.match, matchAll, search and split and the RegExp.prototype
// symbol methods (ids 72-80): hof_regexp.cpp.
ExecResult run_regexp_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args);
// RegExp.prototype.test, the flags getter and the RegExp String Iterator's
// next (regexp_intrinsics.h): hof_regexp.cpp.
ExecResult run_regexp_intrinsic(Vm& vm, std::span<const Op> ops, RegExpIntrinsic id, const Value& this_value,
                                std::span<const Value> args);
// The intrinsics of iteration_intrinsics.h: the Set methods that take a
// set-like argument (interp/set_methods.cpp), the async-from-sync iterator
// (interp/async_from_sync.cpp, which dispatches them) and the Promise combinators.
ExecResult run_iteration_intrinsic(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                                   std::span<const Value> args);
ExecResult run_set_method(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                          std::span<const Value> args);
// Promise.all, allSettled, any, race and the functions they hand out
// (interp/promise_combinators.cpp).
ExecResult run_promise_combinator(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                                  std::span<const Value> args);
// Array.fromAsync and the reactions of its awaits (interp/array_from_async.cpp).
ExecResult run_array_from_async(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                                std::span<const Value> args);
// GetIterator(value, sync) (ECMAScript 7.4.3): the iterator @@iterator gives,
// checked to be an object (interp/iteration.cpp).
ExecResult open_iterator(Vm& vm, std::span<const Op> ops, const Value& source);
// CreateAsyncFromSyncIterator (ECMAScript 27.1.6.1): an async iterator over a
// sync iterator and its next method.
Value make_async_from_sync_iterator(Value iterator, Value next);
// A member that the iteration protocol reads, through getters and proxy traps,
// else the one a class prototype supplies (class instances keep their methods there).
ExecResult protocol_member_of(Vm& vm, std::span<const Op> ops, const Value& v, std::string_view name);
// A function object that runs intrinsic `id` with `receiver` as its receiver.
Value bound_intrinsic(IterationIntrinsic id, Value receiver);
// Function, Reflect, eval and WebAssembly calls (ids 23-28): hof_calls.cpp.
ExecResult run_call_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args);
// DOM, event and stream operations (ids 29-37): the DOM layer's intrinsics, reached
// through interpreter_hooks().dom_intrinsic.
// Generators and iterator helpers (ids 39-54): hof_gen.cpp.
ExecResult run_gen_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args);
// The Reflect and Object functions that a proxy answers through its traps, and
// the for-in key listing (interp/proxy_traps.cpp).
ExecResult run_proxy_hof(Vm& vm, std::span<const Op> ops, Hof id, const Value& self, std::span<const Value> args);
// Object.defineProperty, defineProperties and create, and Reflect.defineProperty,
// which read descriptor objects through getters and traps
// (interp/property_descriptors.cpp).
ExecResult run_descriptor_hof(Vm& vm, std::span<const Op> ops, Hof id, std::span<const Value> args);
// [[Get]] of `key` on `object` through getters, traps and the script
// prototypes of a plain object.
ExecResult get_property(Vm& vm, std::span<const Op> ops, const Value& object, const std::string& key);
// HasProperty: a proxy's has trap, an own or inherited entry of a plain
// object, else a member read that finds something.
std::expected<bool, Value> has_property(Vm& vm, std::span<const Op> ops, const Value& object, const std::string& key);
// ToPropertyDescriptor: a plain object of the fields present, each flag a boolean.
ExecResult to_property_descriptor(Vm& vm, std::span<const Op> ops, const Value& object);
// The steps of a for-of loop over an iteration record (interp/iteration.cpp):
// __forof_open(S) gives the record of S's iterator, __forof_step(R) the next
// value or R itself once done, __forof_close(R, N) calls the iterator's
// `return` when the loop is left early (N: the index reached in an array read
// in place), and __forof_close(R, N, E) does so quietly and throws E.
ExecResult run_for_of_hof(Vm& vm, std::span<const Op> ops, Hof id, std::span<const Value> args);
// Marks the names (strings) Uninitialised in the global table where no binding
// of theirs exists yet (interp/scopes.cpp).
ExecResult mark_lexicals_pending(Vm& vm, std::span<const Value> args);
// Reflect.construct(target, args, newTarget) (interp/hof_calls.cpp).
ExecResult reflect_construct(Vm& vm, std::span<const Op> ops, std::span<const Value> args);
// next, return and throw of an async generator object (each returns a promise and
// queues its request), and the steps its awaits run as reaction jobs: the bound
// GenNext (fulfilled) and GenThrow (rejected) over a step record. Nothing for
// any other receiver (interp/generators.cpp).
std::optional<ExecResult> async_gen_hof(Vm& vm, std::span<const Op> ops, Hof id, const Value& this_value,
                                        std::span<const Value> args);

}  // namespace core_js::vm
