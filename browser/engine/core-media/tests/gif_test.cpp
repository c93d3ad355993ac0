/*
 * Builds small GIF files byte by byte in memory and checks what the decoder makes of them, both
 * the results and the exact error texts. GifBuilder appends blocks to one public buffer, which
 * tests then pass to decode_gif for the first image or to decode_gif_frames for composed animation
 * frames. The LZW, sub-block and deinterlace steps are also tested directly with hand-packed
 * codes. Expected colours come from the same formula that fills the colour tables, so the two must
 * change together.
 */
#include "core_media/gif.h"

#include <gtest/gtest.h>

#include "core_media/image.h"
#include "media_test_util.h"

namespace {

namespace gif = core_media::gif;
using media_test::BitWriter;
using media_test::Bytes;

// LZW data that codes each index alone after a clear code, so the code size
// stays at min_code_size + 1 bits; then the end code.
Bytes lzw_literals(const Bytes& indices, unsigned m, bool end_code = true) {
  // An index must be below 1 << m, because the next two values are the clear and end codes. With m
  // = 2 the indices are 0 to 3, clear is 4, end is 5, and index 3 is written as the 3-bit codes 4,
  // 3.
  BitWriter w;
  for (std::uint8_t i : indices) {
    w.put(1u << m, m + 1);
    w.put(i, m + 1);
  }
  if (end_code) w.put((1u << m) + 1, m + 1);
  return w.out;
}

// Blocks land in the file in call order and nothing is validated, so tests can omit the trailer,
// stack control blocks or push broken bytes straight into out. The constructor writes the 13-byte
// header and the optional global table, so later calls start at the first block.
struct GifBuilder {
  Bytes out;
  GifBuilder(std::uint16_t w, std::uint16_t h, int global_entries = 4) {
    out = media_test::bytes_of("GIF89a");
    le16(w);
    le16(h);
    // The top bit announces a global table and the low bits hold its size code. Zero entries
    // leaves the flag clear and writes no table, which the missing-table tests rely on.
    out.push_back(global_entries ? static_cast<std::uint8_t>(0x80 | table_bits(global_entries)) : 0);
    out.push_back(0);  // background
    out.push_back(0);  // aspect
    if (global_entries) table(global_entries, 10);
  }
  // GIF stores a table size as b, meaning 2 << b entries: 2 gives 0, 4 gives 1, 256 gives 7. Pass
  // a power of two from 2 to 256, since table() writes exactly the number asked for while the size
  // code rounds up.
  static std::uint8_t table_bits(int entries) {
    std::uint8_t b = 0;
    while ((2 << b) < entries) ++b;
    return b;
  }
  void le16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // Entry i is (base + i, base + 2i, base + 3i).
  void table(int entries, int base) {
    for (int i = 0; i < entries; ++i) {
      out.insert(out.end(), {static_cast<std::uint8_t>(base + i), static_cast<std::uint8_t>(base + 2 * i),
                             static_cast<std::uint8_t>(base + 3 * i)});
    }
  }
  // The delay is in hundredths of a second. Disposal sits from bit 2 upwards, and bit 0 says
  // whether the transparent index counts, so a negative argument clears the bit and writes a
  // placeholder index of 0.
  void control(std::uint16_t delay, int disposal, int transparent = -1) {
    out.insert(out.end(), {0x21, 0xF9, 4});
    out.push_back(static_cast<std::uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
    le16(delay);
    out.push_back(static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0));
    out.push_back(0);
  }
  void netscape(std::uint16_t loops) {
    out.insert(out.end(), {0x21, 0xFF, 11});
    const Bytes id = media_test::bytes_of("NETSCAPE2.0");
    out.insert(out.end(), id.begin(), id.end());
    // A sub-block of 3 bytes: the id 1, then the loop count as two little-endian bytes.
    out.insert(out.end(), {3, 1});
    le16(loops);
    out.push_back(0);
  }
  void data(const Bytes& lzw) {
    // A sub-block's length is one byte, so the data is cut at 255: 300 bytes become blocks of 255
    // and 45. The zero length after the loop ends the chain, and empty input writes just that
    // terminator.
    for (std::size_t i = 0; i < lzw.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, lzw.size() - i);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), lzw.begin() + i, lzw.begin() + i + n);
    }
    out.push_back(0);
  }
  // The minimum code size is fixed at 2, so indices must stay within 0 to 3 whatever the table
  // size. A local table starts at base 100 instead of 10, which lets a test tell from the colour
  // which table was used. The interlaced argument sets the flag without reordering the indices.
  void image(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, const Bytes& indices,
             int local_entries = 0, bool interlaced = false) {
    out.push_back(0x2C);
    le16(x);
    le16(y);
    le16(w);
    le16(h);
    std::uint8_t packed = interlaced ? 0x40 : 0;
    if (local_entries) packed |= static_cast<std::uint8_t>(0x80 | table_bits(local_entries));
    out.push_back(packed);
    if (local_entries) table(local_entries, 100);
    out.push_back(2);
    data(lzw_literals(indices, 2));
  }
  void trailer() { out.push_back(0x3B); }
};

Bytes px(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }
// The expected pixel for entry i of the global table, matching table() with base 10: global(3) is
// 13, 16, 19.
Bytes global(int i, std::uint8_t a = 255) {
  return px(static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(10 + 2 * i), static_cast<std::uint8_t>(10 + 3 * i), a);
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GifLzw, CodeSizeGrowthAndSpecialCodes) {
  // Without a leading clear code, at 3 bits: 0 -> "0", 1 -> "1" (adds 6 = "01"),
  // 6 -> "01" (adds 7 = "10"); the table then holds 8 = 2^3 entries and codes
  // grow to 4 bits: 7 -> "10", then the end code 5.
  BitWriter w;
  w.put(0, 3);
  w.put(1, 3);
  w.put(6, 3);
  w.put(7, 4);
  w.put(5, 4);
  auto out = gif::lzw_decode(w.out, 2, 100);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Bytes{0, 1, 0, 1, 1, 0}));
  // Data ending inside a code is not an error; output stops at the expected count.
  EXPECT_EQ(*gif::lzw_decode(Bytes{0x00}, 2, 100), (Bytes{0, 0}));
  // Four indices are coded but two are expected, so decoding stops at the limit without needing
  // the end code.
  EXPECT_EQ(gif::lzw_decode(lzw_literals({1, 2, 3, 0}, 2), 2, 2)->size(), 2u);
  // The first code after a clear cannot be the next free code.
  BitWriter first;
  // At minimum code size 2, clear is 4 and end is 5, so 6 is the next free code. It normally means
  // the previous string plus its own first index, and right after a clear there is no previous
  // string.
  first.put(4, 3);
  first.put(6, 3);
  EXPECT_EQ(gif::lzw_decode(first.out, 2, 10).error(), "invalid LZW code");
  // A code above the next free one, used later as a predecessor.
  BitWriter beyond;
  beyond.put(0, 3);
  beyond.put(7, 3);  // next free is 6: treated as 6 ("00"), adds 6
  beyond.put(1, 3);  // the predecessor 7 has no entry
  EXPECT_EQ(gif::lzw_decode(beyond.out, 2, 10).error(), "invalid LZW code");
  // A minimum size of 12 would start with 13-bit codes, while GIF codes stop at 12 bits.
  EXPECT_EQ(gif::lzw_decode(Bytes{0}, 12, 10).error(), "invalid LZW minimum code size");
}

TEST(GifLzw, SubBlocksAndDeinterlace) {
  // Reading starts at offset 1, so the leading 9 is skipped. Blocks of 2 and 1 bytes are joined,
  // the zero at offset 6 ends the chain, and next points just past it, at 7.
  const Bytes file = {9, 2, 1, 2, 1, 0x33, 0, 7};
  auto blocks = gif::gather_sub_blocks(file, 1);
  ASSERT_TRUE(blocks);
  EXPECT_EQ(blocks->data, (Bytes{1, 2, 0x33}));
  EXPECT_EQ(blocks->next, 7u);
  EXPECT_EQ(gif::gather_sub_blocks(Bytes{5, 1, 2}, 0).error(), "sub-block exceeds file");
  // Here the block itself is complete, but the file ends where the next length or the terminator
  // should be, which gives a different error from a block that overruns.
  EXPECT_EQ(gif::gather_sub_blocks(Bytes{1, 1}, 0).error(), "truncated image data");
  const Bytes rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Interlaced rows are stored in four passes: 0 and 8, then 4, then 2 and 6, then the odd rows.
  // Stored row 1 therefore lands at row 8, and stored row 5 at row 1.
  EXPECT_EQ(gif::deinterlace(rows, 1, 10), (Bytes{0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
  // The second row has one of its two pixels, so the whole row is left zero instead of being
  // partly copied.
  EXPECT_EQ(gif::deinterlace(Bytes{1, 2, 3}, 2, 2), (Bytes{1, 2, 0, 0}));
}

TEST(Gif, FirstImageAtItsOwnSizeWithStickyTransparency) {
  GifBuilder b(4, 4, 2);
  b.control(0, 0, 1);
  b.control(0, 0);  // no transparency: does not clear the earlier one
  b.image(1, 1, 2, 1, {1, 3});  // index 3 is beyond the 2-entry table
  b.trailer();
  auto image = gif::decode_gif(b.out);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  // The transparent pixel keeps its table colour with alpha 0, while an index past the table
  // becomes opaque black.
  EXPECT_EQ(image->rgba, join({global(1, 0), px(0, 0, 0, 255)}));
  // Missing indices are transparent black.
  GifBuilder short_data(2, 1);
  short_data.out.push_back(0x2C);
  for (int i = 0; i < 4; ++i) short_data.le16(0);
  // The four zero fields are x, y, width and height, two bytes each. Counting back from the end, 4
  // is the low byte of the width and 2 that of the height, giving a 2x1 image.
  short_data.out[short_data.out.size() - 4] = 2;
  short_data.out[short_data.out.size() - 2] = 1;
  short_data.out.push_back(0);
  short_data.out.push_back(2);
  // One index without an end code takes 6 bits, and the 2 bits left in the byte cannot form
  // another 3-bit code, so the second pixel is never decoded.
  short_data.data(lzw_literals({3}, 2, false));
  auto partial = gif::decode_gif(short_data.out);
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_EQ(partial->rgba, join({global(3), px(0, 0, 0, 0)}));
}

TEST(Gif, DecodeGifErrors) {
  EXPECT_EQ(gif::decode_gif(media_test::bytes_of("GIF88a")).error(), "not a GIF");
  EXPECT_EQ(gif::decode_gif(media_test::bytes_of("GIF89a\1\0\1")).error(), "truncated GIF header");
  GifBuilder trailer_first(1, 1);
  trailer_first.trailer();
  EXPECT_EQ(gif::decode_gif(trailer_first.out).error(), "GIF trailer before any image");
  GifBuilder nothing(1, 1);
  nothing.control(0, 0);
  EXPECT_EQ(gif::decode_gif(nothing.out).error(), "no image data");
  GifBuilder no_table(1, 1, 0);
  no_table.image(0, 0, 1, 1, {0});
  EXPECT_EQ(gif::decode_gif(no_table.out).error(), "GIF has no color table");
  GifBuilder ext(1, 1);
  // The sub-block declares 5 bytes and just 2 follow.
  ext.out.insert(ext.out.end(), {0x21, 0x01, 5, 1, 2});
  EXPECT_EQ(gif::decode_gif(ext.out).error(), "truncated sub-blocks");
  GifBuilder label(1, 1);
  label.out.push_back(0x21);
  EXPECT_EQ(gif::decode_gif(label.out).error(), "truncated GIF extension");
  GifBuilder control(1, 1);
  control.out.insert(control.out.end(), {0x21, 0xF9, 4, 1, 0});
  EXPECT_EQ(gif::decode_gif(control.out).error(), "truncated GIF extension");
  GifBuilder descriptor(1, 1);
  descriptor.out.insert(descriptor.out.end(), {0x2C, 0, 0, 0, 0, 1});
  EXPECT_EQ(gif::decode_gif(descriptor.out).error(), "truncated GIF image descriptor");
  GifBuilder table(1, 1);
  // The packed byte 0x87 declares a local table of 256 entries, 768 bytes, of which 2 are present.
  table.out.insert(table.out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x87, 1, 2});
  EXPECT_EQ(gif::decode_gif(table.out).error(), "truncated GIF color table");
  GifBuilder huge(1, 1);
  huge.image(0, 0, 16385, 1, {0});
  EXPECT_EQ(gif::decode_gif(huge.out).error(), "GIF 16385x1 picture exceeds 16384 pixels a side");
  // A 33-byte file that declares a 16000 x 16000 image (1 GB as RGBA) fails
  // from its descriptor, through the entry of every format too.
  GifBuilder bomb(1, 1, 2);
  // 0x3E80 is 16000. The size adds up as 13 header bytes, 6 for the two-entry table and 14 here.
  bomb.out.insert(bomb.out.end(), {0x2C, 0, 0, 0, 0, 0x80, 0x3E, 0x80, 0x3E, 0, 2, 1, 0x04, 0});
  EXPECT_EQ(bomb.out.size(), 33u);
  EXPECT_EQ(gif::decode_gif(bomb.out).error(), "GIF 16000x16000 picture exceeds the budget of 16777216 pixels");
  EXPECT_EQ(core_media::decode(bomb.out).error(), "GIF 16000x16000 picture exceeds the budget of 16777216 pixels");
  GifBuilder big_code(1, 1);
  big_code.out.insert(big_code.out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 1, 0, 0});
  EXPECT_EQ(gif::decode_gif(big_code.out).error(), "invalid LZW minimum code size");
}

TEST(Gif, AnimationComposition) {
  GifBuilder b(3, 2);
  b.netscape(7);
  b.netscape(5);  // the last loop count wins
  b.control(7, 2);
  b.image(0, 0, 2, 1, {1, 2});
  b.control(0, 3, 0);
  // The image covers the right two pixels of the bottom row. Its first pixel is transparent and
  // leaves the canvas showing, so just the last pixel of the frame changes.
  b.image(1, 1, 2, 1, {0, 3}, 4);  // local table; index 0 transparent
  b.control(0, 0);
  b.image(2, 0, 1, 2, {1, 1});
  b.trailer();
  auto anim = gif::decode_gif_frames(b.out);
  ASSERT_TRUE(anim) << anim.error();
  ASSERT_EQ(anim->frames.size(), 3u);
  EXPECT_EQ(anim->loop_count, 5u);
  EXPECT_EQ(anim->frames[0].delay_ms, 70u);
  EXPECT_EQ(anim->frames[1].delay_ms, 0u);
  const Bytes clear = px(0, 0, 0, 0);
  EXPECT_EQ(anim->frames[0].rgba, join({global(1), global(2), clear, clear, clear, clear}));
  // Disposal 2 cleared frame 0's rectangle; index 0 is transparent here.
  const Bytes local3 = px(103, 106, 109, 255);
  EXPECT_EQ(anim->frames[1].rgba, join({clear, clear, clear, clear, clear, local3}));
  // Disposal 3 restored the canvas saved before frame 1 was drawn.
  EXPECT_EQ(anim->frames[2].rgba, join({clear, clear, global(1), clear, clear, global(1)}));
}

TEST(Gif, LoopCounts) {
  // -1 stands for a file with no loop extension, which must report the same count, 0, as an
  // explicit 0.
  for (int loops : {-1, 0, 5}) {
    GifBuilder b(1, 1);
    if (loops >= 0) b.netscape(static_cast<std::uint16_t>(loops));
    b.image(0, 0, 1, 1, {0});
    b.trailer();
    auto anim = gif::decode_gif_frames(b.out);
    ASSERT_TRUE(anim) << anim.error();
    EXPECT_EQ(anim->loop_count, loops > 0 ? 5u : 0u);
    EXPECT_EQ(anim->frames[0].delay_ms, 0u);
  }
}

TEST(Gif, AnimationErrors) {
  GifBuilder zero(0, 1);
  EXPECT_EQ(gif::decode_gif_frames(zero.out).error(), "GIF has a zero-size canvas");
  GifBuilder empty(1, 1);
  EXPECT_EQ(gif::decode_gif_frames(empty.out).error(), "GIF ended before its trailer");
  GifBuilder no_trailer(1, 1);
  no_trailer.image(0, 0, 1, 1, {0});
  EXPECT_EQ(gif::decode_gif_frames(no_trailer.out).error(), "GIF ended before its trailer");
  // The same bytes pass here: the single-image decoder accepts a missing trailer, while the
  // animation decoder requires one.
  EXPECT_TRUE(gif::decode_gif(no_trailer.out));
  GifBuilder none(1, 1);
  none.trailer();
  EXPECT_EQ(gif::decode_gif_frames(none.out).error(), "GIF had no frames");
  GifBuilder outside(2, 2);
  // Offset 1 plus width 2 reaches column 3 on a canvas 2 wide.
  outside.image(1, 0, 2, 1, {0, 0});
  outside.trailer();
  EXPECT_EQ(gif::decode_gif_frames(outside.out).error(), "GIF frame exceeds the canvas");
  GifBuilder no_table(1, 1, 0);
  no_table.image(0, 0, 1, 1, {0});
  no_table.trailer();
  EXPECT_EQ(gif::decode_gif_frames(no_table.out).error(), "GIF frame has no color table");
  // A canvas past the pixel budget is refused from the logical screen.
  GifBuilder huge(16384, 16384);
  huge.image(0, 0, 1, 1, {0});
  huge.trailer();
  EXPECT_EQ(gif::decode_gif_frames(huge.out).error(), "GIF 16384x16384 picture exceeds the budget of 16777216 pixels");
  GifBuilder wide(16385, 1);
  EXPECT_EQ(gif::decode_gif_frames(wide.out).error(), "GIF 16385x1 picture exceeds 16384 pixels a side");
}

TEST(Gif, AnimationFramesTogetherStayWithinThePixelBudget) {
  // Each frame is a whole canvas: four 2048 x 2048 frames are the budget
  // exactly; a fifth small frame fails before it is decoded.
  GifBuilder b(2048, 2048);
  // The images are 1x1, but the budget counts canvases: 4 x 2048 x 2048 is 16777216.
  for (int i = 0; i < 4; ++i) b.image(0, 0, 1, 1, {1});
  b.trailer();
  auto anim = gif::decode_gif_frames(b.out);
  ASSERT_TRUE(anim) << anim.error();
  EXPECT_EQ(anim->frames.size(), 4u);
  // Drops the trailer so that the fifth image is read as part of the animation.
  b.out.pop_back();
  b.image(0, 0, 1, 1, {1});
  b.trailer();
  EXPECT_EQ(gif::decode_gif_frames(b.out).error(),
            "GIF animation of 5 frames of 2048x2048 exceeds the budget of 16777216 pixels");
}

TEST(Gif, DecodeEntryUsesTheFirstImage) {
  GifBuilder b(2, 2);
  b.image(0, 0, 1, 1, {2});
  b.image(0, 0, 2, 2, {1, 1, 1, 1});
  b.trailer();
  auto image = core_media::decode(b.out);
  ASSERT_TRUE(image);
  // Four bytes are expected, so the result has the first image's 1x1 size, not the 2x2 canvas or
  // the second image.
  EXPECT_EQ(image->rgba, global(2));
}

}  // namespace
