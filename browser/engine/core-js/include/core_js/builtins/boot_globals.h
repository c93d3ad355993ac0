#pragma once
// The global object's own routines and natives: the global functions of
// ECMAScript that read text (parseInt, isNaN, isFinite, escape, unescape), the
// Math methods and their random state. The name table itself is built by
// `core_js::vm::make_globals` (session/standalone.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::boot_globals {

using value_repr::NativeFn;
using value_repr::NativeResult;
using value_repr::Value;

// Argument i of a native, or undefined when the call passed fewer.
inline Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The number a run of hexadecimal digits spells (the four characters after "%u"
// or the two after "%" of an `unescape` escape); nothing for an empty run or any
// other character.
std::optional<std::uint32_t> hex_run_value(std::u32string_view run);

// Global functions (ECMAScript 19.2, B.2.1).
NativeResult parse_int(const Value& this_value, std::span<const Value> args);
NativeResult parse_float_native(const Value& this_value, std::span<const Value> args);
NativeResult is_nan(const Value& this_value, std::span<const Value> args);
NativeResult is_finite(const Value& this_value, std::span<const Value> args);
// encodeURIComponent, encodeURI; decodeURIComponent (also decodeURI). Never throw.
NativeResult encode_uri_component(const Value& this_value, std::span<const Value> args);
NativeResult encode_uri(const Value& this_value, std::span<const Value> args);
NativeResult decode_uri_component(const Value& this_value, std::span<const Value> args);
NativeResult escape(const Value& this_value, std::span<const Value> args);
NativeResult unescape(const Value& this_value, std::span<const Value> args);

// The native of a Math method by its name; null for a name that is not one of
// the 32 methods.
NativeFn math_method(std::string_view name);
// The names of the 32 Math methods, in the order `Math` holds them.
std::span<const std::string_view> math_method_names();

// The xorshift64 state behind Math.random, per thread. Every thread starts at
// the same fixed constant, so sequences replay; nothing security-related may
// read it (`crypto` draws from the operating system).
std::uint64_t& PRNG();

}  // namespace core_js::boot_globals

namespace core_js::vm {
// The Math method natives by name, for the global object and the baseline tier.
using boot_globals::math_method;
}  // namespace core_js::vm
