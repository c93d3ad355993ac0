// DataView (ECMAScript 25.3): numbers of a chosen width and byte order at any
// byte position of a buffer. GetViewValue and SetViewValue (25.3.1.5, 25.3.1.6)
// check in the standard's order: the receiver (TypeError), the index
// (ToIndex, RangeError), the value's conversion, then the buffer (TypeError
// when detached or out of bounds) and the range (RangeError).
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/bigint.h"
#include "core_js/values/vm.h"
#include "typed_arrays_internal.h"

namespace core_js::typed_arrays {

namespace {

// Reads and writes numbers in a buffer through view objects, and builds those objects. A view is a
// plain object with marker fields, and dataview_parts turns it back into buffer id, offset and
// current length each time, so a resized or detached buffer is noticed. The dv_get and dv_set
// natives are instances of two templates, get_value and set_value, which check the receiver,
// convert the arguments, and only then locate the bytes with position. Values pass through a
// 64-bit raw form, so byte order is handled in the loops and number format in from_raw and to_raw.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Used for a bad index and for an access past the view's end, so both give the same message.
// checked_index adds the "RangeError: " prefix itself; position has to add it by hand.
constexpr std::string_view OUTSIDE_VIEW = "Offset is outside the bounds of the DataView";

// The element types of the getters and setters.
enum class Type : std::uint8_t { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float16, Float32, Float64, BigInt64, BigUint64 };

// Constexpr because the templates below need the width at compile time. The default covers Float64
// and the two BigInt types, so a new narrower type needs its own case or it would count as 8
// bytes.
constexpr int width_of(Type t) {
  switch (t) {
    case Type::Int8:
    case Type::Uint8: return 1;
    case Type::Int16:
    case Type::Uint16:
    case Type::Float16: return 2;
    case Type::Int32:
    case Type::Uint32:
    case Type::Float32: return 4;
    default: return 8;
  }
}

// Indexed by the numeric value of Type, so the order must match the enumerators exactly.
constexpr std::string_view NAMES[] = {"Int8",    "Uint8",   "Int16",   "Uint16",    "Int32",    "Uint32",
                                      "Float16", "Float32", "Float64", "BigInt64",  "BigUint64"};

std::string method_name(bool is_get, Type t) {
  return std::string(is_get ? "DataView.prototype.get" : "DataView.prototype.set") +
         std::string(NAMES[static_cast<int>(t)]);
}

// The value of the raw bits (the bytes in little-endian order) as the type.
Value from_raw(std::uint64_t raw, Type t) {
  // get_value fills only the low bytes of raw and leaves the rest zero. The signed cases narrow
  // first so that the top bit becomes the sign: raw 0xFF is -1 as Int8 but 255 as Uint8.
  switch (t) {
    case Type::Int8: return Value::number(static_cast<std::int8_t>(raw));
    case Type::Int16: return Value::number(static_cast<std::int16_t>(raw));
    case Type::Int32: return Value::number(static_cast<std::int32_t>(raw));
    case Type::Uint8:
    case Type::Uint16:
    case Type::Uint32: return Value::number(static_cast<double>(raw));
    case Type::Float16: return Value::number(from_half(static_cast<std::uint16_t>(raw)));
    case Type::Float32: return Value::number(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
    case Type::Float64: return Value::number(std::bit_cast<double>(raw));
    // Going through int64_t extends the sign into the 128-bit value: all 64 bits set gives -1
    // here, and 18446744073709551615 in the unsigned case below.
    case Type::BigInt64: return Value::bigint(static_cast<__int128>(static_cast<std::int64_t>(raw)));
    case Type::BigUint64: return Value::bigint(static_cast<__int128>(raw));
  }
  return Value();
}

// The raw bits a converted value (a number, or a BigInt for the BigInt types) stores.
std::uint64_t to_raw(const Value& v, Type t) {
  switch (t) {
    case Type::Float16: return to_half(v.as_number());
    // Rounds the double to single precision before taking its bits, so a value such as 0.1 reads
    // back slightly changed.
    case Type::Float32: return std::bit_cast<std::uint32_t>(static_cast<float>(v.as_number()));
    case Type::Float64: return std::bit_cast<std::uint64_t>(v.as_number());
    case Type::BigInt64:
    case Type::BigUint64: return bigint::low_u64(v);
    default: {
      // ToInt32 and its narrower kin: modulo 2^32 of the truncated number.
      const double d = v.as_number();
      // NaN and the infinities store 0. They must leave here, since fmod of an infinity is NaN and
      // casting NaN to an integer is undefined.
      if (!std::isfinite(d)) return 0;
      const double m = std::fmod(std::trunc(d), 4294967296.0);
      // fmod keeps the sign of its input, so negatives are shifted up by 2^32: -1 becomes
      // 4294967295, or 0xFFFFFFFF. Narrower types need no further step because set_value stores
      // only the low bytes: 300 is 0x12C, and an 8-bit write keeps 0x2C, which is 44.
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m));
    }
  }
}

// The DataView receiver's parts, or the TypeError of the method.
std::expected<DataViewParts, Value> receiver(const Value& self, std::string_view method) {
  if (auto d = dataview_parts(self)) return *d;
  return std::unexpected(vm::exc("TypeError: Method " + std::string(method) + " called on incompatible receiver " +
                                 self.display_string()));
}

// The byte position in the buffer of `width` bytes at `index` of the view, after
// the buffer checks: TypeError when it is out of bounds, RangeError past the view.
std::expected<std::uint64_t, Value> position(const Value& self, std::uint64_t index, int width, std::string_view method) {
  // Reads the parts afresh instead of taking those from the receiver check, so a buffer detached
  // or shrunk while the arguments were being converted is caught here.
  const auto d = dataview_parts(self);
  if (!d || d->out_of_bounds) return std::unexpected(detail::detached_error(method).error());
  const auto end = bytes::checked_add(index, static_cast<std::uint64_t>(width));
  // The end may equal the length: in an 8-byte view a 4-byte access at index 4 ends at 8 and
  // passes, while index 5 ends at 9 and throws.
  if (!end || *end > d->byte_length) return std::unexpected(vm::exc("RangeError: " + std::string(OUTSIDE_VIEW)));
  return d->byte_offset + index;
}

template <Type T>
NativeResult get_value(const Value& self, std::span<const Value> args) {
  constexpr int WIDTH = width_of(T);
  const std::string method = method_name(true, T);
  const auto d = receiver(self, method);
  if (!d) return std::unexpected(d.error());
  // A missing index is undefined, which checked_index turns into 0, so a call without arguments
  // reads from the start of the view.
  const auto index = bytes::checked_index(arg(args, 0), OUTSIDE_VIEW);
  if (!index) return std::unexpected(index.error());
  // An omitted flag is falsy, so big-endian is the default.
  const bool little = arg(args, 1).truthy();
  const auto pos = position(self, *index, WIDTH, method);
  if (!pos) return std::unexpected(pos.error());
  const auto shared = bytes::find(d->buffer);
  // Still needed after position succeeded: dataview_parts reports a view as in bounds when its
  // buffer is no longer in the table, and this lookup is what catches that case.
  if (!shared) return detail::detached_error(method);
  const auto b = shared->borrow();
  std::uint64_t raw = 0;
  for (int i = 0; i < WIDTH; ++i) {
    // Widened to 64 bits before the shift, which reaches 56 for 8-byte types.
    const std::uint64_t byte = (*b)[*pos + static_cast<std::uint64_t>(i)];
    // Byte i lands at place i for little-endian and at the mirrored place for big-endian. The two
    // bytes 01 02 give 0x0102 (258) big-endian and 0x0201 (513) little-endian.
    raw |= byte << (8 * (little ? i : WIDTH - 1 - i));
  }
  return from_raw(raw, T);
}

template <Type T>
NativeResult set_value(const Value& self, std::span<const Value> args) {
  constexpr int WIDTH = width_of(T);
  constexpr bool BIG = T == Type::BigInt64 || T == Type::BigUint64;
  const std::string method = method_name(false, T);
  const auto d = receiver(self, method);
  if (!d) return std::unexpected(d.error());
  const auto index = bytes::checked_index(arg(args, 0), OUTSIDE_VIEW);
  if (!index) return std::unexpected(index.error());
  // Converted before the bounds check, so a failing conversion is reported even when the index is
  // also out of range. The non-BigInt types convert as Float64 to keep the full number; narrowing
  // to the element type is left to to_raw.
  const auto value = element_value(BIG ? Kind::BigInt64 : Kind::Float64, arg(args, 1));
  if (!value) return std::unexpected(value.error());
  const bool little = arg(args, 2).truthy();
  const auto pos = position(self, *index, WIDTH, method);
  if (!pos) return std::unexpected(pos.error());
  const auto shared = bytes::find(d->buffer);
  if (!shared) return detail::detached_error(method);
  const std::uint64_t raw = to_raw(*value, T);
  // Mutable access is taken only after the conversions and checks, so an error return leaves the
  // buffer untouched.
  auto b = shared->borrow_mut();
  // Mirrors the loop in get_value: 258 written as Uint16 is stored as 01 02 big-endian or 02 01
  // little-endian. The cast drops the bits above each byte.
  for (int i = 0; i < WIDTH; ++i)
    (*b)[*pos + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(raw >> (8 * (little ? i : WIDTH - 1 - i)));
  return Value();
}

// The byteLength and byteOffset getters every DataView keeps: a TypeError
// while it is out of bounds (its buffer detached or shrunk below it).
template <std::size_t FIELD>
NativeResult view_field(const Value& self, std::span<const Value>) {
  // Indexed by FIELD, in the order the final line of this function tests it: 0 is the length,
  // anything else the offset.
  static constexpr std::string_view FIELDS[] = {"byteLength", "byteOffset"};
  const auto d = dataview_parts(self);
  if (!d) return Value::number(0);
  if (d->out_of_bounds) return detail::detached_error("DataView.prototype." + std::string(FIELDS[FIELD]));
  return Value::number(static_cast<double>(FIELD == 0 ? d->byte_length : d->byte_offset));
}

}  // namespace

Value make_dataview(bytes::BufferId buffer, std::uint64_t byte_offset, std::uint64_t byte_length) {
  // Wraps the id in a new ArrayBuffer object, which also holds the buffer's keep-alive token. The
  // 0 has no effect, as make_array_buffer_over ignores its length argument. The resulting view has
  // a fixed length.
  return make_dataview_on(bytes::make_array_buffer_over(buffer, 0), byte_offset, byte_length);
}

// Does no range checks; construct_dataview makes them before calling. An absent byte_length asks
// for a view that follows its buffer's size.
Value make_dataview_on(const Value& buffer_object, std::uint64_t byte_offset, std::optional<std::uint64_t> byte_length) {
  vm::BorrowedPairs fields{
      {"__dv", Value::boolean(true)},
      {"buffer", buffer_object},
      {"__offset", Value::number(static_cast<double>(byte_offset))},
  };
  // Exactly one of the two fields is stored. dataview_parts relies on "__track" to tell a
  // following view from a fixed one.
  if (byte_length) fields.emplace_back("__byte_length", Value::number(static_cast<double>(*byte_length)));
  else fields.emplace_back("__track", Value::boolean(true));
  // The sizes at creation, for engine code that reads members without running
  // getters; script reads the getters below.
  const auto id = bytes::buffer_id_of(buffer_object);
  const std::uint64_t buffer_length = id ? bytes::length_of(*id).value_or(0) : 0;
  fields.emplace_back("byteOffset", Value::number(static_cast<double>(byte_offset)));
  // The min keeps the unsigned subtraction from wrapping: an offset of 6 in a 4-byte buffer gives
  // 0, not a huge length.
  fields.emplace_back("byteLength", Value::number(static_cast<double>(
                                        byte_length.value_or(buffer_length - std::min(byte_offset, buffer_length)))));
  fields.emplace_back("__get_byteLength", Value::native(&view_field<0>));
  fields.emplace_back("__get_byteOffset", Value::native(&view_field<1>));
  return vm::make_object(std::move(fields));
}

// Has two kinds of negative answer: nullopt means the value is no DataView at all, while
// out_of_bounds marks a real view whose bytes cannot be reached now. Callers throw different
// errors for the two.
std::optional<DataViewParts> dataview_parts(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  // The bindings match the field names by position, so both lists must change together.
  const auto [marker, buffer, offset, length, track] =
      detail::own_fields<5>(v, {"__dv", "buffer", "__offset", "__byte_length", "__track"});
  if (!marker || !buffer) return std::nullopt;
  const auto id = bytes::buffer_id_of(*buffer);
  if (!id) return std::nullopt;
  const std::uint64_t byte_offset = offset ? bytes::to_index(*offset) : 0;
  // An empty optional means the view tracks its buffer, which differs from a stored length of 0.
  const std::optional<std::uint64_t> stored =
      track ? std::nullopt : std::optional<std::uint64_t>(length ? bytes::to_index(*length) : 0);
  const auto state = bytes::state_of(*id);
  // With no table entry there is no size to compare against, so the stored values are returned
  // with the flag clear; get_value and set_value find the missing buffer on their own lookup.
  if (!state) return DataViewParts{*id, byte_offset, stored.value_or(0), false};
  const auto live = detail::live_length(*state, byte_offset, stored, 1);
  // No live length means the view no longer fits its buffer; it then reports length 0 with the
  // flag set.
  return DataViewParts{*id, byte_offset, live.value_or(0), !live};
}

// The DataView constructor (25.3.2.1): the buffer must be an ArrayBuffer; the
// offset and length are ToIndex'd, then checked against the buffer.
NativeResult construct_dataview(const Value&, std::span<const Value> args) {
  const Value buffer = arg(args, 0);
  const auto id = array_buffer_id(buffer);
  if (!id) return detail::type_error("First argument to DataView constructor must be an ArrayBuffer");
  // A missing offset counts as 0. The message quotes the argument as passed, since it is used when
  // no valid index came out of it.
  const auto offset = bytes::checked_index(arg(args, 1), "Start offset " + arg(args, 1).display_string() + " is outside the bounds of the buffer");
  if (!offset) return std::unexpected(offset.error());
  const bytes::BufferState state = bytes::state_of(*id).value_or(bytes::BufferState{});
  if (state.detached) return detail::detached_error("DataView constructor");
  // An offset equal to the length is allowed and gives an empty view at the buffer's end.
  if (*offset > state.length)
    return detail::range_error("Start offset " + std::to_string(*offset) + " is outside the bounds of the buffer");
  const Value length_arg = arg(args, 2);
  if (length_arg.is_undefined()) {
    // Without a length, a view on a resizable buffer follows later size changes, while one on a
    // fixed buffer gets the rest of it as a constant: 16 bytes from offset 4 leaves 12. The offset
    // check above keeps that subtraction from going below zero.
    if (state.resizable) return make_dataview_on(buffer, *offset, std::nullopt);
    return make_dataview_on(buffer, *offset, state.length - *offset);
  }
  const auto length = bytes::checked_index(length_arg, "Invalid DataView length " + length_arg.display_string());
  if (!length) return std::unexpected(length.error());
  const auto end = bytes::checked_add(*offset, *length);
  // In a 16-byte buffer, offset 4 with length 12 ends at 16 and passes; length 13 ends at 17 and
  // throws.
  if (!end || *end > state.length) return detail::range_error("Invalid DataView length " + std::to_string(*length));
  return make_dataview_on(buffer, *offset, *length);
}

// The templates are local to this file, so these wrappers give each instance a name and the plain
// native signature that other code can refer to.
NativeResult dv_get_i8(const Value& t, std::span<const Value> a) { return get_value<Type::Int8>(t, a); }
NativeResult dv_get_u8(const Value& t, std::span<const Value> a) { return get_value<Type::Uint8>(t, a); }
NativeResult dv_get_i16(const Value& t, std::span<const Value> a) { return get_value<Type::Int16>(t, a); }
NativeResult dv_get_u16(const Value& t, std::span<const Value> a) { return get_value<Type::Uint16>(t, a); }
NativeResult dv_get_i32(const Value& t, std::span<const Value> a) { return get_value<Type::Int32>(t, a); }
NativeResult dv_get_u32(const Value& t, std::span<const Value> a) { return get_value<Type::Uint32>(t, a); }
NativeResult dv_get_f16(const Value& t, std::span<const Value> a) { return get_value<Type::Float16>(t, a); }
NativeResult dv_get_f32(const Value& t, std::span<const Value> a) { return get_value<Type::Float32>(t, a); }
NativeResult dv_get_f64(const Value& t, std::span<const Value> a) { return get_value<Type::Float64>(t, a); }
NativeResult dv_get_bi64(const Value& t, std::span<const Value> a) { return get_value<Type::BigInt64>(t, a); }
NativeResult dv_get_bu64(const Value& t, std::span<const Value> a) { return get_value<Type::BigUint64>(t, a); }
NativeResult dv_set_i8(const Value& t, std::span<const Value> a) { return set_value<Type::Int8>(t, a); }
NativeResult dv_set_u8(const Value& t, std::span<const Value> a) { return set_value<Type::Uint8>(t, a); }
NativeResult dv_set_i16(const Value& t, std::span<const Value> a) { return set_value<Type::Int16>(t, a); }
NativeResult dv_set_u16(const Value& t, std::span<const Value> a) { return set_value<Type::Uint16>(t, a); }
NativeResult dv_set_i32(const Value& t, std::span<const Value> a) { return set_value<Type::Int32>(t, a); }
NativeResult dv_set_u32(const Value& t, std::span<const Value> a) { return set_value<Type::Uint32>(t, a); }
NativeResult dv_set_f16(const Value& t, std::span<const Value> a) { return set_value<Type::Float16>(t, a); }
NativeResult dv_set_f32(const Value& t, std::span<const Value> a) { return set_value<Type::Float32>(t, a); }
NativeResult dv_set_f64(const Value& t, std::span<const Value> a) { return set_value<Type::Float64>(t, a); }
NativeResult dv_set_bi64(const Value& t, std::span<const Value> a) { return set_value<Type::BigInt64>(t, a); }
NativeResult dv_set_bu64(const Value& t, std::span<const Value> a) { return set_value<Type::BigUint64>(t, a); }


// Picks a getter from a run-time width. is_float wins over is_signed, is ignored for width 1, and
// a width other than 1, 2 or 4 is read as 8 bytes. Non-float 8-byte reads return BigInts.
NativeResult dv_read(const Value& this_value, std::span<const Value> args, int width, bool is_signed, bool is_float) {
  switch (width) {
    case 1: return is_signed ? dv_get_i8(this_value, args) : dv_get_u8(this_value, args);
    case 2: return is_float ? dv_get_f16(this_value, args) : is_signed ? dv_get_i16(this_value, args) : dv_get_u16(this_value, args);
    case 4: return is_float ? dv_get_f32(this_value, args) : is_signed ? dv_get_i32(this_value, args) : dv_get_u32(this_value, args);
    default: return is_float ? dv_get_f64(this_value, args) : is_signed ? dv_get_bi64(this_value, args) : dv_get_bu64(this_value, args);
  }
}

// Takes no signedness because it does not change the stored bytes: -1 and 255 both write 0xFF at
// width 1. The non-float 8-byte case goes through the BigInt conversion, not the number one.
NativeResult dv_write(const Value& this_value, std::span<const Value> args, int width, bool is_float) {
  switch (width) {
    case 1: return dv_set_i8(this_value, args);
    case 2: return is_float ? dv_set_f16(this_value, args) : dv_set_i16(this_value, args);
    case 4: return is_float ? dv_set_f32(this_value, args) : dv_set_i32(this_value, args);
    default: return is_float ? dv_set_f64(this_value, args) : dv_set_bi64(this_value, args);
  }
}

}  // namespace core_js::typed_arrays
