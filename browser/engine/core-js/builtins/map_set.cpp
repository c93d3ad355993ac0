// Map and Set: layout, the same-key rule, construction and the natives.
#include "core_js/builtins/map_set.h"

#include <cmath>

#include "core_js/builtins/iterator_helpers.h"
#include "core_js/builtins/iterators.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/weak.h"
#include "core_js/values/iteration_intrinsics.h"
#include "keyed_index.h"
#include "object_internal.h"

namespace core_js::vm {

namespace {

// A missing argument reads as one shared undefined, so a reference can be returned in both cases.
// A reference to a passed argument is valid only as long as the storage behind `args`.
const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

Value intrinsic_for_each() { return Value::intrinsic(static_cast<std::uint8_t>(Hof::ForEach)); }

// Element 0 of an entry: read directly from an entry array, else by index.
Value entry_key(const Value& entry) {
  if (entry.is_array()) {
    auto e = entry.array_data().borrow();
    // An empty entry has the key undefined, the same reading that the keyed search uses when it
    // matches and hashes entries under the same-key rule.
    return e->empty() ? Value() : (*e)[0];
  }
  return get_index(entry, Value::number(0));
}

Value entry_value(const Value& entry) {
  if (entry.is_array()) {
    auto e = entry.array_data().borrow();
    // An entry array of length 0 or 1 has no value slot, so its value reads as undefined.
    return e->size() < 2 ? Value() : (*e)[1];
  }
  return get_index(entry, Value::number(1));
}

// A key as stored: -0 becomes +0, so that iteration hands out +0 as the
// standard says.
Value stored_key(Value key) {
  // The comparison holds for both zeros, so +0 is simply rewritten as itself. Only storing needs
  // this step: lookups may pass -0 as it is, because same_key compares with == and key_hash folds
  // the two zeros.
  if (key.is_number() && key.as_number() == 0) return Value::number(0);
  return key;
}

// The data array of a collection, read through the member lookup; nothing when
// the slot is missing or not an array.
std::optional<ArrayRc> data_of(const Value& self, std::string_view slot) {
  // The result is a handle on the collection's own array, not a copy of its elements, so what the
  // natives change through it is seen by the collection and its iterators.
  Value data = get_member(self, slot);
  if (!data.is_array()) return std::nullopt;
  return data.array_data();
}

NativeResult clear_data(const Value& self, std::string_view slot) {
  if (auto data = data_of(self, slot)) keyed::clear(*data);
  return Value();
}

NativeResult size_of(const Value& self, std::string_view slot) {
  auto data = data_of(self, slot);
  // Counts live elements instead of taking the array's length, since a removal from an indexed
  // array leaves a hole behind. A receiver without a data array has size 0.
  return Value::number(data ? static_cast<double>(keyed::live_count(*data)) : 0);
}

// What a Map or Set iterator hands out for each element of the data array.
enum class Yield : std::uint8_t { Keys, Values, Entries, SetValues, SetEntries };

// A live iterator over the collection's data array: {__kiter__ (the cursor),
// __kiter_yield__, the Iterator prototype, @@iterator, next}. A receiver
// without the data slot gives an iterator that is done at once.
Value live_iterator(const Value& self, std::string_view slot, Yield yield) {
  // A set element is itself the value. Left as Values, the step would go through entry_value, and
  // a set element [1, 2] would come out as 2.
  if (slot == "__setdata__" && yield == Yield::Values) yield = Yield::SetValues;
  auto data = data_of(self, slot);
  // Without data the cursor slot holds undefined, which cursor_next takes as a value that is not a
  // cursor, so the first step already reports the end.
  return make_object(BorrowedPairs{{"__kiter__", data ? keyed::make_cursor(std::move(*data)) : Value()},
                                   {"__kiter_yield__", Value::number(static_cast<double>(yield))},
                                   {"__proto_override__", iterator_prototype::get()},
                                   {"@@iterator", Value::native(&constant::this_value)},
                                   {"next", Value::native(&keyed_iterator_next)}});
}

// A Map or Set holds its data slot only: its methods and its size are
// Map.prototype's and Set.prototype's (give_collection_methods).
Value map_object(Value entries) { return make_object(BorrowedPairs{{"__mapdata__", std::move(entries)}}); }

Value set_object(Value values) { return make_object(BorrowedPairs{{"__setdata__", std::move(values)}}); }

}  // namespace

// SameValueZero: NaN equals NaN and -0 equals +0, and other types follow strict equality. The
// keyed index compares only elements whose hash equals that of the sought key, so two keys that
// are the same here must also get the same key_hash; change the two together.
bool same_key(const Value& sought, const Value& stored) {
  if (sought.is_number()) {
    if (!stored.is_number()) return false;
    const double a = sought.as_number(), b = stored.as_number();
    return a == b || (std::isnan(a) && std::isnan(b));
  }
  return sought.strict_equals(stored);
}

// A repeated key keeps its first position and takes the last value: [[1, "a"], [2, "b"], [1, "c"]]
// gives 1 → "c", then 2 → "b". A missing, null or undefined `init` gives an empty map.
Value make_map(std::optional<Value> init) {
  Value entries = Value::array({});
  if (init && !init->is_nullish()) {
    // Refers into `entries`, so `entries` may be moved from only after the loop.
    const ArrayRc& data = entries.array_data();
    for (const Value& item : iterable_to_vec(*init)) {
      Value key = stored_key(get_index(item, Value::number(0)));
      Value value = get_index(item, Value::number(1));
      Value fresh = Value::array({key, std::move(value)});
      if (auto at = keyed::find(data, keyed::MAP, key)) {
        // The new entry has an equal key at the same position, so the index needs no update. The
        // old entry is held in `replaced` and released after the temporary borrow of the data
        // array has ended.
        Value replaced = std::exchange((*data.borrow_mut())[*at], std::move(fresh));
      } else {
        keyed::append(data, keyed::MAP, std::move(fresh));
      }
    }
  }
  return map_object(std::move(entries));
}

NativeResult map_construct(const Value&, std::span<const Value> args) {
  return args.empty() ? make_map() : make_map(args[0]);
}

NativeResult set_construct(const Value&, std::span<const Value> args) {
  Value values = Value::array({});
  const Value& init = arg(args, 0);
  if (!init.is_nullish()) {
    const ArrayRc& data = values.array_data();
    // iterable_to_vec lists a string by code points, as the constructor takes it.
    for (Value& v : iterable_to_vec(init)) {
      // The first of several equal values stays and later ones are dropped: [NaN, -0, 0, NaN]
      // becomes NaN, +0. The search has to come first, since the append moves `v` away.
      if (!keyed::find(data, keyed::SET, v)) keyed::append(data, keyed::SET, stored_key(std::move(v)));
    }
  }
  return set_object(std::move(values));
}

NativeResult map_size(const Value& self, std::span<const Value>) { return size_of(self, "__mapdata__"); }

namespace {

// True for a receiver without a map's data slot (a slot of another shape reads
// as an empty map).
bool lacks_map_slot(const Value& self) { return !self.is_object() || !obj_get(self, "__mapdata__"); }

// The TypeError of a Map or Set method called on something that is not one,
// naming the receiver as node does (#<Class> for an object).
NativeResult incompatible(std::string_view kind, std::string_view method, const Value& self) {
  const std::string shown = self.is_object() ? "#<" + object_class_of(self) + ">" : self.display_string();
  const Value text = Value::string("Method " + std::string(kind) + ".prototype." + std::string(method) +
                                   " called on incompatible receiver " + shown);
  return std::unexpected(make_error("TypeError", std::span<const Value>(&text, 1)));
}

NativeResult not_a_map(std::string_view method, const Value& self) { return incompatible("Map", method, self); }

// The set's counterpart of lacks_map_slot: only a missing slot counts, so a slot that holds
// something other than an array is no error and reads as an empty set.
bool lacks_set_slot(const Value& self) { return !self.is_object() || !obj_get(self, "__setdata__"); }

}  // namespace

NativeResult map_get(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__mapdata__");
  // The slot is looked up again only when no data array was found. Past this check, absent data
  // means that the slot exists but holds no array, and the map is treated as empty.
  if (!data && lacks_map_slot(self)) return not_a_map("get", self);
  if (!data) return Value();
  auto at = keyed::find(*data, keyed::MAP, arg(args, 0));
  if (!at) return Value();
  // The entry is taken out into its own Value, so the borrow of the data array ends with this
  // statement, before entry_value borrows the entry or reads it by index.
  Value entry = (*data->borrow())[*at];
  return entry_value(entry);
}

NativeResult map_set(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__mapdata__");
  if (!data && lacks_map_slot(self)) return not_a_map("set", self);
  if (!data) return self;
  const Value& key = arg(args, 0);
  Value value = arg(args, 1);
  auto at = keyed::find(*data, keyed::MAP, key);
  if (!at) {
    // Once the array has reached the limit a new key is left out and the map is still returned,
    // while keys already present can still be updated. The length compared here includes holes.
    if (data->borrow()->size() < MAX_COLLECTION_VALUES)
      keyed::append(*data, keyed::MAP, Value::array({stored_key(key), std::move(value)}));
    return self;
  }
  Value entry = (*data->borrow())[*at];
  Value replaced;  // released after the borrow below ends
  // The second test catches a data array that script has placed inside itself. Treated as an
  // entry, it would have its own element 1 overwritten with the value.
  if (entry.is_array() && !entry.array_data().ptr_eq(*data)) {
    // An entry that script shortened is restored to [key, value] first.
    auto e = entry.array_data().borrow_mut();
    // [] becomes [key, undefined] and [k] becomes [k, undefined], so element 1 exists for the
    // exchange below. An empty entry is only found for the key undefined, so pushing `key` does
    // not change what the entry matches.
    if (e->size() < 2) {
      if (e->empty()) e->push_back(key);
      e->resize(2);
    }
    // The entry array is changed in place, so the key keeps its position in the iteration order
    // and its slot in the index.
    replaced = std::exchange((*e)[1], std::move(value));
  } else {
    // Not an entry array (script replaced it): a fresh entry takes its place.
    Value fresh = Value::array({key, std::move(value)});
    replaced = std::exchange((*data->borrow_mut())[*at], std::move(fresh));
  }
  return self;
}

NativeResult map_has(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__mapdata__");
  if (!data && lacks_map_slot(self)) return not_a_map("has", self);
  return Value::boolean(data && keyed::find(*data, keyed::MAP, arg(args, 0)).has_value());
}

NativeResult map_delete(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__mapdata__");
  if (!data && lacks_map_slot(self)) return not_a_map("delete", self);
  // remove returns how many elements it took out, and any count above zero means the key was
  // present. It also adjusts the places of running walks and iterators.
  return Value::boolean(data && keyed::remove(*data, keyed::MAP, arg(args, 0)) > 0);
}

NativeResult map_clear(const Value& self, std::span<const Value>) {
  // The receiver is checked first here because clear_data gives undefined whether or not the slot
  // exists, so its result could not tell the two apart.
  if (lacks_map_slot(self)) return not_a_map("clear", self);
  return clear_data(self, "__mapdata__");
}

NativeResult map_keys(const Value& self, std::span<const Value>) {
  return live_iterator(self, "__mapdata__", Yield::Keys);
}

NativeResult map_values(const Value& self, std::span<const Value>) {
  return live_iterator(self, "__mapdata__", Yield::Values);
}

NativeResult map_entries(const Value& self, std::span<const Value>) {
  return live_iterator(self, "__mapdata__", Yield::Entries);
}

NativeResult set_size(const Value& self, std::span<const Value>) { return size_of(self, "__setdata__"); }

NativeResult set_add(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__setdata__");
  if (!data && lacks_set_slot(self)) return incompatible("Set", "add", self);
  // A value already present is left untouched at its old position. An odd-shaped slot also ends
  // here, with the set returned unchanged.
  if (!data || keyed::find(*data, keyed::SET, arg(args, 0))) return self;
  if (data->borrow()->size() < MAX_COLLECTION_VALUES) keyed::append(*data, keyed::SET, stored_key(arg(args, 0)));
  return self;
}

NativeResult set_has(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__setdata__");
  if (!data && lacks_set_slot(self)) return incompatible("Set", "has", self);
  return Value::boolean(data && keyed::find(*data, keyed::SET, arg(args, 0)).has_value());
}

NativeResult set_delete(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__setdata__");
  if (!data && lacks_set_slot(self)) return incompatible("Set", "delete", self);
  return Value::boolean(data && keyed::remove(*data, keyed::SET, arg(args, 0)) > 0);
}

NativeResult set_clear(const Value& self, std::span<const Value>) {
  if (lacks_set_slot(self)) return incompatible("Set", "clear", self);
  return clear_data(self, "__setdata__");
}

NativeResult set_values(const Value& self, std::span<const Value>) {
  // live_iterator turns Values into SetValues for this slot.
  return live_iterator(self, "__setdata__", Yield::Values);
}

NativeResult set_entries(const Value& self, std::span<const Value>) {
  return live_iterator(self, "__setdata__", Yield::SetEntries);
}

// Advances the iterator by one element and shapes it as its yield kind asks. Nothing means the
// end, or a receiver that is not such an iterator.
std::optional<Value> keyed_iterator_step(const Value& self) {
  if (!self.is_object()) return std::nullopt;
  const std::optional<Value> cursor = obj_get(self, "__kiter__");
  if (!cursor) return std::nullopt;
  // This moves the stored cursor forward, so each call uses up an element, whatever the switch
  // below makes of it.
  std::optional<Value> e = keyed::cursor_next(*cursor);
  if (!e) return std::nullopt;
  const std::optional<Value> yield = obj_get(self, "__kiter_yield__");
  // A missing or non-numeric kind counts as 0, which is Keys. A number that matches no enumerator
  // falls out of the switch and ends the iteration.
  switch (static_cast<Yield>(yield && yield->is_number() ? static_cast<int>(yield->as_number()) : 0)) {
    case Yield::Keys: return entry_key(*e);
    case Yield::Values: return entry_value(*e);
    case Yield::Entries: return Value::array({entry_key(*e), entry_value(*e)});
    case Yield::SetValues: return std::move(*e);
    case Yield::SetEntries: return Value::array({*e, *e});
  }
  return std::nullopt;
}

// A receiver that is not a keyed iterator gives a done result, not an error. The cursor is
// finished on reaching the end, so later calls stay done even if elements are added.
NativeResult keyed_iterator_next(const Value& self, std::span<const Value>) {
  std::optional<Value> v = keyed_iterator_step(self);
  if (!v) return iter_result(Value(), true);
  return iter_result(std::move(*v), false);
}

// Fills a prototype with the natives of its kind. An unknown kind returns before the tag is
// defined, so the prototype is left as it was.
void give_collection_methods(const Value& proto, std::string_view kind) {
  if (!proto.is_object()) return;
  const PropsRc& list = proto.props();
  auto method = [&](std::string_view name, Value fn) { define_data_prop(list, std::string(name), std::move(fn), false, true); };
  if (kind == "Map") {
    // One value serves both "entries" and "@@iterator", as the standard has them be the same
    // function.
    const Value entries = Value::native(&map_entries);
    method("get", Value::native(&map_get));
    method("set", Value::native(&map_set));
    method("has", Value::native(&map_has));
    method("delete", Value::native(&map_delete));
    method("clear", Value::native(&map_clear));
    method("entries", entries);
    method("forEach", intrinsic_for_each());
    method("keys", Value::native(&map_keys));
    method("values", Value::native(&map_values));
    method("@@iterator", entries);
  } else if (kind == "Set") {
    // The standard likewise makes a Set's keys, values and @@iterator one function.
    const Value values = Value::native(&set_values);
    method("has", Value::native(&set_has));
    method("add", Value::native(&set_add));
    method("delete", Value::native(&set_delete));
    method("clear", Value::native(&set_clear));
    method("entries", Value::native(&set_entries));
    method("forEach", intrinsic_for_each());
    method("values", values);
    method("keys", values);
    method("@@iterator", values);
    // Name and function both come from the same id, so they cannot drift apart.
    for (auto id : {IterationIntrinsic::SetUnion, IterationIntrinsic::SetIntersection, IterationIntrinsic::SetDifference,
                    IterationIntrinsic::SetSymmetricDifference, IterationIntrinsic::SetIsSubsetOf,
                    IterationIntrinsic::SetIsSupersetOf, IterationIntrinsic::SetIsDisjointFrom})
      method(iteration_intrinsic_name(id), iteration_intrinsic(id));
  } else if (kind == "WeakMap") {
    method("delete", Value::native(&weak::weak_map_delete));
    method("get", Value::native(&weak::weak_map_get));
    method("set", Value::native(&weak::weak_map_set));
    method("has", Value::native(&weak::weak_map_has));
  } else if (kind == "WeakSet") {
    method("delete", Value::native(&weak::weak_set_delete));
    method("has", Value::native(&weak::weak_set_has));
    method("add", Value::native(&weak::weak_set_add));
  } else {
    return;
  }
  if (kind == "Map" || kind == "Set") {
    // The size getter, called with the instance that reads it.
    // The size getter that Object.getOwnPropertyDescriptor hands out (which
    // checks its receiver), called with the instance that reads it.
    std::optional<Value> size = builtin_accessor_descriptor(proto, "size");
    Value getter = size ? get_member(*size, "get") : Value();
    // Without a descriptor, or with one that has no getter, the plain size native is used, which
    // answers 0 for a foreign receiver.
    if (getter.is_undefined()) getter = Value::native(kind == "Map" ? &map_size : &set_size);
    // Borrowed only after the descriptor lookup on `proto` is done, and given back at the end of
    // this block, before define_data_prop works on the same list.
    auto l = list.borrow_mut();
    obj_set(*l, std::string_view("__get_size"), std::move(getter));
  }
  define_data_prop(list, "@@toStringTag", Value::string(kind), false, false);
}

// Drains the iterator through its own next, so the elements returned are used up. The limit is
// tested before each step, so none is taken and then lost: with five left and a limit of 3, three
// come back and the next call starts at the fourth. The limit also bounds a collection that keeps
// growing.
std::vector<Value> keyed_iterator_rest(const Value& iterator, std::uint64_t limit) {
  std::vector<Value> out;
  while (out.size() < limit) {
    NativeResult r = keyed_iterator_next(iterator, {});
    if (!r || get_member(*r, "done").truthy()) break;
    out.push_back(get_member(*r, "value"));
  }
  return out;
}

}  // namespace core_js::vm
