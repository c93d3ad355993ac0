// Object and Proxy natives over the marker model of property lists.
#include "core_js/builtins/object_natives.h"
#include "core_js/builtins/promise.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"

#include <algorithm>
#include <cmath>

#include "core_js/values/array_props.h"

namespace core_js::vm {

namespace {

const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

// An own entry of the descriptor's property list, by exact key.
std::optional<Value> own(const Value& descriptor, std::string_view key) {
  auto list = descriptor.props().borrow();
  for (const Prop& p : *list) {
    if (p.first.view() == key) return p.second;
  }
  return std::nullopt;
}

// A field of a property descriptor: its own data entry, else what a read of the
// name gives (an accessor's getter, an inherited field); nothing when that is
// undefined too.
std::optional<Value> field(const Value& descriptor, std::string_view key) {
  if (std::optional<Value> v = own(descriptor, key)) return v;
  Value v = get_member(descriptor, key);
  if (v.is_undefined()) return std::nullopt;
  return v;
}

// Drops every entry of the key from a property list; the values dropped are
// handed back, to be released after the list is let go.
PropList drop_entries(PropList& list, std::string_view key) {
  auto keep = std::stable_partition(list.begin(), list.end(), [&](const Prop& p) { return p.first.view() != key; });
  PropList dropped(std::make_move_iterator(keep), std::make_move_iterator(list.end()));
  list.erase(keep, list.end());
  return dropped;
}

// Object.defineProperty on a function: its own list takes the same entries and
// markers as an object's, and an accessor replaces a data property of the key
// (and the other way round), so that reads find the one defined last.
void define_on_function(const Value& f, const std::string& key, const std::optional<Value>& getter,
                        const std::optional<Value>& setter, const std::optional<Value>& value, bool enumerable,
                        bool read_only) {
  std::vector<PropList> dropped;
  auto d = f.fn_def().borrow_mut();
  PropList& list = d->props;
  const auto marker = [&](const std::string& name, bool on) {
    if (on) obj_set(list, std::string_view(name), Value::boolean(true));
    else dropped.push_back(drop_entries(list, name));
  };
  if (getter || setter) {
    dropped.push_back(drop_entries(list, key));
    if (getter) obj_set(list, "__get_" + key, *getter);
    if (setter) obj_set(list, "__set_" + key, *setter);
    marker("__enum_" + key, enumerable);
    return;
  }
  if (!value) return;
  dropped.push_back(drop_entries(list, "__get_" + key));
  dropped.push_back(drop_entries(list, "__set_" + key));
  dropped.push_back(drop_entries(list, "__enum_" + key));
  obj_set(list, std::string_view(key), *value);
  marker("__nonenum_" + key, !enumerable);
  marker("__nonwritable_" + key, read_only);
}

Value array_error(std::string_view kind, std::string_view message) {
  const Value text = Value::string(message);
  return make_error(kind, std::span<const Value>(&text, 1));
}

// Arrays are dense: a defined index or length past this many elements is refused
// (an index) or only recorded (a length) instead of exhausting memory.
constexpr std::size_t ARRAY_GROW_LIMIT = std::size_t{1} << 26;

bool same_value(const Value& a, const Value& b);

// Object.defineProperty on an array: an index key writes its element (growing
// the list, with holes before it), "length" truncates or extends the list and
// with writable: false makes the length read-only, any other key is a named
// property of the array. Accessors on arrays are not kept.
NativeResult define_on_array(const Value& target, const std::string& key, const std::optional<Value>& value,
                             const std::optional<Value>& writable) {
  const ArrayRc& data = target.array_data();
  if (key == "length") {
    if (value) {
      const double d = value->to_number();
      if (!(d >= 0) || d != std::trunc(d) || d > 4294967295.0)
        return std::unexpected(array_error("RangeError", "Invalid array length"));
      const auto n = static_cast<std::size_t>(d);
      if (array_props::length_fixed(data) && n != array_props::length(data))
        return std::unexpected(array_error("TypeError", "Cannot redefine property: length"));
      {
        auto list = data.borrow_mut();
        if (n <= list->size() || n <= ARRAY_GROW_LIMIT) list->resize(n);
      }
      array_props::set_length(data, n);
    }
    if (writable && writable->is_bool() && !writable->is_true()) array_props::fix_length(data);
    return target;
  }
  if (auto index = element_index(Value::string(key))) {
    if (!value) return target;
    const bool present = *index < data.borrow()->size();
    if ((*index >= array_props::length(data) && array_props::length_fixed(data)) ||
        (!present && !array_props::extensible(data)))
      return std::unexpected(array_error("TypeError", "Cannot define property " + key + ", object is not extensible"));
    if (present && array_props::frozen(data) && !same_value((*data.borrow())[static_cast<std::size_t>(*index)], *value))
      return std::unexpected(array_error("TypeError", "Cannot redefine property: " + key));
    if (*index >= ARRAY_GROW_LIMIT) return std::unexpected(array_error("RangeError", "Invalid array length"));
    auto list = data.borrow_mut();
    if (list->size() <= *index) list->resize(static_cast<std::size_t>(*index) + 1);
    (*list)[static_cast<std::size_t>(*index)] = *value;
    return target;
  }
  if (!array_props::extensible(data) && !array_props::has(data, key))
    return std::unexpected(array_error("TypeError", "Cannot define property " + key + ", object is not extensible"));
  if (value) array_props::set(data, key, *value);
  return target;
}

// A RegExp's lastIndex stays a writable, non-enumerable, non-configurable
// data property; any other key is defined on its own-property object.
NativeResult define_on_regexp(const Value& target, const std::string& key, const Value& descriptor) {
  if (key != "lastIndex") {
    const Value define_args[] = {regexp_own_object_made(target), Value::string(key), descriptor};
    if (NativeResult r = object_define_property(Value(), define_args); !r) return r;
    return target;
  }
  const std::optional<Value> value = field(descriptor, "value");
  const auto refused = [&](std::string_view attribute, bool allowed) {
    const std::optional<Value> given = field(descriptor, attribute);
    return given && given->truthy() != allowed;
  };
  if (refused("configurable", false) || refused("enumerable", false) || field(descriptor, "get") ||
      field(descriptor, "set"))
    return std::unexpected(array_error("TypeError", "Cannot redefine property: lastIndex"));
  if (value) regexp_write_last_index(target, *value, value->to_number());
  return target;
}

bool same_value(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.as_number(), y = b.as_number();
    if (std::isnan(x) && std::isnan(y)) return true;
    return x == y && std::signbit(x) == std::signbit(y);
  }
  return a.strict_equals(b);
}

// Object.defineProperty on a plain object, against the property it has: a
// non-configurable property takes no change but a narrowing of writable, and a
// new property (or one the descriptor says so of) becomes non-configurable,
// kept as a "__nonconfig_" marker. The TypeError of a refused change, or
// nothing when the definition may go on.
std::optional<Value> check_configurable(const Value& target, const std::string& key,
                                        const std::optional<Value>& getter, const std::optional<Value>& setter,
                                        const std::optional<Value>& value, const std::optional<Value>& enumerable,
                                        const std::optional<Value>& writable,
                                        const std::optional<Value>& configurable) {
  std::optional<Value> current, current_get, current_set;
  bool locked = false, is_enumerable = false, is_writable = false;
  {
    const PropList& list = *target.props().borrow();
    const auto marker_set = [&](std::string_view prefix) {
      const Prop* p = own_marker(list, prefix, key);
      return p && p->second.is_true();
    };
    if (const Prop* p = own_prop(list, key)) current = p->second;
    if (const Prop* p = own_marker(list, "__get_", key)) current_get = p->second;
    if (const Prop* p = own_marker(list, "__set_", key)) current_set = p->second;
    locked = marker_set("__nonconfig_");
    const bool accessor = current_get || current_set;
    is_enumerable = accessor ? marker_set("__enum_") : !marker_set("__nonenum_");
    is_writable = !marker_set("__nonwritable_");
  }
  const bool exists = current || current_get || current_set;
  if (!exists || !locked) {
    if ((!exists && !(configurable && configurable->truthy())) || (configurable && !configurable->truthy()))
      obj_set(*target.props().borrow_mut(), "__nonconfig_" + key, Value::boolean(true));
    return std::nullopt;
  }
  const bool accessor = current_get || current_set;
  bool refused = (configurable && configurable->truthy()) || (enumerable && enumerable->truthy() != is_enumerable);
  if (accessor) {
    refused = refused || value || writable;
    if (getter && !same_value(*getter, current_get.value_or(Value()))) refused = true;
    if (setter && !same_value(*setter, current_set.value_or(Value()))) refused = true;
  } else {
    refused = refused || getter || setter;
    if (!is_writable) {
      if (writable && writable->truthy()) refused = true;
      if (value && !same_value(*value, current.value_or(Value()))) refused = true;
    }
  }
  if (!refused) return std::nullopt;
  return array_error("TypeError", "Cannot redefine property: " + key);
}

// Sets a marker entry of an object's own list to true, or drops it.
void set_marker(const PropsRc& props, const std::string& name, bool on) {
  PropList dropped;  // released after the list is let go
  auto list = props.borrow_mut();
  if (on) obj_set(*list, std::string_view(name), Value::boolean(true));
  else if (has_own_key(&*list, name)) dropped = drop_entries(*list, name);
}

// Moves the entry `name` to where the property `key` first appears in the list
// (its value or its getter or setter entry), so that a property changed between
// data and accessor keeps its place in the order of own keys.
void keep_property_place(const PropsRc& props, const std::string& name, const std::string& key) {
  auto list = props.borrow_mut();
  const std::string get = "__get_" + key, set = "__set_" + key;
  std::size_t first = list->size(), at = list->size();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string_view k = (*list)[i].first.view();
    if (k == name) at = i;
    else if (first == list->size() && (k == key || k == get || k == set)) first = i;
  }
  if (at == list->size() || first >= at) return;
  Prop moved = std::move((*list)[at]);
  list->erase(list->begin() + static_cast<std::ptrdiff_t>(at));
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(first), std::move(moved));
}

// Object.defineProperty of an accessor on a plain object (ECMAScript 10.1.6.3
// ValidateAndApplyPropertyDescriptor): a new key needs an extensible object; a
// data property of the key is replaced and lends the accessor its
// enumerability; the halves and attributes the descriptor leaves out keep what
// the property has.
NativeResult define_object_accessor(const Value& target, const std::string& key, const std::optional<Value>& getter,
                                    const std::optional<Value>& setter, const std::optional<Value>& enumerable) {
  bool was_data = false, data_enumerable = false;
  {
    const PropList& list = *target.props().borrow();
    const auto on = [&](const std::string& mark) {
      const Prop* p = own_prop(list, mark);
      return p && p->second.is_true();
    };
    const bool accessor = own_marker(list, "__get_", key) || own_marker(list, "__set_", key);
    was_data = !accessor && has_own_key(&list, key);
    if (!accessor && !was_data && (on("__frozen__") || on("__sealed__")))
      return std::unexpected(array_error("TypeError", "Cannot define property " + key + ", object is not extensible"));
    data_enumerable = was_data && !on("__nonenum_" + key);
  }
  if (getter) obj_set(*target.props().borrow_mut(), "__get_" + key, *getter);
  if (setter) obj_set(*target.props().borrow_mut(), "__set_" + key, *setter);
  if (was_data) {
    keep_property_place(target.props(), (getter ? "__get_" : "__set_") + key, key);
    for (const std::string& name : {key, "__nonenum_" + key, "__nonwritable_" + key}) set_marker(target.props(), name, false);
  }
  if (enumerable) set_marker(target.props(), "__enum_" + key, enumerable->truthy());
  else if (data_enumerable) set_marker(target.props(), "__enum_" + key, true);
  return target;
}

}  // namespace

std::optional<Value> revoked_proxy_refusal(const Value& v, std::string_view operation) {
  if (!v.is_object()) return std::nullopt;
  const PropList& list = *v.props().borrow();
  if ((list.key_filter() & PropList::INTERNAL_KEY_BIT) == 0 || !has_own_key(&list, "__proxy_target__"))
    return std::nullopt;
  const std::optional<Value> handler = obj_get(list, "__proxy_handler__");
  if (!handler || !handler->is_null()) return std::nullopt;
  return array_error("TypeError", "Cannot perform '" + std::string(operation) + "' on a proxy that has been revoked");
}

NativeResult object_define_property(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  const Value& d = arg(args, 2);
  if (auto refused = revoked_proxy_refusal(target, "defineProperty")) return std::unexpected(std::move(*refused));
  if (target.is_nullish() || target.is_str() || target.is_number() || target.is_bool() ||
      target.kind() == value_access::ValueKind::Symbol || target.kind() == value_access::ValueKind::BigInt)
    return std::unexpected(array_error("TypeError", "Object.defineProperty called on non-object"));
  if (d.is_nullish() || d.is_str() || d.is_number() || d.is_bool())
    return std::unexpected(array_error("TypeError", "Property description must be an object: " + d.display_string()));
  if (!(target.is_object() || target.is_function() || target.is_array() ||
        target.kind() == value_access::ValueKind::Dom || target.kind() == value_access::ValueKind::Regex) ||
      !d.is_object())
    return target;
  const std::string key = prop_key(arg(args, 1));
  const std::optional<Value> getter = field(d, "get"), setter = field(d, "set"), value = field(d, "value");
  const std::optional<Value> enumerable = field(d, "enumerable"), writable = field(d, "writable");
  if (getter && !getter->is_undefined() && !is_callable(*getter))
    return std::unexpected(array_error("TypeError", "Getter must be a function: " + getter->display_string()));
  if (setter && !setter->is_undefined() && !is_callable(*setter))
    return std::unexpected(array_error("TypeError", "Setter must be a function: " + setter->display_string()));
  if ((getter || setter) && (value || writable))
    return std::unexpected(array_error(
        "TypeError", "Invalid property descriptor. Cannot both specify accessors and a value or writable attribute"));
  const bool enumerable_true = enumerable && enumerable->is_true();
  if (target.is_array()) return define_on_array(target, key, value, writable);
  if (target.kind() == value_access::ValueKind::Regex) return define_on_regexp(target, key, args[2]);
  if (Globals* table = global_table_of(target)) {
    // A name of the global table takes the defined value there, so that the bare
    // name reads it; an accessor replaces the entry by a property of the global
    // object. On a page's window node every defined value goes to the table.
    const bool table_name = global_property(*table, key).has_value();
    if (value && (table_name || !target.is_object())) {
      auto [entry, added] = table->insert_or_assign(key, *value);
      // A new enumerable name is deletable and listed; a new non-enumerable one
      // has the attributes of a built-in.
      if (added && enumerable_true) table->note_origin(key, Globals::Origin::Assigned);
      return target;
    }
    if ((getter || setter) && table_name && target.is_object()) {
      table->erase(key);
      table->forget_origin(key);
    }
  }
  if (!(target.is_object() || target.is_function())) return target;
  std::optional<Value> configurable = field(d, "configurable");
  // A configurable field behind a getter is not run here; it is taken as true,
  // the attribute that keeps the property changeable.
  if (!configurable && (own(d, "__get_configurable") || proto_chain_lookup(d, "__get_configurable")))
    configurable = Value::boolean(true);
  if (target.is_function()) {
    // A new property is non-configurable unless the descriptor says otherwise.
    bool fresh = false;
    {
      auto def = target.fn_def().borrow();
      fresh = !has_own_key(&def->props, key) && !own_marker(def->props, "__get_", key) &&
              !own_marker(def->props, "__set_", key);
    }
    if ((fresh && !(configurable && configurable->truthy())) || (configurable && !configurable->truthy()))
      obj_set(target.fn_def().borrow_mut()->props, "__nonconfig_" + key, Value::boolean(true));
    // Without `writable`, a data property keeps the attribute it has: a new one,
    // or the built-in name and length, is read-only.
    bool read_only = writable && writable->is_bool() && !writable->is_true();
    if (!writable) {
      auto d = target.fn_def().borrow();
      const auto marker = obj_get(d->props, "__nonwritable_" + key);
      read_only = !has_own_key(&d->props, key) || (marker && marker->is_true());
    }
    define_on_function(target, key, getter, setter, value, enumerable_true, read_only);
    return target;
  }
  if (auto refused = check_configurable(target, key, getter, setter, value, enumerable, writable, configurable))
    return std::unexpected(std::move(*refused));
  if (getter || setter) return define_object_accessor(target, key, getter, setter, enumerable);
  // A data descriptor (or one without value, get and set): an attribute it leaves
  // out keeps what an existing property has and is false for a new one. A frozen
  // object takes no change and a frozen or sealed one no new key.
  std::optional<Value> current;
  bool current_enumerable = false, current_writable = false, frozen = false, sealed = false, accessor = false;
  {
    const PropList& list = *target.props().borrow();
    const auto marker_set = [&](std::string_view prefix) {
      const Prop* p = own_marker(list, prefix, key);
      return p && p->second.is_true();
    };
    if (const Prop* p = own_prop(list, key)) current = p->second;
    current_enumerable = !marker_set("__nonenum_");
    current_writable = !marker_set("__nonwritable_");
    const Prop* f = own_prop(list, "__frozen__");
    frozen = f && f->second.is_true();
    const Prop* s = own_prop(list, "__sealed__");
    sealed = s && s->second.is_true();
    accessor = own_marker(list, "__get_", key) || own_marker(list, "__set_", key);
  }
  if (accessor) {
    // A descriptor without value and writable changes only the accessor's
    // enumerability; one with either replaces the accessor by a data property
    // that keeps its enumerability.
    if (!value && !writable) {
      if (enumerable) set_marker(target.props(), "__enum_" + key, enumerable->truthy());
      return target;
    }
    current_enumerable = has_own_key(&*target.props().borrow(), "__enum_" + key);
    obj_set(*target.props().borrow_mut(), std::string_view(key), Value());
    keep_property_place(target.props(), key, key);
    for (std::string_view prefix : {"__get_", "__set_", "__enum_"}) set_marker(target.props(), std::string(prefix) + key, false);
  }
  if (!current && (frozen || sealed))
    return std::unexpected(array_error("TypeError", "Cannot define property " + key + ", object is not extensible"));
  if (frozen) current_writable = false;
  const bool new_enumerable = enumerable ? enumerable->truthy() : (current || accessor) && current_enumerable;
  const bool new_writable = writable ? writable->truthy() : current && current_writable;
  if (frozen) {
    const bool same = (!value || value->strict_equals(*current)) && new_enumerable == current_enumerable && !new_writable;
    if (!same) return std::unexpected(array_error("TypeError", "Cannot redefine property: " + key));
    return target;
  }
  if (!new_writable) note_read_only_member();
  define_data_prop(target.props(), key, value ? *value : current.value_or(Value()), new_enumerable, new_writable);
  return target;
}

namespace {

// The index properties of a string source: "0", "1", ... with its characters.
void append_string_entries(PropList& entries, const Value& text) {
  const double length = get_member(text, "length").to_number();
  for (double k = 0; k < length; ++k)
    entries.emplace_back(RcStr(std::to_string(static_cast<std::size_t>(k))), get_index(text, Value::number(k)));
}

// The marks Object.freeze and Object.seal leave on an object.
bool is_integrity_mark(std::string_view key) { return key == "__frozen__" || key == "__sealed__"; }

}  // namespace

NativeResult set_on_array(const Value& array, const std::string& key, const Value& value) {
  const ArrayRc& data = array.array_data();
  const std::optional<std::uint64_t> index = element_index(Value::string(key));
  const bool present = key == "length" || (index ? *index < data.borrow()->size() : array_props::has(data, key));
  if (present && array_props::frozen(data))
    return std::unexpected(
        array_error("TypeError", "Cannot assign to read only property '" + key + "' of object '[object Array]'"));
  if (!present && !array_props::extensible(data))
    return std::unexpected(array_error("TypeError", "Cannot add property " + key + ", object is not extensible"));
  return define_on_array(array, key, value, std::nullopt);
}

NativeResult object_assign(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (!target.is_object() && !target.is_function() && !target.is_array()) return target;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A copy of the source's list, so a source that is the target itself is safe.
    // A function or array source gives its own enumerable properties, a string
    // (or a String object) its characters by index.
    PropList entries;
    if (args[i].is_object()) {
      const PropList own = *args[i].props().borrow();
      const auto primitive = obj_get(own, "__primitive__");
      if (primitive && primitive->is_str()) {
        append_string_entries(entries, *primitive);
        for (const Prop& p : own)
          if (p.first.view() != "__primitive__" && !is_integrity_mark(p.first.view())) entries.push_back(p);
      } else {
        // The source's frozen and sealed marks are its own state, not
        // properties: copied, they would lock the target.
        for (const Prop& p : own)
          if (!is_integrity_mark(p.first.view())) entries.push_back(p);
      }
    } else if (args[i].is_function() || args[i].is_array()) {
      entries = own_entries(args[i]);
    } else if (args[i].is_str()) {
      append_string_entries(entries, args[i]);
    } else {
      continue;
    }
    for (const Prop& p : entries) {
      if (target.is_array()) {
        NativeResult stored = set_on_array(target, std::string(p.first.view()), p.second);
        if (!stored) return stored;
      } else if (target.is_object()) {
        obj_set(*target.props().borrow_mut(), p.first, p.second);
      } else {
        obj_set(target.fn_def().borrow_mut()->props, p.first, p.second);
      }
    }
  }
  return target;
}

NativeResult object_seal(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (auto refused = revoked_proxy_refusal(target, "preventExtensions")) return std::unexpected(std::move(*refused));
  if (target.is_object()) obj_set(*target.props().borrow_mut(), std::string_view("__sealed__"), Value::boolean(true));
  if (target.is_function())
    obj_set(target.fn_def().borrow_mut()->props, std::string_view("__sealed__"), Value::boolean(true));
  if (target.is_array()) array_props::seal(target.array_data());
  return target;
}

NativeResult object_prevent_extensions(const Value& self, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (target.is_array()) {
    array_props::prevent_extensions(target.array_data());
    return target;
  }
  return object_seal(self, args);
}

std::vector<Value> own_name_filter(std::span<const Value> keys) {
  std::vector<Value> kept;
  for (const Value& k : keys) {
    if (!k.display_string().starts_with("__")) kept.push_back(k);
  }
  return kept;
}

NativeResult make_proxy(std::span<const Value> args) {
  const Value& target = arg(args, 0);
  const Value& handler = arg(args, 1);
  const bool target_ok = target.is_object() || target.is_array() || target.is_function();
  if (!target_ok || !handler.is_object()) {
    const Value message = Value::string("Cannot create proxy with a non-object as target or handler");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  return make_object(BorrowedPairs{{"__proxy_target__", target}, {"__proxy_handler__", handler}});
}

NativeResult proxy_construct(const Value&, std::span<const Value> args) { return make_proxy(args); }

namespace {

// The body of a revoke function, bound to its proxy: the proxy loses its
// handler, and every later operation on it throws TypeError.
NativeResult revoke_proxy(const Value& proxy, std::span<const Value>) {
  if (proxy.is_object() && has_own_key(&*proxy.props().borrow(), "__proxy_target__"))
    obj_set(*proxy.props().borrow_mut(), std::string_view("__proxy_handler__"), Value::null());
  return Value();
}

}  // namespace

NativeResult proxy_revocable(const Value&, std::span<const Value> args) {
  NativeResult proxy = make_proxy(args);
  if (!proxy) return proxy;
  Value revoke = make_object(BorrowedPairs{{"__bound_target__", Value::native(&revoke_proxy)},
                                           {"__bound_this__", *proxy},
                                           {"__bound_args__", Value::array({})},
                                           {"length", Value::number(0)},
                                           {"__nonenum_length", Value::boolean(true)},
                                           {"__nonwritable_length", Value::boolean(true)},
                                           {"name", Value::string("")},
                                           {"__nonenum_name", Value::boolean(true)},
                                           {"__nonwritable_name", Value::boolean(true)}});
  return make_object(BorrowedPairs{{"proxy", std::move(*proxy)}, {"revoke", std::move(revoke)}});
}

}  // namespace core_js::vm
