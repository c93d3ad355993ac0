#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "core_media/vp8/inter.h"
#include "vp8_test_util.h"

namespace {

using namespace core_media::vp8::inter;

TEST(Vp8Inter, ClampMv) {
    MbPosition pos{2, 1, 5, 4};
    EXPECT_EQ(clamp_mv({-1000, -1000}, pos), (MotionVector{-256, -384}));
    EXPECT_EQ(clamp_mv({1000, 1000}, pos), (MotionVector{384, 384}));
    EXPECT_EQ(clamp_mv({-20, 30}, pos), (MotionVector{-20, 30}));
}

TEST(Vp8Inter, ChromaVectorRounding) {
    EXPECT_EQ(chroma_mv({3, -3}, false), (MotionVector{2, -2}));
    EXPECT_EQ(chroma_mv({1, -1}, false), (MotionVector{1, -1}));
    EXPECT_EQ(chroma_mv({0, 26}, false), (MotionVector{0, 13}));
    EXPECT_EQ(chroma_mv({0, 26}, true), (MotionVector{0, 8}));   // whole pixels: 13 -> 8
    EXPECT_EQ(chroma_mv({-26, 0}, true), (MotionVector{-16, 0}));  // rounds down: -13 -> -16
    std::array<MotionVector, 16> subs{};
    subs[0] = {4, -4};
    subs[1] = {2, -2};
    subs[4] = {0, 0};
    subs[5] = {1, -1};  // sums 7 / -7 -> (7 + 4) >> 3 = 1, -((4 + 7) >> 3) = -1
    subs[15] = {40, 40};
    auto c = split_chroma_mvs(subs, false);
    EXPECT_EQ(c[0], (MotionVector{1, -1}));
    EXPECT_EQ(c[3], (MotionVector{5, 5}));
}

TEST(Vp8Inter, FarVectorsReadTheClampedEdge) {
    std::vector<std::uint8_t> plane(32 * 32);
    std::iota(plane.begin(), plane.end(), 0);
    PlaneRef ref{plane.data(), 32, 32, 32};
    std::uint8_t out[16 * 16];
    for (auto predict : {predict_sixtap, predict_bilinear}) {
        predict(out, 16, ref, 0, 0, {-200, -200}, 16, 16);
        for (auto v : out) ASSERT_EQ(v, plane[0]);
        predict(out, 16, ref, 16, 16, {2000, 2000}, 16, 16);
        for (auto v : out) ASSERT_EQ(v, plane[32 * 32 - 1]);
        predict(out, 16, ref, 16, 0, {-3, 1000}, 16, 16);  // right of the plane: the last column, filtered down
        for (int r = 0; r < 16; ++r) ASSERT_EQ(out[r * 16], out[r * 16 + 15]);
    }
}

// Windows that reach past the edges read the plane as if its edge pixels were
// repeated outwards: the same as predicting in a plane padded that way, where
// the window lies inside. Whole-pixel copies and both filters; blocks of 4, 8
// and 16 at the four corners, displaced left, right, up and down.
TEST(Vp8Inter, EdgeWindowsMatchAPaddedPlane) {
    constexpr int W = 32, H = 24, PAD = 48, PW = W + 2 * PAD, PH = H + 2 * PAD;
    std::vector<std::uint8_t> plane(W * H), padded(PW * PH);
    std::uint32_t seed = 7;
    for (auto& v : plane) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    for (int y = 0; y < PH; ++y) {
        for (int x = 0; x < PW; ++x) {
            padded[y * PW + x] = plane[std::clamp(y - PAD, 0, H - 1) * W + std::clamp(x - PAD, 0, W - 1)];
        }
    }
    const PlaneRef ref{plane.data(), W, W, H}, pad_ref{padded.data(), PW, PW, PH};
    const std::int16_t rows[] = {-100, -13, 0, 5, 64, 90};
    const std::int16_t cols[] = {-120, -7, 0, 3, 16, 100};
    for (auto predict : {predict_sixtap, predict_bilinear}) {
        for (int w : {4, 8, 16}) {
            for (auto [x, y] : {std::pair{0, 0}, std::pair{W - w, 0}, std::pair{0, H - w}, std::pair{W - w, H - w}}) {
                for (std::int16_t r : rows) {
                    for (std::int16_t c : cols) {
                        std::uint8_t got[16 * 16], want[16 * 16];
                        predict(got, 16, ref, x, y, {r, c}, w, w);
                        predict(want, 16, pad_ref, x + PAD, y + PAD, {r, c}, w, w);
                        for (int k = 0; k < w; ++k) {
                            ASSERT_EQ(0, std::memcmp(got + k * 16, want + k * 16, w))
                                << "w " << w << " at " << x << "," << y << " mv " << r << "," << c << " row " << k;
                        }
                    }
                }
            }
        }
    }
}

// The six-tap definition for one pixel of a 64-wide plane: the horizontal pass on
// rows y - 2 .. y + 3 (each clamped to 0-255), then the vertical pass.
int reference_sixtap(const std::vector<std::uint8_t>& plane, int x, int y, int fx, int fy) {
    const std::int32_t taps[8][6] = {{0, 0, 128, 0, 0, 0},   {0, -6, 123, 12, -1, 0}, {2, -11, 108, 36, -8, 1},
                                     {0, -9, 93, 50, -6, 0},  {3, -16, 77, 77, -16, 3}, {0, -6, 50, 93, -9, 0},
                                     {1, -8, 36, 108, -11, 2}, {0, -1, 12, 123, -6, 0}};
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    int first[6];
    for (int k = 0; k < 6; ++k) {
        const std::uint8_t* row = &plane[static_cast<std::size_t>((y + k - 2) * 64)];
        int sum = 0;
        for (int t = 0; t < 6; ++t) sum += taps[fx][t] * row[x + t - 2];
        first[k] = fx ? clamp((sum + 64) >> 7) : row[x];
    }
    int sum = 0;
    for (int t = 0; t < 6; ++t) sum += taps[fy][t] * first[t];
    return fy ? clamp((sum + 64) >> 7) : first[2];
}

// Random pixels, then stripes of 255 under the positive taps and 0 under the
// negative ones (the largest sums, which must clamp to 255); blocks of 4, 8, 16.
TEST(Vp8Inter, SixtapMatchesTheFormulaInsideThePlane) {
    for (int pattern = 0; pattern < 2; ++pattern) {
        std::vector<std::uint8_t> plane(64 * 64);
        std::uint32_t s = 3;
        for (std::size_t i = 0; i < plane.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            const bool stripe = (i % 64) % 4 == 1 || (i % 64) % 4 == 2;
            plane[i] = pattern == 0 ? static_cast<std::uint8_t>(s >> 24) : (stripe && (i / 64) % 4 < 2 ? 255 : 0);
        }
        const PlaneRef ref{plane.data(), 64, 64, 64};
        for (int fy = 0; fy < 8; ++fy) {
            for (int fx = 0; fx < 8; ++fx) {
                for (int w : {4, 8, 16}) {
                    std::uint8_t out[16 * 16];
                    const MotionVector mv{static_cast<std::int16_t>(8 + fy), static_cast<std::int16_t>(-16 + fx)};
                    predict_sixtap(out, 16, ref, 20, 24, mv, w, w);
                    for (int r = 0; r < w; ++r) {
                        for (int c = 0; c < w; ++c) {
                            ASSERT_EQ(out[r * 16 + c], reference_sixtap(plane, 18 + c, 25 + r, fx, fy))
                                << pattern << " " << w << " " << fx << fy << r << c;
                        }
                    }
                }
            }
        }
    }
}

MotionInfo inter_mv(std::int16_t row, std::int16_t col, std::uint8_t ref = 1, bool split = false) {
    MotionInfo m;
    m.mv = {row, col};
    m.ref_frame = ref;
    m.is_split = split;
    return m;
}

TEST(Vp8Inter, FindNearMvs) {
    const std::array<bool, 4> no_bias{};
    MbPosition pos{3, 3, 8, 8};
    // No neighbours: everything zero, counts (0, 0, 0, 0).
    auto none = find_near_mvs(nullptr, nullptr, nullptr, 1, no_bias, pos);
    EXPECT_EQ(none.best, MotionVector{});
    EXPECT_EQ(none.probs, (std::array<std::uint8_t, 4>{7, 1, 1, 143}));

    // Above and left agree (weights 2 + 2), above-left differs (1).
    MotionInfo a = inter_mv(8, 4), l = inter_mv(8, 4), al = inter_mv(-6, 2);
    auto r = find_near_mvs(&a, &l, &al, 1, no_bias, pos);
    EXPECT_EQ(r.nearest, (MotionVector{8, 4}));
    EXPECT_EQ(r.near, (MotionVector{-6, 2}));
    EXPECT_EQ(r.best, (MotionVector{8, 4}));
    EXPECT_EQ(r.probs[0], 7);    // counts[0] = 0
    EXPECT_EQ(r.probs[1], 134);  // counts[1] = 4
    EXPECT_EQ(r.probs[2], 14);   // counts[2] = 1

    // The second candidate outweighs the first: they swap.
    MotionInfo a2 = inter_mv(2, 2), l2 = inter_mv(6, 6), al2 = inter_mv(6, 6);
    auto s = find_near_mvs(&a2, &l2, &al2, 1, no_bias, pos);
    EXPECT_EQ(s.nearest, (MotionVector{6, 6}));
    EXPECT_EQ(s.near, (MotionVector{2, 2}));

    // Three candidates, the third equal to the first: the first gets one more.
    MotionInfo a3 = inter_mv(2, 2), l3 = inter_mv(4, 4), al3 = inter_mv(2, 2);
    auto t = find_near_mvs(&a3, &l3, &al3, 1, no_bias, pos);
    EXPECT_EQ(t.probs[1], 56);  // counts[1] = 2 + 1
    EXPECT_EQ(t.probs[3], 143);  // no split neighbours

    // Sign bias: a golden neighbour seen from a last-frame macroblock is negated.
    std::array<bool, 4> bias{false, false, true, false};
    MotionInfo g = inter_mv(10, -20, 2);
    auto u = find_near_mvs(&g, nullptr, nullptr, 1, bias, pos);
    EXPECT_EQ(u.nearest, (MotionVector{-10, 20}));

    // Split neighbours raise the fourth context; vectors are clamped.
    MotionInfo sa = inter_mv(2000, 0, 1, true), sl = inter_mv(0, 0, 1, true);
    auto v = find_near_mvs(&sa, &sl, nullptr, 1, no_bias, {0, 0, 1, 1});
    EXPECT_EQ(v.probs[3], 34);  // counts[3] = 4
    EXPECT_EQ(v.nearest, (MotionVector{128, 0}));
}

TEST(Vp8Inter, ReadMvComponentLongAndShort) {
    const std::uint8_t* probs = core_media::vp8::tables::DEFAULT_MV_PROBS[0];
    for (int value : {0, 1, 7, -7, 8, 15, 16, 17, 100, -511, 1023}) {
        vp8_test::BoolEncoder e;
        int x = value < 0 ? -value : value;
        if (x < 8) {
            e.put(false, probs[0]);
            const std::int8_t tree[14] = {2, 8, 4, 6, 0, -1, -2, -3, 10, 12, -4, -5, -6, -7};
            e.tree(tree, probs + 2, static_cast<std::uint8_t>(x));
        } else {
            e.put(true, probs[0]);
            for (int i = 0; i < 3; ++i) e.put((x >> i) & 1, probs[9 + i]);
            for (int i = 9; i > 3; --i) e.put((x >> i) & 1, probs[9 + i]);
            if (x & 0xfff0) e.put((x >> 3) & 1, probs[12]);
        }
        if (x != 0) e.put(value < 0, probs[1]);
        auto bytes = e.finish();
        core_media::vp8::bool_coder::ArithmeticDecoder d;
        ASSERT_TRUE(d.init_bytes(bytes.data(), bytes.size()));
        auto got = read_mv_component(d, probs);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, value);
    }
}

}  // namespace
