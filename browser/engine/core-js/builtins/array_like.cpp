#include "core_js/builtins/array_like.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/array_props.h"
#include "core_js/values/vm.h"
#include "builtins_internal.h"

namespace core_js::array_like {

namespace {

std::vector<Value> no_collection(const Value&) { return {}; }

CollectionQuery COLLECTION_QUERY = &no_collection;

Value refused() { return vm::exc("TypeError: Array.prototype method called on null or undefined"); }

Value refused_proxy() { return vm::exc("TypeError: array method called on a proxy"); }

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

// The list of an object of `length` elements (already a whole number).
std::expected<ArrayRef, Value> borrow_array_like(const Value& object, double n, bool writes) {
  if (n > static_cast<double>(MAX_ARRAY_LIKE_LENGTH)) return std::unexpected(too_long());
  return vm::guard_allocation("Invalid array length", [&]() -> std::expected<ArrayRef, Value> {
    auto props = object.props().borrow();
    ArrayRc list = ArrayRc::make(index_values(*props, static_cast<std::uint64_t>(n)));
    return ArrayRef(std::move(list), writes ? std::optional<Value>(object) : std::nullopt);
  });
}

// ToLength of a `length` value: NaN and values up to 0 give 0, the rest are
// truncated. A symbol cannot become a number; nor can an object with its own
// valueOf or toString here, where no script runs.
std::expected<double, Value> to_length(const Value& length) {
  if (length.kind() == value_access::ValueKind::Symbol)
    return std::unexpected(vm::exc("TypeError: Cannot convert a Symbol value to a number"));
  if (length.is_object()) {
    auto props = length.props().borrow();
    if (vm::has_own_key(&*props, "valueOf") || vm::has_own_key(&*props, "toString"))
      return std::unexpected(vm::exc("TypeError: Cannot convert object to primitive value"));
  }
  const double n = length.is_number() ? length.as_number() : length.to_number();
  if (!(n > 0)) return 0.0;
  return std::trunc(std::min(n, 9007199254740991.0));
}

// The `length` of an object as a member read sees it: its own data property,
// its own native getter, else the first one up its prototype chain; undefined
// when there is none.
Value length_of(const Value& object) {
  std::optional<Value> length, getter;
  {
    auto props = object.props().borrow();
    length = vm::obj_get(*props, "length");
    if (!length) getter = vm::obj_get(*props, "__get_length");
  }
  if (length) return *length;
  if (getter && getter->has_tag(value_layout::TAG_NATIVE)) {
    if (auto r = getter->native_fn()(object, {})) return *r;
  }
  return vm::proto_chain_lookup(object, "length").value_or(Value());
}

// The code units of a text, one string each, as its indexes read them.
std::vector<Value> characters(std::string_view text) {
  std::vector<Value> out;
  for (char16_t u : text_units::to_units(text)) out.push_back(Value::string(text_units::from_units({&u, 1})));
  return out;
}

Value read_only_text() {
  return vm::exc("TypeError: Cannot assign to read only property 'length' of object '[object String]'");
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

bool is_live_collection(const Value& v) {
  return v.is_object() && vm::has_own_key(&*v.props().borrow(), "__htmlcollection__");
}

std::expected<ArrayRef, Value> array_ref(const Value& receiver, Access access) {
  if (receiver.is_array()) {
    // An array longer than its list has more holes than a list may hold.
    if (array_props::length(receiver.array_data()) > receiver.array_data().borrow()->size())
      return std::unexpected(too_long());
    return ArrayRef(receiver.array_data(), std::nullopt);
  }
  const bool writes = access == Access::Write;
  if (receiver.is_nullish()) return std::unexpected(refused());
  if (receiver.is_str()) {
    if (writes) return std::unexpected(read_only_text());
    return ArrayRef(ArrayRc::make(characters(receiver.str().view())), std::nullopt);
  }
  // Numbers, booleans, symbols and functions are array-likes of length 0.
  if (!receiver.is_object()) return ArrayRef(ArrayRc::make(), std::nullopt);
  if (is_live_collection(receiver)) return ArrayRef(ArrayRc::make(COLLECTION_QUERY(receiver)), std::nullopt);
  std::optional<Value> primitive;
  {
    auto props = receiver.props().borrow();
    // A proxy's length and elements come from its traps, which are script.
    if (vm::has_own_key(&*props, "__proxy_target__")) return std::unexpected(refused_proxy());
    primitive = vm::obj_get(*props, "__primitive__");
  }
  // A String object reads as its text, whose characters cannot be written.
  if (primitive && primitive->is_str()) {
    if (writes) return std::unexpected(read_only_text());
    return ArrayRef(ArrayRc::make(characters(primitive->str().view())), std::nullopt);
  }
  // A typed-array view lends its elements read from its bytes; a change is
  // written back to them.
  if (auto elements = typed_arrays::view_values(receiver))
    return ArrayRef(ArrayRc::make(std::move(*elements)), writes ? std::optional<Value>(receiver) : std::nullopt);
  auto n = to_length(length_of(receiver));
  if (!n) return std::unexpected(std::move(n.error()));
  return borrow_array_like(receiver, *n, writes);
}

bool has_length(const Value& v) {
  if (v.is_array() || v.is_str()) return true;
  if (!v.is_object()) return false;
  {
    auto props = v.props().borrow();
    if (vm::has_own_key(&*props, "__htmlcollection__") || vm::has_own_key(&*props, "length") ||
        vm::has_own_key(&*props, "__get_length"))
      return true;
    if (auto p = vm::obj_get(*props, "__primitive__"); p && p->is_str()) return true;
  }
  return vm::proto_chain_lookup(v, "length").has_value();
}

std::expected<std::vector<Value>, Value> list_from_array_like(const Value& v) {
  if (v.is_array()) return *v.array_data().borrow();
  if (!v.is_object()) return std::unexpected(vm::exc("TypeError: CreateListFromArrayLike called on non-object"));
  auto ref = array_ref(v, Access::Read);
  if (!ref) return std::unexpected(std::move(ref.error()));
  return *ref->elements.borrow();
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
  // A view keeps its length: its elements take the values, as element writes.
  if (typed_arrays::view_parts(object).kind != typed_arrays::Kind::None) {
    for (std::uint64_t i = 0; i < m; ++i) typed_arrays::index_set(object, Value::number(static_cast<double>(i)), elements[i]);
    return;
  }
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
  // An undefined element where the object had no key stays a hole, as the
  // borrowed list reads holes as undefined.
  for (std::uint64_t i = 0; i < m; ++i)
    if (!written[i] && !elements[i].is_undefined())
      props->emplace_back(value_repr::RcStr(std::to_string(i)), elements[i]);
  // Every index key of m or more goes ...
  std::erase_if(*props, [m](const value_repr::Prop& p) {
    auto v = unsigned_key_value(p.first.view());
    return v && *v >= m;
  });
  // ... and the length follows.
  vm::obj_set(*props, std::string_view("length"), Value::number(static_cast<double>(m)));
}

}  // namespace core_js::array_like
