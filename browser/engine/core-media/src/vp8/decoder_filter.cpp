// The loop-filter pass over a decoded frame (RFC 6386 section 15).
#include <algorithm>

#include "core_media/vp8/decoder.h"
#include "loop_filter_kernels.h"

namespace core_media::vp8::decoder {

namespace k = loop_filter::kernels;

namespace {

struct Limits {
    std::uint8_t mb_edge;
    std::uint8_t sub_edge;
    std::uint8_t interior;
    std::uint8_t hev_threshold;
};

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

// Normal filter across a vertical edge at column x of `rows` rows.
template <bool MacroblockEdge>
void filter_vertical_edge(std::uint8_t* plane, std::size_t stride, std::size_t x, std::size_t y, std::size_t rows,
                          std::uint8_t edge, const Limits& l) {
    for (std::size_t r = 0; r < rows; ++r) {
        k::Taps t{plane + (y + r) * stride + x, 1};
        if constexpr (MacroblockEdge) {
            k::macroblock_filter(l.hev_threshold, l.interior, edge, t);
        } else {
            k::subblock_filter(l.hev_threshold, l.interior, edge, t);
        }
    }
}

// Normal filter across a horizontal edge at row y of `cols` columns.
template <bool MacroblockEdge>
void filter_horizontal_edge(std::uint8_t* plane, std::size_t stride, std::size_t x, std::size_t y, std::size_t cols,
                            std::uint8_t edge, const Limits& l) {
    for (std::size_t c = 0; c < cols; ++c) {
        k::Taps t{plane + y * stride + x + c, static_cast<std::ptrdiff_t>(stride)};
        if constexpr (MacroblockEdge) {
            k::macroblock_filter(l.hev_threshold, l.interior, edge, t);
        } else {
            k::subblock_filter(l.hev_threshold, l.interior, edge, t);
        }
    }
}

void simple_vertical_edge(std::uint8_t* plane, std::size_t stride, std::size_t x, std::size_t y, std::uint8_t edge) {
    for (std::size_t r = 0; r < 16; ++r) k::simple_segment(edge, k::Taps{plane + (y + r) * stride + x, 1});
}

void simple_horizontal_edge(std::uint8_t* plane, std::size_t stride, std::size_t x, std::size_t y, std::uint8_t edge) {
    for (std::size_t c = 0; c < 16; ++c) {
        k::simple_segment(edge, k::Taps{plane + y * stride + x + c, static_cast<std::ptrdiff_t>(stride)});
    }
}

}  // namespace

void Vp8Decoder::run_loop_filter() {
    if (frame_.loop_filter_level == 0) return;
    for (std::size_t row = 0; row < mb_rows_; ++row) {
        for (std::size_t col = 0; col < mb_cols_; ++col) loop_filter(col, row, mb_records_[row * mb_cols_ + col]);
    }
}

void Vp8Decoder::loop_filter(std::size_t col, std::size_t row, const MacroBlockInfo& mb) {
    std::int32_t level = frame_.loop_filter_level;
    if (segmentation_enabled_) {
        const SegmentParams& s = segments_[mb.segment];
        level = std::clamp(s.loop_filter_level + (s.delta_values ? level : 0), 0, 63);
    }
    if (filter_adjustments_enabled_) {
        level += filter_ref_deltas_[mb.ref_frame];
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
    const bool inner = mb.y_mode == B_PRED || mb.mv_mode == MV_SPLIT || (!mb.mb_skip_coeff && mb.has_residue);
    const std::size_t ys = mb_cols_ * 16, cs = mb_cols_ * 8;
    const std::size_t x = col * 16, y = row * 16, cx = col * 8, cy = row * 8;
    std::uint8_t* yp = frame_.y_plane.data();
    std::uint8_t* up = frame_.u_plane.data();
    std::uint8_t* vp = frame_.v_plane.data();
    if (frame_.filter_type) {
        if (col > 0) simple_vertical_edge(yp, ys, x, y, l.mb_edge);
        if (inner) {
            for (std::size_t i = 4; i < 16; i += 4) simple_vertical_edge(yp, ys, x + i, y, l.sub_edge);
        }
        if (row > 0) simple_horizontal_edge(yp, ys, x, y, l.mb_edge);
        if (inner) {
            for (std::size_t i = 4; i < 16; i += 4) simple_horizontal_edge(yp, ys, x, y + i, l.sub_edge);
        }
        return;
    }
    if (col > 0) {
        filter_vertical_edge<true>(yp, ys, x, y, 16, l.mb_edge, l);
        filter_vertical_edge<true>(up, cs, cx, cy, 8, l.mb_edge, l);
        filter_vertical_edge<true>(vp, cs, cx, cy, 8, l.mb_edge, l);
    }
    if (inner) {
        for (std::size_t i = 4; i < 16; i += 4) filter_vertical_edge<false>(yp, ys, x + i, y, 16, l.sub_edge, l);
        filter_vertical_edge<false>(up, cs, cx + 4, cy, 8, l.sub_edge, l);
        filter_vertical_edge<false>(vp, cs, cx + 4, cy, 8, l.sub_edge, l);
    }
    if (row > 0) {
        filter_horizontal_edge<true>(yp, ys, x, y, 16, l.mb_edge, l);
        filter_horizontal_edge<true>(up, cs, cx, cy, 8, l.mb_edge, l);
        filter_horizontal_edge<true>(vp, cs, cx, cy, 8, l.mb_edge, l);
    }
    if (inner) {
        for (std::size_t i = 4; i < 16; i += 4) filter_horizontal_edge<false>(yp, ys, x, y + i, 16, l.sub_edge, l);
        filter_horizontal_edge<false>(up, cs, cx, cy + 4, 8, l.sub_edge, l);
        filter_horizontal_edge<false>(vp, cs, cx, cy + 4, 8, l.sub_edge, l);
    }
}

}  // namespace core_media::vp8::decoder
