/*
 * Decodes VP8 motion vectors and builds predicted pixel blocks from a reference plane.
 * Neighbouring macroblocks are ranked into candidate vectors and mode probabilities, and new or
 * split vectors are then read from the arithmetic decoder relative to the best candidate. Chroma
 * vectors are derived from luma ones. Prediction splits a vector into whole pixels and eighths,
 * obtains a source window that repeats the plane's border where needed, and copies or filters it
 * into the destination. The functions keep no state between calls, but each read advances the
 * decoder, so the order of the reads is part of the format.
 */
#include "core_media/vp8/inter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "tables.h"
#include "tree_read.h"

namespace core_media::vp8::inter {

namespace {

using bool_coder::ArithmeticDecoder;

// Negates a neighbour's vector when its reference frame has the opposite sign bias to the current
// one, so that the two can be compared. The mask keeps both indices inside the four bias entries.
MotionVector biased(MotionVector mv, std::uint8_t neighbour_ref, std::uint8_t ref, const std::array<bool, 4>& bias) {
    if (bias[neighbour_ref & 3] != bias[ref & 3]) {
        mv.row = static_cast<std::int16_t>(-mv.row);
        mv.col = static_cast<std::int16_t>(-mv.col);
    }
    return mv;
}

inline std::uint8_t clamp_u8(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A source window with every position clamped into the plane. When the window
// lies inside the plane it points into it directly.
struct Window {
    const std::uint8_t* origin;  // the pixel at the block's displaced (0, 0)
    // Either the plane's stride or MAX_WINDOW, depending on where `origin` points, so callers must
    // step rows with this value and not with the plane's.
    std::ptrdiff_t stride;
};

// The largest block side plus the two pixels before and three after it that the six-tap filter
// reads.
constexpr std::int32_t MAX_WINDOW = 16 + 5;

// A window reaching past the plane, built in `scratch`.
[[gnu::noinline]] Window clamped_window(PlaneRef ref, std::int32_t left, std::int32_t top, std::int32_t before,
                                        std::int32_t span_w, std::int32_t span_h,
                                        std::uint8_t (&scratch)[MAX_WINDOW * MAX_WINDOW]) {
    // Columns left of the plane repeat its first pixel, columns right of it
    // its last; the ones inside are copied as a run.
    const std::int32_t inside_from = std::clamp(-left, 0, span_w);
    // With a width of 176, left = 170 and a span of 21, columns 0 to 5 are copied and the other 15
    // repeat the last pixel. The lower bound of inside_from makes the run empty when the window
    // lies wholly to one side: left = 200 gives 0 and 0, so the whole row is the last pixel.
    const std::int32_t inside_to = std::clamp(ref.width - left, inside_from, span_w);
    for (std::int32_t r = 0; r < span_h; ++r) {
        // Rows above the plane repeat its first row and rows below it the last.
        std::int32_t sy = std::clamp(top + r, 0, ref.height - 1);
        const std::uint8_t* row = ref.data + static_cast<std::size_t>(sy) * ref.stride;
        std::uint8_t* out = scratch + r * MAX_WINDOW;
        std::memset(out, row[0], static_cast<std::size_t>(inside_from));
        // With an empty run, the source pointer could lie outside the row, so it is not formed at
        // all.
        if (inside_to > inside_from) {
            std::memcpy(out + inside_from, row + left + inside_from, static_cast<std::size_t>(inside_to - inside_from));
        }
        std::memset(out + inside_to, row[ref.width - 1], static_cast<std::size_t>(span_w - inside_to));
    }
    // The origin skips the leading rows and columns, so negative tap offsets still land in
    // `scratch`. The result points into that buffer, which must outlive it.
    return {scratch + before * MAX_WINDOW + before, MAX_WINDOW};
}

// The window covers `before` pixels left of and above the block and `after`
// pixels right of and below it (the filter taps). Inline: most windows lie
// inside the plane.
inline Window source_window(PlaneRef ref, std::int32_t x0, std::int32_t y0, std::int32_t before, std::int32_t after,
                            std::int32_t w, std::int32_t h, std::uint8_t (&scratch)[MAX_WINDOW * MAX_WINDOW]) {
    const std::int32_t left = x0 - before, top = y0 - before;
    const std::int32_t span_w = w + before + after, span_h = h + before + after;
    // The whole span has to fit, taps included: a block at x0 = 1 with before = 2 starts at column
    // -1 and takes the clamped path.
    if (left >= 0 && top >= 0 && left + span_w <= ref.width && top + span_h <= ref.height) {
        return {ref.data + static_cast<std::size_t>(y0) * ref.stride + x0, static_cast<std::ptrdiff_t>(ref.stride)};
    }
    return clamped_window(ref, left, top, before, span_w, span_h, scratch);
}

// The constant width turns each memcpy into a fixed-size move. Source and destination must not
// overlap.
template <std::int32_t W>
void copy_rows(std::uint8_t* dst, std::size_t dst_stride, Window src, std::int32_t h) {
    for (std::int32_t r = 0; r < h; ++r) std::memcpy(dst + r * dst_stride, src.origin + r * src.stride, W);
}

// The square blocks (a macroblock's luma and chroma, a split's sub-blocks)
// with their rows unrolled: one load and one store each.
template <std::int32_t N>
void copy_square(std::uint8_t* dst, std::size_t dst_stride, Window src) {
#pragma GCC unroll 16
    for (std::int32_t r = 0; r < N; ++r) std::memcpy(dst + r * dst_stride, src.origin + r * src.stride, N);
}

// Maps the run-time size to a fixed-size copy where one exists; other widths fall through to a
// plain per-row copy.
void copy_block(std::uint8_t* dst, std::size_t dst_stride, Window src, std::int32_t w, std::int32_t h) {
    if (w == h) {
        switch (w) {
        case 16: return copy_square<16>(dst, dst_stride, src);
        case 8: return copy_square<8>(dst, dst_stride, src);
        case 4: return copy_square<4>(dst, dst_stride, src);
        default: break;
        }
    }
    switch (w) {
    case 16: copy_rows<16>(dst, dst_stride, src, h); break;
    case 8: copy_rows<8>(dst, dst_stride, src, h); break;
    case 4: copy_rows<4>(dst, dst_stride, src, h); break;
    default:
        for (std::int32_t r = 0; r < h; ++r) std::copy_n(src.origin + r * src.stride, w, dst + r * dst_stride);
    }
}

// Applies the six taps to the pixels from two steps before `p` to three after it. Adding 64 before
// the shift rounds the division by 128, and the clamp is needed because negative taps can push the
// sum out of range: a sum of -200 shifts to -2 and becomes 0.
inline std::uint8_t sixtap(const std::uint8_t* p, std::ptrdiff_t step, const std::int32_t* f) {
    std::int32_t sum = f[0] * p[-2 * step] + f[1] * p[-step] + f[2] * p[0] + f[3] * p[step] + f[4] * p[2 * step] +
                       f[5] * p[3 * step];
    return clamp_u8((sum + 64) >> 7);
}

}  // namespace

// RFC 6386 section 16.3 (vp8_find_near_mvs).
NearMvs find_near_mvs(const MotionInfo* above, const MotionInfo* left, const MotionInfo* above_left,
                      std::uint8_t ref_frame, const std::array<bool, 4>& sign_bias, MbPosition pos) {
    // Slot 0 stays the zero vector and slots 1 to 3 take non-zero candidates in visiting order.
    // Each count is the weight of the neighbours that agree with its slot.
    std::array<MotionVector, 4> mvs{};
    std::array<std::int32_t, 4> counts{};
    std::size_t index = 0;  // the latest candidate
    auto visit = [&](const MotionInfo* n, std::int32_t weight) {
        // Absent and intra-coded neighbours add no weight.
        if (n == nullptr || n->ref_frame == 0) return;
        if (n->mv.is_zero()) {
            counts[0] += weight;
            return;
        }
        MotionVector v = biased(n->mv, n->ref_frame, ref_frame, sign_bias);
        // A vector is compared with the latest candidate alone, so above and above_left can hold
        // the same vector in slots 1 and 3 when left differs.
        if (index == 0 || !(v == mvs[index])) mvs[++index] = v;
        counts[index] += weight;
    };
    visit(above, 2);
    visit(left, 2);
    visit(above_left, 1);
    // Merges that case: above A, left B, above_left A gives weights 2, 2, 1, and slot 1 rises to
    // 3. This must come before counts[3] is reused below.
    if (counts[3] != 0 && mvs[3] == mvs[1]) counts[1] += 1;
    // From here on counts[3] no longer belongs to a candidate: it is the weight, 0 to 5, of the
    // neighbours with split vectors, and selects the fourth probability.
    counts[3] = (above != nullptr && above->is_split ? 2 : 0) + (left != nullptr && left->is_split ? 2 : 0) +
                (above_left != nullptr && above_left->is_split ? 1 : 0);
    // Puts the heavier candidate first. Above A with left and above_left both B gives 2 against 3,
    // so B becomes the nearest.
    if (counts[2] > counts[1]) {
        std::swap(counts[1], counts[2]);
        std::swap(mvs[1], mvs[2]);
    }
    // On a tie the non-zero candidate wins over the zero vector as the best one.
    if (counts[1] >= counts[0]) mvs[0] = mvs[1];
    NearMvs out;
    // Clamping comes last, so the ranking above compares the vectors as the neighbours stored
    // them.
    out.best = clamp_mv(mvs[0], pos);
    out.nearest = clamp_mv(mvs[1], pos);
    out.near = clamp_mv(mvs[2], pos);
    for (std::size_t i = 0; i < 4; ++i) {
        // Column i of the table is looked up by the weight of slot i. The weights 2 + 2 + 1 add up
        // to 5 at most, which is the last row the cap allows.
        out.probs[i] = tables::MODE_CONTEXTS[std::min<std::int32_t>(counts[i], 5)][i];
    }
    return out;
}

// RFC 6386 section 17.2 (read_mvcomponent).
Result<std::int16_t> read_mv_component(ArithmeticDecoder& d, const std::uint8_t* p) {
    // In `p`, entry 0 selects the long or short form, entry 1 is the sign, the short tree starts
    // at entry 2 and the long form's bit i uses entry 9 + i.
    std::int32_t x = 0;
    if (d.read_bool(p[0])) {
        for (int i = 0; i < 3; ++i) x += d.read_bool(p[9 + i]) << i;
        // The long form sends bits 0 to 2, then 9 down to 4, and bit 3 last.
        for (int i = 9; i > 3; --i) x += d.read_bool(p[9 + i]) << i;
        // If no bit above 3 is set, bit 3 is implied and not read, since values below 8 use the
        // short form. Low bits of 5 with nothing higher thus give 13. Reading a bit here
        // regardless would put the decoder out of step.
        if (!(x & 0xFFF0) || d.read_bool(p[9 + 3])) x += 8;
    } else {
        x = treed_read(d, tables::SMALL_MV_TREE, p + 2);
    }
    // Zero has no sign bit in the stream.
    if (x != 0 && d.read_bool(p[1])) x = -x;
    // Tested once after the reads, so a component cut off by the end of the data is rejected.
    if (d.is_past_end()) return std::unexpected(DecodingError::corrupt());
    return static_cast<std::int16_t>(x);
}

// Updates the row and column probabilities in place, so a failure can leave `probs` partly
// changed.
Result<void> update_mv_contexts(ArithmeticDecoder& d, MvProbs& probs) {
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 19; ++j) {
            if (d.read_bool(tables::MV_UPDATE_PROBS[i][j])) {
                std::uint8_t p = d.read_literal(7);
                // Seven bits are stored doubled, so 100 becomes 200; zero becomes 1 because a
                // probability of 0 is not allowed.
                probs[i][j] = p != 0 ? static_cast<std::uint8_t>(p << 1) : 1;
            }
        }
    }
    if (d.is_past_end()) return std::unexpected(DecodingError::corrupt());
    return {};
}

namespace {

// Reads the row before the column, as the stream stores them. The values are doubled to match the
// eighth-pixel units that prediction uses: best.row = 10 and a read of -3 give 4.
Result<MotionVector> read_new_mv(ArithmeticDecoder& d, const MvProbs& probs, MotionVector best) {
    auto row = read_mv_component(d, probs[0].data());
    if (!row) return std::unexpected(row.error());
    auto col = read_mv_component(d, probs[1].data());
    if (!col) return std::unexpected(col.error());
    return MotionVector{static_cast<std::int16_t>(best.row + *row * 2), static_cast<std::int16_t>(best.col + *col * 2)};
}

// A missing neighbour counts as a zero vector, and one that is not split gives its single vector
// for each sub-block.
MotionVector neighbour_sub_mv(const MotionInfo* n, std::size_t sub) {
    if (n == nullptr) return {};
    return n->is_split ? n->sub_mvs[sub] : n->mv;
}

}  // namespace

// Reads one vector per partition and spreads it over the sub-blocks that the chosen map assigns to
// it.
Result<std::array<MotionVector, 16>> decode_split_mv(ArithmeticDecoder& d, const MvProbs& probs, MotionVector best,
                                                      const MotionInfo* left, const MotionInfo* above) {
    std::array<MotionVector, 16> out{};
    std::uint8_t split = treed_read(d, tables::SPLIT_MV_TREE, tables::SPLIT_MV_PROBS);
    const std::uint8_t* map = tables::SPLIT_MAPS[split];
    for (std::uint8_t part = 0; part < tables::SPLIT_COUNTS[split]; ++part) {
        // Finds the partition's first sub-block in raster order, whose neighbours supply the
        // context. The search has no bound, so each part number below the count must occur in the
        // map.
        std::size_t k = 0;
        while (map[k] != part) ++k;
        // Inside the macroblock the neighbours come from `out`, which relies on earlier partitions
        // having filled them. At the border they come from the adjacent macroblock: k = 4 uses the
        // left one's sub-block 7, and k = 2 the above one's sub-block 14.
        MotionVector l = (k & 3) != 0 ? out[k - 1] : neighbour_sub_mv(left, k + 3);
        MotionVector a = k > 3 ? out[k - 4] : neighbour_sub_mv(above, k + 12);
        // Equal vectors give 4 when zero and 3 otherwise. When they differ, a zero above gives 2,
        // a zero left gives 1, and two non-zero vectors give 0.
        std::size_t context = l == a ? (a.is_zero() ? 4 : 3) : (a.is_zero() ? 2 : (l.is_zero() ? 1 : 0));
        MotionVector mv;
        switch (treed_read(d, tables::SUB_MV_REF_TREE, tables::SUB_MV_REF_PROBS[context])) {
        case 0: mv = l; break;
        case 1: mv = a; break;
        case 2: mv = {}; break;
        default: {
            // A new vector is coded relative to the macroblock's best candidate, not to the left
            // or above sub-block.
            auto read = read_new_mv(d, probs, best);
            if (!read) return std::unexpected(read.error());
            mv = *read;
        }
        }
        // Fills the whole partition now, because later partitions look up their neighbours in
        // `out`.
        for (std::size_t i = 0; i < 16; ++i) {
            if (map[i] == part) out[i] = mv;
        }
    }
    if (d.is_past_end()) return std::unexpected(DecodingError::corrupt());
    return out;
}

namespace {

// Takes the sum of four luma components and divides it by 8: by 4 for the average and by 2 for the
// half-size chroma plane. Halves round away from zero on both sides, so 12 gives 2 and -12 gives
// -2, where a plain shift of -12 + 4 would give -1.
inline std::int16_t chroma_component(std::int32_t s, bool full_pixel) {
    std::int32_t v = s >= 0 ? (s + 4) >> 3 : -((4 - s) >> 3);
    // Clears the fraction, rounding towards negative infinity: 13 becomes 8 and -3 becomes -8.
    if (full_pixel) v &= ~7;
    return static_cast<std::int16_t>(v);
}

}  // namespace

std::array<MotionVector, 4> split_chroma_mvs(const std::array<MotionVector, 16>& luma, bool full_pixel) {
    std::array<MotionVector, 4> out{};
    for (std::size_t gy = 0; gy < 2; ++gy) {
        for (std::size_t gx = 0; gx < 2; ++gx) {
            std::int32_t row = 0, col = 0;
            for (std::size_t y = 0; y < 2; ++y) {
                for (std::size_t x = 0; x < 2; ++x) {
                    // Each chroma vector covers a 2x2 group of luma sub-blocks: gy = 1, gx = 0
                    // sums 8, 9, 12 and 13.
                    const MotionVector& v = luma[(gy * 2 + y) * 4 + gx * 2 + x];
                    row += v.row;
                    col += v.col;
                }
            }
            out[gy * 2 + gx] = {chroma_component(row, full_pixel), chroma_component(col, full_pixel)};
        }
    }
    return out;
}

// Treats the single vector as four equal ones, so it rounds exactly like the split case: a
// component of 6 becomes 24, then 3.
MotionVector chroma_mv(MotionVector luma, bool full_pixel) {
    return {chroma_component(4 * luma.row, full_pixel), chroma_component(4 * luma.col, full_pixel)};
}

namespace {

// Eight outputs of one six-tap pass in 16-bit lanes, from the eight-byte
// loads at p + (k - 2) * step. The negative taps are summed first; the
// non-negative ones follow with saturation, which only happens when the exact
// sum would clamp to 255 anyway. The filters of odd fractions have zero outer
// taps: with FOUR_TAPS those terms (zero) are left out.
template <bool FOUR_TAPS, typename Load>
inline __m128i sixtap8(Load load, const __m128i (&taps)[6]) {
    // Keeping the low 16 bits is enough: 255 times a tap of 128 is 32640, which still fits a
    // signed lane.
    auto term = [&](int k) { return _mm_mullo_epi16(load(k), taps[k]); };
    __m128i sum = _mm_add_epi16(term(1), term(4));
    if constexpr (!FOUR_TAPS) {
        sum = _mm_adds_epi16(sum, term(0));
        sum = _mm_adds_epi16(sum, term(5));
    }
    sum = _mm_adds_epi16(sum, term(2));
    sum = _mm_adds_epi16(sum, term(3));
    // A sum saturated at 32767 shifts to 255, the value the scalar clamp gives. Negative results
    // are left for the caller's unsigned pack to turn into 0.
    sum = _mm_adds_epi16(sum, _mm_set1_epi16(64));
    return _mm_srai_epi16(sum, 7);
}

// One pass over `rows` rows of w (8 or 16) pixels; `step` 1 filters along rows,
// the source stride filters down columns. Rows of 16 are loaded whole and
// split into two halves of eight 16-bit lanes.
template <bool FOUR_TAPS>
void sixtap_pass_taps(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src, std::ptrdiff_t src_stride,
                      std::ptrdiff_t step, const std::int32_t* filter, std::int32_t w, std::int32_t rows) {
    __m128i taps[6];
    #pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) taps[k] = _mm_set1_epi16(static_cast<short>(filter[k]));
    const __m128i zero = _mm_setzero_si128();
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint8_t* s = src + r * src_stride;
        std::uint8_t* d = dst + r * dst_stride;
        if (w == 16) {
            __m128i bytes[6];
            #pragma GCC unroll 6
            // The four-tap form leaves entries 0 and 5 unset, and sixtap8 then never asks for
            // them.
            for (int k = FOUR_TAPS ? 1 : 0; k < (FOUR_TAPS ? 5 : 6); ++k) {
                bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (k - 2) * step));
            }
            const __m128i lo = sixtap8<FOUR_TAPS>([&](int k) { return _mm_unpacklo_epi8(bytes[k], zero); }, taps);
            const __m128i hi = sixtap8<FOUR_TAPS>([&](int k) { return _mm_unpackhi_epi8(bytes[k], zero); }, taps);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
            continue;
        }
        // Any width other than 16 is handled as 8, so callers must pass one of the two.
        auto load = [&](int k) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (k - 2) * step)), zero);
        };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(sixtap8<FOUR_TAPS>(load, taps), zero));
    }
}

void sixtap_pass(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src, std::ptrdiff_t src_stride,
                 std::ptrdiff_t step, const std::int32_t* filter, std::int32_t w, std::int32_t rows) {
    if (filter[0] == 0 && filter[5] == 0) {
        sixtap_pass_taps<true>(dst, dst_stride, src, src_stride, step, filter, w, rows);
    } else {
        sixtap_pass_taps<false>(dst, dst_stride, src, src_stride, step, filter, w, rows);
    }
}

// Expects at least one non-zero fraction, as whole-pixel vectors are copied before this point.
// With both set, the horizontal pass runs first and its output is rounded and clamped to bytes, so
// swapping the passes would change the result.
void sixtap_filter(std::uint8_t* dst, std::size_t dst_stride, Window src, std::int32_t fx, std::int32_t fy,
                   std::int32_t w, std::int32_t h) {
    const std::int32_t* hf = tables::SIXTAP_FILTERS[fx];
    const std::int32_t* vf = tables::SIXTAP_FILTERS[fy];
    if (w >= 8) {
        // Vector passes: reads stay inside the window's w + 5 columns.
        if (fy == 0) {
            sixtap_pass(dst, dst_stride, src.origin, src.stride, 1, hf, w, h);
        } else if (fx == 0) {
            sixtap_pass(dst, dst_stride, src.origin, src.stride, src.stride, vf, w, h);
        } else {
            // The horizontal pass fills the rows the vertical taps read: two
            // above and three below, or one and two for a four-tap filter.
            std::uint8_t temp[16 * (16 + 5)];
            const std::int32_t above = vf[0] == 0 && vf[5] == 0 ? 1 : 2, below = above + 1;
            // The block's row 0 lands in temp row 2 for both filter lengths. A four-tap filter on
            // 16 rows therefore fills temp rows 1 to 19 and leaves row 0 unused.
            sixtap_pass(temp + (2 - above) * 16, 16, src.origin - above * src.stride, src.stride, 1, hf, w,
                        h + above + below);
            sixtap_pass(dst, dst_stride, temp + 2 * 16, 16, 16, vf, w, h);
        }
        return;
    }
    // Narrower blocks take the scalar path, with the same three cases.
    if (fy == 0) {
        for (std::int32_t r = 0; r < h; ++r) {
            const std::uint8_t* s = src.origin + r * src.stride;
            for (std::int32_t c = 0; c < w; ++c) dst[r * dst_stride + c] = sixtap(s + c, 1, hf);
        }
        return;
    }
    if (fx == 0) {
        for (std::int32_t r = 0; r < h; ++r) {
            const std::uint8_t* s = src.origin + r * src.stride;
            for (std::int32_t c = 0; c < w; ++c) dst[r * dst_stride + c] = sixtap(s + c, src.stride, vf);
        }
        return;
    }
    // Two passes: the horizontal filter over h + 5 rows, then the vertical one.
    std::uint8_t temp[16 * (16 + 5)];
    // Temp row r holds source row r - 2, so output row 0 is centred on temp row 2 and reads rows 0
    // to 5.
    for (std::int32_t r = 0; r < h + 5; ++r) {
        const std::uint8_t* s = src.origin + (r - 2) * src.stride;
        for (std::int32_t c = 0; c < w; ++c) temp[r * 16 + c] = sixtap(s + c, 1, hf);
    }
    for (std::int32_t r = 0; r < h; ++r) {
        for (std::int32_t c = 0; c < w; ++c) dst[r * dst_stride + c] = sixtap(temp + (r + 2) * 16 + c, 16, vf);
    }
}

// RFC 6386 section 18.3 bilinear prediction: a horizontal pass over h + 1 rows,
// then a vertical pass.
void bilinear_filter(std::uint8_t* dst, std::size_t dst_stride, Window src, std::int32_t fx, std::int32_t fy,
                     std::int32_t w, std::int32_t h) {
    const std::int32_t* hf = tables::BILINEAR_FILTERS[fx];
    const std::int32_t* vf = tables::BILINEAR_FILTERS[fy];
    // Seventeen rows, because the vertical pass blends each row with the one below it.
    std::uint8_t temp[16 * 17];
    for (std::int32_t r = 0; r < h + 1; ++r) {
        const std::uint8_t* s = src.origin + r * src.stride;
        for (std::int32_t c = 0; c < w; ++c) {
            // The weights are non-negative and add up to 128, so no clamp is needed: 100 and 200
            // at 64 each give 150.
            temp[r * 16 + c] = static_cast<std::uint8_t>((s[c] * hf[0] + s[c + 1] * hf[1] + 64) >> 7);
        }
    }
    for (std::int32_t r = 0; r < h; ++r) {
        for (std::int32_t c = 0; c < w; ++c) {
            dst[r * dst_stride + c] =
                static_cast<std::uint8_t>((temp[r * 16 + c] * vf[0] + temp[(r + 1) * 16 + c] * vf[1] + 64) >> 7);
        }
    }
}

// Whole-pixel vectors copy; others go through `filter` with the fractions.
template <typename Filter>
void predict_with(Filter filter, std::uint8_t* dst, std::size_t dst_stride, PlaneRef ref, std::int32_t x,
                  std::int32_t y, MotionVector mv, std::int32_t w, std::int32_t h) {
    std::uint8_t scratch[MAX_WINDOW * MAX_WINDOW];
    // The mask and the arithmetic shift round down together, so negative vectors split correctly:
    // -3 becomes whole pixel -1 and fraction 5, which is -1 + 5/8.
    const std::int32_t fx = mv.col & 7, fy = mv.row & 7;
    const std::int32_t x0 = x + (mv.col >> 3), y0 = y + (mv.row >> 3);
    if (fx == 0 && fy == 0) {
        // A copy reads the block's own pixels alone.
        copy_block(dst, dst_stride, source_window(ref, x0, y0, 0, 0, w, h, scratch), w, h);
    } else {
        // Both filters get the six-tap margins; the bilinear one uses just one extra column and
        // row of them. `scratch` may back the window, so the filter has to finish before this
        // function returns.
        filter(dst, dst_stride, source_window(ref, x0, y0, 2, 3, w, h, scratch), fx, fy, w, h);
    }
}

}  // namespace

void predict_sixtap(std::uint8_t* dst, std::size_t dst_stride, PlaneRef ref, std::int32_t x, std::int32_t y,
                    MotionVector mv, std::int32_t w, std::int32_t h) {
    predict_with(sixtap_filter, dst, dst_stride, ref, x, y, mv, w, h);
}

void predict_bilinear(std::uint8_t* dst, std::size_t dst_stride, PlaneRef ref, std::int32_t x, std::int32_t y,
                      MotionVector mv, std::int32_t w, std::int32_t h) {
    predict_with(bilinear_filter, dst, dst_stride, ref, x, y, mv, w, h);
}

}  // namespace core_media::vp8::inter
