#include "core_base/fx_hash.h"

namespace core_base {

void FxHasher::write_u32(std::uint32_t v) {
  unsigned char b[4];
  for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
  write(b, 4);
}

void FxHasher::write_u64(std::uint64_t v) {
  unsigned char b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
  write(b, 8);
}

}  // namespace core_base
