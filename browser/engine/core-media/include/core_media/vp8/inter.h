// VP8 motion vectors and inter prediction (RFC 6386 sections 16 to 18).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core_media/vp8/bool_coder.h"

namespace core_media::vp8::inter {

// Row (vertical) first, then column, in eighths of a pixel of its plane.
struct MotionVector {
    std::int16_t row = 0;
    std::int16_t col = 0;
    bool operator==(const MotionVector&) const = default;
    bool is_zero() const { return row == 0 && col == 0; }
};

// One per macroblock of the frame; zero for intra macroblocks.
struct MotionInfo {
    std::array<MotionVector, 16> sub_mvs{};
    MotionVector mv{};
    std::uint8_t ref_frame = 0;  // 0 intra, 1 last, 2 golden, 3 altref
    bool is_split = false;
};

using MvProbs = std::array<std::array<std::uint8_t, 19>, 2>;

struct NearMvs {
    MotionVector best;
    MotionVector nearest;
    MotionVector near;
    std::array<std::uint8_t, 4> probs{};
};

struct MbPosition {
    std::int32_t col = 0;
    std::int32_t row = 0;
    std::int32_t mb_cols = 0;
    std::int32_t mb_rows = 0;
};

NearMvs find_near_mvs(const MotionInfo* above, const MotionInfo* left, const MotionInfo* above_left,
                      std::uint8_t ref_frame, const std::array<bool, 4>& sign_bias, MbPosition pos);
// Inline: find_near_mvs clamps three vectors with the same bounds.
inline MotionVector clamp_mv(MotionVector mv, MbPosition pos) {
    std::int32_t col = std::clamp<std::int32_t>(mv.col, -(pos.col + 1) * 128, (pos.mb_cols - pos.col) * 128);
    std::int32_t row = std::clamp<std::int32_t>(mv.row, -(pos.row + 1) * 128, (pos.mb_rows - pos.row) * 128);
    return {static_cast<std::int16_t>(row), static_cast<std::int16_t>(col)};
}
Result<std::int16_t> read_mv_component(bool_coder::ArithmeticDecoder& d, const std::uint8_t* probs);
Result<void> update_mv_contexts(bool_coder::ArithmeticDecoder& d, MvProbs& probs);
// `left` / `above` may be null (absent neighbour).
Result<std::array<MotionVector, 16>> decode_split_mv(bool_coder::ArithmeticDecoder& d, const MvProbs& probs,
                                                      MotionVector best, const MotionInfo* left,
                                                      const MotionInfo* above);
std::array<MotionVector, 4> split_chroma_mvs(const std::array<MotionVector, 16>& luma, bool full_pixel);
// Chroma vector of a whole-macroblock luma vector.
MotionVector chroma_mv(MotionVector luma, bool full_pixel);

// A reference plane: bytes, stride, width and height.
struct PlaneRef {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Predicts a w x h block at plane position (x, y) displaced by `mv` into `dst`
// with the six-tap filters; source positions outside the plane are clamped.
void predict_sixtap(std::uint8_t* dst, std::size_t dst_stride, PlaneRef ref, std::int32_t x, std::int32_t y,
                    MotionVector mv, std::int32_t w, std::int32_t h);
// The same with the bilinear filters (frame versions 1 to 3).
void predict_bilinear(std::uint8_t* dst, std::size_t dst_stride, PlaneRef ref, std::int32_t x, std::int32_t y,
                      MotionVector mv, std::int32_t w, std::int32_t h);

}  // namespace core_media::vp8::inter
