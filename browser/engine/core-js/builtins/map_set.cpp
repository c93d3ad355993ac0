// Map and Set: layout, the same-key rule, construction and the natives.
#include "core_js/builtins/map_set.h"

#include <cmath>

#include "core_js/builtins/iterators.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

Value intrinsic_for_each() { return Value::intrinsic(static_cast<std::uint8_t>(Hof::ForEach)); }

// Element 0 of an entry: read directly from an entry array, else by index.
Value entry_key(const Value& entry) {
  if (entry.is_array()) {
    auto e = entry.array_data().borrow();
    return e->empty() ? Value() : (*e)[0];
  }
  return get_index(entry, Value::number(0));
}

Value entry_value(const Value& entry) {
  if (entry.is_array()) {
    auto e = entry.array_data().borrow();
    return e->size() < 2 ? Value() : (*e)[1];
  }
  return get_index(entry, Value::number(1));
}

// The data array of a collection, read through the member lookup; nothing when
// the slot is missing or not an array.
std::optional<ArrayRc> data_of(const Value& self, std::string_view slot) {
  Value data = get_member(self, slot);
  if (!data.is_array()) return std::nullopt;
  return data.array_data();
}

// Whether the entry's key is the same key, reading an entry array in place.
bool entry_matches(const Value& key, const Value& entry) {
  if (!entry.is_array()) return same_key(key, get_index(entry, Value::number(0)));
  auto e = entry.array_data().borrow();
  return e->empty() ? same_key(key, Value()) : same_key(key, (*e)[0]);
}

// Index of the first entry (Map) or value (Set) with the same key.
std::optional<std::size_t> find_entry(const ArrayRc& data, const Value& key, bool entries) {
  auto d = data.borrow();
  for (std::size_t i = 0; i < d->size(); ++i) {
    if (entries ? entry_matches(key, (*d)[i]) : same_key(key, (*d)[i])) return i;
  }
  return std::nullopt;
}

// Removes every element matching the key; true when any was removed.
bool remove_matching(const ArrayRc& data, const Value& key, bool entries) {
  std::vector<Value> kept, dropped;
  {
    auto d = data.borrow();
    kept.reserve(d->size());
    for (const Value& e : *d) ((entries ? entry_matches(key, e) : same_key(key, e)) ? dropped : kept).push_back(e);
  }
  if (dropped.empty()) return false;
  data.borrow_mut()->swap(kept);
  return true;  // the old elements are released with `kept` after the borrow ends
}

NativeResult clear_data(const Value& self, std::string_view slot) {
  if (auto data = data_of(self, slot)) {
    std::vector<Value> dropped;
    data->borrow_mut()->swap(dropped);
  }
  return Value();
}

NativeResult size_of(const Value& self, std::string_view slot) {
  auto data = data_of(self, slot);
  return Value::number(data ? static_cast<double>(data->borrow()->size()) : 0);
}

std::vector<Value> snapshot(const Value& self, std::string_view slot) {
  auto data = data_of(self, slot);
  if (!data) return {};
  return *data->borrow();
}

Value map_object(std::vector<Value> entries) {
  const Value entries_native = Value::native(&map_entries);
  return make_object(BorrowedPairs{{"__mapdata__", Value::array(std::move(entries))},
                                   {"__get_size", Value::native(&map_size)},
                                   {"get", Value::native(&map_get)},
                                   {"set", Value::native(&map_set)},
                                   {"has", Value::native(&map_has)},
                                   {"delete", Value::native(&map_delete)},
                                   {"clear", Value::native(&map_clear)},
                                   {"keys", Value::native(&map_keys)},
                                   {"values", Value::native(&map_values)},
                                   {"entries", entries_native},
                                   {"@@iterator", entries_native},
                                   {"forEach", intrinsic_for_each()}});
}

Value set_object(std::vector<Value> values) {
  const Value values_native = Value::native(&set_values);
  return make_object(BorrowedPairs{{"__setdata__", Value::array(std::move(values))},
                                   {"__get_size", Value::native(&set_size)},
                                   {"add", Value::native(&set_add)},
                                   {"has", Value::native(&set_has)},
                                   {"delete", Value::native(&set_delete)},
                                   {"clear", Value::native(&set_clear)},
                                   {"forEach", intrinsic_for_each()},
                                   {"keys", values_native},
                                   {"entries", Value::native(&set_entries)},
                                   {"values", values_native},
                                   {"@@iterator", values_native}});
}

}  // namespace

bool same_key(const Value& sought, const Value& stored) {
  if (sought.is_number()) {
    if (!stored.is_number()) return false;
    const double a = sought.as_number(), b = stored.as_number();
    return a == b || (std::isnan(a) && std::isnan(b));
  }
  return sought.strict_equals(stored);
}

Value make_map(std::optional<Value> init) {
  std::vector<Value> entries;
  if (init && !init->is_nullish()) {
    for (const Value& item : iterable_to_vec(*init)) {
      Value key = get_index(item, Value::number(0));
      Value value = get_index(item, Value::number(1));
      bool replaced = false;
      for (Value& e : entries) {
        if (entry_matches(key, e)) {
          e = Value::array({std::move(key), std::move(value)});
          replaced = true;
          break;
        }
      }
      if (!replaced) entries.push_back(Value::array({std::move(key), std::move(value)}));
    }
  }
  return map_object(std::move(entries));
}

NativeResult map_construct(const Value&, std::span<const Value> args) {
  return args.empty() ? make_map() : make_map(args[0]);
}

NativeResult set_construct(const Value&, std::span<const Value> args) {
  std::vector<Value> values;
  const Value& init = arg(args, 0);
  if (!init.is_nullish()) {
    // iterable_to_vec lists a string by code points, as the constructor takes it.
    for (Value& v : iterable_to_vec(init)) {
      bool seen = false;
      for (const Value& stored : values) {
        if (same_key(v, stored)) {
          seen = true;
          break;
        }
      }
      if (!seen) values.push_back(std::move(v));
    }
  }
  return set_object(std::move(values));
}

NativeResult map_size(const Value& self, std::span<const Value>) { return size_of(self, "__mapdata__"); }

namespace {

// True for a receiver without a map's data slot (a slot of another shape reads
// as an empty map).
bool lacks_map_slot(const Value& self) { return !self.is_object() || !obj_get(self, "__mapdata__"); }

// The TypeError of a Map method called on something that is not a map, naming
// the receiver as node does (#<Class> for an object).
NativeResult not_a_map(std::string_view method, const Value& self) {
  const std::string shown = self.is_object() ? "#<" + object_class_of(self) + ">" : self.display_string();
  const Value text =
      Value::string("Method Map.prototype." + std::string(method) + " called on incompatible receiver " + shown);
  return std::unexpected(make_error("TypeError", std::span<const Value>(&text, 1)));
}

}  // namespace

NativeResult map_get(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__mapdata__");
  if (!data && lacks_map_slot(self)) return not_a_map("get", self);
  if (!data) return Value();
  auto at = find_entry(*data, arg(args, 0), true);
  if (!at) return Value();
  Value entry = (*data->borrow())[*at];
  return entry_value(entry);
}

NativeResult map_set(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__mapdata__");
  if (!data && lacks_map_slot(self)) return not_a_map("set", self);
  if (!data) return self;
  const Value& key = arg(args, 0);
  Value value = arg(args, 1);
  auto at = find_entry(*data, key, true);
  if (!at) {
    if (data->borrow()->size() < MAX_COLLECTION_VALUES) data->borrow_mut()->push_back(Value::array({key, std::move(value)}));
    return self;
  }
  Value entry = (*data->borrow())[*at];
  Value replaced;  // released after the borrow below ends
  if (entry.is_array() && !entry.array_data().ptr_eq(*data)) {
    // An entry that script shortened is restored to [key, value] first.
    auto e = entry.array_data().borrow_mut();
    if (e->size() < 2) {
      if (e->empty()) e->push_back(key);
      e->resize(2);
    }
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
  return Value::boolean(data && find_entry(*data, arg(args, 0), true).has_value());
}

NativeResult map_delete(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__mapdata__");
  if (!data && lacks_map_slot(self)) return not_a_map("delete", self);
  return Value::boolean(data && remove_matching(*data, arg(args, 0), true));
}

NativeResult map_clear(const Value& self, std::span<const Value>) {
  if (lacks_map_slot(self)) return not_a_map("clear", self);
  return clear_data(self, "__mapdata__");
}

NativeResult map_keys(const Value& self, std::span<const Value>) {
  std::vector<Value> keys;
  for (const Value& e : snapshot(self, "__mapdata__")) keys.push_back(entry_key(e));
  return make_array_iterator(std::move(keys));
}

NativeResult map_values(const Value& self, std::span<const Value>) {
  std::vector<Value> values;
  for (const Value& e : snapshot(self, "__mapdata__")) values.push_back(entry_value(e));
  return make_array_iterator(std::move(values));
}

NativeResult map_entries(const Value& self, std::span<const Value>) {
  return make_array_iterator(snapshot(self, "__mapdata__"));
}

NativeResult set_size(const Value& self, std::span<const Value>) { return size_of(self, "__setdata__"); }

NativeResult set_add(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__setdata__");
  if (!data || find_entry(*data, arg(args, 0), false)) return self;
  if (data->borrow()->size() < MAX_COLLECTION_VALUES) data->borrow_mut()->push_back(arg(args, 0));
  return self;
}

NativeResult set_has(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__setdata__");
  return Value::boolean(data && find_entry(*data, arg(args, 0), false).has_value());
}

NativeResult set_delete(const Value& self, std::span<const Value> args) {
  auto data = data_of(self, "__setdata__");
  return Value::boolean(data && remove_matching(*data, arg(args, 0), false));
}

NativeResult set_clear(const Value& self, std::span<const Value>) { return clear_data(self, "__setdata__"); }

NativeResult set_values(const Value& self, std::span<const Value>) {
  return make_array_iterator(snapshot(self, "__setdata__"));
}

NativeResult set_entries(const Value& self, std::span<const Value>) {
  std::vector<Value> pairs;
  for (const Value& v : snapshot(self, "__setdata__")) pairs.push_back(Value::array({v, v}));
  return make_array_iterator(std::move(pairs));
}

}  // namespace core_js::vm
