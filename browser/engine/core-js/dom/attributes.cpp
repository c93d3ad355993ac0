// The natives of the attributes collection: entries by index and by name, read
// through the generic member read, so they work on any object with "length" and
// index members.
#include <algorithm>
#include <cmath>
#include <string>

#include "core_base/text.h"
#include "core_js/dom/core.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

// A count or index from a number: NaN and negatives give 0, fractions are cut,
// 2^64 and above saturate.
std::uint64_t saturating_index(double d) {
  if (std::isnan(d) || d <= 0) return 0;
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(d);
}

// One past the largest index whose member `v` can have: the element count of an
// array, the largest own index key of an object plus one; no bound otherwise.
// Entries past it read undefined, so the name search can stop there instead of
// counting up to a length a script made huge.
std::uint64_t index_bound(const Value& v) {
  if (v.is_array()) return v.array_data().borrow()->size();
  if (!v.is_object()) return UINT64_MAX;
  std::uint64_t bound = 0;
  for (const Prop& p : *v.props().borrow()) {
    const std::string_view key = p.first.view();
    if (!is_canonical_index(key)) continue;
    bound = std::max<std::uint64_t>(bound, std::stoull(std::string(key)) + 1);
  }
  return bound;
}

}  // namespace

NativeResult attributes_item(const Value& self, std::span<const Value> args) {
  const double i = args.empty() ? -1 : args[0].to_number();
  const double length = get_member(self, "length").to_number();
  if (!(i >= 0) || !(length > i)) return Value::null();
  return get_member(self, std::to_string(saturating_index(i)));
}

NativeResult attributes_get_named_item(const Value& self, std::span<const Value> args) {
  const std::string name = args.empty() ? std::string() : args[0].display_string();
  const std::uint64_t n = std::min(saturating_index(get_member(self, "length").to_number()), index_bound(self));
  for (std::uint64_t i = 0; i < n; ++i) {
    Value entry = get_member(self, std::to_string(i));
    if (core_base::eq_ignore_ascii_case(get_member(entry, "name").display_string(), name)) return entry;
  }
  return Value::null();
}

}  // namespace core_js::vm
