// Promise objects: their own-property layout, settling with adoption of another
// promise, the resolving functions, then, catch and finally, the reaction records
// that settling runs or queues as microtask jobs, the resume jobs of suspended
// async functions, and the combinators behind Promise.all and its siblings.
#include <cmath>
#include <limits>
#include <string>

#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/values/hooks.h"

namespace core_js::vm {

namespace {

const Value& arg0(std::span<const Value> args) {
  static const Value UNDEFINED;
  return args.empty() ? UNDEFINED : args[0];
}

// A number as an index: negatives and NaN give 0, values past the range saturate.
std::size_t index_of(const Value& v) {
  const double d = v.to_number();
  if (!(d > 0)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(d);
}

void queue_job(Value callback, Value argument, Value promise) {
  value_hooks().queue_microtask_job(std::move(callback), std::move(argument), std::move(promise));
}

void append_reaction(const Value& promise, Value record) {
  const Value cbs = promise_field(promise, "_cbs");
  if (cbs.is_array()) cbs.array_data().borrow_mut()->push_back(std::move(record));
}

// Marks a pending promise that is locked to another one it adopts: later
// resolve and reject calls are ignored, the adopted outcome still arrives.
constexpr std::string_view LOCKED = "__resolved__";

enum class Lock : std::uint8_t { Respect, Bypass };

void settle(const Value& promise, bool fulfil, Value value, Lock lock);

// Applies one reaction record to a settlement; records are told apart by their
// keys in the order resume, adopt, combine, finally, then.
void run_reaction(const Value& record, bool fulfilled, const Value& value) {
  if (!record.is_object()) return;
  if (auto id = obj_get(record, "__resume__"); id && id->is_number()) {
    schedule_resume(index_of(*id), value, !fulfilled);
    return;
  }
  if (auto adopt = obj_get(record, "adopt"); adopt && adopt->is_object()) {
    settle(*adopt, fulfilled, value, Lock::Bypass);
    return;
  }
  if (auto original = obj_get(record, "finally_of"); original && original->is_object()) {
    // The finally callback has run: its failure wins, otherwise the original
    // outcome, which arrives through a promise settled a turn later (as the
    // callback's result.then(() => outcome) would).
    const Value result = promise_field(record, "result");
    if (!fulfilled) {
      settle(result, false, value, Lock::Respect);
      return;
    }
    const Value later = make_promise(Value(), 0);
    const bool kept = promise_state(*original) == 1;
    queue_job(kept ? Value() : Value::native(&rethrow_native), promise_field(*original, "_value"), later);
    settle(result, true, later, Lock::Respect);
    return;
  }
  const Value handler = fulfilled ? promise_field(record, "onF") : [&] {
    Value on_r = promise_field(record, "onR");
    return is_callable(on_r) ? on_r : Value::native(&rethrow_native);
  }();
  queue_job(handler, value, promise_field(record, "result"));
}

// The `then` of a resolution value, read once: objects and functions only.
Value then_of(const Value& v) {
  if (!v.is_object() && !v.is_function()) return Value();
  return get_member(v, "then");
}

// Resolving `target` with a thenable: a job calls then.call(thenable, resolve,
// reject) a turn later. The resolving functions act on a private link promise
// whose first resolution wins, so only their first call counts; the link's
// outcome passes to the target, which is locked meanwhile.
void queue_thenable_job(const Value& thenable, const Value& then, const Value& target) {
  const Value link = make_promise(Value(), 0);
  append_reaction(link, make_object(BorrowedPairs{{"adopt", target}}));
  queue_job(make_object(BorrowedPairs{{"__then_fn__", then},
                                      {"__then_this__", thenable},
                                      {"__then_resolve__", make_settler(link, true)},
                                      {"__then_reject__", make_settler(link, false)}}),
            Value(), Value());
}

// Settling. The first resolution wins (ECMAScript 27.2.1.3, [[AlreadyResolved]]):
// a promise already settled, or locked to a thenable it adopts, ignores later
// calls; the adopted outcome comes through with Lock::Bypass, which fulfils or
// rejects as is. A resolution with the promise itself rejects with a TypeError;
// one with an object or function whose `then` is callable adopts it through a
// thenable job (promises of this engine and other libraries' alike).
// Rejected promises that had no reaction when they were rejected; those still
// without one when a microtask drain ends are reported.
thread_local std::vector<Value> UNHANDLED_REJECTIONS;
constexpr std::string_view HANDLED = "__handled";

void note_rejection(const Value& promise) {
  if (!has_own_key(&*promise.props().borrow(), HANDLED)) UNHANDLED_REJECTIONS.push_back(promise);
}

void settle(const Value& promise, bool fulfil, Value value, Lock lock) {
  if (!promise.is_object()) return;
  if (promise_state(promise) != 0) return;
  if (lock == Lock::Respect) {
    if (has_own_key(&*promise.props().borrow(), LOCKED)) return;
    if (fulfil && value.is_object() && value.strict_equals(promise)) {
      fulfil = false;
      value = error_of("TypeError", "Chaining cycle detected for promise");
    } else if (fulfil) {
      const Value then = then_of(value);
      if (is_callable(then)) {
        promise_set(promise, LOCKED, Value::boolean(true));
        queue_thenable_job(value, then, promise);
        return;
      }
    }
  }
  promise_set(promise, "_state", Value::number(fulfil ? 1 : 2));
  promise_set(promise, "_value", value);
  const Value cbs = promise_field(promise, "_cbs");
  if (!cbs.is_array()) return;
  std::vector<Value> records;
  records.swap(*cbs.array_data().borrow_mut());
  if (!fulfil && records.empty()) note_rejection(promise);
  for (const Value& r : records) run_reaction(r, fulfil, value);
}

Value settlement_record(bool fulfilled, Value value) {
  if (fulfilled) return make_object(BorrowedPairs{{"status", Value::string("fulfilled")}, {"value", std::move(value)}});
  return make_object(BorrowedPairs{{"status", Value::string("rejected")}, {"reason", std::move(value)}});
}

// What Promise.any rejects with when every input rejected: an AggregateError
// whose `errors` are the rejection reasons in input order.
Value aggregate_error(const Value& reasons) {
  const Value message = Value::string("All promises were rejected");
  Value error = make_error("Error", std::span<const Value>(&message, 1));
  promise_set(error, "name", Value::string("AggregateError"));
  promise_set(error, "errors", reasons);
  return error;
}

void finish_combinator(const Value& state, bool fulfil, Value value) {
  promise_set(state, "done", Value::boolean(true));
  settle_promise(promise_field(state, "result"), fulfil, std::move(value));
}

// The inputs of a combinator static: the elements of an array, else none.
std::vector<Value> combinator_inputs(std::span<const Value> args) {
  const Value& list = arg0(args);
  if (!list.is_array()) return {};
  return *list.array_data().borrow();
}

}  // namespace

std::optional<ThenableCall> thenable_call(const Value& callback) {
  if (!callback.is_object()) return std::nullopt;
  auto then = obj_get(callback, "__then_fn__");
  if (!then) return std::nullopt;
  return ThenableCall{*then, promise_field(callback, "__then_this__"), promise_field(callback, "__then_resolve__"),
                      promise_field(callback, "__then_reject__")};
}

bool is_promise_object(const Value& v) { return v.is_object() && has_own_key(&*v.props().borrow(), "__promise"); }

// 0 pending, 1 fulfilled, 2 rejected: anything that does not convert to exactly
// 1 or 2 counts as pending.
int promise_state(const Value& promise) {
  const double s = promise_field(promise, "_state").to_number();
  return s == 1 ? 1 : s == 2 ? 2 : 0;
}

Value make_promise(Value value, std::uint8_t state) {
  Value p = make_object(BorrowedPairs{{"__promise", Value::boolean(true)},
                                      {"_state", Value::number(state)},
                                      {"_value", std::move(value)},
                                      {"_cbs", Value::array({})},
                                      {"then", Value::native(&promise_then)},
                                      {"catch", Value::native(&promise_catch)},
                                      {"finally", Value::native(&promise_finally)}});
  if (state == 2) note_rejection(p);
  return p;
}

void note_promise_handled(const Value& promise) {
  if (!is_promise_object(promise) || has_own_key(&*promise.props().borrow(), HANDLED)) return;
  promise_set(promise, HANDLED, Value::boolean(true));
}

std::vector<Value> take_unhandled_rejections() {
  std::vector<Value> out;
  for (Value& p : std::exchange(UNHANDLED_REJECTIONS, {})) {
    if (promise_state(p) == 2 && !has_own_key(&*p.props().borrow(), HANDLED)) {
      note_promise_handled(p);  // reported once
      out.push_back(promise_field(p, "_value"));
    }
  }
  return out;
}

Value promise_field(const Value& object, std::string_view key) {
  if (!object.is_object()) return Value();
  return obj_get(object, key).value_or(Value());
}

void promise_set(const Value& object, std::string_view key, Value value) {
  if (!object.is_object()) return;
  obj_set(*object.props().borrow_mut(), key, std::move(value));
}

void settle_promise(const Value& promise, bool fulfil, Value value) {
  settle(promise, fulfil, std::move(value), Lock::Respect);
}

Value make_settler(const Value& promise, bool fulfil) {
  return make_object(BorrowedPairs{{"__bound_target__", Value::native(fulfil ? &resolve_native : &reject_native)},
                                   {"__bound_this__", promise},
                                   {"__bound_args__", Value::array({})}});
}

NativeResult promise_then(const Value& self, std::span<const Value> args) {
  note_promise_handled(self);
  Value derived = make_promise(Value(), 0);
  const Value on_f = arg0(args);
  const Value on_r = args.size() > 1 ? args[1] : Value();
  const Value value = promise_field(self, "_value");
  switch (promise_state(self)) {
    case 1: queue_job(on_f, value, derived); break;
    case 2: queue_job(is_callable(on_r) ? on_r : Value::native(&rethrow_native), value, derived); break;
    default: append_reaction(self, make_object(BorrowedPairs{{"onF", on_f}, {"onR", on_r}, {"result", derived}}));
  }
  return derived;
}

NativeResult promise_catch(const Value& self, std::span<const Value> args) {
  const Value pair[] = {Value(), arg0(args)};
  return promise_then(self, pair);
}

NativeResult promise_finally(const Value& self, std::span<const Value> args) {
  const Value& f = arg0(args);
  if (!is_callable(f)) return promise_then(self, {});
  // f.apply(undefined, []) as a callable value: the callback runs with no
  // arguments whatever the outcome carries.
  const Value call_f = make_object(
      BorrowedPairs{{"__bound_target__", Value::intrinsic(static_cast<std::uint8_t>(Hof::FnApply))},
                    {"__bound_this__", f},
                    {"__bound_args__", Value::array({Value(), Value::array({})})}});
  const Value handlers[] = {call_f, call_f};
  NativeResult gate = promise_then(self, handlers);
  Value result = make_promise(Value(), 0);
  append_reaction(*gate, make_object(BorrowedPairs{{"finally_of", self}, {"result", result}}));
  return result;
}

// ---------------------------------------------------------------------------
// Resume jobs

void schedule_resume(std::size_t id, Value value, bool rejected) {
  Value record = make_object(BorrowedPairs{{"__resume_id__", Value::number(static_cast<double>(id))},
                                           {"__resume_reject__", Value::boolean(rejected)}});
  queue_job(std::move(record), std::move(value), Value());
}

// ---------------------------------------------------------------------------
// Combinators

namespace {

// The reaction of one combinator input: a native bound to {state, idx}.
NativeResult combine_fulfilled(const Value& self, std::span<const Value> args) {
  combinator_step(promise_field(self, "state"), index_of(promise_field(self, "idx")), true, arg0(args));
  return Value();
}
NativeResult combine_rejected(const Value& self, std::span<const Value> args) {
  combinator_step(promise_field(self, "state"), index_of(promise_field(self, "idx")), false, arg0(args));
  return Value();
}

Value bound_native(NativeFn fn, Value self) {
  return make_object(BorrowedPairs{{"__bound_target__", Value::native(fn)},
                                   {"__bound_this__", std::move(self)},
                                   {"__bound_args__", Value::array({})}});
}

}  // namespace

// Each input goes through Promise.resolve and its then, so every outcome
// (a plain value's included) reaches the state in a reaction job of its own.
Value promise_combinator(std::vector<Value> inputs, std::string_view mode) {
  Value result = make_promise(Value(), 0);
  const std::size_t n = inputs.size();
  const Value state = make_object(BorrowedPairs{{"result", result},
                                                {"slots", Value::array(std::vector<Value>(n))},
                                                {"remaining", Value::number(static_cast<double>(n))},
                                                {"mode", Value::string(mode)},
                                                {"done", Value::boolean(false)}});
  if (n == 0) {
    if (mode == "any") settle_promise(result, false, aggregate_error(Value::array({})));
    else if (mode != "race") settle_promise(result, true, promise_field(state, "slots"));
    return result;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Value input = promise_resolve_value(inputs[i]);
    const Value slot = make_object(BorrowedPairs{{"state", state}, {"idx", Value::number(static_cast<double>(i))}});
    const Value handlers[] = {bound_native(&combine_fulfilled, slot), bound_native(&combine_rejected, slot)};
    (void)promise_then(input, handlers);
  }
  return result;
}

void combinator_step(const Value& state, std::size_t index, bool fulfilled, Value value) {
  if (promise_field(state, "done").is_true()) return;
  const std::string mode = promise_field(state, "mode").display_string();
  if (mode == "race" || (mode == "all" && !fulfilled) || (mode == "any" && fulfilled)) {
    finish_combinator(state, fulfilled, std::move(value));
    return;
  }
  const Value slots = promise_field(state, "slots");
  if (slots.is_array()) {
    auto list = slots.array_data().borrow_mut();
    if (index < list->size()) (*list)[index] = mode == "allSettled" ? settlement_record(fulfilled, value) : value;
  }
  const double remaining = promise_field(state, "remaining").to_number() - 1;
  promise_set(state, "remaining", Value::number(remaining));
  if (!(remaining <= 0)) return;
  if (mode == "any") finish_combinator(state, false, aggregate_error(slots));
  else finish_combinator(state, true, slots);
}

// ---------------------------------------------------------------------------
// Promise statics

Value promise_resolve_value(const Value& v) {
  // A promise whose own `constructor` was set to something other than Promise
  // is wrapped like any thenable.
  if (is_promise_object(v)) {
    const auto ctor = obj_get(v, "constructor");
    if (!ctor || (ctor->is_object() && has_own_key(&*ctor->props().borrow(), "__promise_ctor__"))) return v;
  }
  Value p = make_promise(Value(), 0);
  settle_promise(p, true, v);
  return p;
}

// Promise.resolve: a promise is returned as it is; anything else resolves a new
// one (a thenable is adopted a turn later).
NativeResult promise_resolve_static(const Value&, std::span<const Value> args) {
  return promise_resolve_value(arg0(args));
}
NativeResult promise_reject_static(const Value&, std::span<const Value> args) { return make_promise(arg0(args), 2); }
NativeResult promise_all_static(const Value&, std::span<const Value> args) {
  return promise_combinator(combinator_inputs(args), "all");
}
NativeResult promise_all_settled_static(const Value&, std::span<const Value> args) {
  return promise_combinator(combinator_inputs(args), "allSettled");
}
NativeResult promise_race_static(const Value&, std::span<const Value> args) {
  return promise_combinator(combinator_inputs(args), "race");
}
NativeResult promise_any_static(const Value&, std::span<const Value> args) {
  return promise_combinator(combinator_inputs(args), "any");
}
NativeResult promise_with_resolvers_static(const Value&, std::span<const Value>) {
  Value promise = make_promise(Value(), 0);
  Value resolve = make_settler(promise, true);
  Value reject = make_settler(promise, false);
  return make_object(
      BorrowedPairs{{"promise", std::move(promise)}, {"resolve", std::move(resolve)}, {"reject", std::move(reject)}});
}

NativeResult resolve_native(const Value& self, std::span<const Value> args) {
  settle_promise(self, true, arg0(args));
  return Value();
}

NativeResult reject_native(const Value& self, std::span<const Value> args) {
  settle_promise(self, false, arg0(args));
  return Value();
}

NativeResult rethrow_native(const Value&, std::span<const Value> args) { return std::unexpected(arg0(args)); }

NativeResult noop_native(const Value&, std::span<const Value>) { return Value(); }

}  // namespace core_js::vm
