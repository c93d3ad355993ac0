#pragma once
// Fx hashing: a fast, non-cryptographic 64-bit hash for in-memory maps.
// The byte-level definition is fixed (the cascade probes maps with precomputed
// hashes), so it must not change:
//   write(bytes): each whole 8-byte little-endian word w mixes as
//     state = (rotl(state, 5) ^ w) * 0x517cc1b727220a95;
//   a 1..7 byte tail is zero-padded into one more word; then the byte count mixes.
//   A string key is write(bytes) followed by write({0xff}).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace core_base {

class FxHasher {
 public:
  static constexpr std::uint64_t SEED = 0x517cc1b727220a95ULL;

  void write(const void* data, std::size_t len);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u32(std::uint32_t v);
  void write_u64(std::uint64_t v);
  void write_usize(std::size_t v) { write_u64(static_cast<std::uint64_t>(v)); }
  // A string key: its bytes, then the terminator byte 0xff.
  void write_str(std::string_view s) {
    write(s);
    write_u8(0xff);
  }
  std::uint64_t finish() const { return state_; }

  static std::uint64_t hash_str(std::string_view s) {
    FxHasher h;
    h.write_str(s);
    return h.finish();
  }

 private:
  void mix(std::uint64_t word) {
    state_ = (((state_ << 5) | (state_ >> 59)) ^ word) * SEED;
  }
  std::uint64_t state_ = 0;
};

// Hash functor for string keys (transparent, so string_view lookups work).
struct FxStrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return FxHasher::hash_str(s); }
};
struct FxU64Hash {
  std::size_t operator()(std::uint64_t v) const {
    FxHasher h;
    h.write_u64(v);
    return h.finish();
  }
};

template <typename V>
using FxStringMap = std::unordered_map<std::string, V, FxStrHash, std::equal_to<>>;
using FxStringSet = std::unordered_set<std::string, FxStrHash, std::equal_to<>>;

}  // namespace core_base
