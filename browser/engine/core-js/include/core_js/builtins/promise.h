#pragma once
// Promise objects: their layout, settling and reactions, finally, the resume
// jobs of suspended async functions, the combinators and the Promise statics.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::vm {

// Promises: objects with "__promise" (true), "_state" (0 pending, 1 fulfilled,
// 2 rejected), "_value", "_cbs" (reaction records) and the methods then, catch
// and finally.
Value make_promise(Value value, std::uint8_t state);
// Settles `promise`; fulfilling with another promise adopts its outcome. Runs
// or queues the reactions registered so far.
void settle_promise(const Value& promise, bool fulfil, Value value);
// A reaction (then, catch, an await) now waits on the promise: its rejection is handled.
void note_promise_handled(const Value& promise);
// The reasons of the promises rejected with no reaction that still have none;
// each is answered once.
std::vector<Value> take_unhandled_rejections();
// A resolving function of `promise`: a bound function over the resolve or reject native.
Value make_settler(const Value& promise, bool fulfil);
// An own property of an object by exact key; undefined otherwise.
Value promise_field(const Value& object, std::string_view key);
// Stores an own property of an object; does nothing for other values.
void promise_set(const Value& object, std::string_view key, Value value);
NativeResult promise_then(const Value& this_value, std::span<const Value> args);
NativeResult promise_catch(const Value& this_value, std::span<const Value> args);
NativeResult resolve_native(const Value& this_value, std::span<const Value> args);
NativeResult reject_native(const Value& this_value, std::span<const Value> args);
NativeResult rethrow_native(const Value& this_value, std::span<const Value> args);
NativeResult noop_native(const Value& this_value, std::span<const Value> args);

// Promise.resolve(v): v itself when it is a promise (with no own `constructor`
// other than Promise); otherwise a new promise
// resolved with v (a thenable is adopted through a thenable job).
Value promise_resolve_value(const Value& v);

// The job that adopts a thenable: then.call(thenable, resolve, reject); what
// `then` throws goes to `reject`, which ignores it once either function was called.
struct ThenableCall {
  Value then;
  Value thenable;
  Value resolve;
  Value reject;
};
// The call a microtask callback stands for when it is a thenable job record.
std::optional<ThenableCall> thenable_call(const Value& callback);

// Whether a value is a promise object (an object with an own "__promise").
bool is_promise_object(const Value& v);
// The state of a promise: 1 fulfilled, 2 rejected, 0 for anything else
// (pending, a missing or odd "_state", a non-object).
int promise_state(const Value& promise);

// Promise.prototype.finally as every promise carries it: `f` is called with no
// arguments on either outcome; the returned promise settles like the original,
// or rejects with what `f` throws (or with the rejection of a promise it returns).
NativeResult promise_finally(const Value& this_value, std::span<const Value> args);

// Queues the resume job of coroutine `id`: the record {__resume_id__,
// __resume_reject__} with the settled value and no promise.
void schedule_resume(std::size_t id, Value value, bool rejected);

// Promise.all, allSettled, race and any over a list of inputs; `mode` is the
// method name. Every input passes through promise_resolve_value and then, so each
// outcome is applied in a reaction job, in the order the inputs settle.
Value promise_combinator(std::vector<Value> inputs, std::string_view mode);
// Applies the outcome of input `index` to a combinator state.
void combinator_step(const Value& state, std::size_t index, bool fulfilled, Value value);

// The statics of the global Promise object.
NativeResult promise_resolve_static(const Value& this_value, std::span<const Value> args);
NativeResult promise_reject_static(const Value& this_value, std::span<const Value> args);
NativeResult promise_all_static(const Value& this_value, std::span<const Value> args);
NativeResult promise_all_settled_static(const Value& this_value, std::span<const Value> args);
NativeResult promise_race_static(const Value& this_value, std::span<const Value> args);
NativeResult promise_any_static(const Value& this_value, std::span<const Value> args);
NativeResult promise_with_resolvers_static(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
