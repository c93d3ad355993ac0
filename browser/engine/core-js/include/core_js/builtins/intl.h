#pragma once
// A fixed-locale Intl (American English, Gregorian calendar, Latin digits,
// UTC): six formatter constructors whose instances read their options from the
// options object they were built with ("__intl_opts__") at every call. Nothing
// here throws; unknown options and values fall back to defaults.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include "core_js/values/vm.h"


namespace core_js::intl {

using value_repr::NativeFn;
using value_repr::NativeResult;
using value_repr::Value;

// x with between `min_fraction` and `max_fraction` digits after the point
// (rounded from the exact value, ties to even; capped at 20), integer digits
// grouped in threes with ","; "NaN", "∞", "-∞". A negative value that rounds to
// zero keeps its "-"; negative zero does not.
std::string format_number(double x, int min_fraction, int max_fraction);

// Inserts "Intl" with a new Intl object into the global name table.
void install(vm::Globals& globals);
// {DateTimeFormat, NumberFormat, Collator, PluralRules, RelativeTimeFormat,
// ListFormat, getCanonicalLocales}.
Value make_intl();
// A constructor object: {__construct__, __call__ (both `construct`), supportedLocalesOf}.
Value ctor_object(NativeFn construct);
// An instance: {__intl_opts__: options, resolvedOptions, <method name>: method}.
Value make_instance(const Value& options, std::string_view method_name, NativeFn method);

// The option `name` of the options object when it is a string.
std::optional<std::string> opt_str(const Value& options, std::string_view name);

NativeResult resolved_options(const Value& this_value, std::span<const Value> args);
NativeResult collator_compare(const Value& this_value, std::span<const Value> args);
NativeResult list_format(const Value& this_value, std::span<const Value> args);
NativeResult nf_format(const Value& this_value, std::span<const Value> args);
NativeResult dtf_format(const Value& this_value, std::span<const Value> args);
NativeResult rtf_format(const Value& this_value, std::span<const Value> args);
NativeResult plural_select(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::intl
