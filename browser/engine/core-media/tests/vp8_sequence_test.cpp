#include <gtest/gtest.h>

#include "core_media/vp8/sequence.h"
#include "vp8_test_util.h"

namespace {

using core_media::vp8::sequence::Vp8SequenceDecoder;
using vp8_test::SyntheticFrame;
using vp8_test::SyntheticMb;
using vp8_test::write_frame;

// A 32x32 frame (four macroblocks) that is all intra with one luma mode: at the
// frame's top-left these give V 127, H 129 and DC 128.
SyntheticFrame intra(bool key, std::uint8_t mode) {
    SyntheticFrame f;
    f.key = key;
    f.width = f.height = 32;
    f.mbs.assign(4, vp8_test::intra_mb(mode));
    return f;
}

// An inter frame copying reference `ref` (zero vectors, no residue).
SyntheticFrame copy_of(std::uint8_t ref) {
    SyntheticFrame f;
    f.key = false;
    f.width = f.height = 32;
    f.mbs.assign(4, vp8_test::inter_mb(ref));
    f.refresh_last = false;
    return f;
}

std::uint8_t luma_of(const core_media::vp8::decoder::FrameRef& f) { return f->y_plane[0]; }

TEST(Vp8Sequence, EmptyChunkAndInterFrameFirst) {
    Vp8SequenceDecoder d;
    EXPECT_EQ(d.decode({}).error().message(), "not enough VP8 init data");
    auto inter = write_frame(copy_of(1));
    EXPECT_EQ(d.decode(inter).error().message(), "unsupported VP8 feature: interframe before a keyframe");
    ASSERT_TRUE(d.decode(write_frame(intra(true, 1))));
    auto f = d.decode(inter);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->y_plane[0], 127);
}

// The key frame serves as golden and altref; then golden and altref trade places
// through the copy flags, which resolve against the references before the frame.
TEST(Vp8Sequence, ReferencesAndTradingPlaces) {
    Vp8SequenceDecoder d;
    ASSERT_TRUE(d.decode(write_frame(intra(true, 1))));  // 127 everywhere
    auto golden = d.decode(write_frame(copy_of(2)));
    ASSERT_TRUE(golden);
    EXPECT_EQ(golden->y_plane[0], 127);

    SyntheticFrame h = intra(false, 2);  // 129, becomes golden only
    h.refresh_golden = true;
    h.refresh_last = false;
    ASSERT_TRUE(d.decode(write_frame(h)));
    EXPECT_EQ(luma_of(d.golden()), 129);
    EXPECT_EQ(luma_of(d.altref()), 127);
    EXPECT_EQ(luma_of(d.last()), 127);

    SyntheticFrame swap = copy_of(2);
    swap.copy_to_golden = 2;  // from altref
    swap.copy_to_altref = 2;  // from golden
    auto shown = d.decode(write_frame(swap));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->y_plane[0], 129);  // predicted from the golden frame before the swap
    EXPECT_EQ(luma_of(d.golden()), 127);
    EXPECT_EQ(luma_of(d.altref()), 129);

    // Copies from last.
    SyntheticFrame from_last = copy_of(3);
    from_last.copy_to_golden = 1;
    auto out = d.decode(write_frame(from_last));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->y_plane[0], 129);
    EXPECT_EQ(luma_of(d.golden()), 127);
}

TEST(Vp8Sequence, FailedFrameLeavesTheStateUntouched) {
    Vp8SequenceDecoder d;
    ASSERT_TRUE(d.decode(write_frame(intra(true, 2))));  // 129
    auto before = d.last();
    SyntheticFrame h = intra(false, 1);
    h.refresh_golden = h.refresh_altref = true;
    auto bytes = write_frame(h);
    bytes.resize(bytes.size() - 1);  // the token partition is gone
    EXPECT_FALSE(d.decode(bytes));
    EXPECT_EQ(d.last(), before);
    EXPECT_EQ(d.golden(), before);
    EXPECT_EQ(d.altref(), before);
    auto again = d.decode(write_frame(copy_of(3)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->y_plane[0], 129);
}

TEST(Vp8Sequence, HiddenFramesAreReturned) {
    Vp8SequenceDecoder d;
    SyntheticFrame k = intra(true, 0);
    k.show = false;
    auto f = d.decode(write_frame(k));
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->show_frame);
}

TEST(Vp8Sequence, KeyFrameReplacesReferencesOfAnotherSize) {
    Vp8SequenceDecoder d;
    ASSERT_TRUE(d.decode(write_frame(intra(true, 1))));
    SyntheticFrame big = intra(true, 2);
    big.width = 48;
    big.height = 17;
    ASSERT_TRUE(d.decode(write_frame(big)));
    EXPECT_EQ(d.golden()->width, 48);
    EXPECT_EQ(d.altref()->height, 17);
    SyntheticFrame inter = copy_of(2);
    inter.width = 48;
    inter.height = 17;
    auto f = d.decode(write_frame(inter));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 48);
    EXPECT_EQ(f->y_plane.size(), 48u * 32u);
}

}  // namespace

namespace {

// Two macroblocks, 129 | 127, and whether the loop filter smoothed their edge.
SyntheticFrame step_frame(bool key) {
    SyntheticFrame f;
    f.key = key;
    f.width = 32;
    f.height = 16;
    f.mbs = {vp8_test::intra_mb(2), vp8_test::intra_mb(1)};
    f.filter_level = 30;
    return f;
}

bool edge_filtered(const core_media::vp8::decoder::Frame& f) { return f.y_plane[15] == 128 && f.y_plane[16] == 128; }

// A key frame starts from zero loop-filter deltas and default segment data (as
// libvpx does), whatever earlier frames sent.
TEST(Vp8Sequence, KeyFramesResetDeltasAndSegmentData) {
    {
        Vp8SequenceDecoder d;
        SyntheticFrame first = step_frame(true);
        first.filter_adjustments = true;
        first.filter_deltas = std::array<std::int8_t, 8>{-63, 0, 0, 0, 0, 0, 0, 0};  // intra: 30 - 63 -> 0
        auto a = d.decode(write_frame(first));
        ASSERT_TRUE(a);
        EXPECT_FALSE(edge_filtered(*a));
        SyntheticFrame inter = step_frame(false);  // deltas enabled, not sent: kept
        inter.filter_adjustments = true;
        auto b = d.decode(write_frame(inter));
        ASSERT_TRUE(b);
        EXPECT_FALSE(edge_filtered(*b));
        SyntheticFrame second = step_frame(true);  // same, but a key frame: reset
        second.filter_adjustments = true;
        auto c = d.decode(write_frame(second));
        ASSERT_TRUE(c);
        EXPECT_TRUE(edge_filtered(*c));
    }
    {
        Vp8SequenceDecoder d;
        SyntheticFrame first = step_frame(true);
        first.segmentation = true;
        first.segment_absolute = true;
        first.segment_filter_levels = std::array<std::int8_t, 4>{0, 0, 0, 0};  // absolute 0: unfiltered
        auto a = d.decode(write_frame(first));
        ASSERT_TRUE(a);
        EXPECT_FALSE(edge_filtered(*a));
        SyntheticFrame second = step_frame(true);  // segmentation without data: defaults (delta 0)
        second.segmentation = true;
        auto c = d.decode(write_frame(second));
        ASSERT_TRUE(c);
        EXPECT_TRUE(edge_filtered(*c));
    }
}

// The segment of each macroblock persists into frames that enable segmentation
// without sending the map; a key frame resets it to segment 0.
TEST(Vp8Sequence, SegmentMapPersistsUntilAKeyFrame) {
    Vp8SequenceDecoder d;
    SyntheticFrame first = step_frame(true);
    first.segmentation = true;
    first.update_map = true;
    first.segment_absolute = true;
    first.segment_filter_levels = std::array<std::int8_t, 4>{30, 0, 30, 30};
    first.mbs[0].segment = 1;  // the left macroblock: level 0, its edge is the right one's
    first.mbs[1].segment = 1;
    auto a = d.decode(write_frame(first));
    ASSERT_TRUE(a);
    EXPECT_FALSE(edge_filtered(*a));
    SyntheticFrame inter = step_frame(false);  // segmentation on, no map: segment 1 persists
    inter.segmentation = true;
    auto b = d.decode(write_frame(inter));
    ASSERT_TRUE(b);
    EXPECT_FALSE(edge_filtered(*b));
    SyntheticFrame key = step_frame(true);  // a key frame: segment 0 (level 30) everywhere
    key.segmentation = true;
    key.segment_absolute = true;
    key.segment_filter_levels = std::array<std::int8_t, 4>{30, 0, 30, 30};
    auto c = d.decode(write_frame(key));
    ASSERT_TRUE(c);
    EXPECT_TRUE(edge_filtered(*c));
}

}  // namespace
