// The Object constructor and its statics, the Object.prototype natives that
// test own keys, and the Reflect natives. The attribute model lives in marker
// properties of an object's own list ("__nonenum_" + key, "__nonwritable_" +
// key, "__get_" / "__set_" / "__enum_" + key, "__frozen__", "__sealed__",
// "__proto_override__"); a marker counts only when it holds true, except
// "__enum_" + key, which counts when present.
#include "object_internal.h"

#include <algorithm>
#include <cmath>

#include "core_base/utf8.h"
#include "core_js/builtins/array_like.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/object_natives.h"
#include "core_js/builtins/iterators.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/array_props.h"
#include "core_js/values/vm.h"
#include "core_js/values/native_conversions.h"
#include "builtins_internal.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// The key text of a key argument: its display text (a symbol its whole description).
std::string key_text(const Value& key) { return prop_key(key); }

bool marker_true(const PropList& list, std::string_view key) {
  auto m = obj_get(list, key);
  return m && m->is_true();
}

bool object_marker(const Value& v, std::string_view key) {
  if (v.is_function()) return marker_true(v.fn_def().borrow()->props, key);
  if (const std::optional<Value> own = regexp_own_object(v)) return marker_true(*own->props().borrow(), key);
  return v.is_object() && marker_true(*v.props().borrow(), key);
}

// The own list holds an entry with exactly the key ("__proto__" as "__proto_override__").
bool has_entry(const PropList& list, std::string_view key) {
  return has_own_key(&list, key == "__proto__" ? std::string_view("__proto_override__") : key);
}

// An accessor property of the key: its "__get_" or "__set_" entry.
bool has_accessor(const PropList& list, std::string_view key) {
  const std::string k(key);
  return has_own_key(&list, "__get_" + k) || has_own_key(&list, "__set_" + k);
}

// Whether the key text is an index below `length` (optional "+", digits, 64 bits).
bool index_below(std::string_view key, std::uint64_t length) {
  auto index = array_like::unsigned_key_value(key);
  return index && *index < length;
}

std::uint64_t char_length(const Value& s) { return text_length(s.str()); }

// The own-key test shared by Object.hasOwn, Object.hasOwnProperty and
// Object.prototype.hasOwnProperty; only the last tests strings.
bool own_key(const Value& target, const Value& key_value, bool strings) {
  const std::string key = key_text(key_value);
  switch (target.kind()) {
    // DEPARTURE: an accessor is an own property (ECMAScript 10.1.5.1), so its
    // "__get_" / "__set_" entries answer for its key too.
    case ValueKind::Object: {
      {
        const PropList& list = *target.props().borrow();
        if (has_entry(list, key) || has_accessor(list, key)) return true;
      }
      // The global object owns the names of the global table too.
      if (const Globals* table = global_table_of(target); table && global_property(*table, key)) return true;
      return builtin_accessor_descriptor(target, key).has_value() || kind_prototype_method(target, key).has_value();
    }
    case ValueKind::Dom: {
      const Globals* table = global_table_of(target);
      return table && global_property(*table, key);
    }
    // Functions keep named properties and accessors of their own (f.x = 1); they answer for those.
    case ValueKind::Function: {
      {
        const PropList& list = target.fn_def().borrow()->props;
        if (has_entry(list, key) || has_accessor(list, key)) return true;
      }
      return has_builtin_fn_prop(target, key);
    }
    case ValueKind::Native:
    case ValueKind::Intrinsic:
      return has_builtin_fn_prop(target, key);
    // A RegExp owns lastIndex and what its own-property object holds.
    case ValueKind::Regex: {
      if (key == "lastIndex") return true;
      const std::optional<Value> own = regexp_own_object(target);
      if (!own) return false;
      const PropList& list = *own->props().borrow();
      return has_entry(list, key) || has_accessor(list, key);
    }
    case ValueKind::Array:
      return key == "length" || index_below(key, target.array_data().borrow()->size()) ||
             array_props::has(target.array_data(), key);
    case ValueKind::Str:
      return strings && (key == "length" || index_below(key, char_length(target)));
    default:
      return false;
  }
}

// Names of an object's own properties in order of first appearance: visible
// keys and the names of accessors.
std::vector<std::string> own_names_of(const PropList& list) {
  std::vector<std::string> names;
  for (const Prop& p : list) {
    const std::string_view key = p.first.view();
    std::string_view name;
    if (is_enumerable_key(key)) name = key;
    else if (key.starts_with("__get_") || key.starts_with("__set_")) name = key.substr(6);
    else continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> own_names(const Value& object) {
  const PropList list = *object.props().borrow();
  return own_names_of(list);
}

// The descriptor of a built-in name or length: non-writable, non-enumerable, configurable.
Value builtin_fn_prop_descriptor(Value v) {
  return make_object(BorrowedPairs{{"value", std::move(v)},
                                   {"writable", Value::boolean(false)},
                                   {"enumerable", Value::boolean(false)},
                                   {"configurable", Value::boolean(true)}});
}

// The own keys of a function: its built-in length and name while it has them,
// then the keys of its own list.
std::vector<Value> function_own_keys(const Value& f) {
  std::vector<Value> out;
  for (std::string_view key : {"length", "name"}) {
    if (has_builtin_fn_prop(f, key) && !(f.is_function() && has_own_key(&f.fn_def().borrow()->props, key)))
      out.push_back(Value::string(key));
  }
  if (!f.is_function()) return out;
  const PropList list = f.fn_def().borrow()->props;
  for (std::string& name : own_names_of(list)) out.push_back(Value::string(std::move(name)));
  return out;
}

Value data_descriptor(Value v) {
  return make_object(BorrowedPairs{{"value", std::move(v)},
                                   {"writable", Value::boolean(true)},
                                   {"enumerable", Value::boolean(true)},
                                   {"configurable", Value::boolean(true)}});
}

// The own property descriptor of a function: an accessor or a data property of
// its own list, else its built-in name, length or prototype; undefined for
// anything else (members found along its prototype links are not its own).
Value function_descriptor(const Value& f, const std::string& key) {
  std::optional<Value> getter, setter, value;
  bool enumerable_accessor = false, nonenum = false, nonwritable = false;
  {
    const PropList& list = f.fn_def().borrow()->props;
    getter = obj_get(list, "__get_" + key);
    setter = obj_get(list, "__set_" + key);
    enumerable_accessor = has_own_key(&list, "__enum_" + key);
    nonenum = marker_true(list, "__nonenum_" + key);
    nonwritable = marker_true(list, "__nonwritable_" + key);
    if (!getter && !setter) value = obj_get(list, key);
  }
  if (getter || setter) {
    return make_object(BorrowedPairs{{"get", getter.value_or(Value())},
                                     {"set", setter.value_or(Value())},
                                     {"enumerable", Value::boolean(enumerable_accessor)},
                                     {"configurable", Value::boolean(true)}});
  }
  const bool is_prototype = key == "prototype";
  if (!value && (has_builtin_fn_prop(f, key) || is_prototype)) {
    value = get_member(f, key);
    nonwritable = !is_prototype;
    nonenum = true;
  }
  if (!value) return Value();
  return make_object(BorrowedPairs{{"value", std::move(*value)},
                                   {"writable", Value::boolean(!nonwritable)},
                                   {"enumerable", Value::boolean(!nonenum && !is_prototype)},
                                   {"configurable", Value::boolean(!is_prototype)}});
}

thread_local value_repr::Weak<PropList> OBJECT_PROTOTYPE;

}  // namespace

// ---- Object constructor and statics ----------------------------------------

void remember_object_prototype(const Value& prototype) {
  if (prototype.is_object()) OBJECT_PROTOTYPE = value_repr::Weak<PropList>(prototype.props());
}

NativeResult object_construct(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  switch (v.kind()) {
    case ValueKind::Number:
    case ValueKind::Bool:
    case ValueKind::Str:
    case ValueKind::Symbol:
    case ValueKind::BigInt:
      return make_object(BorrowedPairs{{"__primitive__", v}});
    case ValueKind::Null:
    case ValueKind::Undefined:
      return make_object(OwnedPairs{});
    default:
      // Any object (functions, arrays, regexps, host objects) comes back as itself.
      return v;
  }
}

NativeResult object_create(const Value&, std::span<const Value> args) {
  const Value proto = arg(args, 0), properties = arg(args, 1);
  const Value out = make_object(OwnedPairs{});
  if (proto.is_object() || proto.is_null()) obj_set(*out.props().borrow_mut(), std::string_view("__proto_override__"), proto);
  if (properties.is_object()) {
    const PropList list = *properties.props().borrow();
    for (const Prop& p : list) {
      if (!p.second.is_object()) continue;
      if (auto value = obj_get(p.second, "value")) obj_set(*out.props().borrow_mut(), p.first, std::move(*value));
    }
  }
  return out;
}

namespace {

// Whether a value is of the Object type (what an iterator and its results must be).
bool is_object_value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Number: case ValueKind::BigInt: case ValueKind::Symbol: case ValueKind::Str:
    case ValueKind::Bool: case ValueKind::Null: case ValueKind::Undefined:
      return false;
    default:
      return true;
  }
}

// Calls the iterator's return method, as a loop left by a throw does: the
// throw goes on whatever return does.
Value close_after(const Value& iterator, Value thrown) {
  if (auto method = conv::get(iterator, "return"); method && is_callable(*method)) (void)conv::call(*method, iterator, {});
  return thrown;
}

// One entry of Object.fromEntries: its "0" and "1" read by Get, the key
// converted by ToPropertyKey, and the pair stored on `out`.
std::expected<void, Value> add_entry(const Value& out, const Value& entry) {
  if (!is_object_value(entry))
    return std::unexpected(error_value("TypeError", "Iterator value " + entry.display_string() + " is not an entry object"));
  // An array entry is read from its element list.
  const bool array = entry.is_array();
  auto k = array ? conv::Result(get_index(entry, Value::number(0))) : conv::get(entry, "0");
  if (!k) return std::unexpected(std::move(k.error()));
  auto v = array ? conv::Result(get_index(entry, Value::number(1))) : conv::get(entry, "1");
  if (!v) return std::unexpected(std::move(v.error()));
  auto key = conv::to_property_key(*k);
  if (!key) return std::unexpected(std::move(key.error()));
  obj_set(*out.props().borrow_mut(), key_text(*key), std::move(*v));
  return {};
}

// Object.fromEntries over a script iterator: next, done and value read as
// they come; a throw while reading an entry closes the iterator, one from
// next, done or value does not.
NativeResult from_script_iterator(const Value& iterable, const Value& make_iterator) {
  auto iterator = conv::call(make_iterator, iterable, {});
  if (!iterator) return iterator;
  if (!is_object_value(*iterator))
    return std::unexpected(error_value("TypeError", "Result of the Symbol.iterator method is not an object"));
  auto next = conv::get(*iterator, "next");
  if (!next) return next;
  const Value out = make_object(OwnedPairs{});
  for (;;) {
    auto step = conv::call(*next, *iterator, {});
    if (!step) return step;
    if (!is_object_value(*step)) return std::unexpected(error_value("TypeError", "Iterator result is not an object"));
    auto done = conv::get(*step, "done");
    if (!done) return done;
    if (done->truthy()) return out;
    auto entry = conv::get(*step, "value");
    if (!entry) return entry;
    if (auto added = add_entry(out, *entry); !added) return std::unexpected(close_after(*iterator, std::move(added.error())));
  }
}

}  // namespace

NativeResult object_from_entries(const Value&, std::span<const Value> args) {
  const Value iterable = arg(args, 0);
  if (iterable.is_object()) {
    auto make_iterator = conv::get(iterable, "@@iterator");
    if (!make_iterator) return make_iterator;
    if (is_callable(*make_iterator)) return from_script_iterator(iterable, *make_iterator);
  }
  const Value out = make_object(OwnedPairs{});
  for (const Value& entry : iterable_to_vec(iterable)) {
    std::string key = key_text(get_index(entry, Value::number(0)));
    obj_set(*out.props().borrow_mut(), std::move(key), get_index(entry, Value::number(1)));
  }
  return out;
}

NativeResult object_get_prototype_of(const Value& self, std::span<const Value> args) {
  const Value v = arg(args, 0);
  if (v.is_nullish()) return std::unexpected(exc("TypeError: Cannot convert undefined or null to object"));
  if (v.is_function()) {
    // A prototype set on the function, else the class it extends.
    if (auto heritage = function_heritage(v)) return std::move(*heritage);
  }
  if (const std::optional<Value> own = regexp_own_object(v)) {
    // A subclass instance's prototype.
    if (auto link = obj_get(*own, "__proto_override__")) return std::move(*link);
  }
  if (!v.is_object()) {
    if (auto proto = prototype_of_value(v)) return std::move(*proto);
    return get_member(self, "prototype");
  }
  std::optional<Value> proto_override, ctor;
  {
    const PropList& list = *v.props().borrow();
    proto_override = obj_get(list, "__proto_override__");
    if (!proto_override) ctor = obj_get(list, "__ctor__");
  }
  if (proto_override) return std::move(*proto_override);
  if (ctor && ctor->is_function()) return get_member(*ctor, "prototype");
  if (auto builtin = proto_of(v)) return std::move(*builtin);
  Value proto = get_member(self, "prototype");
  if (!proto.is_object()) {
    if (PropsRc remembered = OBJECT_PROTOTYPE.upgrade()) proto = Value::object_rc(std::move(remembered));
  }
  if (proto.strict_equals(v)) return Value::null();
  return proto;
}

NativeResult object_set_prototype_of(const Value&, std::span<const Value> args) {
  if (args.empty() || args[0].is_nullish())
    return std::unexpected(exc("TypeError: Object.setPrototypeOf called on null or undefined"));
  const Value& proto = arg(args, 1);
  if (!proto.is_null() && !proto.is_object() && !proto.is_function() && !proto.is_array())
    return std::unexpected(exc("TypeError: Object prototype may only be an Object or null: " + proto.display_string()));
  // A link that would make the chain come back to the object is refused.
  std::optional<Value> link = proto.is_object() ? std::optional<Value>(proto) : std::nullopt;
  for (int hops = 0; link && link->is_object() && hops < 10000; ++hops) {
    if (link->strict_equals(args[0])) return std::unexpected(exc("TypeError: Cyclic __proto__ value"));
    link = proto_of(*link);
  }
  if (args[0].is_object()) obj_set(*args[0].props().borrow_mut(), std::string_view("__proto_override__"), arg(args, 1));
  if (args[0].kind() == ValueKind::Regex) {
    const Value own = regexp_own_object_made(args[0]);
    obj_set(*own.props().borrow_mut(), std::string_view("__proto_override__"), arg(args, 1));
  }
  if (args[0].is_function())
    obj_set(args[0].fn_def().borrow_mut()->props, std::string_view("__proto_override__"), arg(args, 1));
  return args[0];
}

NativeResult object_is(const Value&, std::span<const Value> args) {
  const Value a = arg(args, 0), b = arg(args, 1);
  if (!a.is_number() || !b.is_number()) return Value::boolean(a.strict_equals(b));
  const double x = a.as_number(), y = b.as_number();
  if (std::isnan(x) || std::isnan(y)) return Value::boolean(std::isnan(x) && std::isnan(y));
  if (x == 0 && y == 0) return Value::boolean(std::signbit(x) == std::signbit(y));
  return Value::boolean(x == y);
}

NativeResult object_has_own(const Value&, std::span<const Value> args) {
  return Value::boolean(own_key(arg(args, 0), arg(args, 1), false));
}

NativeResult object_has_own_property_static(const Value& self, std::span<const Value> args) {
  return Value::boolean(own_key(self, arg(args, 0), false));
}

// The names of the global table that are properties of the global object and
// not among `listed`: the built-ins by name, then what scripts made, in order.
std::vector<std::string> global_table_names(const Globals& table, const std::vector<std::string>& listed) {
  std::vector<std::string> builtins, names;
  for (const auto& entry : table) {
    if (!table.origin(entry.first) && global_property(table, entry.first)) builtins.push_back(entry.first);
  }
  std::sort(builtins.begin(), builtins.end());
  names = std::move(builtins);
  for (std::string& name : table.enumerable_names()) names.push_back(std::move(name));
  std::erase_if(names, [&](const std::string& n) { return std::find(listed.begin(), listed.end(), n) != listed.end(); });
  return names;
}

namespace {

// The owner of a built-in prototype's kind in the table of standard own names.
std::string prototype_owner(std::string_view kind) {
  if (kind == "string") return "String.prototype";
  if (kind == "number") return "Number.prototype";
  if (kind == "array") return "Array.prototype";
  if (kind == "TypedArray") return "%TypedArray%.prototype";
  return std::string(kind) + ".prototype";
}

// The members a built-in prototype answers by its kind (String.prototype's
// methods, RegExp.prototype's flag accessors), which its own list does not
// hold: those of node's names for it that it has as own properties, as
// hasOwnProperty and Object.getOwnPropertyDescriptor see them.
void add_kind_member_names(const Value& proto, std::vector<std::string>& names) {
  const std::optional<Value> kind = obj_get(proto, "__proto_kind__");
  if (!kind || !kind->is_str()) return;
  for (std::string_view name : standard_own_names(prototype_owner(kind->str().view()))) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (own_key(proto, Value::string(name), false)) names.emplace_back(name);
  }
}

// An array index written as ToString writes it ("7", not "07" or "+7").
std::optional<std::uint64_t> canonical_index(std::string_view key) {
  const auto index = array_like::unsigned_key_value(key);
  if (!index || *index >= 0xFFFFFFFFull || std::to_string(*index) != key) return std::nullopt;
  return index;
}

// Integer keys first, in ascending order, then the others in the order they
// were made (ECMAScript 10.1.11.1 OrdinaryOwnPropertyKeys).
void order_own_keys(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto ia = canonical_index(a), ib = canonical_index(b);
    if (ia.has_value() != ib.has_value()) return ia.has_value();
    return ia && *ia < *ib;
  });
}

}  // namespace

NativeResult object_get_own_property_names(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  std::vector<Value> out;
  // A typed array's own names are its indexes and what script added, never the
  // fields its view is stored in.
  if (auto view = typed_arrays::view_own_entries(v)) {
    for (const Prop& p : *view)
      if (!p.first.view().starts_with("__")) out.push_back(Value::string(p.first));
    return Value::array(std::move(out));
  }
  if (v.is_object()) {
    std::vector<std::string> names = own_names(v);
    if (const Globals* table = global_table_of(v)) {
      for (std::string& name : global_table_names(*table, names)) names.push_back(std::move(name));
    }
    add_kind_member_names(v, names);
    order_own_keys(names);
    for (std::string& name : names) out.push_back(Value::string(std::move(name)));
    return Value::array(std::move(out));
  }
  if (v.kind() == ValueKind::Regex) {
    out.push_back(Value::string("lastIndex"));
    if (const std::optional<Value> own = regexp_own_object(v)) {
      for (std::string& name : own_names(*own)) out.push_back(Value::string(std::move(name)));
    }
    return Value::array(std::move(out));
  }
  if (v.is_function() || v.kind() == ValueKind::Native || v.kind() == ValueKind::Intrinsic) {
    for (Value& key : function_own_keys(v))
      if (!key.str().view().starts_with("@@")) out.push_back(std::move(key));
    return Value::array(std::move(out));
  }
  const bool array = v.is_array();
  const std::size_t elements = array ? v.array_data().borrow()->size() : 0;
  for (const Prop& p : own_entries(v)) {
    // An array lists its indices, then "length", then its named properties.
    if (array && out.size() == elements) out.push_back(Value::string("length"));
    if (!p.first.view().starts_with("__")) out.push_back(Value::string(p.first));
  }
  if (array && out.size() == elements) out.push_back(Value::string("length"));
  return Value::array(std::move(out));
}

NativeResult object_get_own_property_descriptor(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  const std::string key = key_text(arg(args, 1));
  if (const Globals* table = global_table_of(v)) {
    // A property stored on the global object itself, else a name of the global table.
    if (v.is_object()) {
      if (auto own = own_property_descriptor(v, key)) return std::move(*own);
    }
    if (auto global = global_property(*table, key)) {
      return make_object(BorrowedPairs{{"value", table->find(key)->second},
                                       {"writable", Value::boolean(true)},
                                       {"enumerable", Value::boolean(global->enumerable)},
                                       {"configurable", Value::boolean(global->configurable)}});
    }
  }
  if (v.is_object()) {
    if (auto own = own_property_descriptor(v, key)) return std::move(*own);
    if (auto method = kind_prototype_method(v, key)) {
      return make_object(BorrowedPairs{{"value", std::move(*method)},
                                       {"writable", Value::boolean(true)},
                                       {"enumerable", Value::boolean(false)},
                                       {"configurable", Value::boolean(true)}});
    }
    return builtin_accessor_descriptor(v, key).value_or(Value());
  }
  if (v.is_function()) return function_descriptor(v, key);
  if (v.kind() == ValueKind::Regex) {
    if (key == "lastIndex") {
      return make_object(BorrowedPairs{{"value", get_member(v, key)},
                                       {"writable", Value::boolean(true)},
                                       {"enumerable", Value::boolean(false)},
                                       {"configurable", Value::boolean(false)}});
    }
    const std::optional<Value> own = regexp_own_object(v);
    if (!own) return Value();
    return own_property_descriptor(*own, key).value_or(Value());
  }
  if (v.is_array() && key == "length") {
    return make_object(BorrowedPairs{
        {"value", Value::number(static_cast<double>(array_props::length(v.array_data())))},
        {"writable", Value::boolean(!array_props::length_fixed(v.array_data()))},
        {"enumerable", Value::boolean(false)},
        {"configurable", Value::boolean(false)}});
  }
  if (v.kind() == ValueKind::Native || v.kind() == ValueKind::Intrinsic) {
    if (!has_builtin_fn_prop(v, key)) return Value();
    return builtin_fn_prop_descriptor(get_member(v, key));
  }
  // The computed read, so that an array's or string's index keys find their elements.
  Value member = get_index(v, Value::string(key));
  if (member.is_undefined()) return Value();
  return data_descriptor(std::move(member));
}

NativeResult object_get_own_property_descriptors(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  OwnedPairs pairs;
  if (v.kind() == ValueKind::Regex) {
    const Value names = *object_get_own_property_names(Value(), args);
    for (const Value& name : *names.array_data().borrow()) {
      const Value key_args[] = {v, name};
      pairs.emplace_back(std::string(name.str().view()), *object_get_own_property_descriptor(Value(), key_args));
    }
  }
  if (v.is_object()) {
    for (std::string& name : own_names(v)) {
      if (auto d = own_property_descriptor(v, name)) pairs.emplace_back(std::move(name), std::move(*d));
    }
  }
  return make_object(std::move(pairs));
}

// Each own descriptor of the second argument through Object.defineProperty, in
// order; the first refusal is thrown.
NativeResult object_define_properties(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0), properties = arg(args, 1);
  const bool regexp = target.kind() == value_access::ValueKind::Regex;
  if (!(target.is_object() || target.is_function() || target.is_array() || regexp ||
        target.kind() == value_access::ValueKind::Dom))
    return std::unexpected(exc("TypeError: Object.defineProperties called on non-object"));
  if (properties.is_nullish()) return std::unexpected(exc("TypeError: Cannot convert undefined or null to object"));
  if (!(target.is_object() || target.is_function() || target.is_array() || regexp) || !properties.is_object())
    return target;
  const PropList list = *properties.props().borrow();
  for (const Prop& p : list) {
    if (!p.second.is_object() || !is_enumerable_key(p.first.view())) continue;
    // Only the enumerable own properties of the second argument are read.
    if (const Prop* hidden = own_marker(list, "__nonenum_", p.first.view()); hidden && hidden->second.is_true()) continue;
    const Value define_args[] = {target, Value::string(p.first), p.second};
    if (NativeResult r = object_define_property(Value(), define_args); !r) return r;
  }
  return target;
}

NativeResult object_freeze(const Value&, std::span<const Value> args) {
  if (auto refused = revoked_proxy_refusal(arg(args, 0), "preventExtensions")) return std::unexpected(std::move(*refused));
  if (args.empty()) return Value();
  if (args[0].is_object()) {
    obj_set(*args[0].props().borrow_mut(), std::string_view("__frozen__"), Value::boolean(true));
    note_read_only_member();
  } else if (args[0].is_function()) {
    obj_set(args[0].fn_def().borrow_mut()->props, std::string_view("__frozen__"), Value::boolean(true));
  } else if (args[0].is_array()) {
    array_props::freeze(args[0].array_data());
  } else if (args[0].kind() == ValueKind::Regex) {
    const Value own = regexp_own_object_made(args[0]);
    obj_set(*own.props().borrow_mut(), std::string_view("__frozen__"), Value::boolean(true));
    note_read_only_member();
  }
  return args[0];
}

NativeResult object_is_frozen(const Value&, std::span<const Value> args) {
  if (auto refused = revoked_proxy_refusal(arg(args, 0), "isExtensible")) return std::unexpected(std::move(*refused));
  const Value v = arg(args, 0);
  if (v.is_array()) return Value::boolean(array_props::frozen(v.array_data()));
  return Value::boolean(object_marker(v, "__frozen__"));
}

NativeResult object_is_sealed(const Value&, std::span<const Value> args) {
  if (auto refused = revoked_proxy_refusal(arg(args, 0), "isExtensible")) return std::unexpected(std::move(*refused));
  const Value v = arg(args, 0);
  if (v.is_array()) {
    // A non-extensible array without elements has nothing left to remove.
    const auto& data = v.array_data();
    return Value::boolean(array_props::sealed(data) || (!array_props::extensible(data) && data.borrow()->empty()));
  }
  return Value::boolean(object_marker(v, "__sealed__") || object_marker(v, "__frozen__"));
}

NativeResult object_is_extensible(const Value&, std::span<const Value> args) {
  if (auto refused = revoked_proxy_refusal(arg(args, 0), "isExtensible")) return std::unexpected(std::move(*refused));
  const Value v = arg(args, 0);
  if (v.is_array()) return Value::boolean(array_props::extensible(v.array_data()));
  return Value::boolean((v.is_object() || v.is_function() || v.kind() == ValueKind::Regex) &&
                        !object_marker(v, "__frozen__") &&
                        !object_marker(v, "__sealed__"));
}

// ---- Object.prototype -------------------------------------------------------

// The key is converted (ToPropertyKey, which may run script) before the
// receiver is refused (ToObject of null or undefined).
NativeResult has_own_property(const Value& self, std::span<const Value> args) {
  auto key = conv::to_property_key(arg(args, 0));
  if (!key) return key;
  if (self.is_nullish()) return std::unexpected(error_value("TypeError", "Cannot convert undefined or null to object"));
  return Value::boolean(own_key(self, *key, true));
}

NativeResult property_is_enumerable(const Value& self, std::span<const Value> args) {
  const std::string key = key_text(arg(args, 0));
  switch (self.kind()) {
    case ValueKind::Str:
      return Value::boolean(index_below(key, char_length(self)));
    case ValueKind::Array:
      return Value::boolean(index_below(key, self.array_data().borrow()->size()));
    case ValueKind::Regex: {
      const std::optional<Value> own = regexp_own_object(self);
      return own ? property_is_enumerable(*own, args) : Value::boolean(false);
    }
    case ValueKind::Object: {
      const PropList& list = *self.props().borrow();
      if (!is_enumerable_key(key)) return Value::boolean(false);
      // DEPARTURE: an accessor counts as an own property, enumerable when its
      // "__enum_" marker is present (what its descriptor reports).
      if (has_accessor(list, key)) return Value::boolean(has_own_key(&list, "__enum_" + key));
      if (!has_entry(list, key)) return Value::boolean(false);
      return Value::boolean(!marker_true(list, "__nonenum_" + key));
    }
    default:
      return Value::boolean(false);
  }
}

// ---- Reflect ----------------------------------------------------------------

NativeResult reflect_get(const Value&, std::span<const Value> args) {
  return get_member(arg(args, 0), key_text(arg(args, 1)));
}

NativeResult reflect_has(const Value&, std::span<const Value> args) {
  return Value::boolean(!get_member(arg(args, 0), key_text(arg(args, 1))).is_undefined());
}

NativeResult reflect_own_keys(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (target.is_function() || target.kind() == ValueKind::Native || target.kind() == ValueKind::Intrinsic)
    return Value::array(function_own_keys(target));
  if (target.kind() == ValueKind::Regex) return object_get_own_property_names(Value(), args);
  if (!target.is_object()) {
    std::vector<Value> out;
    for (const Prop& p : own_entries(target)) out.push_back(Value::string(p.first));
    return Value::array(std::move(out));
  }
  // An object's own names, the non-enumerable and built-in ones too, then the
  // entries (symbol keys) that the names leave out.
  NativeResult names = object_get_own_property_names(Value(), args);
  if (!names || !names->is_array()) return names;
  std::vector<Value> out = *names->array_data().borrow();
  for (const Prop& p : own_entries(target)) {
    const bool listed = std::any_of(out.begin(), out.end(), [&](const Value& k) { return k.str().view() == p.first.view(); });
    if (!listed) out.push_back(Value::string(p.first));
  }
  return Value::array(std::move(out));
}

NativeResult reflect_set(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0);
  if (target.is_object()) obj_set(*target.props().borrow_mut(), key_text(arg(args, 1)), arg(args, 2));
  // An array takes the value as an element, its length or a named property;
  // a write it refuses (frozen, not extensible, a fixed length) answers false.
  if (target.is_array()) return Value::boolean(set_on_array(target, key_text(arg(args, 1)), arg(args, 2)).has_value());
  return Value::boolean(true);
}

// Reflect.setPrototypeOf: Object.setPrototypeOf's work, a refusal answered false.
NativeResult reflect_set_prototype_of(const Value& self, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (!target.is_object() && !target.is_function() && !target.is_array())
    return std::unexpected(exc("TypeError: Reflect.setPrototypeOf called on non-object"));
  const Value& proto = arg(args, 1);
  if (!proto.is_null() && !proto.is_object() && !proto.is_function() && !proto.is_array())
    return std::unexpected(exc("TypeError: Object prototype may only be an Object or null: " + proto.display_string()));
  return Value::boolean(object_set_prototype_of(self, args).has_value());
}

// Reflect.isExtensible: Object.isExtensible's answer; a TypeError for a primitive.
NativeResult reflect_is_extensible(const Value& self, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (!target.is_object() && !target.is_function() && !target.is_array() && target.kind() != ValueKind::Regex &&
      target.kind() != ValueKind::Native && target.kind() != ValueKind::Intrinsic)
    return std::unexpected(exc("TypeError: Reflect.isExtensible called on non-object"));
  return object_is_extensible(self, args);
}

// Reflect.preventExtensions: Object.preventExtensions's work, answered true.
NativeResult reflect_prevent_extensions(const Value& self, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (!target.is_object() && !target.is_function() && !target.is_array())
    return std::unexpected(exc("TypeError: Reflect.preventExtensions called on non-object"));
  if (!object_prevent_extensions(self, args)) return Value::boolean(false);
  return Value::boolean(true);
}

// Object.defineProperty's work, with a refusal answered false.
NativeResult reflect_define_property(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0), descriptor = arg(args, 2);
  if (!descriptor.is_object()) return Value::boolean(true);
  const Value define_args[] = {target, arg(args, 1), descriptor};
  return Value::boolean(object_define_property(Value(), define_args).has_value());
}

}  // namespace core_js::vm

// ---- Object.prototype legacy accessor methods (ECMAScript B.2.2.2-5) --------

namespace core_js::vm {

namespace {

// A value of the language's Object type (not a primitive).
bool is_object_like(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Object: case ValueKind::Function: case ValueKind::Native: case ValueKind::Intrinsic:
    case ValueKind::Array: case ValueKind::Regex: case ValueKind::Dom:
      return true;
    default:
      return false;
  }
}

// __defineGetter__ / __defineSetter__: an enumerable, configurable accessor
// with `field` ("get" or "set") defined on the receiver.
NativeResult define_legacy_accessor(const Value& self, std::span<const Value> args, std::string_view field) {
  if (self.is_nullish()) return std::unexpected(exc("TypeError: Cannot convert undefined or null to object"));
  const Value& fn = arg(args, 1);
  if (!is_callable(fn))
    return std::unexpected(exc("TypeError: Object.prototype.__define" + std::string(field == "get" ? "Getter" : "Setter") +
                               "__: Expecting function"));
  // A primitive receiver is wrapped in a fresh object that nothing else sees.
  if (!is_object_like(self)) return Value();
  const Value descriptor = make_object(BorrowedPairs{
      {field, fn}, {"enumerable", Value::boolean(true)}, {"configurable", Value::boolean(true)}});
  const Value define_args[] = {self, arg(args, 0), descriptor};
  if (NativeResult r = object_define_property(Value(), define_args); !r) return r;
  return Value();
}

// __lookupGetter__ / __lookupSetter__: the `field` of the first own property of
// the key along the receiver's prototype chain when it is an accessor,
// undefined when it is a data property or there is none.
NativeResult lookup_legacy_accessor(const Value& self, std::span<const Value> args, std::string_view field) {
  if (self.is_nullish()) return std::unexpected(exc("TypeError: Cannot convert undefined or null to object"));
  const Value key = Value::string(key_text(arg(args, 0)));
  std::optional<Value> cur = is_object_like(self) ? std::optional<Value>(self) : prototype_of_value(self);
  // Bounded against cycles, as the member read's own climb is.
  for (int hops = 0; cur && !cur->is_null() && hops < 64; ++hops) {
    const Value describe_args[] = {*cur, key};
    const NativeResult desc = object_get_own_property_descriptor(Value(), describe_args);
    if (desc && desc->is_object()) {
      const PropList& list = *desc->props().borrow();
      if (!has_own_key(&list, "get") && !has_own_key(&list, "set")) return Value();
      return obj_get(list, field).value_or(Value());
    }
    const Value one[] = {*cur};
    const NativeResult step = object_get_prototype_of(Value(), one);
    if (step && !step->is_undefined()) cur = *step;
    else cur = prototype_of_value(*cur);
    if (cur && !is_object_like(*cur)) break;
  }
  return Value();
}

}  // namespace

NativeResult object_define_getter(const Value& self, std::span<const Value> args) {
  return define_legacy_accessor(self, args, "get");
}
NativeResult object_define_setter(const Value& self, std::span<const Value> args) {
  return define_legacy_accessor(self, args, "set");
}
NativeResult object_lookup_getter(const Value& self, std::span<const Value> args) {
  return lookup_legacy_accessor(self, args, "get");
}
NativeResult object_lookup_setter(const Value& self, std::span<const Value> args) {
  return lookup_legacy_accessor(self, args, "set");
}

}  // namespace core_js::vm
