// Intrinsics: Generator objects and the iterator helpers.
//
// The generator methods forward to Vm::gen_resume. The lazy helpers (map,
// filter, take, drop, flatMap, Iterator.from) return a helper iterator whose
// `next` (HIterNext) pulls one step at a time and keeps its progress in the
// helper's own slots; the eager ones drain the receiver at once. Callbacks get
// `this` undefined and the counter as a number; the first thrown value ends the
// operation. The source iterator is closed (its `return` called) when a
// callback throws, when an eager helper stops early (some, every, find), when
// `take` reaches its limit and when the helper's own `return` is called; a throw
// of the source itself closes nothing.
#include <cmath>

#include "core_js/builtins/iterator_helpers.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "hof.h"

namespace core_js::vm {

namespace {

const Value& arg_at(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

ExecResult call_back(Vm& vm, std::span<const Op> ops, const Value& fn, std::initializer_list<Value> args) {
  return vm.call(ops, fn, Value(), std::span<const Value>(args.begin(), args.size()));
}

double slot_number(const Value& helper, std::string_view slot) { return promise_field(helper, slot).to_number(); }

void set_slot(const Value& helper, std::string_view slot, Value v) { promise_set(helper, slot, std::move(v)); }

Value finish(const Value& helper) {
  set_slot(helper, "__hdone__", Value::boolean(true));
  return iter_result(Value(), true);
}

// A helper that throws is done from then on.
ExecResult fail(const Value& helper, Value thrown) {
  set_slot(helper, "__hdone__", Value::boolean(true));
  return std::unexpected(std::move(thrown));
}

// A callback's throw: the source is closed and the throw goes on.
ExecResult close_after(Vm& vm, std::span<const Op> ops, const Value& src, Value thrown) {
  return vm.iter_close(ops, src, std::unexpected(std::move(thrown)));
}

// One step of an iterator whose next method was read once (GetIteratorDirect):
// IteratorStepValue with that method.
PullResult pull(Vm& vm, std::span<const Op> ops, const Value& iterator, const Value& next) {
  auto threw = [](Value v) { return PullResult{PullResult::Kind::Threw, std::move(v)}; };
  if (!is_callable(next)) return threw(error_of("TypeError", "iterator.next is not a function"));
  ExecResult step = vm.call(ops, next, iterator, {});
  if (!step) return threw(std::move(step.error()));
  if (!is_object_type(*step))
    return threw(error_of("TypeError", "Iterator result " + step->display_string() + " is not an object"));
  ExecResult done = vm.get_live(ops, *step, "done");
  if (!done) return threw(std::move(done.error()));
  if (done->truthy()) return PullResult{PullResult::Kind::Done, Value()};
  ExecResult value = vm.get_live(ops, *step, "value");
  if (!value) return threw(std::move(value.error()));
  return PullResult{PullResult::Kind::Item, std::move(*value)};
}

// GetIteratorDirect's read of the next method.
ExecResult next_method(Vm& vm, std::span<const Op> ops, const Value& iterator) {
  ExecResult m = vm.get_live(ops, iterator, "next");
  if (m && m->is_undefined() && iterator.is_object()) {
    if (auto found = proto_chain_lookup(iterator, "next")) return std::move(*found);
  }
  return m;
}

// A lazy helper's step of its source, with the next method read when the helper was made.
PullResult pull_source(Vm& vm, std::span<const Op> ops, const Value& helper, const Value& src) {
  const Value next = promise_field(helper, "__hnext__");
  if (next.is_undefined()) return vm.iter_pull(ops, src);
  return pull(vm, ops, src, next);
}

// A callback argument that cannot be called: TypeError, after closing the source.
std::optional<ExecResult> refuse_uncallable(Vm& vm, std::span<const Op> ops, const Value& src, const Value& fn) {
  if (is_callable(fn)) return std::nullopt;
  return close_after(vm, ops, src, error_of("TypeError", fn.display_string() + " is not a function"));
}

// ---------------------------------------------------------------------------
// Lazy helpers

// take and drop: the count goes through ToNumber (valueOf included); one that
// is NaN, negative (other than -0) or a finite count beyond 2^53 - 1 is
// refused; +Infinity is no limit.
ExecResult take_drop(Vm& vm, std::span<const Op> ops, const Value& receiver, std::string_view op,
                     std::span<const Value> args) {
  Value limit = args.empty() ? Value() : args[0];
  if (is_object_type(limit)) {
    ExecResult prim = vm.to_primitive_vm(ops, limit, "number");
    if (!prim) return prim;
    limit = std::move(*prim);
  }
  if (limit.kind() == value_access::ValueKind::Symbol || limit.kind() == value_access::ValueKind::BigInt)
    return std::unexpected(error_of("TypeError", "Cannot convert the count to a number"));
  const double n = limit.to_number();
  if (std::isnan(n) || std::trunc(n) < 0 || (std::isfinite(n) && std::trunc(n) > 9007199254740991.0))
    return std::unexpected(error_of("RangeError", "take/drop count must be a non-negative number"));
  Value helper = make_helper_iter(receiver, op, Value());
  set_slot(helper, "__hstate__", Value::number(std::trunc(n) + 0.0));
  return helper;
}

ExecResult next_map(Vm& vm, std::span<const Op> ops, const Value& helper, const Value& src, const Value& fn) {
  PullResult p = pull_source(vm, ops, helper, src);
  if (p.kind == PullResult::Kind::Threw) return fail(helper, std::move(p.value));
  if (p.kind == PullResult::Kind::Done) return finish(helper);
  const double i = slot_number(helper, "__hi__");
  ExecResult r = call_back(vm, ops, fn, {std::move(p.value), Value::number(i)});
  if (!r) return fail(helper, close_after(vm, ops, src, std::move(r.error())).error());
  set_slot(helper, "__hi__", Value::number(i + 1));
  return iter_result(std::move(*r), false);
}

ExecResult next_filter(Vm& vm, std::span<const Op> ops, const Value& helper, const Value& src, const Value& fn) {
  for (;;) {
    PullResult p = pull_source(vm, ops, helper, src);
    if (p.kind == PullResult::Kind::Threw) return fail(helper, std::move(p.value));
    if (p.kind == PullResult::Kind::Done) return finish(helper);
    const double i = slot_number(helper, "__hi__");
    set_slot(helper, "__hi__", Value::number(i + 1));
    ExecResult r = call_back(vm, ops, fn, {p.value, Value::number(i)});
    if (!r) return fail(helper, close_after(vm, ops, src, std::move(r.error())).error());
    if (r->truthy()) return iter_result(std::move(p.value), false);
  }
}

ExecResult next_take(Vm& vm, std::span<const Op> ops, const Value& helper, const Value& src) {
  const double rem = slot_number(helper, "__hstate__");
  if (!(rem > 0)) {
    // The limit is reached: the source is closed; what its return throws is
    // the helper's throw.
    Value done = finish(helper);
    return vm.iter_close(ops, src, std::move(done));
  }
  PullResult p = pull_source(vm, ops, helper, src);
  if (p.kind == PullResult::Kind::Threw) return fail(helper, std::move(p.value));
  if (p.kind == PullResult::Kind::Done) return finish(helper);
  set_slot(helper, "__hstate__", Value::number(rem - 1));
  return iter_result(std::move(p.value), false);
}

ExecResult next_drop(Vm& vm, std::span<const Op> ops, const Value& helper, const Value& src) {
  for (double rem = slot_number(helper, "__hstate__"); rem > 0; rem -= 1) {
    PullResult p = pull_source(vm, ops, helper, src);
    if (p.kind == PullResult::Kind::Threw) return fail(helper, std::move(p.value));
    if (p.kind == PullResult::Kind::Done) return finish(helper);
    set_slot(helper, "__hstate__", Value::number(rem - 1));
  }
  set_slot(helper, "__hstate__", Value::number(0));
  PullResult p = pull_source(vm, ops, helper, src);
  if (p.kind == PullResult::Kind::Threw) return fail(helper, std::move(p.value));
  if (p.kind == PullResult::Kind::Done) return finish(helper);
  return iter_result(std::move(p.value), false);
}

ExecResult next_flat_map(Vm& vm, std::span<const Op> ops, const Value& helper, const Value& src, const Value& fn) {
  for (;;) {
    const Value inner = promise_field(helper, "__hinner__");
    if (!inner.is_undefined()) {
      PullResult p = vm.iter_pull(ops, inner);
      // The inner iterator's throw closes the outer one.
      if (p.kind == PullResult::Kind::Threw) return fail(helper, close_after(vm, ops, src, std::move(p.value)).error());
      if (p.kind == PullResult::Kind::Item) return iter_result(std::move(p.value), false);
      set_slot(helper, "__hinner__", Value());
    }
    PullResult p = pull_source(vm, ops, helper, src);
    if (p.kind == PullResult::Kind::Threw) return fail(helper, std::move(p.value));
    if (p.kind == PullResult::Kind::Done) return finish(helper);
    const double i = slot_number(helper, "__hi__");
    set_slot(helper, "__hi__", Value::number(i + 1));
    ExecResult r = call_back(vm, ops, fn, {std::move(p.value), Value::number(i)});
    if (!r) return fail(helper, close_after(vm, ops, src, std::move(r.error())).error());
    // A mapped value must be an object or a string to be flattened.
    if (!is_object_type(*r) && !r->is_str())
      return fail(helper, close_after(vm, ops, src, error_of("TypeError", r->display_string() + " is not an object")).error());
    ExecResult it = vm.iter_of(ops, *r);
    if (!it) return fail(helper, close_after(vm, ops, src, std::move(it.error())).error());
    set_slot(helper, "__hinner__", std::move(*it));
  }
}

// The helper's return: once done it only answers done; else it is done from
// now on and closes flatMap's inner iterator, then the source.
ExecResult helper_return(Vm& vm, std::span<const Op> ops, const Value& helper) {
  if (promise_field(helper, "__hdone__").truthy()) return iter_result(Value(), true);
  Value done = finish(helper);
  const Value inner = promise_field(helper, "__hinner__");
  const Value src = promise_field(helper, "__hsrc__");
  if (!inner.is_undefined()) {
    set_slot(helper, "__hinner__", Value());
    ExecResult closed = vm.iter_close(ops, inner, Value());
    if (!closed) return close_after(vm, ops, src, std::move(closed.error()));
  }
  return vm.iter_close(ops, src, std::move(done));
}

ExecResult helper_next(Vm& vm, std::span<const Op> ops, const Value& helper) {
  if (promise_field(helper, "__hdone__").truthy()) return iter_result(Value(), true);
  const std::string op = promise_field(helper, "__hop__").display_string();
  const Value src = promise_field(helper, "__hsrc__");
  const Value fn = promise_field(helper, "__harg__");
  if (op == "map") return next_map(vm, ops, helper, src, fn);
  if (op == "filter") return next_filter(vm, ops, helper, src, fn);
  if (op == "take") return next_take(vm, ops, helper, src);
  if (op == "drop") return next_drop(vm, ops, helper, src);
  if (op == "flatMap") return next_flat_map(vm, ops, helper, src, fn);
  return finish(helper);
}

// ---------------------------------------------------------------------------
// Eager helpers

ExecResult iter_reduce(Vm& vm, std::span<const Op> ops, const Value& it, std::span<const Value> args) {
  const Value& fn = arg_at(args, 0);
  if (auto refused = refuse_uncallable(vm, ops, it, fn)) return std::move(*refused);
  ExecResult next = next_method(vm, ops, it);
  if (!next) return next;
  Value acc;
  double k = 0;
  if (args.size() >= 2) {
    acc = args[1];
  } else {
    PullResult first = pull(vm, ops, it, *next);
    if (first.kind == PullResult::Kind::Threw) return std::unexpected(std::move(first.value));
    if (first.kind == PullResult::Kind::Done)
      return std::unexpected(error_of("TypeError", "Reduce of empty iterator with no initial value"));
    acc = std::move(first.value);
    k = 1;
  }
  for (;; k += 1) {
    PullResult p = pull(vm, ops, it, *next);
    if (p.kind == PullResult::Kind::Threw) return std::unexpected(std::move(p.value));
    if (p.kind == PullResult::Kind::Done) return acc;
    ExecResult r = call_back(vm, ops, fn, {std::move(acc), std::move(p.value), Value::number(k)});
    if (!r) return close_after(vm, ops, it, std::move(r.error()));
    acc = std::move(*r);
  }
}

ExecResult iter_to_array(Vm& vm, std::span<const Op> ops, const Value& it) {
  ExecResult next = next_method(vm, ops, it);
  if (!next) return next;
  std::vector<Value> out;
  for (;;) {
    PullResult p = pull(vm, ops, it, *next);
    if (p.kind == PullResult::Kind::Threw) return std::unexpected(std::move(p.value));
    if (p.kind == PullResult::Kind::Done) return Value::array(std::move(out));
    out.push_back(std::move(p.value));
  }
}

// forEach, some, every and find: fn(v, k) for each value until the operation's
// stop test decides.
ExecResult iter_scan(Vm& vm, std::span<const Op> ops, Hof id, const Value& it, const Value& fn) {
  if (auto refused = refuse_uncallable(vm, ops, it, fn)) return std::move(*refused);
  ExecResult next = next_method(vm, ops, it);
  if (!next) return next;
  for (double k = 0;; k += 1) {
    PullResult p = pull(vm, ops, it, *next);
    if (p.kind == PullResult::Kind::Threw) return std::unexpected(std::move(p.value));
    if (p.kind == PullResult::Kind::Done) {
      if (id == Hof::IterSome) return Value::boolean(false);
      if (id == Hof::IterEvery) return Value::boolean(true);
      return Value();
    }
    ExecResult r = call_back(vm, ops, fn, {p.value, Value::number(k)});
    if (!r) return close_after(vm, ops, it, std::move(r.error()));
    // An answer found before the end closes the iterator.
    const bool t = r->truthy();
    if (id == Hof::IterSome && t) return vm.iter_close(ops, it, Value::boolean(true));
    if (id == Hof::IterEvery && !t) return vm.iter_close(ops, it, Value::boolean(false));
    if (id == Hof::IterFind && t) return vm.iter_close(ops, it, std::move(p.value));
  }
}

ExecResult iterator_from(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  ExecResult it = vm.iter_of(ops, arg_at(args, 0));
  if (!it) return it;
  return make_helper_iter(std::move(*it), "drop", Value());
}

}  // namespace

ExecResult run_gen_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args) {
  if (auto r = async_gen_hof(vm, ops, id, this_value, args)) return std::move(*r);
  switch (id) {
    case Hof::GenNext: return vm.gen_resume(ops, this_value, GenMode::Next, arg_at(args, 0));
    case Hof::GenReturn: return vm.gen_resume(ops, this_value, GenMode::Return, arg_at(args, 0));
    case Hof::GenThrow: return vm.gen_resume(ops, this_value, GenMode::Throw, arg_at(args, 0));
    case Hof::IterFrom: return iterator_from(vm, ops, args);
    default: break;
  }
  if (!this_value.is_object()) return std::unexpected(type_error("iterator helper called on a non-iterator"));
  switch (id) {
    case Hof::IterMap:
    case Hof::IterFilter:
    case Hof::IterFlatMap: {
      if (auto refused = refuse_uncallable(vm, ops, this_value, arg_at(args, 0))) return std::move(*refused);
      const char* op = id == Hof::IterMap ? "map" : id == Hof::IterFilter ? "filter" : "flatMap";
      ExecResult next = next_method(vm, ops, this_value);
      if (!next) return next;
      Value helper = make_helper_iter(std::move(this_value), op, arg_at(args, 0));
      set_slot(helper, "__hnext__", std::move(*next));
      return helper;
    }
    case Hof::IterTake:
    case Hof::IterDrop: {
      ExecResult made = take_drop(vm, ops, this_value, id == Hof::IterTake ? "take" : "drop", args);
      if (!made) return close_after(vm, ops, this_value, std::move(made.error()));
      ExecResult next = next_method(vm, ops, this_value);
      if (!next) return next;
      set_slot(*made, "__hnext__", std::move(*next));
      return made;
    }
    case Hof::HIterReturn: return helper_return(vm, ops, this_value);
    case Hof::IterReduce: return iter_reduce(vm, ops, this_value, args);
    case Hof::IterToArray: return iter_to_array(vm, ops, this_value);
    case Hof::IterForEach:
    case Hof::IterSome:
    case Hof::IterEvery:
    case Hof::IterFind: return iter_scan(vm, ops, id, this_value, arg_at(args, 0));
    case Hof::HIterNext: return helper_next(vm, ops, this_value);
    default: return hof_unsupported(id);
  }
}

}  // namespace core_js::vm
