#include "core_media/vp8/yuv.h"

namespace core_media::vp8 {

namespace yuv {

namespace {

inline std::uint8_t clip(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One output row from a near and a far chroma row (the same row for the first
// row and an even height's last). Pixel 0 uses chroma column 0; pixels 2c+1 and
// 2c+2 lie between columns c and c+1 (near c and near c+1 respectively); an
// even width's last pixel uses the last column alone.
void fill_row(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u_near, const std::uint8_t* u_far,
              const std::uint8_t* v_near, const std::uint8_t* v_far, std::size_t width) {
    // Vertical interpolation first: 3 x near + far, per chroma column.
    auto column = [](const std::uint8_t* near, const std::uint8_t* far, std::size_t c) {
        return 3 * static_cast<std::int32_t>(near[c]) + far[c];
    };
    std::int32_t u0 = column(u_near, u_far, 0), v0 = column(v_near, v_far, 0);
    yuv_to_rgb(y[0], (4 * u0 + 8) >> 4, (4 * v0 + 8) >> 4, out);
    const std::size_t pairs = (width - 1) / 2;
    for (std::size_t c = 0; c < pairs; ++c) {
        const std::int32_t u1 = column(u_near, u_far, c + 1), v1 = column(v_near, v_far, c + 1);
        // 3 x (3 near + far) + (3 near' + far') = 9, 3, 3, 1 weights.
        yuv_to_rgb(y[2 * c + 1], (3 * u0 + u1 + 8) >> 4, (3 * v0 + v1 + 8) >> 4, out + 4 * (2 * c + 1));
        yuv_to_rgb(y[2 * c + 2], (3 * u1 + u0 + 8) >> 4, (3 * v1 + v0 + 8) >> 4, out + 4 * (2 * c + 2));
        u0 = u1;
        v0 = v1;
    }
    if (width % 2 == 0) yuv_to_rgb(y[width - 1], (4 * u0 + 8) >> 4, (4 * v0 + 8) >> 4, out + 4 * (width - 1));
}

}  // namespace

void yuv_to_rgb(std::int32_t y, std::int32_t u, std::int32_t v, std::uint8_t* rgb) {
    const std::int32_t yy = (y * 19077) >> 8;
    rgb[0] = clip((yy + ((v * 26149) >> 8) - 14234) >> 6);
    rgb[1] = clip((yy - ((u * 6419) >> 8) - ((v * 13320) >> 8) + 8708) >> 6);
    rgb[2] = clip((yy + ((u * 33050) >> 8) - 17685) >> 6);
}

void fill_row_fancy_with_1_uv_row(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u,
                                  const std::uint8_t* v, std::size_t width) {
    fill_row(out, y, u, u, v, v, width);
}

void fill_row_fancy_with_2_uv_rows(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u_near,
                                   const std::uint8_t* u_far, const std::uint8_t* v_near, const std::uint8_t* v_far,
                                   std::size_t width) {
    fill_row(out, y, u_near, u_far, v_near, v_far, width);
}

void fill_rgb_buffer_fancy(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                           std::size_t width, std::size_t height, std::size_t luma_stride) {
    const std::size_t cs = luma_stride / 2;
    const std::size_t row_bytes = width * 4;
    fill_row_fancy_with_1_uv_row(out, y, u, v, width);
    std::size_t row = 1;
    for (; row + 1 < height; row += 2) {
        const std::size_t k = (row - 1) / 2;  // rows 2k+1 and 2k+2 lie between chroma rows k and k+1
        const std::uint8_t* u0 = u + k * cs;
        const std::uint8_t* u1 = u0 + cs;
        const std::uint8_t* v0 = v + k * cs;
        const std::uint8_t* v1 = v0 + cs;
        fill_row_fancy_with_2_uv_rows(out + row * row_bytes, y + row * luma_stride, u0, u1, v0, v1, width);
        fill_row_fancy_with_2_uv_rows(out + (row + 1) * row_bytes, y + (row + 1) * luma_stride, u1, u0, v1, v0,
                                      width);
    }
    if (row < height) {  // even height: the last row uses the last chroma row alone
        const std::size_t k = (height - 1) / 2;
        fill_row_fancy_with_1_uv_row(out + row * row_bytes, y + row * luma_stride, u + k * cs, v + k * cs, width);
    }
}

}  // namespace yuv

RgbaImage frame_to_rgba(const decoder::Frame& frame) {
    RgbaImage image;
    image.width = frame.width;
    image.height = frame.height;
    if (frame.width == 0 || frame.height == 0) return image;
    image.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height * 4, 255);
    const std::size_t stride = (frame.width + 15u) / 16u * 16u;
    yuv::fill_rgb_buffer_fancy(image.pixels.data(), frame.y_plane.data(), frame.u_plane.data(),
                               frame.v_plane.data(), frame.width, frame.height, stride);
    return image;
}

}  // namespace core_media::vp8
