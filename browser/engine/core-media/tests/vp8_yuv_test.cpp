/*
 * Checks the conversion of decoded VP8 frames to RGBA in three ways: known colours on flat frames,
 * sizes with no or a single pixel, and a pixel-by-pixel comparison with a plain reference for
 * chroma upsampling. Test frames come from one helper that allocates planes in whole macroblock
 * rows, so they hold samples beyond the visible picture. The comparison uses those samples to show
 * that hidden chroma does not affect the result.
 */
#include <gtest/gtest.h>

#include <random>

#include "core_media/vp8/yuv.h"

namespace {

using core_media::vp8::decoder::Frame;
using namespace core_media::vp8;

// Sets the size before asking the frame for its strides and row count. Each macroblock row gets 16
// luma lines and 8 chroma lines, even if the picture is only 1 pixel high.
Frame flat_frame(std::uint16_t w, std::uint16_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    Frame f;
    f.width = w;
    f.height = h;
    f.y_plane.assign(f.y_stride() * f.mb_rows() * 16, y);
    f.u_plane.assign(f.chroma_stride() * f.mb_rows() * 8, u);
    f.v_plane.assign(f.chroma_stride() * f.mb_rows() * 8, v);
    return f;
}

TEST(Vp8Yuv, ColourConversionOfFlatFrames) {
    struct Case {
        std::uint8_t y, u, v, r, g, b;
    };
    // Luma 16 and 235 with neutral chroma are black and white in video range. With everything at
    // 0, red and blue clamp to 0 while green rises, because chroma below 128 adds to it.
    for (const Case& c : {Case{16, 128, 128, 0, 0, 0}, Case{235, 128, 128, 255, 255, 255}, Case{0, 0, 0, 0, 136, 0}}) {
        auto image = frame_to_rgba(flat_frame(5, 3, c.y, c.u, c.v));
        ASSERT_EQ(image.pixels.size(), 5u * 3u * 4u);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            EXPECT_EQ(image.pixels[i], c.r);
            EXPECT_EQ(image.pixels[i + 1], c.g);
            EXPECT_EQ(image.pixels[i + 2], c.b);
            EXPECT_EQ(image.pixels[i + 3], 255);
        }
    }
}

TEST(Vp8Yuv, EmptyAndTinyFrames) {
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        Frame f;  // no planes at all: the converters must not run
        f.width = static_cast<std::uint16_t>(w);
        f.height = static_cast<std::uint16_t>(h);
        auto image = frame_to_rgba(f);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
    }
    EXPECT_EQ(frame_to_rgba(flat_frame(1, 1, 100, 90, 80)).pixels.size(), 4u);
}

// The per-pixel definition: near and far chroma columns and rows.
std::int32_t upsampled(const std::uint8_t* q, std::size_t stride, std::size_t w, std::size_t h, std::size_t x,
                       std::size_t y) {
    // Gives the near and far chroma index for pixel i of n. For n = 5, pixel 3 gives {1, 2} and
    // pixel 4 gives {2, 1}.
    auto pick = [](std::size_t i, std::size_t n) -> std::pair<std::size_t, std::size_t> {
        if (i == 0) return {0, 0};
        // The last pixel of an even size has no chroma sample beyond it: for n = 4, pixel 3 would
        // otherwise ask for index 2 of 2 samples.
        if (n % 2 == 0 && i == n - 1) return {(n - 1) / 2, (n - 1) / 2};
        std::size_t c = (i - 1) / 2;
        return i % 2 == 1 ? std::pair{c, c + 1} : std::pair{c + 1, c};
    };
    auto [n, f] = pick(x, w);
    auto [N, F] = pick(y, h);
    // The weights add up to 16 and the 8 rounds to nearest. A near sample of 100 with 20 elsewhere
    // gives 1048 >> 4 = 65.
    return (9 * q[N * stride + n] + 3 * q[N * stride + f] + 3 * q[F * stride + n] + q[F * stride + f] + 8) >> 4;
}

// The sizes mix odd and even in both directions, since the last column and row are handled
// differently for each. The fixed seed keeps failures repeatable.
TEST(Vp8Yuv, FancyUpsamplingEqualsThePerPixelFormulas) {
    std::mt19937 rng(9);
    for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 3}, std::pair{17, 5}, std::pair{16, 16},
                        std::pair{33, 18}, std::pair{300, 7}}) {
        Frame f = flat_frame(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0, 0);
        for (auto* p : {&f.y_plane, &f.u_plane, &f.v_plane}) {
            for (auto& b : *p) b = static_cast<std::uint8_t>(rng());
        }
        // Poison chroma beyond ceil(w/2) x ceil(h/2): it must never be read.
        const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2, cs = f.chroma_stride();
        for (std::size_t r = 0; r < f.mb_rows() * 8; ++r) {
            for (std::size_t c = 0; c < cs; ++c) {
                if (r >= ch || c >= cw) f.u_plane[r * cs + c] = f.v_plane[r * cs + c] = 0;
            }
        }
        // The two frames differ only in hidden chroma, 0 against 255, so equal output means those
        // samples had no influence.
        Frame poisoned = f;
        for (std::size_t r = 0; r < f.mb_rows() * 8; ++r) {
            for (std::size_t c = 0; c < cs; ++c) {
                if (r >= ch || c >= cw) poisoned.u_plane[r * cs + c] = poisoned.v_plane[r * cs + c] = 255;
            }
        }
        auto image = frame_to_rgba(f);
        EXPECT_TRUE(image.pixels == frame_to_rgba(poisoned).pixels) << w << "x" << h;
        for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
                std::uint8_t rgb[3];
                // The colour step is the library's own, so this loop tests the upsampling; the
                // fixed colours above pin the conversion.
                yuv::yuv_to_rgb(f.y_plane[y * f.y_stride() + x], upsampled(f.u_plane.data(), cs, w, h, x, y),
                                upsampled(f.v_plane.data(), cs, w, h, x, y), rgb);
                const std::uint8_t* px = &image.pixels[(y * w + x) * 4];
                ASSERT_TRUE(px[0] == rgb[0] && px[1] == rgb[1] && px[2] == rgb[2] && px[3] == 255)
                    << w << "x" << h << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
