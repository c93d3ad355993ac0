#include "core_media/vp8/transform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void idct4x4_scalar(std::int32_t* block) {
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

#if defined(__SSE2__)

namespace {

// The vector transform works in 16-bit lanes. With inputs within +-2048 no
// intermediate value leaves 16 bits (the largest, a1 + d1 + 4 of the second
// pass, stays below 30400), and the products are exact:
//   (x * 20091) >> 16 is the high half of x * 20091;
//   (x * 35468) >> 16 is the high half of x * (35468 - 65536), plus x.
constexpr std::int16_t IDCT_VECTOR_LIMIT = 2048;

inline __m128i mul_sin_16(__m128i x) {
    return _mm_add_epi16(_mm_mulhi_epi16(x, _mm_set1_epi16(static_cast<std::int16_t>(SIN_PI8_SQRT2 - 65536))), x);
}
inline __m128i mul_cos_16(__m128i x) {
    return _mm_add_epi16(_mm_mulhi_epi16(x, _mm_set1_epi16(static_cast<std::int16_t>(COS_PI8_SQRT2_MINUS1))), x);
}

// One pass over four vectors of four lanes (x0..x3: the inputs at the four
// positions along the pass), giving the four outputs in place.
inline void idct_pass(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i a1 = _mm_add_epi16(x0, x2);
    const __m128i b1 = _mm_sub_epi16(x0, x2);
    const __m128i c1 = _mm_sub_epi16(mul_sin_16(x1), mul_cos_16(x3));
    const __m128i d1 = _mm_add_epi16(mul_cos_16(x1), mul_sin_16(x3));
    x0 = _mm_add_epi16(a1, d1);
    x1 = _mm_add_epi16(b1, c1);
    x2 = _mm_sub_epi16(b1, c1);
    x3 = _mm_sub_epi16(a1, d1);
}

// Transposes the low four lanes of four vectors.
inline void transpose4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i t01 = _mm_unpacklo_epi16(x0, x1);  // x0[0] x1[0] x0[1] x1[1] ...
    const __m128i t23 = _mm_unpacklo_epi16(x2, x3);
    const __m128i lo = _mm_unpacklo_epi32(t01, t23);  // columns 0 and 1
    const __m128i hi = _mm_unpackhi_epi32(t01, t23);  // columns 2 and 3
    x0 = lo;
    x1 = _mm_srli_si128(lo, 8);
    x2 = hi;
    x3 = _mm_srli_si128(hi, 8);
}

inline void store_row_pair(std::int32_t* out, __m128i row_pair) {
    const __m128i sign = _mm_srai_epi16(row_pair, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(row_pair, sign));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(row_pair, sign));
}

}  // namespace

void idct4x4(std::int32_t* block) {
    const auto* in = reinterpret_cast<const __m128i*>(block);
    const __m128i rows01 = _mm_packs_epi32(_mm_loadu_si128(in), _mm_loadu_si128(in + 1));
    const __m128i rows23 = _mm_packs_epi32(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3));
    const __m128i high = _mm_set1_epi16(IDCT_VECTOR_LIMIT), low = _mm_set1_epi16(-IDCT_VECTOR_LIMIT);
    const __m128i outside = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(rows01, high), _mm_cmpgt_epi16(low, rows01)),
                                         _mm_or_si128(_mm_cmpgt_epi16(rows23, high), _mm_cmpgt_epi16(low, rows23)));
    if (_mm_movemask_epi8(outside) != 0) {
        idct4x4_scalar(block);
        return;
    }
    // The first pass runs down the columns: its vectors are the rows.
    __m128i x0 = rows01, x1 = _mm_srli_si128(rows01, 8), x2 = rows23, x3 = _mm_srli_si128(rows23, 8);
    idct_pass(x0, x1, x2, x3);
    // The second pass runs along the rows: its vectors are the columns.
    transpose4(x0, x1, x2, x3);
    idct_pass(x0, x1, x2, x3);
    const __m128i four = _mm_set1_epi16(4);
    x0 = _mm_srai_epi16(_mm_add_epi16(x0, four), 3);
    x1 = _mm_srai_epi16(_mm_add_epi16(x1, four), 3);
    x2 = _mm_srai_epi16(_mm_add_epi16(x2, four), 3);
    x3 = _mm_srai_epi16(_mm_add_epi16(x3, four), 3);
    // Vector k holds output column k; back to rows.
    transpose4(x0, x1, x2, x3);
    store_row_pair(block, _mm_unpacklo_epi64(x0, x1));
    store_row_pair(block + 8, _mm_unpacklo_epi64(x2, x3));
}

namespace {

// Transposes four vectors of four 32-bit lanes.
inline void transpose4x32(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i t0 = _mm_unpacklo_epi32(x0, x1), t1 = _mm_unpackhi_epi32(x0, x1);
    const __m128i t2 = _mm_unpacklo_epi32(x2, x3), t3 = _mm_unpackhi_epi32(x2, x3);
    x0 = _mm_unpacklo_epi64(t0, t2);
    x1 = _mm_unpackhi_epi64(t0, t2);
    x2 = _mm_unpacklo_epi64(t1, t3);
    x3 = _mm_unpackhi_epi64(t1, t3);
}

inline void iwht_pass(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i a1 = _mm_add_epi32(x0, x3), b1 = _mm_add_epi32(x1, x2);
    const __m128i c1 = _mm_sub_epi32(x1, x2), d1 = _mm_sub_epi32(x0, x3);
    x0 = _mm_add_epi32(a1, b1);
    x1 = _mm_add_epi32(c1, d1);
    x2 = _mm_sub_epi32(a1, b1);
    x3 = _mm_sub_epi32(d1, c1);
}

}  // namespace

// The Walsh-Hadamard transform adds and shifts alone: 32-bit lanes give the
// scalar integers for every input.
void iwht4x4(std::int32_t* block) {
    auto* io = reinterpret_cast<__m128i*>(block);
    // The first pass runs down the columns (vectors: the rows), the second
    // along the rows (vectors: the columns); both combine the same way.
    __m128i x0 = _mm_loadu_si128(io), x1 = _mm_loadu_si128(io + 1);
    __m128i x2 = _mm_loadu_si128(io + 2), x3 = _mm_loadu_si128(io + 3);
    iwht_pass(x0, x1, x2, x3);
    transpose4x32(x0, x1, x2, x3);
    iwht_pass(x0, x1, x2, x3);
    const __m128i three = _mm_set1_epi32(3);
    x0 = _mm_srai_epi32(_mm_add_epi32(x0, three), 3);
    x1 = _mm_srai_epi32(_mm_add_epi32(x1, three), 3);
    x2 = _mm_srai_epi32(_mm_add_epi32(x2, three), 3);
    x3 = _mm_srai_epi32(_mm_add_epi32(x3, three), 3);
    transpose4x32(x0, x1, x2, x3);
    _mm_storeu_si128(io, x0);
    _mm_storeu_si128(io + 1, x1);
    _mm_storeu_si128(io + 2, x2);
    _mm_storeu_si128(io + 3, x3);
}

#else

void idct4x4(std::int32_t* block) { idct4x4_scalar(block); }
void iwht4x4(std::int32_t* block) { iwht4x4_scalar(block); }

#endif

void iwht4x4_scalar(std::int32_t* block) {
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
