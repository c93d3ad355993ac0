/*
 * Tests container choice, probing, decoding limits and timeline lookup. Expected results come from
 * outside the code under test where possible: ffmpeg's pictures, the same encode in the other
 * container, and packet counts taken from the demuxer. Clips are read whole into memory; some
 * cases patch a few bytes or build an MP4 from a WebM clip's packets to reach paths the clips do
 * not cover.
 */
#include "core_video/playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core_codec/vp9.h"
#include "core_video/probe.h"
#include "demuxed_packets.h"
#include "mp4_builders.h"

namespace {

using core_video::VideoImage;
using core_video::playback::VideoTimeline;
using media_test::Bytes;

// 512 MiB, meant to be out of reach, so that the time limit or the end of the file ends the
// decode.
constexpr std::uint64_t BIG_BUDGET = 512ull << 20;

Bytes clip_bytes(const char* name) { return media_test::read_file(media_test::clip(name)); }

// `file` with every `from` replaced by `to` (same length).
Bytes patched(Bytes file, std::string_view from, std::string_view to) {
  // Compares as unsigned bytes, so patterns with values above 0x7F, such as "\x9F", match where
  // char is signed.
  const auto it = std::search(file.begin(), file.end(), from.begin(), from.end(),
                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  // Overwrites the first match in place, which keeps the sizes and offsets stored in the file
  // valid. Without a match the bytes come back unchanged.
  if (it != file.end()) std::copy(to.begin(), to.end(), it);
  return file;
}

TEST(Playback, ContainerChoice) {
  struct Case {
    std::string_view bytes;
    bool mp4;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the leading zero bytes, at which a plain C string would end. "\x10" stands
  // apart from "ftyp" because the hex escape would otherwise take in the f. The "fty" case is 7
  // bytes, one short of a full box header.
  for (const Case c : {Case{"\0\0\0\x10" "ftypisom"sv, true}, Case{"\0\0\0\x10styp"sv, true},
                       Case{"\0\0\0\x10sidx"sv, true}, Case{"\0\0\0\x10moov"sv, true}, Case{"\0\0\0\x10moof"sv, true},
                       Case{"\0\0\0\x10mdat"sv, false}, Case{"\0\0\0\x10" "fty"sv, false}, Case{"\x1A\x45\xDF\xA3....", false}}) {
    const Bytes file(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(core_video::is_mp4(file), c.mp4) << c.bytes.substr(4);
  }
  // An "ftyp" file without a moov goes the MP4 way and yields nothing.
  EXPECT_TRUE(core_video::decode_video_up_to(media_test::mp4::ftyp(), BIG_BUDGET, 1000).empty());
  // Empty input is not MP4, so it takes the WebM path and ends at the failed probe.
  EXPECT_TRUE(core_video::decode_video_up_to(Bytes{}, BIG_BUDGET, 1000).empty());
}

TEST(Playback, ProbeFindsFirstTracks) {
  const auto info = core_video::probe(clip_bytes("vp8_opus.webm"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->video_track, 1u);
  EXPECT_EQ(info->audio_track, 2u);
  EXPECT_EQ(info->video_codec, "V_VP8");
  EXPECT_EQ(info->audio_codec, "A_OPUS");
  EXPECT_EQ(info->audio_channels, 1u);
  const auto video_only = core_video::probe(clip_bytes("video_only.webm"));
  ASSERT_TRUE(video_only);
  EXPECT_FALSE(video_only->audio_track);
  // With no audio track the channel count stays at its default of 2.
  EXPECT_EQ(video_only->audio_channels, 2u);
  // The probe reads WebM alone, so an MP4 header gives nothing.
  EXPECT_FALSE(core_video::probe(media_test::mp4::ftyp()));
}

// A plain MP4 plays as the WebM of the same encode: the same frames at the
// same times (WebM's are whole milliseconds).
TEST(Playback, PlainMp4GivesTheFramesOfItsWebmCounterpart) {
  const auto mp4 = core_video::decode_video_up_to(clip_bytes("plain_vp9_opus.mp4"), BIG_BUDGET, 10000);
  const auto webm = core_video::decode_video_up_to(clip_bytes("vp9_1t.webm"), BIG_BUDGET, 10000);
  ASSERT_EQ(mp4.size(), 30u);
  ASSERT_EQ(mp4.size(), webm.size());
  for (std::size_t i = 0; i < mp4.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    // Rounding to a whole millisecond moves a time by at most half of one.
    EXPECT_NEAR(mp4[i].time_ms, webm[i].time_ms, 0.5);
    EXPECT_EQ(mp4[i].width, webm[i].width);
    EXPECT_TRUE(mp4[i].rgba == webm[i].rgba);
  }
}

TEST(Playback, WebmLimitIncludesTheFrameAtTheLimit) {
  const Bytes file = clip_bytes("video_only.webm");
  const auto frames = core_video::decode_video_up_to(file, BIG_BUDGET, 1000);
  ASSERT_EQ(frames.size(), 31u);
  EXPECT_EQ(frames.front().time_ms, 0);
  EXPECT_EQ(frames.back().time_ms, 1000);
  EXPECT_EQ(frames.back().width, 65u);
  EXPECT_EQ(frames.back().height, 49u);
  EXPECT_EQ(frames.back().rgba.size(), 65u * 49 * 4);
  // Just below the last frame's time, so that frame alone drops out.
  EXPECT_EQ(core_video::decode_video_up_to(file, BIG_BUDGET, 999.9).size(), 30u);
  // The first frame, at 0 ms, already lies past the limit, so nothing is decoded.
  EXPECT_EQ(core_video::decode_video_up_to(file, BIG_BUDGET, -1).size(), 0u);
}

TEST(Playback, BudgetKeepsTheFrameThatCrossesIt) {
  const Bytes file = clip_bytes("video_only.webm");
  // The total is checked only after a frame is stored, so even a budget of 1 byte yields one
  // frame.
  EXPECT_EQ(core_video::decode_video_up_to(file, 1, 1000).size(), 1u);
  const std::uint64_t frame = 65 * 49 * 4;
  // A frame takes 12,740 bytes. Two make 25,480, within the budget of 38,219; the third makes
  // 38,220, which exceeds it but is kept.
  EXPECT_EQ(core_video::decode_video_up_to(file, 3 * frame - 1, 1000).size(), 3u);
  // Three frames now equal the budget exactly, so decoding goes on and the fourth frame crosses
  // it.
  EXPECT_EQ(core_video::decode_video_up_to(file, 3 * frame, 1000).size(), 4u);  // only exceeding stops
  EXPECT_EQ(core_video::decode_video_up_to(file, 0, 1000).size(), 1u);
}

TEST(Playback, UnsupportedCodecTextsGiveNothing) {
  const Bytes file = clip_bytes("vp9_opus.webm");
  // Shows that the untouched clip decodes, so the empty results below are due to the patches.
  ASSERT_FALSE(core_video::decode_video_up_to(file, BIG_BUDGET, 100).empty());
  ASSERT_FALSE(core_video::decode_audio_up_to(file, 100).empty());
  EXPECT_TRUE(core_video::decode_video_up_to(patched(file, "V_VP9", "V_AV1"), BIG_BUDGET, 100).empty());
  EXPECT_TRUE(core_video::decode_audio_up_to(patched(file, "A_OPUS", "A_OPVS"), 100).empty());
  // A 6-channel Opus track cannot be decoded: no chunks.
  EXPECT_TRUE(core_video::decode_audio_up_to(patched(file, "\x9F\x81\x02", "\x9F\x81\x06"), 100).empty());
}

TEST(Playback, OpusChunkPerPacketUpToTheLimit) {
  struct Case {
    const char* clip;
    unsigned channels;
  };
  for (const Case c : {Case{"vp9_opus.webm", 2}, Case{"vp8_opus.webm", 1}}) {
    const Bytes file = clip_bytes(c.clip);
    const auto info = core_video::probe(file);
    ASSERT_TRUE(info && info->audio_track);
    const double limit = 500;
    // Counted from the demuxed blocks without decoding. Timecodes are compared with the limit
    // directly, which needs a clip whose timecode unit is 1 ms.
    std::size_t expected = 0;
    for (const auto& cluster : core_demux::cluster::all_clusters(file))
      for (const auto& f : cluster.blocks)
        expected += f.track == *info->audio_track && static_cast<double>(f.timecode) <= limit;
    const auto chunks = core_video::decode_audio_up_to(file, limit);
    // One chunk per 20 ms packet at or before the limit.
    ASSERT_GE(expected, 25u) << c.clip;
    // Equal counts mean that no packet was dropped as undecodable or empty.
    ASSERT_EQ(chunks.size(), expected) << c.clip;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].channels, c.channels);
      // Opus decodes at 48 kHz, so 20 ms is 960 samples per channel: 1920 in stereo, 960 in mono.
      EXPECT_EQ(chunks[i].samples.size(), 960u * c.channels) << c.clip << " chunk " << i;
      EXPECT_LE(chunks[i].time_ms, limit);
      if (i > 0) {
        EXPECT_GT(chunks[i].time_ms, chunks[i - 1].time_ms);
      }
    }
  }
}

// Carries no pixels, since the lookup reads only the time.
VideoImage at(double t) { return VideoImage{{}, t, 1, 1}; }

TEST(VideoTimeline, FrameAtBisects) {
  const VideoTimeline timeline({at(0), at(40), at(80)});
  struct Case {
    double t;
    double shown;
  };
  // Covers times between frames, exactly on a frame, before the first and after the last. NaN
  // compares false with every frame and so shows the first, while infinity shows the last.
  const Case cases[] = {{79.9, 40}, {80, 80}, {1000, 80}, {-5, 0}, {0, 0}, {39.999, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 80}};
  for (const auto& c : cases) {
    const VideoImage* frame = timeline.frame_at(c.t);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->time_ms, c.shown) << c.t;
  }
  // An empty timeline has no first frame to fall back on, so the lookup gives null.
  EXPECT_EQ(VideoTimeline({}).frame_at(0), nullptr);
}

// ffmpeg's yuv420p decode of `path`, converted by our own to_rgba, frame by frame.
std::vector<std::vector<std::uint8_t>> ffmpeg_rgba(const std::string& path, std::uint32_t w, std::uint32_t h) {
  const auto raw = media_test::ffmpeg_decode(path, "libvpx-vp9", "yuv420p");
  // Chroma planes are half size, rounded up: a 65 x 49 picture would have 33 x 25 chroma samples.
  const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // For 64 x 48 this is 3072 luma bytes and twice 768 chroma bytes, 4608 in all.
  const std::size_t frame_size = std::size_t{w} * h + 2 * cw * ch;
  std::vector<std::vector<std::uint8_t>> out;
  // An incomplete frame at the end of the output is ignored.
  for (std::size_t at = 0; at + frame_size <= raw.size(); at += frame_size) {
    core_codec::vp9::VideoFrame f;
    f.width = w;
    f.height = h;
    f.x_shift = f.y_shift = 1;
    f.chroma_width = static_cast<unsigned>(cw);
    const auto* p = raw.data() + at;
    f.y.assign(p, p + std::size_t{w} * h);
    // The planes follow one another as Y, U, V without padding, so each starts where the last one
    // ends.
    f.u.assign(p + std::size_t{w} * h, p + std::size_t{w} * h + cw * ch);
    f.v.assign(p + std::size_t{w} * h + cw * ch, p + frame_size);
    out.push_back(f.to_rgba());
  }
  return out;
}

TEST(Playback, FragmentedMp4Timeline) {
  const std::string path = media_test::clip("frag_vp9.mp4");
  const auto timeline = VideoTimeline::open_bounded(media_test::read_file(path), BIG_BUDGET, 30000);
  const auto expected = ffmpeg_rgba(path, 64, 48);
  ASSERT_EQ(timeline.frames.size(), 30u);
  ASSERT_EQ(expected.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    // MP4 times are not rounded to whole milliseconds, hence the tight tolerance.
    EXPECT_NEAR(timeline.frames[i].time_ms, static_cast<double>(i) * 1000.0 / 30.0, 1e-9);
    EXPECT_TRUE(timeline.frames[i].rgba == expected[i]) << "frame " << i;
  }
  // Frame 15 falls exactly at 500 ms and is included, which makes frames 0 to 15.
  EXPECT_EQ(VideoTimeline::open_bounded(media_test::read_file(path), BIG_BUDGET, 500).frames.size(), 16u);
}

// An MP4 written here from a WebM clip's packets, with composition offsets
// that swap each pair of frames in presentation order.
TEST(Playback, Mp4FramesSortedByPresentationTime) {
  namespace b = media_test::mp4;
  const Bytes source = clip_bytes("vp9_opus.webm");
  const auto video = media_test::webm_packets(source, core_demux::webm::TrackKind::Video);
  ASSERT_TRUE(video);
  std::vector<b::RunSample> run;
  Bytes data;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& p = video->packets[i];
    // The 40 added in the next line keeps the stored offsets at 80 or 0, never negative. With
    // decode times 0, 40, 80, 120 the final times are 80, 40, 160, 120.
    const std::int32_t offset = (i % 2 == 0) ? 40 : -40;  // pts: 40, 0, 120, 80, ...
    run.push_back({40, static_cast<std::uint32_t>(p.size()), i == 0 ? 0x02000000u : 0x01010000u, offset + 40});
    data.insert(data.end(), p.begin(), p.end());
  }
  const Bytes init = media_test::concat({b::ftyp(), media_test::box("moov", {b::mvhd(0, 1000, 0), b::trak(1, 1000, "vide", "vp09")})});
  // Built once with a placeholder offset just to learn its size. The real offset has the same
  // width, so the second moof is equally long.
  const Bytes moof_probe = media_test::box("moof", {media_test::box("traf", {b::tfhd(0x020000, 1), b::tfdt(0, 0), b::full_trun(0, run)})});
  // Counted from the start of the moof; the 8 skips the size and type of the mdat box that follows
  // it.
  const auto data_offset = static_cast<std::int32_t>(moof_probe.size() + 8);
  const Bytes moof = media_test::box("moof", {media_test::box("traf", {b::tfhd(0x020000, 1), b::tfdt(0, 0), b::full_trun(data_offset, run)})});
  const Bytes file = media_test::concat({init, moof, media_test::box("mdat", data)});
  const auto frames = core_video::decode_video_up_to(file, BIG_BUDGET, 30000);
  ASSERT_EQ(frames.size(), 8u);
  // Sorted, the swapped pairs become an even run from 40 to 320 ms.
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].time_ms, 40.0 * static_cast<double>(i + 1)) << i;
  // Presentation swaps each pair: the first decoded picture shows at 80 ms.
  const auto in_order = core_video::decode_video_up_to(source, BIG_BUDGET, 300);
  // Pixels are compared as well as times, to show that each picture kept its own time through the
  // sort.
  const VideoTimeline timeline{frames};
  EXPECT_TRUE(timeline.frame_at(80)->rgba == in_order[0].rgba);
  EXPECT_TRUE(timeline.frame_at(40)->rgba == in_order[1].rgba);
}

}  // namespace
