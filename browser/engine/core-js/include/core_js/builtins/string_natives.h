#pragma once
// The string natives that position, search, cut, pad, repeat and lower-case
// text, the String statics raw and fromCodePoint, and `new String(v)`. Every
// position and length counts characters (Unicode scalar values), never bytes
// or UTF-16 units. None runs script; only `repeat` throws (also for a result
// longer than MAX_PADDED_LENGTH characters, the one string length limit).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeFn;
using value_repr::NativeResult;
using value_repr::Value;

// The text lower-cased by the full Unicode mapping, with the final-sigma rule:
// a capital sigma that ends a word (a cased letter before it, none after it,
// case-ignorable characters skipped) becomes the final form.
std::string lower_case_text(std::string_view text);

NativeResult string_substring(const Value& this_value, std::span<const Value> args);
NativeResult string_slice(const Value& this_value, std::span<const Value> args);
NativeResult string_code_point_at(const Value& this_value, std::span<const Value> args);
NativeResult string_index_of(const Value& this_value, std::span<const Value> args);
NativeResult string_last_index_of(const Value& this_value, std::span<const Value> args);
NativeResult string_includes(const Value& this_value, std::span<const Value> args);
NativeResult string_starts_with(const Value& this_value, std::span<const Value> args);
NativeResult string_ends_with(const Value& this_value, std::span<const Value> args);
NativeResult string_search(const Value& this_value, std::span<const Value> args);
NativeResult string_match(const Value& this_value, std::span<const Value> args);
NativeResult string_match_all(const Value& this_value, std::span<const Value> args);
NativeResult string_split(const Value& this_value, std::span<const Value> args);
NativeResult string_locale_compare(const Value& this_value, std::span<const Value> args);
NativeResult string_pad_start(const Value& this_value, std::span<const Value> args);
NativeResult string_pad_end(const Value& this_value, std::span<const Value> args);
NativeResult string_repeat(const Value& this_value, std::span<const Value> args);
NativeResult string_concat(const Value& this_value, std::span<const Value> args);
NativeResult string_to_lower_case(const Value& this_value, std::span<const Value> args);
NativeResult string_trim_start(const Value& this_value, std::span<const Value> args);  // also trimLeft
NativeResult string_is_well_formed(const Value& this_value, std::span<const Value> args);
NativeResult string_to_well_formed(const Value& this_value, std::span<const Value> args);
NativeResult string_normalize(const Value& this_value, std::span<const Value> args);
// The legacy markup methods (anchor, big, ... sup) by name; nullptr for any other name.
NativeFn string_html_method(std::string_view name);
// String.raw and String.fromCodePoint.
NativeResult string_raw(const Value& this_value, std::span<const Value> args);
NativeResult string_from_code_point(const Value& this_value, std::span<const Value> args);
// new String(v): {__primitive__: text, __class__: "String"}.
NativeResult string_construct(const Value& this_value, std::span<const Value> args);

// The natives of the Number, BigInt and String members this library answers,
// by value kind ("Number", "BigInt", "String") and member name; null otherwise.
NativeFn text_library_native(std::string_view group, std::string_view name);

}  // namespace core_js::vm
