#include "core_js/builtins/array_like.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core_js/values/vm.h"
#include "builtins_internal.h"

namespace core_js::array_like {

namespace {

std::vector<Value> no_collection(const Value&) { return {}; }

CollectionQuery COLLECTION_QUERY = &no_collection;

Value refused() { return vm::exc("array method called on non-array"); }

Value too_long() { return vm::error_value("RangeError", "Invalid array length"); }

// Own properties "0" ... "n-1" of the list, undefined where missing; the first
// property with a key wins, as for any own read.
std::vector<Value> index_values(const value_repr::PropList& props, std::uint64_t n) {
  std::vector<Value> out(n);
  std::vector<bool> seen(n, false);
  for (const value_repr::Prop& p : props) {
    std::string_view key = p.first.view();
    if (!vm::is_canonical_index(key)) continue;
    std::uint64_t i = 0;
    std::from_chars(key.data(), key.data() + key.size(), i);
    if (i < n && !seen[i]) {
      out[i] = p.second;
      seen[i] = true;
    }
  }
  return out;
}

// The list of an object with an own finite, non-negative number `length`.
std::expected<ArrayRef, Value> borrow_array_like(const Value& object, double length) {
  const double n = std::trunc(length);  // the index conversion: 2.5 gives 2
  if (n > static_cast<double>(MAX_ARRAY_LIKE_LENGTH)) return std::unexpected(too_long());
  return vm::guard_allocation("Invalid array length", [&]() -> std::expected<ArrayRef, Value> {
    auto props = object.props().borrow();
    return ArrayRef(ArrayRc::make(index_values(*props, static_cast<std::uint64_t>(n))), object);
  });
}

}  // namespace

ArrayRef::ArrayRef(ArrayRc list, std::optional<Value> from) : elements(std::move(list)), source(std::move(from)) {}

ArrayRef::ArrayRef(ArrayRef&& o) noexcept
    : elements(std::move(o.elements)), source(std::exchange(o.source, std::nullopt)) {}

ArrayRef::~ArrayRef() {
  if (!source) return;
  auto list = elements.borrow();
  write_back(*source, *list);
}

void set_live_collection_query(CollectionQuery query) { COLLECTION_QUERY = query ? query : &no_collection; }

std::expected<ArrayRef, Value> array_ref(const Value& receiver) {
  if (receiver.is_array()) return ArrayRef(receiver.array_data(), std::nullopt);
  if (!receiver.is_object()) return std::unexpected(refused());
  std::optional<Value> length;
  {
    auto props = receiver.props().borrow();
    if (vm::has_own_key(&*props, "__htmlcollection__")) {
      return ArrayRef(ArrayRc::make(COLLECTION_QUERY(receiver)), std::nullopt);
    }
    length = vm::obj_get(*props, "length");
  }
  if (!length || !length->is_number()) return std::unexpected(refused());
  const double n = length->as_number();
  if (!std::isfinite(n) || n < 0) return std::unexpected(refused());  // -0 passes: it is not below 0
  return borrow_array_like(receiver, n);
}

std::optional<std::uint64_t> unsigned_key_value(std::string_view key) {
  if (!key.empty() && key[0] == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  for (char c : key)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(key.data(), key.data() + key.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

void write_back(const Value& object, std::span<const Value> elements) {
  const std::uint64_t m = elements.size();
  auto props = object.props().borrow_mut();
  // "0" ... "m-1" are set in place where the key exists, else appended.
  std::vector<bool> written(m, false);
  for (value_repr::Prop& p : *props) {
    std::string_view key = p.first.view();
    if (!vm::is_canonical_index(key)) continue;
    std::uint64_t i = 0;
    std::from_chars(key.data(), key.data() + key.size(), i);
    if (i < m && !written[i]) {
      p.second = elements[i];
      written[i] = true;
    }
  }
  for (std::uint64_t i = 0; i < m; ++i)
    if (!written[i]) props->emplace_back(value_repr::RcStr(std::to_string(i)), elements[i]);
  // Every index key of m or more goes ...
  std::erase_if(*props, [m](const value_repr::Prop& p) {
    auto v = unsigned_key_value(p.first.view());
    return v && *v >= m;
  });
  // ... and the length follows.
  vm::obj_set(*props, std::string_view("length"), Value::number(static_cast<double>(m)));
}

}  // namespace core_js::array_like
