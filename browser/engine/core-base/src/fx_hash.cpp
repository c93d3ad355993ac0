#include "core_base/fx_hash.h"

#include <cstring>

namespace core_base {

void FxHasher::write_bytewise(const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
    mix(w);
  }
  if (i < len) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; i + k < len; ++k) w |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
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
