// The ArrayBuffer constructor and the natives of ArrayBuffer.prototype that
// change a buffer: resize, transfer and transferToFixedLength (ECMAScript
// 25.1.4 - 25.1.6).
#include <algorithm>
#include <string>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/builtins/member_access.h"
#include "core_js/values/vm.h"
#include "typed_arrays_internal.h"

namespace core_js::typed_arrays {

namespace {

// Implements the script-visible ArrayBuffer constructor and the operations that resize a buffer or
// move its bytes into a new one. Each native checks its receiver or converts its arguments first
// and returns a failure as an error value. It then works through the bytes functions on a buffer
// id, which ties the script object to the stored bytes and their state. Both transfers run through
// copy_and_detach and differ in the Keep value and the method name they pass.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

using detail::range_error;
using detail::type_error;

// The maxByteLength option of `new ArrayBuffer(length, options)`: nothing when
// options is not an object or leaves it undefined.
std::expected<std::optional<std::uint64_t>, Value> max_byte_length_option(const Value& options) {
  if (!options.is_object()) return std::nullopt;
  const Value max = vm::get_member(options, "maxByteLength");
  if (max.is_undefined()) return std::nullopt;
  auto n = bytes::checked_index(max, "Invalid array buffer max length");
  if (!n) return std::unexpected(n.error());
  // Callers see three outcomes: an error to pass on, an empty optional meaning a fixed-length
  // buffer, or the maximum itself.
  return *n;
}

// A new ArrayBuffer object of `length` zero bytes, resizable up to `max` when given.
NativeResult new_array_buffer(std::uint64_t length, std::optional<std::uint64_t> max) {
  // Tested before any bytes are allocated. The length has no such test here; a length that cannot
  // be had shows up as zeroed returning nothing.
  if (max && *max > bytes::MAX_BUFFER_BYTES) return range_error("Invalid array buffer max length");
  auto zeros = bytes::zeroed(length);
  if (!zeros) return range_error(bytes::ALLOCATION_FAILED);
  const bytes::BufferId id = new_buffer(std::move(*zeros));
  if (max) bytes::make_resizable(id, *max);
  return bytes::make_array_buffer_over(id, length);
}

// The buffer id of an ArrayBuffer receiver, or the TypeError of `method`.
std::expected<bytes::BufferId, Value> buffer_receiver(const Value& self, std::string_view method) {
  if (const auto id = array_buffer_id(self)) return *id;
  return std::unexpected(vm::exc("TypeError: Method ArrayBuffer.prototype." + std::string(method) +
                                 " called on incompatible receiver " + self.display_string()));
}

// Whether a transfer hands a resizable buffer's maximum on to the new buffer or drops it.
enum class Keep : std::uint8_t { Resizability, FixedLength };

// ArrayBufferCopyAndDetach (25.1.3.3): the bytes move to a new buffer of the
// new length (cut or zero-filled) and the old one is detached.
NativeResult copy_and_detach(const Value& self, std::span<const Value> args, Keep keep, std::string_view method) {
  const auto id = buffer_receiver(self, method);
  if (!id) return std::unexpected(id.error());
  const bytes::BufferState state = bytes::state_of(*id).value_or(bytes::BufferState{});
  std::uint64_t new_length = state.detached ? 0 : state.length;
  if (!arg(args, 0).is_undefined()) {
    auto n = bytes::checked_index(arg(args, 0), "Invalid array buffer length");
    if (!n) return std::unexpected(n.error());
    new_length = *n;
  }
  // Comes after the length conversion, so an invalid length is reported ahead of a detached
  // buffer.
  if (state.detached) return detail::detached_error("ArrayBuffer.prototype." + std::string(method));
  const bool resizable = keep == Keep::Resizability && state.resizable;
  // The old maximum binds only when it is carried over. With 8 bytes and a maximum of 16,
  // transfer(32) is a RangeError, while transferToFixedLength(32) gives 32 bytes, the last 24 of
  // them zero.
  if (resizable && new_length > state.max_length) return range_error("Invalid array buffer length");
  // Allocated before the old buffer is touched, so a failure here leaves the receiver intact.
  auto moved = bytes::zeroed(new_length);
  if (!moved) return range_error(bytes::ALLOCATION_FAILED);
  // The block ends the borrow of the old bytes before detach runs on the same buffer.
  if (const auto shared = bytes::find(*id)) {
    const auto b = shared->borrow();
    std::copy_n(b->begin(), std::min<std::uint64_t>(new_length, b->size()), moved->begin());
  }
  bytes::detach(*id);
  const bytes::BufferId fresh = new_buffer(std::move(*moved));
  if (resizable) bytes::make_resizable(fresh, state.max_length);
  return bytes::make_array_buffer_over(fresh, new_length);
}

}  // namespace

std::optional<bytes::BufferId> array_buffer_id(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  // A number under __bytes_id is not enough: an object that also has __ta or __dv is refused, and
  // so is one that merely inherits the id, since own properties alone are read.
  const auto [id, ta, dv] = detail::own_fields<3>(v, {"__bytes_id", "__ta", "__dv"});
  if (!id || !id->is_number() || ta || dv) return std::nullopt;
  return bytes::to_index(*id);
}

NativeResult construct_array_buffer(const Value&, std::span<const Value> args) {
  // The length is converted before options is looked at, so its error wins when both are bad.
  auto length = bytes::checked_index(arg(args, 0), "Invalid array buffer length");
  if (!length) return std::unexpected(length.error());
  auto max = max_byte_length_option(arg(args, 1));
  if (!max) return std::unexpected(max.error());
  // The outer optional says whether a maximum was given. Length 8 with maximum 8 passes, length 8
  // with maximum 4 does not.
  if (*max && *length > **max) return range_error("Invalid array buffer max length");
  return new_array_buffer(*length, *max);
}

NativeResult array_buffer_resize(const Value& self, std::span<const Value> args) {
  const auto id = buffer_receiver(self, "resize");
  if (!id) return std::unexpected(id.error());
  const bytes::BufferState state = bytes::state_of(*id).value_or(bytes::BufferState{});
  // A fixed-length buffer is refused before the argument is converted, whatever that argument is.
  if (!state.resizable) return type_error("Method ArrayBuffer.prototype.resize called on incompatible receiver " +
                                          self.display_string());
  auto length = bytes::checked_index(arg(args, 0), "ArrayBuffer.prototype.resize: Invalid length parameter");
  if (!length) return std::unexpected(length.error());
  // Asked afresh instead of read from state, which was taken before the argument was converted.
  if (bytes::is_detached(*id)) return detail::detached_error("ArrayBuffer.prototype.resize");
  if (*length > state.max_length) return range_error("ArrayBuffer.prototype.resize: Invalid length parameter");
  if (!bytes::resize(*id, *length)) return range_error(bytes::ALLOCATION_FAILED);
  return Value();
}

NativeResult array_buffer_transfer(const Value& self, std::span<const Value> args) {
  return copy_and_detach(self, args, Keep::Resizability, "transfer");
}

NativeResult array_buffer_transfer_to_fixed_length(const Value& self, std::span<const Value> args) {
  return copy_and_detach(self, args, Keep::FixedLength, "transferToFixedLength");
}

}  // namespace core_js::typed_arrays
