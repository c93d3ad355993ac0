/*
 * Checks the video decoder and its RGBA conversion from both ends. Hand-made frames with known
 * plane values pin down the colour arithmetic, the chroma lookup and the handling of short planes.
 * Packets demuxed from WebM clips then go through a decoder chosen by codec id, and decode_clip
 * gathers the resulting planes for byte-by-byte comparison with ffmpeg's output for the same clip.
 * Packets must be fed in stream order to one decoder, since later pictures are predicted from
 * earlier ones.
 */
#include "core_codec/vp9.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "demuxed_packets.h"

namespace {

using core_codec::vp9::VideoFrame;
using core_codec::vp9::Vp9Decoder;
using core_demux::webm::TrackKind;

// A 4:2:0 frame of one colour. Chroma sizes round up, so a 1 x 1 frame still has one u and one v
// sample, and 5 x 3 has 3 x 2.
VideoFrame solid(std::uint32_t width, std::uint32_t height, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  VideoFrame f;
  f.width = width;
  f.height = height;
  f.x_shift = f.y_shift = 1;
  f.chroma_width = (width + 1) >> 1;
  const std::size_t chroma = std::size_t{f.chroma_width} * ((height + 1) >> 1);
  f.y.assign(std::size_t{width} * height, y);
  f.u.assign(chroma, u);
  f.v.assign(chroma, v);
  return f;
}

TEST(VideoFrameToRgba, Bt601LimitedRangeWithTruncation) {
  struct Case {
    std::uint8_t y, u, v;
    std::array<std::uint8_t, 4> rgba;
  };
  // With the usual BT.601 factors, (81, 90, 240) gives red as 65 x 1.164 + 112 x 1.596 = 254.4,
  // which truncates to 254. Rounding the sums would break the 235 row, where 254.9 must stay 254.
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0, 255}},
      {235, 128, 128, {254, 254, 254, 255}},  // 219 x 1.164 = 254.9, truncated
      {255, 128, 255, {255, 174, 255, 255}},  // red and blue clamped at 255
      {0, 128, 128, {0, 0, 0, 255}},          // negative clamped at 0
      {81, 90, 240, {254, 0, 0, 255}},
      {145, 54, 34, {0, 255, 0, 255}},
      {41, 240, 110, {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    const auto rgba = solid(1, 1, c.y, c.u, c.v).to_rgba();
    ASSERT_EQ(rgba.size(), 4u);
    const std::array<std::uint8_t, 4> got = {rgba[0], rgba[1], rgba[2], rgba[3]};
    EXPECT_EQ(got, c.rgba) << int(c.y) << "," << int(c.u) << "," << int(c.v);
  }
}

TEST(VideoFrameToRgba, NearestChromaSampleAndOddSizes) {
  // 5 x 3 pixels: chroma planes of 3 x 2; each 2 x 2 block shares one sample.
  VideoFrame f = solid(5, 3, 16, 128, 128);
  ASSERT_EQ(f.u.size(), 6u);
  f.v = {128, 128, 255, 128, 128, 128};  // red only at chroma (2, 0): pixels (4, 0) and (4, 1)
  const auto rgba = f.to_rgba();
  ASSERT_EQ(rgba.size(), 5u * 3 * 4);
  for (std::uint32_t row = 0; row < 3; ++row)
    for (std::uint32_t col = 0; col < 5; ++col) {
      // Column 4 maps to chroma column 4 >> 1 = 2, and rows 0 and 1 to chroma row 0. Row 2 reads
      // chroma row 1, which is neutral. Interpolating chroma would tint neighbouring pixels and
      // fail here.
      const bool red = col == 4 && row < 2;
      EXPECT_EQ(rgba[(row * 5 + col) * 4] > 0, red) << col << "," << row;
    }
  // The planes of an RGB picture hold G, B, R.
  VideoFrame g;
  // Red comes from v, green from y and blue from u, with no colour matrix: the first pixel is (50,
  // 10, 30).
  g.width = 2;
  g.height = 1;
  g.chroma_width = 2;
  g.is_rgb = true;
  g.y = {10, 20};
  g.u = {30, 40};
  g.v = {50, 60};
  EXPECT_EQ(g.to_rgba(), (std::vector<std::uint8_t>{50, 10, 30, 255, 60, 20, 40, 255}));
  // Planes too small for the size give a blank picture, not a read past them.
  VideoFrame bad = solid(4, 4, 16, 128, 128);
  // A 4 x 4 frame needs 2 x 2 = 4 samples in u. The blank result keeps its full size of 4 x 4 x 4
  // = 64 bytes, with alpha 0 as well.
  bad.u.resize(1);
  EXPECT_EQ(bad.to_rgba(), std::vector<std::uint8_t>(64, 0));
}

TEST(Vp9Decoder, ErrorNamesByValue) {
  // The numbers are the values of libvpx's vpx_codec_err_t.
  EXPECT_EQ(core_codec::vp9::error_name(0), "VPX_CODEC_OK");
  EXPECT_EQ(core_codec::vp9::error_name(5), "VPX_CODEC_UNSUP_BITSTREAM");
  EXPECT_EQ(core_codec::vp9::error_name(7), "VPX_CODEC_CORRUPT_FRAME");
  EXPECT_EQ(core_codec::vp9::error_name(9), "VPX_CODEC_LIST_END");
}

// The first packet of a clip's video track.
std::vector<std::uint8_t> first_video_packet(const char* clip) {
  const auto file = media_test::read_file(media_test::clip(clip));
  const auto packets = media_test::webm_packets(file, TrackKind::Video);
  if (!packets || packets->packets.empty()) return {};
  // The bytes are copied out because file and packets end with this function. A clip that can't be
  // demuxed gives an empty vector, which callers assert against.
  return {packets->packets[0].begin(), packets->packets[0].end()};
}

TEST(Vp9Decoder, CodecChoiceByVp8Substring) {
  const auto vp8 = first_video_packet("vp8_opus.webm");
  const auto vp9 = first_video_packet("vp9_opus.webm");
  ASSERT_FALSE(vp8.empty());
  ASSERT_FALSE(vp9.empty());
  struct Case {
    const char* codec;
    bool is_vp8;
  };
  // The match is case-sensitive and may sit anywhere in the id: "XVP8X" selects VP8, while "vp8"
  // falls to VP9. Decoding a packet of the expected codec shows which decoder was made.
  for (const Case c : {Case{"V_VP8", true}, Case{"XVP8X", true}, Case{"V_VP9", false}, Case{"vp8", false},
                       Case{"", false}}) {
    auto decoder = Vp9Decoder::for_codec(c.codec);
    ASSERT_TRUE(decoder) << c.codec;
    const auto result = decoder->decode(c.is_vp8 ? vp8 : vp9);
    // The outer test is for a decode error, the inner one for a packet that gave no picture.
    ASSERT_TRUE(result && *result) << c.codec;
    EXPECT_EQ((*result)->width, 64u);
  }
}

TEST(Vp9Decoder, BadPacketIsAnErrorAndTheDecoderGoesOn) {
  const auto key = first_video_packet("vp9_opus.webm");
  ASSERT_FALSE(key.empty());
  auto decoder = Vp9Decoder::for_codec("V_VP9");
  ASSERT_TRUE(decoder);
  const std::vector<std::uint8_t> garbage = {0xFF, 0x00, 0x13, 0x37};
  const auto bad = decoder->decode(garbage);
  ASSERT_FALSE(bad);
  // Only the prefix is compared, so the test does not depend on which libvpx error the bytes
  // cause.
  EXPECT_TRUE(bad.error().starts_with("vpx decode failed: VPX_CODEC_")) << bad.error();
  // The clip's first packet goes to the same decoder that just failed, so an error must not leave
  // it unusable.
  const auto good = decoder->decode(key);
  ASSERT_TRUE(good && *good);
  EXPECT_EQ((*good)->height, 48u);
}

// Every decoded picture's planes, back to back, as ffmpeg's rawvideo lays them out.
struct Decoded {
  std::vector<std::uint8_t> planes;
  std::vector<VideoFrame> frames;
};

// Failures are not reported: an unreadable clip gives an empty result, and a packet with an error
// or no picture is skipped. Callers therefore have to check the frame count, or a lost picture
// would go unnoticed.
Decoded decode_clip(const std::string& path) {
  Decoded out;
  const auto file = media_test::read_file(path);
  const auto packets = media_test::webm_packets(file, TrackKind::Video);
  if (!packets) return out;
  auto decoder = Vp9Decoder::for_codec(packets->track.codec_id);
  if (!decoder) return out;
  for (const auto packet : packets->packets) {
    auto frame = decoder->decode(packet);
    if (!frame || !*frame) continue;
    // The planes are appended before the frame is moved into the list, since the move leaves its
    // vectors without their contents.
    for (const auto* plane : {&(*frame)->y, &(*frame)->u, &(*frame)->v})
      out.planes.insert(out.planes.end(), plane->begin(), plane->end());
    out.frames.push_back(std::move(**frame));
  }
  return out;
}

struct PlaneCase {
  const char* clip;
  const char* ffmpeg_decoder;
  // Pictures the clip must yield, which catches packets that decode_clip skipped.
  std::size_t frames;
};

class PlanesAgainstFfmpeg : public testing::TestWithParam<PlaneCase> {};

TEST_P(PlanesAgainstFfmpeg, EqualFfmpegLibvpxDecode) {
  const auto& c = GetParam();
  const std::string path = media_test::clip(c.clip);
  ASSERT_FALSE(path.empty());
  const auto ours = decode_clip(path);
  const auto theirs = media_test::ffmpeg_decode(path, c.ffmpeg_decoder, "yuv420p");
  ASSERT_EQ(ours.frames.size(), c.frames);
  ASSERT_EQ(ours.planes.size(), theirs.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing the buffers.
  EXPECT_TRUE(ours.planes == theirs);
}

INSTANTIATE_TEST_SUITE_P(Clips, PlanesAgainstFfmpeg,
                         testing::Values(PlaneCase{"vp9_opus.webm", "libvpx-vp9", 30},
                                         PlaneCase{"vp8_opus.webm", "libvpx", 30},
                                         PlaneCase{"video_only.webm", "libvpx-vp9", 45}),
                         [](const testing::TestParamInfo<PlaneCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // extension is cut off: "vp9_opus.webm" becomes "vp9_opus".
                           std::string name = info.param.clip;
                           return name.substr(0, name.find('.'));
                         });

TEST(Vp9Decoder, OddSizeChromaPlanes) {
  const auto ours = decode_clip(media_test::clip("video_only.webm"));
  ASSERT_FALSE(ours.frames.empty());
  const auto& f = ours.frames[0];
  EXPECT_EQ(f.width, 65u);
  EXPECT_EQ(f.height, 49u);
  EXPECT_EQ(f.chroma_width, 33u);
  // Both chroma sizes round up: (65 + 1) / 2 = 33 and (49 + 1) / 2 = 25.
  EXPECT_EQ(f.u.size(), 33u * 25);
  EXPECT_EQ(f.x_shift, 1u);
  EXPECT_EQ(f.y_shift, 1u);
  EXPECT_FALSE(f.is_rgb);
}

TEST(Vp9Decoder, RgbPictureConvertsLikeFfmpeg) {
  const std::string path = media_test::clip("vp9_rgb.webm");
  ASSERT_FALSE(path.empty());
  const auto ours = decode_clip(path);
  ASSERT_FALSE(ours.frames.empty());
  std::vector<std::uint8_t> rgba;
  for (const auto& f : ours.frames) {
    EXPECT_TRUE(f.is_rgb);
    const auto pixels = f.to_rgba();
    rgba.insert(rgba.end(), pixels.begin(), pixels.end());
  }
  // Vectors of different lengths compare unequal, so a missing picture fails here too.
  EXPECT_TRUE(rgba == media_test::ffmpeg_decode(path, "libvpx-vp9", "rgba"));
}

// Profile 2 (10 bits): each sample is shifted down to 8 bits.
TEST(Vp9Decoder, HighBitDepthGivesEightBitPlanes) {
  const std::string p2 = media_test::clip("vp9_p2.webm");
  const std::string p0 = media_test::clip("vp9_p0.webm");
  ASSERT_FALSE(p2.empty());
  ASSERT_FALSE(p0.empty());
  const auto high = decode_clip(p2);
  const auto low = decode_clip(p0);
  ASSERT_EQ(high.frames.size(), 6u);
  ASSERT_EQ(high.planes.size(), low.planes.size());
  EXPECT_EQ(high.frames[0].y.size(), 64u * 48);
  // Exactly ffmpeg's 10-bit decode with each sample shifted right by 2.
  const auto ten = media_test::ffmpeg_decode(p2, "libvpx-vp9", "yuv420p10le");
  // The reference has two bytes per sample. This size check keeps the index 2 * i + 1 below within
  // its buffer.
  ASSERT_EQ(ten.size(), high.planes.size() * 2);
  std::size_t shifted_mismatch = 0;
  for (std::size_t i = 0; i < high.planes.size(); ++i) {
    // Low byte first: bytes 0x03 and 0x02 make 515, which the shift by 2 turns into 128.
    const unsigned sample = ten[2 * i] | (ten[2 * i + 1] << 8);
    shifted_mismatch += high.planes[i] != (sample >> 2);
  }
  EXPECT_EQ(shifted_mismatch, 0u);
  // Close to the 8-bit encode of the same source.
  double total = 0;
  for (std::size_t i = 0; i < high.planes.size(); ++i) total += std::abs(int(high.planes[i]) - int(low.planes[i]));
  // The two clips are separate lossy encodes, so only the mean absolute difference is bounded, at
  // less than 2 of 255 levels.
  EXPECT_LT(total / static_cast<double>(high.planes.size()), 2.0);
}

}  // namespace
