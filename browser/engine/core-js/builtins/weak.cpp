// The weak collections: key validity and identity, the WeakMap and WeakSet
// natives over their data arrays, WeakRef and FinalizationRegistry.
#include "core_js/builtins/weak.h"

#include <optional>
#include <string>
#include <vector>

#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "keyed_index.h"

namespace core_js::weak {

namespace {

using value_access::ValueKind;
using value_repr::ArrayRc;

// The property under which a collection keeps its contents as an ordinary array value: here [key,
// value] pairs, and for SET_DATA the bare members. The constructors write it and the other natives
// find it again through data_of, so both ends must use the same constant.
constexpr std::string_view MAP_DATA = "__weakmapdata__";
constexpr std::string_view SET_DATA = "__weaksetdata__";

// A missing argument reads as a default Value, so weak_map_set called with a key alone stores
// Value() for it.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The data array a method reads afresh on every call; nothing when a script
// replaced it with something else.
std::optional<ArrayRc> data_of(const Value& this_value, std::string_view slot) {
  // The result is the array's shared handle, not a copy of its elements: callers append and remove
  // through it and write nothing back to the object.
  const Value data = vm::get_member(this_value, slot);
  if (!data.is_array()) return std::nullopt;
  return data.array_data();
}

// Element i of a value when it is an array with that element.
std::optional<Value> element(const Value& v, std::size_t i) {
  if (!v.is_array()) return std::nullopt;
  // The element is copied out while the borrow is held, so the caller keeps no borrow of the
  // array.
  const auto a = v.array_data().borrow();
  if (i >= a->size()) return std::nullopt;
  return (*a)[i];
}

// Key at index 0, value at index 1: weak_map_get reads the value there and weak_map_set overwrites
// it there.
Value pair(Value key, Value value) { return Value::array({std::move(key), std::move(value)}); }

// Both parameters are unnamed: registering a target records nothing and answers a default Value.
NativeResult register_native(const Value&, std::span<const Value>) { return Value(); }

Value make_weak_map(std::vector<Value> pairs) {
  // The methods are WeakMap.prototype's.
  return vm::make_object(vm::BorrowedPairs{{MAP_DATA, Value::array(std::move(pairs))}});
}

Value make_weak_set(std::vector<Value> members) {
  // The methods are WeakSet.prototype's.
  return vm::make_object(vm::BorrowedPairs{{SET_DATA, Value::array(std::move(members))}});
}

}  // namespace

// Only builds the error value; callers raise it by returning it in std::unexpected. "weak map"
// gives "TypeError: Invalid value used as weak map key".
Value key_error(std::string_view what) {
  return vm::exc("TypeError: Invalid value used as " + std::string(what) + " key");
}

// The accepted kinds are those same_identity can compare by pointer or node id. A kind added here
// needs a case there too, or such a key would not even equal itself.
bool is_valid_key(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Regex:
    case ValueKind::Function:
    case ValueKind::Array:
    case ValueKind::Object:
    case ValueKind::Dom: return true;
    default: return false;
  }
}

// Checking a alone is enough, because equal kinds make b valid as well. Two arrays with equal
// contents are different keys, while two values naming the same DOM node are one key.
bool same_identity(const Value& a, const Value& b) {
  if (!is_valid_key(a) || a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Regex: return a.regex_rc().ptr_eq(b.regex_rc());
    case ValueKind::Function: return a.fn_def().ptr_eq(b.fn_def());
    case ValueKind::Array: return a.array_data().ptr_eq(b.array_data());
    case ValueKind::Object: return a.props().ptr_eq(b.props());
    case ValueKind::Dom: return a.node_id() == b.node_id();
    default: return false;
  }
}

// Pairs are read from an array only; any other initial value gives an empty map. The first invalid
// key returns an error and drops the pairs gathered so far.
NativeResult weak_map_construct(const Value&, std::span<const Value> args) {
  const Value init = arg(args, 0);
  std::vector<Value> pairs;
  if (init.is_array()) {
    // The items are copied so that the borrow of the outer array ends with this statement, before
    // element borrows each item.
    const std::vector<Value> items = *init.array_data().borrow();
    for (const Value& item : items) {
      // An item that is not an array is passed over without error, unlike an array whose key is
      // invalid.
      if (!item.is_array()) continue;
      Value key = element(item, 0).value_or(Value());
      if (!is_valid_key(key)) return std::unexpected(key_error("weak map"));
      pairs.push_back(pair(std::move(key), element(item, 1).value_or(Value())));
    }
  }
  return make_weak_map(std::move(pairs));
}

// The key is checked before the receiver, so a bad key is an error even when this_value has no
// data array. Otherwise this_value is returned, which lets calls be chained.
NativeResult weak_map_set(const Value& this_value, std::span<const Value> args) {
  if (args.empty() || !is_valid_key(args[0])) return std::unexpected(key_error("weak map"));
  const auto data = data_of(this_value, MAP_DATA);
  if (!data) return this_value;
  const Value value = arg(args, 1);
  if (const auto i = vm::keyed::find(*data, vm::keyed::WEAK_MAP, args[0])) {
    // The pair value is taken out first, so the borrow of the data array has ended when the pair
    // itself is borrowed for writing.
    const Value found = (*data->borrow())[*i];
    auto p = found.array_data().borrow_mut();
    // A script can reach the data array and shorten a pair; growing it to two elements makes index
    // 1 valid for the write.
    if (p->size() < 2) p->resize(2);
    (*p)[1] = value;
  } else {
    vm::keyed::append(*data, vm::keyed::WEAK_MAP, pair(args[0], value));
  }
  return this_value;
}

// No data array, no such key and a pair without a value all give a default Value; weak_map_has
// tells a missing key from a stored default.
NativeResult weak_map_get(const Value& this_value, std::span<const Value> args) {
  const auto data = data_of(this_value, MAP_DATA);
  if (!data) return Value();
  const auto i = vm::keyed::find(*data, vm::keyed::WEAK_MAP, arg(args, 0));
  if (!i) return Value();
  const Value found = (*data->borrow())[*i];
  return element(found, 1).value_or(Value());
}

NativeResult weak_map_has(const Value& this_value, std::span<const Value> args) {
  const auto data = data_of(this_value, MAP_DATA);
  // The && keeps *data from being read when there is no array. The test is whether an index was
  // found, not its value, so a key at index 0 counts.
  return Value::boolean(data && vm::keyed::find(*data, vm::keyed::WEAK_MAP, arg(args, 0)));
}

NativeResult weak_map_delete(const Value& this_value, std::span<const Value> args) {
  const auto data = data_of(this_value, MAP_DATA);
  if (!data) return Value::boolean(false);
  // remove reports how many entries went, and a count above zero becomes true.
  return Value::boolean(vm::keyed::remove(*data, vm::keyed::WEAK_MAP, arg(args, 0)) > 0);
}

// Unlike the map's constructor, this one skips nothing: a single invalid member fails the whole
// construction.
NativeResult weak_set_construct(const Value&, std::span<const Value> args) {
  const Value init = arg(args, 0);
  std::vector<Value> members;
  if (init.is_array()) {
    members = *init.array_data().borrow();
    for (const Value& m : members)
      if (!is_valid_key(m)) return std::unexpected(key_error("weak set"));
  }
  return make_weak_set(std::move(members));
}

NativeResult weak_set_add(const Value& this_value, std::span<const Value> args) {
  if (args.empty() || !is_valid_key(args[0])) return std::unexpected(key_error("weak set"));
  const auto data = data_of(this_value, SET_DATA);
  if (!data) return this_value;
  // Looking first keeps a member from being entered twice; adding a present one changes nothing
  // and still returns this_value.
  if (!vm::keyed::find(*data, vm::keyed::WEAK_SET, args[0])) vm::keyed::append(*data, vm::keyed::WEAK_SET, args[0]);
  return this_value;
}

NativeResult weak_set_has(const Value& this_value, std::span<const Value> args) {
  const auto data = data_of(this_value, SET_DATA);
  if (!data) return Value::boolean(false);
  return Value::boolean(vm::keyed::find(*data, vm::keyed::WEAK_SET, arg(args, 0)).has_value());
}

NativeResult weak_set_delete(const Value& this_value, std::span<const Value> args) {
  const auto data = data_of(this_value, SET_DATA);
  if (!data) return Value::boolean(false);
  return Value::boolean(vm::keyed::remove(*data, vm::keyed::WEAK_SET, arg(args, 0)) > 0);
}

// The target is kept as an ordinary property value, so deref goes on returning it for as long as
// that property stands. The argument is not checked with is_valid_key.
NativeResult weak_ref_construct(const Value&, std::span<const Value> args) {
  return vm::make_object(
      vm::BorrowedPairs{{"__weakref__", arg(args, 0)}, {"deref", Value::native(&weak_ref_deref)}});
}

// A receiver that is not an object, or one without the property, gives a default Value instead of
// an error.
NativeResult weak_ref_deref(const Value& this_value, std::span<const Value>) {
  if (!this_value.is_object()) return Value();
  return vm::obj_get(this_value, "__weakref__").value_or(Value());
}

// The constructor's own arguments are ignored, and the two methods are placed directly on each
// registry object.
NativeResult finalization_registry_construct(const Value&, std::span<const Value>) {
  return vm::make_object(vm::BorrowedPairs{{"register", Value::native(&register_native)},
                                           {"unregister", Value::native(&vm::constant::false_)}});
}

// Any name other than "WeakMap" gets the WeakSet global, so callers must pass one of these two
// names.
Value global_for(std::string_view name) {
  if (name == "WeakMap")
    return vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(&weak_map_construct)},
                                             {"__brand__", Value::string("WeakMap")}});
  return vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(&weak_set_construct)},
                                           {"__brand__", Value::string("WeakSet")}});
}

// insert_or_assign replaces entries already under these names, so a second install puts fresh
// constructors in place.
void install(vm::Globals& globals) {
  globals.insert_or_assign(std::string("WeakMap"), global_for("WeakMap"));
  globals.insert_or_assign(std::string("WeakSet"), global_for("WeakSet"));
  globals.insert_or_assign(std::string("WeakRef"),
                           vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(&weak_ref_construct)}}));
  globals.insert_or_assign(
      std::string("FinalizationRegistry"),
      vm::make_object(vm::BorrowedPairs{{"__construct__", Value::native(&finalization_registry_construct)}}));
}

}  // namespace core_js::weak
