#pragma once
// ArrayBuffer, the twelve typed-array kinds and DataView (ECMAScript 25.1-25.3,
// 23.2), as plain objects over buffers of the byte store (core_js/bytes.h).
//
// A view is an ordinary object whose hidden own properties name its kind
// ("__ta"), its buffer, byte offset and length (none when it tracks a
// resizable buffer's length); its length, byteLength and byteOffset are
// getters that read them against the buffer as it is at that moment, so a
// view whose buffer was detached or shrunk below it reads as out of bounds.
// Element bytes are little-endian and need no alignment. Nothing here runs
// script: argument conversions are those of values that need none. The natives
// throw as the standard says (TypeError for a wrong receiver or an
// out-of-bounds view, RangeError for a bad index, offset or length).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core_js/builtins/bytes.h"
#include "core_js/values/value_repr.h"
#include "core_js/values/vm.h"

namespace core_js::typed_arrays {

using value_repr::NativeResult;

// The element kind, stored as one byte; None (12) means "not a view".
struct Kind {
  enum Code : std::uint8_t {
    Uint8, Int8, Uint8Clamped, Uint16, Int16, Uint32, Int32, Float32, Float64, BigInt64, BigUint64, Float16, None,
  };
  Code code = None;

  constexpr Kind() = default;
  constexpr Kind(Code c) : code(c) {}  // NOLINT: a kind is its code
  // The twelve constructor names map to 0-11, any other text to None.
  static Kind from_name(std::string_view name);
  // "Uint8Array", ...; "" for None.
  std::string_view name() const;
  // Element size in bytes; 0 for None.
  std::uint64_t size() const;
  bool is_bigint() const { return code == BigInt64 || code == BigUint64; }
  friend constexpr bool operator==(Kind a, Kind b) { return a.code == b.code; }
};

// What a view object says it is, against its buffer as it is now.
struct ViewParts {
  bytes::BufferId buffer = 0;
  std::uint64_t byte_offset = 0;
  Kind kind;  // None when the value is not a view
  // The elements it has now: 0 while it is out of bounds.
  std::uint64_t length = 0;
  bool tracking = false;       // its length follows a resizable buffer's
  bool out_of_bounds = false;  // its buffer is detached or shrunk below it
};

// A DataView object's description, against its buffer as it is now.
struct DataViewParts {
  bytes::BufferId buffer = 0;
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;  // 0 while out of bounds
  bool out_of_bounds = false;
};

// A reader over one view for engine code: kind None when the value is not a
// view or its buffer is unknown.
struct ViewReader {
  std::optional<bytes::SharedBytes> bytes;
  std::uint64_t byte_offset = 0;
  std::uint64_t length = 0;
  Kind kind;

  // What storing x in an element of the kind and reading it back gives (NaN for
  // the BigInt kinds).
  static double roundtrip(Kind kind, double x);
};

// A view pinned for engine code: holds its buffer in the table while it lives.
struct PinnedView {
  bytes::Pin pin;
  std::uint64_t byte_offset = 0;
  Kind kind;
  std::uint64_t length = 0;
};

// ---- globals ----
// Inserts ArrayBuffer, the twelve kinds and DataView, in that order.
void install(vm::Globals& globals);
// The constructor object of one of those thirteen names.
Value global_for(std::string_view name);

// ---- views ----
// Registers the bytes as a new buffer; its id.
bytes::BufferId new_buffer(bytes::ByteVector bytes);
// A view over a new ArrayBuffer object for the buffer.
Value make_view(Kind kind, bytes::BufferId buffer, std::uint64_t byte_offset, std::uint64_t length);
// A view whose `buffer` is the given ArrayBuffer object; without a length it
// tracks the (resizable) buffer's length.
Value make_view_on(Kind kind, const Value& buffer_object, bytes::BufferId buffer, std::uint64_t byte_offset,
                   std::optional<std::uint64_t> length);
// The kind a typed-array constructor makes; None for any other value.
Kind constructor_kind(const Value& ctor);
// %TypedArray%.of (23.2.2.2): a new view of the receiver constructor's kind
// holding the arguments.
NativeResult typed_array_of(const Value& this_value, std::span<const Value> args);
// The buffer id of an ArrayBuffer object (not a view or DataView).
std::optional<bytes::BufferId> array_buffer_id(const Value& v);
ViewParts view_parts(const Value& v);
// Whether v is a typed array whose buffer is detached (its length, byteLength
// and byteOffset then read 0).
bool over_detached_buffer(const Value& v);
// The typed-array constructor of a kind (`new Uint8Array(...)`).
NativeResult construct(Kind kind, std::span<const Value> args);
// The ArrayBuffer constructor and ArrayBuffer.isView.
NativeResult construct_array_buffer(const Value& this_value, std::span<const Value> args);
NativeResult is_view(const Value& this_value, std::span<const Value> args);
// ArrayBuffer.prototype.resize, transfer and transferToFixedLength.
NativeResult array_buffer_resize(const Value& this_value, std::span<const Value> args);
NativeResult array_buffer_transfer(const Value& this_value, std::span<const Value> args);
NativeResult array_buffer_transfer_to_fixed_length(const Value& this_value, std::span<const Value> args);
// detach(buffer): detaches an ArrayBuffer object's buffer (bytes::detach) and
// sets the object's byteLength to 0, as handing its contents away does; a
// TypeError for anything but an ArrayBuffer. The views over it then read
// nothing and their natives throw a TypeError.
NativeResult detach_array_buffer(const Value& this_value, std::span<const Value> args);
// The view natives.
NativeResult js_subarray(const Value& this_value, std::span<const Value> args);
NativeResult js_slice(const Value& this_value, std::span<const Value> args);
NativeResult js_set(const Value& this_value, std::span<const Value> args);
NativeResult js_fill(const Value& this_value, std::span<const Value> args);
// The Array-like natives of %TypedArray%.prototype that take no callback
// (typed_array_methods.cpp). Each throws a TypeError for a receiver that is not
// a view or whose buffer is detached.
NativeResult ta_join(const Value& this_value, std::span<const Value> args);
NativeResult ta_to_string(const Value& this_value, std::span<const Value> args);
NativeResult ta_to_locale_string(const Value& this_value, std::span<const Value> args);
NativeResult ta_index_of(const Value& this_value, std::span<const Value> args);
NativeResult ta_last_index_of(const Value& this_value, std::span<const Value> args);
NativeResult ta_includes(const Value& this_value, std::span<const Value> args);
NativeResult ta_at(const Value& this_value, std::span<const Value> args);
NativeResult ta_with(const Value& this_value, std::span<const Value> args);
NativeResult ta_reverse(const Value& this_value, std::span<const Value> args);
NativeResult ta_to_reversed(const Value& this_value, std::span<const Value> args);
NativeResult ta_copy_within(const Value& this_value, std::span<const Value> args);
NativeResult ta_values(const Value& this_value, std::span<const Value> args);
NativeResult ta_keys(const Value& this_value, std::span<const Value> args);
NativeResult ta_entries(const Value& this_value, std::span<const Value> args);
// A new view of the kind over a new buffer holding the values, each converted
// as an element write converts it (map, filter and toSorted build theirs so).
NativeResult view_from_values(Kind kind, std::vector<Value> values);
// The default order of a typed-array sort: ascending numbers (BigInts for the
// BigInt kinds), -0 before +0, NaN last.
bool sort_before(const Value& a, const Value& b);
// The elements of a view of a number kind in that default order, read from its
// bytes at once; nothing for the BigInt kinds or an unknown buffer.
std::optional<std::vector<Value>> sorted_default(const ViewParts& p);
// The elements of a view as values, for iteration: indexes below the view's
// length whose element lies inside the buffer. Nothing when v is not a view or
// its buffer is unknown.
std::optional<std::vector<Value>> view_values(const Value& v);
// The own enumerable properties of a view, as Object.keys, JSON, spread and
// for-in list them: its elements keyed "0" ... "n-1", then the properties
// script gave it (the fields the view keeps as properties are left out).
// Nothing when v is not a view.
std::optional<std::vector<value_repr::Prop>> view_own_entries(const Value& v);

// ---- element codec and element access ----
// The number kinds' element at the byte position; NaN when it does not fit
// (and always for the BigInt kinds).
double decode(Kind kind, std::span<const std::uint8_t> bytes, std::uint64_t pos);
// Writes the element when it fits; the BigInt kinds are never written here.
void encode(Kind kind, std::span<std::uint8_t> bytes, std::uint64_t pos, double x);
// The element conversion of the kind (ToNumber, or ToBigInt for the BigInt
// kinds, without script): the number or BigInt a store writes, or the error.
std::expected<Value, Value> element_value(Kind kind, const Value& v);
// Writes an element_value result when it fits.
void store_element(Kind kind, std::span<std::uint8_t> bytes, std::uint64_t pos, const Value& converted);
// IEEE 754 binary16 of a number, rounded to nearest, ties to even, and back.
std::uint16_t to_half(double x);
double from_half(std::uint16_t h);
// The element index a key names: a number, or a decimal number text, that is
// finite, integral and not negative.
std::optional<std::uint64_t> numeric_index(const Value& key);
// A cheap first test of a member name before numeric_index: only texts that
// start with a digit or a sign can name an element.
inline bool may_name_element(std::string_view name) {
  return !name.empty() && ((name[0] >= '0' && name[0] <= '9') || name[0] == '+' || name[0] == '-');
}
// The element read of receiver[key]: nothing when not handled (the caller goes
// on with ordinary property access).
std::optional<Value> index_get(const Value& receiver, const Value& key);
// The element write receiver[key] = value: false when not handled.
bool index_set(const Value& receiver, const Value& key, const Value& value);

// ---- host helpers ----
std::optional<PinnedView> view_pin(const Value& v);
ViewReader view_reader(const Value& v);
// A copy of the bytes of a binary input: a view's window, or a whole buffer.
std::optional<bytes::ByteVector> input_bytes(const Value& v);
// A new Float32Array over a new buffer holding the floats.
Value f32_view_over(std::span<const float> floats);

// ---- DataView ----
// A DataView over a new ArrayBuffer object for the buffer.
Value make_dataview(bytes::BufferId buffer, std::uint64_t byte_offset, std::uint64_t byte_length);
// A DataView whose `buffer` is the given ArrayBuffer object; without a length
// it tracks the (resizable) buffer's length.
Value make_dataview_on(const Value& buffer_object, std::uint64_t byte_offset, std::optional<std::uint64_t> byte_length);
std::optional<DataViewParts> dataview_parts(const Value& v);
NativeResult construct_dataview(const Value& this_value, std::span<const Value> args);
// A getter or setter chosen by width and type: widths 1, 2, 4 and 8; an
// 8-byte integer is a BigInt.
NativeResult dv_read(const Value& this_value, std::span<const Value> args, int width, bool is_signed, bool is_float);
NativeResult dv_write(const Value& this_value, std::span<const Value> args, int width, bool is_float);
// The getters and setters of DataView.prototype, one per element type.
NativeResult dv_get_i8(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_u8(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_i16(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_u16(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_i32(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_u32(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_f16(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_f32(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_f64(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_bi64(const Value& this_value, std::span<const Value> args);
NativeResult dv_get_bu64(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_i8(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_u8(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_i16(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_u16(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_i32(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_u32(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_f16(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_f32(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_f64(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_bi64(const Value& this_value, std::span<const Value> args);
NativeResult dv_set_bu64(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::typed_arrays
