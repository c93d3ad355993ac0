// VP8 intra prediction (RFC 6386 section 12), inter reconstruction and the
// write-back of a macroblock into the frame and the prediction borders.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core_media/vp8/decoder.h"

namespace core_media::vp8::decoder {

namespace {

inline std::uint8_t clamp_u8(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline std::uint8_t avg2(std::int32_t x, std::int32_t y) { return static_cast<std::uint8_t>((x + y + 1) >> 1); }
inline std::uint8_t avg3(std::int32_t x, std::int32_t y, std::int32_t z) {
    return static_cast<std::uint8_t>((x + 2 * y + z + 2) >> 2);
}

// Fills the whole-block area (rows 1..size, columns 1..size) of a workspace.
void predict_vpred(std::uint8_t* ws, std::size_t size, std::size_t stride) {
    for (std::size_t r = 1; r <= size; ++r) std::memcpy(ws + r * stride + 1, ws + 1, size);
}

void predict_hpred(std::uint8_t* ws, std::size_t size, std::size_t stride) {
    for (std::size_t r = 1; r <= size; ++r) std::memset(ws + r * stride + 1, ws[r * stride], size);
}

void predict_whole(std::uint8_t* ws, std::size_t size, std::size_t stride, std::uint8_t mode, bool above, bool left) {
    switch (mode) {
    case V_PRED: predict_vpred(ws, size, stride); break;
    case H_PRED: predict_hpred(ws, size, stride); break;
    case TM_PRED: predict_tmpred(ws, size, stride); break;
    default: predict_dcpred(ws, size, stride, above, left); break;
    }
}

#if defined(__SSE2__)
// Adds two rows of four 16-bit values to the four pixels at `p` and at
// `p + stride`; the sums saturate to 16 bits, then clamp to a byte.
inline void add_two_rows(std::uint8_t* p, std::size_t stride, __m128i values) {
    const __m128i zero = _mm_setzero_si128();
    std::int32_t top, bottom;
    std::memcpy(&top, p, 4);
    std::memcpy(&bottom, p + stride, 4);
    const __m128i pixels = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(top), _mm_cvtsi32_si128(bottom)), zero);
    const __m128i sum = _mm_packus_epi16(_mm_adds_epi16(pixels, values), zero);
    top = _mm_cvtsi128_si32(sum);
    bottom = _mm_cvtsi128_si32(_mm_srli_si128(sum, 4));
    std::memcpy(p, &top, 4);
    std::memcpy(p + stride, &bottom, 4);
}
#endif

}  // namespace

void add_residue(std::uint8_t* ws, const std::int32_t* residue, std::size_t stride, std::size_t row, std::size_t col) {
#if defined(__SSE2__)
    // Two rows at a time in 16-bit lanes. The residue saturates to 16 bits and
    // the sum saturates before it is clamped to a byte: every value past the
    // 16-bit range clamps to 0 or 255 as the exact sum would.
    for (std::size_t y = 0; y < 4; y += 2) {
        const __m128i r = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(residue + y * 4)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(residue + y * 4 + 4)));
        add_two_rows(ws + (row + y) * stride + col, stride, r);
    }
#else
    for (std::size_t y = 0; y < 4; ++y) {
        std::uint8_t* p = ws + (row + y) * stride + col;
        for (std::size_t x = 0; x < 4; ++x) p[x] = clamp_u8(p[x] + residue[y * 4 + x]);
    }
#endif
}

void add_dc_residue(std::uint8_t* at, std::int32_t value, std::size_t stride) {
#if defined(__SSE2__)
    // The value saturates to 16 bits, the sums too: past that range every
    // pixel clamps to 0 or 255 as the exact sum would.
    const __m128i v = _mm_set1_epi16(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
    add_two_rows(at, stride, v);
    add_two_rows(at + 2 * stride, stride, v);
#else
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 4; ++x) at[y * stride + x] = clamp_u8(at[y * stride + x] + value);
    }
#endif
}

void Vp8Decoder::add_block_residue(std::size_t block, std::uint8_t* at, std::size_t stride) const {
    if (transformed_blocks_ & (1u << block)) {
        add_residue(at, &coeffs_[block * 16], stride, 0, 0);
    } else {
        add_dc_residue(at, dc_residue_[block], stride);
    }
}

#if defined(__SSE2__)

namespace {

// Adds the one-value residues of a row of four (or two) blocks to their four
// pixel rows, 16 (or 8) pixels at a time; same saturation as add_dc_residue.
void add_dc_row(std::uint8_t* at, std::size_t stride, const std::int32_t* dc, std::size_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const auto* in = reinterpret_cast<const __m128i*>(dc);
    const __m128i values = _mm_packs_epi32(blocks == 4 ? _mm_loadu_si128(in) : _mm_loadl_epi64(in), zero);
    const __m128i pairs = _mm_unpacklo_epi16(values, values);
    const __m128i left = _mm_unpacklo_epi32(pairs, pairs), right = _mm_unpackhi_epi32(pairs, pairs);
    for (std::size_t y = 0; y < 4; ++y) {
        std::uint8_t* p = at + y * stride;
        if (blocks == 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(pixels, zero), left);
            const __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi8(pixels, zero), right);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
        } else {
            const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(pixels, zero), left);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, zero));
        }
    }
}

}  // namespace

#endif

// The residues of `blocks_per_row` x `rows` blocks from `first` (raster order)
// at `at`. A row of blocks without a transformed one is added as a whole.
void Vp8Decoder::add_residues(std::size_t first, std::size_t blocks_per_row, std::size_t rows, std::uint8_t* at,
                              std::size_t stride) const {
    const std::uint32_t row_mask = (1u << blocks_per_row) - 1;
    if (((nonzero_blocks_ >> first) & ((1u << (blocks_per_row * rows)) - 1)) == 0) return;  // no residue at all
    for (std::size_t r = 0; r < rows; ++r, at += 4 * stride) {
        const std::size_t b0 = first + r * blocks_per_row;
        const std::uint32_t used = (nonzero_blocks_ >> b0) & row_mask;
        if (used == 0) continue;
#if defined(__SSE2__)
        if (((transformed_blocks_ >> b0) & row_mask) == 0) {
            add_dc_row(at, stride, &dc_residue_[b0], blocks_per_row);
            continue;
        }
#endif
        for (std::size_t k = 0; k < blocks_per_row; ++k) {
            if (used & (1u << k)) add_block_residue(b0 + k, at + 4 * k, stride);
        }
    }
}

void predict_dcpred(std::uint8_t* ws, std::size_t size, std::size_t stride, bool above, bool left) {
    std::int32_t shift = size == 8 ? 2 : 3;
    std::int32_t sum = 0;
    if (above) {
        for (std::size_t i = 1; i <= size; ++i) sum += ws[i];
        shift += 1;
    }
    if (left) {
        for (std::size_t i = 1; i <= size; ++i) sum += ws[i * stride];
        shift += 1;
    }
    std::uint8_t value = 128;
    if (above || left) value = static_cast<std::uint8_t>((sum + (1 << (shift - 1))) >> shift);
    for (std::size_t r = 1; r <= size; ++r) std::memset(ws + r * stride + 1, value, size);
}

void predict_tmpred(std::uint8_t* ws, std::size_t size, std::size_t stride) {
    const std::int32_t p = ws[0];
    for (std::size_t r = 1; r <= size; ++r) {
        const std::int32_t l = ws[r * stride];
        for (std::size_t c = 1; c <= size; ++c) ws[r * stride + c] = clamp_u8(l + ws[c] - p);
    }
}

void predict_4x4(std::uint8_t* ws, std::size_t stride, std::size_t origin, std::uint8_t mode) {
    std::uint8_t* b = ws + origin;
    const std::uint8_t* above = b - stride;  // above[-1] is the above-left pixel
    const std::int32_t P = above[-1];
    std::int32_t A[8], L[4];
    for (int i = 0; i < 8; ++i) A[i] = above[i];
    for (int i = 0; i < 4; ++i) L[i] = b[i * stride - 1];
    // Edge pixels: left column bottom to top, above-left, above, above-right.
    const std::int32_t E[13] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7]};
    auto at = [&](int r, int c) -> std::uint8_t& { return b[r * stride + c]; };
    switch (mode) {
    case B_DC_PRED: {
        std::int32_t v = 4;
        for (int i = 0; i < 4; ++i) v += A[i] + L[i];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) at(r, c) = static_cast<std::uint8_t>(v >> 3);
        break;
    }
    case B_TM_PRED:
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) at(r, c) = clamp_u8(L[r] + A[c] - P);
        break;
    case B_VE_PRED:
        for (int c = 0; c < 4; ++c) {
            std::uint8_t v = avg3(c == 0 ? P : A[c - 1], A[c], A[c + 1]);
            for (int r = 0; r < 4; ++r) at(r, c) = v;
        }
        break;
    case B_HE_PRED: {
        std::uint8_t rows[4] = {avg3(P, L[0], L[1]), avg3(L[0], L[1], L[2]), avg3(L[1], L[2], L[3]),
                                avg3(L[2], L[3], L[3])};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) at(r, c) = rows[r];
        break;
    }
    case B_LD_PRED:
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                int i = r + c;
                at(r, c) = i == 6 ? avg3(A[6], A[7], A[7]) : avg3(A[i], A[i + 1], A[i + 2]);
            }
        break;
    case B_RD_PRED:
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) at(r, c) = avg3(E[3 - r + c], E[4 - r + c], E[5 - r + c]);
        break;
    case B_VR_PRED:
        at(3, 0) = avg3(E[1], E[2], E[3]);
        at(2, 0) = avg3(E[2], E[3], E[4]);
        at(3, 1) = at(1, 0) = avg3(E[3], E[4], E[5]);
        at(2, 1) = at(0, 0) = avg2(E[4], E[5]);
        at(3, 2) = at(1, 1) = avg3(E[4], E[5], E[6]);
        at(2, 2) = at(0, 1) = avg2(E[5], E[6]);
        at(3, 3) = at(1, 2) = avg3(E[5], E[6], E[7]);
        at(2, 3) = at(0, 2) = avg2(E[6], E[7]);
        at(1, 3) = avg3(E[6], E[7], E[8]);
        at(0, 3) = avg2(E[7], E[8]);
        break;
    case B_VL_PRED:
        at(0, 0) = avg2(A[0], A[1]);
        at(1, 0) = avg3(A[0], A[1], A[2]);
        at(2, 0) = at(0, 1) = avg2(A[1], A[2]);
        at(1, 1) = at(3, 0) = avg3(A[1], A[2], A[3]);
        at(2, 1) = at(0, 2) = avg2(A[2], A[3]);
        at(3, 1) = at(1, 2) = avg3(A[2], A[3], A[4]);
        at(2, 2) = at(0, 3) = avg2(A[3], A[4]);
        at(3, 2) = at(1, 3) = avg3(A[3], A[4], A[5]);
        at(2, 3) = avg3(A[4], A[5], A[6]);
        at(3, 3) = avg3(A[5], A[6], A[7]);
        break;
    case B_HD_PRED:
        at(3, 0) = avg2(E[0], E[1]);
        at(3, 1) = avg3(E[0], E[1], E[2]);
        at(2, 0) = at(3, 2) = avg2(E[1], E[2]);
        at(2, 1) = at(3, 3) = avg3(E[1], E[2], E[3]);
        at(2, 2) = at(1, 0) = avg2(E[2], E[3]);
        at(2, 3) = at(1, 1) = avg3(E[2], E[3], E[4]);
        at(1, 2) = at(0, 0) = avg2(E[3], E[4]);
        at(1, 3) = at(0, 1) = avg3(E[3], E[4], E[5]);
        at(0, 2) = avg3(E[4], E[5], E[6]);
        at(0, 3) = avg3(E[5], E[6], E[7]);
        break;
    default:  // B_HU_PRED
        at(0, 0) = avg2(L[0], L[1]);
        at(0, 1) = avg3(L[0], L[1], L[2]);
        at(0, 2) = at(1, 0) = avg2(L[1], L[2]);
        at(0, 3) = at(1, 1) = avg3(L[1], L[2], L[3]);
        at(1, 2) = at(2, 0) = avg2(L[2], L[3]);
        at(1, 3) = at(2, 1) = avg3(L[2], L[3], L[3]);
        at(2, 2) = at(2, 3) = at(3, 0) = at(3, 1) = at(3, 2) = at(3, 3) = static_cast<std::uint8_t>(L[3]);
        break;
    }
}

namespace {

// The unfiltered pixels around a macroblock: the row above (kept aside, as
// the frame's is filtered by then), its pixel left of the macroblock, and the
// frame's column left of the macroblock (not filtered before the row ends);
// `left` is null in the first column.
struct MacroblockEdges {
    const std::uint8_t* above;
    std::uint8_t above_left;
    const std::uint8_t* left;
    std::size_t left_stride;
};

// Builds the luma workspace: row 0 = above-left, 16 above, 4 above-right;
// column 0 of rows 1..16 = the left pixels.
void create_border_luma(std::uint8_t* ws, std::size_t col, std::size_t row, std::size_t mb_cols,
                        const std::vector<std::uint8_t>& above_y, const MacroblockEdges& e) {
    constexpr std::size_t S = LUMA_WS_STRIDE;
    if (row == 0) {
        std::memset(ws, 127, S);
    } else {
        ws[0] = e.left == nullptr ? 129 : e.above_left;
        std::memcpy(ws + 1, e.above, 16);
        if (col + 1 == mb_cols) {
            std::memset(ws + 17, above_y[mb_cols * 16 - 1], 4);
        } else {
            std::memcpy(ws + 17, e.above + 16, 4);
        }
    }
    for (std::size_t r = 1; r <= 16; ++r) ws[r * S] = e.left == nullptr ? 129 : e.left[(r - 1) * e.left_stride];
    for (std::size_t r = 4; r <= 12; r += 4) std::memcpy(ws + r * S + 17, ws + 17, 4);
}

void create_border_chroma(std::uint8_t* ws, std::size_t row, const MacroblockEdges& e) {
    constexpr std::size_t S = CHROMA_WS_STRIDE;
    if (row == 0) {
        std::memset(ws, 127, S);
    } else {
        ws[0] = e.left == nullptr ? 129 : e.above_left;
        std::memcpy(ws + 1, e.above, 8);
    }
    for (std::size_t r = 1; r <= 8; ++r) ws[r * S] = e.left == nullptr ? 129 : e.left[(r - 1) * e.left_stride];
}

}  // namespace

void Vp8Decoder::reconstruct_intra(std::size_t col, std::size_t row, const MacroBlockInfo& mb) {
    constexpr std::size_t S = LUMA_WS_STRIDE;
    std::uint8_t* ws = luma_ws_.data();
    const std::size_t ys = mb_cols_ * 16, cs = mb_cols_ * 8;
    auto left_of = [&](const std::vector<std::uint8_t>& plane, std::size_t size, std::size_t stride) {
        return col == 0 ? nullptr : plane.data() + row * size * stride + col * size - 1;
    };
    create_border_luma(ws, col, row, mb_cols_, above_y_,
                       {above_y_.data() + col * 16, above_left_[0], left_of(frame_.y_plane, 16, ys), ys});
    if (mb.y_mode == B_PRED) {
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 4; ++x) {
                std::size_t b = y * 4 + x;
                predict_4x4(ws, S, (1 + 4 * y) * S + 1 + 4 * x, mb.sub_modes[b]);
                if (nonzero_blocks_ & (1u << b)) add_block_residue(b, ws + (1 + 4 * y) * S + 1 + 4 * x, S);
            }
        }
    } else {
        predict_whole(ws, 16, S, mb.y_mode, row > 0, col > 0);
        add_residues(0, 4, 4, ws + S + 1, S);
    }
    std::uint8_t* chroma[2] = {u_ws_.data(), v_ws_.data()};
    create_border_chroma(chroma[0], row, {above_u_.data() + col * 8, above_left_[1], left_of(frame_.u_plane, 8, cs), cs});
    create_border_chroma(chroma[1], row, {above_v_.data() + col * 8, above_left_[2], left_of(frame_.v_plane, 8, cs), cs});
    for (std::size_t c = 0; c < 2; ++c) {
        predict_whole(chroma[c], 8, CHROMA_WS_STRIDE, mb.uv_mode, row > 0, col > 0);
        add_residues(16 + 4 * c, 2, 2, chroma[c] + CHROMA_WS_STRIDE + 1, CHROMA_WS_STRIDE);
    }
}

// Inter macroblocks are predicted straight into the frame, and their residue
// is added there: the reference frames are other pictures, and the frame's
// own pixels are not read until the row is filtered.
void Vp8Decoder::reconstruct_inter(std::size_t col, std::size_t row, const MacroBlockInfo& mb) {
    const Frame& ref = *(mb.ref_frame == 1 ? refs_.last : (mb.ref_frame == 2 ? refs_.golden : refs_.altref));
    // Versions 1 to 3 predict with the bilinear filter, version 3 with whole-pixel
    // chroma; version 0 and the reserved 4 to 7 use the six-tap filter.
    const bool bilinear = frame_.version >= 1 && frame_.version <= 3;
    const bool full_pixel = frame_.version == 3;
    auto predict = bilinear ? inter::predict_bilinear : inter::predict_sixtap;
    const std::int32_t x = static_cast<std::int32_t>(col * 16), y = static_cast<std::int32_t>(row * 16);
    const std::size_t ys = mb_cols_ * 16, cs = mb_cols_ * 8;
    inter::PlaneRef luma{ref.y_plane.data(), ref.y_stride(), static_cast<std::int32_t>(ref.y_stride()),
                         static_cast<std::int32_t>(ref.mb_rows() * 16)};
    std::uint8_t* out = frame_.y_plane.data() + row * 16 * ys + col * 16;
    if (mb.mv_mode == MV_SPLIT) {
        for (std::size_t b = 0; b < 16; ++b) {
            std::int32_t bx = static_cast<std::int32_t>(b % 4) * 4, by = static_cast<std::int32_t>(b / 4) * 4;
            predict(out + by * ys + bx, ys, luma, x + bx, y + by, mb.sub_mvs[b], 4, 4);
        }
    } else {
        predict(out, ys, luma, x, y, mb.mv, 16, 16);
    }
    add_residues(0, 4, 4, out, ys);
    const std::vector<std::uint8_t>* planes[2] = {&ref.u_plane, &ref.v_plane};
    std::uint8_t* chroma[2] = {frame_.u_plane.data() + row * 8 * cs + col * 8,
                               frame_.v_plane.data() + row * 8 * cs + col * 8};
    const std::int32_t cx = x / 2, cy = y / 2;
    std::array<inter::MotionVector, 4> split_mvs{};
    inter::MotionVector chroma_mv{};
    if (mb.mv_mode == MV_SPLIT) {
        split_mvs = inter::split_chroma_mvs(mb.sub_mvs, full_pixel);
    } else {
        chroma_mv = inter::chroma_mv(mb.mv, full_pixel);
    }
    for (std::size_t c = 0; c < 2; ++c) {
        inter::PlaneRef plane{planes[c]->data(), ref.chroma_stride(), static_cast<std::int32_t>(ref.chroma_stride()),
                              static_cast<std::int32_t>(ref.mb_rows() * 8)};
        std::uint8_t* dst = chroma[c];
        if (mb.mv_mode == MV_SPLIT) {
            for (std::size_t k = 0; k < 4; ++k) {
                std::int32_t bx = static_cast<std::int32_t>(k % 2) * 4, by = static_cast<std::int32_t>(k / 2) * 4;
                predict(dst + by * cs + bx, cs, plane, cx + bx, cy + by, split_mvs[k], 4, 4);
            }
        } else {
            predict(dst, cs, plane, cx, cy, chroma_mv, 8, 8);
        }
        add_residues(16 + 4 * c, 2, 2, dst, cs);
    }
}

// Copies an intra macroblock's workspaces into the frame.
void Vp8Decoder::write_intra(std::size_t col, std::size_t row) {
    constexpr std::size_t S = LUMA_WS_STRIDE;
    const std::size_t ys = mb_cols_ * 16, cs = mb_cols_ * 8;
    for (std::size_t r = 0; r < 16; ++r) {
        std::memcpy(&frame_.y_plane[(row * 16 + r) * ys + col * 16], luma_ws_.data() + (r + 1) * S + 1, 16);
    }
    for (std::size_t r = 0; r < 8; ++r) {
        std::memcpy(&frame_.u_plane[(row * 8 + r) * cs + col * 8], u_ws_.data() + (r + 1) * CHROMA_WS_STRIDE + 1, 8);
        std::memcpy(&frame_.v_plane[(row * 8 + r) * cs + col * 8], v_ws_.data() + (r + 1) * CHROMA_WS_STRIDE + 1, 8);
    }
}

namespace {

// Keeps a finished macroblock's bottom row (n wide at `mb`) as the unfiltered
// edge of the one below, and the pixel it replaces as the above-left pixel of
// the next macroblock.
template <std::size_t N>
void keep_edges(const std::uint8_t* mb, std::size_t stride, std::uint8_t* above, std::uint8_t& above_left) {
    above_left = above[N - 1];
    std::memcpy(above, mb + (N - 1) * stride, N);
}

}  // namespace

void Vp8Decoder::keep_prediction_edges(std::size_t col, std::size_t row) {
    const std::size_t ys = mb_cols_ * 16, cs = mb_cols_ * 8;
    keep_edges<16>(frame_.y_plane.data() + row * 16 * ys + col * 16, ys, above_y_.data() + col * 16, above_left_[0]);
    keep_edges<8>(frame_.u_plane.data() + row * 8 * cs + col * 8, cs, above_u_.data() + col * 8, above_left_[1]);
    keep_edges<8>(frame_.v_plane.data() + row * 8 * cs + col * 8, cs, above_v_.data() + col * 8, above_left_[2]);
}

}  // namespace core_media::vp8::decoder
