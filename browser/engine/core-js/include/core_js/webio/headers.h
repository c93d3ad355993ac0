#pragma once
// Headers objects (Fetch Standard, 5.2): an ordered list of [name, value] pairs
// in the slot "__hdrs__", names lower-cased with full Unicode lower-casing,
// values stored as their text, unvalidated and uncombined. Every object carries
// fresh natives as own properties; `forEach` is the HeadersForEach intrinsic.
#include <optional>
#include <span>

#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// A new Headers object; an ordinary-object init adds its own properties (keys
// of two or more characters beginning with "__" and callable values skipped).
Value make_headers(const std::optional<Value>& init);
// Appends [lower-cased name text, value text]; with `replace` every entry of
// that name is removed first. Nothing happens when `headers` has no entry list.
void headers_set(const Value& headers, const Value& name, const Value& value, bool replace);
// The value of the first entry whose name matches; nothing when none does.
std::optional<Value> headers_get(const Value& headers, const Value& name);
// The constructor native behind `Headers`.
NativeResult headers_construct(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
