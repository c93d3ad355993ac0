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
  // Unsigned LEB128 of at most five bytes whose value fits in 32 bits.
  Result<std::uint32_t> u32();
  // Signed LEB128 of 64, 32 and 33 bits (at most ten, five and five bytes,
  // the unused bits of the last byte copies of the sign).
  Result<std::int64_t> i64();
  Result<std::int32_t> s32();
  Result<std::int64_t> s33();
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

// Decodes and validates: a module that decodes but does not type-check (or
// breaks another rule of a valid module) is refused like malformed bytes.
Result<Module> decode(std::span<const std::uint8_t> bytes);
// The operands of a numeric opcode (0x45 to 0xC4): how many, their type and
// the result's type.
struct NumSig {
  int n = 0;
  ValType in = ValType::I32, out = ValType::I32;
};
NumSig num_sig(std::uint8_t op);

// The validation of a decoded module: every function body type-checks and the
// indices, limits, constant expressions, exports and start function are valid.
Result<void> validate(const Module& m);
// The instructions of a body from the reader's position up to `end`.
Result<Body> decode_body(Reader& r, std::size_t end, const Module& m = Module{});
// A block type: no value, one result type, or a type index (its parameters
// and results from the module's type list).
struct BlockType {
  std::uint32_t params = 0;
  std::uint32_t results = 0;
  std::int64_t code = -1;  // as Body::block_types holds it
};
Result<BlockType> block_type(Reader& r, const Module& m);
Result<Limits> read_limits(Reader& r);
Result<ConstExpr> decode_const_expr(Reader& r);

}  // namespace core_js::wasm::decode
