#pragma once
// URL and URLSearchParams objects as scripts see them: plain objects whose
// methods are fresh natives held in own properties, with their state in own
// properties ("__spdata__" for the pair list). Parsing and serialising URLs is
// core_url's; this module turns script values into URL text and back.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// ---- URLSearchParams -------------------------------------------------------

// A new URLSearchParams object from an optional initial value: a query string,
// an array of pairs, another object carrying "__spdata__", or an ordinary
// object's own properties. Never fails.
Value make_search_params(const std::optional<Value>& init);
// The constructor native behind `URLSearchParams` (with and without `new`).
NativeResult search_params_construct(const Value& this_value, std::span<const Value> args);
// The form-urlencoded serialisation of a pair list (application/x-www-form-urlencoded).
std::string serialize_search_params(std::span<const Value> pairs);
// Stable sort of search-parameter entries by the string text of element 0.
void sort_search_params(std::vector<Value>& entries);

// ---- URL ----------------------------------------------------------------------

// The URL text of one script value: a string's text, "undefined" / "null", an
// object's non-null `href` member's text, else the value's own text form.
std::string url_string(const Value& v);
// A new URL object from the constructor's argument list, or the thrown
// TypeError "Invalid URL: " and the input text.
NativeResult make_url(std::span<const Value> args);
// The constructor native behind `URL` (with and without `new`); ignores `this`.
NativeResult url_construct(const Value& this_value, std::span<const Value> args);
// The text resolved against the thread's document URL; the empty text gives the
// document URL as stored, and text that cannot be resolved comes back unchanged.
std::string resolve_against_document(std::string_view text);

}  // namespace core_js::vm
