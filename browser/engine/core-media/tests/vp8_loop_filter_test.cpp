#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core_media/vp8/loop_filter.h"
#include "core_media/vp8/sequence.h"
#include "vp8_test_util.h"

namespace {

using namespace core_media::vp8::loop_filter;
using Taps8 = std::array<std::uint8_t, 8>;  // p3 p2 p1 p0 q0 q1 q2 q3

// The vertical and horizontal forms of each kernel agree.
Taps8 vertical(const Taps8& in, auto kernel) {
    std::array<std::uint8_t, 8 * 3> column{};
    for (int i = 0; i < 8; ++i) column[i * 3 + 1] = in[i];
    kernel(column.data(), 4 * 3 + 1, 3);
    Taps8 out;
    for (int i = 0; i < 8; ++i) out[i] = column[i * 3 + 1];
    return out;
}

TEST(Vp8LoopFilter, SimpleFilterLimit) {
    // |p0 - q0| * 2 + |p1 - q1| / 2 = 20 * 2 + 20 / 2 = 50.
    const Taps8 step = {100, 100, 100, 100, 120, 120, 120, 120};
    for (std::uint8_t limit : {49, 50}) {
        Taps8 h = step;
        simple_segment_horizontal(limit, h.data());
        Taps8 v = vertical(step, [&](std::uint8_t* p, std::size_t at, std::size_t s) { simple_segment_vertical(limit, p, at, s); });
        EXPECT_EQ(h, v);
        if (limit == 49) {
            EXPECT_EQ(h, step);
        } else {
            // a = clamp(clamp(p1 - q1) + 3 * (q0 - p0)) = -20 + 60 = 40; q0 -= (40 + 4) >> 3, p0 += (40 + 3) >> 3.
            EXPECT_EQ(h, (Taps8{100, 100, 100, 105, 115, 120, 120, 120}));
        }
    }
}

TEST(Vp8LoopFilter, InteriorLimitAndHighEdgeVariance) {
    const Taps8 rough = {100, 130, 100, 100, 110, 110, 110, 110};  // |p3 - p2| = 30
    Taps8 h = rough;
    macroblock_filter_horizontal(0, 29, 255, h.data());
    EXPECT_EQ(h, rough);
    EXPECT_FALSE(should_filter_vertical(29, 255, vertical(rough, [](auto...) {}).data(), 4, 1));

    // Without high edge variance the macroblock filter spreads over three pixels.
    const Taps8 smooth = {100, 100, 100, 100, 110, 110, 110, 110};
    Taps8 m = smooth;
    macroblock_filter_horizontal(5, 30, 255, m.data());
    // w = clamp(-10 + 30) = 20: a = (27 * 20 + 63) >> 7 = 4, (18 * 20 + 63) >> 7 = 3, (9 * 20 + 63) >> 7 = 1.
    EXPECT_EQ(m, (Taps8{100, 101, 103, 104, 106, 107, 109, 110}));
    EXPECT_EQ(vertical(smooth, [](std::uint8_t* p, std::size_t at, std::size_t s) {
                  macroblock_filter_vertical(5, 30, 255, p, at, s);
              }),
              m);

    // With it (|p1 - p0| > threshold) only p0 and q0 move, with the outer taps.
    const Taps8 edgy = {100, 100, 90, 100, 110, 110, 110, 110};
    Taps8 e = edgy;
    subblock_filter_horizontal(5, 30, 255, e.data());
    // a = clamp((90 - 110) + 30) = 10: q0 -= (10 + 4) >> 3 = 1, p0 += (10 + 3) >> 3 = 1.
    EXPECT_EQ(e, (Taps8{100, 100, 90, 101, 109, 110, 110, 110}));
    // Without it the sub-block filter also moves p1 and q1 by half the adjustment.
    Taps8 s = smooth;
    subblock_filter_horizontal(20, 30, 255, s.data());
    // a = clamp(3 * 10) = 30: F1 = 34 >> 3 = 4, F2 = 33 >> 3 = 4; (4 + 1) >> 1 = 2 on p1 and q1.
    EXPECT_EQ(s, (Taps8{100, 100, 102, 104, 106, 108, 110, 110}));
}

// A frame with loop-filter level 0 is left as reconstructed; a level filters the
// edges between macroblocks of different content.
TEST(Vp8LoopFilter, FrameLevelZeroLeavesThePlanes) {
    vp8_test::SyntheticFrame f;
    f.width = 32;
    f.height = 16;
    f.mbs = {vp8_test::intra_mb(2), vp8_test::intra_mb(1)};  // H: 129 | V: 127
    core_media::vp8::sequence::Vp8SequenceDecoder a, b;
    auto plain = a.decode(vp8_test::write_frame(f));
    f.filter_level = 30;
    auto filtered = b.decode(vp8_test::write_frame(f));
    ASSERT_TRUE(plain && filtered);
    EXPECT_EQ(plain->y_plane[15], 129);
    EXPECT_EQ(plain->y_plane[16], 127);
    EXPECT_EQ(filtered->y_plane[15], 128);
    EXPECT_EQ(filtered->y_plane[16], 128);
    EXPECT_EQ(filtered->loop_filter_level, 30);
}

}  // namespace

#include <random>

#include "../src/vp8/loop_filter_simd.h"

namespace {

namespace simd = core_media::vp8::loop_filter::simd;

// The 16-position filter of the decoder's pass equals the one-position kernels,
// across horizontal edges (rows) and vertical edges (columns).
TEST(Vp8LoopFilter, SixteenAtOnceEqualsTheKernels) {
    std::mt19937 rng(21);
    for (int round = 0; round < 400; ++round) {
        const std::uint8_t interior = static_cast<std::uint8_t>(1 + rng() % 63);
        const std::uint8_t edge = static_cast<std::uint8_t>(rng() % 194);
        const std::uint8_t hev = static_cast<std::uint8_t>(rng() % 4);
        const int spread = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 255 : 24));
        std::uint8_t block[16 * 16];
        const int base = static_cast<int>(rng() % 256);
        for (auto& p : block) p = static_cast<std::uint8_t>(std::clamp(base + int(rng() % spread) - spread / 2, 0, 255));
        for (int kind = 0; kind < 3; ++kind) {
            // Across the horizontal edge at row 8 (pixels a stride apart).
            std::uint8_t a[16 * 16], b[16 * 16];
            std::copy(block, block + 256, a);
            std::copy(block, block + 256, b);
            for (std::size_t c = 0; c < 16; ++c) {
                std::size_t at = 8 * 16 + c;
                if (kind == 0) macroblock_filter_vertical(hev, interior, edge, a, at, 16);
                if (kind == 1) subblock_filter_vertical(hev, interior, edge, a, at, 16);
                if (kind == 2) simple_segment_vertical(edge, a, at, 16);
            }
            if (kind == 0) simd::horizontal_edge<simd::Kind::Macroblock>(b + 8 * 16, 16, edge, interior, hev);
            if (kind == 1) simd::horizontal_edge<simd::Kind::Subblock>(b + 8 * 16, 16, edge, interior, hev);
            if (kind == 2) simd::horizontal_edge<simd::Kind::Simple>(b + 8 * 16, 16, edge, interior, hev);
            ASSERT_TRUE(std::equal(a, a + 256, b)) << "rows, kind " << kind << " round " << round;
            // Across the vertical edge at column 8 (contiguous pixels).
            std::copy(block, block + 256, a);
            std::copy(block, block + 256, b);
            for (std::size_t r = 0; r < 16; ++r) {
                std::uint8_t* run = a + r * 16 + 4;
                if (kind == 0) macroblock_filter_horizontal(hev, interior, edge, run);
                if (kind == 1) subblock_filter_horizontal(hev, interior, edge, run);
                if (kind == 2) simple_segment_horizontal(edge, run);
            }
            if (kind == 0) simd::vertical_edge<simd::Kind::Macroblock>(b + 8, b + 8 * 16 + 8, 16, edge, interior, hev);
            if (kind == 1) simd::vertical_edge<simd::Kind::Subblock>(b + 8, b + 8 * 16 + 8, 16, edge, interior, hev);
            if (kind == 2) simd::vertical_edge<simd::Kind::Simple>(b + 8, b + 8 * 16 + 8, 16, edge, interior, hev);
            ASSERT_TRUE(std::equal(a, a + 256, b)) << "columns, kind " << kind << " round " << round;
        }
    }
}

}  // namespace
