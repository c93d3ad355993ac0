// The Set methods that take another set (ECMAScript 24.2.4: union,
// intersection, difference, symmetricDifference, isSubsetOf, isSupersetOf,
// isDisjointFrom). The argument is any set-like object: its size, has and keys
// are read once up front (GetSetRecord, 24.2.1.2) and called as script. Which
// side is walked depends on the two sizes, as the standard orders it, since
// script sees every call of has and every step of the keys iterator.
#include <cmath>

#include "core_js/builtins/promise.h"
#include "hof.h"
#include "../builtins/keyed_index.h"

namespace core_js::vm {

namespace {

// GetSetRecord's fields: the object, its size as an integer (or +Infinity), has and keys.
struct SetRecord {
  Value object;
  double size = 0;
  Value has;
  Value keys;
};

std::unexpected<Value> fail(std::string_view kind, std::string_view text) {
  return std::unexpected(error_of(kind, text));
}

// A member read as Get reads it, through getters and proxy traps; a class
// instance's methods come from its class prototype.
ExecResult member_of(Vm& vm, std::span<const Op> ops, const Value& v, std::string_view name) {
  ExecResult m = vm.get_live(ops, v, name);
  if (m && m->is_undefined() && v.is_object()) {
    if (auto found = proto_chain_lookup(v, name)) return std::move(*found);
  }
  return m;
}

// The data array of a Set receiver; a TypeError naming the method otherwise.
std::expected<ArrayRc, Value> set_data(const Value& self, IterationIntrinsic id) {
  const Value data = self.is_object() ? promise_field(self, "__setdata__") : Value();
  if (!data.is_array())
    return std::unexpected(error_of("TypeError", "Method Set.prototype." + std::string(iteration_intrinsic_name(id)) +
                                                     " called on incompatible receiver " + self.display_string()));
  return data.array_data();
}

// ToNumber of a size: through valueOf and toString for an object; a Symbol or a
// BigInt cannot be converted.
std::expected<double, Value> size_number(Vm& vm, std::span<const Op> ops, const Value& raw) {
  Value prim = raw;
  if (is_object_type(raw)) {
    ExecResult p = vm.to_primitive_vm(ops, raw, "number");
    if (!p) return std::unexpected(std::move(p.error()));
    prim = std::move(*p);
  }
  if (prim.kind() == value_access::ValueKind::Symbol || prim.kind() == value_access::ValueKind::BigInt)
    return std::unexpected(error_of("TypeError", "Cannot convert the size to a number"));
  return prim.to_number();
}

// GetSetRecord (24.2.1.2).
std::expected<SetRecord, Value> get_set_record(Vm& vm, std::span<const Op> ops, const Value& obj) {
  if (!is_object_type(obj)) return fail("TypeError", "The argument is not a set-like object");
  ExecResult raw = member_of(vm, ops, obj, "size");
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto num = size_number(vm, ops, *raw);
  if (!num) return std::unexpected(std::move(num.error()));
  if (std::isnan(*num)) return fail("TypeError", "The size of a set-like object is not a number");
  const double size = std::trunc(*num) + 0.0;
  if (size < 0) return fail("RangeError", "The size of a set-like object is negative");
  ExecResult has = member_of(vm, ops, obj, "has");
  if (!has) return std::unexpected(std::move(has.error()));
  if (!is_callable(*has)) return fail("TypeError", "The has member of a set-like object is not a function");
  ExecResult keys = member_of(vm, ops, obj, "keys");
  if (!keys) return std::unexpected(std::move(keys.error()));
  if (!is_callable(*keys)) return fail("TypeError", "The keys member of a set-like object is not a function");
  return SetRecord{obj, size, std::move(*has), std::move(*keys)};
}

// The iterator keys() gives and its next method (GetIteratorFromMethod's checks).
struct KeysIterator {
  Value iterator;
  Value next;
};

std::expected<KeysIterator, Value> keys_iterator(Vm& vm, std::span<const Op> ops, const SetRecord& rec) {
  ExecResult it = vm.call(ops, rec.keys, rec.object, {});
  if (!it) return std::unexpected(std::move(it.error()));
  if (!is_object_type(*it)) return fail("TypeError", "keys() of a set-like object did not give an object");
  ExecResult next = member_of(vm, ops, *it, "next");
  if (!next) return std::unexpected(std::move(next.error()));
  return KeysIterator{std::move(*it), std::move(*next)};
}

// IteratorStepValue: the next key (-0 read as +0), nothing at the end.
std::expected<std::optional<Value>, Value> step_key(Vm& vm, std::span<const Op> ops, const KeysIterator& keys) {
  ExecResult r = vm.call(ops, keys.next, keys.iterator, {});
  if (!r) return std::unexpected(std::move(r.error()));
  if (!is_object_type(*r)) return fail("TypeError", "Iterator result " + r->display_string() + " is not an object");
  ExecResult done = vm.get_live(ops, *r, "done");
  if (!done) return std::unexpected(std::move(done.error()));
  if (done->truthy()) return std::optional<Value>();
  ExecResult value = vm.get_live(ops, *r, "value");
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_number() && value->as_number() == 0) return std::optional<Value>(Value::number(0));
  return std::optional<Value>(std::move(*value));
}

// ToBoolean(other.has(e)).
std::expected<bool, Value> other_has(Vm& vm, std::span<const Op> ops, const SetRecord& rec, const Value& e) {
  ExecResult r = vm.call(ops, rec.has, rec.object, std::span<const Value>(&e, 1));
  if (!r) return std::unexpected(std::move(r.error()));
  return r->truthy();
}

bool data_has(const ArrayRc& data, const Value& v) { return keyed::find(data, keyed::SET, v).has_value(); }

void data_add(const ArrayRc& data, Value v) {
  if (!data_has(data, v)) keyed::append(data, keyed::SET, std::move(v));
}

Value new_set(const ArrayRc& data) { return make_object(BorrowedPairs{{"__setdata__", Value::array_rc(data)}}); }

ArrayRc copy_of(const ArrayRc& data) {
  Value fresh = Value::array({});
  for (Value& v : keyed::live_items(data)) keyed::append(fresh.array_data(), keyed::SET, std::move(v));
  return fresh.array_data();
}

double size_of(const ArrayRc& data) { return static_cast<double>(keyed::live_count(data)); }

// Calls `each` with every key the other set's iterator gives, until it answers
// false (the iterator is then closed) or the keys end; true when they ended.
template <class Each>
std::expected<bool, Value> for_each_key(Vm& vm, std::span<const Op> ops, const SetRecord& rec, Each each) {
  auto keys = keys_iterator(vm, ops, rec);
  if (!keys) return std::unexpected(std::move(keys.error()));
  for (;;) {
    auto key = step_key(vm, ops, *keys);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return true;
    if (!each(std::move(**key))) {
      ExecResult closed = vm.iter_close(ops, keys->iterator, Value());
      if (!closed) return std::unexpected(std::move(closed.error()));
      return false;
    }
  }
}

// Calls `each` with every element of this set, met live (elements the has
// calls add are met, removed ones are not), until it answers false.
template <class Each>
std::expected<bool, Value> for_each_own(Vm& vm, std::span<const Op> ops, const SetRecord& rec, const ArrayRc& data,
                                        Each each) {
  keyed::Walk walk(data);
  while (std::optional<Value> e = walk.next()) {
    auto in_other = other_has(vm, ops, rec, *e);
    if (!in_other) return std::unexpected(std::move(in_other.error()));
    if (!each(std::move(*e), *in_other)) return false;
  }
  return true;
}

ExecResult set_union(Vm& vm, std::span<const Op> ops, const ArrayRc& data, const SetRecord& rec) {
  auto keys = keys_iterator(vm, ops, rec);
  if (!keys) return std::unexpected(std::move(keys.error()));
  const ArrayRc result = copy_of(data);
  for (;;) {
    auto key = step_key(vm, ops, *keys);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return new_set(result);
    data_add(result, std::move(**key));
  }
}

ExecResult set_intersection(Vm& vm, std::span<const Op> ops, const ArrayRc& data, const SetRecord& rec) {
  const ArrayRc result = Value::array({}).array_data();
  std::expected<bool, Value> walked;
  if (size_of(data) <= rec.size) {
    walked = for_each_own(vm, ops, rec, data, [&](Value e, bool in_other) {
      if (in_other) data_add(result, std::move(e));
      return true;
    });
  } else {
    walked = for_each_key(vm, ops, rec, [&](Value key) {
      if (data_has(data, key)) data_add(result, std::move(key));
      return true;
    });
  }
  if (!walked) return std::unexpected(std::move(walked.error()));
  return new_set(result);
}

ExecResult set_difference(Vm& vm, std::span<const Op> ops, const ArrayRc& data, const SetRecord& rec) {
  const ArrayRc result = copy_of(data);
  std::expected<bool, Value> walked;
  if (size_of(data) <= rec.size) {
    // The elements of the copy are asked about, each once.
    for (Value& e : keyed::live_items(result)) {
      auto in_other = other_has(vm, ops, rec, e);
      if (!in_other) return std::unexpected(std::move(in_other.error()));
      if (*in_other) keyed::remove(result, keyed::SET, e);
    }
    walked = true;
  } else {
    walked = for_each_key(vm, ops, rec, [&](Value key) {
      keyed::remove(result, keyed::SET, key);
      return true;
    });
  }
  if (!walked) return std::unexpected(std::move(walked.error()));
  return new_set(result);
}

ExecResult set_symmetric_difference(Vm& vm, std::span<const Op> ops, const ArrayRc& data, const SetRecord& rec) {
  const ArrayRc result = copy_of(data);
  auto walked = for_each_key(vm, ops, rec, [&](Value key) {
    const bool in_result = data_has(result, key);
    if (data_has(data, key)) {
      if (in_result) keyed::remove(result, keyed::SET, key);
    } else if (!in_result) {
      keyed::append(result, keyed::SET, std::move(key));
    }
    return true;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return new_set(result);
}

ExecResult set_is_subset_of(Vm& vm, std::span<const Op> ops, const ArrayRc& data, const SetRecord& rec) {
  if (size_of(data) > rec.size) return Value::boolean(false);
  auto walked = for_each_own(vm, ops, rec, data, [](Value, bool in_other) { return in_other; });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return Value::boolean(*walked);
}

ExecResult set_is_superset_of(Vm& vm, std::span<const Op> ops, const ArrayRc& data, const SetRecord& rec) {
  if (size_of(data) < rec.size) return Value::boolean(false);
  auto walked = for_each_key(vm, ops, rec, [&](const Value& key) { return data_has(data, key); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return Value::boolean(*walked);
}

ExecResult set_is_disjoint_from(Vm& vm, std::span<const Op> ops, const ArrayRc& data, const SetRecord& rec) {
  std::expected<bool, Value> walked;
  if (size_of(data) <= rec.size) walked = for_each_own(vm, ops, rec, data, [](Value, bool in_other) { return !in_other; });
  else walked = for_each_key(vm, ops, rec, [&](const Value& key) { return !data_has(data, key); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return Value::boolean(*walked);
}

}  // namespace

ExecResult run_set_method(Vm& vm, std::span<const Op> ops, IterationIntrinsic id, const Value& this_value,
                          std::span<const Value> args) {
  auto data = set_data(this_value, id);
  if (!data) return std::unexpected(std::move(data.error()));
  auto rec = get_set_record(vm, ops, args.empty() ? Value() : args[0]);
  if (!rec) return std::unexpected(std::move(rec.error()));
  switch (id) {
    case IterationIntrinsic::SetUnion: return set_union(vm, ops, *data, *rec);
    case IterationIntrinsic::SetIntersection: return set_intersection(vm, ops, *data, *rec);
    case IterationIntrinsic::SetDifference: return set_difference(vm, ops, *data, *rec);
    case IterationIntrinsic::SetSymmetricDifference: return set_symmetric_difference(vm, ops, *data, *rec);
    case IterationIntrinsic::SetIsSubsetOf: return set_is_subset_of(vm, ops, *data, *rec);
    case IterationIntrinsic::SetIsSupersetOf: return set_is_superset_of(vm, ops, *data, *rec);
    case IterationIntrinsic::SetIsDisjointFrom: return set_is_disjoint_from(vm, ops, *data, *rec);
  }
  return std::unexpected(error_of("TypeError", "unknown intrinsic"));
}

}  // namespace core_js::vm
