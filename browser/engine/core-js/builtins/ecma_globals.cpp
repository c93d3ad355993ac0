// The ECMAScript built-ins of the global name table: constructor and namespace
// objects, the global functions and the hooks compiled code reaches by name.
// Natives whose library code has not come to this engine yet are bound to the
// shared natives, so every name exists.
#include <cmath>
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core_js/builtins/globals_build.h"
#include "core_base/utf8.h"
#include "core_js/builtins/iterator_helpers.h"
#include "core_js/values/iteration_intrinsics.h"
#include "core_js/regex/regex.h"
#include "core_js/builtins/date.h"
#include "core_js/builtins/number_natives.h"
#include "core_js/builtins/number_text.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/builtins/symbol_registry.h"
#include "core_js/values/view_intrinsics.h"
#include "core_js/builtins/promise.h"
#include "core_js/builtins/uri.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/function.h"
#include "core_js/builtins/map_set.h"
#include "core_js/builtins/object_natives.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/builtins/bytes.h"
#include "object_internal.h"

namespace core_js::vm::globals_build {

namespace {

using boot_globals::arg;

// The failure is handed back inside a promise, not through the error side of NativeResult, so the
// import expression itself completes and script meets the TypeError on the promise. Compare
// iterator_call, which returns std::unexpected and so throws at the call.
NativeResult dynamic_import(const Value&, std::span<const Value> args) {
  // The message needs a named local because make_error takes a span, and the one-element span
  // below points at this variable. Without an argument the text simply ends after the colon and
  // space.
  const Value message =
      Value::string("dynamic import not supported: " + (args.empty() ? std::string() : args[0].display_string()));
  return make_promise(make_error("TypeError", std::span<const Value>(&message, 1)), 2);
}

// String.
NativeResult string_call(const Value&, std::span<const Value> args) {
  // A missing argument and an undefined one differ: String() ends here with the empty string,
  // while String(undefined) has one argument and goes on to display_string.
  if (args.empty()) return Value::string("");
  // A symbol gets its own branch because explicit String(sym) must describe it, whereas implicit
  // conversion of a symbol to text throws in the language. Stored text "x" comes out as
  // "Symbol(x)".
  if (args[0].kind() == value_access::ValueKind::Symbol) return Value::string("Symbol(" + std::string(args[0].str().view()) + ")");
  return Value::string(args[0].display_string());
}

// Both entries hand their arguments to make_regex unchanged. The extra true is the only thing that
// tells it `new RegExp(...)` from a plain `RegExp(...)` call, so the two entries must not be
// merged.
NativeResult regexp_call(const Value&, std::span<const Value> args) { return make_regex(args); }
NativeResult regexp_construct(const Value&, std::span<const Value> args) { return make_regex(args, true); }

// Iterator is abstract: called, it throws; a class extending it constructs.
NativeResult iterator_call(const Value&, std::span<const Value>) {
  // The error travels as std::unexpected, which makes the call throw. As in dynamic_import, the
  // span borrows the local, so the message must outlive the make_error call.
  const Value message = Value::string("Constructor Iterator requires 'new'");
  return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
}

}  // namespace

// The receiver is ignored, so a detached `const f = Date.now; f()` works as well. It stands
// outside the unnamed namespace, so other translation units can link to it too.
NativeResult date_now(const Value&, std::span<const Value>) { return Value::number(now_ms()); }

// Entries made with hof carry an id from Hof, while those made with fn carry a C++ function
// pointer that receives nothing but a receiver and an argument span. Changing an entry from one
// form to the other changes who has to carry out the call.
void put_eval(Globals& g) { put(g, "eval", hof(Hof::Eval)); }

// The meta object is built once, when the table is filled, so readers of the name share one object
// and a property stored on it by one is seen by the others.
void put_module_hooks(Globals& g) {
  put(g, "__dynamic_import__", fn(&dynamic_import));
  put(g, "__import_meta__", obj({{"url", Value::string("")}}));
}

// Promise has neither `__call__` nor `__construct__`; the `__promise_ctor__` marker stands in for
// them. Two later steps in put_builtin_prototypes depend on that: the sample promise is made
// directly, and the naming pass accepts the marker as proof that the object is callable.
void put_promise(Globals& g) {
  put(g, "Promise", obj({{"__promise_ctor__", Value::boolean(true)},
                         {"resolve", fn(&promise_resolve_static)},
                         {"reject", fn(&promise_reject_static)},
                         {"all", iteration_intrinsic(IterationIntrinsic::PromiseAll)},
                         {"allSettled", iteration_intrinsic(IterationIntrinsic::PromiseAllSettled)},
                         {"race", iteration_intrinsic(IterationIntrinsic::PromiseRace)},
                         {"any", iteration_intrinsic(IterationIntrinsic::PromiseAny)},
                         {"withResolvers", fn(&promise_with_resolvers_static)},
                         {"prototype", obj({{"__proto_kind__", Value::string("Promise")}})}}));
}

// The same ERROR_KINDS list drives the prototype and inheritance links in put_builtin_prototypes,
// so a kind added to the list gets its constructor here and its place in the chain there.
void put_error_constructors(Globals& g) {
  for (std::string_view kind : ERROR_KINDS) put(g, kind, error_constructor(kind));
}

// The constants go in first, the methods are appended, and the finished list is moved into one
// object. A constant added here becomes read-only only if constant_static lists it under MATH as
// well.
void put_math(Globals& g) {
  BorrowedPairs members{{"PI", Value::number(3.141592653589793)},      {"E", Value::number(2.718281828459045)},
                        {"LN10", Value::number(2.302585092994046)},    {"LN2", Value::number(0.6931471805599453)},
                        {"LOG10E", Value::number(0.4342944819032518)}, {"LOG2E", Value::number(1.4426950408889634)},
                        {"SQRT1_2", Value::number(0.7071067811865476)}, {"SQRT2", Value::number(1.4142135623730951)}};
  // Names and natives come from two separate functions, so they can drift apart.
  for (std::string_view name : boot_globals::math_method_names()) {
    NativeFn method = boot_globals::math_method(name);
    // A listed name that math_method does not know is reported as an internal error while the
    // table is built, not left to show up when a script first calls the method.
    if (!method) value_repr::internal_error("Math method without a native");
    members.emplace_back(name, fn(method));
  }
  put(g, "Math", obj(std::move(members)));
}

// The iteration steps and the pending-lexicals hook are intrinsics, the others plain natives. The
// leading double underscore matters: the passes at the end of put_builtin_prototypes skip such
// names, so hooks get no `name`, `length` or enumerability marks.
void put_runtime_hooks(Globals& g) {
  put(g, "__ystar", fn(&ystar));
  put(g, "__iterarr", fn(&iterarr));
  put(g, "__make_generator", fn(&make_generator));
  put(g, "__object_rest", fn(&object_rest));
  put(g, "__forin_keys", hof(Hof::ForInKeys));
  put(g, "__forof_open", hof(Hof::ForOfOpen));
  put(g, "__forof_step", hof(Hof::ForOfStep));
  put(g, "__forof_close", hof(Hof::ForOfClose));
  put(g, "__lexicals_pending", hof(Hof::LexicalsPending));
  put(g, "__accessor_key", fn(&accessor_key));
  put(g, "__define_field", fn(&define_field));
  put(g, "__class_proto", fn(&class_proto));
  put(g, "__class_member", fn(&class_member));
  put(g, "__const_assign", fn(&const_assign));
  put(g, "__super_delete", fn(&super_delete));
  put(g, "__tdz_hole", fn(&tdz_hole));
  put(g, "__tdz_check", fn(&tdz_check));
  put(g, "__derived_return", fn(&derived_return));
  put(g, "__super_again", fn(&super_again));
  put(g, "__derived_this", fn(&derived_this));
  put(g, "__super_bind", fn(&super_bind));
  put(g, "__super_is_script", fn(&super_is_script));
  put(g, "__super_result", fn(&super_result));
  put(g, "__super_adopt", fn(&super_adopt));
  put(g, "__class_new_target", fn(&class_new_target));
}

// put_builtin_prototypes later runs the `__construct__` native of these objects to obtain an
// instance whose methods the prototype lends. It also looks for WeakMap and WeakSet, which are not
// put here, and passes over any name the table lacks.
void put_map_set(Globals& g) {
  put(g, "Map", ctor(&vm::map_construct));
  put(g, "Set", ctor(&vm::set_construct));
}

// The prototype is the object that iterator_prototype::get returns, not a new one.
// put_builtin_prototypes therefore only registers it and does not send it through give_prototype,
// which would write a kind and a constructor into it.
void put_iterator(Globals& g) {
  put(g, "Iterator", obj({{"__call__", fn(&iterator_call)},
                          {"from", hof(Hof::IterFrom)},
                          {"prototype", vm::iterator_prototype::get()}}));
}

void put_reflect_proxy_bigint_date(Globals& g) {
  // To follow `apply` with Reflect.apply(f, t, [1, 2]): the bound object calls
  // Function.prototype.call with Function.prototype.apply as its receiver, giving apply.call(f, t,
  // [1, 2]), which is f.apply(t, [1, 2]) and finally f(1, 2) with t as this. Reflect has no call
  // or construct key, so the naming pass leaves it without a `name` and `length`.
  put(g, "Reflect", obj({{"get", hof(Hof::ReflectGet)},
                         {"has", hof(Hof::ReflectHas)},
                         {"ownKeys", hof(Hof::ReflectOwnKeys)},
                         {"getOwnPropertyDescriptor", hof(Hof::ReflectGetOwnPropertyDescriptor)},
                         {"getPrototypeOf", hof(Hof::ReflectGetPrototypeOf)},
                         {"setPrototypeOf", fn(&reflect_set_prototype_of)},
                         {"deleteProperty", hof(Hof::ReflectDeleteProperty)},
                         {"isExtensible", fn(&reflect_is_extensible)},
                         {"preventExtensions", fn(&reflect_prevent_extensions)},
                         {"construct", hof(Hof::ReflectConstruct)},
                         // apply.call(apply, target, this, list) as a bound call:
                         // Function.prototype.apply with the target as receiver.
                         {"apply", obj({{"__bound_target__", hof(Hof::FnCall)},
                                        {"__bound_this__", hof(Hof::FnApply)},
                                        {"__bound_args__", Value::array({})}})},
                         {"set", hof(Hof::ReflectSet)},
                         {"defineProperty", hof(Hof::ReflectDefineProperty)}}));
  // Proxy has only a construct entry, since the language allows it only with `new`. It is not
  // passed to give_prototype either, in line with the language, where Proxy has no `prototype`
  // property.
  put(g, "Proxy", obj({{"__construct__", fn(&vm::proxy_construct)}, {"revocable", fn(&vm::proxy_revocable)}}));
  // BigInt is the reverse of Proxy: it has a call entry and no construct entry, because `new
  // BigInt(1)` is a TypeError in the language.
  put(g, "BigInt", obj({{"__call__", fn(&bigint_call)}, {"asIntN", fn(&bigint_as_int_n)}, {"asUintN", fn(&bigint_as_uint_n)}}));
  // No prototype is listed for Date; give_prototype finds none and creates one of kind "Date". The
  // same happens for BigInt, Boolean, RegExp and Symbol.
  put(g, "Date", obj({{"now", fn(&date_now)},
                      {"UTC", fn(&date_utc)},
                      {"parse", fn(&date_parse)},
                      {"__call__", fn(&date_call)},
                      {"__construct__", fn(&date_construct)}}));
}

void put_function_regexp_symbol(Globals& g) {
  // One value serves both keys because Function("a", "return a") and the same call with `new` do
  // the same thing. The prototype below holds real members but no kind, so give_prototype adds the
  // kind "Function" to this object and keeps the members.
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
  // RegExp.$1 ... $9, lastMatch and the other legacy statics read the last match
  // of the thread for a constructor carrying this marker.
  put(g, "RegExp", obj({{"__call__", fn(&regexp_call)},
                        {"__construct__", fn(&regexp_construct)},
                        {"escape", fn(&regexp_escape)},
                        {"__regexp_statics__", Value::boolean(true)}}));
  // A well-known symbol is told by its "@@" text, and the same text is used as a property key: the
  // typed-array methods are stored under "@@iterator" and DataView's tag under "@@toStringTag".
  // The spellings must stay equal for the lookups to meet. There is no construct entry, as `new
  // Symbol()` is an error in the language.
  put(g, "Symbol", obj({{"toPrimitive", Value::symbol("@@toPrimitive")},
                        {"iterator", Value::symbol("@@iterator")},
                        {"asyncIterator", Value::symbol("@@asyncIterator")},
                        {"hasInstance", Value::symbol("@@hasInstance")},
                        {"toStringTag", Value::symbol("@@toStringTag")},
                        {"isConcatSpreadable", Value::symbol("@@isConcatSpreadable")},
                        {"replace", Value::symbol("@@replace")},
                        {"match", Value::symbol("@@match")},
                        {"matchAll", Value::symbol("@@matchAll")},
                        {"search", Value::symbol("@@search")},
                        {"split", Value::symbol("@@split")},
                        {"species", Value::symbol("@@species")},
                        {"for", fn(&boot_globals::symbol_for)},
                        {"keyFor", fn(&boot_globals::symbol_key_for)},
                        {"__call__", fn(&vm::symbol_call)}}));
}

// This has to run before put_string_number_boolean, which reads parseInt and parseFloat back out
// of the table.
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

// The kinds of String and Number are written in lower case here, and give_prototype later keeps
// these objects as they are, since it fills in a kind only where none is present.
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
  // parseFloat and parseInt are taken from the table instead of being bound again, so that
  // Number.parseFloat and the global parseFloat are one function, as the language requires.
  // MAX_SAFE_INTEGER is 2^53 - 1, the last integer whose successor a double still tells apart from
  // its neighbours; MIN_VALUE is the smallest positive denormal.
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
  // Boolean lists no prototype, so give_prototype creates it. Both entries here are separate
  // natives because calling yields a primitive and constructing yields an object.
  put(g, "Boolean", obj({{"__call__", fn(&boolean_call)}, {"__construct__", fn(&boolean_construct)}}));
}

void put_array_object_json(Globals& g) {
  // The prototype holds only its kind at this point; put_builtin_prototypes adds the constructor
  // link and registers it. Array.from is an intrinsic and is reused, marked for views, as the
  // `from` of the typed-array constructors.
  put(g, "Array", obj({{"prototype", obj({{"__proto_kind__", Value::string("array")}})},
                       // Array(...) called is Array(...) constructed.
                       {"__call__", fn(&array_construct)},
                       {"isArray", fn(&array_is_array)},
                       {"from", hof(Hof::ArrayFrom)},
                       {"fromAsync", iteration_intrinsic(IterationIntrinsic::ArrayFromAsync)},
                       {"of", fn(&array_of)},
                       {"__construct__", fn(&array_construct)}}));
  put(g, "Object", obj({{"keys", hof(Hof::ObjectKeys)},
                        {"values", hof(Hof::ObjectValues)},
                        {"entries", hof(Hof::ObjectEntries)},
                        {"getOwnPropertyNames", hof(Hof::ObjectGetOwnPropertyNames)},
                        {"assign", fn(&vm::object_assign)},
                        {"getPrototypeOf", hof(Hof::ObjectGetPrototypeOf)},
                        {"setPrototypeOf", fn(&object_set_prototype_of)},
                        // Its built-in members are answered by the member lookup, so
                        // that a chain walk finds here only what script stored.
                        {"prototype", obj({{"__proto_kind__", Value::string("Object")}})},
                        {"fromEntries", fn(&object_from_entries)},
                        {"create", hof(Hof::ObjectCreate)},
                        {"freeze", fn(&object_freeze)},
                        {"isFrozen", fn(&object_is_frozen)},
                        {"seal", fn(&vm::object_seal)},
                        {"isSealed", fn(&object_is_sealed)},
                        {"isExtensible", fn(&object_is_extensible)},
                        {"preventExtensions", fn(&vm::object_prevent_extensions)},
                        {"groupBy", hof(Hof::GroupBy)},
                        {"hasOwn", fn(&object_has_own)},
                        {"hasOwnProperty", fn(&object_has_own_property_static)},
                        {"is", fn(&object_is)},
                        {"getOwnPropertySymbols", empty_array_fn()},
                        {"getOwnPropertyDescriptor", hof(Hof::ObjectGetOwnPropertyDescriptor)},
                        {"getOwnPropertyDescriptors", fn(&object_get_own_property_descriptors)},
                        {"defineProperties", hof(Hof::ObjectDefineProperties)},
                        {"defineProperty", hof(Hof::ObjectDefineProperty)},
                        {"__construct__", fn(&object_construct)}}));
  // Object.prototype.constructor is Object, not enumerable (lodash's isPlainObject
  // asks for it as an own property).
  const Value object = g.at("Object");
  // The link can be made only now, once Object is in the table: the constructor must exist before
  // its prototype can point back to it.
  if (auto proto = obj_get(object, "prototype"); proto && proto->is_object()) {
    {
      // The inner block ends the mutable borrow before remember_object_prototype receives the same
      // object. Keep that call outside the block.
      auto list = proto->props().borrow_mut();
      obj_set(*list, std::string_view("constructor"), object);
      // Attributes are kept as sibling keys in the same property list: a `__nonenum_` prefix
      // before a key hides that key from enumeration. `__nonwritable_` and `__nonconfig_` are used
      // in the same way further down.
      obj_set(*list, std::string_view("__nonenum_constructor"), Value::boolean(true));
    }
    // This records the very object scripts see as Object.prototype, so replacing it in the table
    // after this point would leave the record on the old object.
    remember_object_prototype(*proto);
  }
  // Both are intrinsics. Each can call back into script: stringify through toJSON or a replacer,
  // parse through a reviver.
  put(g, "JSON", obj({{"stringify", hof(Hof::JsonStringify)}, {"parse", hof(Hof::JsonParse)}}));
  // NaN and Infinity are plain numbers, so the later passes, which skip holders that are not
  // objects, do not touch them.
  put(g, "NaN", Value::number(NAN));
  put(g, "Infinity", Value::number(INFINITY));
}

namespace {

// The instance a prototype object lends its methods from, made by the
// constructor's own construct native; nothing when that fails.
Value sample_instance(const Value& ctor, std::span<const Value> args = {}) {
  const auto construct = obj_get(ctor, "__construct__");
  // Only a C++ native can be run from here. A constructor without the key, or one whose key holds
  // an intrinsic, gives undefined, which give_prototype takes to mean no sample.
  if (!construct || construct->kind() != value_access::ValueKind::Native) return Value();
  NativeResult made = construct->native_fn()(Value(), args);
  // A failed construction is dropped, not passed on, and a result that is not an object is treated
  // alike. The prototype is then still made, only without a `__sample__`.
  return made && made->is_object() ? std::move(*made) : Value();
}

// The prototype object of the global constructor `name`: the one it has, or a
// new one answering the members of `kind`. It gets its constructor (not
// enumerable) and is registered for the values of that kind.
std::optional<Value> give_prototype(Globals& g, std::string_view name, std::string_view kind, Value sample = Value()) {
  // A name that is absent or bound to something other than an object gives nullopt and changes
  // nothing. That lets a table without some constructors go through put_builtin_prototypes, and it
  // is why callers test the result before using it.
  auto it = g.find(name);
  if (it == g.end() || !it->second.is_object()) return std::nullopt;
  // Copying the Value copies a handle, not the property list: what is written through `ctor` below
  // shows up in the object the table holds.
  const Value ctor = it->second;
  std::optional<Value> proto = obj_get(ctor, "prototype");
  // An existing prototype object is kept, so members and kinds set by the put functions survive:
  // Array keeps its own, while Date has none and gets an empty object stored on the constructor.
  if (!proto || !proto->is_object()) {
    proto = obj(BorrowedPairs{});
    obj_set(*ctor.props().borrow_mut(), std::string_view("prototype"), *proto);
  }
  {
    // The borrow lives only in this block, because define_data_prop below is handed the same
    // property list and needs to change it.
    auto l = proto->props().borrow_mut();
    // A kind already present wins over the argument, and an empty kind adds nothing. Object is
    // passed with an empty kind and keeps the "Object" it was given in put_array_object_json.
    if (!kind.empty() && !has_own_key(&*l, "__proto_kind__")) obj_set(*l, std::string_view("__proto_kind__"), Value::string(kind));
    if (!sample.is_undefined()) obj_set(*l, std::string_view("__sample__"), std::move(sample));
  }
  // The two flags are enumerable and writable, in that order. The constructor link is hidden but
  // can be replaced by script, while the `name` below is hidden and read-only.
  define_data_prop(proto->props(), "constructor", ctor, false, true);
  if (!obj_get(ctor, "name")) define_data_prop(ctor.props(), "name", Value::string(name), false, false);
  // The registry key is the global's name, not the kind. TypeError, for example, answers the
  // members of kind "Error" but is registered as "TypeError".
  set_builtin_prototype(name, *proto);
  return proto;
}

}  // namespace

namespace {

// The value properties of the standard namespaces and constructors that are
// constants: read-only and not configurable, as a built-in's `prototype` is.
bool constant_static(std::string_view global, std::string_view member) {
  // These two lists must follow the constants in put_math and put_string_number_boolean. A
  // constant missing here is still hidden from enumeration but stays writable.
  static constexpr std::string_view MATH[] = {"E", "LN10", "LN2", "LOG10E", "LOG2E", "PI", "SQRT1_2", "SQRT2"};
  static constexpr std::string_view NUMBER[] = {"MAX_VALUE", "MIN_VALUE", "NaN", "NEGATIVE_INFINITY",
                                                "POSITIVE_INFINITY", "MAX_SAFE_INTEGER", "MIN_SAFE_INTEGER",
                                                "EPSILON"};
  const auto listed = [&](std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), member) != names.end();
  };
  if (global == "Math") return listed(MATH);
  if (global == "Number") return listed(NUMBER);
  // Symbol is decided by exclusion, the opposite of Math and Number: a well-known symbol added to
  // the Symbol object counts as constant at once, while a new function there must be named in this
  // line.
  if (global == "Symbol") return member != "for" && member != "keyFor" && member != "prototype";
  // For the other holders only `prototype` counts: ("Array", "prototype") is true and ("Array",
  // "from") is false.
  return member == "prototype";
}

// The members of the standard namespaces (Math, JSON, Reflect...) and the
// statics of the standard constructors are not enumerable (`Object.keys(Math)`
// is empty, `for (k in Array)` visits nothing); their constants are read-only
// and not configurable. Members a global already marks keep their marks.
void hide_standard_statics(Globals& g) {
  // Marks are gathered first and appended afterwards. Appending while walking the list could
  // reallocate it under the loop and leave `p` and `k` dangling. The vector is declared outside
  // the loop so its storage is reused from one holder to the next.
  std::vector<std::string> marks;
  for (const auto& [key, holder] : g) {
    // Hook names, plain functions and numbers are passed over, and so are the names of the global
    // object itself, whose members are not statics of a built-in.
    if (key.starts_with("__") || !holder.is_object() || key == "globalThis" || key == "this") continue;
    // Constructors are recognised by having rows in the standard native table. Math, JSON and
    // Reflect are let through by name.
    if (standard_native_rows(key).empty() && key != "Math" && key != "JSON" && key != "Reflect") continue;
    marks.clear();
    {
      auto l = holder.props().borrow();
      for (const Prop& p : *l) {
        const std::string_view k = p.first.view();
        // Internal keys need no marks of their own. `name` and `length` are left out because the
        // pass before this one has already added them with theirs.
        if (k.starts_with("__") || k == "name" || k == "length") continue;
        const std::string nonenum = "__nonenum_" + std::string(k);
        // Any of the three existing marks leaves the member's enumerability alone: already hidden,
        // explicitly enumerable, or backed by a getter.
        if (!has_own_key(&*l, nonenum) && !has_own_key(&*l, "__enum_" + std::string(k)) &&
            !has_own_key(&*l, "__get_" + std::string(k)))
          marks.push_back(nonenum);
        // Read-only and configurable are checked separately from enumerability. Math.PI ends with
        // `__nonenum_PI`, `__nonwritable_PI` and `__nonconfig_PI`, while Math.floor gets only
        // `__nonenum_floor`.
        if (constant_static(key, k)) {
          if (!has_own_key(&*l, "__nonwritable_" + std::string(k))) marks.push_back("__nonwritable_" + std::string(k));
          if (!has_own_key(&*l, "__nonconfig_" + std::string(k))) marks.push_back("__nonconfig_" + std::string(k));
        }
      }
    }
    // A holder whose members are all marked is left untouched, so a second run over the same table
    // would add nothing.
    if (marks.empty()) continue;
    auto l = holder.props().borrow_mut();
    l->reserve(l->size() + marks.size());
    // Marks are appended without a search for an existing key, which holds only because the first
    // walk collected just those that were absent.
    for (std::string& m : marks) l->emplace_back(RcStr(m), Value::boolean(true));
  }
}

}  // namespace

// Call this after the put functions, as it works on whatever constructors the table holds and
// passes over missing ones without a report. The order inside matters: prototypes come first, then
// the inheritance links between them, then `name` and `length`, then the attribute marks, and last
// the notice that the set is complete.
void put_builtin_prototypes(Globals& g) {
  // The kinds member reads look up most come first in the registry.
  give_prototype(g, "Object", "");
  give_prototype(g, "Array", "array");
  give_prototype(g, "String", "string");
  give_prototype(g, "Number", "number");
  give_prototype(g, "Function", "Function");
  give_prototype(g, "Boolean", "Boolean");
  give_prototype(g, "Symbol", "Symbol");
  give_prototype(g, "BigInt", "BigInt");
  give_prototype(g, "RegExp", "RegExp");
  give_prototype(g, "Date", "Date");
  for (std::string_view name : {"Map", "Set", "WeakMap", "WeakSet"}) {
    // The table is searched here as well as in give_prototype because the sample is made from the
    // constructor before give_prototype is entered.
    if (auto it = g.find(name); it != g.end()) {
      // If no sample could be made the argument is undefined, yet the prototype is still created
      // and given its collection methods.
      if (auto proto = give_prototype(g, name, name, sample_instance(it->second)))
        vm::give_collection_methods(*proto, name);
    }
  }
  // The sample promise is made directly because the Promise object has no `__construct__` for
  // sample_instance to run.
  give_prototype(g, "Promise", "Promise", make_promise(Value(), 0));
  // The buffer kinds' methods are listed here rather than lent by a sample
  // instance, which would take a buffer from the byte store.
  give_prototype(g, "ArrayBuffer", "ArrayBuffer",
                 obj({{"slice", fn(&bytes::slice)},
                      {"resize", fn(&typed_arrays::array_buffer_resize)},
                      {"transfer", fn(&typed_arrays::array_buffer_transfer)},
                      {"transferToFixedLength", fn(&typed_arrays::array_buffer_transfer_to_fixed_length)}}));
  // As with ArrayBuffer, the sample is a plain object holding the methods, not a real view. The
  // tag is defined on the prototype only if the table has a DataView, and script cannot see it by
  // enumeration.
  if (auto proto = give_prototype(g, "DataView", "DataView",
                                  obj({{"getInt8", fn(&typed_arrays::dv_get_i8)},
                                       {"setInt8", fn(&typed_arrays::dv_set_i8)},
                                       {"getUint8", fn(&typed_arrays::dv_get_u8)},
                                       {"setUint8", fn(&typed_arrays::dv_set_u8)},
                                       {"getInt16", fn(&typed_arrays::dv_get_i16)},
                                       {"setInt16", fn(&typed_arrays::dv_set_i16)},
                                       {"getUint16", fn(&typed_arrays::dv_get_u16)},
                                       {"setUint16", fn(&typed_arrays::dv_set_u16)},
                                       {"getInt32", fn(&typed_arrays::dv_get_i32)},
                                       {"setInt32", fn(&typed_arrays::dv_set_i32)},
                                       {"getUint32", fn(&typed_arrays::dv_get_u32)},
                                       {"setUint32", fn(&typed_arrays::dv_set_u32)},
                                       {"getFloat16", fn(&typed_arrays::dv_get_f16)},
                                       {"setFloat16", fn(&typed_arrays::dv_set_f16)},
                                       {"getFloat32", fn(&typed_arrays::dv_get_f32)},
                                       {"setFloat32", fn(&typed_arrays::dv_set_f32)},
                                       {"getFloat64", fn(&typed_arrays::dv_get_f64)},
                                       {"setFloat64", fn(&typed_arrays::dv_set_f64)},
                                       {"getBigInt64", fn(&typed_arrays::dv_get_bi64)},
                                       {"setBigInt64", fn(&typed_arrays::dv_set_bi64)},
                                       {"getBigUint64", fn(&typed_arrays::dv_get_bu64)},
                                       {"setBigUint64", fn(&typed_arrays::dv_set_bu64)}})))
    define_data_prop(proto->props(), "@@toStringTag", Value::string("DataView"), false, true);
  // %TypedArray%: the constructor every typed-array constructor inherits from,
  // and its prototype, which every typed-array prototype inherits from.
  if (g.contains("Uint8Array")) {
    // The callback methods are the array intrinsics marked as a view's own,
    // which walk a view's elements live and build their results as views of
    // its kind.
    auto view_hof = [](Hof id) { return Value::intrinsic(view_method_id(id)); };
    // This one object is the `__sample__` of the shared prototype and of each kind's prototype, so
    // a method added here reaches all the typed arrays. `values` and `@@iterator` are bound to the
    // same native, as iterating a view yields its values.
    const Value view_methods = obj({{"subarray", fn(&typed_arrays::js_subarray)},
                                    {"slice", fn(&typed_arrays::js_slice)},
                                    {"set", fn(&typed_arrays::js_set)},
                                    {"fill", fn(&typed_arrays::js_fill)},
                                    {"join", fn(&typed_arrays::ta_join)},
                                    {"toString", fn(&typed_arrays::ta_to_string)},
                                    {"toLocaleString", fn(&typed_arrays::ta_to_locale_string)},
                                    {"indexOf", fn(&typed_arrays::ta_index_of)},
                                    {"lastIndexOf", fn(&typed_arrays::ta_last_index_of)},
                                    {"includes", fn(&typed_arrays::ta_includes)},
                                    {"at", fn(&typed_arrays::ta_at)},
                                    {"with", fn(&typed_arrays::ta_with)},
                                    {"reverse", fn(&typed_arrays::ta_reverse)},
                                    {"toReversed", fn(&typed_arrays::ta_to_reversed)},
                                    {"copyWithin", fn(&typed_arrays::ta_copy_within)},
                                    {"keys", fn(&typed_arrays::ta_keys)},
                                    {"values", fn(&typed_arrays::ta_values)},
                                    {"@@iterator", fn(&typed_arrays::ta_values)},
                                    {"entries", fn(&typed_arrays::ta_entries)},
                                    {"map", view_hof(Hof::Map)},
                                    {"filter", view_hof(Hof::Filter)},
                                    {"forEach", view_hof(Hof::ForEach)},
                                    {"reduce", view_hof(Hof::Reduce)},
                                    {"reduceRight", view_hof(Hof::ReduceRight)},
                                    {"some", view_hof(Hof::Some)},
                                    {"every", view_hof(Hof::Every)},
                                    {"find", view_hof(Hof::Find)},
                                    {"findIndex", view_hof(Hof::FindIndex)},
                                    {"findLast", view_hof(Hof::FindLast)},
                                    {"findLastIndex", view_hof(Hof::FindLastIndex)},
                                    {"sort", view_hof(Hof::Sort)},
                                    {"toSorted", view_hof(Hof::ToSorted)}});
    const Value typed_proto = obj({{"__proto_kind__", Value::string("TypedArray")}, {"__sample__", view_methods}});
    // This constructor is not put into the table; script reaches it through the inheritance links
    // below, as with Object.getPrototypeOf(Int8Array). The naming pass walks the table and so
    // never meets it, which is why its name is given here.
    const Value typed_ctor = obj({{"prototype", typed_proto},
                                  {"name", Value::string("TypedArray")},
                                  {"from", view_hof(Hof::ArrayFrom)},
                                  {"of", fn(&typed_arrays::typed_array_of)}});
    // The prototype had to exist before the constructor could list it, so the link back is added
    // as a separate step.
    define_data_prop(typed_proto.props(), "constructor", typed_ctor, false, true);
    set_builtin_prototype("TypedArray", typed_proto);
    // The kind codes are walked from zero up to None, so None must stay behind the real kinds: a
    // kind numbered after it would get no prototype here.
    for (std::uint8_t i = 0; i < typed_arrays::Kind::None; ++i) {
      const std::string_view name = typed_arrays::Kind(static_cast<typed_arrays::Kind::Code>(i)).name();
      auto it = g.find(name);
      if (it == g.end() || !it->second.is_object()) continue;
      // Each kind's prototype lends the shared methods itself, as member reads
      // of an instance stop at its kind's prototype.
      auto proto = give_prototype(g, name, name, view_methods);
      if (!proto) continue;
      // `__proto_override__` names the object the chain goes on to. Here Int8Array.prototype
      // continues to the shared prototype; after the inner loop the constructor is linked to the
      // shared constructor in the same way.
      obj_set(*proto->props().borrow_mut(), std::string_view("__proto_override__"), typed_proto);
      // BYTES_PER_ELEMENT is a constant (23.2.6.1, 23.2.7.1).
      for (const Value& holder : {*proto, it->second}) {
        // The value is the element size in bytes, 1 for Uint8Array and 8 for Float64Array, set on
        // both the prototype and the constructor. The loop copies the two Values, but the copies
        // still refer to the original property lists.
        define_data_prop(holder.props(), "BYTES_PER_ELEMENT",
                         Value::number(static_cast<double>(typed_arrays::Kind(static_cast<typed_arrays::Kind::Code>(i)).size())),
                         false, false);
        // The flags of define_data_prop cover only enumerable and writable, and constant_static
        // does not know this member, so the mark against reconfiguring has to be set by hand.
        obj_set(*holder.props().borrow_mut(), std::string_view("__nonconfig_BYTES_PER_ELEMENT"), Value::boolean(true));
      }
      obj_set(*it->second.props().borrow_mut(), std::string_view("__proto_override__"), typed_ctor);
    }
  }
  // Error.prototype and the native error prototypes that inherit from it.
  if (auto base = give_prototype(g, "Error", "Error")) {
    for (std::string_view kind : ERROR_KINDS) {
      // Error reuses the prototype made above; asking give_prototype again would only repeat its
      // work. The others get prototypes of their own that answer the members of kind "Error".
      auto proto = kind == "Error" ? base : give_prototype(g, kind, "Error");
      if (!proto) continue;
      // Each prototype carries its own name, so an instance that has none still reports
      // "TypeError" or "RangeError" through the chain. It is hidden but writable, as in the
      // language.
      define_data_prop(proto->props(), "name", Value::string(kind), false, true);
      define_data_prop(proto->props(), "message", Value::string(""), false, true);
      // Error is the base of the chain. Going on would make its prototype and its constructor
      // inherit from themselves, and a walk up the chain would not end.
      if (kind == "Error") continue;
      obj_set(*proto->props().borrow_mut(), std::string_view("__proto_override__"), *base);
      // The native error constructors inherit from Error.
      if (auto ctor = g.find(kind), error = g.find("Error"); ctor != g.end() && error != g.end() && ctor->second.is_object())
        obj_set(*ctor->second.props().borrow_mut(), std::string_view("__proto_override__"), error->second);
    }
  }
  if (auto it = g.find("Iterator"); it != g.end()) {
    if (auto proto = obj_get(it->second, "prototype"); proto && proto->is_object()) set_builtin_prototype("Iterator", *proto);
  }
  // Every built-in constructor has its own name and length, read-only and not
  // enumerable, as a function has.
  const RcStr name_key("name"), name_nonenum("__nonenum_name"), name_nonwritable("__nonwritable_name");
  const RcStr length_key("length"), length_nonenum("__nonenum_length"), length_nonwritable("__nonwritable_length");
  for (const auto& [key, ctor] : g) {
    // Functions such as parseInt are not objects in this table and are skipped with the hooks; the
    // pass is for constructors represented as objects with internal keys.
    if (key.starts_with("__") || !ctor.is_object()) continue;
    bool callable = false, named = false, sized = false;
    {
      // One pass over the list answers the six keys (a search per key would
      // index each long list).
      auto l = ctor.props().borrow();
      for (const Prop& p : *l) {
        const std::string_view k = p.first.view();
        // Any one of these four keys makes an object count as a constructor. Math, JSON and
        // Reflect have none of them and therefore get no `name` or `length`.
        if (k == "__construct__" || k == "__call__" || k == "__errctor__" || k == "__promise_ctor__") callable = true;
        else if (k == "name") named = true;
        else if (k == "length") sized = true;
      }
    }
    if (!callable || (named && sized)) continue;
    auto l = ctor.props().borrow_mut();
    // Each missing property takes three entries, the value and its two marks. Proxy, which has
    // neither, grows by six; Date, already named by give_prototype, grows by three.
    l->reserve(l->size() + (named ? 0 : 3) + (sized ? 0 : 3));
    // Entries are appended without a search because the pass above showed the property to be
    // absent. No `__nonconfig_` mark is added: a function's name and length are read-only but
    // configurable in the language.
    const auto read_only = [&](const RcStr& name, const RcStr& nonenum, const RcStr& nonwritable, Value value) {
      l->emplace_back(name, std::move(value));
      l->emplace_back(nonenum, Value::boolean(true));
      l->emplace_back(nonwritable, Value::boolean(true));
    };
    if (!named) read_only(name_key, name_nonenum, name_nonwritable, Value::string(key));
    // The length is looked up by the global's name, so it does not depend on the parameters of the
    // C++ native behind the constructor.
    if (!sized) read_only(length_key, length_nonenum, length_nonwritable, Value::number(standard_native_length(key)));
  }
  // This comes after the naming pass because it relies on `name` and `length` having their marks,
  // and after the prototypes so that each `prototype` member exists and can be marked.
  hide_standard_statics(g);
  // The notice comes last, when no step here will change a prototype or constructor any more.
  builtin_prototypes_built();
}

}  // namespace core_js::vm::globals_build
