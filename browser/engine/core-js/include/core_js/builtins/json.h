#pragma once
// The engine's one JSON reader and writer, and the JSON string quoting other
// writers share. Neither runs script, except that the writer calls an object's
// own native `toJSON`.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// Arrays and objects nest at most this deep, in text read and in values written.
inline constexpr std::size_t JSON_MAX_DEPTH = 1000;

// JSON text to a value (ECMAScript 25.5.1 with the leniencies noted in the
// source); the error is a thrown SyntaxError. Objects are plain data: every key,
// "__proto__" and two-underscore keys included, is an ordinary own key.
NativeResult json_parse(std::string_view text);
// One value from `cursor` (leading white space allowed); the cursor ends just
// after it. `depth` counts the enclosing arrays and objects.
NativeResult json_parse_value(std::string_view text, std::size_t& cursor, std::size_t depth = 0);
// A string literal from its opening quote; the cursor ends after the closing one.
std::expected<std::string, Value> json_parse_string(std::string_view text, std::size_t& cursor);
// `literal` spelled exactly at the cursor gives `value`.
NativeResult json_parse_literal(std::string_view text, std::size_t& cursor, std::string_view literal, Value value);

// The text, escaped, between double quotes / without them.
std::string json_quote(std::string_view text);
std::string json_escape(std::string_view text);
void append_json_escaped(std::string& out, std::string_view text);

// The value written as JSON text at nesting `depth` with the indentation `gap`
// (at most 10 characters; empty for compact text). Nothing (std::nullopt) for
// values JSON cannot show. A value that contains itself gives a TypeError
// "Converting circular structure to JSON"; nesting beyond JSON_MAX_DEPTH a
// RangeError.
std::expected<std::optional<std::string>, Value> json_stringify_indent(const Value& value, std::string_view gap,
                                                                       std::size_t depth = 0);
// The value with every object reduced to the listed keys (a replacer array).
Value json_filter_keys(const Value& value, const std::vector<std::string>& keys);
// A plain object of the data members of a page-timing object.
Value plain_snapshot(const Value& value);

}  // namespace core_js::vm
