#pragma once
// Fx hashing: a fast, non-cryptographic 64-bit hash for in-memory maps.
// The byte-level definition is fixed (the cascade probes maps with precomputed
// hashes), so it must not change:
//   write(bytes): each whole 8-byte little-endian word w mixes as
//     state = (rotl(state, 5) ^ w) * 0x517cc1b727220a95;
//   a 1..7 byte tail is zero-padded into one more word; then the byte count mixes.
//   A string key is write(bytes) followed by write({0xff}).
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace core_base {

class FxHasher {
 public:
  static constexpr std::uint64_t SEED = 0x517cc1b727220a95ULL;

  // Inline: property-name lookups hash a few short strings per call.
  void write(const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) mix(load_le8(p + i));
    if (i < len) mix(load_le_tail(p + i, len - i));
    mix(static_cast<std::uint64_t>(len));
  }
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t v) {
    mix(v);
    mix(1);
  }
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
  static std::uint64_t load_le8(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    return w;
  }
  // 1..7 bytes, zero-padded: two overlapping loads (the shared bytes agree).
  static std::uint64_t load_le_tail(const unsigned char* p, std::size_t n) {
    if (n >= 4) {
      const std::uint64_t lo = load_le4(p);
      const std::uint64_t hi = load_le4(p + n - 4);
      return lo | (hi << (8 * (n - 4)));
    }
    return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2)) |
           static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1));
  }
  static std::uint64_t load_le4(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    return w;
  }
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
