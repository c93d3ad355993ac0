// Conversion of decoded VP8 frames to RGBA with fancy chroma upsampling (each
// chroma sample interpolated from its nearest neighbours).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core_media/vp8/decoder.h"

namespace core_media::vp8 {

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // width x height x 4, rows top to bottom, A = 255
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// Never fails; a frame with no pixels gives an empty image.
RgbaImage frame_to_rgba(const decoder::Frame& frame);

namespace yuv {

// Fills R, G, B of every pixel of a width x height RGBA buffer (A untouched).
// Chroma planes have stride luma_stride / 2. Width and height must be > 0.
void fill_rgb_buffer_fancy(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                           std::size_t width, std::size_t height, std::size_t luma_stride);
// One output row from one chroma row (near and far rows are the same).
void fill_row_fancy_with_1_uv_row(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u,
                                  const std::uint8_t* v, std::size_t width);
// One output row from a near and a far chroma row.
void fill_row_fancy_with_2_uv_rows(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u_near,
                                   const std::uint8_t* u_far, const std::uint8_t* v_near, const std::uint8_t* v_far,
                                   std::size_t width);
// The colour conversion of one pixel.
void yuv_to_rgb(std::int32_t y, std::int32_t u, std::int32_t v, std::uint8_t* rgb);

}  // namespace yuv
}  // namespace core_media::vp8
