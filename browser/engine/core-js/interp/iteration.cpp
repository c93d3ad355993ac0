// The iteration protocol as the interpreter runs it (ECMAScript 7.4): the
// iterator of a value, one step of an iterator, and draining an iterable into a
// list. A value without a usable @@iterator is listed natively, never refused as
// "not iterable"; native collections are listed without calling script.
#include "hof.h"
#include "run.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/iterators.h"
#include "core_js/builtins/map_set.h"

namespace core_js::vm {

namespace {

// A member that the iteration protocol calls: the built-in or own member, else
// the one a class prototype supplies (class instances keep their methods there).
Value protocol_member(const Value& v, std::string_view name) {
  Value m = get_member(v, name);
  if (m.is_undefined() && v.is_object()) {
    if (auto found = proto_chain_lookup(v, name)) m = std::move(*found);
  }
  return m;
}

// A plain object whose contents the engine holds natively.
bool has_native_data(const Value& v) {
  const PropList& list = *v.props().borrow();
  for (std::string_view slot : {"__genarr__", "__setdata__", "__mapdata__", "__spdata__", "__kiter__"}) {
    if (has_own_key(&list, slot)) return true;
  }
  return false;
}

}  // namespace

ExecResult protocol_member_of(Vm& vm, std::span<const Op> ops, const Value& v, std::string_view name) {
  ExecResult m = vm.get_live(ops, v, name);
  if (m && m->is_undefined() && v.is_object()) {
    if (auto found = proto_chain_lookup(v, name)) return std::move(*found);
  }
  return m;
}

Value bound_intrinsic(IterationIntrinsic id, Value receiver) {
  return make_object(BorrowedPairs{{"__bound_target__", iteration_intrinsic(id)},
                                   {"__bound_this__", std::move(receiver)},
                                   {"__bound_args__", Value::array({})}});
}

std::expected<std::vector<Value>, Value> Vm::iterate_value(std::span<const Op> ops, const Value& v) {
  if (!v.is_object() || has_native_data(v)) return iterable_to_vec(v);
  const Value make_it = protocol_member(v, "@@iterator");
  if (!is_callable(make_it)) return iterable_to_vec(v);
  ExecResult it = call(ops, make_it, v, {});
  if (!it) return std::unexpected(std::move(it.error()));
  std::vector<Value> out;
  while (out.size() < ITERATE_CAP) {
    const Value next = protocol_member(*it, "next");
    if (!is_callable(next)) break;
    ExecResult step = call(ops, next, *it, {});
    if (!step) return std::unexpected(std::move(step.error()));
    if (get_member(*step, "done").truthy()) break;
    out.push_back(get_member(*step, "value"));
  }
  return out;
}

std::expected<std::vector<Value>, Value> iterate_prefix(Vm& vm, std::span<const Op> ops, const Value& v,
                                                        std::size_t count) {
  if (!v.is_object() || has_native_data(v)) {
    std::vector<Value> all = iterable_to_vec(v);
    if (all.size() > count) all.resize(count);
    return all;
  }
  const Value make_it = protocol_member(v, "@@iterator");
  if (!is_callable(make_it)) {
    std::vector<Value> all = iterable_to_vec(v);
    if (all.size() > count) all.resize(count);
    return all;
  }
  ExecResult it = vm.call(ops, make_it, v, {});
  if (!it) return std::unexpected(std::move(it.error()));
  std::vector<Value> out;
  const Value next = protocol_member(*it, "next");
  if (!is_callable(next)) return std::unexpected(error_of("TypeError", "iterator.next is not a function"));
  while (out.size() < count) {
    ExecResult step = vm.call(ops, next, *it, {});
    if (!step) return std::unexpected(std::move(step.error()));
    if (!is_object_type(*step))
      return std::unexpected(error_of("TypeError", "Iterator result " + step->display_string() + " is not an object"));
    if (get_member(*step, "done").truthy()) return out;
    out.push_back(get_member(*step, "value"));
  }
  const Value close = protocol_member(*it, "return");
  if (!close.is_nullish()) {
    ExecResult r = vm.call(ops, close, *it, {});
    if (!r) return std::unexpected(std::move(r.error()));
    if (!is_object_type(*r))
      return std::unexpected(error_of("TypeError", "Iterator result " + r->display_string() + " is not an object"));
  }
  return out;
}

ExecResult Vm::iter_of(std::span<const Op> ops, const Value& v) {
  const Value make_it = protocol_member(v, "@@iterator");
  if (is_callable(make_it)) return call(ops, make_it, v, {});
  if (is_callable(protocol_member(v, "next"))) return v;
  return make_array_iterator(iterable_to_vec(v));
}

PullResult Vm::iter_pull(std::span<const Op> ops, const Value& iterator) {
  auto threw = [](Value v) { return PullResult{PullResult::Kind::Threw, std::move(v)}; };
  ExecResult next = protocol_member_of(*this, ops, iterator, "next");
  if (!next) return threw(std::move(next.error()));
  if (!is_callable(*next)) return threw(error_of("TypeError", "iterator.next is not a function"));
  ExecResult step = call(ops, *next, iterator, {});
  if (!step) return threw(std::move(step.error()));
  if (!is_object_type(*step))
    return threw(error_of("TypeError", "Iterator result " + step->display_string() + " is not an object"));
  // done and value are read as the protocol reads them: a getter that throws
  // ends the pull with its throw.
  ExecResult done = get_live(ops, *step, "done");
  if (!done) return threw(std::move(done.error()));
  if (done->truthy()) return PullResult{PullResult::Kind::Done, Value()};
  ExecResult value = get_live(ops, *step, "value");
  if (!value) return threw(std::move(value.error()));
  return PullResult{PullResult::Kind::Item, std::move(*value)};
}

ExecResult Vm::iter_close(std::span<const Op> ops, const Value& iterator, ExecResult completion) {
  ExecResult close = protocol_member_of(*this, ops, iterator, "return");
  if (!completion) {
    // After a throw: return runs, and whatever it does the throw goes on.
    if (close && is_callable(*close)) (void)call(ops, *close, iterator, {});
    return completion;
  }
  if (!close) return close;
  if (close->is_nullish()) return completion;
  if (!is_callable(*close)) return std::unexpected(error_of("TypeError", "iterator.return is not a function"));
  ExecResult r = call(ops, *close, iterator, {});
  if (!r) return r;
  if (!is_object_type(*r))
    return std::unexpected(error_of("TypeError", "Iterator result " + r->display_string() + " is not an object"));
  return completion;
}

}  // namespace core_js::vm

// ---------------------------------------------------------------------------
// for-of

namespace core_js::vm {

namespace {

// The iteration record of a for-of loop over an iterator: [marker, mode,
// iterator, next, in-place array (empty)], the marker a symbol no script can
// name, so that a record is never taken for an array. A plain array whose
// @@iterator is the built-in one has no record: the loop reads it in place and
// steps here only once past its end. A record whose iterator is done, threw or
// was closed is Finished and is never closed again.
enum RecordMode : int { Iterator = 1, Finished = 2 };
constexpr std::size_t MARKER = 0, MODE = 1, SOURCE = 2, NEXT = 3;

const Value& record_marker() {
  thread_local const Value MARK = Value::symbol("for-of record");
  return MARK;
}

Value record_slot(const Value& record, std::size_t i) {
  auto a = record.array_data().borrow();
  return i < a->size() ? (*a)[i] : Value();
}

void set_record_slot(const Value& record, std::size_t i, Value v) {
  auto a = record.array_data().borrow_mut();
  if (i < a->size()) (*a)[i] = std::move(v);
}

bool is_record(const Value& v) {
  if (!v.is_array()) return false;
  auto a = v.array_data().borrow();
  return a->size() == 5 && (*a)[MARKER].bits() == record_marker().bits();
}

int record_mode(const Value& record) { return static_cast<int>(record_slot(record, MODE).to_number()); }

std::unexpected<Value> type_error(std::string_view text) { return std::unexpected(error_of("TypeError", text)); }

std::string not_an_object(const Value& v) { return "Iterator result " + v.display_string() + " is not an object"; }

// A value whose contents the engine lists natively although it has no
// @@iterator of its own (host collections, class lists, header lists).
bool listed_natively(const Value& v) {
  if (v.is_str() || v.is_array()) return true;
  if (!v.is_object())
    return !v.is_nullish() && !v.is_number() && !v.is_bool() && v.kind() != value_access::ValueKind::Symbol &&
           v.kind() != value_access::ValueKind::BigInt;
  return (v.props().borrow()->key_filter() & PropList::INTERNAL_KEY_BIT) != 0;
}

ExecResult for_of_open(Vm& vm, std::span<const Op> ops, const Value& source) {
  ExecResult make_it = protocol_member_of(vm, ops, source, "@@iterator");
  if (!make_it) return make_it;
  // An array whose iterator is the built-in one is read in place.
  if (source.is_array() && make_it->has_tag(value_layout::TAG_NATIVE) &&
      (make_it->native_fn() == &array_values || make_it->native_fn() == &array_iterator))
    return source;
  Value iterator;
  if (is_callable(*make_it)) {
    ExecResult it = vm.call(ops, *make_it, source, {});
    if (!it) return it;
    if (!is_object_type(*it)) return type_error("Result of the Symbol.iterator method is not an object");
    iterator = std::move(*it);
  } else if (!make_it->is_nullish() || !listed_natively(source)) {
    return type_error((source.is_object() ? std::string("object") : source.display_string()) + " is not iterable");
  } else {
    iterator = make_array_iterator(iterable_to_vec(source));
  }
  ExecResult next = protocol_member_of(vm, ops, iterator, "next");
  if (!next) return next;
  return Value::array({record_marker(), Value::number(Iterator), std::move(iterator), std::move(*next), Value::array({})});
}

ExecResult for_of_step(Vm& vm, std::span<const Op> ops, const Value& record) {
  // An array read in place is past its end.
  if (!is_record(record) || record_mode(record) != Iterator) return record;
  // Whatever the iterator throws here ends the loop without closing it.
  auto finish = [&] { set_record_slot(record, MODE, Value::number(Finished)); };
  const Value iterator = record_slot(record, SOURCE), next = record_slot(record, NEXT);
  // The live iterators of Maps and Sets step without a result object.
  if (next.has_tag(value_layout::TAG_NATIVE) && next.native_fn() == &keyed_iterator_next) {
    std::optional<Value> v = keyed_iterator_step(iterator);
    if (v) return std::move(*v);
    finish();
    return record;
  }
  if (!is_callable(next)) {
    finish();
    return type_error("iterator.next is not a function");
  }
  ExecResult result = next.has_tag(value_layout::TAG_NATIVE) ? ExecResult(next.native_fn()(iterator, {}))
                                                               : vm.call(ops, next, iterator, {});
  if (!result) {
    finish();
    return result;
  }
  if (!is_object_type(*result)) {
    finish();
    return type_error(not_an_object(*result));
  }
  ExecResult done = vm.get_live(ops, *result, "done");
  if (!done || done->truthy()) {
    finish();
    if (!done) return done;
    return record;
  }
  ExecResult value = vm.get_live(ops, *result, "value");
  if (!value) finish();
  return value;
}

// Calls the iterator's `return` once; `quiet` drops whatever that throws or
// gives. `position` is the index of the element the loop is at in an array
// read in place (its iterator has moved past it).
ExecResult for_of_close(Vm& vm, std::span<const Op> ops, const Value& record, double position, bool quiet) {
  Value iterator;
  if (!is_record(record)) {
    // An array read in place is closed as its array iterator would be.
    if (!record.is_array()) return Value();
    iterator = make_live_array_iterator(record, position + 1);
  } else {
    if (record_mode(record) == Finished) return Value();
    set_record_slot(record, MODE, Value::number(Finished));
    iterator = record_slot(record, SOURCE);
  }
  ExecResult close = protocol_member_of(vm, ops, iterator, "return");
  if (!close) return quiet ? ExecResult(Value()) : close;
  if (close->is_nullish()) return Value();
  if (!is_callable(*close)) return quiet ? ExecResult(Value()) : type_error("iterator.return is not a function");
  ExecResult result = vm.call(ops, *close, iterator, {});
  if (quiet) return Value();
  if (!result) return result;
  if (!is_object_type(*result)) return type_error(not_an_object(*result));
  return Value();
}

}  // namespace

ExecResult run_for_of_hof(Vm& vm, std::span<const Op> ops, Hof id, std::span<const Value> args) {
  const Value first = args.empty() ? Value() : args[0];
  switch (id) {
    case Hof::ForOfOpen: return for_of_open(vm, ops, first);
    case Hof::ForOfStep: return for_of_step(vm, ops, first);
    case Hof::ForOfClose: {
      const double position = args.size() > 1 ? args[1].to_number() : 0;
      if (args.size() < 3) return for_of_close(vm, ops, first, position, false);
      // Leaving by a throw: the iterator is closed quietly and the throw goes on.
      (void)for_of_close(vm, ops, first, position, true);
      return std::unexpected(args[2]);
    }
    default: return hof_unsupported(id);
  }
}

}  // namespace core_js::vm

// ---------------------------------------------------------------------------
// yield* (compile_yield lays out the loop)

namespace core_js::vm {

namespace {

// The modes IterNextSend(0) hands to IterNextSend(1) besides GenMode's: the
// delegate had no throw method and was closed (the result is what its return
// gave, or undefined), and the delegate had no return method (the result is
// the value to return with).
constexpr double CLOSED_FOR_THROW = 3, RETURN_DIRECTLY = 4;
constexpr std::size_t STAR_ITERATOR = 0, STAR_NEXT = 1, STAR_ASYNC = 2;

// GetMethod: undefined for a missing or null member, a TypeError for one that cannot be called.
ExecResult get_method(Vm& vm, std::span<const Op> ops, const Value& v, std::string_view name) {
  ExecResult m = protocol_member_of(vm, ops, v, name);
  if (!m || m->is_nullish()) return m ? ExecResult(Value()) : m;
  if (!is_callable(*m)) return type_error("iterator." + std::string(name) + " is not a function");
  return m;
}

// GetIterator(value, sync): the iterator of `source`, checked to be an object.
ExecResult open_sync_iterator(Vm& vm, std::span<const Op> ops, const Value& source) {
  ExecResult make_it = protocol_member_of(vm, ops, source, "@@iterator");
  if (!make_it) return make_it;
  if (is_callable(*make_it)) {
    ExecResult it = vm.call(ops, *make_it, source, {});
    if (it && !is_object_type(*it)) return type_error("Result of the Symbol.iterator method is not an object");
    return it;
  }
  if (make_it->is_nullish() && listed_natively(source)) return make_array_iterator(iterable_to_vec(source));
  return type_error((source.is_object() ? std::string("object") : source.display_string()) + " is not iterable");
}

// GetIterator(value, async): the @@asyncIterator's iterator, else the sync
// iterator wrapped as an async one.
ExecResult open_async_iterator(Vm& vm, std::span<const Op> ops, const Value& source) {
  ExecResult method = get_method(vm, ops, source, "@@asyncIterator");
  if (!method) return method;
  if (method->is_undefined()) {
    ExecResult sync = open_sync_iterator(vm, ops, source);
    if (!sync) return sync;
    ExecResult next = protocol_member_of(vm, ops, *sync, "next");
    if (!next) return next;
    return make_async_from_sync_iterator(std::move(*sync), std::move(*next));
  }
  ExecResult it = vm.call(ops, *method, source, {});
  if (it && !is_object_type(*it)) return type_error("Result of the Symbol.asyncIterator method is not an object");
  return it;
}

}  // namespace

ExecResult open_iterator(Vm& vm, std::span<const Op> ops, const Value& source) {
  return open_sync_iterator(vm, ops, source);
}

// GetIterator(async): the value on top becomes the record [iterator, next, async].
Flow Run::get_iterator() {
  const bool async = ops_[ip_].count() == 1;
  const Value source = pop();
  ExecResult it = async ? open_async_iterator(vm_, ops_, source) : open_sync_iterator(vm_, ops_, source);
  if (!it) return rethrow(std::move(it.error()));
  ExecResult next = protocol_member_of(vm_, ops_, *it, "next");
  if (!next) return rethrow(std::move(next.error()));
  return push(Value::array({std::move(*it), std::move(*next), Value::boolean(async)}));
}

// IterNextSend(0): (record, value, mode) -> (record, mode, result), calling the
// delegate's next, throw or return. IterNextSend(1): (record, mode, result) ->
// (record, value, is_return, done), where a result not done gives what the
// delegating Yield hands on: the result itself from a sync delegate, its value
// from an async one.
Flow Run::iter_next_send() {
  if (ops_[ip_].count() == 1) {
    Value result = pop();
    const double mode = pop().to_number();
    const Value record = stack_.empty() ? Value() : stack_.back();
    if (mode == RETURN_DIRECTLY) {
      push(std::move(result));
      push(Value::boolean(true));
      return push(Value::boolean(true));
    }
    if (!is_object_type(result)) return raise(error_of("TypeError", "Iterator result " + result.display_string() + " is not an object"));
    if (mode == CLOSED_FOR_THROW) return raise(error_of("TypeError", "The iterator does not provide a 'throw' method"));
    ExecResult done = vm_.get_live(ops_, result, "done");
    if (!done) return rethrow(std::move(done.error()));
    const bool async = record_slot(record, STAR_ASYNC).truthy();
    if (done->truthy() || async) {
      ExecResult value = vm_.get_live(ops_, result, "value");
      if (!value) return rethrow(std::move(value.error()));
      result = std::move(*value);
    }
    push(std::move(result));
    push(Value::boolean(done->truthy() && mode == static_cast<double>(GenMode::Return)));
    return push(Value::boolean(done->truthy()));
  }
  const double mode = pop().to_number();
  Value sent = pop();
  const Value record = stack_.empty() ? Value() : stack_.back();
  const Value iterator = record_slot(record, STAR_ITERATOR);
  auto answer = [&](double m, ExecResult r) {
    if (!r) return rethrow(std::move(r.error()));
    push(Value::number(m));
    return push(std::move(*r));
  };
  if (mode == static_cast<double>(GenMode::Next)) {
    return answer(mode, vm_.call(ops_, record_slot(record, STAR_NEXT), iterator, std::span<const Value>(&sent, 1)));
  }
  const bool throwing = mode == static_cast<double>(GenMode::Throw);
  ExecResult method = get_method(vm_, ops_, iterator, throwing ? "throw" : "return");
  if (!method) return rethrow(std::move(method.error()));
  if (!method->is_undefined()) return answer(mode, vm_.call(ops_, *method, iterator, std::span<const Value>(&sent, 1)));
  if (!throwing) return answer(RETURN_DIRECTLY, std::move(sent));
  // No throw method: the delegate is closed (its return's result is checked
  // after an async delegate's is awaited), then the throw is a TypeError.
  ExecResult close = get_method(vm_, ops_, iterator, "return");
  if (!close) return rethrow(std::move(close.error()));
  if (close->is_undefined()) return raise(error_of("TypeError", "The iterator does not provide a 'throw' method"));
  return answer(CLOSED_FOR_THROW, vm_.call(ops_, *close, iterator, {}));
}

}  // namespace core_js::vm
