// The ECMAScript built-ins of the global name table: constructor and namespace
// objects, the global functions and the hooks compiled code reaches by name.
// Natives whose library code has not come to this engine yet are bound to the
// shared natives, so every name exists.
#include <cmath>
#include <map>

#include "boot_globals_internal.h"
#include "core_base/utf8.h"
#include "core_js/iterator_helpers.h"
#include "core_js/regex.h"
#include "core_js/date.h"
#include "core_js/number_natives.h"
#include "core_js/number_text.h"
#include "core_js/string_natives.h"
#include "core_js/vm_promise.h"
#include "core_js/uri.h"
#include "core_js/vm_builtins.h"
#include "core_js/vm_function_natives.h"
#include "core_js/vm_map_set.h"
#include "core_js/vm_object_natives.h"

namespace core_js::vm::globals_build {

namespace {

using boot_globals::arg;

NativeResult dynamic_import(const Value&, std::span<const Value> args) {
  const Value message = Value::string("dynamic import not supported: " + arg(args, 0).display_string());
  return make_promise(make_error("TypeError", std::span<const Value>(&message, 1)), 2);
}

// Symbol.
std::map<std::string, Value>& symbol_registry() {
  thread_local std::map<std::string, Value> REGISTRY;
  return REGISTRY;
}
NativeResult symbol_for(const Value&, std::span<const Value> args) {
  const std::string key = arg(args, 0).display_string();
  auto [it, added] = symbol_registry().try_emplace(key);
  if (added) it->second = Value::symbol(key);
  return it->second;
}
NativeResult symbol_key_for(const Value&, std::span<const Value> args) {
  const Value s = arg(args, 0);
  for (const auto& [key, symbol] : symbol_registry())
    if (symbol.strict_equals(s)) return Value::string(key);
  return Value();
}

// String.
NativeResult string_call(const Value&, std::span<const Value> args) {
  if (args.empty()) return Value::string("");
  if (args[0].kind() == value_access::ValueKind::Symbol) return Value::string("Symbol(" + std::string(args[0].str().view()) + ")");
  return Value::string(args[0].display_string());
}
// Array.
NativeResult array_is_array(const Value&, std::span<const Value> args) { return Value::boolean(arg(args, 0).is_array()); }
NativeResult array_of(const Value&, std::span<const Value> args) { return Value::array({args.begin(), args.end()}); }
NativeResult array_construct(const Value&, std::span<const Value> args) {
  if (args.size() == 1 && args[0].is_number()) {
    const double n = args[0].as_number();
    if (!(n >= 0) || n != std::trunc(n) || n > 4294967295.0) return std::unexpected(exc("RangeError: Invalid array length"));
    if (n > 134217728.0) return std::unexpected(exc("RangeError: Invalid array length"));
    return Value::array(std::vector<Value>(static_cast<std::size_t>(n)));
  }
  return Value::array({args.begin(), args.end()});
}

// Object.
NativeResult object_is(const Value&, std::span<const Value> args) {
  const Value a = arg(args, 0), b = arg(args, 1);
  if (a.is_number() && b.is_number()) {
    const double x = a.as_number(), y = b.as_number();
    if (std::isnan(x) && std::isnan(y)) return Value::boolean(true);
    return Value::boolean(x == y && std::signbit(x) == std::signbit(y));
  }
  return Value::boolean(a.strict_equals(b));
}
NativeResult object_has_own(const Value&, std::span<const Value> args) {
  const Value key = arg(args, 1);
  return has_own_property(arg(args, 0), std::span<const Value>(&key, 1));
}
NativeResult object_get_prototype_of(const Value&, std::span<const Value> args) {
  return proto_of(arg(args, 0)).value_or(Value::null());
}
NativeResult object_set_prototype_of(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0);
  if (target.is_object()) obj_set(*target.props().borrow_mut(), std::string_view("__proto_override__"), arg(args, 1));
  return target;
}
NativeResult object_create(const Value&, std::span<const Value> args) {
  const Value proto = arg(args, 0);
  if (!proto.is_object() && !proto.is_null())
    return std::unexpected(exc("TypeError: Object prototype may only be an Object or null"));
  OwnedPairs pairs;
  if (proto.is_object()) pairs.emplace_back("__proto_override__", proto);
  return make_object(std::move(pairs));
}
NativeResult set_marker(const Value& target, std::string_view marker) {
  if (target.is_object()) obj_set(*target.props().borrow_mut(), marker, Value::boolean(true));
  return target;
}
NativeResult object_freeze(const Value&, std::span<const Value> args) { return set_marker(arg(args, 0), "__frozen__"); }
bool has_marker(const Value& v, std::string_view marker) {
  auto m = v.is_object() ? obj_get(v, marker) : std::nullopt;
  return m && m->truthy();
}
NativeResult object_is_frozen(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  return Value::boolean(!v.is_object() || has_marker(v, "__frozen__"));
}
NativeResult object_is_sealed(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  return Value::boolean(!v.is_object() || has_marker(v, "__frozen__") || has_marker(v, "__sealed__"));
}
NativeResult object_is_extensible(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  if (!v.is_object()) return Value::boolean(false);
  return Value::boolean(!has_marker(v, "__frozen__") && !has_marker(v, "__sealed__") && !has_marker(v, "__noext__"));
}
NativeResult object_own_names(const Value&, std::span<const Value> args) {
  std::vector<Value> names;
  for (const Prop& p : own_entries(arg(args, 0))) names.push_back(Value::string(p.first));
  return Value::array(std::move(names));
}
NativeResult object_from_entries(const Value&, std::span<const Value> args) {
  OwnedPairs pairs;
  for (const Value& entry : iterable_to_vec(arg(args, 0)))
    pairs.emplace_back(prop_key(get_index(entry, Value::number(0))), get_index(entry, Value::number(1)));
  const Value out = make_object(OwnedPairs{});
  for (auto& [k, v] : pairs) obj_set(*out.props().borrow_mut(), std::string_view(k), std::move(v));
  return out;
}
NativeResult object_own_descriptor(const Value&, std::span<const Value> args) {
  return own_property_descriptor(arg(args, 0), prop_key(arg(args, 1))).value_or(Value());
}
NativeResult object_construct(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  if (v.is_object() || v.is_array() || is_callable(v)) return v;
  if (v.is_nullish()) return make_object(OwnedPairs{});
  return make_object(BorrowedPairs{{"__primitive__", v}});
}

// Reflect.
NativeResult reflect_get(const Value&, std::span<const Value> args) {
  return get_member(arg(args, 0), prop_key(arg(args, 1)));
}
NativeResult reflect_has(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0);
  const std::string key = prop_key(arg(args, 1));
  if (!target.is_object()) return Value::boolean(false);
  const PropList& list = *target.props().borrow();
  return Value::boolean(has_own_key(&list, key) || has_own_key(&list, "__get_" + key) ||
                        proto_chain_lookup(target, key).has_value());
}
NativeResult reflect_set(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0);
  if (!target.is_object()) return Value::boolean(false);
  obj_set(*target.props().borrow_mut(), prop_key(arg(args, 1)), arg(args, 2));
  return Value::boolean(true);
}
NativeResult reflect_define_property(const Value& self, std::span<const Value> args) {
  auto r = object_define_property(self, args);
  return Value::boolean(r.has_value());
}

NativeResult regexp_construct(const Value&, std::span<const Value> args) { return make_regex(args); }

}  // namespace

NativeResult date_now(const Value&, std::span<const Value>) { return Value::number(now_ms()); }

const Value& iterator_prototype() { return vm::iterator_prototype::get(); }

void put_eval(Globals& g) { put(g, "eval", hof(Hof::Eval)); }

void put_module_hooks(Globals& g) {
  put(g, "__dynamic_import__", fn(&dynamic_import));
  put(g, "__import_meta__", obj({{"url", Value::string("")}}));
}

void put_promise(Globals& g) {
  put(g, "Promise", obj({{"__promise_ctor__", Value::boolean(true)},
                         {"resolve", fn(&promise_resolve_static)},
                         {"reject", fn(&promise_reject_static)},
                         {"all", fn(&promise_all_static)},
                         {"allSettled", fn(&promise_all_settled_static)},
                         {"race", fn(&promise_race_static)},
                         {"any", fn(&promise_any_static)},
                         {"withResolvers", fn(&promise_with_resolvers_static)},
                         {"prototype", obj({{"then", this_fn()}, {"catch", this_fn()}, {"finally", this_fn()}})}}));
}

void put_error_constructors(Globals& g) {
  for (std::string_view kind : ERROR_KINDS) put(g, kind, error_constructor(kind));
}

void put_math(Globals& g) {
  BorrowedPairs members{{"PI", Value::number(3.141592653589793)}, {"E", Value::number(2.718281828459045)}};
  for (std::string_view name : boot_globals::math_method_names()) {
    NativeFn method = boot_globals::math_method(name);
    if (!method) value_repr::internal_error("Math method without a native");
    members.emplace_back(name, fn(method));
  }
  put(g, "Math", obj(std::move(members)));
}

void put_runtime_hooks(Globals& g) {
  put(g, "__ystar", fn(&ystar));
  put(g, "__iterarr", fn(&iterarr));
  put(g, "__make_generator", fn(&make_generator));
  put(g, "__object_rest", fn(&object_rest));
}

void put_map_set(Globals& g) {
  put(g, "Map", ctor(&vm::map_construct));
  put(g, "Set", ctor(&vm::set_construct));
}

void put_iterator(Globals& g) {
  put(g, "Iterator", obj({{"from", hof(Hof::IterFrom)}, {"prototype", iterator_prototype()}}));
}

void put_reflect_proxy_bigint_date(Globals& g) {
  put(g, "Reflect", obj({{"get", fn(&reflect_get)},
                         {"has", fn(&reflect_has)},
                         {"ownKeys", fn(&object_own_names)},
                         {"construct", hof(Hof::ReflectConstruct)},
                         {"apply", noop()},
                         {"set", fn(&reflect_set)},
                         {"defineProperty", fn(&reflect_define_property)}}));
  put(g, "Proxy", obj({{"__construct__", fn(&vm::proxy_construct)}, {"revocable", fn(&vm::proxy_revocable)}}));
  put(g, "BigInt", obj({{"__call__", fn(&bigint_call)}}));
  put(g, "Date", obj({{"now", fn(&date_now)},
                      {"UTC", fn(&date_utc)},
                      {"parse", fn(&date_parse)},
                      {"__call__", fn(&date_call)},
                      {"__construct__", fn(&date_construct)}}));
}

void put_function_regexp_symbol(Globals& g) {
  const Value function_native = fn(&vm::function_slot);
  put(g, "Function", obj({{"__call__", function_native},
                          {"__construct__", function_native},
                          {"prototype", obj({{"call", hof(Hof::FnCall)},
                                             {"apply", hof(Hof::FnApply)},
                                             {"bind", hof(Hof::FnBind)}})},
                          // The interpreter builds a function from source text
                          // for a constructor carrying this marker.
                          {"__fnctor__", Value::boolean(true)}}));
  const Value regexp_native = fn(&regexp_construct);
  put(g, "RegExp", obj({{"__call__", regexp_native}, {"__construct__", regexp_native}}));
  put(g, "Symbol", obj({{"toPrimitive", Value::symbol("@@toPrimitive")},
                        {"iterator", Value::symbol("@@iterator")},
                        {"asyncIterator", Value::symbol("@@asyncIterator")},
                        {"hasInstance", Value::symbol("@@hasInstance")},
                        {"toStringTag", Value::symbol("@@toStringTag")},
                        {"for", fn(&symbol_for)},
                        {"keyFor", fn(&symbol_key_for)},
                        {"__call__", fn(&vm::symbol_call)}}));
}

void put_global_functions(Globals& g) {
  put(g, "parseInt", fn(&boot_globals::parse_int));
  put(g, "parseFloat", fn(&boot_globals::parse_float_native));
  put(g, "isNaN", fn(&boot_globals::is_nan));
  put(g, "isFinite", fn(&boot_globals::is_finite));
  put(g, "encodeURIComponent", fn(&boot_globals::encode_uri_component));
  put(g, "encodeURI", fn(&boot_globals::encode_uri));
  const Value decode = fn(&boot_globals::decode_uri_component);
  put(g, "decodeURIComponent", decode);
  put(g, "decodeURI", decode);
  put(g, "escape", fn(&boot_globals::escape));
  put(g, "unescape", fn(&boot_globals::unescape));
}

void put_string_number_boolean(Globals& g) {
  put(g, "String", obj({{"prototype", obj({{"__proto_kind__", Value::string("string")}})},
                        {"fromCharCode", fn(&vm::string_from_char_code)},
                        {"fromCodePoint", fn(&string_from_code_point)},
                        {"raw", fn(&string_raw)},
                        {"__call__", fn(&string_call)},
                        {"__construct__", fn(&string_construct)},
                        // The interpreter converts an object argument through
                        // its script-level toString for a constructor carrying this marker.
                        {"__strctor__", Value::boolean(true)}}));
  put(g, "Number", obj({{"prototype", obj({{"__proto_kind__", Value::string("number")}})},
                        {"POSITIVE_INFINITY", Value::number(INFINITY)},
                        {"NEGATIVE_INFINITY", Value::number(-INFINITY)},
                        {"MAX_VALUE", Value::number(1.7976931348623157e308)},
                        {"MIN_VALUE", Value::number(5e-324)},
                        {"NaN", Value::number(NAN)},
                        {"EPSILON", Value::number(2.220446049250313e-16)},
                        {"MAX_SAFE_INTEGER", Value::number(9007199254740991.0)},
                        {"MIN_SAFE_INTEGER", Value::number(-9007199254740991.0)},
                        {"isNaN", fn(&number_is_nan)},
                        {"isFinite", fn(&number_is_finite)},
                        {"isInteger", fn(&number_is_integer)},
                        {"isSafeInteger", fn(&number_is_safe_integer)},
                        {"parseFloat", g.at("parseFloat")},
                        {"parseInt", g.at("parseInt")},
                        {"__call__", fn(&number_call)},
                        {"__construct__", fn(&number_construct)}}));
  put(g, "Boolean", obj({{"__call__", fn(&boolean_call)}, {"__construct__", fn(&boolean_construct)}}));
}

void put_array_object_json(Globals& g) {
  put(g, "Array", obj({{"prototype", obj({{"__proto_kind__", Value::string("array")}})},
                       {"isArray", fn(&array_is_array)},
                       {"from", hof(Hof::ArrayFrom)},
                       {"of", fn(&array_of)},
                       {"__construct__", fn(&array_construct)}}));
  put(g, "Object", obj({{"keys", hof(Hof::ObjectKeys)},
                        {"values", hof(Hof::ObjectValues)},
                        {"entries", hof(Hof::ObjectEntries)},
                        {"getOwnPropertyNames", fn(&object_own_names)},
                        {"assign", fn(&vm::object_assign)},
                        {"getPrototypeOf", fn(&object_get_prototype_of)},
                        {"setPrototypeOf", fn(&object_set_prototype_of)},
                        {"prototype", obj({{"toString", fn(&object_to_string)},
                                           {"hasOwnProperty", fn(&has_own_property)}})},
                        {"fromEntries", fn(&object_from_entries)},
                        {"create", fn(&object_create)},
                        {"freeze", fn(&object_freeze)},
                        {"isFrozen", fn(&object_is_frozen)},
                        {"seal", fn(&vm::object_seal)},
                        {"isSealed", fn(&object_is_sealed)},
                        {"isExtensible", fn(&object_is_extensible)},
                        {"preventExtensions", fn(&vm::object_seal)},
                        {"groupBy", hof(Hof::GroupBy)},
                        {"hasOwn", fn(&object_has_own)},
                        {"is", fn(&object_is)},
                        {"getOwnPropertySymbols", empty_array_fn()},
                        {"getOwnPropertyDescriptor", fn(&object_own_descriptor)},
                        {"getOwnPropertyDescriptors", fn(&constant::empty_object)},
                        {"defineProperties", fn(&constant::this_value)},
                        {"defineProperty", fn(&vm::object_define_property)},
                        {"__construct__", fn(&object_construct)}}));
  put(g, "JSON", obj({{"stringify", hof(Hof::JsonStringify)}, {"parse", hof(Hof::JsonParse)}}));
  put(g, "NaN", Value::number(NAN));
  put(g, "Infinity", Value::number(INFINITY));
}

}  // namespace core_js::vm::globals_build
