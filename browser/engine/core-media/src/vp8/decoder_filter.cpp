// The loop-filter pass over a decoded frame (RFC 6386 section 15).
#include <algorithm>

#include "core_media/vp8/decoder.h"
#include "loop_filter_simd.h"

namespace core_media::vp8::decoder {

namespace simd = loop_filter::simd;
using simd::Kind;

namespace {

struct Limits {
    std::uint8_t mb_edge;
    std::uint8_t sub_edge;
    std::uint8_t interior;
    std::uint8_t hev_threshold;
};

// Derives the thresholds from a level of 1..63. Level 32 with sharpness 5 on a key frame gives an
// interior of min(32 >> 2, 9 - 5) = 4, edge limits of 72 and 68, and a high-variance threshold of
// 1. The largest limit, (63 + 2) * 2 + 63 = 193, still fits in a byte.
Limits limits_for(std::int32_t level, std::uint8_t sharpness, bool key_frame) {
    std::int32_t interior = level;
    if (sharpness > 0) {
        interior >>= sharpness > 4 ? 2 : 1;
        interior = std::min(interior, 9 - static_cast<std::int32_t>(sharpness));
    }
    interior = std::max(interior, 1);
    std::int32_t hev = 0;
    if (key_frame) {
        hev = level >= 40 ? 2 : (level >= 15 ? 1 : 0);
    } else {
        hev = level >= 40 ? 3 : (level >= 20 ? 2 : (level >= 15 ? 1 : 0));
    }
    return {static_cast<std::uint8_t>((level + 2) * 2 + interior), static_cast<std::uint8_t>(level * 2 + interior),
            static_cast<std::uint8_t>(interior), static_cast<std::uint8_t>(hev)};
}

}  // namespace

// Filters one macroblock row right after it is decoded, while its pixels are
// still in cache. The result is the same as a pass over the finished frame:
// the rows are filtered in the same order, decoding reads no frame pixels
// (intra prediction keeps its own unfiltered edge copies, inter prediction
// reads the reference frames) and filtering a row touches no later row.
void Vp8Decoder::filter_row(std::size_t row) {
    // A frame level of 0 turns the filter off altogether, even for segments that have an absolute
    // level of their own.
    if (frame_.loop_filter_level == 0) return;
    for (std::size_t col = 0; col < mb_cols_; ++col) loop_filter(col, row, mb_records_[row * mb_cols_ + col]);
}

// Settles the macroblock's level, then filters its left edge, inner vertical edges, top edge and
// inner horizontal edges in that order. The order matters, as later edges work on pixels the
// earlier ones have changed.
void Vp8Decoder::loop_filter(std::size_t col, std::size_t row, const MacroBlockInfo& mb) {
    std::int32_t level = frame_.loop_filter_level;
    if (segmentation_enabled_) {
        const SegmentParams& s = segments_[mb.segment];
        // Clamped here as well as after the adjustments below: 60 + 10 becomes 63 first, so a
        // delta of -5 then gives 58 and not 63.
        level = std::clamp(s.loop_filter_level + (s.delta_values ? level : 0), 0, 63);
    }
    if (filter_adjustments_enabled_) {
        level += filter_ref_deltas_[mb.ref_frame];
        // Intra macroblocks get a mode delta only for B_PRED; inter ones get one for zero, split
        // or any other motion.
        if (mb.ref_frame == 0) {
            if (mb.y_mode == B_PRED) level += filter_mode_deltas_[0];
        } else if (mb.mv_mode == MV_ZERO) {
            level += filter_mode_deltas_[1];
        } else if (mb.mv_mode == MV_SPLIT) {
            level += filter_mode_deltas_[3];
        } else {
            level += filter_mode_deltas_[2];
        }
        level = std::clamp(level, 0, 63);
    }
    if (level == 0) return;
    const Limits l = limits_for(level, frame_.sharpness_level, frame_.key_frame);
    // Inner edges are left out when the macroblock was predicted as a whole and has no residue,
    // since nothing was coded at the 4x4 boundaries.
    const bool inner = mb.y_mode == B_PRED || mb.mv_mode == MV_SPLIT || (!mb.mb_skip_coeff && mb.has_residue);
    const std::size_t ys = mb_cols_ * 16, cs = mb_cols_ * 8;
    const std::size_t x = col * 16, y = row * 16, cx = col * 8, cy = row * 8;
    std::uint8_t* yp = frame_.y_plane.data();
    std::uint8_t* up = frame_.u_plane.data();
    std::uint8_t* vp = frame_.v_plane.data();
    const std::uint8_t I = l.interior, H = l.hev_threshold;
    std::uint8_t* y0 = yp + y * ys + x;
    if (frame_.filter_type) {
        // The first column has no left neighbour to filter against, just as the first row has none
        // above. The two pointers are the upper and lower 8 rows of one 16-row edge.
        if (col > 0) simd::vertical_edge<Kind::Simple>(y0, y0 + 8 * ys, ys, l.mb_edge, I, H);
        if (inner) {
            for (std::size_t i = 4; i < 16; i += 4) {
                simd::vertical_edge<Kind::Simple>(y0 + i, y0 + 8 * ys + i, ys, l.sub_edge, I, H);
            }
        }
        if (row > 0) simd::horizontal_edge<Kind::Simple>(y0, ys, l.mb_edge, I, H);
        if (inner) {
            for (std::size_t i = 4; i < 16; i += 4) simd::horizontal_edge<Kind::Simple>(y0 + i * ys, ys, l.sub_edge, I, H);
        }
        // The simple filter works on luma only, so chroma stays as decoded.
        return;
    }
    std::uint8_t* u0 = up + cy * cs + cx;
    std::uint8_t* v0 = vp + cy * cs + cx;
    // Left and inner luma edges go through one combined call when both are due; the branches below
    // cover the cases with just one kind.
    if (col > 0 && inner) {
        simd::vertical_edges_luma(y0, ys, l.mb_edge, l.sub_edge, I, H);
    } else if (col > 0) {
        simd::vertical_edge<Kind::Macroblock>(y0, y0 + 8 * ys, ys, l.mb_edge, I, H);
    } else if (inner) {
        for (std::size_t i = 4; i < 16; i += 4) {
            simd::vertical_edge<Kind::Subblock>(y0 + i, y0 + 8 * ys + i, ys, l.sub_edge, I, H);
        }
    }
    // U and V take the places of the two luma halves, 8 rows each. Their 8x8 blocks have a single
    // inner edge, at 4.
    if (col > 0) simd::vertical_edge<Kind::Macroblock>(u0, v0, cs, l.mb_edge, I, H);
    if (inner) simd::vertical_edge<Kind::Subblock>(u0 + 4, v0 + 4, cs, l.sub_edge, I, H);
    if (row > 0) {
        simd::horizontal_edge<Kind::Macroblock>(y0, ys, l.mb_edge, I, H);
        simd::horizontal_edge_uv<Kind::Macroblock>(u0, v0, cs, l.mb_edge, I, H);
    }
    if (inner) {
        for (std::size_t i = 4; i < 16; i += 4) simd::horizontal_edge<Kind::Subblock>(y0 + i * ys, ys, l.sub_edge, I, H);
        simd::horizontal_edge_uv<Kind::Subblock>(u0 + 4 * cs, v0 + 4 * cs, cs, l.sub_edge, I, H);
    }
}

}  // namespace core_media::vp8::decoder
