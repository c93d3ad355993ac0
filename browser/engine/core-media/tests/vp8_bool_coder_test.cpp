#include <gtest/gtest.h>

#include <random>

#include "../src/vp8/tables.h"
#include "core_media/vp8/bool_coder.h"
#include "vp8_test_util.h"

namespace {

using core_media::vp8::DecodingError;
using core_media::vp8::bool_coder::ArithmeticDecoder;
using core_media::vp8::bool_coder::ProbTreeNode;

TEST(Vp8BoolCoder, RoundTripsRandomBoolsForEveryTailLength) {
    std::mt19937 rng(1);
    for (int count = 1; count < 400; count += 7) {
        vp8_test::BoolEncoder enc;
        std::vector<std::pair<bool, std::uint8_t>> values;
        for (int i = 0; i < count; ++i) {
            std::uint8_t p = static_cast<std::uint8_t>(1 + rng() % 255);
            bool v = rng() % 256 >= p;
            values.push_back({v, p});
            enc.put(v, p);
        }
        auto bytes = enc.finish();
        // Trailing zero bytes are implied by the decoder; dropping them varies the tail length.
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
        if (bytes.empty()) bytes.push_back(0);
        ArithmeticDecoder d;
        ASSERT_TRUE(d.init_bytes(bytes.data(), bytes.size()));
        for (auto [v, p] : values) ASSERT_EQ(d.read_bool(p), v) << "count " << count;
    }
}

TEST(Vp8BoolCoder, LiteralsSignedValuesAndTrees) {
    vp8_test::BoolEncoder enc;
    enc.literal(0x5a, 8);
    enc.literal(5, 3);
    enc.optional_signed(-17, 7);
    enc.optional_signed(0, 4);
    enc.optional_signed(9, 4);
    const std::uint8_t probs[3] = {30, 200, 90};
    enc.tree(vp8_test::SEG_TREE, probs, 2);
    enc.tree(vp8_test::SEG_TREE, probs, 1);
    auto bytes = enc.finish();
    ArithmeticDecoder d;
    ASSERT_TRUE(d.init_bytes(bytes.data(), bytes.size()));
    EXPECT_EQ(d.read_literal(8), 0x5a);
    EXPECT_EQ(d.read_literal(3), 5);
    EXPECT_EQ(d.read_optional_signed_value(7), -17);
    EXPECT_EQ(d.read_optional_signed_value(4), 0);
    EXPECT_EQ(d.read_optional_signed_value(4), 9);
    ProbTreeNode tree[3];
    core_media::vp8::bool_coder::build_tree(vp8_test::SEG_TREE, 6, probs, tree);
    EXPECT_EQ(d.read_with_tree(tree, 3), 2);
    EXPECT_EQ(d.read_with_tree(tree, 3), 1);
    EXPECT_FALSE(d.is_past_end());
}

TEST(Vp8BoolCoder, EmptyPartitionHasNoInitData) {
    ArithmeticDecoder d;
    auto r = d.init({}, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "not enough VP8 init data");
}

// After the last byte exactly one zero byte is supplied. Flags of all-ones data
// consume one bit each, so n bytes and the padding byte serve 8n + 1 flags
// (the last one reads into the padding); one more sets the end-of-data marker,
// after which every read gives 0.
TEST(Vp8BoolCoder, OnePaddingByteThenEndOfData) {
    for (std::size_t n = 1; n <= 9; ++n) {
        std::vector<std::uint8_t> bytes(n, 0xff);
        ArithmeticDecoder d;
        ASSERT_TRUE(d.init_bytes(bytes.data(), n));
        for (std::size_t i = 0; i < 8 * n + 1; ++i) d.read_flag();
        EXPECT_FALSE(d.is_past_end()) << n;
        EXPECT_FALSE(d.read_flag());
        EXPECT_TRUE(d.is_past_end()) << n;
        EXPECT_EQ(d.read_literal(8), 0);
        EXPECT_EQ(d.read_bool(1), false);
    }
}

// The fast path (whole groups) and the slow path (tail bytes) give the same bits.
TEST(Vp8BoolCoder, TailBytesDecodeLikeGroups) {
    std::mt19937 rng(5);
    for (std::size_t n = 1; n <= 12; ++n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> padded = bytes;
        padded.resize((n + 3) / 4 * 4 + 4, 0);  // the same data with explicit zero bytes
        ArithmeticDecoder a, b;
        ASSERT_TRUE(a.init_bytes(bytes.data(), n));
        ASSERT_TRUE(b.init_bytes(padded.data(), padded.size()));
        for (std::size_t i = 0; i < 8 * n; ++i) {
            std::uint8_t p = static_cast<std::uint8_t>(1 + rng() % 255);
            ASSERT_EQ(a.read_bool(p), b.read_bool(p)) << n << " " << i;
        }
    }
}

TEST(Vp8Errors, DisplayTexts) {
    using K = DecodingError::Kind;
    EXPECT_EQ(DecodingError::short_read().message(), "IO error: failed to fill whole buffer");
    EXPECT_EQ(DecodingError::corrupt().message(), "corrupt VP8 bitstream");
    EXPECT_EQ((DecodingError{K::BadStartCode, {}, {0x9d, 0x01, 0x2b}, 0}).message(), "invalid VP8 magic: [9d, 01, 2b]");
    EXPECT_EQ((DecodingError{K::BadColorSpace, {}, {}, 1}).message(), "invalid color space: 1");
    EXPECT_EQ((DecodingError{K::BadLumaMode, {}, {}, -3}).message(), "invalid luma mode: -3");
    EXPECT_EQ((DecodingError{K::BadSubblockMode, {}, {}, 12}).message(), "invalid intra mode: 12");
    EXPECT_EQ((DecodingError{K::BadChromaMode, {}, {}, 7}).message(), "invalid chroma mode: 7");
    EXPECT_EQ(DecodingError::unsupported("interframe before a keyframe").message(),
              "unsupported VP8 feature: interframe before a keyframe");
}

// Sums and spot values of the transcribed RFC 6386 tables, so that an accidental
// edit is caught (the values were checked entry by entry when transcribed).
TEST(Vp8Tables, TranscriptionChecksums) {
    namespace t = core_media::vp8::tables;
    auto sum = [](const auto* p, std::size_t n) {
        long s = 0, w = 0;
        for (std::size_t i = 0; i < n; ++i) {
            s += p[i];
            w += static_cast<long>(p[i]) * static_cast<long>(i % 97 + 1);
        }
        return std::pair{s, w};
    };
    EXPECT_EQ(sum(&t::DEFAULT_COEFF_PROBS[0][0][0][0], 1056).first, 174918);
    EXPECT_EQ(sum(&t::COEFF_UPDATE_PROBS[0][0][0][0], 1056).first, 268469);
    EXPECT_EQ(sum(&t::KF_BMODE_PROBS[0][0][0], 900).first, 77557);
    EXPECT_EQ(sum(t::DC_QUANT, 128).first, 8168);
    EXPECT_EQ(sum(t::AC_QUANT, 128).first, 12723);
    EXPECT_EQ(t::DEFAULT_COEFF_PROBS[3][0][0][9], 175);
    EXPECT_EQ(t::KF_BMODE_PROBS[9][9][8], 24);
    EXPECT_EQ(t::DC_QUANT[127], 157);
    EXPECT_EQ(t::AC_QUANT[127], 284);
}

}  // namespace
