#include "core_media/vp8/yuv.h"

namespace core_media::vp8 {

namespace yuv {

namespace {

inline std::uint8_t clip(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Upsampled chroma of one output row: near row and far row (may be the same).
// Pixel 0 uses column 0; pixel 2c+1 uses near column c and far column c+1;
// pixel 2c+2 the reverse; an even width's last pixel uses the last column.
void upsample_row(std::int32_t* out, const std::uint8_t* near, const std::uint8_t* far, std::size_t width) {
    out[0] = (12 * near[0] + 4 * far[0] + 8) >> 4;
    const std::size_t pairs = (width - 1) / 2;
    for (std::size_t c = 0; c < pairs; ++c) {
        std::int32_t a = near[c], b = near[c + 1], fa = far[c], fb = far[c + 1];
        out[2 * c + 1] = (9 * a + 3 * b + 3 * fa + fb + 8) >> 4;
        out[2 * c + 2] = (9 * b + 3 * a + 3 * fb + fa + 8) >> 4;
    }
    if (width % 2 == 0) {
        std::size_t last = width / 2 - 1;
        out[width - 1] = (12 * near[last] + 4 * far[last] + 8) >> 4;
    }
}

void convert_row(std::uint8_t* out, const std::uint8_t* y, const std::int32_t* u, const std::int32_t* v,
                 std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) yuv_to_rgb(y[x], u[x], v[x], out + 4 * x);
}

void fill_row(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* u_near, const std::uint8_t* u_far,
              const std::uint8_t* v_near, const std::uint8_t* v_far, std::size_t width) {
    constexpr std::size_t CHUNK = 256;
    std::int32_t u[CHUNK + 2], v[CHUNK + 2];
    // Whole rows are upsampled in chunks of pixel pairs so the loops stay simple
    // enough for the compiler to vectorise.
    std::vector<std::int32_t> uu, vv;
    std::int32_t* ub = u;
    std::int32_t* vb = v;
    if (width > CHUNK) {
        uu.resize(width);
        vv.resize(width);
        ub = uu.data();
        vb = vv.data();
    }
    upsample_row(ub, u_near, u_far, width);
    upsample_row(vb, v_near, v_far, width);
    convert_row(out, y, ub, vb, width);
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
