#include "core_media/inflate.h"

#include <gtest/gtest.h>

#include "media_test_util.h"

namespace {

using core_media::inflate::HTTP_BODY_MAX;
using core_media::inflate::Limit;
using media_test::BitWriter;
using media_test::Bytes;
namespace inflate = core_media::inflate;

std::string inflate_error_of(const Bytes& raw) {
  auto out = inflate::inflate(raw, HTTP_BODY_MAX);
  return out ? std::string("ok") : out.error();
}

// Fixed-code literal (RFC 1951 section 3.2.6).
void fixed_literal(BitWriter& w, unsigned value) {
  if (value < 144) {
    w.put_code(0x30 + value, 8);
  } else if (value < 256) {
    w.put_code(0x190 + value - 144, 9);
  } else if (value < 280) {
    w.put_code(value - 256, 7);
  } else {
    w.put_code(0xC0 + value - 280, 8);
  }
}

TEST(Inflate, ShortAndEmptyInputs) {
  EXPECT_EQ(inflate_error_of({}), "unexpected end of deflate stream");
  auto one = inflate::zlib_decompress(Bytes{0x78}, HTTP_BODY_MAX);
  EXPECT_EQ(one.error(), "zlib stream too short");
  for (std::size_t n = 2; n <= 5; ++n) {
    auto out = inflate::zlib_decompress(Bytes(n, 0x78), HTTP_BODY_MAX);
    ASSERT_FALSE(out) << n;
    EXPECT_EQ(out.error(), "unexpected end of deflate stream");
  }
  EXPECT_EQ(inflate::zlib_decompress(Bytes{0x77, 0x01, 0, 0, 0, 0, 0}, HTTP_BODY_MAX).error(),
            "not deflate compression");
}

TEST(Inflate, ZlibChecksumsAndHeaderBitsAreNotChecked) {
  const Bytes data = media_test::bytes_of("hello");
  Bytes z = media_test::zlib_stored(data);
  z[1] = 0x00;  // wrong FCHECK
  z[z.size() - 1] = 0x5A;  // wrong Adler-32
  auto out = inflate::zlib_decompress(z, HTTP_BODY_MAX);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, data);
  // FDICT set: the four dictionary-id bytes are read as DEFLATE data; 01 00 00 00
  // is then a final stored block whose LEN and NLEN run short.
  Bytes fdict = {0x78, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(inflate::zlib_decompress(fdict, HTTP_BODY_MAX).error(), "stored block header truncated");
}

TEST(Inflate, StoredBlocks) {
  // NLEN is not checked; bytes after the final block are ignored.
  Bytes raw = {0x01, 0x03, 0x00, 0x12, 0x34, 'a', 'b', 'c', 0xDE, 0xAD};
  EXPECT_EQ(*inflate::inflate(raw, HTTP_BODY_MAX), media_test::bytes_of("abc"));
  EXPECT_EQ(inflate_error_of({0x01, 0x03, 0x00, 0xFC}), "stored block header truncated");
  EXPECT_EQ(inflate_error_of({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}), "stored block truncated");
  // An empty stored block, then a final fixed block with one literal.
  BitWriter w;
  w.put(0, 1);
  w.put(0, 2);
  w.bytes({0, 0, 0xFF, 0xFF});
  w.put(1, 1);
  w.put(1, 2);
  fixed_literal(w, 'z');
  fixed_literal(w, 256);
  EXPECT_EQ(*inflate::inflate(w.out, HTTP_BODY_MAX), media_test::bytes_of("z"));
}

TEST(Inflate, OverlappingMatchAndEarlierBlockReference) {
  // 'x', then length 258 (symbol 285) at distance 1: 259 copies of 'x'.
  BitWriter w;
  w.put(0, 1);
  w.put(1, 2);
  fixed_literal(w, 'x');
  fixed_literal(w, 285);
  w.put_code(0, 5);  // distance symbol 0: distance 1
  fixed_literal(w, 256);
  // A second, final block copies 3 bytes from the first block (distance 259).
  w.put(1, 1);
  w.put(1, 2);
  fixed_literal(w, 257);  // length 3
  w.put_code(16, 5);      // distance symbol 16: 257 + 7 extra bits
  w.put(2, 7);
  fixed_literal(w, 256);
  auto out = inflate::inflate(w.out, HTTP_BODY_MAX);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, Bytes(262, 'x'));
}

TEST(Inflate, FixedBlockErrors) {
  BitWriter far;
  far.put(1, 1);
  far.put(1, 2);
  fixed_literal(far, 'a');
  fixed_literal(far, 257);
  far.put_code(1, 5);  // distance 2 with one byte out
  EXPECT_EQ(inflate_error_of(far.out), "distance beyond output");
  BitWriter bad_length;
  bad_length.put(1, 1);
  bad_length.put(1, 2);
  fixed_literal(bad_length, 286);
  EXPECT_EQ(inflate_error_of(bad_length.out), "invalid literal/length symbol");
  // The fixed distance code has 30 symbols: codes 30 and 31 do not exist.
  BitWriter no_code;
  no_code.put(1, 1);
  no_code.put(1, 2);
  fixed_literal(no_code, 'a');
  fixed_literal(no_code, 257);
  no_code.put_code(30, 5);
  EXPECT_EQ(inflate_error_of(no_code.out), "invalid Huffman code");
  EXPECT_EQ(inflate_error_of({0x07}), "invalid block type");
  EXPECT_EQ(inflate_error_of({0x02}), "unexpected end of deflate stream");  // no final block
}

// A dynamic block written by hand: the header, then code lengths through a
// fixed code-length code.
struct Dynamic {
  BitWriter w;
  // Code-length code: symbols 1, 16, 17, 18 and 0 present with lengths chosen
  // so the code is complete: 0:2, 1:2, 16:2, 17:3, 18:3.
  void header(unsigned hlit, unsigned hdist) {
    w.put(1, 1);
    w.put(2, 2);
    w.put(hlit, 5);
    w.put(hdist, 5);
    w.put(15, 4);  // all 19 code-length code lengths
    const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned len[19] = {};
    len[0] = 2;
    len[1] = 2;
    len[16] = 2;
    len[17] = 3;
    len[18] = 3;
    for (unsigned i = 0; i < 19; ++i) w.put(len[order[i]], 3);
  }
  // Canonical codes: 0 -> 00, 1 -> 01, 16 -> 10, 17 -> 110, 18 -> 111.
  void zero() { w.put_code(0, 2); }
  void one() { w.put_code(1, 2); }
  void repeat(unsigned n) {
    w.put_code(2, 2);
    w.put(n - 3, 2);
  }
  void zeros(unsigned n) {
    if (n <= 10) {
      w.put_code(6, 3);
      w.put(n - 3, 3);
    } else {
      w.put_code(7, 3);
      w.put(n - 11, 7);
    }
  }
};

TEST(Inflate, DynamicBlockRulesOnLengths) {
  {
    // Repeat code 16 before any length.
    Dynamic d;
    d.header(0, 0);
    d.repeat(3);
    EXPECT_EQ(inflate_error_of(d.w.out), "repeat with no previous length");
  }
  {
    // Literal/length code: 'a' (97) and 256 with length 1; no distance codes at
    // all (one length 0): literals decode, the first length symbol would fail.
    Dynamic d;
    d.header(0, 0);
    d.zeros(97);
    d.one();
    d.zeros(138);
    d.zeros(20);
    d.one();   // 256
    d.zero();  // the single distance length
    // Codes: 'a' -> 0, 256 -> 1.
    d.w.put_code(0, 1);
    d.w.put_code(0, 1);
    d.w.put_code(1, 1);
    auto out = inflate::inflate(d.w.out, HTTP_BODY_MAX);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, media_test::bytes_of("aa"));
  }
  {
    // HLIT 31 (288 codes): a repeat crossing from the literal part into the
    // distance part takes its length from the literal part, and a run past the
    // total leaves surplus distance lengths.
    Dynamic d;
    d.header(31, 0);  // 288 + 1 lengths
    d.zeros(97);
    d.one();           // 'a'
    d.zeros(138);
    d.zeros(20);       // 256 is at index 256
    d.one();           // 256
    d.zeros(30);       // 257..286
    d.one();           // 287
    d.repeat(3);       // distance length 1 (from 287) plus two surplus
    // Three literal/length codes of length 1 over-subscribe the code; decoding
    // follows the bit-serial walk: 'a' -> 0, 256 -> 1, 287 never reachable.
    d.w.put_code(0, 1);
    d.w.put_code(1, 1);
    auto out = inflate::inflate(d.w.out, HTTP_BODY_MAX);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, media_test::bytes_of("a"));
  }
}

TEST(Inflate, DistanceSymbolThirty) {
  // HLIT 1 and HDIST 30: 'a' and length symbol 257 have 1-bit codes; the only
  // distance code is symbol 30.
  Dynamic d;
  d.header(1, 30);
  d.zeros(97);
  d.one();
  d.zeros(138);
  d.zeros(21);
  d.one();  // 257
  d.zeros(30);
  d.one();  // distance symbol 30
  d.w.put_code(0, 1);
  d.w.put_code(1, 1);
  d.w.put_code(0, 1);
  EXPECT_EQ(inflate_error_of(d.w.out), "invalid distance symbol");
}

TEST(Inflate, HuffmanBuildsCanonicalCodes) {
  const Bytes lengths = {2, 1, 3, 3, 0};
  const inflate::Huffman h(lengths);
  EXPECT_EQ(h.count, (std::vector<std::uint16_t>{0, 1, 1, 2}));
  EXPECT_EQ(h.symbol, (std::vector<std::uint16_t>{1, 0, 2, 3, 0}));
  // Codes: 1 -> 0, 0 -> 10, 2 -> 110, 3 -> 111.
  BitWriter w;
  w.put_code(0b110, 3);
  w.put_code(0b10, 2);
  w.put_code(0b111, 3);
  inflate::BitCursor in(w.out);
  EXPECT_EQ(*h.decode(in), 2);
  EXPECT_EQ(*h.decode(in), 0);
  EXPECT_EQ(*h.decode(in), 3);
  const inflate::Huffman empty(Bytes{0, 0});
  inflate::BitCursor none(w.out);
  EXPECT_EQ(empty.decode(none).error(), "invalid Huffman code");
  // An incomplete code: only symbol 0 with length 2; code 1x is missing.
  const inflate::Huffman partial(Bytes{2});
  Bytes ones = {0xFF};
  inflate::BitCursor in2(ones);
  EXPECT_EQ(partial.decode(in2).error(), "invalid Huffman code");
}

TEST(Inflate, OutputLimitFailsOrStops) {
  const Bytes data(1000, 'q');
  const Bytes raw = media_test::deflate_stored(data);
  EXPECT_TRUE(inflate::inflate(raw, 1000));
  EXPECT_EQ(inflate::inflate(raw, 999).error(), "deflate output exceeds limit");
  auto stopped = inflate::inflate(raw, 10, Limit::Stop);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, Bytes(10, 'q'));
  // A match crossing the limit is cut at the limit in Stop mode.
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  fixed_literal(w, 'x');
  fixed_literal(w, 285);
  w.put_code(0, 5);
  fixed_literal(w, 256);
  EXPECT_EQ(inflate::inflate(w.out, 100).error(), "deflate output exceeds limit");
  EXPECT_EQ(*inflate::inflate(w.out, 100, Limit::Stop), Bytes(100, 'x'));
  EXPECT_EQ(*inflate::inflate(w.out, 259), Bytes(259, 'x'));
}

}  // namespace
