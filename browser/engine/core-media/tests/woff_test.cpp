/*
 * Checks the conversion of WOFF1 fonts to plain sfnt files and the naming of a font's kind from
 * its first bytes. build_woff lays out a file from Table records without validating them, so a
 * test can declare lengths that disagree with the stored bytes. The converted font is then read
 * back at fixed offsets with woff_be32_at and be16_at. Failures are matched by exact message text,
 * so rewording a message breaks a test.
 */
#include "core_media/woff.h"

#include <gtest/gtest.h>

#include "media_test_util.h"

namespace {

namespace woff = core_media::woff;
using media_test::Bytes;
using media_test::put16;
using media_test::put32;

struct Table {
  // Must be four characters: it is written whole into a directory entry that is counted as 20
  // bytes.
  std::string tag;
  Bytes stored;  // as in the file
  // Equal to stored.size() for a table kept raw; any other value makes the converter inflate the
  // bytes.
  std::uint32_t orig_length;
  std::uint32_t checksum;
};

// A nonzero override changes the header's count alone; directory and offsets still follow
// tables.size().
Bytes build_woff(const std::vector<Table>& tables, std::uint16_t count_override = 0) {
  Bytes out(44, 0);
  std::copy_n("wOFF", 4, out.begin());
  out[5] = 1;  // flavor 00 01 00 00
  const std::uint16_t count = count_override ? count_override : static_cast<std::uint16_t>(tables.size());
  out[12] = static_cast<std::uint8_t>(count >> 8);
  out[13] = static_cast<std::uint8_t>(count);
  // Data starts after the 44-byte header and the directory and is packed without padding: with
  // three tables the first lies at 104, and after its 5 bytes the next at 109.
  std::uint32_t offset = 44 + 20 * static_cast<std::uint32_t>(tables.size());
  for (const Table& t : tables) {
    out.insert(out.end(), t.tag.begin(), t.tag.end());
    put32(out, offset);
    put32(out, static_cast<std::uint32_t>(t.stored.size()));
    put32(out, t.orig_length);
    put32(out, t.checksum);
    offset += static_cast<std::uint32_t>(t.stored.size());
  }
  for (const Table& t : tables) out.insert(out.end(), t.stored.begin(), t.stored.end());
  return out;
}

// Bytes are widened to unsigned 32 bits before shifting, as a high byte shifted by 24 would
// overflow int. The caller keeps p + 3 in range.
std::uint32_t woff_be32_at(const Bytes& b, std::size_t p) {
  return (std::uint32_t{b[p]} << 24) | (std::uint32_t{b[p + 1]} << 16) | (std::uint32_t{b[p + 2]} << 8) | b[p + 3];
}
std::uint32_t be16_at(const Bytes& b, std::size_t p) { return (std::uint32_t{b[p]} << 8) | b[p + 1]; }

TEST(Woff, SniffFont) {
  EXPECT_EQ(woff::sniff_font(Bytes{0, 1, 0, 0}), "sfnt");
  EXPECT_EQ(woff::sniff_font(media_test::bytes_of("OTTO")), "sfnt");
  EXPECT_EQ(woff::sniff_font(media_test::bytes_of("true")), "sfnt");
  EXPECT_EQ(woff::sniff_font(media_test::bytes_of("ttcf")), "sfnt");
  EXPECT_EQ(woff::sniff_font(media_test::bytes_of("wOFF")), "woff");
  EXPECT_EQ(woff::sniff_font(media_test::bytes_of("wOF2")), "woff2");
  EXPECT_FALSE(woff::sniff_font(media_test::bytes_of("wOF")));
  EXPECT_FALSE(woff::sniff_font(media_test::bytes_of("WOFF")));
}

TEST(Woff, TablesKeepOrderChecksumsAndPadding) {
  const Bytes five = {1, 2, 3, 4, 5};
  const Bytes packed = media_test::zlib_stored(Bytes(8, 7));
  auto out = woff::woff_to_sfnt(build_woff({{"zzzz", five, 5, 0x11111111},
                                            {"empt", {}, 0, 0x22222222},
                                            {"aaaa", packed, 8, 0x33333333}}));
  ASSERT_TRUE(out) << out.error();
  const Bytes& s = *out;
  EXPECT_EQ(woff_be32_at(s, 0), 0x00010000u);
  EXPECT_EQ(be16_at(s, 4), 3u);
  // For 3 tables the largest power of two is 2: 2 * 16 = 32, log2 of 2 = 1, and 3 * 16 - 32 = 16.
  EXPECT_EQ(be16_at(s, 6), 32u);  // searchRange
  EXPECT_EQ(be16_at(s, 8), 1u);   // entrySelector
  EXPECT_EQ(be16_at(s, 10), 16u); // rangeShift
  const std::size_t dir = 12;
  EXPECT_EQ(std::string(s.begin() + dir, s.begin() + dir + 4), "zzzz");  // not re-sorted
  EXPECT_EQ(woff_be32_at(s, dir + 4), 0x11111111u);
  // Table data follows the 12-byte header and three 16-byte entries: 12 + 48 = 60.
  EXPECT_EQ(woff_be32_at(s, dir + 8), 60u);
  EXPECT_EQ(woff_be32_at(s, dir + 12), 5u);
  EXPECT_EQ(woff_be32_at(s, dir + 16 + 8), 68u);  // the empty table: 5 bytes + 3 of padding later
  EXPECT_EQ(woff_be32_at(s, dir + 32 + 8), 68u);  // and it takes no room
  EXPECT_EQ(woff_be32_at(s, dir + 32 + 12), 8u);
  EXPECT_EQ(Bytes(s.begin() + 60, s.begin() + 68), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(Bytes(s.begin() + 68, s.end()), Bytes(8, 7));
}

TEST(Woff, SearchFields) {
  // Naming std::array once gives the braced rows their type. For 5 tables: 4 * 16 = 64, log2 of 4
  // = 2, 80 - 64 = 16.
  for (auto [n, range, selector, shift] : {std::array{1u, 16u, 0u, 0u}, {5u, 64u, 2u, 16u}, {16u, 256u, 4u, 0u}}) {
    std::vector<Table> tables(n, Table{"tabl", {1, 2, 3, 4}, 4, 0});
    auto out = woff::woff_to_sfnt(build_woff(tables));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(be16_at(*out, 6), range);
    EXPECT_EQ(be16_at(*out, 8), selector);
    EXPECT_EQ(be16_at(*out, 10), shift);
  }
}

TEST(Woff, Errors) {
  // The signature matches, but four bytes cannot hold the header.
  EXPECT_EQ(woff::woff_to_sfnt(media_test::bytes_of("wOFF")).error(), "not a WOFF1 font");
  Bytes header = build_woff({});
  EXPECT_EQ(woff::woff_to_sfnt(header).error(), "implausible WOFF table count");
  // One table is now declared, but the file ends at byte 44, before its entry.
  header[12] = 0;
  header[13] = 1;
  EXPECT_EQ(woff::woff_to_sfnt(header).error(), "truncated WOFF directory");
  // 512 tables is the highest count accepted; one more is refused.
  std::vector<Table> many(512, Table{"tabl", {}, 0, 0});
  EXPECT_TRUE(woff::woff_to_sfnt(build_woff(many)));
  many.push_back(Table{"tabl", {}, 0, 0});
  EXPECT_EQ(woff::woff_to_sfnt(build_woff(many)).error(), "implausible WOFF table count");
  Bytes out_of_range = build_woff({{"abcd", {1, 2, 3, 4}, 4, 0}});
  out_of_range.pop_back();
  EXPECT_EQ(woff::woff_to_sfnt(out_of_range).error(), "WOFF table out of range");
  // compLength above origLength still goes to zlib.
  EXPECT_EQ(woff::woff_to_sfnt(build_woff({{"abcd", {1, 2, 3, 4, 5}, 4, 0}})).error(), "not deflate compression");
  const Bytes packed = media_test::zlib_stored(Bytes(8, 7));
  EXPECT_EQ(woff::woff_to_sfnt(build_woff({{"abcd", packed, 9, 0}})).error(),
            "WOFF table length mismatch after inflate");
  EXPECT_EQ(woff::woff_to_sfnt(build_woff({{"abcd", packed, 7, 0}})).error(),
            "WOFF table length mismatch after inflate");
  // Declared lengths past the cap together fail before any table is inflated.
  EXPECT_EQ(woff::woff_to_sfnt(build_woff({{"abcd", packed, 8, 0}, {"efgh", packed, 0x0FFFFFF9, 0}})).error(),
            "WOFF tables total more than 268435456 bytes");
  // 8 + 0x0FFFFFF8 is exactly 268435456, which the cap admits, so the failure comes from
  // inflating; the case above is one byte over.
  EXPECT_EQ(woff::woff_to_sfnt(build_woff({{"abcd", packed, 8, 0}, {"efgh", packed, 0x0FFFFFF8, 0}})).error(),
            "WOFF table length mismatch after inflate");
}

}  // namespace
