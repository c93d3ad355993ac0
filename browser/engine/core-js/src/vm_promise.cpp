// Promise objects: their own-property layout, settling with adoption of another
// promise, the resolving functions, then and catch, and the reaction records that
// settling runs or queues as microtask jobs.
#include <cmath>
#include <string>

#include "core_js/vm_standalone.h"

namespace core_js::vm {

namespace {

// The static undefined gives the returned reference something to refer to when there are no
// arguments. Otherwise the reference points into the caller's span and lives only as long as that
// does.
const Value& arg0(std::span<const Value> args) {
  static const Value UNDEFINED;
  return args.empty() ? UNDEFINED : args[0];
}

// 0 pending, 1 fulfilled, 2 rejected: anything that does not convert to exactly
// 1 or 2 counts as pending.
int state_of(const Value& promise) {
  // A value that is not an object yields undefined here, which converts to NaN, matches neither
  // number and so reads as pending.
  const double s = promise_field(promise, "_state").to_number();
  return s == 1 ? 1 : s == 2 ? 2 : 0;
}

void queue_job(Value callback, Value argument, Value promise) {
  event_loop_registries().MICROTASKS.push_back(Microtask{std::move(callback), {std::move(argument)}, std::move(promise)});
}

// Applies one reaction record to a settlement.
void run_reaction(const Value& record, bool fulfilled, const Value& value) {
  if (!record.is_object()) return;
  // Resume records of suspended async functions go to the coroutine scheduler,
  // which comes with resumable await.
  if (auto adopt = obj_get(record, "adopt"); adopt && adopt->is_object()) {
    // An adopting promise is settled at once, without a job of its own; the reactions waiting on
    // it are then handled by that nested call.
    settle_promise(*adopt, fulfilled, value);
    return;
  }
  // A missing rejection handler becomes rethrow_native, so the reason is thrown again in the job
  // instead of being lost. A fulfilment handler is queued as it stands, callable or not.
  const Value handler = fulfilled ? promise_field(record, "onF") : [&] {
    Value on_r = promise_field(record, "onR");
    return is_callable(on_r) ? on_r : Value::native(&rethrow_native);
  }();
  queue_job(handler, value, promise_field(record, "result"));
}

}  // namespace

// All promise state lives in own properties: "__promise" is the mark settle_promise looks for,
// "_cbs" holds the reactions waiting while "_state" is 0, and "_value" is the result or the
// reason.
Value make_promise(Value value, std::uint8_t state) {
  return make_object(BorrowedPairs{{"__promise", Value::boolean(true)},
                                   {"_state", Value::number(state)},
                                   {"_value", std::move(value)},
                                   {"_cbs", Value::array({})},
                                   {"then", Value::native(&promise_then)},
                                   {"catch", Value::native(&promise_catch)},
                                   {"finally", Value::native(&noop_native)}});
}

Value promise_field(const Value& object, std::string_view key) {
  if (!object.is_object()) return Value();
  return obj_get(object, key).value_or(Value());
}

void promise_set(const Value& object, std::string_view key, Value value) {
  if (!object.is_object()) return;
  obj_set(*object.props().borrow_mut(), key, std::move(value));
}

// Fulfilling with another promise adopts its outcome instead of storing it as the value. Rejecting
// never adopts: a promise given as the reason is stored as it is.
void settle_promise(const Value& promise, bool fulfil, Value value) {
  if (fulfil && value.is_object() && has_own_key(&*value.props().borrow(), "__promise")) {
    const int state = state_of(value);
    // An already settled source passes on its own state, so resolving with a promise in state 2
    // rejects this one with the same reason.
    if (state != 0) {
      settle_promise(promise, state == 1, promise_field(value, "_value"));
      return;
    }
    // A pending source gets an "adopt" record, and this promise stays pending until settling the
    // source runs that record.
    const Value cbs = promise_field(value, "_cbs");
    if (cbs.is_array())
      cbs.array_data().borrow_mut()->push_back(make_object(BorrowedPairs{{"adopt", promise}}));
    return;
  }
  if (!promise.is_object()) return;
  promise_set(promise, "_state", Value::number(fulfil ? 1 : 2));
  promise_set(promise, "_value", value);
  const Value cbs = promise_field(promise, "_cbs");
  if (!cbs.is_array()) return;
  std::vector<Value> records;
  // The list is swapped out before any reaction runs. Its borrow has then ended when a nested
  // settle_promise touches reaction lists, and each record is taken only once.
  records.swap(*cbs.array_data().borrow_mut());
  for (const Value& r : records) run_reaction(r, fulfil, value);
}

// Builds a bound-function object whose `this` is the promise, which is how resolve_native and
// reject_native receive the promise to settle as self.
Value make_settler(const Value& promise, bool fulfil) {
  return make_object(BorrowedPairs{{"__bound_target__", Value::native(fulfil ? &resolve_native : &reject_native)},
                                   {"__bound_this__", promise},
                                   {"__bound_args__", Value::array({})}});
}

// Handlers are not called from here. A settled promise queues a job at once, and a pending one
// stores a record for settle_promise to use. Either way the derived promise is returned still
// pending.
NativeResult promise_then(const Value& self, std::span<const Value> args) {
  Value derived = make_promise(Value(), 0);
  const Value on_f = arg0(args);
  const Value on_r = args.size() > 1 ? args[1] : Value();
  const Value value = promise_field(self, "_value");
  switch (state_of(self)) {
    case 1: queue_job(on_f, value, derived); break;
    case 2: queue_job(is_callable(on_r) ? on_r : Value::native(&rethrow_native), value, derived); break;
    default: {
      const Value cbs = promise_field(self, "_cbs");
      if (cbs.is_array()) {
        cbs.array_data().borrow_mut()->push_back(
            make_object(BorrowedPairs{{"onF", on_f}, {"onR", on_r}, {"result", derived}}));
      }
    }
  }
  return derived;
}

// Equivalent to then(undefined, handler), so state handling and the derived promise come from
// promise_then.
NativeResult promise_catch(const Value& self, std::span<const Value> args) {
  const Value pair[] = {Value(), arg0(args)};
  return promise_then(self, pair);
}

NativeResult resolve_native(const Value& self, std::span<const Value> args) {
  settle_promise(self, true, arg0(args));
  return Value();
}

NativeResult reject_native(const Value& self, std::span<const Value> args) {
  settle_promise(self, false, arg0(args));
  return Value();
}

// The unexpected result is a throw of the argument. Used in place of a missing rejection handler,
// it carries the reason on unchanged.
NativeResult rethrow_native(const Value&, std::span<const Value> args) { return std::unexpected(arg0(args)); }

NativeResult noop_native(const Value&, std::span<const Value>) { return Value(); }

}  // namespace core_js::vm
