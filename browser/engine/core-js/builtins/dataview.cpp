// DataView (ECMAScript 25.3): numbers of a chosen width and byte order at any
// byte position of a buffer. Reads outside the view or its buffer give NaN and
// writes there are dropped; only a detached buffer throws (a TypeError).
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"
#include "typed_arrays_internal.h"

namespace core_js::typed_arrays {

namespace {

using bytes::to_index;

// Where `width` bytes at position p of the DataView lie in its buffer, checked
// against the view's byte length and the buffer; nothing when they do not fit.
struct Place {
  bytes::SharedBytes bytes;
  std::uint64_t pos = 0;
};

std::optional<Place> place(const Value& this_value, std::span<const Value> args, std::uint64_t width) {
  const auto d = dataview_parts(this_value);
  if (!d) return std::nullopt;
  const std::uint64_t p = args.empty() ? 0 : to_index(args[0]);
  const auto end = bytes::checked_add(p, width);
  if (!end || *end > d->byte_length) return std::nullopt;
  auto shared = bytes::find(d->buffer);
  if (!shared) return std::nullopt;
  const auto pos = bytes::checked_add(d->byte_offset, p);
  const auto buffer_end = pos ? bytes::checked_add(*pos, width) : std::nullopt;
  if (!buffer_end || *buffer_end > shared->borrow()->size()) return std::nullopt;
  return Place{std::move(*shared), *pos};
}

bool flag(std::span<const Value> args, std::size_t i) { return i < args.size() && args[i].truthy(); }

// The integer bits a DataView stores: infinities and NaN 0, 2^63 and above
// all bits set, otherwise the saturated signed 64-bit truncation.
std::uint64_t dataview_integer_bits(double x) {
  if (!std::isfinite(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes::saturating_int64(x));
}

double from_raw(std::uint64_t raw, int width, bool is_signed, bool is_float) {
  if (is_float) {
    if (width == 4) return std::bit_cast<float>(static_cast<std::uint32_t>(raw));
    return std::bit_cast<double>(raw);
  }
  if (!is_signed || width == 8) return static_cast<double>(raw);
  const int shift = 64 - 8 * width;
  return static_cast<double>(static_cast<std::int64_t>(raw << shift) >> shift);
}

Value accessor(value_repr::NativeFn f) { return Value::native(f); }

}  // namespace

namespace {

// The byteLength and byteOffset of a DataView over a buffer that its owner
// may detach (a WebAssembly memory): a TypeError once it is detached.
template <std::size_t FIELD>
NativeResult detachable_field(const Value& self, std::span<const Value>) {
  static constexpr std::string_view NAMES[] = {"byteLength", "byteOffset"};
  const auto d = dataview_parts(self);
  if (d && bytes::is_detached(d->buffer))
    return detail::detached_error("DataView.prototype." + std::string(NAMES[FIELD]));
  return vm::obj_get(self, NAMES[FIELD]).value_or(Value::number(0));
}

}  // namespace

Value make_dataview(bytes::BufferId buffer, std::uint64_t byte_offset, std::uint64_t byte_length) {
  Value view = vm::make_object(vm::BorrowedPairs{
      {"__dv", Value::boolean(true)},
      {"buffer", bytes::make_array_buffer_over(buffer, bytes::length_of(buffer).value_or(0))},
      {"byteOffset", Value::number(static_cast<double>(byte_offset))},
      {"byteLength", Value::number(static_cast<double>(byte_length))},
      {"getInt8", accessor(&dv_get_i8)},
      {"setInt8", accessor(&dv_set_i8)},
      {"getUint8", accessor(&dv_get_u8)},
      {"setUint8", accessor(&dv_set_i8)},
      {"getInt16", accessor(&dv_get_i16)},
      {"setInt16", accessor(&dv_set_i16)},
      {"getUint16", accessor(&dv_get_u16)},
      {"setUint16", accessor(&dv_set_i16)},
      {"getInt32", accessor(&dv_get_i32)},
      {"setInt32", accessor(&dv_set_i32)},
      {"getUint32", accessor(&dv_get_u32)},
      {"setUint32", accessor(&dv_set_i32)},
      {"getFloat32", accessor(&dv_get_f32)},
      {"setFloat32", accessor(&dv_set_f32)},
      {"getFloat64", accessor(&dv_get_f64)},
      {"setFloat64", accessor(&dv_set_f64)},
  });
  if (bytes::is_shared(buffer)) {
    auto props = view.props().borrow_mut();
    vm::obj_set(*props, std::string_view("__get_byteLength"), Value::native(&detachable_field<0>));
    vm::obj_set(*props, std::string_view("__get_byteOffset"), Value::native(&detachable_field<1>));
  }
  return view;
}

std::optional<DataViewParts> dataview_parts(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto [marker, buffer, offset, length] = detail::own_fields(v, {"__dv", "buffer", "byteOffset", "byteLength"});
  if (!marker || !buffer) return std::nullopt;
  const auto id = bytes::buffer_id_of(*buffer);
  if (!id) return std::nullopt;
  return DataViewParts{*id, offset ? to_index(*offset) : 0, length ? to_index(*length) : 0};
}

NativeResult construct_dataview(const Value&, std::span<const Value> args) {
  const Value first = args.empty() ? Value() : args[0];
  const auto id = bytes::buffer_id_of(first);
  if (!id) return make_dataview(new_buffer({}), 0, 0);
  if (bytes::is_detached(*id)) return detail::detached_error("DataView constructor");
  const auto [offset, length] = detail::window_args(bytes::length_of(*id).value_or(0), args, 1);
  return make_dataview(*id, offset, length);
}

namespace {

// "DataView.prototype.getInt8" and the like, for the detached buffer's error.
std::string method_name(bool is_get, int width, bool is_signed, bool is_float) {
  std::string name = is_get ? "DataView.prototype.get" : "DataView.prototype.set";
  name += is_float ? "Float" : is_signed ? "Int" : "Uint";
  return name + std::to_string(8 * width);
}

bool over_detached(const Value& this_value) {
  const auto d = dataview_parts(this_value);
  return d && bytes::is_detached(d->buffer);
}

}  // namespace

NativeResult dv_read(const Value& this_value, std::span<const Value> args, int width, bool is_signed, bool is_float) {
  if (over_detached(this_value)) return detail::detached_error(method_name(true, width, is_signed, is_float));
  const auto at = place(this_value, args, static_cast<std::uint64_t>(width));
  if (!at) return Value::number(std::numeric_limits<double>::quiet_NaN());
  const bool little = flag(args, 1);
  std::uint64_t raw = 0;
  {
    const auto b = at->bytes.borrow();
    for (int i = 0; i < width; ++i) {
      const std::uint64_t byte = (*b)[at->pos + static_cast<std::uint64_t>(i)];
      raw |= byte << (8 * (little ? i : width - 1 - i));
    }
  }
  return Value::number(from_raw(raw, width, is_signed, is_float));
}

NativeResult dv_write(const Value& this_value, std::span<const Value> args, int width, bool is_float) {
  const auto at = place(this_value, args, static_cast<std::uint64_t>(width));
  const double x = args.size() > 1 ? args[1].to_number() : std::numeric_limits<double>::quiet_NaN();
  const bool little = flag(args, 2);
  // setUint8 and the other unsigned setters share the signed ones' natives.
  if (over_detached(this_value)) return detail::detached_error(method_name(false, width, true, is_float));
  if (!at) return Value();
  std::uint64_t raw;
  if (is_float) raw = width == 4 ? std::bit_cast<std::uint32_t>(static_cast<float>(x)) : std::bit_cast<std::uint64_t>(x);
  else raw = dataview_integer_bits(x);
  auto b = at->bytes.borrow_mut();
  for (int i = 0; i < width; ++i)
    (*b)[at->pos + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(raw >> (8 * (little ? i : width - 1 - i)));
  return Value();
}

NativeResult dv_get_i8(const Value& t, std::span<const Value> a) { return dv_read(t, a, 1, true, false); }
NativeResult dv_get_u8(const Value& t, std::span<const Value> a) { return dv_read(t, a, 1, false, false); }
NativeResult dv_get_i16(const Value& t, std::span<const Value> a) { return dv_read(t, a, 2, true, false); }
NativeResult dv_get_u16(const Value& t, std::span<const Value> a) { return dv_read(t, a, 2, false, false); }
NativeResult dv_get_i32(const Value& t, std::span<const Value> a) { return dv_read(t, a, 4, true, false); }
NativeResult dv_get_u32(const Value& t, std::span<const Value> a) { return dv_read(t, a, 4, false, false); }
NativeResult dv_get_f32(const Value& t, std::span<const Value> a) { return dv_read(t, a, 4, true, true); }
NativeResult dv_get_f64(const Value& t, std::span<const Value> a) { return dv_read(t, a, 8, true, true); }
NativeResult dv_set_i8(const Value& t, std::span<const Value> a) { return dv_write(t, a, 1, false); }
NativeResult dv_set_i16(const Value& t, std::span<const Value> a) { return dv_write(t, a, 2, false); }
NativeResult dv_set_i32(const Value& t, std::span<const Value> a) { return dv_write(t, a, 4, false); }
NativeResult dv_set_f32(const Value& t, std::span<const Value> a) { return dv_write(t, a, 4, true); }
NativeResult dv_set_f64(const Value& t, std::span<const Value> a) { return dv_write(t, a, 8, true); }

}  // namespace core_js::typed_arrays
