// VP8 macroblock pass: modes, tokens, dequantisation and reconstruction
// (RFC 6386 sections 11, 13, 14, 16 and 19.3).
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core_media/vp8/decoder.h"
#include "core_media/vp8/transform.h"
#include "tables.h"
#include "tree_read.h"

namespace core_media::vp8::decoder {

using bool_coder::ArithmeticDecoder;
using bool_coder::ProbTreeNode;

namespace {

constexpr std::size_t Y2_BLOCK = 24;

std::uint8_t implied_sub_mode(std::uint8_t y_mode) {
    switch (y_mode) {
    case V_PRED: return B_VE_PRED;
    case H_PRED: return B_HE_PRED;
    case TM_PRED: return B_TM_PRED;
    default: return B_DC_PRED;
    }
}

Result<void> check_end(const ArithmeticDecoder& d) {
    if (d.is_past_end()) return std::unexpected(DecodingError::corrupt());
    return {};
}

}  // namespace

std::vector<MacroBlockInfo> init_top_macroblocks(std::size_t width) {
    return std::vector<MacroBlockInfo>((width + 15) / 16);
}

void Vp8Decoder::setup_macroblock_state() {
    mb_cols_ = frame_.mb_cols();
    mb_rows_ = frame_.mb_rows();
    std::size_t count = mb_cols_ * mb_rows_;
    // Every pixel of the planes is written by the macroblock pass: planes of
    // the right size (reused storage) are not cleared first.
    auto fit = [](std::vector<std::uint8_t>& plane, std::size_t size) {
        if (plane.size() != size) plane.assign(size, 0);
    };
    fit(frame_.y_plane, count * 256);
    fit(frame_.u_plane, count * 64);
    fit(frame_.v_plane, count * 64);
    above_ = init_top_macroblocks(frame_.width);
    left_ = above_.empty() ? MacroBlockInfo{} : above_[0];
    mb_records_.clear();
    mb_records_.reserve(count);
    motion_.assign(count, inter::MotionInfo{});
    above_y_.assign(mb_cols_ * 16 + 20, 127);
    above_u_.assign(mb_cols_ * 8, 127);
    above_v_.assign(mb_cols_ * 8, 127);
    above_left_.fill(129);
    if (segment_map_.size() != count) segment_map_.assign(count, 0);
}

Result<void> Vp8Decoder::decode_macroblocks() {
    for (std::size_t row = 0; row < mb_rows_; ++row) {
        std::size_t partition = row % partition_count_;
        left_ = MacroBlockInfo{};
        above_left_.fill(129);
        for (std::size_t col = 0; col < mb_cols_; ++col) {
            MacroBlockInfo mb;
            if (auto r = read_macroblock_header(col, row, mb); !r) return r;
            if (auto r = read_residue(partition, col, mb); !r) return r;
            if (mb.ref_frame == 0) {
                reconstruct_intra(col, row, mb);
                write_intra(col, row);
            } else {
                reconstruct_inter(col, row, mb);
            }
            keep_prediction_edges(col, row);
            mb_records_.push_back(mb);
        }
        filter_row(row);
    }
    return {};
}

Result<void> Vp8Decoder::read_macroblock_header(std::size_t col, std::size_t row, MacroBlockInfo& mb) {
    auto& d = header_;
    std::size_t index = row * mb_cols_ + col;
    if (segmentation_enabled_) {
        if (update_segment_map_) segment_map_[index] = d.read_with_tree(segment_tree_.data(), 3);
        mb.segment = segment_map_[index];
    }
    mb.mb_skip_coeff = skip_enabled_ && d.read_bool(prob_skip_false_);
    MacroBlockInfo& above = above_[col];
    if (frame_.key_frame) {
        if (auto r = check_end(d); !r) return r;
        mb.y_mode = treed_read(d, tables::KF_YMODE_TREE, tables::KF_YMODE_PROBS);
        if (mb.y_mode == B_PRED) {
            for (std::size_t y = 0; y < 4; ++y) {
                for (std::size_t x = 0; x < 4; ++x) {
                    std::uint8_t a = above.sub_modes[12 + x], l = left_.sub_modes[y];
                    std::uint8_t mode = treed_read(d, tables::BMODE_TREE, tables::KF_BMODE_PROBS[a][l]);
                    mb.sub_modes[y * 4 + x] = mode;
                    above.sub_modes[12 + x] = mode;
                    left_.sub_modes[y] = mode;
                }
            }
        } else {
            mb.sub_modes.fill(implied_sub_mode(mb.y_mode));
        }
        mb.uv_mode = treed_read(d, tables::UV_MODE_TREE, tables::KF_UV_MODE_PROBS);
    } else {
        bool is_inter = d.read_bool(prob_intra_);
        if (auto r = check_end(d); !r) return r;
        if (is_inter) return read_inter_modes(col, row, mb);
        mb.y_mode = treed_read(d, tables::YMODE_TREE, ymode_prob_.data());
        if (mb.y_mode == B_PRED) {
            for (auto& mode : mb.sub_modes) mode = treed_read(d, tables::BMODE_TREE, tables::BMODE_PROBS);
        } else {
            mb.sub_modes.fill(implied_sub_mode(mb.y_mode));
        }
        mb.uv_mode = treed_read(d, tables::UV_MODE_TREE, uv_mode_prob_.data());
        motion_[index] = {};
    }
    if (mb.y_mode > B_PRED) return std::unexpected(DecodingError{DecodingError::Kind::BadLumaMode, {}, {}, mb.y_mode});
    if (mb.uv_mode > TM_PRED) {
        return std::unexpected(DecodingError{DecodingError::Kind::BadChromaMode, {}, {}, mb.uv_mode});
    }
    for (std::uint8_t m : mb.sub_modes) {
        if (m > B_HU_PRED) return std::unexpected(DecodingError{DecodingError::Kind::BadSubblockMode, {}, {}, m});
    }
    above.y_mode = mb.y_mode;
    above.uv_mode = mb.uv_mode;
    above.sub_modes = mb.sub_modes;
    for (std::size_t y = 0; y < 4; ++y) left_.sub_modes[y] = mb.sub_modes[y * 4 + 3];
    return check_end(d);
}

Result<void> Vp8Decoder::read_inter_modes(std::size_t col, std::size_t row, MacroBlockInfo& mb) {
    auto& d = header_;
    std::size_t index = row * mb_cols_ + col;
    mb.ref_frame = d.read_bool(prob_last_) ? static_cast<std::uint8_t>(2 + d.read_bool(prob_golden_)) : 1;
    if (auto r = check_end(d); !r) return r;
    const inter::MotionInfo* above = row > 0 ? &motion_[index - mb_cols_] : nullptr;
    const inter::MotionInfo* left = col > 0 ? &motion_[index - 1] : nullptr;
    const inter::MotionInfo* above_left = row > 0 && col > 0 ? &motion_[index - mb_cols_ - 1] : nullptr;
    inter::MbPosition pos{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row),
                          static_cast<std::int32_t>(mb_cols_), static_cast<std::int32_t>(mb_rows_)};
    inter::NearMvs near = inter::find_near_mvs(above, left, above_left, mb.ref_frame, sign_bias_, pos);
    mb.mv_mode = treed_read(d, tables::MV_REF_TREE, near.probs.data());
    if (auto r = check_end(d); !r) return r;
    inter::MotionInfo& info = motion_[index];
    info = {};
    switch (mb.mv_mode) {
    case MV_NEAREST: mb.mv = near.nearest; break;
    case MV_NEAR: mb.mv = near.near; break;
    case MV_ZERO: mb.mv = {}; break;
    case MV_NEW: {
        auto row_delta = inter::read_mv_component(d, mv_probs_[0].data());
        if (!row_delta) return std::unexpected(row_delta.error());
        auto col_delta = inter::read_mv_component(d, mv_probs_[1].data());
        if (!col_delta) return std::unexpected(col_delta.error());
        mb.mv = {static_cast<std::int16_t>(near.best.row + *row_delta * 2),
                 static_cast<std::int16_t>(near.best.col + *col_delta * 2)};
        break;
    }
    default: {
        auto subs = inter::decode_split_mv(d, mv_probs_, near.best, left, above);
        if (!subs) return std::unexpected(subs.error());
        mb.sub_mvs = *subs;
        mb.mv = mb.sub_mvs[15];
        info.sub_mvs = mb.sub_mvs;
        info.is_split = true;
    }
    }
    info.mv = mb.mv;
    info.ref_frame = mb.ref_frame;
    mb.y_mode = DC_PRED;
    mb.uv_mode = DC_PRED;
    MacroBlockInfo& above_record = above_[col];
    above_record.y_mode = DC_PRED;
    above_record.uv_mode = DC_PRED;
    above_record.sub_modes.fill(B_DC_PRED);
    left_.sub_modes.fill(B_DC_PRED);
    return {};
}

namespace {

// Reads through a copy of the decoder state, without end-of-data handling.
struct FastReader {
    const ArithmeticDecoder* d;
    ArithmeticDecoder::State s;
    bool bit(std::uint8_t p) { return d->fast_bool(s, p); }
    bool flag() { return d->fast_flag(s); }
    void refill() { d->refill(s); }
};

struct CheckedReader {
    ArithmeticDecoder* d;
    bool bit(std::uint8_t p) { return d->read_bool(p); }
    bool flag() { return d->read_flag(); }
    void refill() {}
};

// The node offset of each position's coefficient band within a plane's
// probabilities (context 0).
constexpr std::array<std::uint16_t, 17> BAND_OFFSETS = [] {
    std::array<std::uint16_t, 17> offsets{};
    for (std::size_t i = 0; i < 17; ++i) offsets[i] = static_cast<std::uint16_t>(tables::COEFF_BANDS[i] * 3 * TOKEN_NODES);
    return offsets;
}();

// A token's magnitude with the reader it was read with.
template <typename Reader>
struct Magnitude {
    Reader r;
    std::int32_t value;
};

// The magnitude of a token from DCT_2 up (the tree's third node read as 1),
// with its extra bits. Out of the common path, and with the reader passed by
// value so that the caller's copy can stay in registers.
template <typename Reader>
[[gnu::noinline]] Magnitude<Reader> read_large_magnitude(Reader r, const ProbTreeNode* p) {
    std::int32_t magnitude;
    if (!r.bit(p[3].prob)) {
        magnitude = !r.bit(p[4].prob) ? 2 : 3 + r.bit(p[5].prob);
    } else if (r.refill(), !r.bit(p[6].prob)) {
        if (!r.bit(p[7].prob)) {
            magnitude = tables::CAT_BASE[0] + r.bit(tables::CAT_PROBS[0][0]);
        } else {
            const std::int32_t high = r.bit(tables::CAT_PROBS[1][0]);
            magnitude = tables::CAT_BASE[1] + 2 * high + r.bit(tables::CAT_PROBS[1][1]);
        }
    } else {
        const std::size_t cat = !r.bit(p[8].prob) ? 2 + r.bit(p[9].prob) : 4 + r.bit(p[10].prob);
        const std::uint8_t* extra = tables::CAT_PROBS[cat];
        std::int32_t bits = 0;
        for (std::size_t k = 0; extra[k] != 0; ++k) {
            r.refill();
            bits = (bits << 1) | r.bit(extra[k]);
        }
        magnitude = tables::CAT_BASE[cat] + bits;
    }
    return {r, magnitude};
}

// RFC 6386 section 13: the tokens of one block from position `i`, dequantised
// into `block` (the DC position by `dc_factor`, the others by `ac_factor`).
// Returns the block's end: the position after its last token, `i` itself when
// its first token is end-of-block. The coefficient token tree is walked node
// by node in code (its shape is fixed, only the node probabilities change
// from frame to frame); after a DCT_0 token the next token cannot be
// end-of-block, so its walk starts at the second node. The context of the
// next position follows from the branch taken: 0 after DCT_0, 1 after a
// magnitude of 1, 2 after a larger one.
// A refill covers ArithmeticDecoder::READS_PER_REFILL (7) reads: a token up to
// magnitude 4 with its sign from the refill at its start (or the one after the
// DCT_0 before it); the larger ones refill again.
template <typename Reader>
[[gnu::always_inline]] inline std::size_t read_tokens(Reader& r, const ProbTreeNode* probs, std::int32_t* block,
                                                      std::size_t i, std::size_t context, std::int32_t dc_factor,
                                                      std::int32_t ac_factor) {
    std::int32_t factor = i == 0 ? dc_factor : ac_factor;
    const ProbTreeNode* p = probs + BAND_OFFSETS[i] + context * TOKEN_NODES;
    for (;;) {
        r.refill();
        if (!r.bit(p[0].prob)) return i;  // DCT_EOB
        while (!r.bit(p[1].prob)) {       // DCT_0
            if (++i == 16) return 16;
            factor = ac_factor;
            p = probs + BAND_OFFSETS[i];
            r.refill();
        }
        std::int32_t magnitude = 1;
        std::size_t next_context = TOKEN_NODES;
        if (r.bit(p[2].prob)) [[unlikely]] {
            const Magnitude<Reader> large = read_large_magnitude(r, p);
            r = large.r;
            magnitude = large.value;
            next_context = 2 * TOKEN_NODES;
        }
        block[tables::ZIGZAG[i]] = (r.flag() ? -magnitude : magnitude) * factor;
        if (++i == 16) return 16;
        factor = ac_factor;
        p = probs + BAND_OFFSETS[i] + next_context;
    }
}

// Reads the tokens of every block of a macroblock into `coeffs` (16 Y, 4 U,
// 4 V, Y2, 16 values each) and their ends into `ends` (by block, 24 for Y2),
// carrying the above and left token contexts (index 0 for Y2, 1..4 the luma
// columns or rows, 5..6 U, 7..8 V). The reader is taken and returned by value:
// a local copy stays in registers, where one behind a reference would be
// reloaded after every coefficient store (the stores could alias it).
template <typename Reader>
Reader read_macroblock_tokens(Reader r, const ProbTreeNode* token_probs, std::int32_t* coeffs, bool has_y2,
                              const SegmentParams& q, std::uint8_t* above, std::uint8_t* left, std::uint8_t* ends) {
    std::size_t luma_plane = 3, first = 0;
    if (has_y2) {
        const std::size_t end =
            read_tokens(r, token_probs + token_index(1, 0, 0), coeffs + Y2_BLOCK * 16, 0, above[0] + left[0], q.y2dc, q.y2ac);
        above[0] = left[0] = end > 0;
        ends[Y2_BLOCK] = static_cast<std::uint8_t>(end);
        luma_plane = 0;
        first = 1;
    }
    const ProbTreeNode* luma_probs = token_probs + token_index(luma_plane, 0, 0);
    for (std::size_t y = 0; y < 4; ++y) {
        std::uint8_t l = left[1 + y];
        for (std::size_t x = 0; x < 4; ++x) {
            const std::size_t b = y * 4 + x;
            const std::size_t end = read_tokens(r, luma_probs, coeffs + b * 16, first, above[1 + x] + l, q.ydc, q.yac);
            above[1 + x] = l = end > first;
            ends[b] = static_cast<std::uint8_t>(end);
        }
        left[1 + y] = l;
    }
    const ProbTreeNode* chroma_probs = token_probs + token_index(2, 0, 0);
    for (std::size_t b = 16; b < 24; ++b) {
        const std::size_t slot = 5 + (b - 16) / 4 * 2;
        std::uint8_t& a = above[slot + b % 2];
        std::uint8_t& l = left[slot + (b - 16) % 4 / 2];
        const std::size_t end = read_tokens(r, chroma_probs, coeffs + b * 16, 0, a + l, q.uvdc, q.uvac);
        a = l = end > 0;
        ends[b] = static_cast<std::uint8_t>(end);
    }
    return r;
}

// What the blocks of a macroblock held (bit b for block b, 24 for Y2) from
// their ends: some token other than end-of-block, and tokens past the DC
// position (which, when they are all DCT_0, transform like a DC alone).
struct TokenMasks {
    std::uint32_t coded = 0;
    std::uint32_t ac = 0;
};

TokenMasks token_masks(const std::array<std::uint8_t, 32>& ends, bool has_y2) {
    TokenMasks masks;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    const __m128i luma_first = has_y2 ? one : _mm_setzero_si128();
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends.data()));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends.data() + 16));
    masks.coded = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(low, luma_first))) |
                  static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(high, _mm_setzero_si128()))) << 16;
    masks.ac = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(low, one))) |
               static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(high, one))) << 16;
#else
    for (std::size_t b = 0; b < 25; ++b) {
        const std::uint8_t first = has_y2 && b < 16 ? 1 : 0;
        masks.coded |= static_cast<std::uint32_t>(ends[b] > first) << b;
        masks.ac |= static_cast<std::uint32_t>(ends[b] > 1) << b;
    }
#endif
    return masks;
}

}  // namespace

// The Y2 block's transform gives the 16 luma DCs: the luma blocks with AC
// values (`luma_ac`) get theirs in place, the others keep (DC + 4) >> 3 as their
// one residue value.
void Vp8Decoder::take_luma_dcs(bool y2_has_ac, std::uint32_t luma_ac) {
    std::int32_t* y2 = &coeffs_[Y2_BLOCK * 16];
    if (y2_has_ac) {
        transform::iwht4x4(y2);
    } else {
        // The transform of a lone DC value gives (DC + 3) >> 3 everywhere.
        std::fill_n(y2 + 1, 15, (y2[0] + 3) >> 3);
        y2[0] = (y2[0] + 3) >> 3;
    }
    for (std::uint32_t m = luma_ac; m != 0; m &= m - 1) {
        const std::size_t b = static_cast<std::size_t>(__builtin_ctz(m));
        coeffs_[b * 16] = y2[b];
    }
    std::uint32_t nonzero = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(4), zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < 16; i += 4) {
        const __m128i dc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y2 + i));
        const __m128i value = _mm_srai_epi32(_mm_add_epi32(dc, four), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&dc_residue_[i]), value);
        const int is_zero = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(value, zero)));
        nonzero |= static_cast<std::uint32_t>(~is_zero & 0xf) << i;
    }
#else
    for (std::size_t i = 0; i < 16; ++i) {
        dc_residue_[i] = (y2[i] + 4) >> 3;
        if (dc_residue_[i] != 0) nonzero |= 1u << i;
    }
#endif
    nonzero_blocks_ |= nonzero & ~luma_ac;
}

Result<void> Vp8Decoder::read_residue(std::size_t partition, std::size_t col, MacroBlockInfo& mb) {
    MacroBlockInfo& above = above_[col];
    const bool has_y2 = mb.y_mode != B_PRED && mb.mv_mode != MV_SPLIT;
    // Only the blocks the previous macroblock transformed hold values (the
    // others' DC was cleared when it was taken).
    for (std::uint32_t used = transformed_blocks_; used != 0; used &= used - 1) {
        std::fill_n(&coeffs_[static_cast<std::size_t>(__builtin_ctz(used)) * 16], 16, 0);
    }
    std::fill_n(&coeffs_[Y2_BLOCK * 16], 16, 0);
    nonzero_blocks_ = 0;
    transformed_blocks_ = 0;
    dc_residue_.fill(0);
    if (mb.mb_skip_coeff) {
        // Without a Y2 block its contexts are kept.
        const std::uint8_t above_y2 = has_y2 ? 0 : above.complexity[0], left_y2 = has_y2 ? 0 : left_.complexity[0];
        above.complexity.fill(0);
        left_.complexity.fill(0);
        above.complexity[0] = above_y2;
        left_.complexity[0] = left_y2;
        return {};
    }
    // The whole macroblock is read through a copy of the decoder state; near
    // the end of the partition it is read again with the checked reads, from
    // the contexts and coefficients it started with.
    ArithmeticDecoder& d = partitions_[partition];
    const std::array<std::uint8_t, 9> above_before = above.complexity, left_before = left_.complexity;
    alignas(16) std::array<std::uint8_t, 32> ends{};
    const FastReader fast = read_macroblock_tokens(FastReader{&d, d.load()}, token_probs_.data(), coeffs_.data(), has_y2,
                                                   segments_[mb.segment], above.complexity.data(),
                                                   left_.complexity.data(), ends.data());
    if (!d.commit(fast.s)) {
        above.complexity = above_before;
        left_.complexity = left_before;
        coeffs_.fill(0);
        read_macroblock_tokens(CheckedReader{&d}, token_probs_.data(), coeffs_.data(), has_y2, segments_[mb.segment],
                               above.complexity.data(), left_.complexity.data(), ends.data());
    }
    if (d.is_past_end()) return std::unexpected(DecodingError::corrupt());
    // libvpx counts Y2 tokens when it decides whether the inner edges are
    // filtered; a luma DC from Y2 is never non-zero without them.
    const TokenMasks masks = token_masks(ends, has_y2);
    mb.has_residue = masks.coded != 0;
    std::uint32_t blocks = masks.coded & 0xffffff;
    if (has_y2) {
        take_luma_dcs((masks.ac >> Y2_BLOCK) & 1, masks.ac & 0xffff);
        blocks = (masks.ac & 0xffff) | (masks.coded & 0xff0000);
    }
    // A block with AC values is transformed in place. One whose only non-zero
    // value is its DC gives (DC + 4) >> 3 at every pixel: that value is kept
    // alone, and the DC is cleared for the next macroblock.
    for (; blocks != 0; blocks &= blocks - 1) {
        const std::size_t b = static_cast<std::size_t>(__builtin_ctz(blocks));
        std::int32_t* block = &coeffs_[b * 16];
        if (masks.ac & (1u << b)) {
            transform::idct4x4(block);
            nonzero_blocks_ |= 1u << b;
            transformed_blocks_ |= 1u << b;
        } else if (block[0] != 0) {
            dc_residue_[b] = (block[0] + 4) >> 3;
            block[0] = 0;
            if (dc_residue_[b] != 0) nonzero_blocks_ |= 1u << b;
        }
    }
    return {};
}

}  // namespace core_media::vp8::decoder
