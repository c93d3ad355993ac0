// The demuxers against ffprobe on clips made with ffmpeg: every frame's byte
// range (MD5 and size), time and keyframe flag, and MP4 sample positions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core_demux/cluster.h"
#include "core_demux/mp4.h"
#include "core_demux/webm.h"
#include "media_test_support.h"

namespace {

using media_test::Packet;

// ffprobe gives times as decimal seconds, so "0.033000" becomes 33 ms. A missing key or a
// non-numeric value throws, which fails the test.
double ms_of(const Packet& p, const char* key) { return std::stod(p.at(key)) * 1000.0; }

// Needs start <= end <= file.size(), as subspan checks nothing. The result points into `file` and
// must not outlive it.
std::span<const std::uint8_t> range(const media_test::Bytes& file, std::uint64_t start, std::uint64_t end) {
  return std::span<const std::uint8_t>(file).subspan(start, end - start);
}

class WebmOracle : public testing::TestWithParam<const char*> {};

// Groups our frames by track number and ffprobe's packets by stream index, then compares each pair
// of lists frame by frame. The two are joined by position: stream n is taken to be the nth entry
// of init->tracks.
TEST_P(WebmOracle, FramesMatchFfprobePackets) {
  const std::string path = media_test::clip(GetParam());
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << GetParam();
  const auto file = media_test::read_file(path);
  const auto init = core_demux::webm::parse_init(file);
  ASSERT_TRUE(init);
  const auto packets = media_test::ffprobe_packets(path);
  ASSERT_FALSE(packets.empty());
  // Our frames per track, and ffprobe's packets per stream, in file order.
  std::map<std::uint64_t, std::vector<core_demux::cluster::BlockFrame>> frames;
  for (const auto& cluster : core_demux::cluster::all_clusters(file))
    for (const auto& f : cluster.blocks) frames[f.track].push_back(f);
  std::map<std::size_t, std::vector<Packet>> streams;
  for (const auto& p : packets) streams[std::stoul(p.at("stream_index"))].push_back(p);
  // A stream gets a map entry only through a packet, so this also demands that ffprobe saw at
  // least one packet for every track.
  ASSERT_EQ(streams.size(), init->tracks.size());
  for (const auto& [index, stream] : streams) {
    const auto& track = init->tracks.at(index);
    // operator[] gives an empty list for a track without frames, so the size check below reports
    // it with the track number.
    const auto& ours = frames[track.number];
    // Must stop the test on a mismatch, since the loop indexes `stream` by our frame count.
    ASSERT_EQ(ours.size(), stream.size()) << "track " << track.number;
    // Declared per stream, so each audio track sets its own reference shift.
    std::optional<double> audio_shift;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const auto& f = ours[i];
      const auto& p = stream[i];
      SCOPED_TRACE(testing::Message() << GetParam() << " track " << track.number << " frame " << i);
      EXPECT_EQ(f.end - f.start, std::stoull(p.at("size")));
      EXPECT_EQ(media_test::md5_text(range(file, f.start, f.end)), p.at("data_hash"));
      // timecode times timecode_scale is nanoseconds, and 1e6 turns that into milliseconds:
      // timecode 33 at scale 1000000 gives 33 ms.
      const double ours_ms = static_cast<double>(f.timecode) * static_cast<double>(init->timecode_scale) / 1e6;
      if (track.kind == core_demux::webm::TrackKind::Video) {
        EXPECT_NEAR(ours_ms, ms_of(p, "pts_time"), 1e-3);
        // ffprobe's flags text starts with K for a keyframe.
        EXPECT_EQ(f.keyframe, p.at("flags").starts_with("K"));
      } else {
        // ffmpeg calls every audio packet a keyframe, also the last Opus packet,
        // which it writes in a BlockGroup (a Block there is never a keyframe).
        // ffprobe moves audio earlier by the codec delay; the shift is constant.
        const double shift = ours_ms - ms_of(p, "pts_time");
        // The first frame sets the shift and so passes by itself; later frames must keep it. If
        // ours are at 0 and 20 ms and ffprobe's at -7 and 13, both shifts are 7. A wrong but
        // constant audio offset would not show up here.
        if (!audio_shift) audio_shift = shift;
        EXPECT_NEAR(shift, *audio_shift, 1e-3);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, WebmOracle, testing::Values("vp9_opus.webm", "vp8_opus.webm", "video_only.webm"));

TEST(Mp4Oracle, FragmentedSamplesMatchFfprobePackets) {
  const std::string path = media_test::clip("frag_vp9.mp4");
  ASSERT_FALSE(path.empty());
  const auto file = media_test::read_file(path);
  const auto init = core_demux::mp4::parse_init(file);
  ASSERT_TRUE(init);
  // With a single track, samples and packets can be paired by index without grouping.
  ASSERT_EQ(init->tracks.size(), 1u);
  EXPECT_EQ(init->tracks[0].codec, "vp09");
  EXPECT_EQ(init->tracks[0].kind, core_demux::mp4::TrackKind::Video);
  EXPECT_EQ(init->tracks[0].width, 64u);
  EXPECT_EQ(init->tracks[0].height, 48u);
  const auto samples = core_demux::mp4::all_samples(file, *init);
  const auto packets = media_test::ffprobe_packets(path);
  ASSERT_EQ(samples.size(), packets.size());
  // Pins the count as well, so that a clip cut short can't pass just because both sides agree on
  // fewer frames.
  ASSERT_EQ(samples.size(), 30u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    const auto& p = packets[i];
    SCOPED_TRACE(testing::Message() << "sample " << i);
    // `pos` is the packet's byte offset in the file, so position is checked directly here, not
    // only through size and hash.
    EXPECT_EQ(s.start, std::stoull(p.at("pos")));
    EXPECT_EQ(s.end - s.start, std::stoull(p.at("size")));
    EXPECT_EQ(media_test::md5_text(range(file, s.start, s.end)), p.at("data_hash"));
    EXPECT_EQ(s.keyframe, p.at("flags").starts_with("K"));
    EXPECT_NEAR(s.pts_ms, ms_of(p, "pts_time"), 1e-3);
    EXPECT_NEAR(s.dts_ms, ms_of(p, "dts_time"), 1e-3);
    EXPECT_EQ(s.track_id, init->tracks[0].track_id);
  }
}

// A plain file (sample tables, moov after mdat) with a video and an audio
// track: every sample of both, in file order, where ffprobe finds it.
TEST(Mp4Oracle, PlainFileSamplesMatchFfprobePackets) {
  const std::string path = media_test::clip("plain_vp9_opus.mp4");
  ASSERT_FALSE(path.empty());
  const auto file = media_test::read_file(path);
  const auto init = core_demux::mp4::parse_init(file);
  ASSERT_TRUE(init);
  ASSERT_EQ(init->tracks.size(), 2u);
  const auto samples = core_demux::mp4::all_samples(file, *init);
  const auto packets = media_test::ffprobe_packets(path);
  ASSERT_EQ(samples.size(), packets.size());
  // Counts the samples on video tracks, to show at the end that the clip really held all 30 video
  // frames; the audio count is checked only against ffprobe's total.
  std::size_t video = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    const auto& p = packets[i];
    SCOPED_TRACE(testing::Message() << "sample " << i);
    EXPECT_EQ(s.start, std::stoull(p.at("pos")));
    EXPECT_EQ(s.end - s.start, std::stoull(p.at("size")));
    EXPECT_EQ(media_test::md5_text(range(file, s.start, s.end)), p.at("data_hash"));
    // Samples of both tracks are interleaved, so the packet's stream index picks the track whose
    // id the sample must carry.
    EXPECT_EQ(s.track_id, init->tracks.at(std::stoul(p.at("stream_index"))).track_id);
    EXPECT_EQ(s.keyframe, p.at("flags").starts_with("K"));
    EXPECT_NEAR(s.pts_ms, ms_of(p, "pts_time"), 1e-3);
    EXPECT_NEAR(s.dts_ms, ms_of(p, "dts_time"), 1e-3);
    if (init->tracks.at(std::stoul(p.at("stream_index"))).kind == core_demux::mp4::TrackKind::Video) ++video;
  }
  EXPECT_EQ(video, 30u);
}

// Walks the top-level boxes and takes the time range of each moof. The ranges must join without
// gap or overlap, which works only if a range ends where its last frame ends, not where that frame
// starts.
TEST(Mp4Oracle, MoofSpansTileTheClip) {
  const std::string path = media_test::clip("frag_vp9.mp4");
  ASSERT_FALSE(path.empty());
  const auto file = media_test::read_file(path);
  const auto init = core_demux::mp4::parse_init(file);
  ASSERT_TRUE(init);
  std::vector<std::pair<double, double>> spans;
  std::uint64_t pos = 0;
  // box->next leads to the following top-level box; the loop ends at the first position where no
  // box can be read.
  while (const auto box = core_demux::mp4::read_box(file, pos)) {
    if (box->box_type == core_demux::mp4::fourcc("moof")) {
      const auto span = core_demux::mp4::moof_time_ms(file, box->payload_start, box->end, init->tracks);
      ASSERT_TRUE(span);
      spans.push_back(*span);
    }
    pos = box->next;
  }
  // Also guards front() and back() below, which need a non-empty list.
  ASSERT_EQ(spans.size(), 3u);  // one fragment per keyframe, every 10 frames
  EXPECT_NEAR(spans.front().first, 0, 1e-9);
  // Starts at 1 because each range is compared with the one before it: its start must equal that
  // range's end.
  for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_NEAR(spans[i].first, spans[i - 1].second, 1e-9);
  // Together with the start at 0, this makes the three ranges cover the whole second of the clip.
  EXPECT_NEAR(spans.back().second, 1000, 1e-9);
}

}  // namespace
