/*
 * Runs the EBML readers, the WebM init and track parsers and the cluster and block parsers over
 * small byte buffers built in memory. The builder helpers nest elements into a file image, a
 * parser reads it, and the test compares the parsed fields or the parser's refusal. Most tests are
 * tables whose row name is streamed into each check, so a failure tells which input broke.
 * Together the tables fix how far damage spreads: one field, one track, one block, one cluster or
 * the rest of the scan. The tests share helper functions but no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <bit>

#include "core_demux/cluster.h"
#include "core_demux/ebml.h"
#include "core_demux/webm.h"
#include "ebml_builders.h"

namespace {

using media_test::Bytes;
using media_test::concat;
using media_test::Writer;
using namespace media_test::ebml;
namespace id = core_demux::webm::id;
using core_demux::ebml::UNKNOWN_SIZE;
using core_demux::webm::TrackKind;

// An ID keeps its length marker bit while a size loses it: 0xA3 stays 0xA3, but 0x85 gives 5 and
// 0x42 0x00 gives 0x200. The header length is both parts together, so a 4-byte ID with a 2-byte
// size gives 6.
TEST(EbmlHeader, IdsAndSizes) {
  struct Case {
    const char* name;
    Bytes buf;
    // Without a value the row expects no header at all, and its size and header_len are not
    // compared.
    std::optional<std::uint32_t> id;
    std::uint64_t size = 0;
    std::uint32_t header_len = 0;
  };
  const Case cases[] = {
      {"1-byte id keeps its marker", {0xA3, 0x85}, 0xA3, 5, 2},
      {"4-byte id", {0x18, 0x53, 0x80, 0x67, 0x42, 0x00}, 0x18538067, 0x200, 6},
      {"first id byte below 0x10", {0x05, 0x81}, std::nullopt},
      {"first id byte 0", {0x00, 0x81}, std::nullopt},
      {"size first byte 0", {0xA3, 0x00, 0x00}, std::nullopt},
      {"1-byte size all ones is unknown", {0xA3, 0xFF}, 0xA3, UNKNOWN_SIZE, 2},
      {"8-byte size all ones is unknown",
       {0xA3, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       0xA3,
       UNKNOWN_SIZE,
       9},
      {"8-byte size", {0xA3, 0x01, 0, 0, 0, 0, 0, 0x01, 0x02}, 0xA3, 0x102, 9},
      {"id runs past the buffer", {0x1F, 0x43}, std::nullopt},
      {"size runs past the buffer", {0xA3, 0x40}, std::nullopt},
      {"offset at the end", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto h = core_demux::ebml::read_element_header(c.buf, 0);
    ASSERT_EQ(h.has_value(), c.id.has_value()) << c.name;
    // Rows that expect a refusal end here; going on would dereference two empty optionals.
    if (!h) continue;
    EXPECT_EQ(h->id, *c.id) << c.name;
    EXPECT_EQ(h->size, c.size) << c.name;
    EXPECT_EQ(h->header_len, c.header_len) << c.name;
    // Data starts right after the header, and these headers are read at offset 0, so the two
    // numbers agree.
    EXPECT_EQ(h->data_start, c.header_len) << c.name;
  }
}

TEST(EbmlValues, UnsignedAndFloat) {
  const Bytes nine(9, 1);
  EXPECT_EQ(core_demux::ebml::read_unsigned(nine, 0, 8), 0x0101010101010101u);
  // All nine bytes are in the buffer, so it is the length that is refused: nine bytes do not fit
  // in 64 bits.
  EXPECT_FALSE(core_demux::ebml::read_unsigned(nine, 0, 9));
  // A zero-length integer is the value 0, not a missing one; the empty timecode scale row of
  // WebmInit.EdgeCases expects the same.
  EXPECT_EQ(core_demux::ebml::read_unsigned(nine, 0, 0), 0u);
  Writer f4;
  // The bit pattern is written as an integer so that the reader has to rebuild the float. 1.5 and
  // 2.25 have exact binary forms, which allows comparing with plain equality.
  f4.u32(std::bit_cast<std::uint32_t>(1.5f));
  EXPECT_EQ(core_demux::ebml::read_float(f4.bytes, 0, 4), 1.5);
  Writer f8;
  f8.u64(std::bit_cast<std::uint64_t>(2.25));
  EXPECT_EQ(core_demux::ebml::read_float(f8.bytes, 0, 8), 2.25);
  // Eight bytes are available here, so the refusal comes from the length 3 and not from the end of
  // the buffer.
  EXPECT_FALSE(core_demux::ebml::read_float(f8.bytes, 0, 3));
  EXPECT_FALSE(core_demux::ebml::read_float(f4.bytes, 0, 8));  // past the buffer
}

// Payload of a 4-byte float element. The values passed in, such as 1500.5 and 48000, are exact as
// float, so they compare equal after widening to double.
Bytes float4(float v) {
  Writer w;
  w.u32(std::bit_cast<std::uint32_t>(v));
  return w.bytes;
}

// A minimal file head. Most rows of WebmInit.EdgeCases leave it out and still expect a result, so
// parse_init must not require it.
Bytes ebml_header() { return el(0x1A45DFA3, {text_el(0x4282, "webm")}); }

// A complete video track with a fixed size of 640 by 360; callers vary the track number and the
// codec text.
Bytes video_entry(std::uint64_t number, std::string_view codec) {
  return el(id::TRACK_ENTRY, {uint_el(id::TRACK_NUMBER, number), uint_el(id::TRACK_TYPE, 1), text_el(id::CODEC_ID, codec),
                              el(id::VIDEO, {uint_el(id::PIXEL_WIDTH, 640), uint_el(id::PIXEL_HEIGHT, 360)})});
}

// Four entries go in and three tracks come out: the one without a track number is dropped, so the
// subtitle track moves up to index 2. Its type 17 is neither video (1) nor audio (2) and maps to
// Other.
TEST(WebmInit, InfoAndTracks) {
  const Bytes audio = el(id::TRACK_ENTRY, {uint_el(id::TRACK_NUMBER, 2), uint_el(id::TRACK_TYPE, 2),
                                           text_el(id::CODEC_ID, "A_OPUS"),
                                           el(id::AUDIO, {el(id::SAMPLING_FREQUENCY, float4(48000)), uint_el(id::CHANNELS, 2)})});
  const Bytes no_number = el(id::TRACK_ENTRY, {uint_el(id::TRACK_TYPE, 1), text_el(id::CODEC_ID, "V_VP8")});
  // The explicit length 8 keeps the two trailing NULs in the element; a view made from the bare
  // literal would stop at the first. The parser has to strip them to give "S_TEXT".
  const Bytes subtitles = el(id::TRACK_ENTRY, {uint_el(id::TRACK_NUMBER, 3), uint_el(id::TRACK_TYPE, 17),
                                               text_el(id::CODEC_ID, std::string_view("S_TEXT\0\0", 8))});
  const Bytes file = concat({ebml_header(), el(id::SEGMENT, {el(id::INFO, {el(id::DURATION, float4(1500.5f))}),
                                                            el(id::TRACKS, {video_entry(1, "V_VP9"), audio, no_number, subtitles})})});
  const auto init = core_demux::webm::parse_init(file);
  ASSERT_TRUE(init);
  // The Info element holds no timecode scale, so this is the default. The duration below is the
  // stored number, with no scale applied.
  EXPECT_EQ(init->timecode_scale, 1'000'000u);
  EXPECT_EQ(init->duration, 1500.5);
  ASSERT_EQ(init->tracks.size(), 3u);
  EXPECT_EQ(init->tracks[0].kind, TrackKind::Video);
  EXPECT_EQ(init->tracks[0].codec_id, "V_VP9");
  EXPECT_EQ(init->tracks[0].pixel_width, 640u);
  EXPECT_EQ(init->tracks[0].pixel_height, 360u);
  EXPECT_EQ(init->tracks[1].kind, TrackKind::Audio);
  EXPECT_EQ(init->tracks[1].channels, 2u);
  EXPECT_EQ(init->tracks[1].sampling_frequency, 48000.0);
  EXPECT_EQ(init->tracks[2].kind, TrackKind::Other);
  EXPECT_EQ(init->tracks[2].codec_id, "S_TEXT");
}

// Each row with found false must give no result at all, which happens when no usable track is
// reached. The shared `tracks` element is valid, so where it is present a refusal shows that the
// scan did not get to it.
TEST(WebmInit, EdgeCases) {
  const Bytes tracks = el(id::TRACKS, {video_entry(1, "V_VP9")});
  struct Case {
    const char* name;
    Bytes file;
    bool found;
    // Rows that leave this out expect the default scale, which is also the outcome of a 9-byte
    // scale element. In the row with two durations, the 3-byte one clears the 2.0 read before it,
    // hence no duration.
    std::uint64_t scale = 1'000'000;
    std::optional<double> duration = std::nullopt;
  };
  const Case cases[] = {
      {"timecode scale", el(id::SEGMENT, {el(id::INFO, {uint_el(id::TIMECODE_SCALE, 500'000)}), tracks}), true, 500'000},
      {"empty timecode scale is 0", el(id::SEGMENT, {el(id::INFO, {el(id::TIMECODE_SCALE, Bytes{})}), tracks}), true, 0},
      {"9-byte timecode scale is ignored", el(id::SEGMENT, {el(id::INFO, {el(id::TIMECODE_SCALE, Bytes(9, 1))}), tracks}),
       true},
      {"duration of 3 bytes has no value",
       el(id::SEGMENT, {el(id::INFO, {el(id::DURATION, float4(2)), el(id::DURATION, Bytes(3, 0))}), tracks}), true},
      {"unknown-size segment", el_unknown(id::SEGMENT, {el(id::INFO, {el(id::DURATION, float4(7))}), tracks}), true,
       1'000'000, 7.0},
      {"no segment", concat({ebml_header(), tracks}), false},
      {"unknown-size element before the segment", concat({el_unknown(0x1A45DFA3, {}), el(id::SEGMENT, {tracks})}), false},
      {"no tracks", el(id::SEGMENT, {el(id::INFO, {})}), false},
      {"tracks after an unknown-size cluster are not read", el(id::SEGMENT, {el_unknown(id::CLUSTER, {}), tracks}), false},
      {"unknown-size track number drops the track",
       el(id::SEGMENT, {el(id::TRACKS, {el(id::TRACK_ENTRY, {el_unknown(id::TRACK_NUMBER, {})})})}), false},
      {"only the first segment is read", concat({el(id::SEGMENT, {el(id::INFO, {})}), el(id::SEGMENT, {tracks})}), false},
  };
  for (const auto& c : cases) {
    const auto init = core_demux::webm::parse_init(c.file);
    ASSERT_EQ(init.has_value(), c.found) << c.name;
    // A refused file has no fields to compare.
    if (!init) continue;
    EXPECT_EQ(init->timecode_scale, c.scale) << c.name;
    EXPECT_EQ(init->duration, c.duration) << c.name;
  }
}

// The second codec ID replaces the first. Its 0xFF byte is not valid UTF-8 and becomes U+FFFD (EF
// BF BD), 0x39 is the digit 9, and the trailing NUL is cut. With no track type in the entry, the
// kind is Other.
TEST(WebmTrackEntry, CodecIdTextRules) {
  const Bytes entry = el(id::TRACK_ENTRY, {uint_el(id::TRACK_NUMBER, 1), text_el(id::CODEC_ID, "V_VP8"),
                                           text_el(id::CODEC_ID, std::string_view("V_\xFF\x39\0", 5))});
  const auto h = core_demux::ebml::read_element_header(entry, 0);
  // parse_track_entry takes the range of the entry's payload, so the entry's own header is read
  // first to find where that begins.
  const auto track = core_demux::webm::parse_track_entry(entry, h->data_start, entry.size());
  ASSERT_TRUE(track);
  // The literal is split before the 9 because a hex escape takes every hex digit that follows, and
  // \xBD9 would be a single escape.
  EXPECT_EQ(track->codec_id, "V_\xEF\xBF\xBD" "9");
  EXPECT_EQ(track->kind, TrackKind::Other);
}

using core_demux::cluster::all_clusters;

Bytes cluster(std::initializer_list<Bytes> children) { return el(id::CLUSTER, children); }

// A block's time is its signed offset plus the cluster timecode read so far: 5 + 0 = 5 for the
// block ahead of the Timecode element, 1000 - 20 = 980 for the one after it. All three blocks
// carry flag 0x80, yet the one inside the BlockGroup is not a keyframe.
TEST(WebmClusters, TimecodesAndKeyframes) {
  const Bytes c = cluster({el(id::SIMPLE_BLOCK, block(1, 5, 0x80, {1, 2})), uint_el(id::TIMECODE, 1000),
                           el(id::SIMPLE_BLOCK, block(1, -20, 0x80, {3})),
                           el(id::BLOCK_GROUP, {el(id::BLOCK, block(2, 0, 0x80, {4, 5, 6}))})});
  const Bytes file = el(id::SEGMENT, {el(id::TRACKS, {video_entry(1, "V_VP9")}), c});
  const auto clusters = all_clusters(file);
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0].timecode, 1000u);
  const auto& f = clusters[0].blocks;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].timecode, 5);  // before the Timecode element
  EXPECT_EQ(f[1].timecode, 980);
  EXPECT_TRUE(f[1].keyframe);
  EXPECT_FALSE(f[2].keyframe);  // a Block in a BlockGroup never is
  EXPECT_EQ(f[2].track, 2u);
  EXPECT_EQ(f[2].end - f[2].start, 3u);
  // Frame positions are offsets into the whole file, not into the cluster, so they index the input
  // buffer directly.
  EXPECT_EQ(file[f[1].start], 3);
}

// A malformed child costs its whole cluster, even the timecode and block read before it, but the
// cluster's known size lets the scan go on to the next. An unreadable element between clusters
// gives no size to skip by, so the scan ends there and keeps what it has.
TEST(WebmClusters, UnknownSizesAndMalformedChildren) {
  const Bytes one = cluster({uint_el(id::TIMECODE, 1), el(id::SIMPLE_BLOCK, block(1, 0, 0, {9}))});
  const Bytes two = cluster({uint_el(id::TIMECODE, 2), el(id::SIMPLE_BLOCK, block(1, 0, 0, {8}))});
  Bytes bad_child = cluster({uint_el(id::TIMECODE, 3), el(id::SIMPLE_BLOCK, block(1, 0, 0, {7}))});
  bad_child.push_back(0x05);  // a child whose ID's first byte is 0x05
  bad_child.push_back(0x81);
  bad_child.push_back(0x00);
  // Index 4 is the size byte, after the 4-byte cluster ID. Without the extra 3 the bad bytes would
  // lie between clusters and stop the scan, giving {1, 3} instead of {1, 2}.
  bad_child[4] += 3;  // the cluster's 1-byte size covers the bad child
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::uint64_t> timecodes;
  };
  const Case cases[] = {
      {"top-level clusters", concat({one, two}), {1, 2}},
      {"unknown-size segment", el_unknown(id::SEGMENT, {one, two}), {1, 2}},
      {"unknown-size cluster swallows the rest", el(id::SEGMENT, {el_unknown(id::CLUSTER, {uint_el(id::TIMECODE, 5)}), two}), {5}},
      {"malformed child drops the cluster", concat({one, bad_child, two}), {1, 2}},
      {"unreadable element stops the scan", concat({one, Bytes{0x00, 0x81, 0x00}, two}), {1}},
  };
  for (const auto& c : cases) {
    const auto clusters = all_clusters(c.file);
    std::vector<std::uint64_t> got;
    for (const auto& cl : clusters) got.push_back(cl.timecode);
    EXPECT_EQ(got, c.timecodes) << c.name;
  }
}

// Parses one block at cluster timecode 100 and returns its frame lengths in order; a refused block
// gives an empty list. The block offset in these payloads is 0, so each laced frame must carry
// exactly 100.
std::vector<std::uint64_t> frame_sizes(const Bytes& payload) {
  std::vector<core_demux::cluster::BlockFrame> out;
  core_demux::cluster::parse_block(payload, 0, payload.size(), 100, core_demux::cluster::BlockKind::SimpleBlock, out);
  std::vector<std::uint64_t> sizes;
  for (const auto& f : out) {
    EXPECT_EQ(f.timecode, 100);
    EXPECT_LE(f.end, payload.size());
    sizes.push_back(f.end - f.start);
  }
  return sizes;
}

// Builds a block by hand: track 1, offset 0, then flags with the keyframe bit and the lacing mode
// in bits 1 and 2, so mode 3 gives 0x86. `header` holds the frame count byte and the size fields,
// and `data` zero bytes stand in for the frames.
Bytes laced(std::uint8_t lacing_bits, std::initializer_list<std::uint8_t> header, std::size_t data) {
  Writer w;
  w.u8(0x81).u16(0).u8(static_cast<std::uint8_t>(0x80 | (lacing_bits << 1)));
  for (auto b : header) w.u8(b);
  w.zeros(data);
  return w.bytes;
}

TEST(WebmBlocks, Lacing) {
  struct Case {
    const char* name;
    Bytes payload;
    std::vector<std::uint64_t> sizes;
  };
  // The count byte is the number of frames minus one, and the last frame takes what is left. In
  // the first Xiph row 255 means "add the next byte": 255 + 10 = 265, then 20, then 300 - 285 =
  // 15. Fixed lacing needs an even split, so 10 bytes over 3 frames give nothing. In the negative
  // row 0x82 is 2 and 0x80 is 0 - 63, which would make the second size -61.
  const Case cases[] = {
      {"no lacing", laced(0, {}, 5), {5}},
      {"xiph 255+10, 20, rest", laced(1, {2, 255, 10, 20}, 300), {265, 20, 15}},
      {"xiph sizes past the block", laced(1, {1, 200}, 100), {}},
      {"xiph size field runs past the block", laced(1, {1, 255}, 0), {}},
      {"fixed 3 over 10 bytes", laced(2, {2}, 10), {}},
      {"fixed 3 over 12 bytes", laced(2, {2}, 12), {4, 4, 4}},
      // EBML: first 10 (0x8A), then 0xC1: 65 minus the 1-byte bias 63 = +2.
      {"ebml with signed differences", laced(3, {2, 0x8A, 0xC1}, 40), {10, 12, 18}},
      {"ebml difference may not go negative", laced(3, {2, 0x82, 0x80}, 40), {}},
      {"ebml with one frame gives nothing", laced(3, {0}, 5), {}},
      {"ebml first size all ones", laced(3, {1, 0xFF}, 5), {}},
      {"lacing without a count byte", laced(1, {}, 0), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_sizes(c.payload), c.sizes) << c.name;
}

// The three calls append to the same list. The first block ends before its fixed header is
// complete and the second claims one byte more than the buffer holds, so the single frame left
// must come from the third.
TEST(WebmBlocks, TruncatedBlocks) {
  std::vector<core_demux::cluster::BlockFrame> out;
  const Bytes short_block = {0x81, 0x00};
  core_demux::cluster::parse_block(short_block, 0, 2, 0, core_demux::cluster::BlockKind::SimpleBlock, out);
  const Bytes block_bytes = block(1, 0, 0, {1, 2, 3});
  core_demux::cluster::parse_block(block_bytes, 0, block_bytes.size() + 1, 0,
                                   core_demux::cluster::BlockKind::SimpleBlock, out);
  // Track 0x7F sets all seven value bits of a 1-byte number, which reads as UNKNOWN_SIZE. The
  // block is kept with that as its track number.
  const Bytes unknown_track = block(0x7F, 0, 0, {1});
  core_demux::cluster::parse_block(unknown_track, 0, unknown_track.size(), 0,
                                   core_demux::cluster::BlockKind::SimpleBlock, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].track, UNKNOWN_SIZE);
}

}  // namespace
