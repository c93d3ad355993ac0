// VP8 inverse transforms, bit-exact to RFC 6386 section 14.3 and 14.4.
#pragma once

#include <cstdint>

namespace core_media::vp8::transform {

// Inverse DCT of a 4x4 block (raster order) in place. Blocks whose values all
// lie within +-2048 (every block of an ordinary stream) take 16-bit vector
// arithmetic, which gives the same integers there; others the scalar one.
void idct4x4(std::int32_t* block);
// The scalar inverse DCT alone (any input; the reference for the vector one).
void idct4x4_scalar(std::int32_t* block);
// Inverse Walsh-Hadamard transform of the Y2 block in place (SSE2 32-bit
// lanes give the same integers for any input).
void iwht4x4(std::int32_t* block);
void iwht4x4_scalar(std::int32_t* block);

}  // namespace core_media::vp8::transform
