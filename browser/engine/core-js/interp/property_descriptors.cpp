// Object.defineProperty, Object.defineProperties, Object.create and
// Reflect.defineProperty: the steps that read a descriptor object, which may
// run script (getters on the descriptor or its prototypes, proxy traps), before
// the natives of builtins/proxy.cpp apply the definition.
#include <algorithm>

#include "core_js/builtins/member_access.h"
#include "core_js/builtins/object_natives.h"
#include "../builtins/object_internal.h"
#include "hof.h"
#include "run.h"

namespace core_js::vm {

namespace {

const Value& nth(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

// An own data entry, getter or setter of the name in a property list.
bool lists_name(const PropList& list, const std::string& name) {
  return has_own_key(&list, name) || has_own_key(&list, "__get_" + name) || has_own_key(&list, "__set_" + name);
}

// HasProperty(object, name) for a descriptor field: a proxy's has trap, an
// own or inherited entry of a plain object, else a member read that finds
// something.
std::expected<bool, Value> has_field(Vm& vm, std::span<const Op> ops, const Value& object, const std::string& name) {
  if (std::optional<ExecResult> r = vm.proxy_has(ops, object, name)) {
    if (!*r) return std::unexpected(std::move(r->error()));
    return (*r)->truthy();
  }
  if (object.is_object()) {
    std::optional<Value> link = object;
    for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
      if (lists_name(*link->props().borrow(), name)) return true;
      link = proto_of(*link);
    }
  }
  return !get_member(object, name).is_undefined();
}

}  // namespace

std::expected<bool, Value> has_property(Vm& vm, std::span<const Op> ops, const Value& object, const std::string& key) {
  return has_field(vm, ops, object, key);
}

ExecResult get_property(Vm& vm, std::span<const Op> ops, const Value& object, const std::string& key) {
  if (!object.is_object()) return vm.get_live(ops, object, key);
  {
    const PropList& own = *object.props().borrow();
    // An own accessor without a getter reads undefined, whatever the prototypes hold.
    if (has_own_key(&own, "__set_" + key) && !has_own_key(&own, "__get_" + key) && !has_own_key(&own, key))
      return Value();
    if (lists_name(own, key)) return vm.get_live(ops, object, key);
  }
  // A plain object's script prototypes, which the member read of built-in
  // kinds does not follow: the first link that has the name answers.
  std::optional<Value> link = proto_of(object);
  for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
    std::optional<Value> getter, setter, value;
    {
      const PropList& list = *link->props().borrow();
      if (const Prop* p = own_marker(list, "__get_", key)) getter = p->second;
      if (const Prop* p = own_marker(list, "__set_", key)) setter = p->second;
      if (!getter && !setter) value = obj_get(list, key);
    }
    if (getter) return is_callable(*getter) ? vm.call(ops, *getter, object, {}) : ExecResult(Value());
    if (setter) return Value();
    if (value) return std::move(*value);
    link = proto_of(*link);
  }
  return vm.get_live(ops, object, key);
}

namespace {

constexpr std::string_view NOT_OBJECT = "Property description must be an object: ";

}  // namespace

// ToPropertyDescriptor (ECMAScript 6.2.6.5): the fields of `object` read with
// HasProperty and Get in the standard's order, each flag through ToBoolean, as
// a plain descriptor object that holds only the fields present.
ExecResult to_property_descriptor(Vm& vm, std::span<const Op> ops, const Value& object) {
  if (!is_object_type(object)) return std::unexpected(type_error(std::string(NOT_OBJECT) + object.display_string()));
  OwnedPairs fields;
  for (std::string_view name : {"enumerable", "configurable", "value", "writable", "get", "set"}) {
    const std::string key(name);
    std::expected<bool, Value> present = has_field(vm, ops, object, key);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) continue;
    ExecResult v = get_property(vm, ops, object, key);
    if (!v) return v;
    const bool flag = name == "enumerable" || name == "configurable" || name == "writable";
    if (flag) *v = Value::boolean(v->truthy());
    if ((name == "get" || name == "set") && !v->is_undefined() && !is_callable(*v))
      return std::unexpected(
          type_error(std::string(name == "get" ? "Getter" : "Setter") + " must be a function: " + (v->is_object() ? std::string("#<Object>") : v->display_string())));
    fields.emplace_back(key, std::move(*v));
  }
  const auto has = [&](std::string_view name) {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
  };
  if ((has("get") || has("set")) && (has("value") || has("writable")))
    return std::unexpected(
        type_error("Invalid property descriptor. Cannot both specify accessors and a value or writable attribute" +
                   std::string(object.is_object() ? ", #<Object>" : "")));
  return make_object(std::move(fields));
}

namespace {

// DefinePropertyOrThrow with a descriptor made by to_property_descriptor: a
// proxy's defineProperty trap (a falsish answer a TypeError), else the native
// definition; `throws` false answers a refusal as false instead.
ExecResult define_property(Vm& vm, std::span<const Op> ops, const Value& target, const std::string& key,
                           const Value& descriptor, bool throws) {
  if (std::optional<ExecResult> r = vm.proxy_define(ops, target, key, descriptor)) {
    if (!*r || !throws || (*r)->truthy()) return std::move(*r);
    return std::unexpected(
        type_error("'defineProperty' on proxy: trap returned falsish for property '" + key + "'"));
  }
  const Value key_value = key.starts_with("@@") ? Value::symbol(key) : Value::string(key);
  const Value define_args[] = {target, key_value, descriptor};
  NativeResult r = object_define_property(Value(), define_args);
  if (!throws) return Value::boolean(r.has_value());
  if (!r) return std::unexpected(std::move(r.error()));
  return target;
}

// The own keys of the Properties argument, as property-key texts.
std::expected<std::vector<std::string>, Value> own_key_texts(Vm& vm, std::span<const Op> ops, const Value& props) {
  std::vector<Value> keys;
  if (auto listed = vm.proxy_own_keys(ops, props)) {
    if (!*listed) return std::unexpected(std::move(listed->error()));
    keys = std::move(**listed);
  } else {
    NativeResult listed_keys = reflect_own_keys(Value(), std::span<const Value>(&props, 1));
    if (!listed_keys) return std::unexpected(std::move(listed_keys.error()));
    if (listed_keys->is_array()) keys = *listed_keys->array_data().borrow();
  }
  std::vector<std::string> out;
  for (const Value& k : keys) out.push_back(prop_key(k));
  return out;
}

// Whether `key` is an own enumerable property of `props`.
std::expected<bool, Value> own_enumerable(Vm& vm, std::span<const Op> ops, const Value& props, const std::string& key) {
  Value descriptor;
  if (std::optional<ExecResult> r = vm.proxy_own_descriptor(ops, props, key)) {
    if (!*r) return std::unexpected(std::move(r->error()));
    descriptor = std::move(**r);
  } else {
    const Value key_value = key.starts_with("@@") ? Value::symbol(key) : Value::string(key);
    const Value describe_args[] = {props, key_value};
    NativeResult described = object_get_own_property_descriptor(Value(), describe_args);
    if (!described) return std::unexpected(std::move(described.error()));
    descriptor = std::move(*described);
  }
  return descriptor.is_object() && get_member(descriptor, "enumerable").truthy();
}

// ObjectDefineProperties (ECMAScript 20.1.2.3.1): every descriptor is read
// before the first is applied.
ExecResult define_properties(Vm& vm, std::span<const Op> ops, const Value& target, const Value& props) {
  if (props.is_nullish()) return std::unexpected(type_error("Cannot convert undefined or null to object"));
  // A string's own enumerable properties are its characters, which are no descriptor objects.
  if (props.is_str() && !props.str().view().empty())
    return std::unexpected(type_error(std::string(NOT_OBJECT) + std::string(1, props.str().view()[0])));
  if (!is_object_type(props)) return target;
  std::expected<std::vector<std::string>, Value> keys = own_key_texts(vm, ops, props);
  if (!keys) return std::unexpected(std::move(keys.error()));
  std::vector<std::pair<std::string, Value>> descriptors;
  for (const std::string& key : *keys) {
    std::expected<bool, Value> enumerable = own_enumerable(vm, ops, props, key);
    if (!enumerable) return std::unexpected(std::move(enumerable.error()));
    if (!*enumerable) continue;
    ExecResult descriptor_object = get_property(vm, ops, props, key);
    if (!descriptor_object) return descriptor_object;
    ExecResult descriptor = to_property_descriptor(vm, ops, *descriptor_object);
    if (!descriptor) return descriptor;
    descriptors.emplace_back(key, std::move(*descriptor));
  }
  for (const auto& [key, descriptor] : descriptors) {
    if (ExecResult r = define_property(vm, ops, target, key, descriptor, true); !r) return r;
  }
  return target;
}

// ToPropertyKey of a key argument: an object through ToPrimitive with hint string.
std::expected<std::string, Value> property_key(Vm& vm, std::span<const Op> ops, const Value& key) {
  if (key.kind() != value_access::ValueKind::Object) return prop_key(key);
  ExecResult primitive = vm.to_primitive_vm(ops, key, "string");
  if (!primitive) return std::unexpected(std::move(primitive.error()));
  return prop_key(*primitive);
}

}  // namespace

ExecResult run_descriptor_hof(Vm& vm, std::span<const Op> ops, Hof id, std::span<const Value> args) {
  const Value& target = nth(args, 0);
  switch (id) {
    case Hof::ObjectCreate: {
      if (!target.is_null() && !is_object_type(target))
        return std::unexpected(type_error("Object prototype may only be an Object or null: " + target.display_string()));
      const Value create_args[] = {target};
      NativeResult made = object_create(Value(), create_args);
      if (!made) return std::unexpected(std::move(made.error()));
      if (nth(args, 1).is_undefined()) return std::move(*made);
      return define_properties(vm, ops, *made, nth(args, 1));
    }
    case Hof::ObjectDefineProperties:
      if (!is_object_type(target)) return std::unexpected(type_error("Object.defineProperties called on non-object"));
      return define_properties(vm, ops, target, nth(args, 1));
    case Hof::ObjectDefineProperty:
    case Hof::ReflectDefineProperty: {
      const bool reflect = id == Hof::ReflectDefineProperty;
      if (!is_object_type(target))
        return std::unexpected(
            type_error(reflect ? "Reflect.defineProperty called on non-object" : "Object.defineProperty called on non-object"));
      std::expected<std::string, Value> key = property_key(vm, ops, nth(args, 1));
      if (!key) return std::unexpected(std::move(key.error()));
      ExecResult descriptor = to_property_descriptor(vm, ops, nth(args, 2));
      if (!descriptor) return descriptor;
      return define_property(vm, ops, target, *key, *descriptor, !reflect);
    }
    default:
      return hof_unsupported(id);
  }
}

}  // namespace core_js::vm
