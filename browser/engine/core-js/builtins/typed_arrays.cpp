// ArrayBuffer and the typed-array views: recognising and making views, the
// constructors, the view natives (subarray, slice, set, fill) and the globals.
#include "core_js/builtins/typed_arrays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core_js/values/vm.h"
#include "typed_arrays_internal.h"

namespace core_js::typed_arrays {

namespace {

using bytes::ByteVector;
using bytes::to_index;

NativeResult allocation_failed() { return std::unexpected(vm::exc("RangeError: Array buffer allocation failed")); }

// A new zero-filled buffer of n elements of the kind, or nothing when it
// cannot be had.
std::optional<bytes::BufferId> zeroed_buffer(Kind kind, std::uint64_t n) {
  const auto size = bytes::checked_mul(n, kind.size());
  if (!size) return std::nullopt;
  auto zeros = bytes::zeroed(*size);
  if (!zeros) return std::nullopt;
  return new_buffer(std::move(*zeros));
}

// The argument at i, undefined when absent.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// a * b + c in 64 bits, saturating at the largest value on overflow.
std::uint64_t saturating_pos(std::uint64_t c, std::uint64_t a, std::uint64_t b) {
  const auto scaled = bytes::checked_mul(a, b);
  const auto sum = scaled ? bytes::checked_add(c, *scaled) : std::nullopt;
  return sum.value_or(std::numeric_limits<std::uint64_t>::max());
}

// How many elements from the view's start lie wholly inside its buffer.
std::uint64_t elements_in_buffer(const ViewParts& p, std::uint64_t buffer_length) {
  if (p.byte_offset >= buffer_length) return 0;
  return (buffer_length - p.byte_offset) / p.kind.size();
}

// A relative position against the length n: below 0 counts from the end (at
// least 0); NaN and numbers above n give n.
std::uint64_t relative(const Value& v, std::uint64_t n) {
  const double r = v.to_number();
  const double len = static_cast<double>(n);
  double p;
  if (r < 0) p = std::max(len + r, 0.0);
  else if (std::isnan(r) || r > len) p = len;
  else p = r;
  return std::min(to_index(p), n);
}

// The start and end arguments at i and i + 1 of subarray, slice and fill.
std::pair<std::uint64_t, std::uint64_t> range_args(std::span<const Value> args, std::size_t i, std::uint64_t n) {
  const std::uint64_t start = args.size() > i ? relative(args[i], n) : 0;
  const std::uint64_t end = args.size() > i + 1 ? relative(args[i + 1], n) : n;
  return {start, end};
}

// A view over a new buffer holding the array's elements.
NativeResult from_array(Kind kind, const Value& array) {
  const std::vector<Value> elements = *array.array_data().borrow();
  const auto id = zeroed_buffer(kind, elements.size());
  if (!id) return allocation_failed();
  const Value view = make_view(kind, *id, 0, elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) index_set(view, Value::number(static_cast<double>(i)), elements[i]);
  return view;
}

// A view of the kind sharing a buffer: offset cut back to the buffer's end,
// no alignment check.
NativeResult over_buffer(Kind kind, bytes::BufferId id, std::span<const Value> args) {
  if (bytes::is_detached(id)) return detail::detached_error("Construct");
  const auto [offset, length] = detail::window_args(bytes::length_of(id).value_or(0), args, kind.size());
  return make_view(kind, id, offset, length);
}

template <Kind::Code K>
NativeResult construct_kind(const Value&, std::span<const Value> args) {
  return construct(Kind(K), args);
}

constexpr value_repr::NativeFn CONSTRUCTORS[] = {
    &construct_kind<Kind::Uint8>,   &construct_kind<Kind::Int8>,     &construct_kind<Kind::Uint8Clamped>,
    &construct_kind<Kind::Uint16>,  &construct_kind<Kind::Int16>,    &construct_kind<Kind::Uint32>,
    &construct_kind<Kind::Int32>,   &construct_kind<Kind::Float32>,  &construct_kind<Kind::Float64>,
    &construct_kind<Kind::BigInt64>, &construct_kind<Kind::BigUint64>,
};

}  // namespace

std::array<std::optional<Value>, 4> detail::own_fields(const Value& object,
                                                       const std::array<std::string_view, 4>& keys) {
  std::array<std::optional<Value>, 4> found;
  const auto list = object.props().borrow();
  if (list->size() >= vm::KEY_INDEX_FROM) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (auto pos = vm::own_key_position(*list, keys[i])) found[i] = (*list)[*pos].second;
    }
    return found;
  }
  for (const auto& [key, value] : *list) {
    const std::string_view k = key.view();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!found[i] && k == keys[i]) {
        found[i] = value;
        break;
      }
    }
  }
  return found;
}

bytes::BufferId new_buffer(ByteVector bytes) { return bytes::store_bytes(std::move(bytes)); }

ViewParts view_parts(const Value& v) {
  if (!v.is_object()) return {};
  const auto [ta, offset, length, buffer] = detail::own_fields(v, {"__ta", "byteOffset", "length", "buffer"});
  if (!ta || !ta->is_str() || !buffer) return {};
  const Kind kind = Kind::from_name(ta->str().view());
  if (kind == Kind::None) return {};
  const auto id = bytes::buffer_id_of(*buffer);
  if (!id) return {};
  return ViewParts{*id, offset ? to_index(*offset) : 0, kind, length ? to_index(*length) : 0};
}

bool over_detached_buffer(const Value& v) {
  const ViewParts p = view_parts(v);
  return p.kind != Kind::None && bytes::is_detached(p.buffer);
}

namespace {

// The length, byteLength and byteOffset of a view over a buffer that its
// owner may detach: the stored field, or 0 once the buffer is detached.
template <std::size_t FIELD>
NativeResult detachable_view_field(const Value& self, std::span<const Value>) {
  static constexpr std::string_view NAMES[] = {"length", "byteLength", "byteOffset"};
  if (over_detached_buffer(self)) return Value::number(0);
  return vm::obj_get(self, NAMES[FIELD]).value_or(Value::number(0));
}

}  // namespace

Value make_view(Kind kind, bytes::BufferId buffer, std::uint64_t byte_offset, std::uint64_t length) {
  const double size = static_cast<double>(kind.size());
  Value view = vm::make_object(vm::BorrowedPairs{
      {"__ta", Value::string(kind.name())},
      {"buffer", bytes::make_array_buffer_over(buffer, bytes::length_of(buffer).value_or(0))},
      {"byteOffset", Value::number(static_cast<double>(byte_offset))},
      {"byteLength", Value::number(static_cast<double>(length) * size)},
      {"length", Value::number(static_cast<double>(length))},
      {"BYTES_PER_ELEMENT", Value::number(size)},
      {"subarray", Value::native(&js_subarray)},
      {"slice", Value::native(&js_slice)},
      {"set", Value::native(&js_set)},
      {"fill", Value::native(&js_fill)},
  });
  // A WebAssembly memory's buffer is detached when the memory grows: the
  // view's sizes then read 0.
  if (bytes::is_shared(buffer)) {
    auto props = view.props().borrow_mut();
    vm::obj_set(*props, std::string_view("__get_length"), Value::native(&detachable_view_field<0>));
    vm::obj_set(*props, std::string_view("__get_byteLength"), Value::native(&detachable_view_field<1>));
    vm::obj_set(*props, std::string_view("__get_byteOffset"), Value::native(&detachable_view_field<2>));
  }
  return view;
}

NativeResult construct(Kind kind, std::span<const Value> args) {
  const Value a = arg(args, 0);
  if (const auto id = bytes::buffer_id_of(a)) {
    if (view_parts(a).kind == Kind::None) return over_buffer(kind, *id, args);
    // From a view: its window's bytes copied and reinterpreted.
    if (bytes::is_detached(*id)) return detail::detached_error("Construct");
    ByteVector copy = bytes::bytes_of(a).value_or(ByteVector{});
    const std::uint64_t length = copy.size() / kind.size();
    return make_view(kind, new_buffer(std::move(copy)), 0, length);
  }
  if (a.is_number()) {
    const std::uint64_t length = to_index(a.as_number());
    const auto id = zeroed_buffer(kind, length);
    if (!id) return allocation_failed();
    return make_view(kind, *id, 0, length);
  }
  if (a.is_array()) return from_array(kind, a);
  return make_view(kind, new_buffer({}), 0, 0);
}

NativeResult construct_array_buffer(const Value&, std::span<const Value> args) {
  auto zeros = bytes::zeroed(args.empty() ? 0 : to_index(args[0]));
  if (!zeros) return allocation_failed();
  return bytes::make_array_buffer(std::move(*zeros));
}

NativeResult detach_array_buffer(const Value&, std::span<const Value> args) {
  const Value buffer = arg(args, 0);
  const bool is_buffer = buffer.is_object() && view_parts(buffer).kind == Kind::None && !dataview_parts(buffer) &&
                         vm::obj_get(buffer, "__bytes_id").has_value();
  const auto id = is_buffer ? bytes::buffer_id_of(buffer) : std::nullopt;
  if (!id || !bytes::detach(*id)) return std::unexpected(vm::exc("TypeError: not an ArrayBuffer"));
  vm::obj_set(*buffer.props().borrow_mut(), std::string_view("byteLength"), Value::number(0));
  return Value();
}

NativeResult is_view(const Value&, std::span<const Value> args) {
  return Value::boolean(view_parts(arg(args, 0)).kind != Kind::None);
}

NativeResult js_subarray(const Value& this_value, std::span<const Value> args) {
  const ViewParts p = view_parts(this_value);
  if (p.kind == Kind::None) return Value();
  if (bytes::is_detached(p.buffer)) return detail::detached_error("Construct");
  const auto [start, end] = range_args(args, 0, p.length);
  return make_view(p.kind, p.buffer, saturating_pos(p.byte_offset, start, p.kind.size()), end > start ? end - start : 0);
}

NativeResult js_slice(const Value& this_value, std::span<const Value> args) {
  const ViewParts p = view_parts(this_value);
  if (p.kind == Kind::None) return Value();
  if (bytes::is_detached(p.buffer)) return detail::detached_error("%TypedArray%.prototype.slice");
  const auto [start, end_arg] = range_args(args, 0, p.length);
  const std::uint64_t end = std::max(end_arg, start);
  ByteVector copy;
  if (const auto shared = bytes::find(p.buffer)) {
    const auto b = shared->borrow();
    const std::uint64_t from = std::min<std::uint64_t>(saturating_pos(p.byte_offset, start, p.kind.size()), b->size());
    const std::uint64_t to = std::min<std::uint64_t>(saturating_pos(p.byte_offset, end, p.kind.size()), b->size());
    if (from < to) copy.assign(b->begin() + static_cast<std::ptrdiff_t>(from), b->begin() + static_cast<std::ptrdiff_t>(to));
  }
  return make_view(p.kind, new_buffer(std::move(copy)), 0, end - start);
}

NativeResult js_fill(const Value& this_value, std::span<const Value> args) {
  const ViewParts p = view_parts(this_value);
  if (p.kind == Kind::None) return Value();
  if (bytes::is_detached(p.buffer)) return detail::detached_error("%TypedArray%.prototype.fill");
  const double x = arg(args, 0).to_number();
  auto [start, end] = range_args(args, 1, p.length);
  const auto shared = bytes::find(p.buffer);
  if (!shared || p.kind.is_bigint()) return this_value;
  auto b = shared->borrow_mut();
  // Elements past the buffer's end are never written, so the loop stops there.
  end = std::min(end, elements_in_buffer(p, b->size()));
  for (std::uint64_t i = start; i < end; ++i) encode(p.kind, *b, p.byte_offset + i * p.kind.size(), x);
  return this_value;
}

NativeResult js_set(const Value& this_value, std::span<const Value> args) {
  const ViewParts p = view_parts(this_value);
  if (p.kind == Kind::None) return Value();
  if (bytes::is_detached(p.buffer)) return detail::detached_error("%TypedArray%.prototype.set");
  const std::uint64_t offset = args.size() > 1 ? to_index(args[1]) : 0;
  const auto target = bytes::find(p.buffer);
  if (!target || p.kind.is_bigint()) return Value();
  // Only values landing on elements inside the target's buffer change bytes;
  // the others are dropped, so they are not read either.
  const std::uint64_t limit = std::min(p.length, elements_in_buffer(p, target->borrow()->size()));
  const std::uint64_t room = offset >= limit ? 0 : limit - offset;
  std::vector<double> values;
  const Value source = arg(args, 0);
  if (const ViewParts s = view_parts(source); s.kind != Kind::None) {
    const auto shared = bytes::find(s.buffer);
    const ByteVector none;
    const std::uint64_t n = std::min(s.length, room);
    values.reserve(n);
    std::optional<core_base::Shared<ByteVector>::Ref> b;
    if (shared) b.emplace(shared->borrow());
    const std::span<const std::uint8_t> src = b ? std::span<const std::uint8_t>(**b) : std::span<const std::uint8_t>(none);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t pos = saturating_pos(s.byte_offset, i, s.kind.size());
      values.push_back(decode(s.kind, src, pos));
    }
  } else if (source.is_array()) {
    const auto elements = source.array_data().borrow();
    const std::uint64_t n = std::min<std::uint64_t>(elements->size(), room);
    for (std::uint64_t i = 0; i < n; ++i) values.push_back((*elements)[i].to_number());
  }
  auto b = target->borrow_mut();
  for (std::uint64_t i = 0; i < values.size(); ++i)
    encode(p.kind, *b, p.byte_offset + (offset + i) * p.kind.size(), values[i]);
  return Value();
}

std::optional<std::vector<Value>> view_values(const Value& v) {
  const ViewParts p = view_parts(v);
  if (p.kind == Kind::None) return std::nullopt;
  const auto shared = bytes::find(p.buffer);
  if (!shared) return std::nullopt;
  const auto b = shared->borrow();
  const std::uint64_t n = std::min(p.length, elements_in_buffer(p, b->size()));
  std::vector<Value> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(detail::element_at(p.kind, *b, p.byte_offset + i * p.kind.size()));
  return out;
}

std::optional<std::vector<value_repr::Prop>> view_own_entries(const Value& v) {
  if (view_parts(v).kind == Kind::None) return std::nullopt;
  std::vector<value_repr::Prop> out;
  if (auto values = view_values(v)) {
    out.reserve(values->size());
    for (std::size_t i = 0; i < values->size(); ++i)
      out.emplace_back(value_repr::RcStr(std::to_string(i)), std::move((*values)[i]));
  }
  // The fields make_view stores.
  static constexpr std::string_view FIELDS[] = {"__ta",   "buffer", "byteOffset", "byteLength", "length",
                                                "BYTES_PER_ELEMENT", "subarray", "slice", "set", "fill"};
  for (value_repr::Prop& p : vm::own_entries(v)) {
    if (std::find(std::begin(FIELDS), std::end(FIELDS), p.first.view()) == std::end(FIELDS)) out.push_back(std::move(p));
  }
  return out;
}

Value global_for(std::string_view name) {
  using vm::make_object;
  if (name == "ArrayBuffer")
    return make_object(vm::BorrowedPairs{{"__construct__", Value::native(&construct_array_buffer)},
                                         {"isView", Value::native(&is_view)}});
  if (name == "DataView") return make_object(vm::BorrowedPairs{{"__construct__", Value::native(&construct_dataview)}});
  const Kind kind = Kind::from_name(name);
  if (kind == Kind::None) value_repr::internal_error("typed_arrays::global_for of an unknown name");
  return make_object(vm::BorrowedPairs{{"__construct__", Value::native(CONSTRUCTORS[kind.code])},
                                       {"BYTES_PER_ELEMENT", Value::number(static_cast<double>(kind.size()))}});
}

void install(vm::Globals& globals) {
  globals.insert_or_assign(std::string("ArrayBuffer"), global_for("ArrayBuffer"));
  for (std::uint8_t i = 0; i < Kind::None; ++i) {
    const std::string_view name = Kind(static_cast<Kind::Code>(i)).name();
    globals.insert_or_assign(std::string(name), global_for(name));
  }
  globals.insert_or_assign(std::string("DataView"), global_for("DataView"));
}

}  // namespace core_js::typed_arrays
