// Array.fromAsync (ES2026 23.1.2.2): the items of an async iterable, of a sync
// iterable (through the async-from-sync iterator, so each value is awaited) or
// of an array-like (each element awaited), each mapped and the mapped value
// awaited when a mapping function is given, gathered into an array (or an
// instance of the receiver when it is a constructor). The steps run as the
// reactions of their awaits on a state record; the result is a promise that
// rejects with the first abrupt step, after closing the iterator when the
// mapping failed.
//
// DEPARTURE: the elements are stored on the result once every item is in,
// not one by one as they arrive.
#include <cmath>

#include "core_js/builtins/promise.h"
#include "hof.h"

namespace core_js::vm {

namespace {

ExecResult member_of(Vm& vm, std::span<const Op> ops, const Value& v, std::string_view name) {
  ExecResult m = vm.get_live(ops, v, name);
  if (m && m->is_undefined() && v.is_object()) {
    if (auto found = proto_chain_lookup(v, name)) return std::move(*found);
  }
  return m;
}

// GetMethod: undefined for a missing or null member; a TypeError for one that cannot be called.
ExecResult get_method(Vm& vm, std::span<const Op> ops, const Value& v, std::string_view name) {
  ExecResult m = member_of(vm, ops, v, name);
  if (!m || m->is_nullish()) return m ? ExecResult(Value()) : m;
  if (!is_callable(*m)) return std::unexpected(type_error(std::string(name) + " is not a function"));
  return m;
}

Value field(const Value& state, std::string_view key) { return promise_field(state, key); }

void reject(const Value& state, Value reason) { settle_promise(field(state, "promise"), false, std::move(reason)); }

// Awaits `v`; the outcome comes back to the state as a step of `kind`.
void await_step(const Value& state, const Value& v, std::string_view kind) {
  const Value record = make_object(BorrowedPairs{{"state", state}, {"kind", Value::string(kind)}});
  auto reaction = [&](IterationIntrinsic id) {
    return make_object(BorrowedPairs{{"__bound_target__", iteration_intrinsic(id)},
                                     {"__bound_this__", record},
                                     {"__bound_args__", Value::array({})}});
  };
  const Value handlers[] = {reaction(IterationIntrinsic::ArrayFromAsyncFulfilled),
                            reaction(IterationIntrinsic::ArrayFromAsyncRejected)};
  (void)promise_then(promise_resolve_value(v), handlers);
}

// The items are in: the result is made and the promise fulfilled with it.
void finish(Vm& vm, std::span<const Op> ops, const Value& state) {
  const Value items = field(state, "items");
  std::vector<Value> list(*items.array_data().borrow());
  const Value count = Value::number(static_cast<double>(list.size()));
  const bool array_like = field(state, "iterator").is_undefined();
  std::optional<ExecResult> made =
      construct_array_like(vm, ops, field(state, "ctor"), array_like ? std::span<const Value>(&count, 1)
                                                                    : std::span<const Value>(), list);
  ExecResult result = made ? std::move(*made) : ExecResult(Value::array(std::move(list)));
  if (!result) return reject(state, std::move(result.error()));
  settle_promise(field(state, "promise"), true, std::move(*result));
}

// Closes the iterator after the mapping failed; the failure is the rejection.
void close_and_reject(Vm& vm, std::span<const Op> ops, const Value& state, Value reason) {
  const Value iterator = field(state, "iterator");
  if (!iterator.is_undefined()) (void)vm.iter_close(ops, iterator, std::unexpected(reason));
  reject(state, std::move(reason));
}

// Stores an item and goes on to the next one.
void advance(Vm& vm, std::span<const Op> ops, const Value& state, Value item);

// The next item: the iterator's next call awaited, or the next element of the array-like awaited.
void pull(Vm& vm, std::span<const Op> ops, const Value& state) {
  const Value iterator = field(state, "iterator");
  const double k = field(state, "k").to_number();
  if (iterator.is_undefined()) {
    if (k >= field(state, "length").to_number()) return finish(vm, ops, state);
    ExecResult v = vm.get_live(ops, field(state, "source"), Value::number(k).display_string());
    if (!v) return reject(state, std::move(v.error()));
    return await_step(state, *v, "element");
  }
  ExecResult r = vm.call(ops, field(state, "next"), iterator, {});
  if (!r) return reject(state, std::move(r.error()));
  await_step(state, *r, "result");
}

// An item before mapping: mapped and the mapped value awaited, or stored as it is.
void take(Vm& vm, std::span<const Op> ops, const Value& state, Value item) {
  const Value map_fn = field(state, "map");
  if (map_fn.is_undefined()) return advance(vm, ops, state, std::move(item));
  const Value call_args[] = {std::move(item), field(state, "k")};
  ExecResult mapped = vm.call(ops, map_fn, field(state, "this_arg"), call_args);
  if (!mapped) return close_and_reject(vm, ops, state, std::move(mapped.error()));
  await_step(state, *mapped, "mapped");
}

void advance(Vm& vm, std::span<const Op> ops, const Value& state, Value item) {
  field(state, "items").array_data().borrow_mut()->push_back(std::move(item));
  promise_set(state, "k", Value::number(field(state, "k").to_number() + 1));
  pull(vm, ops, state);
}

// A settled await: `kind` says which step it ends.
void step(Vm& vm, std::span<const Op> ops, const Value& record, bool fulfilled, Value value) {
  const Value state = field(record, "state");
  const std::string kind = field(record, "kind").display_string();
  if (!fulfilled) {
    if (kind == "mapped") return close_and_reject(vm, ops, state, std::move(value));
    return reject(state, std::move(value));
  }
  if (kind == "mapped") return advance(vm, ops, state, std::move(value));
  if (kind == "element") return take(vm, ops, state, std::move(value));
  // An iterator result.
  if (!is_object_type(value)) return reject(state, type_error("Iterator result " + value.display_string() + " is not an object"));
  ExecResult done = vm.get_live(ops, value, "done");
  if (!done) return reject(state, std::move(done.error()));
  if (done->truthy()) return finish(vm, ops, state);
  ExecResult item = vm.get_live(ops, value, "value");
  if (!item) return reject(state, std::move(item.error()));
  take(vm, ops, state, std::move(*item));
}

// The source's iterator (an async one, or a sync one wrapped) in the state, or
// its array-like reading; an error rejects.
std::expected<void, Value> open_source(Vm& vm, std::span<const Op> ops, const Value& state, const Value& items) {
  ExecResult async_method = get_method(vm, ops, items, "@@asyncIterator");
  if (!async_method) return std::unexpected(std::move(async_method.error()));
  ExecResult method = async_method->is_undefined() ? get_method(vm, ops, items, "@@iterator") : async_method;
  if (!method) return std::unexpected(std::move(method.error()));
  if (method->is_undefined()) {
    if (items.is_nullish()) return std::unexpected(type_error(items.display_string() + " is not iterable or array-like"));
    ExecResult length = vm.get_live(ops, items, "length");
    if (!length) return std::unexpected(std::move(length.error()));
    ExecResult prim = is_object_type(*length) ? vm.to_primitive_vm(ops, *length, "number") : *length;
    if (!prim) return std::unexpected(std::move(prim.error()));
    const double n = prim->to_number();
    const double len = std::isnan(n) || n <= 0 ? 0 : std::min(std::trunc(n), 9007199254740991.0);
    promise_set(state, "source", items);
    promise_set(state, "length", Value::number(len));
    return {};
  }
  ExecResult iterator = vm.call(ops, *method, items, {});
  if (!iterator) return std::unexpected(std::move(iterator.error()));
  if (!is_object_type(*iterator)) return std::unexpected(type_error("Result of the iterator method is not an object"));
  ExecResult next = member_of(vm, ops, *iterator, "next");
  if (!next) return std::unexpected(std::move(next.error()));
  Value it = std::move(*iterator), next_fn = std::move(*next);
  if (async_method->is_undefined()) {
    it = make_async_from_sync_iterator(std::move(it), std::move(next_fn));
    next_fn = iteration_intrinsic(IterationIntrinsic::AsyncFromSyncNext);
  }
  promise_set(state, "iterator", std::move(it));
  promise_set(state, "next", std::move(next_fn));
  return {};
}

Value from_async(Vm& vm, std::span<const Op> ops, const Value& ctor, std::span<const Value> args) {
  const Value promise = make_promise(Value(), 0);
  const Value map_fn = args.size() > 1 ? args[1] : Value();
  const Value state = make_object(BorrowedPairs{{"promise", promise},
                                                {"ctor", ctor},
                                                {"map", map_fn},
                                                {"this_arg", args.size() > 2 ? args[2] : Value()},
                                                {"items", Value::array({})},
                                                {"k", Value::number(0)},
                                                {"iterator", Value()},
                                                {"next", Value()},
                                                {"source", Value()},
                                                {"length", Value::number(0)}});
  if (!map_fn.is_undefined() && !is_callable(map_fn)) {
    reject(state, type_error(map_fn.display_string() + " is not a function"));
    return promise;
  }
  if (auto opened = open_source(vm, ops, state, args.empty() ? Value() : args[0]); !opened) {
    reject(state, std::move(opened.error()));
    return promise;
  }
  pull(vm, ops, state);
  return promise;
}

}  // namespace

ExecResult run_array_from_async(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                                std::span<const Value> args) {
  const Value arg = args.empty() ? Value() : args[0];
  switch (id) {
    case IterationIntrinsic::ArrayFromAsync: return from_async(vm, ops, this_value, args);
    case IterationIntrinsic::ArrayFromAsyncFulfilled: step(vm, ops, this_value, true, arg); return Value();
    case IterationIntrinsic::ArrayFromAsyncRejected: step(vm, ops, this_value, false, arg); return Value();
    default: return std::unexpected(type_error("unknown intrinsic"));
  }
}

}  // namespace core_js::vm
