#include "core_base/fx_hash.h"

#include <bit>
#include <cstring>

namespace core_base {

// Property names and selectors are hashed on every style lookup: whole
// little-endian words are loaded at once rather than assembled byte by byte
// (the same words, so the same hash).
void FxHasher::write(const void* data, std::size_t len) {
  static_assert(std::endian::native == std::endian::little, "the word loads assume a little-endian host");
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    mix(w);
  }
  if (i < len) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + i, len - i);
    mix(w);
  }
  mix(static_cast<std::uint64_t>(len));
}

void FxHasher::write_u32(std::uint32_t v) {
  mix(v);
  mix(4);
}

void FxHasher::write_u64(std::uint64_t v) {
  mix(v);
  mix(8);
}

}  // namespace core_base
