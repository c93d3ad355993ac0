/*
 * Checks the MP4 demuxer against boxes assembled in memory, so that byte offsets and times can be
 * worked out by hand. The tests climb from single box headers and box search, through parse_init
 * on whole moov boxes, to the samples and time spans of fragments. The fragment tests share one
 * pattern: a Fragmented holds the init bytes and the parsed Mp4Init, add appends a moof and an
 * mdat, and the grown buffer then goes to all_samples or moof_time_ms along with that init.
 */
#include "core_demux/mp4.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mp4_builders.h"

namespace {

using namespace core_demux::mp4;
using media_test::Bytes;
using media_test::box;
using media_test::concat;
using media_test::Writer;
namespace b = media_test::mp4;

TEST(Mp4ReadBox, SizeRules) {
  struct Case {
    const char* name;
    Bytes buf;
    std::uint64_t offset;
    // Both are empty when read_box must return nothing.
    std::optional<std::uint64_t> payload_start, end;
  };
  // The box under test starts at offset 100, where the four size bytes are 0; only one type byte
  // is set, as the type plays no part in the size rules.
  Bytes size0(1000, 0);
  size0[104] = 'f';
  Writer large12;
  large12.u32(1).text("mdat").u64(12);
  Writer large_ok;
  large_ok.u32(1).text("mdat").u64(20).zeros(4);
  Writer overflow;
  // With the box at offset 8, adding the size 2^64 - 4 wraps round to 4, an end before the start,
  // so the sum has to be checked for overflow.
  overflow.zeros(8).u32(1).text("mdat").u64(UINT64_MAX - 3);
  Writer small;
  small.u32(7).text("free");
  Writer past_end;
  // Only the 8 header bytes exist, yet the end must be reported as 500: read_box leaves it to its
  // callers to compare the end with the buffer.
  past_end.u32(500).text("moov");
  const Case cases[] = {
      {"size 0 runs to the end", size0, 100, 108, 1000},
      {"64-bit size below its 16-byte header", large12.bytes, 0, {}, {}},
      {"64-bit size", large_ok.bytes, 0, 16, 20},
      {"64-bit size that overflows", overflow.bytes, 8, {}, {}},
      {"size below the header", small.bytes, 0, {}, {}},
      {"end past the buffer is kept", past_end.bytes, 0, 8, 500},
      {"fewer than 8 bytes", Bytes{0, 0, 0, 8, 'f', 'r', 'e'}, 0, {}, {}},
      {"size 1 with fewer than 16 bytes", Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0}, 0, {}, {}},
  };
  for (const auto& c : cases) {
    const auto got = read_box(c.buf, c.offset);
    ASSERT_EQ(got.has_value(), c.end.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->payload_start, *c.payload_start) << c.name;
    EXPECT_EQ(got->end, *c.end) << c.name;
    EXPECT_EQ(got->next, got->end) << c.name;
  }
}

TEST(Mp4FindBox, FirstOfTypeWinsAndScanStops) {
  const Bytes a = box("free", Bytes{1});
  const Bytes b1 = box("moov", Bytes{2});
  const Bytes b2 = box("moov", Bytes{3, 3});
  const Bytes buf = concat({a, b1, b2});
  const auto found = find_box(buf, 0, buf.size(), fourcc("moov"));
  ASSERT_TRUE(found);
  // The free box takes 9 bytes, so the payload of the first moov starts at 17; a hit on the second
  // moov would give 26.
  EXPECT_EQ(found->payload_start, a.size() + 8);
  // A box past the scan limit stops the scan before later boxes.
  Writer w;
  // The box claims 100 bytes in a 17-byte buffer, so the complete moov behind it must stay
  // unfound.
  w.u32(100).text("free");
  const Bytes stopped = concat({w.bytes, b1});
  EXPECT_FALSE(find_box(stopped, 0, stopped.size(), fourcc("moov")));
  // The limit is the smaller of the container end and the buffer.
  EXPECT_FALSE(find_box(buf, 0, a.size() + 4, fourcc("moov")));
  EXPECT_FALSE(find_box(buf, 0, buf.size(), fourcc("trak")));
}

Bytes moov_with(std::initializer_list<Bytes> children) { return box("moov", children); }

TEST(Mp4ParseInit, MovieAndTracks) {
  const Bytes file = concat({b::ftyp(), moov_with({b::mvhd(0, 1000, 5000), b::trak(1, 90000, "vide", "vp09", 640, 360),
                                                   b::trak(2, 48000, "soun", "Opus", 0, 0)})});
  const auto init = parse_init(file);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->timescale, 1000u);
  EXPECT_EQ(init->duration_ms, 5000.0);
  ASSERT_EQ(init->tracks.size(), 2u);
  const auto& video = init->tracks[0];
  EXPECT_EQ(video.codec, "vp09");
  EXPECT_EQ(video.width, 640u);
  EXPECT_EQ(video.height, 360u);
  EXPECT_EQ(video.track_id, 1u);
  EXPECT_EQ(video.timescale, 90000u);
  EXPECT_EQ(video.kind, TrackKind::Video);
  const auto& audio = init->tracks[1];
  EXPECT_EQ(audio.kind, TrackKind::Audio);
  // The audio track was written with a 0 x 0 size, which must come back as empty optionals and not
  // as zeros.
  EXPECT_FALSE(audio.width);
  EXPECT_FALSE(audio.height);
}

TEST(Mp4ParseInit, VersionedFieldsAndDurations) {
  struct Case {
    const char* name;
    Bytes mvhd;
    std::uint32_t timescale;
    // Empty when the duration is unknown: all bits set in either version, a timescale of 0, or no
    // mvhd. Otherwise it is duration / timescale * 1000, so 1200 units at 600 per second give 2000
    // ms.
    std::optional<double> duration_ms;
  };
  const Case cases[] = {
      {"v0", b::mvhd(0, 1000, 5000), 1000, 5000.0},
      {"v0 all ones", b::mvhd(0, 1000, 0xFFFFFFFF), 1000, std::nullopt},
      {"v1", b::mvhd(1, 600, 1200), 600, 2000.0},
      {"v1 all ones", b::mvhd(1, 600, UINT64_MAX), 600, std::nullopt},
      {"timescale 0", b::mvhd(0, 0, 50), 0, std::nullopt},
      {"no mvhd", box("free", Bytes{}), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case carries a track because parse_init returns nothing for a moov without a usable
    // one, which would hide the header fields.
    const auto init = parse_init(moov_with({c.mvhd, b::trak(7, 1000, "vide", "vp08")}));
    ASSERT_TRUE(init) << c.name;
    EXPECT_EQ(init->timescale, c.timescale) << c.name;
    EXPECT_EQ(init->duration_ms, c.duration_ms) << c.name;
  }
  // Version 1 track header and media header.
  const Bytes trak1 = box("trak", {b::tkhd(1, 9, 320, 240),
                                    box("mdia", {b::mdhd(1, 30000), b::hdlr("vide"),
                                                 box("minf", {box("stbl", {b::stsd("vp09")})})})});
  // This moov has no mvhd, which does not stop its tracks from being read.
  const auto init = parse_init(moov_with({trak1}));
  ASSERT_TRUE(init);
  EXPECT_EQ(init->tracks[0].track_id, 9u);
  EXPECT_EQ(init->tracks[0].timescale, 30000u);
  EXPECT_EQ(init->tracks[0].width, 320u);
}

TEST(Mp4ParseInit, TracksThatAreKeptOrSkipped) {
  // A missing stsd costs only the codec and a missing hdlr only the kind, so those tracks are
  // kept; a track without mdhd or tkhd is dropped. Three of the five tracks below remain.
  const Bytes no_stsd = box("trak", {b::tkhd(0, 3, 10, 10), box("mdia", {b::mdhd(0, 1000), b::hdlr("vide")})});
  const Bytes no_hdlr =
      box("trak", {b::tkhd(0, 4, 10, 10), box("mdia", {b::mdhd(0, 1000), box("minf", {box("stbl", {b::stsd("vp09")})})})});
  const Bytes no_mdhd = box("trak", {b::tkhd(0, 5, 10, 10), box("mdia", {b::hdlr("vide")})});
  const Bytes no_tkhd = box("trak", {box("mdia", {b::mdhd(0, 1000), b::hdlr("vide")})});
  // The explicit length 4 keeps the two NUL bytes, which a plain literal would lose; the parser
  // must trim them and give "ab".
  const Bytes nul_code = b::trak(6, 1000, "text", std::string_view("ab\0\0", 4));
  const auto init = parse_init(moov_with({no_stsd, no_hdlr, no_mdhd, no_tkhd, nul_code}));
  ASSERT_TRUE(init);
  ASSERT_EQ(init->tracks.size(), 3u);
  EXPECT_EQ(init->tracks[0].track_id, 3u);
  EXPECT_EQ(init->tracks[0].codec, "");
  EXPECT_EQ(init->tracks[1].kind, TrackKind::Other);
  EXPECT_EQ(init->tracks[2].codec, "ab");
  EXPECT_EQ(init->tracks[2].kind, TrackKind::Other);
  // With no usable track left, the whole init is refused.
  EXPECT_FALSE(parse_init(moov_with({no_mdhd, no_tkhd})));
}

TEST(Mp4ParseInit, WhichMoovIsRead) {
  const Bytes first = moov_with({b::trak(1, 1000, "vide", "vp09")});
  const Bytes second = moov_with({b::trak(2, 1000, "vide", "vp09")});
  const auto init = parse_init(concat({b::ftyp(), first, second}));
  ASSERT_TRUE(init);
  EXPECT_EQ(init->tracks[0].track_id, 1u);
  Bytes cut = concat({b::ftyp(), first});
  cut.pop_back();  // the moov now runs past the buffer
  EXPECT_FALSE(parse_init(cut));
  EXPECT_FALSE(parse_init(Bytes{0, 0, 0}));
  EXPECT_FALSE(parse_init(b::ftyp()));
  // A file with tracks but neither a sample table nor a moof has no samples.
  const Bytes plain = concat({b::ftyp(), first, box("mdat", Bytes(32, 7))});
  const auto plain_init = parse_init(plain);
  ASSERT_TRUE(plain_init);
  EXPECT_TRUE(all_samples(plain, *plain_init).empty());
}

// A one-track fragmented file: init, then one moof + mdat per call.
struct Fragmented {
  Bytes bytes;
  Mp4Init init;
  explicit Fragmented(std::uint32_t timescale = 1000) {
    bytes = concat({b::ftyp(), moov_with({b::mvhd(0, 1000, 0), b::trak(1, timescale, "vide", "vp09")})});
    // Parsed once from the init bytes alone; fragments added later do not change it.
    init = *parse_init(bytes);
  }
  // Appends moof(traf(children)) and an mdat of `data` bytes; returns the moof start.
  std::uint64_t add(std::initializer_list<Bytes> traf_children, std::size_t data) {
    const std::uint64_t start = bytes.size();
    const Bytes moof = box("moof", {box("traf", traf_children)});
    // Bytes are only ever appended, so offsets returned by earlier calls stay valid. With `data` 0
    // an 8-byte empty mdat is still written.
    bytes = concat({bytes, moof, box("mdat", Bytes(data, 0xAB))});
    return start;
  }
};

TEST(Mp4Samples, FullRunWithCompositionOffsets) {
  Fragmented f;
  const std::vector<b::RunSample> run = {{40, 10, 0x02000000, 80}, {40, 20, 0x01010000, -40}, {40, 30, 0x01010000, 0}};
  // This first build only measures the moof. The data offset is a fixed-width field, so changing
  // its value in the second build leaves the size the same.
  const std::uint64_t moof = f.add({b::tfhd(0x020000, 1), b::tfdt(1, 1000), b::full_trun(0, run)}, 60);
  const auto moof_size = read_box(f.bytes, moof)->end - moof;
  // The data offset 0 points at the moof itself; shift it to the mdat payload.
  Fragmented g;
  const std::uint64_t moof2 =
      g.add({b::tfhd(0x020000, 1), b::tfdt(1, 1000), b::full_trun(static_cast<std::int32_t>(moof_size + 8), run)}, 60);
  const auto samples = all_samples(g.bytes, g.init);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].start, moof2 + moof_size + 8);
  EXPECT_EQ(samples[0].end, samples[0].start + 10);
  EXPECT_EQ(samples[1].start, samples[0].end);
  // Decode times step by 40 from the tfdt base: 1000, 1040, 1080. Adding the offsets 80, -40 and 0
  // gives presentation times of 1080, 1000 and 1080, so the second sample is shown first.
  EXPECT_DOUBLE_EQ(samples[0].dts_ms, 1000);
  EXPECT_DOUBLE_EQ(samples[0].pts_ms, 1080);
  EXPECT_DOUBLE_EQ(samples[1].pts_ms, 1000);
  EXPECT_DOUBLE_EQ(samples[2].dts_ms, 1080);
  // Bit 0x00010000 marks a non-sync sample; it is clear in 0x02000000 and set in 0x01010000.
  EXPECT_TRUE(samples[0].keyframe);
  EXPECT_FALSE(samples[1].keyframe);
  EXPECT_EQ(samples[0].track_id, 1u);
}

TEST(Mp4Samples, KeyframeSources) {
  // Without per-sample flags: the first sample from the first-sample flags,
  // later ones from the tfhd default flags.
  struct Case {
    const char* name;
    std::optional<std::uint32_t> first_flags;
    std::optional<std::uint32_t> default_flags;
    // A sample counts as a keyframe unless the flags that apply to it have the non-sync bit; with
    // no flags from either source, all three are keyframes.
    std::vector<bool> keys;
  };
  const Case cases[] = {
      {"no flags at all", std::nullopt, std::nullopt, {true, true, true}},
      {"default non-sync", std::nullopt, 0x01010000, {true, false, false}},
      {"first non-sync", 0x00010000, 0x01010000, {false, false, false}},
      {"first sync, default sync", 0x02000000, 0x0, {true, true, true}},
  };
  for (const auto& c : cases) {
    Fragmented f;
    std::uint32_t tfhd_flags = 0x000010;  // default size
    // The default size of 5 bytes comes before the default flags, matching the flag order that
    // tfhd requires.
    std::vector<std::uint32_t> fields = {5};
    if (c.default_flags) {
      tfhd_flags |= 0x000020;
      fields.push_back(*c.default_flags);
    }
    Writer t;
    // Flag 0x1 announces the data offset and 0x4 the first-sample flags; the words that follow are
    // the count 3, the offset 0 and then those flags if present.
    t.u32(c.first_flags ? 0x000005u : 0x000001u).u32(3).u32(0);
    if (c.first_flags) t.u32(*c.first_flags);
    // Written by hand because b::tfhd takes an initializer_list, which cannot be filled from a
    // vector at run time.
    Writer h;
    h.u32(tfhd_flags).u32(1);
    for (auto v : fields) h.u32(v);
    f.add({box("tfhd", h.bytes), box("trun", t.bytes)}, 15);
    const auto samples = all_samples(f.bytes, f.init);
    ASSERT_EQ(samples.size(), 3u) << c.name;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(samples[i].keyframe, c.keys[i]) << c.name << " sample " << i;
  }
}

TEST(Mp4Samples, BufferEdgesAndOffsets) {
  // A negative data offset before the buffer start records the sample at 0.
  {
    Fragmented f;
    const std::vector<b::RunSample> run = {{10, 4, 0, 0}};
    f.add({b::tfhd(0, 1), b::full_trun(-1'000'000, run)}, 0);
    const auto samples = all_samples(f.bytes, f.init);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].start, 0u);
    EXPECT_EQ(samples[0].end, 4u);
  }
  // A third sample running past the end is skipped; times of the others hold.
  {
    Fragmented f;
    const std::vector<b::RunSample> run = {{10, 4, 0, 0}, {10, 4, 0, 0}, {10, 4000, 0, 0}};
    // The third sample needs 4000 bytes, far more than the file holds. The first two start at the
    // moof with times 50 and 60.
    const std::uint64_t moof = f.add({b::tfhd(0, 1), b::tfdt(0, 50), b::full_trun(0, run)}, 0);
    const auto samples = all_samples(f.bytes, f.init);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].start, moof);
    EXPECT_DOUBLE_EQ(samples[1].dts_ms, 60);
  }
  // An explicit base data offset replaces the moof start; 0x020000 is ignored.
  {
    Fragmented f;
    const std::vector<b::RunSample> run = {{10, 4, 0, 0}};
    // The words 0 and 16 form the 64-bit base 16; the run's own data offset of 2 brings the sample
    // to 18.
    f.add({b::tfhd(0x000001, 1, {0, 16}), b::full_trun(2, run)}, 0);
    f.add({b::tfhd(0x020000, 1), b::full_trun(0, run)}, 0);
    const auto samples = all_samples(f.bytes, f.init);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].start, 18u);
  }
  // Optional tfhd fields in flag order: base, description index, duration, size.
  {
    Fragmented f;
    Writer t;
    t.u32(0x000001).u32(2).u32(0);
    // 0x1B is 0x01 + 0x02 + 0x08 + 0x10, so the words mean base 0 (two words), index 99, duration
    // 25 and size 7. The second sample then starts at 7 with time 25; a reader that failed to skip
    // the index would take 99 as the duration.
    f.add({b::tfhd(0x00001B, 1, {0, 0, 99, 25, 7}), b::tfdt(0, 0), box("trun", t.bytes)}, 0);
    const auto samples = all_samples(f.bytes, f.init);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].start, 7u);
    EXPECT_DOUBLE_EQ(samples[1].dts_ms, 25);
  }
  // No per-sample size and no default size: the run stops at once.
  {
    Fragmented f;
    Writer t;
    t.u32(0).u32(3);
    f.add({b::tfhd(0, 1), box("trun", t.bytes)}, 8);
    EXPECT_TRUE(all_samples(f.bytes, f.init).empty());
  }
  // A tfhd optional field outside the buffer ends the collection (fields are
  // read past their box while inside the buffer, so the tfhd comes last).
  {
    Fragmented f;
    Writer t;
    t.u32(0).u32(1);
    const Bytes short_tfhd = b::tfhd(0x000010, 1);  // claims a default size it lacks
    // Nothing follows the tfhd, so the default size it claims would lie just past the end of the
    // buffer.
    const Bytes file = concat({f.bytes, box("moof", {box("traf", {box("trun", t.bytes), short_tfhd})})});
    EXPECT_TRUE(all_samples(file, f.init).empty());
  }
}

TEST(Mp4Samples, HugeCountsWithoutPerSampleRecordsAreBounded) {
  // 2^32 - 1 samples of a default size of 0: at most one per buffer byte.
  {
    Fragmented f;
    Writer t;
    t.u32(0).u32(0xFFFFFFFF);
    // Samples of size 0 never move the read position, so the buffer end alone cannot stop the
    // loop; a separate cap on the count has to.
    f.add({b::tfhd(0x000010, 1, {0}), box("trun", t.bytes)}, 0);
    const auto samples = all_samples(f.bytes, f.init);
    EXPECT_EQ(samples.size(), f.bytes.size());
    EXPECT_DOUBLE_EQ(samples.back().dts_ms, 0);
  }
  // 2^32 - 1 samples of 4 bytes: those inside the buffer, found quickly.
  {
    Fragmented f;
    Writer t;
    t.u32(0).u32(0xFFFFFFFF);
    // The moof takes 56 bytes and the empty mdat 8. Without a data offset the samples start at the
    // moof, so 64 / 4 = 16 of them fit and the last has time 150.
    const std::uint64_t moof = f.add({b::tfhd(0x000018, 1, {10, 4}), box("trun", t.bytes)}, 0);
    const auto samples = all_samples(f.bytes, f.init);
    EXPECT_EQ(samples.size(), (f.bytes.size() - moof) / 4);
    EXPECT_DOUBLE_EQ(samples.back().dts_ms, 10.0 * static_cast<double>(samples.size() - 1));
  }
}

TEST(Mp4Samples, UnknownTrackGoesToFirstVideoTrack) {
  Bytes file = concat({b::ftyp(), moov_with({b::trak(1, 48000, "soun", "Opus"), b::trak(2, 90000, "vide", "vp09")})});
  const auto init = *parse_init(file);
  const std::vector<b::RunSample> run = {{90000, 1, 0, 0}, {90000, 1, 0, 0}};
  // Track 77 is not in the moov, so timing falls back to the first video track, here second in the
  // list. The audio timescale would give 1875 ms instead of 1000. The samples still report 77.
  file = concat({file, box("moof", {box("traf", {b::tfhd(0, 77), b::full_trun(0, run)})})});
  const auto samples = all_samples(file, init);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_DOUBLE_EQ(samples[1].dts_ms, 1000);  // 90 kHz timescale of track 2
  EXPECT_EQ(samples[1].track_id, 77u);
}

TEST(Mp4MoofTime, Spans) {
  Fragmented f(90000);
  Writer t;
  t.u32(0).u32(10);
  // Ten samples of 3000 units make 30000, or 333.3 ms at 90 kHz, added to the start at 1000 ms.
  const std::uint64_t moof = f.add({b::tfhd(0x000008, 1, {3000}), b::tfdt(0, 90000), box("trun", t.bytes)}, 0);
  const auto header = *read_box(f.bytes, moof);
  const auto span = moof_time_ms(f.bytes, header.payload_start, header.end, f.init.tracks);
  ASSERT_TRUE(span);
  EXPECT_DOUBLE_EQ(span->first, 1000);
  EXPECT_NEAR(span->second, 1333.3333333, 1e-6);
  // Per-sample durations, behind the data offset and first-sample flags.
  Fragmented g(1000);
  Writer u;
  // 0x000105 announces the data offset, the first-sample flags and per-sample durations. After the
  // count 2 come the two zero words to skip, then durations 30 and 12, so the span ends at 500 +
  // 42.
  u.u32(0x000105).u32(2).u32(0).u32(0).u32(30).u32(12);
  const std::uint64_t moof2 = g.add({b::tfhd(0, 1), b::tfdt(1, 500), box("trun", u.bytes)}, 0);
  const auto h2 = *read_box(g.bytes, moof2);
  const auto span2 = moof_time_ms(g.bytes, h2.payload_start, h2.end, g.init.tracks);
  ASSERT_TRUE(span2);
  EXPECT_DOUBLE_EQ(span2->first, 500);
  EXPECT_DOUBLE_EQ(span2->second, 542);
  // No duration source, no tracks, or no traf: nothing.
  Fragmented h(1000);
  // The run `t` has no per-sample durations and this tfhd gives no default, so no end time can be
  // worked out.
  const std::uint64_t moof3 = h.add({b::tfhd(0, 1), b::tfdt(0, 0), box("trun", t.bytes)}, 0);
  const auto h3 = *read_box(h.bytes, moof3);
  EXPECT_FALSE(moof_time_ms(h.bytes, h3.payload_start, h3.end, h.init.tracks));
  EXPECT_FALSE(moof_time_ms(f.bytes, header.payload_start, header.end, {}));
  // Start and end are equal here, so the search range is empty and no traf can be found.
  EXPECT_FALSE(moof_time_ms(f.bytes, header.payload_start, header.payload_start, f.init.tracks));
}

}  // namespace
