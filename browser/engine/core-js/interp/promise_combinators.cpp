// Promise.all, allSettled, any and race (ECMAScript 27.2.4): the receiver is
// the constructor whose capability the result is (NewPromiseCapability, with
// the executor it hands out), its `resolve` is read once, the argument is
// iterated through the script protocol, and each value goes through
// resolve and the result's `then` with the element functions. An abrupt step
// rejects the result; one after the iterator gave a value closes the iterator.
#include "core_js/builtins/promise.h"
#include "hof.h"

namespace core_js::vm {

namespace {

// Runs the four promise combinators as one algorithm, where Kind decides which element functions
// are attached and how the final list is delivered. Both the calls from script and the callbacks
// that settle later enter through run_promise_combinator: combinator makes the capability and
// opens the iterator, perform subscribes to each value, and the bound intrinsics come back as
// element_settled. Except in a race, these later calls meet in one state object with the values,
// the remaining count and the result's settlers, reached through a record per element. The count
// starts at one and perform gives that one back only after the loop, so elements that settle early
// cannot finish the list during iteration.
enum class Kind : std::uint8_t { All, AllSettled, Any, Race };

// The result promise with the two functions that settle it. For a constructor given by script,
// new_capability has checked both as callable before one of these exists.
struct Capability {
  Value promise;
  Value resolve;
  Value reject;
};

// The marker must be an own key, so a constructor that merely inherits it takes the general path
// and has its own code run.
bool is_intrinsic_promise(const Value& c) {
  return c.is_object() && has_own_key(&*c.props().borrow(), "__promise_ctor__");
}

// NewPromiseCapability(C) (27.2.1.5).
std::expected<Capability, Value> new_capability(Vm& vm, std::span<const Op> ops, const Value& c) {
  if (is_intrinsic_promise(c)) {
    Value promise = make_promise(Value(), 0);
    Value resolve = make_settler(promise, true), reject = make_settler(promise, false);
    return Capability{std::move(promise), std::move(resolve), std::move(reject)};
  }
  if (!is_callable(c)) return std::unexpected(type_error("Promise resolver receiver is not a constructor"));
  // Both fields start undefined, which capability_executor reads as "not called yet".
  const Value record = make_object(BorrowedPairs{{"resolve", Value()}, {"reject", Value()}});
  // The record is bound to the executor and arrives as this_value in run_promise_combinator, which
  // is how the executor knows where to write.
  const Value construct_args[] = {c, Value::array({bound_intrinsic(IterationIntrinsic::PromiseCapabilityExecutor, record)})};
  ExecResult promise = reflect_construct(vm, ops, construct_args);
  if (!promise) return std::unexpected(std::move(promise.error()));
  // Read only after construction, since the constructor fills the record by calling the executor.
  // One that never calls it leaves both undefined and fails the checks below.
  Value resolve = promise_field(record, "resolve"), reject = promise_field(record, "reject");
  if (!is_callable(resolve)) return std::unexpected(type_error("Promise resolve function is not callable"));
  if (!is_callable(reject)) return std::unexpected(type_error("Promise reject function is not callable"));
  return Capability{std::move(*promise), std::move(resolve), std::move(reject)};
}

// GetCapabilitiesExecutor's function: keeps the first resolve and reject.
ExecResult capability_executor(const Value& record, std::span<const Value> args) {
  // The test is on the stored values, not on a flag: a first call with two undefined arguments may
  // be followed by another, while a first call that set either one makes the next throw.
  if (!promise_field(record, "resolve").is_undefined() || !promise_field(record, "reject").is_undefined())
    return std::unexpected(type_error("Promise executor has already been invoked"));
  // A missing or uncallable argument is stored as it is; new_capability reports it once the
  // constructor has returned.
  promise_set(record, "resolve", args.empty() ? Value() : args[0]);
  promise_set(record, "reject", args.size() < 2 ? Value() : args[1]);
  return Value();
}

// The argument is taken by value so that the one-element span points at a local that lives through
// the call. `this` is undefined.
ExecResult call1(Vm& vm, std::span<const Op> ops, const Value& fn, Value arg) {
  return vm.call(ops, fn, Value(), std::span<const Value>(&arg, 1));
}

// The message goes through make_error, while the list of reasons is attached afterwards as a
// property.
Value aggregate_error(Value errors) {
  const Value message = Value::string("All promises were rejected");
  Value error = make_error("AggregateError", std::span<const Value>(&message, 1));
  promise_set(error, "errors", std::move(errors));
  return error;
}

// Script receives this copy, so changes it makes to the result do not reach the list in the state.
Value list_copy(const Value& list) { return Value::array(std::vector<Value>(*list.array_data().borrow())); }

// One fewer element to wait for; at none the result settles with the list.
ExecResult count_down(Vm& vm, std::span<const Op> ops, const Value& state) {
  // With two elements that settle later, remaining goes from 1 to 3 in the loop, to 2 when perform
  // gives back its own count, then to 1 and 0 as they settle.
  const double remaining = promise_field(state, "remaining").to_number() - 1;
  promise_set(state, "remaining", Value::number(remaining));
  if (remaining > 0) return Value();
  const Value values = list_copy(promise_field(state, "values"));
  // For any, the list holds rejection reasons, so running out of elements means that none
  // fulfilled and the result is rejected.
  if (static_cast<Kind>(promise_field(state, "kind").to_number()) == Kind::Any)
    return call1(vm, ops, promise_field(state, "reject"), aggregate_error(values));
  return call1(vm, ops, promise_field(state, "resolve"), values);
}

// The element functions: each acts once (the pair of allSettled shares the
// flag), storing its outcome at its index.
ExecResult element_settled(Vm& vm, std::span<const Op> ops, const Value& record, bool fulfilled, Value x) {
  // A repeated call must not reach count_down: it would lower remaining twice for one element and
  // settle the result while others are pending.
  if (promise_field(record, "called").truthy()) return Value();
  promise_set(record, "called", Value::boolean(true));
  const Value state = promise_field(record, "state");
  const auto index = static_cast<std::size_t>(promise_field(record, "index").to_number());
  Value stored = std::move(x);
  // Only allSettled wraps the outcome; all stores the bare value and any the bare reason.
  if (static_cast<Kind>(promise_field(state, "kind").to_number()) == Kind::AllSettled) {
    stored = fulfilled ? make_object(BorrowedPairs{{"status", Value::string("fulfilled")}, {"value", stored}})
                       : make_object(BorrowedPairs{{"status", Value::string("rejected")}, {"reason", stored}});
  }
  {
    // The block ends the mutable borrow before count_down, which borrows the same list to copy it.
    auto list = promise_field(state, "values").array_data().borrow_mut();
    if (index < list->size()) (*list)[index] = std::move(stored);
  }
  return count_down(vm, ops, state);
}

// The loop over the iterator (PerformPromiseAll and its siblings); an abrupt
// completion comes back as the error, `closing` telling whether the iterator
// is to be closed first.
struct Abrupt {
  Value error;
  // False when next, done or value itself failed: the iterator has broken down and is not asked to
  // close.
  bool closing;
};

std::expected<void, Abrupt> perform(Vm& vm, std::span<const Op> ops, Kind kind, const Value& c, const Capability& cap,
                                    const Value& promise_resolve, const Value& iterator, const Value& next) {
  // The kind is held as a number because the state is an ordinary script object; element_settled
  // and count_down cast it back.
  const Value state = make_object(BorrowedPairs{{"values", Value::array({})},
                                                {"remaining", Value::number(1)},
                                                {"kind", Value::number(static_cast<double>(kind))},
                                                {"resolve", cap.resolve},
                                                {"reject", cap.reject}});
  auto stop = [](Value e, bool closing) { return std::unexpected(Abrupt{std::move(e), closing}); };
  for (double index = 0;; index += 1) {
    ExecResult step = vm.call(ops, next, iterator, {});
    if (!step) return stop(std::move(step.error()), false);
    if (!is_object_type(*step)) return stop(type_error("Iterator result " + step->display_string() + " is not an object"), false);
    ExecResult done = vm.get_live(ops, *step, "done");
    if (!done) return stop(std::move(done.error()), false);
    // The value of a finished step is not read, so a getter on it does not run.
    if (done->truthy()) break;
    ExecResult value = vm.get_live(ops, *step, "value");
    if (!value) return stop(std::move(value.error()), false);
    ExecResult next_promise = vm.call(ops, promise_resolve, c, std::span<const Value>(&*value, 1));
    if (!next_promise) return stop(std::move(next_promise.error()), true);
    // The result's own settlers are the default. Race keeps both, all keeps reject and any keeps
    // resolve, so the first such outcome settles the result directly.
    Value on_fulfilled = cap.resolve, on_rejected = cap.reject;
    if (kind != Kind::Race) {
      // The slot must exist before `then` is called, because a thenable may call its handler at
      // once and element_settled writes only to an index inside the list.
      promise_field(state, "values").array_data().borrow_mut()->push_back(Value());
      // One record serves both functions of an element, so for allSettled whichever is called
      // first shuts out the other.
      const Value record = make_object(BorrowedPairs{
          {"state", state}, {"index", Value::number(index)}, {"called", Value::boolean(false)}});
      if (kind != Kind::Any) on_fulfilled = bound_intrinsic(IterationIntrinsic::PromiseElementFulfilled, record);
      if (kind != Kind::All) on_rejected = bound_intrinsic(IterationIntrinsic::PromiseElementRejected, record);
      // Raised before `then` runs. Otherwise a handler called at once would take the count from 1
      // to 0 and settle the result in mid-loop.
      promise_set(state, "remaining", Value::number(promise_field(state, "remaining").to_number() + 1));
    }
    ExecResult then = protocol_member_of(vm, ops, *next_promise, "then");
    if (!then) return stop(std::move(then.error()), true);
    if (!is_callable(*then)) return stop(type_error("then is not a function"), true);
    const Value handlers[] = {on_fulfilled, on_rejected};
    ExecResult r = vm.call(ops, *then, *next_promise, handlers);
    if (!r) return stop(std::move(r.error()), true);
  }
  // Gives back the initial count. An empty iterable settles here, going from 1 to 0 with an empty
  // list; an empty race has nothing to settle it and stays pending.
  if (kind != Kind::Race) {
    ExecResult r = count_down(vm, ops, state);
    if (!r) return stop(std::move(r.error()), true);
  }
  return {};
}

ExecResult combinator(Vm& vm, std::span<const Op> ops, Kind kind, const Value& c, const Value& iterable) {
  // This error and a failed capability are returned as thrown errors, as there is no result
  // promise to reject yet.
  if (!is_object_type(c)) return std::unexpected(type_error("Promise combinator called on a non-object"));
  auto cap = new_capability(vm, ops, c);
  if (!cap) return std::unexpected(std::move(cap.error()));
  // From here on a failure becomes a rejection and the promise is still returned; only an error
  // thrown by reject itself gets out.
  auto reject_with = [&](Value e) -> ExecResult {
    ExecResult r = call1(vm, ops, cap->reject, std::move(e));
    if (!r) return r;
    return cap->promise;
  };
  // Looked up before the iterator is opened, so a bad `resolve` rejects without touching the
  // iterable.
  ExecResult promise_resolve = protocol_member_of(vm, ops, c, "resolve");
  if (!promise_resolve) return reject_with(std::move(promise_resolve.error()));
  if (!is_callable(*promise_resolve)) return reject_with(type_error("Promise resolve is not a function"));
  ExecResult iterator = open_iterator(vm, ops, iterable);
  if (!iterator) return reject_with(std::move(iterator.error()));
  // Read once and reused for each step, so replacing the iterator's `next` during the loop has no
  // effect.
  ExecResult next = protocol_member_of(vm, ops, *iterator, "next");
  if (!next) return reject_with(std::move(next.error()));
  auto done = perform(vm, ops, kind, c, *cap, *promise_resolve, *iterator, *next);
  if (done) return cap->promise;
  Value error = std::move(done.error().error);
  // The completion handed in is an error and error() is read without a check, so this relies on
  // iter_close answering an error with an error.
  if (done.error().closing) error = vm.iter_close(ops, *iterator, std::unexpected(std::move(error))).error();
  return reject_with(std::move(error));
}

}  // namespace

// this_value has two meanings: the constructor for the four combinators, and the bound record for
// the executor and the element functions.
ExecResult run_promise_combinator(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                                  std::span<const Value> args) {
  const Value arg = args.empty() ? Value() : args[0];
  switch (id) {
    case IterationIntrinsic::PromiseAll: return combinator(vm, ops, Kind::All, this_value, arg);
    case IterationIntrinsic::PromiseAllSettled: return combinator(vm, ops, Kind::AllSettled, this_value, arg);
    case IterationIntrinsic::PromiseAny: return combinator(vm, ops, Kind::Any, this_value, arg);
    case IterationIntrinsic::PromiseRace: return combinator(vm, ops, Kind::Race, this_value, arg);
    case IterationIntrinsic::PromiseCapabilityExecutor: return capability_executor(this_value, args);
    case IterationIntrinsic::PromiseElementFulfilled: return element_settled(vm, ops, this_value, true, arg);
    case IterationIntrinsic::PromiseElementRejected: return element_settled(vm, ops, this_value, false, arg);
    default: return std::unexpected(type_error("unknown intrinsic"));
  }
}

}  // namespace core_js::vm
