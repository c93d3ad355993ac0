// SourceBuffer media records over clips made by ffmpeg: fragmented MP4 with
// VP9, WebM with VP9 and Opus, audio-only WebM. Each is appended whole, in
// 3-byte pieces, out of order and twice; segments, ranges, the rebuilt flag and
// the assembled bytes are checked, and ffprobe reads the assembled stream.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core_demux/ebml.h"
#include "core_demux/mp4.h"
#include "core_js/media/media_source.h"
#include "media_test_support.h"

namespace {

namespace mse = core_js::mse;
using media_test::Bytes;

// A clip cut into its initialisation segment and its media segments (in file
// order); bytes after the last media segment (an index) are left out.
struct Cut {
  Bytes whole;
  Bytes init;
  std::vector<Bytes> media;
};

Bytes slice(const Bytes& b, std::uint64_t start, std::uint64_t end) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end));
}

Cut cut_mp4(const Bytes& file) {
  Cut c{file, {}, {}};
  std::uint64_t pos = 0, moof = 0;
  while (auto box = core_demux::mp4::read_box(file, pos)) {
    if (box->end > file.size() || box->end <= pos) break;
    const std::string type(box->box_type.begin(), box->box_type.end());
    if (type == "ftyp" || type == "moov") c.init = media_test::concat({c.init, slice(file, pos, box->end)});
    if (type == "moof") moof = pos;
    if (type == "mdat") c.media.push_back(slice(file, moof, box->end));
    pos = box->end;
  }
  return c;
}

Cut cut_webm(const Bytes& file) {
  Cut c{file, {}, {}};
  std::uint64_t pos = 0;
  std::optional<std::uint64_t> first_cluster;
  while (auto h = core_demux::ebml::read_element_header(file, pos)) {
    if (h->id == 0x18538067) {  // Segment: its children follow
      pos = h->data_start;
      continue;
    }
    const std::uint64_t end = h->data_start + h->size;
    if (h->size == core_demux::ebml::UNKNOWN_SIZE || end > file.size()) break;
    if (h->id == 0x1F43B675) {
      if (!first_cluster) first_cluster = pos;
      c.media.push_back(slice(file, pos, end));
    }
    pos = end;
  }
  if (first_cluster) c.init = slice(file, 0, *first_cluster);
  return c;
}

std::optional<Cut> clip_cut(const char* name) {
  const std::string path = media_test::clip(name);
  if (path.empty()) return std::nullopt;
  const Bytes file = media_test::read_file(path);
  return std::string_view(name).ends_with(".mp4") ? cut_mp4(file) : cut_webm(file);
}

Bytes joined(const Bytes& init, const std::vector<Bytes>& media) {
  Bytes out = init;
  for (const Bytes& m : media) out.insert(out.end(), m.begin(), m.end());
  return out;
}

void append_in_pieces(mse::SbRecord& r, const Bytes& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    r.ingest(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
}

// ffprobe's (time, data hash) of every packet of a file, sorted by stream and time.
std::vector<std::string> packet_list(const std::string& path) {
  std::vector<std::string> out;
  for (auto& p : media_test::ffprobe_packets(path)) out.push_back(p["stream_index"] + " " + p["pts_time"] + " " + p["data_hash"]);
  std::sort(out.begin(), out.end());
  return out;
}

std::string write_temp(const std::string& name, const Bytes& bytes) {
  const std::string path = media_test::clip_dir() + "/" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

double ffprobe_duration(const std::string& path) {
  auto out = media_test::run("ffprobe -v error -show_entries format=duration -of csv=p=0 \"" + path + "\"");
  return out ? std::stod(*out) : std::nan("");
}

// The earliest packet time ffprobe lists. ffprobe moves Opus packets back by
// the encoder delay, below the container's first block time 0; such a time
// counts as 0.
double first_packet_time(const std::string& path) {
  double first = INFINITY;
  for (auto& p : media_test::ffprobe_packets(path)) first = std::min(first, std::stod(p["pts_time"]));
  return std::max(first, 0.0);
}

const char* const CLIPS[] = {"frag_vp9.mp4", "vp9_opus.webm", "opus_only.webm"};

class SbClips : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    cut_ = clip_cut(GetParam());
    if (!cut_ || cut_->media.empty()) GTEST_SKIP() << "ffmpeg could not make " << GetParam();
    path_ = media_test::clip(GetParam());
  }
  std::optional<Cut> cut_;
  std::string path_;
};

TEST_P(SbClips, WholeAndThreeBytePiecesHandOnTheFileAndOneRange) {
  for (std::size_t piece : {cut_->whole.size(), std::size_t{3}}) {
    mse::SbRecord r;
    append_in_pieces(r, cut_->whole, piece);
    EXPECT_TRUE(r.parsing) << piece;
    EXPECT_FALSE(r.rebuilt) << piece;
    EXPECT_EQ(r.segments.size(), cut_->media.size()) << piece;
    EXPECT_EQ(r.assembled(), cut_->whole) << piece;
    const auto ranges = r.ranges_secs();
    ASSERT_EQ(ranges.size(), 1u) << piece;
    EXPECT_NEAR(ranges[0].first, first_packet_time(path_), 0.001) << piece;
    EXPECT_NEAR(ranges[0].second, ffprobe_duration(path_), 0.001) << piece;
  }
}

TEST_P(SbClips, OutOfOrderAndTwiceRebuildInTimeOrder) {
  mse::SbRecord r;
  r.ingest(cut_->init);
  for (auto it = cut_->media.rbegin(); it != cut_->media.rend(); ++it) r.ingest(*it);
  for (const Bytes& m : cut_->media) r.ingest(m);
  EXPECT_TRUE(r.parsing);
  EXPECT_TRUE(r.rebuilt);
  for (std::size_t i = 1; i < r.segments.size(); ++i) EXPECT_LE(r.segments[i - 1].t0, r.segments[i].t0);
  const Bytes assembled = r.assembled();
  ASSERT_EQ(r.segments.size(), cut_->media.size());
  EXPECT_EQ(assembled, joined(cut_->init, cut_->media));
  const std::string dumped = write_temp(std::string("ooo-") + GetParam(), assembled);
  EXPECT_EQ(packet_list(dumped), packet_list(path_));
  std::filesystem::remove(dumped);
  EXPECT_EQ(r.ranges_secs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Clips, SbClips, ::testing::ValuesIn(CLIPS), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST(SbRecord, MoofWaitsForItsWholeMdatAndMoofBeforeMoovTurnsParsingOff) {
  auto cut = clip_cut("frag_vp9.mp4");
  if (!cut || cut->media.size() < 2) GTEST_SKIP() << "ffmpeg could not make the clip";
  mse::SbRecord r;
  r.ingest(cut->init);
  const Bytes& first = cut->media[0];
  r.ingest(std::span(first).first(first.size() - 1));
  EXPECT_TRUE(r.segments.empty());
  r.ingest(std::span(first).last(1));
  EXPECT_EQ(r.segments.size(), 1u);

  mse::SbRecord early;
  early.ingest(cut->media[0]);
  early.ingest(cut->init);
  early.ingest(cut->media[1]);
  EXPECT_FALSE(early.parsing);
  EXPECT_TRUE(early.segments.empty());
  EXPECT_EQ(early.assembled(), media_test::concat({cut->media[0], cut->init, cut->media[1]}));
}

TEST(SbRecord, TimestampOffsetWindowAndRemove) {
  auto cut = clip_cut("frag_vp9.mp4");
  if (!cut || cut->media.size() < 2) GTEST_SKIP() << "ffmpeg could not make the clip";
  mse::SbRecord plain, shifted;
  plain.ingest(cut->init);
  plain.ingest(cut->media[0]);
  shifted.timestamp_offset = 10'000;
  shifted.ingest(cut->init);
  shifted.ingest(cut->media[0]);
  ASSERT_EQ(shifted.segments.size(), 1u);
  EXPECT_DOUBLE_EQ(shifted.segments[0].t0, plain.segments[0].t0 + 10'000);
  // A window ending before the segment starts drops it; one that overlaps in part keeps it whole.
  mse::SbRecord windowed;
  windowed.append_window_end = plain.segments[0].t0 / 1000;
  windowed.ingest(cut->init);
  windowed.ingest(cut->media[0]);
  EXPECT_TRUE(windowed.segments.empty());
  // remove takes only the segments lying wholly inside the range.
  mse::SbRecord all;
  all.ingest(cut->whole);
  const std::size_t n = all.segments.size();
  ASSERT_GE(n, 2u);
  const double end_of_first = all.segments[0].t1 / 1000;
  all.remove_range(0, end_of_first - 0.0005);
  EXPECT_EQ(all.segments.size(), n);
  all.remove_range(0, end_of_first);
  EXPECT_EQ(all.segments.size(), n - 1);
  EXPECT_FALSE(all.rebuilt);
}

TEST(SbRecord, PushSegmentRules) {
  mse::SbRecord r;
  r.push_segment(0, 1, 0, 0);  // t0 = t1 = 0 lies before the window start 0
  EXPECT_TRUE(r.segments.empty());
  r.push_segment(10, 20, 1000, 2000);
  r.push_segment(20, 30, 2000, 3000);  // touching is no overlap
  EXPECT_FALSE(r.rebuilt);
  r.push_segment(30, 40, 1000, 1500);  // overlaps the first: it goes, the new one is inserted before the end
  ASSERT_EQ(r.segments.size(), 2u);
  EXPECT_EQ(r.segments[0].start, 30u);
  EXPECT_TRUE(r.rebuilt);
  r.push_segment(40, 50, 1500, 1500);  // equal t0 with no overlap: after the existing one
  ASSERT_EQ(r.segments.size(), 3u);
  EXPECT_EQ(r.segments[1].start, 40u);
  // 1.0-1.5 and 1.5-1.5 merge; 2.0 starts 0.5 s after 1.5 and opens a second range.
  EXPECT_EQ(r.ranges_secs(), (mse::Ranges{{1.0, 1.5}, {2.0, 3.0}}));
}

TEST(SbRecord, WebmUnknownSizeClusterAndGarbage) {
  auto cut = clip_cut("vp9_opus.webm");
  if (!cut || cut->media.size() < 2) GTEST_SKIP() << "ffmpeg could not make the clip";
  // A cluster of unknown size (live stream) turns parsing off: the range comes
  // from the whole stream and the bytes are handed on as appended.
  Bytes live = cut->init;
  Bytes cluster = cut->media[1];
  const auto h = core_demux::ebml::read_element_header(cluster, 0);
  ASSERT_TRUE(h);
  const std::size_t size_len = h->header_len - 4;
  Bytes unknown = {0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  unknown.insert(unknown.end(), cluster.begin() + 4 + static_cast<std::ptrdiff_t>(size_len), cluster.end());
  live = media_test::concat({live, unknown});
  mse::SbRecord r;
  r.ingest(live);
  EXPECT_FALSE(r.parsing);
  EXPECT_EQ(r.assembled(), live);
  EXPECT_EQ(r.ranges_secs().size(), 1u);
  r.remove_range(0, INFINITY);
  EXPECT_TRUE(r.bytes.empty());

  mse::SbRecord garbage;
  Bytes noise(4096);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  append_in_pieces(garbage, noise, 7);
  EXPECT_TRUE(garbage.segments.empty());
  EXPECT_TRUE(garbage.ranges_secs().empty());
  EXPECT_EQ(garbage.assembled(), noise);
}

TEST(MseRegistry, AudioOnlySourceIsBothStreams) {
  auto cut = clip_cut("opus_only.webm");
  if (!cut) GTEST_SKIP() << "ffmpeg could not make the clip";
  mse::registry().clear();
  mse::MsRecord record;
  record.object_url = "blob:tolvar-mse-0";
  record.buffers.emplace_back().mime = "audio/webm";
  record.buffers[0].ingest(cut->whole);
  mse::registry().push_back(std::move(record));
  const auto tracks = mse::media_tracks_for_url("blob:tolvar-mse-0");
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->video, cut->whole);
  EXPECT_EQ(tracks->audio, cut->whole);
  EXPECT_TRUE(mse::is_media_source_url("blob:tolvar-mse-0"));
  EXPECT_FALSE(mse::is_media_source_url("blob:tolvar-mse-1"));
  EXPECT_FALSE(mse::media_tracks_for_url("blob:tolvar-mse-00"));
  mse::registry().clear();
}

}  // namespace
