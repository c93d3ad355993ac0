/*
 * Encodes small synthetic VP8 frames, sometimes damages or truncates the bytes, and checks what a
 * decoder makes of them: plane sizes, predicted samples, or the exact error text. The frame tests
 * all go through one helper that builds a new decoder, so no reference frame survives from one
 * decode to the next. The later tests skip the bitstream and call the inverse transforms directly
 * on blocks of 16 coefficients, which are transformed in place. Expected values there come from
 * closed formulas, a hand calculation or the scalar versions of the same transforms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "core_media/vp8/decoder.h"
#include "core_media/vp8/sequence.h"
#include "core_media/vp8/transform.h"
#include "vp8_test_util.h"

namespace {

using core_media::vp8::DecodingError;
using core_media::vp8::decoder::Vp8Decoder;
using vp8_test::SyntheticFrame;
using vp8_test::write_frame;

// The decoder lives for one call only. InterFrameWithoutReferencesFails depends on this: its frame
// must meet a decoder that has seen no key frame.
core_media::vp8::Result<core_media::vp8::decoder::FrameUpdate> decode(const std::vector<std::uint8_t>& bytes) {
    return Vp8Decoder(bytes).decode_frame_();
}

// Success becomes "ok", so a decode that unexpectedly works shows up as a plain text mismatch.
std::string vp8_error_of(const std::vector<std::uint8_t>& bytes) {
    auto r = decode(bytes);
    return r ? std::string("ok") : r.error().message();
}

TEST(Vp8Header, OneByOneKeyFrameIsOneMacroblockPredictedAt128) {
    SyntheticFrame f;
    f.width = 1;
    f.height = 1;
    auto r = decode(write_frame(f));
    ASSERT_TRUE(r) << r.error().message();
    // Planes cover whole macroblocks, 16 x 16 luma and 8 x 8 chroma, while the reported width
    // stays the coded 1.
    EXPECT_EQ(r->frame.y_plane.size(), 256u);
    EXPECT_EQ(r->frame.u_plane.size(), 64u);
    EXPECT_EQ(r->frame.width, 1);
    EXPECT_TRUE(r->frame.key_frame);
    EXPECT_TRUE(r->frame.show_frame);
    for (auto p : r->frame.y_plane) ASSERT_EQ(p, 128);
    for (auto p : r->frame.v_plane) ASSERT_EQ(p, 128);
    EXPECT_TRUE(r->refresh_last && r->refresh_golden && r->refresh_altref);
}

// The whole-block modes at the top-left corner see the 127 row above and the 129
// column on the left: V 127, H 129, TM 129 + 127 - 127.
TEST(Vp8Header, EdgeValuesOfTheFirstMacroblock) {
    // Each pair is a luma mode and the sample it must give. Mode 0 averages the neighbours and
    // falls back to 128 because this block has none.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 128}, {1, 127}, {2, 129}, {3, 129}};
    for (auto [mode, value] : cases) {
        SyntheticFrame f;
        f.mbs = {vp8_test::intra_mb(mode)};
        auto r = decode(write_frame(f));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->frame.y_plane[0], value) << int(mode);
        EXPECT_EQ(r->frame.y_plane[255], value) << int(mode);
    }
}

TEST(Vp8Header, FailuresInOrder) {
    SyntheticFrame f;
    auto good = write_frame(f);
    auto bad_magic = good;
    // Byte 5 ends the start code 9d 01 2a, which follows the three-byte frame tag.
    bad_magic[5] = 0x2b;
    EXPECT_EQ(vp8_error_of(bad_magic), "invalid VP8 magic: [9d, 01, 2b]");
    // The three cuts end inside the 3-byte tag, inside the start code and sizes (bytes 3 to 9),
    // and two bytes into the first partition.
    EXPECT_EQ(vp8_error_of({good.begin(), good.begin() + 2}), "IO error: failed to fill whole buffer");
    EXPECT_EQ(vp8_error_of({good.begin(), good.begin() + 8}), "IO error: failed to fill whole buffer");
    EXPECT_EQ(vp8_error_of({good.begin(), good.begin() + 12}), "IO error: failed to fill whole buffer");
    auto empty_first = good;
    // The size is 19 bits: the top three of byte 0, then bytes 1 and 2. The mask keeps the low
    // five, which hold the frame type, version and show flag.
    empty_first[0] &= 0x1f;  // first partition size 0
    empty_first[1] = empty_first[2] = 0;
    EXPECT_EQ(vp8_error_of(empty_first), "not enough VP8 init data");
    f.color_space = 1;
    EXPECT_EQ(vp8_error_of(write_frame(f)), "invalid color space: 1");
}

TEST(Vp8Header, ScalingBitsOfTheSizeAreIgnored) {
    SyntheticFrame f;
    f.width = 640;
    // The low 14 bits, 0x0280, are the width 640; the top two bits are the scaling code.
    f.width_word = 0xC280;
    auto r = decode(write_frame(f));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->frame.width, 640);
    EXPECT_EQ(r->frame.y_plane.size(), 640u * 16u);
}

TEST(Vp8Header, ZeroWidthOrHeightDecodesToEmptyPlanes) {
    for (auto [w, h] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{0, 0}}) {
        SyntheticFrame f;
        f.width = static_cast<std::uint16_t>(w);
        f.height = static_cast<std::uint16_t>(h);
        auto r = decode(write_frame(f));
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_TRUE(r->frame.y_plane.empty());
        EXPECT_TRUE(r->frame.u_plane.empty());
    }
}

TEST(Vp8Header, EightPartitions) {
    SyntheticFrame f;
    f.width = 48;
    f.height = 160;  // ten rows over eight partitions
    f.partitions_log2 = 3;
    auto bytes = write_frame(f);
    ASSERT_TRUE(decode(bytes));
    // Cut inside the size table, then inside the partitions.
    std::size_t first = (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) >> 5;
    // The size table follows the 10 header bytes and the first partition. It has seven 3-byte
    // entries, 21 bytes, as the eighth size is not stored; 5 bytes in is therefore the middle of
    // the second entry.
    std::size_t table = 10 + first;
    EXPECT_EQ(vp8_error_of({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(table + 5)}),
              "IO error: failed to fill whole buffer");
    EXPECT_EQ(vp8_error_of({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(table + 21 + 3)}),
              "IO error: failed to fill whole buffer");
    // The last partition takes the rest; empty, it has no data.
    EXPECT_EQ(vp8_error_of({bytes.begin(), bytes.end() - 1}), "not enough VP8 init data");
}

TEST(Vp8Header, InterFrameWithoutReferencesFails) {
    SyntheticFrame f;
    f.key = false;
    EXPECT_EQ(vp8_error_of(write_frame(f)), "unsupported VP8 feature: interframe before a keyframe");
}

TEST(Vp8Transform, DcOnlyBlocks) {
    // The small values sit on both sides of the rounding steps: the IDCT maps 3 to 0 and 4 to 1,
    // the WHT maps 4 to 0 and 5 to 1.
    for (std::int32_t dc : {-2048, -100, -5, -4, -3, 0, 3, 4, 5, 100, 2047}) {
        std::int32_t block[16] = {dc};
        core_media::vp8::transform::idct4x4(block);
        for (std::int32_t v : block) ASSERT_EQ(v, (dc + 4) >> 3) << dc;
        std::int32_t y2[16] = {dc};
        core_media::vp8::transform::iwht4x4(y2);
        for (std::int32_t v : y2) ASSERT_EQ(v, (dc + 3) >> 3) << dc;
    }
}

// Hand-computed with RFC 6386 section 14.3: a single first AC coefficient.
TEST(Vp8Transform, IdctOfOneAcCoefficient) {
    std::int32_t block[16] = {0, 100};
    core_media::vp8::transform::idct4x4(block);
    // The column pass spreads 100 down column 1; each row pass of (0, 100, 0, 0) has
    // c1 = (100 * 35468) >> 16 = 54 and d1 = 100 + ((100 * 20091) >> 16) = 130, and
    // writes (d1, c1, -c1, -d1) + 4 >> 3.
    const std::int32_t expect[4] = {(130 + 4) >> 3, (54 + 4) >> 3, (-54 + 4) >> 3, (-130 + 4) >> 3};
    // All four rows must equal 16, 7, -7, -16. The shift rounds down, so -50 >> 3 is -7, not -6.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(block[r * 4 + c], expect[c]) << r << c;
    }
}

// The vector transform against the scalar one: random blocks at several
// magnitudes (up to and past the vector range), dense and sparse.
TEST(Vp8Transform, VectorIdctMatchesScalarOverRandomBlocks) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // The fixed seed makes failures repeatable. The shift drops the low bits, which have short
        // periods in a generator modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (std::int32_t limit : {1, 8, 100, 700, 2047, 2048, 2049, 5000, 600000}) {
        for (int round = 0; round < 4000; ++round) {
            std::int32_t block[16], expect[16];
            const bool sparse = round % 2 == 1;
            for (auto& v : block) {
                // The remainder is 0 to 2 * limit, so limit 8 gives -8 to 8.
                v = static_cast<std::int32_t>(next() % (2 * limit + 1)) - limit;
                if (sparse && next() % 4 != 0) v = 0;
            }
            // Seven is odd, so these rounds alternate between dense and sparse blocks.
            if (round % 7 == 0) block[next() % 16] = next() % 2 ? limit : -limit;  // the edge of the range
            std::copy(std::begin(block), std::end(block), expect);
            core_media::vp8::transform::idct4x4_scalar(expect);
            core_media::vp8::transform::idct4x4(block);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(block[i], expect[i]) << "limit " << limit << " round " << round << " at " << i;
        }
    }
}

TEST(Vp8Transform, VectorIwhtMatchesScalarOverRandomBlocks) {
    std::uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (std::int32_t limit : {1, 50, 2048, 140000}) {
        for (int round = 0; round < 4000; ++round) {
            std::int32_t block[16], expect[16];
            // Odd rounds zero about two thirds of the entries, and a zeroed entry draws no second
            // number.
            for (auto& v : block) v = round % 2 == 1 && next() % 3 != 0 ? 0 : static_cast<std::int32_t>(next() % (2 * limit + 1)) - limit;
            std::copy(std::begin(block), std::end(block), expect);
            core_media::vp8::transform::iwht4x4_scalar(expect);
            core_media::vp8::transform::iwht4x4(block);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(block[i], expect[i]) << "limit " << limit << " round " << round << " at " << i;
        }
    }
}

TEST(Vp8Transform, HugeCoefficientsDoNotOverflow) {
    std::int32_t block[16];
    // Each entry is 2401504; times the IDCT factor 35468 that is about 85 billion, far beyond 32
    // bits.
    for (auto& v : block) v = 2114 * 284 * 4;
    core_media::vp8::transform::idct4x4(block);
    core_media::vp8::transform::iwht4x4(block);
    SUCCEED();
}

}  // namespace
