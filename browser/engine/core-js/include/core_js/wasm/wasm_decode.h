#pragma once
// The binary decoder: version-1 WebAssembly bytes into a Module. Failures are
// messages beginning "wasm: "; the first one ends decoding.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core_js/wasm/wasm.h"

namespace core_js::wasm::decode {

template <class T>
using Result = std::expected<T, std::string>;

struct Limits {
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
};

// The input and a read position; every read is bounded by the whole input.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Result<std::uint8_t> byte();
  // Unsigned LEB128 kept to its low 32 bits (overlong forms are accepted).
  Result<std::uint32_t> u32();
  // Signed LEB128 of up to ten bytes.
  Result<std::int64_t> i64();
  // A length-prefixed UTF-8 name.
  Result<std::string> name();
  Result<ValType> val_type();
  // n raw bytes.
  Result<std::span<const std::uint8_t>> raw(std::uint64_t n);
  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

Result<Module> decode(std::span<const std::uint8_t> bytes);
// The instructions of a body from the reader's position up to `end`.
Result<Body> decode_body(Reader& r, std::size_t end);
// The result count of a block type (0 or 1).
Result<std::uint8_t> block_type(Reader& r);
Result<Limits> read_limits(Reader& r);
Result<std::int64_t> decode_const_expr(Reader& r);

}  // namespace core_js::wasm::decode
