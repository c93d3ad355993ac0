#pragma once
// The conversions natives make of their receiver and arguments (ECMAScript 7.1:
// ToPrimitive, ToNumber, ToIntegerOrInfinity, ToString, ToPropertyKey), with
// the script they may run: an object's Symbol.toPrimitive, valueOf and toString
// methods, getters and proxy traps. A value that script throws, and the
// TypeErrors the conversions themselves raise, come back as the error.
//
// Script runs through the runner of the interpreter run in progress, which the
// interpreter installs for the length of each run. A primitive never needs it:
// the conversions of primitives stay native and cheap. Outside any run (a
// native called from host code) objects convert as their display text does.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm::conv {

using value_repr::NativeFn;
using value_repr::Value;
using Result = std::expected<Value, Value>;

// What the interpreter offers natives; each call may run script.
class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  // ToPrimitive with the hint "string", "number" or "default".
  virtual Result to_primitive(const Value& v, std::string_view hint) = 0;
  // A call of any callable value.
  virtual Result call(const Value& callee, const Value& this_value, std::span<const Value> args) = 0;
  // A member read that runs getters and proxy get traps.
  virtual Result get(const Value& object, std::string_view key) = 0;
};

// The runner of the innermost run on this thread (null outside runs); makes
// `runner` the one and gives the one it replaces.
ScriptRunner* exchange_runner(ScriptRunner* runner);

// Whether converting `v` may run script: an object or a function.
inline bool runs_script(const Value& v) { return v.is_object() || v.is_function(); }

// ToPrimitive (7.1.1): `v` itself unless it is an object.
Result to_primitive(const Value& v, std::string_view hint);
// ToNumber (7.1.4): a symbol or a BigInt is a TypeError.
std::expected<double, Value> to_number(const Value& v);
// ToIntegerOrInfinity (7.1.5): NaN gives 0, the rest are truncated.
std::expected<double, Value> to_integer_or_infinity(const Value& v);
// ToString (7.1.17) as a string value: a symbol is a TypeError.
Result to_string(const Value& v);
// ToPropertyKey (7.1.19): a symbol, else the string of ToPrimitive(v, string).
Result to_property_key(const Value& v);
// ToPrimitive of an object, with a symbol refused when `kind` is Number or
// String: the primitive the native's own conversion then reads as ToNumber or
// ToString would. Primitives other than symbols are given back as they are.
enum class Kind : std::uint8_t { Number, String };
Result to_primitive_for(const Value& v, Kind kind);

// The arguments of a native that reads them as `kinds` says, in order: 'N' as
// a number, 'S' as text, any other letter as they are; a '*' after the last
// kind repeats it for every later argument. An object argument of a kind is
// made the primitive that kind reads (its own methods run, in argument order);
// a symbol there is a TypeError. Primitives stay as they are, for the native's
// own conversion.
bool needs_conversion(std::span<const Value> args, std::string_view kinds);
std::expected<std::vector<Value>, Value> converted_args(std::span<const Value> args, std::string_view kinds);
// Calls `body` with the arguments so converted; the conversion's throw is the
// call's throw.
Result with_converted_args(NativeFn body, const Value& self, std::span<const Value> args, std::string_view kinds);

// Get (7.3.2) through the runner: getters and proxy traps run.
Result get(const Value& object, std::string_view key);
// Call (7.3.14) through the runner.
Result call(const Value& callee, const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm::conv
