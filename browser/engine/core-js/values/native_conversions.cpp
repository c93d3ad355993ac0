// The natives' conversions (native_conversions.h): primitives convert here,
// objects through the interpreter's runner.
#include "core_js/values/native_conversions.h"

#include <cmath>
#include <utility>

#include "core_js/values/vm.h"

namespace core_js::vm::conv {

namespace {

// Null on a thread until exchange_runner installs one; to_primitive and get then use simpler
// fallbacks, while call fails with a TypeError.
thread_local ScriptRunner* RUNNER = nullptr;

using value_access::ValueKind;

Value type_error(std::string_view text) { return error_of("TypeError", text); }

bool is_symbol(const Value& v) { return v.kind() == ValueKind::Symbol; }

// The number of a primitive (ToNumber's table, 7.1.4).
std::expected<double, Value> primitive_number(const Value& p) {
  if (p.is_number()) return p.as_number();
  if (is_symbol(p)) return std::unexpected(type_error("Cannot convert a Symbol value to a number"));
  if (p.kind() == ValueKind::BigInt) return std::unexpected(type_error("Cannot convert a BigInt value to a number"));
  return p.to_number();
}

Result primitive_string(const Value& p) {
  if (p.is_str()) return p;
  if (is_symbol(p)) return std::unexpected(type_error("Cannot convert a Symbol value to a string"));
  return Value::string(p.display_string());
}

// The kind of argument `i` (see converted_args), '-' for none.
char kind_at(std::string_view kinds, std::size_t i) {
  // A trailing '*' repeats the kind before it for the remaining arguments: with "NS*", argument 0
  // is 'N', 1 is 'S', and 2 or 7 falls through to 'S' again. With plain "NS", argument 2 gets '-'.
  if (i < kinds.size() && kinds[i] != '*') return kinds[i];
  if (kinds.size() >= 2 && kinds.back() == '*') return kinds[kinds.size() - 2];
  return '-';
}

bool converts(const Value& v, char kind) {
  // Ordinary primitives are left for the native body to convert. Symbols are picked out too, so
  // that to_primitive_for turns them into a TypeError before the body runs.
  if (kind != 'N' && kind != 'S') return false;
  return runs_script(v) || is_symbol(v);
}

}  // namespace

// Returns the previous runner so that a caller can put it back after a nested run.
ScriptRunner* exchange_runner(ScriptRunner* runner) { return std::exchange(RUNNER, runner); }

Result to_primitive(const Value& v, std::string_view hint) {
  if (!runs_script(v)) return v;
  if (!RUNNER) return Value(v).to_primitive();
  return RUNNER->to_primitive(v, hint);
}

std::expected<double, Value> to_number(const Value& v) {
  if (v.is_number()) return v.as_number();
  Result p = to_primitive(v, "number");
  if (!p) return std::unexpected(std::move(p.error()));
  return primitive_number(*p);
}

std::expected<double, Value> to_integer_or_infinity(const Value& v) {
  auto n = to_number(v);
  if (!n) return n;
  if (std::isnan(*n)) return 0.0;
  // Adding 0.0 turns a negative zero into plain zero: -0.5 truncates to -0.0, which becomes 0.0.
  // Infinities pass through unchanged.
  return std::trunc(*n) + 0.0;
}

Result to_string(const Value& v) {
  if (v.is_str()) return v;
  Result p = to_primitive(v, "string");
  if (!p) return p;
  return primitive_string(*p);
}

Result to_property_key(const Value& v) {
  if (v.is_str() || is_symbol(v)) return v;
  Result p = to_primitive(v, "string");
  // An object may itself yield a symbol, which stays a symbol key instead of failing as it would
  // in to_string.
  if (!p || is_symbol(*p)) return p;
  return primitive_string(*p);
}

// Stops at the primitive: an object yielding "5" for Kind::Number comes back as the string "5",
// and the number is still to be made from it.
Result to_primitive_for(const Value& v, Kind kind) {
  Result p = to_primitive(v, kind == Kind::Number ? "number" : "string");
  if (!p) return p;
  if (is_symbol(*p))
    return std::unexpected(type_error(kind == Kind::Number ? "Cannot convert a Symbol value to a number"
                                                           : "Cannot convert a Symbol value to a string"));
  if (kind == Kind::Number && p->kind() == ValueKind::BigInt)
    return std::unexpected(type_error("Cannot convert a BigInt value to a number"));
  return p;
}

bool needs_conversion(std::span<const Value> args, std::string_view kinds) {
  if (kinds.empty()) return false;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (converts(args[i], kind_at(kinds, i))) return true;
  return false;
}

std::expected<std::vector<Value>, Value> converted_args(std::span<const Value> args, std::string_view kinds) {
  std::vector<Value> out(args.begin(), args.end());
  // Arguments convert from left to right, and the first failure returns at once, so script
  // belonging to later arguments does not run.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char kind = kind_at(kinds, i);
    if (!converts(out[i], kind)) continue;
    Result p = to_primitive_for(out[i], kind == 'N' ? Kind::Number : Kind::String);
    if (!p) return std::unexpected(std::move(p.error()));
    out[i] = std::move(*p);
  }
  return out;
}

Result with_converted_args(NativeFn body, const Value& self, std::span<const Value> args, std::string_view kinds) {
  // The common case hands the caller's span straight on without copying; otherwise the converted
  // vector must outlive the body call.
  if (!needs_conversion(args, kinds)) return body(self, args);
  auto own = converted_args(args, kinds);
  if (!own) return std::unexpected(std::move(own.error()));
  return body(self, *own);
}

Result get(const Value& object, std::string_view key) {
  if (!RUNNER) {
    if (!object.is_object()) return Value();
    // An own value wins even when it is undefined, whereas proto_chain_lookup passes over
    // undefined entries. This path reads stored values only and runs no getter.
    if (auto own = obj_get(object, key)) return *own;
    return proto_chain_lookup(object, key).value_or(Value());
  }
  return RUNNER->get(object, key);
}

Result call(const Value& callee, const Value& this_value, std::span<const Value> args) {
  if (!RUNNER) return std::unexpected(type_error("script cannot run here"));
  return RUNNER->call(callee, this_value, args);
}

}  // namespace core_js::vm::conv
