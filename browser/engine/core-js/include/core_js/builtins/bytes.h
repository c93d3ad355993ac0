#pragma once
// The ArrayBuffer byte store: the per-thread table of shared byte buffers behind
// every ArrayBuffer, typed-array view and DataView, addressed by buffer id, and
// the operations through which code reads and writes script binary values.
//
// Ids count from 0 in every page session (reset) and are never reused inside
// one. A buffer stays in the table while something holds it: an ArrayBuffer
// object (directly, or as the `buffer` of a view or DataView) or a host `Pin`.
// Each ArrayBuffer object carries the buffer's keep-alive token beside its
// `__bytes_id`; when the last holder is gone the buffer leaves the table and its
// id reads as unknown from then on, like an id that never named a buffer.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <optional>
#include <span>
#include <vector>

#include "core_base/shared.h"
#include "core_js/values/value_repr.h"

namespace core_js::bytes {

using ByteVector = std::vector<std::uint8_t>;
// A buffer's bytes, shared by reference count and borrowed for one read or write.
using SharedBytes = core_base::Shared<ByteVector>;
using BufferId = std::uint64_t;

// The largest buffer a script may ask for: 2 GiB.
inline constexpr std::uint64_t MAX_BUFFER_BYTES = std::uint64_t{1} << 31;
// The message of the RangeError thrown for a buffer that cannot be had.
inline constexpr std::string_view ALLOCATION_FAILED = "Array buffer allocation failed";

// Index conversion of a number: truncated toward zero; NaN and negative numbers
// give 0, numbers at or above 2^64 give 2^64 - 1.
std::uint64_t to_index(double d);
// The same of a value's number conversion (runs no script).
std::uint64_t to_index(const Value& v);
// ToIndex (ECMAScript 7.1.22) of a value whose conversion runs no script:
// undefined and NaN give 0, fractions are truncated; a RangeError for an
// integer below 0 or above 2^53 - 1 (with the message given), a TypeError for
// a Symbol or a BigInt.
std::expected<std::uint64_t, Value> checked_index(const Value& v, std::string_view what);
// a + b and a * b, or nothing when the result does not fit 64 bits.
std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b);
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b);
// A number truncated toward zero to a signed 64-bit integer; NaN gives 0 and
// numbers beyond the range the nearest end of it.
std::int64_t saturating_int64(double d);

// A zero-filled byte vector of n bytes; nothing when n is above MAX_BUFFER_BYTES
// or the memory cannot be had.
std::optional<ByteVector> zeroed(std::uint64_t n);

// A host's hold on a buffer: while one exists the buffer stays in the table.
struct Pin {
  BufferId id = 0;
  Value token;  // the buffer's keep-alive token
  SharedBytes bytes;
};

// Registers the bytes (taken over, not copied) as a new buffer; returns its id.
BufferId store_bytes(ByteVector bytes);
// Registers bytes that another owner keeps (a WebAssembly memory) as a new
// buffer over the same storage: not copied, and not counted again toward the
// script heap. Returns its id.
BufferId store_shared(SharedBytes bytes);
// Detaches a buffer made by store_shared when it still shares `bytes`: the
// buffer lets go of the storage (the owner keeps it intact), its length reads 0
// and the natives over it throw a TypeError. False otherwise.
bool detach_shared(BufferId id, const SharedBytes& bytes);
// Whether the buffer was made by store_shared (its owner may detach it).
bool is_shared(BufferId id);
// The bytes of a live buffer, or nothing for a released or unknown id.
std::optional<SharedBytes> find(BufferId id);
// The current length of a live buffer.
std::optional<std::uint64_t> length_of(BufferId id);
// A hold on a live buffer.
std::optional<Pin> pin(BufferId id);
// Detaches a live buffer (its contents are handed away): its bytes are dropped,
// its length reads 0 from then on and the natives over it throw a TypeError.
// False for a released or unknown id.
bool detach(BufferId id);
// Whether the id names a live buffer that was detached.
bool is_detached(BufferId id);

// What a view needs to know of its buffer at one moment.
struct BufferState {
  std::uint64_t length = 0;
  std::uint64_t max_length = 0;  // the length for a fixed-length buffer
  bool detached = false;
  bool resizable = false;
};
// The state of a live buffer; nothing for a released or unknown id.
std::optional<BufferState> state_of(BufferId id);
// Makes a live buffer resizable up to max_length bytes (ECMAScript 25.1.3.1
// AllocateArrayBuffer with a maximum). False for an unknown id.
bool make_resizable(BufferId id, std::uint64_t max_length);
// Resizes a live, resizable, attached buffer in place: new bytes read 0. False
// when the buffer is none of those or new_length exceeds its maximum.
bool resize(BufferId id, std::uint64_t new_length);
// Empties the table; the next buffer gets id 0. Called when a page session starts.
void reset();
// Buffers in the table after dropping those no longer held (for tests and checks).
std::size_t live_buffers();
// Entries in the table as it stands, released buffers not yet dropped included.
std::size_t table_size();

// A new ArrayBuffer object over a new buffer holding the bytes (taken over).
Value make_array_buffer(ByteVector bytes);
// A new ArrayBuffer object naming the id; nothing is copied. `length` is
// unused (the object's byteLength, maxByteLength, resizable and detached are
// getters that read the table). Own properties in order: "__bytes_id",
// the getters, then the keep-alive token (hidden) when the id names a
// live buffer.
Value make_array_buffer_over(BufferId id, std::uint64_t length);

// A fresh copy of a binary value's bytes: an array's elements as bytes, an
// object's buffer by its numeric "__bytes_id", or the window of an object's
// "buffer" chain cut by "byteOffset" and "byteLength". Nothing for any other value.
std::optional<ByteVector> bytes_of(const Value& v);
// The buffer id at the end of a value's "__bytes_id" / "buffer" chain.
std::optional<BufferId> buffer_id_of(const Value& v);
// Writes the bytes into the destination at the offset; the number of bytes
// written. All or nothing on a buffer, cut to the window through a view.
std::uint64_t write_into(const Value& dest, std::uint64_t offset, std::span<const std::uint8_t> source);

// ArrayBuffer.prototype.slice (start, end): a new ArrayBuffer over a copy.
value_repr::NativeResult slice(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::bytes
