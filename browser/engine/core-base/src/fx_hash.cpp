#include "core_base/fx_hash.h"

namespace core_base {

// A 4- or 8-byte little-endian value is one whole word: the same as write() of its bytes.
void FxHasher::write_u32(std::uint32_t v) {
  mix(v);
  mix(4);
}

void FxHasher::write_u64(std::uint64_t v) {
  mix(v);
  mix(8);
}

}  // namespace core_base
