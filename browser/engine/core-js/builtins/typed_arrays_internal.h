#pragma once
// What the typed-array and DataView files share.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"

namespace core_js::typed_arrays::detail {

// The first own property of each of the keys, read in one pass over the
// object's list (the value is an Object).
template <std::size_t N>
std::array<std::optional<Value>, N> own_fields(const Value& object, const std::array<std::string_view, N>& keys) {
  std::array<std::optional<Value>, N> found;
  const auto list = object.props().borrow();
  if (list->size() >= vm::KEY_INDEX_FROM) {
    for (std::size_t i = 0; i < N; ++i) {
      if (auto pos = vm::own_key_position(*list, keys[i])) found[i] = (*list)[*pos].second;
    }
    return found;
  }
  for (const auto& [key, value] : *list) {
    const std::string_view k = key.view();
    for (std::size_t i = 0; i < N; ++i) {
      if (!found[i] && k == keys[i]) {
        found[i] = value;
        break;
      }
    }
  }
  return found;
}

// How many whole elements of `unit` bytes a view from `byte_offset` holds in
// a buffer of `buffer_length` bytes: its stored length, or, when it tracks
// the buffer's length (stored nothing), as many as fit; nothing when the view
// is out of bounds (ECMAScript 10.4.5.12 IsTypedArrayOutOfBounds, 25.3.1.3
// IsViewOutOfBounds; a detached buffer is always out of bounds).
inline std::optional<std::uint64_t> live_length(const bytes::BufferState& s, std::uint64_t byte_offset,
                                                std::optional<std::uint64_t> stored, std::uint64_t unit) {
  if (s.detached || byte_offset > s.length) return std::nullopt;
  if (!stored) return (s.length - byte_offset) / unit;
  const auto bytes = bytes::checked_mul(*stored, unit);
  const auto end = bytes ? bytes::checked_add(byte_offset, *bytes) : std::nullopt;
  if (!end || *end > s.length) return std::nullopt;
  return *stored;
}

// The element at the byte position as a script value: a BigInt for the BigInt
// kinds (0n when it does not fit), else decode's number. No position (an
// overflowing one) reads as an element that does not fit.
Value element_at(Kind kind, std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> pos);

// The window a view or DataView takes over a buffer of `buffer_length` bytes
// from the constructor arguments (buffer, byteOffset, length): the offset is cut
// back to the buffer's end, the length counts whole units of `unit` bytes
// after it, at most the third argument when one is given and not undefined.
// No alignment check.
inline std::pair<std::uint64_t, std::uint64_t> window_args(std::uint64_t buffer_length, std::span<const Value> args,
                                                           std::uint64_t unit) {
  const std::uint64_t offset = args.size() > 1 ? std::min(buffer_length, bytes::to_index(args[1])) : 0;
  std::uint64_t length = (buffer_length - offset) / unit;
  if (args.size() > 2 && !args[2].is_undefined()) length = std::min(length, bytes::to_index(args[2]));
  return {offset, length};
}

inline value_repr::NativeResult type_error(std::string_view message) {
  return std::unexpected(vm::exc("TypeError: " + std::string(message)));
}
inline value_repr::NativeResult range_error(std::string_view message) {
  return std::unexpected(vm::exc("RangeError: " + std::string(message)));
}

// The TypeError of a native called over a detached buffer, as node words it:
// "Cannot perform {what} on a detached ArrayBuffer".
inline value_repr::NativeResult detached_error(std::string_view what) {
  return std::unexpected(vm::exc("TypeError: Cannot perform " + std::string(what) + " on a detached ArrayBuffer"));
}

}  // namespace core_js::typed_arrays::detail
