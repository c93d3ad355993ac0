// The ECMAScript built-ins of the global name table: constructor and namespace
// objects, the global functions and the hooks compiled code reaches by name.
// Natives whose library code has not come to this engine yet are bound to the
// shared natives, so every name exists.
#include <cmath>

#include "core_js/builtins/globals_build.h"
#include "core_base/utf8.h"
#include "core_js/builtins/iterator_helpers.h"
#include "core_js/regex/regex.h"
#include "core_js/builtins/date.h"
#include "core_js/builtins/number_natives.h"
#include "core_js/builtins/number_text.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/builtins/symbol_registry.h"
#include "core_js/builtins/promise.h"
#include "core_js/builtins/uri.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/function.h"
#include "core_js/builtins/map_set.h"
#include "core_js/builtins/object_natives.h"
#include "core_js/builtins/member_access.h"
#include "object_internal.h"

namespace core_js::vm::globals_build {

namespace {

using boot_globals::arg;

// Remembers the prototype object of the global `ctor` as the one of `kind`.
void remember_prototype_of(Globals& g, std::string_view ctor, BuiltinProto kind) {
  if (auto proto = obj_get(g.at(std::string(ctor)), "prototype")) remember_builtin_prototype(kind, *proto);
}

NativeResult dynamic_import(const Value&, std::span<const Value> args) {
  const Value message =
      Value::string("dynamic import not supported: " + (args.empty() ? std::string() : args[0].display_string()));
  return make_promise(make_error("TypeError", std::span<const Value>(&message, 1)), 2);
}

// String.
NativeResult string_call(const Value&, std::span<const Value> args) {
  if (args.empty()) return Value::string("");
  if (args[0].kind() == value_access::ValueKind::Symbol) return Value::string("Symbol(" + std::string(args[0].str().view()) + ")");
  return Value::string(args[0].display_string());
}

NativeResult regexp_construct(const Value&, std::span<const Value> args) { return make_regex(args); }

}  // namespace

NativeResult date_now(const Value&, std::span<const Value>) { return Value::number(now_ms()); }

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
  put(g, "__forin_keys", fn(&forin_keys));
}

void put_map_set(Globals& g) {
  put(g, "Map", ctor(&vm::map_construct));
  put(g, "Set", ctor(&vm::set_construct));
}

void put_iterator(Globals& g) {
  put(g, "Iterator", obj({{"from", hof(Hof::IterFrom)}, {"prototype", vm::iterator_prototype::get()}}));
}

void put_reflect_proxy_bigint_date(Globals& g) {
  put(g, "Reflect", obj({{"get", fn(&reflect_get)},
                         {"has", fn(&reflect_has)},
                         {"ownKeys", fn(&reflect_own_keys)},
                         {"construct", hof(Hof::ReflectConstruct)},
                         // apply.call(apply, target, this, list) as a bound call:
                         // Function.prototype.apply with the target as receiver.
                         {"apply", obj({{"__bound_target__", hof(Hof::FnCall)},
                                        {"__bound_this__", hof(Hof::FnApply)},
                                        {"__bound_args__", Value::array({})}})},
                         {"set", fn(&reflect_set)},
                         {"defineProperty", fn(&reflect_define_property)}}));
  put(g, "Proxy", obj({{"__construct__", fn(&vm::proxy_construct)}, {"revocable", fn(&vm::proxy_revocable)}}));
  put(g, "BigInt", obj({{"__call__", fn(&bigint_call)}, {"asIntN", fn(&bigint_as_int_n)}, {"asUintN", fn(&bigint_as_uint_n)}}));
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
                                             {"bind", hof(Hof::FnBind)},
                                             {"toString", fn(&vm::function_to_string)}})},
                          // The interpreter builds a function from source text
                          // for a constructor carrying this marker.
                          {"__fnctor__", Value::boolean(true)}}));
  remember_prototype_of(g, "Function", BuiltinProto::Function);
  const Value regexp_native = fn(&regexp_construct);
  put(g, "RegExp", obj({{"__call__", regexp_native}, {"__construct__", regexp_native}}));
  put(g, "Symbol", obj({{"toPrimitive", Value::symbol("@@toPrimitive")},
                        {"iterator", Value::symbol("@@iterator")},
                        {"asyncIterator", Value::symbol("@@asyncIterator")},
                        {"hasInstance", Value::symbol("@@hasInstance")},
                        {"toStringTag", Value::symbol("@@toStringTag")},
                        {"isConcatSpreadable", Value::symbol("@@isConcatSpreadable")},
                        {"for", fn(&boot_globals::symbol_for)},
                        {"keyFor", fn(&boot_globals::symbol_key_for)},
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
  remember_prototype_of(g, "String", BuiltinProto::String);
  remember_prototype_of(g, "Number", BuiltinProto::Number);
  put(g, "Boolean", obj({{"__call__", fn(&boolean_call)}, {"__construct__", fn(&boolean_construct)}}));
}

void put_array_object_json(Globals& g) {
  put(g, "Array", obj({{"prototype", obj({{"__proto_kind__", Value::string("array")}})},
                       // Array(...) called is Array(...) constructed.
                       {"__call__", fn(&array_construct)},
                       {"isArray", fn(&array_is_array)},
                       {"from", hof(Hof::ArrayFrom)},
                       {"of", fn(&array_of)},
                       {"__construct__", fn(&array_construct)}}));
  remember_prototype_of(g, "Array", BuiltinProto::Array);
  put(g, "Object", obj({{"keys", hof(Hof::ObjectKeys)},
                        {"values", hof(Hof::ObjectValues)},
                        {"entries", hof(Hof::ObjectEntries)},
                        {"getOwnPropertyNames", fn(&object_get_own_property_names)},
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
                        {"hasOwnProperty", fn(&object_has_own_property_static)},
                        {"is", fn(&object_is)},
                        {"getOwnPropertySymbols", empty_array_fn()},
                        {"getOwnPropertyDescriptor", fn(&object_get_own_property_descriptor)},
                        {"getOwnPropertyDescriptors", fn(&object_get_own_property_descriptors)},
                        {"defineProperties", fn(&object_define_properties)},
                        {"defineProperty", fn(&vm::object_define_property)},
                        {"__construct__", fn(&object_construct)}}));
  // Object.prototype.constructor is Object, not enumerable (lodash's isPlainObject
  // asks for it as an own property).
  const Value object = g.at("Object");
  if (auto proto = obj_get(object, "prototype"); proto && proto->is_object()) {
    {
      auto list = proto->props().borrow_mut();
      obj_set(*list, std::string_view("constructor"), object);
      obj_set(*list, std::string_view("__nonenum_constructor"), Value::boolean(true));
    }
    remember_object_prototype(*proto);
    remember_builtin_prototype(BuiltinProto::Object, *proto);
  }
  put(g, "JSON", obj({{"stringify", hof(Hof::JsonStringify)}, {"parse", hof(Hof::JsonParse)}}));
  put(g, "NaN", Value::number(NAN));
  put(g, "Infinity", Value::number(INFINITY));
}

}  // namespace core_js::vm::globals_build
