/*
 * Tests the WOFF2 reader from its smallest parts upwards: variable-length numbers, point triplets,
 * single glyph records, the rebuilt glyf and loca tables, and finally whole files turned into sfnt
 * fonts. Inputs are built in memory: GlyfStreams serialises a transformed glyf table, and
 * build_woff2 wraps table entries in a header, a directory and a compressed block. Error tests
 * start from such an input and damage one property, then compare the exact message. Changing a
 * default in GlyfStreams therefore changes the expected bytes and lengths in several tests.
 */
#include "core_media/woff2.h"

#include <gtest/gtest.h>

#include "media_test_util.h"

namespace {

namespace woff2 = core_media::woff2;
using media_test::Bytes;
using media_test::put16;
using media_test::put32;

// Puts success and failure into one string: "128@2" means the value 128 with the position now at
// 2.
std::string base128_error(const Bytes& b) {
  std::size_t pos = 0;
  auto v = woff2::read_base128(b, pos);
  return v ? std::to_string(*v) + "@" + std::to_string(pos) : v.error();
}

// Each byte carries 7 bits, and a set top bit means another byte follows. 0x81 0x00 is 1 * 128 + 0
// = 128. A first byte of 0x90 in a five-byte number would be 16 << 28, which no longer fits in 32
// bits.
TEST(Woff2Fields, Base128) {
  EXPECT_EQ(base128_error({0x00}), "0@1");
  EXPECT_EQ(base128_error({0x81, 0x00}), "128@2");
  EXPECT_EQ(base128_error({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), "4294967295@5");
  EXPECT_EQ(base128_error({}), "base128 out of range");
  EXPECT_EQ(base128_error({0x81}), "base128 out of range");
  EXPECT_EQ(base128_error({0x80, 0x01}), "base128 leading zero");
  EXPECT_EQ(base128_error({0x90, 0x80, 0x80, 0x80, 0x00}), "base128 overflow");
  EXPECT_EQ(base128_error({0x8F, 0xFF, 0xFF, 0xFF, 0xFF}), "base128 too long");
}

TEST(Woff2Fields, StreamReads) {
  // Covers the four forms: 7 stands for itself, 253 takes a 16-bit word (0x0102 = 258), 254 adds
  // 506 to the next byte (509) and 255 adds 253 (257).
  const Bytes b = {7, 253, 1, 2, 254, 3, 255, 4, 0xAB, 0xCD};
  woff2::Stream s(b);
  EXPECT_EQ(*s.n255(), 7);
  EXPECT_EQ(*s.n255(), 258);
  EXPECT_EQ(*s.n255(), 509);
  EXPECT_EQ(*s.n255(), 257);
  EXPECT_EQ(*s.u16(), 0xABCD);
  EXPECT_EQ(s.n255().error(), "255u16 out of range");
  EXPECT_EQ(s.u16().error(), "stream exhausted");
  EXPECT_EQ(s.byte().error(), "stream exhausted");
  EXPECT_EQ(s.take(1).error(), "stream exhausted");
  const Bytes word = {253, 1};
  woff2::Stream w(word);
  EXPECT_EQ(w.n255().error(), "255u16 word out of range");
  EXPECT_EQ(w.position(), 0u);  // nothing consumed on failure
  const Bytes byte = {254};
  woff2::Stream y(byte);
  EXPECT_EQ(y.n255().error(), "255u16 byte out of range");
}

TEST(Woff2Glyf, TripletRowsAndSigns) {
  struct Case {
    std::uint8_t flag;
    Bytes data;
    std::int32_t dx, dy;
  };
  // The low 7 bits of the flag choose how the bytes form dx and dy. Flag 2 gives -(256 + 5) =
  // -261, flag 20 splits 0x12 into nibbles and adds one to each for -2 and -3, and flag 97 gives 1
  // + 256 + 43 = 300 and -(1 + 4) = -5.
  const Case cases[] = {
      {0, {5}, 0, -5},          {1, {5}, 0, 5},            {2, {5}, 0, -261},
      {10, {5}, -5, 0},         {11, {5}, 5, 0},           {20, {0x12}, -2, -3},
      {23, {0x12}, 2, 3},       {97, {43, 4}, 300, -5},    {120, {0x12, 0x34, 0x56}, -0x123, -0x456},
      {123, {0x12, 0x34, 0x56}, 0x123, 0x456},             {127, {1, 2, 3, 4}, 0x102, 0x304},
      {0x80 | 11, {5}, 5, 0},  // the on-curve bit is not part of the row
  };
  for (const Case& c : cases) {
    woff2::Stream s(c.data);
    auto d = woff2::decode_triplet(c.flag, s);
    ASSERT_TRUE(d) << int(c.flag);
    EXPECT_EQ(d->first, c.dx) << int(c.flag);
    EXPECT_EQ(d->second, c.dy) << int(c.flag);
    // Checks that a triplet consumes exactly its own bytes, since any excess would shift the
    // points after it.
    EXPECT_EQ(s.remaining(), 0u);
  }
  const Bytes one = {1};
  woff2::Stream empty(one);
  // This flag needs four data bytes and the stream has one.
  EXPECT_EQ(woff2::decode_triplet(124, empty).error(), "stream exhausted");
}

TEST(Woff2Glyf, SimpleGlyphRecord) {
  Bytes glyf;
  // With no box given, it is computed from the points, here 300, -5 for both corners. 300 needs a
  // 16-bit x, while -5 fits a one-byte y whose sign is held in the flag.
  woff2::emit_simple_glyph(glyf, {0}, {woff2::Point{300, -5, true}}, {}, {});
  EXPECT_EQ(glyf, (Bytes{0, 1, 0x01, 0x2C, 0xFF, 0xFB, 0x01, 0x2C, 0xFF, 0xFB, 0, 0, 0, 0, 0x05, 0x01, 0x2C, 5}));
  Bytes two;
  // Points are deltas from the previous point: the second one has dy 0, so it sets the "same y"
  // flag and adds no y byte. A delta of 255 still fits in one byte, while -256 takes two. The
  // given box is copied unchanged.
  woff2::emit_simple_glyph(two, {1}, {woff2::Point{0, 255, false}, woff2::Point{-256, 0, true}}, Bytes{0xB0, 1},
                           Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(two, (Bytes{0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 0, 2, 0xB0, 1, 0x10 | 0x04 | 0x20, 0x01 | 0x20,
                        0xFF, 0x00, 255}));
}

// A transformed glyf table: glyph 0 simple (one point at 300, -5), glyph 1
// empty, glyph 2 composite with an explicit box.
struct GlyfStreams {
  // Big-endian contour counts, one for each glyph: 1, 0 and -1, where -1 marks a composite.
  Bytes contours = {0, 1, 0, 0, 0xFF, 0xFF};
  Bytes points = {1};
  Bytes flags = {97};
  // Two triplet bytes for flag 97, then the instruction length 0.
  Bytes glyphs = {43, 4, 0};
  Bytes composites = {0, 0, 0, 0, 1, 2};
  // A four-byte bitmap comes first, with the top bit for glyph 0, so 0x20 marks glyph 2. The eight
  // bytes after it are that glyph's box.
  Bytes boxes = {0x20, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  Bytes instructions;
  std::uint16_t glyph_count = 3;
  std::uint16_t index_format = 0;

  // The header is 8 + 7 * 4 = 36 bytes. The size list and the data list must keep the same order,
  // because each stream is located by adding up the sizes before it.
  Bytes table() const {
    Bytes t;
    put16(t, 0);
    put16(t, 0);
    put16(t, glyph_count);
    put16(t, index_format);
    for (const Bytes* s : {&contours, &points, &flags, &glyphs, &composites, &boxes, &instructions}) {
      put32(t, static_cast<std::uint32_t>(s->size()));
    }
    for (const Bytes* s : {&contours, &points, &flags, &glyphs, &composites, &boxes, &instructions}) {
      t.insert(t.end(), s->begin(), s->end());
    }
    return t;
  }
};

TEST(Woff2Glyf, ReconstructsGlyfAndLoca) {
  GlyfStreams g;
  auto out = woff2::reconstruct_glyf(g.table());
  ASSERT_TRUE(out) << out.error();
  const Bytes simple = {0, 1, 0x01, 0x2C, 0xFF, 0xFB, 0x01, 0x2C, 0xFF, 0xFB, 0, 0, 0, 0, 0x05, 0x01, 0x2C, 5};
  Bytes expected = simple;
  // The composite record has contour count -1, the box from the bitmap stream and the component
  // bytes, 2 + 8 + 6 = 16 in total, with no instruction length.
  expected.insert(expected.end(), {0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 1, 2});
  EXPECT_EQ(out->glyf, expected);
  // Short offsets are stored halved: the glyphs end at 18, 18 and 34 bytes, giving 9, 9 and 17.
  // The empty glyph repeats the offset before it.
  EXPECT_EQ(out->loca, (Bytes{0, 0, 0, 9, 0, 9, 0, 17}));
  g.index_format = 1;
  EXPECT_EQ(woff2::reconstruct_glyf(g.table())->loca, (Bytes{0, 0, 0, 0, 0, 0, 0, 18, 0, 0, 0, 18, 0, 0, 0, 34}));
}

TEST(Woff2Glyf, OddLengthPaddingAndCompositeInstructions) {
  // One composite glyph with WE_HAVE_INSTRUCTIONS and one instruction byte:
  // 2 + 8 + 6 + 2 + 1 = 19 bytes, padded to 20.
  GlyfStreams g;
  g.glyph_count = 1;
  g.contours = {0xFF, 0xFF};
  g.points = {};
  g.flags = {};
  // For a composite with instructions, the length comes from this stream and the bytes from the
  // instruction stream.
  g.glyphs = {1};
  g.composites = {0x01, 0x00, 0, 0, 1, 2};
  g.boxes = {0x80, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  g.instructions = {0x42};
  auto out = woff2::reconstruct_glyf(g.table());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->glyf.size(), 20u);
  EXPECT_EQ(Bytes(out->glyf.end() - 4, out->glyf.end()), (Bytes{0, 1, 0x42, 0}));
  EXPECT_EQ(out->loca, (Bytes{0, 0, 0, 10}));
}

TEST(Woff2Glyf, Errors) {
  // One byte short of the 36-byte header.
  EXPECT_EQ(woff2::reconstruct_glyf(Bytes(35, 0)).error(), "glyf hdr");
  GlyfStreams g;
  // The default streams add up to 29 bytes, so the table is 65 long and the extra byte makes 66.
  Bytes longer = g.table();
  longer.push_back(0);
  EXPECT_EQ(woff2::reconstruct_glyf(longer).error(),
            "glyf streams do not account for the table: hdr=36 streams=29 len=66");
  GlyfStreams no_bitmap;
  // Three glyphs still need a four-byte bitmap, and only two bytes are present.
  no_bitmap.boxes = {0x20, 0};
  EXPECT_EQ(woff2::reconstruct_glyf(no_bitmap.table()).error(), "bbox bitmap out of range");
  GlyfStreams zero_points;
  zero_points.points = {0};
  EXPECT_EQ(woff2::reconstruct_glyf(zero_points.table()).error(), "bad point count");
  GlyfStreams empty_box;
  // 0x60 marks glyphs 1 and 2, and both boxes are present, so the failure comes from glyph 1 being
  // empty and not from missing data.
  empty_box.boxes = {0x60, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(woff2::reconstruct_glyf(empty_box.table()).error(), "empty glyph with explicit bbox");
  GlyfStreams composite;
  composite.boxes = {0, 0, 0, 0};
  EXPECT_EQ(woff2::reconstruct_glyf(composite.table()).error(), "composite glyph without bbox");
  GlyfStreams short_flags;
  short_flags.flags = {};
  EXPECT_EQ(woff2::reconstruct_glyf(short_flags.table()).error(), "stream exhausted");
}

// One directory entry together with its table data. The low 6 bits of flags select a known tag,
// with 63 meaning that the tag is spelled out, and the top 2 bits hold the transform version. A
// negative transform leaves the transformed length out of the directory.
struct Entry {
  std::uint8_t flags;
  std::string tag;  // only for flags & 63 == 63
  std::uint32_t orig;
  std::int64_t transform = -1;
  Bytes data;
};

// Splits v into 7-bit groups, highest first, with the top bit set on all but the last: 300 becomes
// 0x82 0x2C. The do loop ensures that 0 still produces one byte.
void put_base128(Bytes& b, std::uint32_t v) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), static_cast<std::uint8_t>(v & 0x7F));
    v >>= 7;
  } while (v);
  for (std::size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  b.insert(b.end(), groups.begin(), groups.end());
}

// Fills in just the signature, flavour, table count and compressed size; the rest of the 48-byte
// header stays zero. Table data is joined in directory order and compressed as one block. Passing
// compressed or compressed_size replaces the real block or its declared size, which is how broken
// files are made.
Bytes build_woff2(const std::vector<Entry>& entries, Bytes compressed = {}, std::int64_t compressed_size = -1) {
  Bytes out = media_test::bytes_of("wOF2");
  out.insert(out.end(), {0, 1, 0, 0});
  put32(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  out.resize(48, 0);
  Bytes data;
  for (const Entry& e : entries) {
    out.push_back(e.flags);
    if ((e.flags & 63) == 63) out.insert(out.end(), e.tag.begin(), e.tag.end());
    put_base128(out, e.orig);
    if (e.transform >= 0) put_base128(out, static_cast<std::uint32_t>(e.transform));
    data.insert(data.end(), e.data.begin(), e.data.end());
  }
  if (compressed.empty()) compressed = media_test::brotli_stored(data);
  const std::uint32_t size = compressed_size >= 0 ? static_cast<std::uint32_t>(compressed_size)
                                                  : static_cast<std::uint32_t>(compressed.size());
  // Patches the big-endian compressed size at offset 20, after the block that determines it is
  // known.
  for (int i = 0; i < 4; ++i) out[20 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}

std::string woff2_error(const Bytes& file) {
  auto out = woff2::woff2_to_sfnt(file);
  return out ? std::string("ok") : out.error();
}

// The caller must make sure that four bytes exist from p on.
std::uint32_t be32_at(const Bytes& b, std::size_t p) {
  return (std::uint32_t{b[p]} << 24) | (std::uint32_t{b[p + 1]} << 16) | (std::uint32_t{b[p + 2]} << 8) | b[p + 3];
}

TEST(Woff2, SortedTablesWithRecomputedChecksums) {
  const Bytes glyf = {9, 9, 9};
  // Entries are given out of order, while the output directory has to be sorted by tag. The
  // directory starts at 12 with 16-byte records of tag, checksum, offset and length, so head, now
  // fourth, has its record at 12 + 48.
  auto out = woff2::woff2_to_sfnt(build_woff2({{1, "", 6, -1, {0, 0, 0, 1, 0, 2}},   // head
                                                {0xCA, "", 3, -1, glyf},               // glyf, version 3: copied
                                                {0, "", 1, -1, {7}},                  // cmap
                                                {63, "OS/2", 2, -1, {1, 2}}}));
  ASSERT_TRUE(out) << out.error();
  const Bytes& s = *out;
  EXPECT_EQ(s[5], 4);
  std::vector<std::string> tags;
  for (int i = 0; i < 4; ++i) tags.emplace_back(s.begin() + 12 + 16 * i, s.begin() + 16 + 16 * i);
  EXPECT_EQ(tags, (std::vector<std::string>{"OS/2", "cmap", "glyf", "head"}));
  // The six bytes are summed as the words 0x00000001 and 0x00020000.
  EXPECT_EQ(be32_at(s, 12 + 48 + 4), 0x00020001u);  // head checksum
  EXPECT_EQ(be32_at(s, 12 + 16 + 4), 0x07000000u);  // cmap: partial word padded with zeros
  const std::uint32_t glyf_offset = be32_at(s, 12 + 32 + 8);
  EXPECT_EQ(Bytes(s.begin() + glyf_offset, s.begin() + glyf_offset + 4), (Bytes{9, 9, 9, 0}));
  EXPECT_EQ(s.size() % 4, 0u);
}

TEST(Woff2, ThreeTablesSearchFields) {
  auto out = woff2::woff2_to_sfnt(build_woff2({{0, "", 1, -1, {1}}, {1, "", 1, -1, {2}}, {2, "", 1, -1, {3}}}));
  ASSERT_TRUE(out) << out.error();
  // Table count 3, then the largest power of two within it times 16 (32), its logarithm (1) and
  // the remainder 3 * 16 - 32 = 16.
  EXPECT_EQ(Bytes(out->begin() + 4, out->begin() + 12), (Bytes{0, 3, 0, 32, 0, 1, 0, 16}));
}

TEST(Woff2, TransformedGlyfAndLoca) {
  // Flags 10 and 11 have version bits 0, which for these two tables means transformed. The loca
  // entry carries no data, because its content comes from rebuilding glyf.
  const Bytes table = GlyfStreams{}.table();
  auto out = woff2::woff2_to_sfnt(build_woff2({{10, "", 100, static_cast<std::int64_t>(table.size()), table},
                                                {11, "", 8, 0, {}}}));
  ASSERT_TRUE(out) << out.error();
  const std::uint32_t loca_offset = be32_at(*out, 12 + 16 + 8);
  EXPECT_EQ(be32_at(*out, 12 + 16 + 12), 8u);
  EXPECT_EQ(Bytes(out->begin() + loca_offset, out->begin() + loca_offset + 8), (Bytes{0, 0, 0, 9, 0, 9, 0, 17}));
  // Loca depends on the offsets from the glyf rebuild, so an entry order that puts it first is
  // refused.
  EXPECT_EQ(woff2_error(build_woff2({{11, "", 8, 0, {}}, {10, "", 100, static_cast<std::int64_t>(table.size()), table}})),
            "transformed loca before glyf");
  // The rebuilt glyf may not pass its declared length, and the declared
  // lengths together stay within the directory cap.
  EXPECT_EQ(woff2_error(build_woff2({{10, "", 16, static_cast<std::int64_t>(table.size()), table}, {11, "", 8, 0, {}}})),
            "rebuilt glyf exceeds its declared length");
  // The declared length is one byte over the cap of 0x10000000.
  EXPECT_EQ(woff2_error(build_woff2({{10, "", 0x10000001, static_cast<std::int64_t>(table.size()), table}})),
            "WOFF2 directory total 268435457 exceeds 268435456");
}

TEST(Woff2, Errors) {
  EXPECT_EQ(woff2_error(media_test::bytes_of("wOF2")), "not a WOFF2 font");
  EXPECT_EQ(woff2_error(build_woff2({})), "implausible WOFF2 table count");
  Bytes no_dir = build_woff2({{0, "", 1, -1, {1}}});
  // Cuts the file right after the header, so the directory read fails at its first byte.
  no_dir.resize(48);
  EXPECT_EQ(woff2_error(no_dir), "dir out of range");
  Bytes short_tag = build_woff2({{63, "ab", 1, -1, {}}});
  // Leaves the flag byte and two of the four tag bytes.
  short_tag.resize(51);
  EXPECT_EQ(woff2_error(short_tag), "dir tag");
  EXPECT_EQ(woff2_error(build_woff2({{0, "", 1, -1, {1}}}, {}, 1000)), "compressed blob out of range");
  // The directory total limits the decompression: two bytes of data do not fit a declared total of
  // 1.
  EXPECT_EQ(woff2_error(build_woff2({{0, "", 1, -1, {1, 2}}})), "brotli: output exceeds limit");
  EXPECT_EQ(woff2_error(build_woff2({{0, "", 1, -1, {1}}, {1, "", 1, -1, {}}})), "decompressed 1 != directory total 2");
  EXPECT_EQ(woff2_error(build_woff2({{0, "", 1, -1, {1}}}, {0x06})), "decompressed 0 != directory total 1");
  EXPECT_EQ(woff2_error(build_woff2({{0, "", 1, -1, {1}}}, {0x11})), "brotli: reserved window bits");
  // Version bits 1 on table 3 announce a transformed hmtx; the same bits on table 0 below fail
  // only because the lengths differ.
  EXPECT_EQ(woff2_error(build_woff2({{0x43, "", 4, 2, {1, 2}}})), "transformed hmtx not supported yet");
  EXPECT_EQ(woff2_error(build_woff2({{0x40, "", 4, 2, {1, 2}}})), "untransformed table length mismatch");
  EXPECT_EQ(woff2_error(build_woff2({{0x40, "", 2, 2, {1, 2}}})), "ok");  // marked transformed, equal lengths
  // The cap is reported although the data is empty, so it is checked before the decompressed size
  // is compared.
  EXPECT_EQ(woff2_error(build_woff2({{0x00, "", 0x10000001, -1, {}}})),
            "WOFF2 directory total 268435457 exceeds 268435456");
}

}  // namespace
