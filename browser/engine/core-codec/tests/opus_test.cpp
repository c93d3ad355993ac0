#include "core_codec/opus.h"

#include <gtest/gtest.h>

#include "demuxed_packets.h"

namespace {

using core_codec::opus::OpusDecoder;

TEST(OpusDecoder, ChannelCounts) {
  for (const unsigned channels : {0u, 3u, 6u}) {
    const auto decoder = OpusDecoder::create(channels);
    ASSERT_FALSE(decoder);
    EXPECT_EQ(decoder.error(), "unsupported channel count: " + std::to_string(channels));
  }
  for (const unsigned channels : {1u, 2u}) {
    const auto decoder = OpusDecoder::create(channels);
    ASSERT_TRUE(decoder) << decoder.error();
    EXPECT_EQ(decoder->channels(), channels);
  }
}

TEST(OpusDecoder, PacketsOfAClip) {
  const auto file = media_test::read_file(media_test::clip("opus_only.webm"));
  const auto audio = media_test::webm_packets(file, core_demux::webm::TrackKind::Audio);
  ASSERT_TRUE(audio);
  ASSERT_EQ(audio->track.channels, 2u);
  ASSERT_GT(audio->packets.size(), 20u);
  auto decoder = OpusDecoder::create(2);
  ASSERT_TRUE(decoder);
  // An empty packet gives no samples and no error.
  const auto empty = decoder->decode({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // A 20 ms stereo packet gives 960 samples per channel, interleaved.
  for (std::size_t i = 0; i < 20; ++i) {
    const auto pcm = decoder->decode(audio->packets[i]);
    ASSERT_TRUE(pcm) << pcm.error();
    EXPECT_EQ(pcm->size(), 1920u);
  }
}

TEST(OpusDecoder, BadPacketIsAnError) {
  auto decoder = OpusDecoder::create(1);
  ASSERT_TRUE(decoder);
  // Code 3 (arbitrary frame count) with a count byte of 0 frames is invalid.
  const std::vector<std::uint8_t> bad = {0x03, 0x00};
  const auto pcm = decoder->decode(bad);
  ASSERT_FALSE(pcm);
  EXPECT_TRUE(pcm.error().starts_with("opus decode failed: ")) << pcm.error();
  // The decoder is still usable: a 20 ms silence frame (CELT, config 31).
  const std::vector<std::uint8_t> silence = {0xF8, 0xFF, 0xFE};
  const auto again = decoder->decode(silence);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->size(), 960u);
}

}  // namespace
