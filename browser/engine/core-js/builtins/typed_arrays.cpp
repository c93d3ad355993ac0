// ArrayBuffer and the typed-array views: recognising and making views, the
// constructors, the view natives (subarray, slice, set, fill) and the globals.
#include "core_js/builtins/typed_arrays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core_js/builtins/member_access.h"
#include "core_js/values/vm.h"
#include "typed_arrays_internal.h"

namespace core_js::typed_arrays {

namespace {

// The elements of view `s`, read by value (a copy: the target may share its buffer).
std::vector<Value> parts_values(const ViewParts& s) {
  std::vector<Value> values;
  values.reserve(s.length);
  if (const auto shared = bytes::find(s.buffer)) {
    const auto b = shared->borrow();
    for (std::uint64_t i = 0; i < s.length; ++i)
      values.push_back(detail::element_at(s.kind, *b, s.byte_offset + i * s.kind.size()));
  }
  return values;
}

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

// The number of a position argument (ToIntegerOrInfinity without script):
// a TypeError for a Symbol or a BigInt.
std::expected<double, Value> integer_arg(const Value& v) {
  if (v.kind() == value_access::ValueKind::Symbol || v.is_bigint())
    return std::unexpected(vm::exc("TypeError: Cannot convert a " + std::string(v.is_bigint() ? "BigInt" : "Symbol") +
                                   " value to a number"));
  const double d = v.to_number();
  return std::isnan(d) ? 0 : std::trunc(d);
}

// A relative position against the length n (ECMAScript 23.2.3's start and
// end arguments): below 0 counts from the end (at least 0), above n gives n.
// `absent` is the position an undefined argument stands for.
std::expected<std::uint64_t, Value> relative_arg(std::span<const Value> args, std::size_t i, std::uint64_t n,
                                                 std::uint64_t absent) {
  if (i >= args.size() || args[i].is_undefined()) return absent;
  auto r = integer_arg(args[i]);
  if (!r) return std::unexpected(r.error());
  const double len = static_cast<double>(n);
  if (*r < 0) return static_cast<std::uint64_t>(std::max(len + *r, 0.0));
  return static_cast<std::uint64_t>(std::min(*r, len));
}

// The receiver of a %TypedArray%.prototype method: its parts, or the
// TypeError for a value that is not a typed array.
std::expected<ViewParts, Value> view_receiver(const Value& self) {
  const ViewParts p = view_parts(self);
  if (p.kind == Kind::None) return std::unexpected(vm::exc("TypeError: this is not a typed array."));
  return p;
}

// ValidateTypedArray (23.2.4.4): the receiver's parts, or a TypeError when it
// is not a typed array or is out of bounds (detached included).
std::expected<ViewParts, Value> valid_receiver(const Value& self, std::string_view method) {
  auto p = view_receiver(self);
  if (p && p->out_of_bounds) {
    const std::string what = "%TypedArray%.prototype." + std::string(method);
    if (bytes::is_detached(p->buffer)) return std::unexpected(detail::detached_error(what).error());
    return std::unexpected(vm::exc("TypeError: Cannot perform " + what + " on an out of bounds TypedArray"));
  }
  return p;
}

// The values of an array-like source read as the element conversion of the
// kind reads them (ToNumber or ToBigInt), in index order; the first error.
std::expected<std::vector<Value>, Value> converted_values(Kind kind, const Value& source, std::uint64_t n) {
  std::vector<Value> out;
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    Value v = source.is_array() ? (*source.array_data().borrow())[i]
                                : vm::get_member(source, std::to_string(i));
    auto c = element_value(kind, v);
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(*c));
  }
  return out;
}

// The length of an array-like source: an array's, a string's, or a plain
// object's "length" member as a length (ToLength without script).
std::uint64_t source_length(const Value& source) {
  if (source.is_array()) return source.array_data().borrow()->size();
  if (!source.is_object() && !source.is_str()) return 0;
  const double d = vm::get_member(source, "length").to_number();
  if (!(d > 0)) return 0;
  return static_cast<std::uint64_t>(std::min(std::trunc(d), 9007199254740991.0));
}

// Writes converted values into the view from element `at` on; elements no
// longer inside the view's buffer are skipped.
void write_values(const Value& view, std::uint64_t at, std::span<const Value> values) {
  const ViewParts p = view_parts(view);
  const auto shared = bytes::find(p.buffer);
  if (!shared || p.out_of_bounds) return;
  auto b = shared->borrow_mut();
  for (std::uint64_t i = 0; i < values.size() && at + i < p.length; ++i)
    store_element(p.kind, *b, p.byte_offset + (at + i) * p.kind.size(), values[i]);
}

// A view of the kind over a new buffer holding an array-like's values.
NativeResult from_array_like(Kind kind, const Value& source) {
  const std::uint64_t n = source_length(source);
  auto values = converted_values(kind, source, n);
  if (!values) return std::unexpected(values.error());
  const auto id = zeroed_buffer(kind, n);
  if (!id) return allocation_failed();
  const Value view = make_view(kind, *id, 0, n);
  write_values(view, 0, *values);
  return view;
}

// The byte offset argument of a view over a buffer: a whole number of elements.
std::expected<std::uint64_t, Value> view_offset(Kind kind, std::span<const Value> args) {
  auto offset = bytes::checked_index(arg(args, 1), "Start offset " + arg(args, 1).display_string() + " is outside the bounds of the buffer");
  if (!offset) return offset;
  if (*offset % kind.size() != 0)
    return std::unexpected(vm::exc("RangeError: start offset of " + std::string(kind.name()) + " should be a multiple of " +
                                   std::to_string(kind.size())));
  return offset;
}

// InitializeTypedArrayFromArrayBuffer (23.2.5.1.3): a view of the kind on the
// buffer object itself, tracking its length when the buffer is resizable and
// no length is given.
NativeResult over_buffer(Kind kind, const Value& buffer, bytes::BufferId id, std::span<const Value> args) {
  auto offset = view_offset(kind, args);
  if (!offset) return std::unexpected(offset.error());
  std::optional<std::uint64_t> length;
  if (!arg(args, 2).is_undefined()) {
    auto n = bytes::checked_index(arg(args, 2), "Invalid typed array length: " + arg(args, 2).display_string());
    if (!n) return std::unexpected(n.error());
    length = *n;
  }
  const bytes::BufferState state = bytes::state_of(id).value_or(bytes::BufferState{});
  if (state.detached) return detail::detached_error("Construct");
  if (!length && state.resizable) {
    if (*offset > state.length)
      return detail::range_error("Start offset " + std::to_string(*offset) + " is outside the bounds of the buffer");
    return make_view_on(kind, buffer, id, *offset, std::nullopt);
  }
  if (!length) {
    if (state.length % kind.size() != 0)
      return detail::range_error("byte length of " + std::string(kind.name()) + " should be a multiple of " +
                                 std::to_string(kind.size()));
    if (*offset > state.length)
      return detail::range_error("Start offset " + std::to_string(*offset) + " is outside the bounds of the buffer");
    return make_view_on(kind, buffer, id, *offset, (state.length - *offset) / kind.size());
  }
  const auto byte_length = bytes::checked_mul(*length, kind.size());
  const auto end = byte_length ? bytes::checked_add(*offset, *byte_length) : std::nullopt;
  if (!end || *end > state.length) return detail::range_error("Invalid typed array length: " + std::to_string(*length));
  return make_view_on(kind, buffer, id, *offset, *length);
}

// InitializeTypedArrayFromTypedArray (23.2.5.1.2): a copy of the source's
// elements, converted to the kind.
NativeResult from_view(Kind kind, const ViewParts& s) {
  if (s.out_of_bounds) return detail::detached_error("Construct");
  if (s.kind.is_bigint() != kind.is_bigint())
    return detail::type_error("Cannot mix BigInt and other types, use explicit conversions");
  const auto id = zeroed_buffer(kind, s.length);
  if (!id) return allocation_failed();
  const Value view = make_view(kind, *id, 0, s.length);
  const std::vector<Value> values = parts_values(s);
  write_values(view, 0, values);
  return view;
}

template <Kind::Code K>
NativeResult construct_kind(const Value&, std::span<const Value> args) {
  return construct(Kind(K), args);
}

constexpr value_repr::NativeFn CONSTRUCTORS[] = {
    &construct_kind<Kind::Uint8>,   &construct_kind<Kind::Int8>,     &construct_kind<Kind::Uint8Clamped>,
    &construct_kind<Kind::Uint16>,  &construct_kind<Kind::Int16>,    &construct_kind<Kind::Uint32>,
    &construct_kind<Kind::Int32>,   &construct_kind<Kind::Float32>,  &construct_kind<Kind::Float64>,
    &construct_kind<Kind::BigInt64>, &construct_kind<Kind::BigUint64>, &construct_kind<Kind::Float16>,
};

// The length, byteLength and byteOffset getters every view keeps: 0 while the
// view is out of bounds (its buffer detached or shrunk below it).
template <std::size_t FIELD>
NativeResult view_field(const Value& self, std::span<const Value>) {
  const ViewParts p = view_parts(self);
  if (FIELD == 0) return Value::number(static_cast<double>(p.length));
  if (FIELD == 1) return Value::number(static_cast<double>(p.length * p.kind.size()));
  return Value::number(p.out_of_bounds ? 0 : static_cast<double>(p.byte_offset));
}

}  // namespace

bytes::BufferId new_buffer(ByteVector bytes) { return bytes::store_bytes(std::move(bytes)); }

ViewParts view_parts(const Value& v) {
  if (!v.is_object()) return {};
  const auto [ta, offset, length, buffer, track] =
      detail::own_fields<5>(v, {"__ta", "__offset", "__length", "buffer", "__track"});
  if (!ta || !ta->is_str() || !buffer) return {};
  const Kind kind = Kind::from_name(ta->str().view());
  if (kind == Kind::None) return {};
  const auto id = bytes::buffer_id_of(*buffer);
  if (!id) return {};
  const std::uint64_t byte_offset = offset ? to_index(*offset) : 0;
  const std::optional<std::uint64_t> stored =
      track ? std::nullopt : std::optional<std::uint64_t>(length ? to_index(*length) : 0);
  const auto state = bytes::state_of(*id);
  if (!state) return ViewParts{*id, byte_offset, kind, stored.value_or(0), track.has_value(), false};
  const auto live = detail::live_length(*state, byte_offset, stored, kind.size());
  return ViewParts{*id, byte_offset, kind, live.value_or(0), track.has_value(), !live};
}

bool over_detached_buffer(const Value& v) {
  const ViewParts p = view_parts(v);
  return p.kind != Kind::None && bytes::is_detached(p.buffer);
}

Value make_view(Kind kind, bytes::BufferId buffer, std::uint64_t byte_offset, std::uint64_t length) {
  return make_view_on(kind, bytes::make_array_buffer_over(buffer, 0), buffer, byte_offset, length);
}

Value make_view_on(Kind kind, const Value& buffer_object, bytes::BufferId buffer, std::uint64_t byte_offset,
                   std::optional<std::uint64_t> length) {
  const double size = static_cast<double>(kind.size());
  vm::BorrowedPairs fields{
      {"__ta", Value::string(kind.name())},
      {"buffer", buffer_object},
      {"__offset", Value::number(static_cast<double>(byte_offset))},
  };
  if (length) {
    fields.emplace_back("__byte_length", Value::number(static_cast<double>(*length) * size));
    fields.emplace_back("__length", Value::number(static_cast<double>(*length)));
  } else {
    fields.emplace_back("__track", Value::boolean(true));
  }
  // The sizes at creation, for engine code that reads members without running
  // getters; script reads the getters below.
  const double initial = static_cast<double>(length.value_or(
      (bytes::length_of(buffer).value_or(byte_offset) - std::min(byte_offset, bytes::length_of(buffer).value_or(0))) /
      kind.size()));
  fields.emplace_back("byteOffset", Value::number(static_cast<double>(byte_offset)));
  fields.emplace_back("byteLength", Value::number(initial * size));
  fields.emplace_back("length", Value::number(initial));
  fields.emplace_back("BYTES_PER_ELEMENT", Value::number(size));
  fields.emplace_back("subarray", Value::native(&js_subarray));
  fields.emplace_back("slice", Value::native(&js_slice));
  fields.emplace_back("set", Value::native(&js_set));
  fields.emplace_back("fill", Value::native(&js_fill));
  // The sizes are read live: the buffer may be detached or resized later.
  fields.emplace_back("__get_length", Value::native(&view_field<0>));
  fields.emplace_back("__get_byteLength", Value::native(&view_field<1>));
  fields.emplace_back("__get_byteOffset", Value::native(&view_field<2>));
  return vm::make_object(std::move(fields));
}

NativeResult construct(Kind kind, std::span<const Value> args) {
  const Value a = arg(args, 0);
  if (const auto id = array_buffer_id(a)) return over_buffer(kind, a, *id, args);
  if (const ViewParts s = view_parts(a); s.kind != Kind::None) return from_view(kind, s);
  if (a.is_array() || a.is_object()) return from_array_like(kind, a);
  auto length = bytes::checked_index(a, "Invalid typed array length: " + a.display_string());
  if (!length) return std::unexpected(length.error());
  const auto byte_length = bytes::checked_mul(*length, kind.size());
  if (!byte_length || *byte_length > bytes::MAX_BUFFER_BYTES)
    return detail::range_error("Invalid typed array length: " + std::to_string(*length));
  const auto id = zeroed_buffer(kind, *length);
  if (!id) return allocation_failed();
  return make_view(kind, *id, 0, *length);
}

Kind constructor_kind(const Value& ctor) {
  if (!ctor.is_object()) return Kind();
  const auto construct = vm::obj_get(ctor, "__construct__");
  if (!construct || construct->kind() != value_access::ValueKind::Native) return Kind();
  for (std::uint8_t i = 0; i < Kind::None; ++i)
    if (construct->native_fn() == CONSTRUCTORS[i]) return Kind(static_cast<Kind::Code>(i));
  return Kind();
}

NativeResult typed_array_of(const Value& this_value, std::span<const Value> args) {
  const Kind kind = constructor_kind(this_value);
  if (kind == Kind::None) return detail::type_error("this is not a typed array constructor");
  return from_array_like(kind, Value::array(std::vector<Value>(args.begin(), args.end())));
}

NativeResult detach_array_buffer(const Value&, std::span<const Value> args) {
  const auto id = array_buffer_id(arg(args, 0));
  if (!id || !bytes::detach(*id)) return std::unexpected(vm::exc("TypeError: not an ArrayBuffer"));
  return Value();
}

NativeResult is_view(const Value&, std::span<const Value> args) {
  const Value a = arg(args, 0);
  return Value::boolean(view_parts(a).kind != Kind::None || dataview_parts(a).has_value());
}

// %TypedArray%.prototype.subarray (23.2.3.30): a view of the same kind on the
// same buffer; it tracks the buffer's length when the receiver does and no
// end is given.
NativeResult js_subarray(const Value& this_value, std::span<const Value> args) {
  const auto p = view_receiver(this_value);
  if (!p) return std::unexpected(p.error());
  const auto start = relative_arg(args, 0, p->length, 0);
  if (!start) return std::unexpected(start.error());
  const auto end = relative_arg(args, 1, p->length, p->length);
  if (!end) return std::unexpected(end.error());
  const Value buffer = vm::obj_get(this_value, "buffer").value_or(Value());
  const std::uint64_t begin_offset = saturating_pos(p->byte_offset, *start, p->kind.size());
  const Value offset = Value::number(static_cast<double>(begin_offset));
  if (p->tracking && arg(args, 1).is_undefined()) return over_buffer(p->kind, buffer, p->buffer, std::array{buffer, offset});
  const Value count = Value::number(static_cast<double>(*end > *start ? *end - *start : 0));
  return over_buffer(p->kind, buffer, p->buffer, std::array{buffer, offset, count});
}

// %TypedArray%.prototype.slice (23.2.3.27): a copy of the elements from start
// to end in a new view of the kind.
NativeResult js_slice(const Value& this_value, std::span<const Value> args) {
  const auto p = valid_receiver(this_value, "slice");
  if (!p) return std::unexpected(p.error());
  const auto start = relative_arg(args, 0, p->length, 0);
  if (!start) return std::unexpected(start.error());
  const auto end = relative_arg(args, 1, p->length, p->length);
  if (!end) return std::unexpected(end.error());
  const std::uint64_t count = *end > *start ? *end - *start : 0;
  const auto id = zeroed_buffer(p->kind, count);
  if (!id) return allocation_failed();
  const Value result = make_view(p->kind, *id, 0, count);
  if (count == 0) return result;
  // The conversions may have detached or shrunk the receiver's buffer.
  const ViewParts now = view_parts(this_value);
  if (now.out_of_bounds) return detail::detached_error("%TypedArray%.prototype.slice");
  const std::uint64_t last = std::min(*end, now.length);
  const auto source = bytes::find(now.buffer);
  const auto target = bytes::find(*id);
  if (!source || !target || last <= *start) return result;
  const ByteVector copy = [&] {
    const auto b = source->borrow();
    const auto from = b->begin() + static_cast<std::ptrdiff_t>(now.byte_offset + *start * now.kind.size());
    return ByteVector(from, from + static_cast<std::ptrdiff_t>((last - *start) * now.kind.size()));
  }();
  auto t = target->borrow_mut();
  std::copy(copy.begin(), copy.end(), t->begin());
  return result;
}

// %TypedArray%.prototype.fill (23.2.3.10): the value converted once, then
// stored from start to end.
NativeResult js_fill(const Value& this_value, std::span<const Value> args) {
  const auto p = valid_receiver(this_value, "fill");
  if (!p) return std::unexpected(p.error());
  const auto value = element_value(p->kind, arg(args, 0));
  if (!value) return std::unexpected(value.error());
  const auto start = relative_arg(args, 1, p->length, 0);
  if (!start) return std::unexpected(start.error());
  const auto end = relative_arg(args, 2, p->length, p->length);
  if (!end) return std::unexpected(end.error());
  const ViewParts now = view_parts(this_value);
  if (now.out_of_bounds) return detail::detached_error("%TypedArray%.prototype.fill");
  const auto shared = bytes::find(now.buffer);
  if (!shared) return this_value;
  auto b = shared->borrow_mut();
  for (std::uint64_t i = *start; i < std::min(*end, now.length); ++i)
    store_element(now.kind, *b, now.byte_offset + i * now.kind.size(), *value);
  return this_value;
}

// %TypedArray%.prototype.set (23.2.3.26): the elements of a typed array or an
// array-like written from the offset on; a RangeError when they do not fit.
NativeResult js_set(const Value& this_value, std::span<const Value> args) {
  const auto p = view_receiver(this_value);
  if (!p) return std::unexpected(p.error());
  const auto offset = integer_arg(arg(args, 1));
  if (!offset) return std::unexpected(offset.error());
  if (*offset < 0) return detail::range_error("offset is out of bounds");
  const ViewParts target = view_parts(this_value);
  if (target.out_of_bounds) return detail::detached_error("%TypedArray%.prototype.set");
  const Value source = arg(args, 0);
  if (const ViewParts s = view_parts(source); s.kind != Kind::None) {
    if (s.out_of_bounds) return detail::detached_error("%TypedArray%.prototype.set");
    if (s.kind.is_bigint() != target.kind.is_bigint())
      return detail::type_error("Cannot mix BigInt and other types, use explicit conversions");
    if (static_cast<double>(s.length) + *offset > static_cast<double>(target.length))
      return detail::range_error("offset is out of bounds");
    const std::vector<Value> values = parts_values(s);
    write_values(this_value, static_cast<std::uint64_t>(*offset), values);
    return Value();
  }
  if (source.is_nullish()) return detail::type_error("Cannot convert undefined or null to object");
  const Value& object = source;
  const std::uint64_t n = source_length(object);
  if (static_cast<double>(n) + *offset > static_cast<double>(target.length))
    return detail::range_error("offset is out of bounds");
  // Each value is converted and stored before the next is read.
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto values = converted_values(target.kind, object, i + 1);
    if (!values) return std::unexpected(values.error());
    write_values(this_value, static_cast<std::uint64_t>(*offset) + i, std::span<const Value>(&values->back(), 1));
  }
  return Value();
}

std::optional<std::vector<Value>> view_values(const Value& v) {
  const ViewParts p = view_parts(v);
  if (p.kind == Kind::None || !bytes::find(p.buffer)) return std::nullopt;
  return parts_values(p);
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
  static constexpr std::string_view FIELDS[] = {"__ta",   "buffer", "__offset", "__byte_length", "__length",
                                                "byteOffset", "byteLength", "length",
                                                "BYTES_PER_ELEMENT", "subarray", "slice", "set", "fill",
                                                "__track"};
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
