// The ECMAScript built-ins of the global name table: constructor and namespace
// objects, the global functions and the hooks compiled code reaches by name.
// Natives whose library code has not come to this engine yet are bound to the
// shared natives, so every name exists.
#include <cmath>
#include <map>

#include "boot_globals_internal.h"
#include "core_base/utf8.h"
#include "core_js/regex.h"
#include "core_js/date.h"
#include "core_js/number_text.h"
#include "core_js/uri.h"
#include "core_js/vm_builtins.h"
#include "vm_object_natives.h"

namespace core_js::vm::globals_build {

namespace {

using boot_globals::arg;

// Reserved characters are encoded too, so "a/b" becomes "a%2Fb". The full-url variant below keeps
// them and leaves the slash as it is.
NativeResult uri_encode_component(const Value&, std::span<const Value> args) {
  return Value::string(uri_encode(arg(args, 0).display_string(), KeepReserved::No));
}
NativeResult uri_encode_full(const Value&, std::span<const Value> args) {
  return Value::string(uri_encode(arg(args, 0).display_string(), KeepReserved::Yes));
}
NativeResult uri_decode_native(const Value&, std::span<const Value> args) {
  return Value::string(uri_decode(arg(args, 0).display_string()));
}

NativeResult dynamic_import(const Value&, std::span<const Value> args) {
  const Value message =
      Value::string("dynamic import not supported: " + (args.empty() ? std::string() : args[0].display_string()));
  // The failure is delivered as a rejected promise, not thrown, so a script can catch it on the
  // promise. The second argument is the state: 0 pending, 1 fulfilled, 2 rejected.
  return make_promise(make_error("TypeError", std::span<const Value>(&message, 1)), 2);
}

// Promise statics over the promise objects of the interpreter.
NativeResult promise_resolve(const Value&, std::span<const Value> args) { return make_promise(arg(args, 0), 1); }
NativeResult promise_reject(const Value&, std::span<const Value> args) { return make_promise(arg(args, 0), 2); }
NativeResult promise_pending(const Value&, std::span<const Value>) { return make_promise(Value(), 0); }
// A pending promise with its two settlers: {promise, resolve, reject}.
NativeResult promise_with_resolvers(const Value&, std::span<const Value>) {
  // Both settlers must be made from the promise before it is moved into the result object, since
  // afterwards the local no longer holds it.
  Value promise = make_promise(Value(), 0);
  Value resolve = make_settler(promise, true);
  Value reject = make_settler(promise, false);
  return make_object(BorrowedPairs{{"promise", std::move(promise)}, {"resolve", std::move(resolve)}, {"reject", std::move(reject)}});
}

// Date.
double day_from_year(double y) {
  // Days from 1 January 1970 to 1 January of year y: 365 for each year, plus leap days counted by
  // the 4, 100 and 400 year rules. For 2000 that is 10950 + 7 - 0 + 0 = 10957. floor, unlike
  // truncation, keeps the count right for years before 1970.
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}
// MakeDay and MakeTime (ECMAScript 21.4.1.28, 21.4.1.29) in UTC, fields truncated, NaN as 0.
double compose_utc(std::span<const Value> args) {
  // Order is year, month from 0, day from 1, hours, minutes, seconds, milliseconds. Fields not
  // given keep these defaults, which is why the day starts at 1, and arguments after the seventh
  // are ignored.
  double f[7] = {1970, 0, 1, 0, 0, 0, 0};
  for (std::size_t i = 0; i < args.size() && i < 7; ++i) {
    const double v = args[i].to_number();
    f[i] = std::isnan(v) ? 0 : std::trunc(v);
  }
  // Years 0 to 99 mean the 1900s: 99 becomes 1999, while 100 stays the year 100. This must precede
  // the month carry, which works on the final year.
  if (args.size() >= 1 && f[0] >= 0 && f[0] <= 99) f[0] += 1900;
  // Months outside 0 to 11 carry into the year. Month 14 of 2024 gives 2025 and month 2; month -1
  // gives 2023 and month 11. The second fmod with +12 is needed because fmod keeps the sign of a
  // negative month.
  const double year = f[0] + std::floor(f[1] / 12);
  const double month = std::fmod(std::fmod(f[1], 12) + 12, 12);
  // Days before each month in a common year. The leap day is added separately, and only from March
  // on (month >= 2).
  static constexpr int CUMULATIVE[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = std::fmod(year, 4) == 0 && (std::fmod(year, 100) != 0 || std::fmod(year, 400) == 0);
  // The day is not limited to its month, so day 0 is the last day of the month before. For 1 March
  // 2024: 19723 + 59 + 1 + 1 - 1 = 19783 days.
  const double day = day_from_year(year) + CUMULATIVE[static_cast<int>(month)] + (leap && month >= 2 ? 1 : 0) + f[2] - 1;
  const double t = day * 86400000.0 + f[3] * 3600000.0 + f[4] * 60000.0 + f[5] * 1000.0 + f[6];
  // ECMAScript times reach 8.64e15 milliseconds, or 100 million days, either side of 1970.
  // Anything beyond is an invalid date, kept as NaN.
  return std::fabs(t) > 8.64e15 ? NAN : t;
}
NativeResult date_utc(const Value&, std::span<const Value> args) { return Value::number(compose_utc(args)); }
NativeResult date_parse(const Value&, std::span<const Value> args) {
  return Value::number(parse_date_str(arg(args, 0).display_string()));
}
// Date called without `new` ignores its arguments and returns the current time as text, not an
// object.
NativeResult date_call(const Value&, std::span<const Value>) { return Value::string(date_to_string(now_ms())); }
// The argument count picks the meaning: none is the current time, one is a string to parse or a
// number of milliseconds, and two or more are calendar fields. `new Date(2024, 0)` stores
// 1704067200000 in `__time__`. An invalid date is still an object, with NaN stored.
NativeResult date_construct(const Value&, std::span<const Value> args) {
  double t = now_ms();
  if (args.size() == 1) t = args[0].is_str() ? parse_date_str(args[0].str().view()) : args[0].to_number();
  if (args.size() > 1) t = compose_utc(args);
  return make_object(BorrowedPairs{{"__time__", Value::number(t)}});
}

// Symbol.
std::map<std::string, Value>& symbol_registry() {
  // Symbols registered by one thread are not found by another, so a page and a worker on separate
  // threads each have their own set.
  thread_local std::map<std::string, Value> REGISTRY;
  return REGISTRY;
}
NativeResult symbol_call(const Value&, std::span<const Value> args) {
  return Value::symbol(args.empty() || args[0].is_undefined() ? std::string() : args[0].display_string());
}
NativeResult symbol_for(const Value&, std::span<const Value> args) {
  const std::string key = arg(args, 0).display_string();
  // One lookup both finds and reserves the slot. The placeholder is replaced only when the key was
  // new, so repeated calls with "app" return the same symbol.
  auto [it, added] = symbol_registry().try_emplace(key);
  if (added) it->second = Value::symbol(key);
  return it->second;
}
NativeResult symbol_key_for(const Value&, std::span<const Value> args) {
  const Value s = arg(args, 0);
  // The registry is ordered by key, not by symbol, so the reverse lookup walks through it. A
  // symbol that was not made by symbol_for ends in undefined.
  for (const auto& [key, symbol] : symbol_registry())
    if (symbol.strict_equals(s)) return Value::string(key);
  return Value();
}

// String.
NativeResult string_call(const Value&, std::span<const Value> args) {
  // No argument is different from an undefined one: the first gives empty text, the second goes on
  // to display_string.
  if (args.empty()) return Value::string("");
  // A symbol's string holds only its description, so the wrapping is added here: description "app"
  // becomes "Symbol(app)".
  if (args[0].kind() == value_access::ValueKind::Symbol) return Value::string("Symbol(" + std::string(args[0].str().view()) + ")");
  return Value::string(args[0].display_string());
}
NativeResult string_construct(const Value& self, std::span<const Value> args) {
  auto text = string_call(self, args);
  // The result is dereferenced unchecked because string_call returns a value on all its paths.
  // Giving string_call a failing path would require a check here.
  return make_object(BorrowedPairs{{"__primitive__", std::move(*text)}});
}
NativeResult string_from_code_point(const Value&, std::span<const Value> args) {
  return Value::string(string_from_code_points(args));
}

// Number.
NativeResult number_is_nan(const Value&, std::span<const Value> args) {
  // No conversion takes place, unlike the global isNaN of the language: the string "x" gives
  // false. args[0] is read only after the number test has passed, so an empty list is not indexed.
  return Value::boolean(arg(args, 0).is_number() && std::isnan(args[0].as_number()));
}
NativeResult number_is_integer(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  // A number is integral when truncating changes nothing: 5.0 passes, 5.5 becomes 5 and fails. The
  // finite test is needed because infinity equals its own truncation.
  return Value::boolean(v.is_number() && std::isfinite(v.as_number()) && std::trunc(v.as_number()) == v.as_number());
}
NativeResult number_is_safe_integer(const Value& self, std::span<const Value> args) {
  // Once this test has passed, args[0] is known to exist and to be a number, which the next line
  // relies on. The limit is 2^53 - 1, so 2^53 itself is refused.
  if (!number_is_integer(self, args)->is_true()) return Value::boolean(false);
  return Value::boolean(std::fabs(args[0].as_number()) <= 9007199254740991.0);
}

// Boolean.
NativeResult boolean_call(const Value&, std::span<const Value> args) { return Value::boolean(arg(args, 0).truthy()); }
NativeResult boolean_construct(const Value&, std::span<const Value> args) {
  // The wrapped value sits under `__primitive__`, the same key string_construct uses, so both
  // kinds of wrapper can be unwrapped alike.
  return make_object(BorrowedPairs{{"__primitive__", Value::boolean(arg(args, 0).truthy())}});
}

// Object.
NativeResult set_marker(const Value& target, std::string_view marker) {
  // The mark is an ordinary property on the target, so it has an effect only where code looks for
  // it. Values that are not objects come back unchanged, without an error.
  if (target.is_object()) obj_set(*target.props().borrow_mut(), marker, Value::boolean(true));
  return target;
}
NativeResult object_seal(const Value&, std::span<const Value> args) { return set_marker(arg(args, 0), "__sealed__"); }
NativeResult object_prevent_extensions(const Value&, std::span<const Value> args) {
  return set_marker(arg(args, 0), "__noext__");
}
NativeResult object_assign(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0);
  if (!target.is_object()) return target;
  // Sources are applied from left to right, so the last one wins: assigning {a:2} and then {a:3}
  // onto {a:1} leaves 3.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The target is borrowed for each single write and released before the next source is read, so
    // gathering a source's entries never overlaps a write to the target.
    for (Prop& p : own_entries(args[i])) obj_set(*target.props().borrow_mut(), p.first, std::move(p.second));
  }
  return target;
}
// A data property from a descriptor's value, writable and enumerable members,
// or an accessor pair from its get and set members.
NativeResult object_define_property(const Value&, std::span<const Value> args) {
  const Value target = arg(args, 0), desc = arg(args, 2);
  if (!target.is_object()) return std::unexpected(exc("TypeError: Object.defineProperty called on non-object"));
  const std::string key = prop_key(arg(args, 1));
  // Either member being defined makes this an accessor property. One given explicitly as undefined
  // counts as not given, and with both undefined the call falls through to the data property.
  const Value getter = get_member(desc, "get"), setter = get_member(desc, "set");
  if (!getter.is_undefined() || !setter.is_undefined()) {
    auto list = target.props().borrow_mut();
    // Accessors are kept beside the ordinary properties under prefixed keys: for "x" the getter is
    // "__get_x", the setter "__set_x" and the enumerable mark "__enum_x". Code that reads or lists
    // properties has to know these prefixes.
    if (!getter.is_undefined()) obj_set(*list, "__get_" + key, getter);
    if (!setter.is_undefined()) obj_set(*list, "__set_" + key, setter);
    if (get_member(desc, "enumerable").truthy()) obj_set(*list, "__enum_" + key, Value::boolean(true));
    return target;
  }
  // Members missing from the descriptor count as false, so {value: 1} alone defines a property
  // that is neither enumerable nor writable.
  define_data_prop(target.props(), key, get_member(desc, "value"), get_member(desc, "enumerable").truthy(),
                   get_member(desc, "writable").truthy());
  return target;
}
// Proxy: an object naming its target and handler.
NativeResult proxy_construct(const Value&, std::span<const Value> args) {
  return make_object(BorrowedPairs{{"__proxy_target__", arg(args, 0)}, {"__proxy_handler__", arg(args, 1)}});
}
NativeResult proxy_revocable(const Value& self, std::span<const Value> args) {
  auto proxy = proxy_construct(self, args);
  return make_object(BorrowedPairs{{"proxy", std::move(*proxy)}, {"revoke", noop()}});
}

// Map and Set.
NativeResult map_construct(const Value&, std::span<const Value>) { return make_map(); }
NativeResult set_construct(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"__setdata__", Value::array({})}});
}

// Function and RegExp constructors need the compiler at run time.
NativeResult function_construct(const Value&, std::span<const Value>) {
  return std::unexpected(exc("TypeError: the Function constructor is not supported yet"));
}
NativeResult regexp_construct(const Value&, std::span<const Value> args) { return make_regex(args); }

}  // namespace

NativeResult date_now(const Value&, std::span<const Value>) { return Value::number(now_ms()); }

// The backing array is created on each call, so no two maps share their entries. The constructor
// and other builders use this one function and so agree on the `__mapdata__` key.
Value make_map() { return make_object(BorrowedPairs{{"__mapdata__", Value::array({})}}); }

// One object for each thread, returned by reference. put_iterator publishes the same object as
// Iterator.prototype, so objects built on it and script code refer to one prototype.
const Value& iterator_prototype() {
  thread_local const Value PROTO = make_object(BorrowedPairs{{"@@iterator", this_fn()}});
  return PROTO;
}

// Entries made with hof name a case of Hof, whereas those made with fn carry the address of a
// native function.
void put_eval(Globals& g) { put(g, "eval", hof(Hof::Eval)); }

void put_module_hooks(Globals& g) {
  put(g, "__dynamic_import__", fn(&dynamic_import));
  put(g, "__import_meta__", obj({{"url", Value::string("")}}));
}

void put_promise(Globals& g) {
  put(g, "Promise", obj({{"__promise_ctor__", Value::boolean(true)},
                         {"resolve", fn(&promise_resolve)},
                         {"reject", fn(&promise_reject)},
                         {"all", fn(&promise_pending)},
                         {"allSettled", fn(&promise_pending)},
                         {"race", fn(&promise_pending)},
                         {"any", fn(&promise_pending)},
                         {"withResolvers", fn(&promise_with_resolvers)},
                         {"prototype", obj({{"then", this_fn()}, {"catch", this_fn()}, {"finally", this_fn()}})}}));
}

// The set of error globals follows ERROR_KINDS, so a kind added there is published here with no
// further change.
void put_error_constructors(Globals& g) {
  for (std::string_view kind : ERROR_KINDS) put(g, kind, error_constructor(kind));
}

void put_math(Globals& g) {
  BorrowedPairs members{{"PI", Value::number(3.141592653589793)}, {"E", Value::number(2.718281828459045)}};
  for (std::string_view name : boot_globals::math_method_names()) {
    NativeFn method = boot_globals::math_method(name);
    // Names and natives come from two separate lookups. A name without a native is reported while
    // the table is being built, so it is not bound as a null function that would fail only when a
    // script calls it.
    if (!method) value_repr::internal_error("Math method without a native");
    members.emplace_back(name, fn(method));
  }
  put(g, "Math", obj(std::move(members)));
}

// Compiled code refers to these globals by name, so a name changed here must be changed in the
// compiler too.
void put_runtime_hooks(Globals& g) {
  put(g, "__ystar", fn(&ystar));
  put(g, "__iterarr", fn(&iterarr));
  put(g, "__make_generator", fn(&make_generator));
  put(g, "__object_rest", fn(&object_rest));
}

void put_map_set(Globals& g) {
  put(g, "Map", ctor(&map_construct));
  put(g, "Set", ctor(&set_construct));
}

void put_iterator(Globals& g) {
  put(g, "Iterator", obj({{"from", hof(Hof::IterFrom)}, {"prototype", iterator_prototype()}}));
}

void put_reflect_proxy_bigint_date(Globals& g) {
  put(g, "Reflect", obj({{"get", fn(&reflect_get)},
                         {"has", fn(&reflect_has)},
                         {"ownKeys", fn(&reflect_own_keys)},
                         {"construct", hof(Hof::ReflectConstruct)},
                         {"apply", noop()},
                         {"set", fn(&reflect_set)},
                         {"defineProperty", fn(&reflect_define_property)}}));
  put(g, "Proxy", obj({{"__construct__", fn(&proxy_construct)}, {"revocable", fn(&proxy_revocable)}}));
  put(g, "BigInt", obj({{"__call__", fn(&bigint_call)}}));
  // `__call__` serves the plain call and `__construct__` the call with `new`. They differ for
  // Date: the first returns text, the second an object holding the time.
  put(g, "Date", obj({{"now", fn(&date_now)},
                      {"UTC", fn(&date_utc)},
                      {"parse", fn(&date_parse)},
                      {"__call__", fn(&date_call)},
                      {"__construct__", fn(&date_construct)}}));
}

void put_function_regexp_symbol(Globals& g) {
  // One function value fills both entries, so calling with or without `new` reaches the same
  // native. RegExp below is set up the same way.
  const Value function_native = fn(&function_construct);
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
  // The texts also matter as property keys: iterator_prototype stores its function under
  // "@@iterator", so the spelling must match on both sides.
  put(g, "Symbol", obj({{"toPrimitive", Value::symbol("@@toPrimitive")},
                        {"iterator", Value::symbol("@@iterator")},
                        {"asyncIterator", Value::symbol("@@asyncIterator")},
                        {"hasInstance", Value::symbol("@@hasInstance")},
                        {"toStringTag", Value::symbol("@@toStringTag")},
                        {"for", fn(&symbol_for)},
                        {"keyFor", fn(&symbol_key_for)},
                        {"__call__", fn(&symbol_call)}}));
}

// Must run before put_string_number_boolean, which takes parseInt and parseFloat back out of the
// table.
void put_global_functions(Globals& g) {
  put(g, "parseInt", fn(&boot_globals::parse_int));
  put(g, "parseFloat", fn(&boot_globals::parse_float_native));
  put(g, "isNaN", fn(&boot_globals::is_nan));
  put(g, "isFinite", fn(&boot_globals::is_finite));
  put(g, "encodeURIComponent", fn(&uri_encode_component));
  put(g, "encodeURI", fn(&uri_encode_full));
  const Value decode = fn(&uri_decode_native);
  put(g, "decodeURIComponent", decode);
  put(g, "decodeURI", decode);
  put(g, "escape", fn(&boot_globals::escape));
  put(g, "unescape", fn(&boot_globals::unescape));
}

void put_string_number_boolean(Globals& g) {
  put(g, "String", obj({{"prototype", obj({{"__proto_kind__", Value::string("string")}})},
                        {"fromCharCode", fn(&vm::string_from_char_code)},
                        {"fromCodePoint", fn(&string_from_code_point)},
                        {"raw", fn(&string_call)},
                        {"__call__", fn(&string_call)},
                        {"__construct__", fn(&string_construct)},
                        // The interpreter converts an object argument through
                        // its script-level toString for a constructor carrying this marker.
                        {"__strctor__", Value::boolean(true)}}));
  // parseFloat and parseInt are read from the table rather than built again, so Number.parseFloat
  // is the same value as the global function. The at() lookup requires both entries to be present
  // already. MAX_SAFE_INTEGER is 2^53 - 1 and matches the limit in number_is_safe_integer; EPSILON
  // is 2^-52, the gap between 1 and the next double.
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
  // This prototype carries no methods, only a tag naming its kind, as those of String and Number
  // do. Whoever looks up a method through it has to go by the tag.
  put(g, "Array", obj({{"prototype", obj({{"__proto_kind__", Value::string("array")}})},
                       {"isArray", fn(&array_is_array)},
                       {"from", hof(Hof::ArrayFrom)},
                       {"of", fn(&array_of)},
                       {"__construct__", fn(&array_construct)}}));
  // hasOwnProperty is bound twice to different natives: the one on the prototype is meant for
  // calls on an instance, while the static one is called on Object itself.
  put(g, "Object", obj({{"keys", hof(Hof::ObjectKeys)},
                        {"values", hof(Hof::ObjectValues)},
                        {"entries", hof(Hof::ObjectEntries)},
                        {"getOwnPropertyNames", fn(&object_get_own_property_names)},
                        {"assign", fn(&object_assign)},
                        {"getPrototypeOf", fn(&object_get_prototype_of)},
                        {"setPrototypeOf", fn(&object_set_prototype_of)},
                        {"prototype", obj({{"toString", fn(&object_to_string)},
                                           {"hasOwnProperty", fn(&has_own_property)}})},
                        {"fromEntries", fn(&object_from_entries)},
                        {"create", fn(&object_create)},
                        {"freeze", fn(&object_freeze)},
                        {"isFrozen", fn(&object_is_frozen)},
                        {"seal", fn(&object_seal)},
                        {"isSealed", fn(&object_is_sealed)},
                        {"isExtensible", fn(&object_is_extensible)},
                        {"preventExtensions", fn(&object_prevent_extensions)},
                        {"groupBy", hof(Hof::GroupBy)},
                        {"hasOwn", fn(&object_has_own)},
                        {"hasOwnProperty", fn(&object_has_own_property_static)},
                        {"is", fn(&object_is)},
                        {"getOwnPropertySymbols", empty_array_fn()},
                        {"getOwnPropertyDescriptor", fn(&object_get_own_property_descriptor)},
                        {"getOwnPropertyDescriptors", fn(&object_get_own_property_descriptors)},
                        {"defineProperties", fn(&object_define_properties)},
                        {"defineProperty", fn(&object_define_property)},
                        {"__construct__", fn(&object_construct)}}));
  put(g, "JSON", obj({{"stringify", hof(Hof::JsonStringify)}, {"parse", hof(Hof::JsonParse)}}));
  put(g, "NaN", Value::number(NAN));
  put(g, "Infinity", Value::number(INFINITY));
}

}  // namespace core_js::vm::globals_build
