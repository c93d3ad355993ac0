#include "core_media/brotli.h"

#include <gtest/gtest.h>

#include "media_test_util.h"

namespace {

namespace brotli = core_media::brotli;
using media_test::BitWriter;
using media_test::Bytes;

std::string error_of(const Bytes& in, std::size_t max = 1 << 20) {
  auto out = brotli::brotli_decompress(in, max);
  return out ? std::string("ok") : out.error();
}

TEST(Brotli, StreamEnds) {
  EXPECT_EQ(error_of({}), "brotli: unexpected end of input");
  auto empty = brotli::brotli_decompress(Bytes{0x06}, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(error_of({0x06, 0x00}), "brotli: trailing garbage after final block");
  EXPECT_EQ(error_of({0xF6}), "ok");  // fill bits after the last block are not checked
  EXPECT_EQ(error_of({0x11}), "brotli: reserved window bits");
}

TEST(Brotli, UncompressedBlocksAndTheLimitAtMlen) {
  const Bytes data(1000, 'k');
  const Bytes stream = media_test::brotli_stored(data);
  EXPECT_EQ(*brotli::brotli_decompress(stream, 1000), data);
  EXPECT_EQ(error_of(stream, 999), "brotli: output exceeds limit");
  Bytes cut(stream.begin(), stream.end() - 10);
  EXPECT_EQ(error_of(cut), "brotli: uncompressed block past end");
}

TEST(Brotli, MetadataBlocksAreSkipped) {
  BitWriter w;
  w.put(0, 1);  // WBITS 16
  w.put(0, 1);  // ISLAST
  w.put(3, 2);  // metadata
  w.put(0, 1);  // reserved
  w.put(1, 2);  // MSKIPBYTES
  w.put(2, 8);  // MSKIPLEN - 1
  w.bytes({9, 9, 9});
  w.put(1, 1);
  w.put(1, 1);
  auto out = brotli::brotli_decompress(w.out, 100);
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->empty());
  Bytes short_skip(w.out.begin(), w.out.begin() + 3);
  EXPECT_EQ(error_of(short_skip), "brotli: metadata skip past end");
  BitWriter reserved;
  reserved.put(0, 1);
  reserved.put(0, 1);
  reserved.put(3, 2);
  reserved.put(1, 1);
  EXPECT_EQ(error_of(reserved.out), "brotli: reserved metadata bit");
}

// A compressed meta-block with one block type per category and one-symbol
// codes: every command reads only its extra bits.
Bytes one_command_stream(std::uint32_t mlen, std::uint8_t literal, std::uint32_t command) {
  BitWriter w;
  w.put(0, 1);  // WBITS 16
  w.put(1, 1);  // ISLAST
  w.put(0, 1);  // not empty
  w.put(0, 2);  // 4 nibbles
  w.put(mlen - 1, 16);
  w.put(0, 3);  // one block type for literals, commands and distances
  w.put(0, 2);  // NPOSTFIX
  w.put(0, 4);  // NDIRECT
  w.put(0, 2);  // context mode
  w.put(0, 1);  // one literal tree
  w.put(0, 1);  // one distance tree
  w.put(1, 2);  // literal code: simple, one symbol
  w.put(0, 2);
  w.put(literal, 8);
  w.put(1, 2);  // command code
  w.put(0, 2);
  w.put(command, 10);
  w.put(1, 2);  // distance code (alphabet 64)
  w.put(0, 2);
  w.put(0, 6);
  return w.out;
}

TEST(Brotli, ImplicitDistanceIsBackReferenceOrDictionaryWord) {
  // Command 34: insert 4, copy 4 at the initial last distance 4: reaches the
  // first output byte exactly.
  auto back = brotli::brotli_decompress(one_command_stream(8, 'b', 34), 100);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, media_test::bytes_of("bbbbbbbb"));
  // Command 26: insert 3, copy 4: distance 4 passes the output, so it names
  // dictionary word 0 of length 4 with transform 0.
  auto word = brotli::brotli_decompress(one_command_stream(7, 'b', 26), 100);
  ASSERT_TRUE(word) << word.error();
  EXPECT_EQ(*word, media_test::bytes_of("bbbtime"));
  // Command 24: insert 3, copy 2: a dictionary word of length 2 does not exist.
  EXPECT_EQ(error_of(one_command_stream(5, 'b', 24)), "brotli: bad dictionary word length");
  // The copy may not pass MLEN; an insert completing the block skips the copy.
  EXPECT_EQ(error_of(one_command_stream(7, 'b', 34)), "brotli: copy past meta-block length");
  EXPECT_EQ(error_of(one_command_stream(6, 'b', 26)), "brotli: dictionary word past meta-block length");
  auto insert_only = brotli::brotli_decompress(one_command_stream(4, 'c', 34), 100);
  ASSERT_TRUE(insert_only) << insert_only.error();
  EXPECT_EQ(*insert_only, media_test::bytes_of("cccc"));
  EXPECT_EQ(error_of(one_command_stream(3, 'c', 34)), "brotli: insert past meta-block length");
}

TEST(BrotliCodes, SimpleCodes) {
  BitWriter one;
  one.put(1, 2);
  one.put(0, 2);
  one.put(200, 8);
  brotli::Bits in(one.out);
  auto code = brotli::read_prefix_code(in, 256);
  ASSERT_TRUE(code) << code.error();
  const auto before = in.bit_pos();
  EXPECT_EQ(*code->decode(in), 200u);
  EXPECT_EQ(in.bit_pos(), before);  // no bits per symbol
  BitWriter twice;
  twice.put(1, 2);
  twice.put(1, 2);
  twice.put(7, 8);
  twice.put(7, 8);
  brotli::Bits in2(twice.out);
  EXPECT_EQ(brotli::read_prefix_code(in2, 256).error(), "brotli: bad simple code symbol");
  BitWriter out_of_range;
  out_of_range.put(1, 2);
  out_of_range.put(0, 2);
  out_of_range.put(30, 5);
  brotli::Bits in3(out_of_range.out);
  EXPECT_EQ(brotli::read_prefix_code(in3, 26).error(), "brotli: bad simple code symbol");
}

// Writes a code-length code (HSKIP 0) giving symbols a and b the length 1 (a
// before b in the code-length order), so that a reads as "0" and b as "1" when
// a < b.
void length_code(BitWriter& w, unsigned a, unsigned b) {
  static constexpr unsigned ORDER[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  w.put(0, 2);  // HSKIP 0
  int used = 0;
  for (unsigned i = 0; i < 18 && used < 2; ++i) {
    if (ORDER[i] == a || ORDER[i] == b) {
      w.put(0b0111, 4);  // length 1: fixed code bits 1, 1, 1, 0 in reading order
      ++used;
    } else {
      w.put(0, 2);  // length 0
    }
  }
}

std::string complex_error(const BitWriter& w, std::uint32_t alphabet) {
  brotli::Bits in(w.out);
  auto code = brotli::read_prefix_code(in, alphabet);
  return code ? std::string("ok") : code.error();
}

TEST(BrotliCodes, ConsecutiveRepeatCodesExtendTheRun) {
  // Length 15 for symbol 0, then repeat codes 16 with extra bits 3 and 1:
  // 6 repeats, then (6 - 2) * 4 + 1 + 3 = 20 in total, 14 more.
  BitWriter w;
  length_code(w, 15, 16);  // 15 -> "0", 16 -> "1"
  w.put_code(0, 1);
  w.put_code(1, 1);
  w.put(3, 2);
  w.put_code(1, 1);
  w.put(1, 2);
  EXPECT_EQ(complex_error(w, 21), "brotli: incomplete prefix code");  // 21 lengths of 15 fit exactly
  EXPECT_EQ(complex_error(w, 20), "brotli: repeat past alphabet");
}

TEST(BrotliCodes, ComplexCodes) {
  {
    // A single non-zero symbol length gives a one-symbol code.
    BitWriter w;
    length_code(w, 0, 1);  // 0 -> "0", 1 -> "1"
    for (unsigned bit : {0, 0, 1, 0, 0, 0, 0, 0}) w.put_code(bit, 1);
    brotli::Bits in(w.out);
    auto code = brotli::read_prefix_code(in, 8);
    ASSERT_TRUE(code) << code.error();
    EXPECT_TRUE(code->one_symbol);
    EXPECT_EQ(code->symbol, 2u);
  }
  BitWriter over;
  length_code(over, 1, 2);  // length 1 -> "0", length 2 -> "1"
  for (unsigned bit : {1, 0, 0}) over.put_code(bit, 1);  // lengths 2, 1, 1
  EXPECT_EQ(complex_error(over, 3), "brotli: over-subscribed code");
  BitWriter incomplete;
  length_code(incomplete, 1, 2);
  for (unsigned bit : {0, 1}) incomplete.put_code(bit, 1);  // lengths 1, 2
  EXPECT_EQ(complex_error(incomplete, 2), "brotli: incomplete prefix code");
  BitWriter complete;
  length_code(complete, 1, 2);
  for (unsigned bit : {0, 1, 1}) complete.put_code(bit, 1);  // lengths 1, 2, 2
  EXPECT_EQ(complex_error(complete, 3), "ok");
  BitWriter no_lengths;
  no_lengths.put(0, 2);
  for (int i = 0; i < 18; ++i) no_lengths.put(0, 2);
  EXPECT_EQ(complex_error(no_lengths, 3), "brotli: bad code-length code");
}

TEST(BrotliCodes, FromLengths) {
  EXPECT_EQ(brotli::Code::from_lengths(Bytes{0, 0}).error(), "brotli: empty prefix code");
  EXPECT_EQ(brotli::Code::from_lengths(Bytes{1, 2, 0}).error(), "brotli: incomplete prefix code");
  auto one = brotli::Code::from_lengths(Bytes{0, 7, 0});
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->one_symbol);
  EXPECT_EQ(one->symbol, 1u);
  auto code = brotli::Code::from_lengths(Bytes{2, 1, 3, 3});
  ASSERT_TRUE(code);
  EXPECT_EQ(code->symbols, (std::vector<std::uint32_t>{1, 0, 2, 3}));
  BitWriter w;
  w.put_code(0b111, 3);
  w.put_code(0b0, 1);
  w.put_code(0b10, 2);
  w.put_code(0b10, 2);  // exactly one byte
  brotli::Bits in(w.out);
  EXPECT_EQ(*code->decode(in), 3u);
  EXPECT_EQ(*code->decode(in), 1u);
  EXPECT_EQ(*code->decode(in), 0u);
  EXPECT_EQ(*code->decode(in), 0u);
  EXPECT_EQ(code->decode(in).error(), "brotli: unexpected end of input");
}

TEST(BrotliCodes, ContextMapWithInverseMoveToFront) {
  // Two trees, no RLE; a simple code over {0, 1} ("0" -> 0, "1" -> 1).
  BitWriter w;
  w.put(0, 1);  // no RLEMAX
  w.put(1, 2);  // simple code
  w.put(1, 2);  // two symbols
  w.put(0, 1);  // alphabet 2: 1 bit per symbol
  w.put(1, 1);
  for (unsigned v : {1, 1, 0, 1}) w.put_code(v, 1);
  w.put(1, 1);  // IMTF
  brotli::Bits in(w.out);
  auto map = brotli::read_context_map(in, 4, 2);
  ASSERT_TRUE(map) << map.error();
  // MTF undone: 1 -> 1 (list 1 0), 1 -> 0 (list 0 1), 0 -> 0, 1 -> 1.
  EXPECT_EQ(*map, (Bytes{1, 0, 0, 1}));
  // With one tree the map is all zeros and nothing is read.
  const Bytes nothing;
  brotli::Bits none(nothing);
  EXPECT_EQ(*brotli::read_context_map(none, 64, 1), Bytes(64, 0));
}

TEST(BrotliCodes, ContextMapRunOverflowAndRange) {
  BitWriter w;
  w.put(1, 1);  // RLEMAX present
  w.put(0, 4);  // RLEMAX 1
  w.put(1, 2);  // simple code, one symbol: 1 (a run of 2 + 1 bit)
  w.put(0, 2);
  w.put(1, 2);  // alphabet 3: 2 bits
  w.put(1, 1);  // run of 3
  brotli::Bits in(w.out);
  EXPECT_EQ(brotli::read_context_map(in, 2, 2).error(), "brotli: context-map run overflow");
  BitWriter v;
  v.put(0, 1);
  v.put(1, 2);  // simple code, one symbol 3 over alphabet 4 (trees 4)
  v.put(0, 2);
  v.put(3, 2);
  v.put(0, 1);  // no IMTF
  brotli::Bits in2(v.out);
  EXPECT_EQ(*brotli::read_context_map(in2, 3, 4), (Bytes{3, 3, 3}));
}

TEST(BrotliCodes, VarLenAndBlocks) {
  BitWriter w;
  w.put(0, 1);  // 1
  w.put(1, 1);
  w.put(0, 3);  // 2
  w.put(1, 1);
  w.put(7, 3);
  w.put(127, 7);  // 128 + 127 + 1 = 256
  brotli::Bits in(w.out);
  EXPECT_EQ(*brotli::read_varlen_u8(in), 1u);
  EXPECT_EQ(*brotli::read_varlen_u8(in), 2u);
  EXPECT_EQ(*brotli::read_varlen_u8(in), 256u);
  // One block type: no codes are read and tick never reads.
  const Bytes zero = {0x00};
  brotli::Bits one(zero);
  auto blocks = brotli::Blocks::read(one);
  ASSERT_TRUE(blocks);
  EXPECT_EQ(blocks->types, 1u);
  const auto pos = one.bit_pos();
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(blocks->tick(one));
  EXPECT_EQ(one.bit_pos(), pos);
  EXPECT_EQ(blocks->current, 0u);
}

TEST(BrotliCodes, BlockSwitching) {
  // Two block types; the type code has the one symbol 1 ("next type"), the
  // count code the one symbol 0 (block length 1 + 2 extra bits).
  BitWriter w;
  w.put(1, 1);
  w.put(0, 3);  // 2 types
  w.put(1, 2);  // type code: simple, one symbol: 1
  w.put(0, 2);
  w.put(1, 2);  // alphabet 4: 2 bits
  w.put(1, 2);  // count code: simple, one symbol 0
  w.put(0, 2);
  w.put(0, 5);
  w.put(1, 2);  // first block: 1 + 1 = 2 symbols
  w.put(0, 2);  // second block: 1 symbol
  w.put(2, 2);  // third block: 3 symbols
  brotli::Bits in(w.out);
  auto blocks = brotli::Blocks::read(in);
  ASSERT_TRUE(blocks) << blocks.error();
  std::vector<std::uint32_t> types;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(blocks->tick(in));
    types.push_back(blocks->current);
  }
  EXPECT_EQ(types, (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 0}));
}

TEST(BrotliTransforms, PrefixSuffixAndUppercase) {
  const Bytes word = media_test::bytes_of("time");
  auto apply = [&](const Bytes& w, std::uint32_t t) {
    Bytes out;
    brotli::apply_transform(w.data(), w.size(), t, out);
    return std::string(out.begin(), out.end());
  };
  EXPECT_EQ(apply(word, 0), "time");
  EXPECT_EQ(apply(word, 1), "time ");
  EXPECT_EQ(apply(word, 9), "Time");
  EXPECT_EQ(apply(word, 44), "TIME");
  EXPECT_EQ(apply(word, 3), "ime");
  EXPECT_EQ(apply(word, 12), "tim");
  // Two-byte characters toggle bit 5 of their second byte; a three-byte one
  // changes its third byte by XOR 5.
  const Bytes utf8 = media_test::bytes_of("\xC3\xA9\xE2\x9C\x93");
  EXPECT_EQ(apply(utf8, 44), "\xC3\x89\xE2\x9C\x96");
}

}  // namespace
