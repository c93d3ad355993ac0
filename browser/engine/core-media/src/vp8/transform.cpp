#include "core_media/vp8/transform.h"

namespace core_media::vp8::transform {

namespace {

constexpr std::int64_t COS_PI8_SQRT2_MINUS1 = 20091;
constexpr std::int64_t SIN_PI8_SQRT2 = 35468;

// The multiplications are done in 64 bits: corrupt streams can carry
// coefficients whose products overflow 32 bits.
inline std::int32_t mul_sin(std::int32_t x) { return static_cast<std::int32_t>((x * SIN_PI8_SQRT2) >> 16); }
inline std::int32_t mul_cos(std::int32_t x) {
    return x + static_cast<std::int32_t>((x * COS_PI8_SQRT2_MINUS1) >> 16);
}

}  // namespace

void idct4x4(std::int32_t* block) {
    // A block with its DC coefficient alone (most blocks of a moderate
    // bitrate) gives (DC + 4) >> 3 everywhere, as both passes would.
    std::int32_t rest = 0;
    for (int i = 1; i < 16; ++i) rest |= block[i];
    if (rest == 0) {
        const std::int32_t value = (block[0] + 4) >> 3;
        for (int i = 0; i < 16; ++i) block[i] = value;
        return;
    }
    std::int32_t tmp[16];
    for (int i = 0; i < 4; ++i) {
        std::int32_t a1 = block[i] + block[8 + i];
        std::int32_t b1 = block[i] - block[8 + i];
        std::int32_t c1 = mul_sin(block[4 + i]) - mul_cos(block[12 + i]);
        std::int32_t d1 = mul_cos(block[4 + i]) + mul_sin(block[12 + i]);
        tmp[i] = a1 + d1;
        tmp[12 + i] = a1 - d1;
        tmp[4 + i] = b1 + c1;
        tmp[8 + i] = b1 - c1;
    }
    for (int i = 0; i < 4; ++i) {
        const std::int32_t* r = tmp + 4 * i;
        std::int32_t a1 = r[0] + r[2];
        std::int32_t b1 = r[0] - r[2];
        std::int32_t c1 = mul_sin(r[1]) - mul_cos(r[3]);
        std::int32_t d1 = mul_cos(r[1]) + mul_sin(r[3]);
        block[4 * i + 0] = (a1 + d1 + 4) >> 3;
        block[4 * i + 3] = (a1 - d1 + 4) >> 3;
        block[4 * i + 1] = (b1 + c1 + 4) >> 3;
        block[4 * i + 2] = (b1 - c1 + 4) >> 3;
    }
}

void iwht4x4(std::int32_t* block) {
    std::int32_t tmp[16];
    for (int i = 0; i < 4; ++i) {
        std::int32_t a1 = block[i] + block[12 + i];
        std::int32_t b1 = block[4 + i] + block[8 + i];
        std::int32_t c1 = block[4 + i] - block[8 + i];
        std::int32_t d1 = block[i] - block[12 + i];
        tmp[i] = a1 + b1;
        tmp[4 + i] = c1 + d1;
        tmp[8 + i] = a1 - b1;
        tmp[12 + i] = d1 - c1;
    }
    for (int i = 0; i < 4; ++i) {
        const std::int32_t* r = tmp + 4 * i;
        std::int32_t a1 = r[0] + r[3];
        std::int32_t b1 = r[1] + r[2];
        std::int32_t c1 = r[1] - r[2];
        std::int32_t d1 = r[0] - r[3];
        block[4 * i + 0] = (a1 + b1 + 3) >> 3;
        block[4 * i + 1] = (c1 + d1 + 3) >> 3;
        block[4 * i + 2] = (a1 - b1 + 3) >> 3;
        block[4 * i + 3] = (d1 - c1 + 3) >> 3;
    }
}

}  // namespace core_media::vp8::transform
