// The async-from-sync iterator (ECMAScript 27.1.6): what yield* in an async
// generator and for await wrap a sync iterator in. next, return and throw call
// the sync iterator's method and answer a promise of {value, done} once the
// value has settled; a value that rejects closes the sync iterator (unless the
// result was done or came from return). Every abrupt step rejects the promise
// instead of throwing.
#include "core_js/builtins/promise.h"
#include "hof.h"

namespace core_js::vm {

namespace {

// The promise is made already settled: state 2 is rejected, 1 fulfilled, 0 pending. Callers return
// it as an ordinary value, so a failure never leaves them as a throw.
Value rejected(Value reason) { return make_promise(std::move(reason), 2); }

// AsyncFromSyncIteratorContinuation (27.1.6.4).
Value continuation(Vm& vm, std::span<const Op> ops, const Value& result, const Value& iterator, bool close_on_rejection) {
  if (!is_object_type(result))
    return rejected(type_error("Iterator result " + result.display_string() + " is not an object"));
  // "done" is read before "value", an order that getters can observe. A throw from either read
  // rejects without closing the sync iterator.
  ExecResult done = vm.get_live(ops, result, "done");
  if (!done) return rejected(std::move(done.error()));
  ExecResult value = vm.get_live(ops, result, "value");
  if (!value) return rejected(std::move(value.error()));
  // Truthiness decides, so a result with done: 1 counts as finished.
  const bool finished = done->truthy();
  const Value wrapper = promise_resolve_value(*value);
  // Slot 0 handles fulfilment, slot 1 rejection. Each bound object arrives as `this_value` in
  // run_iteration_intrinsic, which is how "done" and the iterator outlast this call. An undefined
  // second handler lets the rejection pass straight through. For example, next giving {value: p,
  // done: false} with p rejecting closes the iterator first, while done: true skips the close.
  const Value handlers[] = {
      bound_intrinsic(IterationIntrinsic::AsyncFromSyncUnwrap,
               make_object(BorrowedPairs{{"done", Value::boolean(finished)}})),
      finished || !close_on_rejection
          ? Value()
          : bound_intrinsic(IterationIntrinsic::AsyncFromSyncClose, make_object(BorrowedPairs{{"iterator", iterator}}))};
  NativeResult derived = promise_then(wrapper, handlers);
  if (!derived) return rejected(std::move(derived.error()));
  return std::move(*derived);
}

// `next` is the method stored when the wrapper was made, so replacing iterator.next later has no
// effect; return and throw are looked up on each call. An empty argument list stays empty, so the
// sync method can tell next() from next(undefined).
Value afs_next(Vm& vm, std::span<const Op> ops, const Value& iterator, const Value& next, std::span<const Value> args) {
  ExecResult r = vm.call(ops, next, iterator, args.empty() ? args : args.first(1));
  if (!r) return rejected(std::move(r.error()));
  return continuation(vm, ops, *r, iterator, true);
}

Value afs_return(Vm& vm, std::span<const Op> ops, const Value& iterator, std::span<const Value> args) {
  ExecResult method = protocol_member_of(vm, ops, iterator, "return");
  if (!method) return rejected(std::move(method.error()));
  // Without a return method there is nothing to close: return(5) answers a promise already
  // fulfilled with {value: 5, done: true}.
  if (method->is_nullish()) return make_promise(iter_result(args.empty() ? Value() : args[0], true), 1);
  if (!is_callable(*method)) return rejected(type_error("iterator.return is not a function"));
  ExecResult r = vm.call(ops, *method, iterator, args.empty() ? args : args.first(1));
  if (!r) return rejected(std::move(r.error()));
  // The iterator has just been asked to close, so a value that rejects must not call its return
  // method a second time.
  return continuation(vm, ops, *r, iterator, false);
}

Value afs_throw(Vm& vm, std::span<const Op> ops, const Value& iterator, std::span<const Value> args) {
  ExecResult method = protocol_member_of(vm, ops, iterator, "throw");
  if (!method) return rejected(std::move(method.error()));
  if (method->is_nullish()) {
    // The sync iterator gets a chance to clean up; then the missing method is the error.
    ExecResult closed = vm.iter_close(ops, iterator, Value());
    // An error thrown while closing takes the place of the TypeError below.
    if (!closed) return rejected(std::move(closed.error()));
    return rejected(type_error("The iterator does not provide a 'throw' method"));
  }
  if (!is_callable(*method)) return rejected(type_error("iterator.throw is not a function"));
  // Unlike next and return, throw passes exactly one argument, undefined if none was given. The
  // span points at this local, which must outlive the call.
  const Value value = args.empty() ? Value() : args[0];
  ExecResult r = vm.call(ops, *method, iterator, std::span<const Value>(&value, 1));
  if (!r) return rejected(std::move(r.error()));
  // The iterator may go on after handling the throw, so a rejected value still has to close it.
  return continuation(vm, ops, *r, iterator, true);
}

}  // namespace

// The methods are shared intrinsics without state of their own; they find the iterator and its
// next method through these two slots of their receiver.
Value make_async_from_sync_iterator(Value iterator, Value next) {
  return make_object(BorrowedPairs{{"__afs_iterator__", std::move(iterator)},
                                   {"__afs_next__", std::move(next)},
                                   {"next", iteration_intrinsic(IterationIntrinsic::AsyncFromSyncNext)},
                                   {"return", iteration_intrinsic(IterationIntrinsic::AsyncFromSyncReturn)},
                                   {"throw", iteration_intrinsic(IterationIntrinsic::AsyncFromSyncThrow)}});
}

ExecResult run_iteration_intrinsic(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                                   std::span<const Value> args) {
  const Value arg = args.empty() ? Value() : args[0];
  switch (id) {
    case IterationIntrinsic::AsyncFromSyncUnwrap:
      // `arg` is the settled value, so the new result holds it in place of the promise the sync
      // iterator gave.
      return iter_result(arg, promise_field(this_value, "done").truthy());
    case IterationIntrinsic::AsyncFromSyncClose: {
      // IteratorClose with the rejection as the completion: the rejection goes on.
      return vm.iter_close(ops, promise_field(this_value, "iterator"), std::unexpected(arg));
    }
    case IterationIntrinsic::AsyncFromSyncNext:
    case IterationIntrinsic::AsyncFromSyncReturn:
    case IterationIntrinsic::AsyncFromSyncThrow: {
      // The slot must be the receiver's own, so an object merely inheriting from a wrapper is
      // refused, by a rejected promise too. The is_object test has to come before props() is read.
      if (!this_value.is_object() || !has_own_key(&*this_value.props().borrow(), "__afs_iterator__"))
        return rejected(type_error("not an async-from-sync iterator"));
      const Value iterator = promise_field(this_value, "__afs_iterator__");
      if (id == IterationIntrinsic::AsyncFromSyncNext)
        return afs_next(vm, ops, iterator, promise_field(this_value, "__afs_next__"), args);
      if (id == IterationIntrinsic::AsyncFromSyncReturn) return afs_return(vm, ops, iterator, args);
      return afs_throw(vm, ops, iterator, args);
    }
    case IterationIntrinsic::PromiseAll:
    case IterationIntrinsic::PromiseAllSettled:
    case IterationIntrinsic::PromiseAny:
    case IterationIntrinsic::PromiseRace:
    case IterationIntrinsic::PromiseCapabilityExecutor:
    case IterationIntrinsic::PromiseElementFulfilled:
    case IterationIntrinsic::PromiseElementRejected: return run_promise_combinator(vm, ops, id, this_value, args);
    case IterationIntrinsic::ArrayFromAsync:
    case IterationIntrinsic::ArrayFromAsyncFulfilled:
    case IterationIntrinsic::ArrayFromAsyncRejected: return run_array_from_async(vm, ops, id, this_value, args);
    // Every id not listed above lands here, so a new intrinsic of another kind needs its own case.
    default: return run_set_method(vm, ops, id, this_value, args);
  }
}

}  // namespace core_js::vm
