#include "core_media/png.h"

#include <gtest/gtest.h>

#include "core_media/image.h"
#include "media_test_util.h"

namespace {

using media_test::Bytes;
using media_test::put32;

struct PngBuilder {
  Bytes out;
  PngBuilder() {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out.assign(SIGNATURE, SIGNATURE + 8);
  }
  void chunk(const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, 0xDEADBEEF);  // CRCs are never checked
  }
  void ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace = 0) {
    Bytes d;
    put32(d, w);
    put32(d, h);
    d.insert(d.end(), {depth, colour, 0, 0, interlace});
    chunk("IHDR", d);
  }
  void idat(const Bytes& rows) { chunk("IDAT", media_test::zlib_stored(rows)); }
  void iend() { chunk("IEND", {}); }
};

std::string png_error_of(const Bytes& file) {
  auto out = core_media::png::decode_png(file);
  return out ? std::string("ok") : out.error();
}

Bytes rgba_of(const Bytes& file) {
  auto out = core_media::png::decode_png(file);
  EXPECT_TRUE(out) << out.error();
  return out ? out->rgba : Bytes{};
}

TEST(Png, ColourTypesConvertToRgba) {
  struct Case {
    std::uint8_t colour;
    Bytes row;
    Bytes rgba;
  };
  const Case cases[] = {
      {0, {0, 9, 200}, {9, 9, 9, 0, 200, 200, 200, 255}},
      {2, {0, 1, 2, 3, 9, 9, 9}, {1, 2, 3, 255, 9, 9, 9, 0}},
      {4, {0, 7, 8, 9, 10}, {7, 7, 7, 8, 9, 9, 9, 10}},
      {6, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    PngBuilder b;
    b.ihdr(2, 1, 8, c.colour);
    // A colour key for grey (its first sample) and RGB; ignored where alpha is stored.
    b.chunk("tRNS", {0, 9, 0, 9, 0, 9});
    b.idat(c.row);
    b.iend();
    EXPECT_EQ(rgba_of(b.out), c.rgba) << int(c.colour);
  }
}

TEST(Png, PalettesAppendAndTrnsGivesAlpha) {
  PngBuilder b;
  b.ihdr(5, 1, 8, 3);
  b.chunk("PLTE", {1, 1, 1, 2, 2, 2, 7});  // 2 entries; the trailing byte is ignored
  b.chunk("PLTE", {3, 3, 3, 4, 4, 4});
  b.chunk("tRNS", {10, 20, 30, 40, 50, 60});
  b.idat({0, 0, 3, 4, 5, 1});
  b.iend();
  EXPECT_EQ(rgba_of(b.out), (Bytes{1, 1, 1, 10, 4, 4, 4, 40, 0, 0, 0, 50, 0, 0, 0, 60, 2, 2, 2, 20}));
}

TEST(Png, PackedPalettesAndGreys) {
  // Samples of 1, 2 and 4 bits fill each byte from its high bits; a row ends
  // on a byte boundary. Grey levels scale to 0..255 (as Chromium shows them).
  struct Case {
    std::uint8_t depth, colour;
    std::uint32_t width;
    Bytes row;  // filter byte first
    Bytes rgba;
  };
  const Case cases[] = {
      {4, 3, 3, {0, 0x21, 0x0F}, {3, 3, 3, 128, 2, 2, 2, 255, 1, 1, 1, 255}},
      {2, 3, 5, {0, 0b01100011, 0b10000000}, {2, 2, 2, 255, 3, 3, 3, 128, 1, 1, 1, 255, 4, 4, 4, 255, 3, 3, 3, 128}},
      {1, 3, 3, {0, 0b10100000}, {2, 2, 2, 255, 1, 1, 1, 255, 2, 2, 2, 255}},
      {1, 0, 2, {0, 0b10000000}, {255, 255, 255, 255, 0, 0, 0, 255}},
      {2, 0, 4, {0, 0b00011011}, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {4, 0, 2, {0, 0x7F}, {119, 119, 119, 255, 255, 255, 255, 255}},
      // The Sub filter steps by one byte.
      {4, 3, 4, {1, 0x12, 0x11}, {2, 2, 2, 255, 3, 3, 3, 128, 3, 3, 3, 128, 4, 4, 4, 255}},
  };
  for (const Case& c : cases) {
    PngBuilder b;
    b.ihdr(c.width, 1, c.depth, c.colour);
    if (c.colour == 3) {
      b.chunk("PLTE", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
      b.chunk("tRNS", {255, 255, 128});
    }
    b.idat(c.row);
    b.iend();
    EXPECT_EQ(rgba_of(b.out), c.rgba) << int(c.depth) << "/" << int(c.colour);
  }
  // Packed depths exist only for palettes and greys; rows must be complete.
  PngBuilder rgb;
  rgb.ihdr(1, 1, 4, 2);
  rgb.iend();
  EXPECT_EQ(png_error_of(rgb.out), "unsupported bit depth 4");
  PngBuilder odd;
  odd.ihdr(1, 1, 3, 3);
  odd.iend();
  EXPECT_EQ(png_error_of(odd.out), "unsupported bit depth 3");
  PngBuilder short_rows;
  short_rows.ihdr(9, 2, 1, 0);
  short_rows.idat({0, 0xFF, 0x80, 0});
  EXPECT_EQ(png_error_of(short_rows.out), "short pixel data: 4 < 6");
}

TEST(Png, FiltersIncludingPaethTies) {
  // 2 x 2 grey: row 0 Sub, row 1 Paeth. Row 0: 10, 10 + 5 = 15. Row 1: byte 0
  // predicted from b = 10 (a = c = 0: pa = 10, pb = 0 -> b); byte 1 with a = 13,
  // b = 15, c = 10: p = 18, pa = 5, pb = 3, pc = 8 -> b.
  PngBuilder b;
  b.ihdr(2, 2, 8, 0);
  b.idat({1, 10, 5, 4, 3, 1});
  b.iend();
  EXPECT_EQ(rgba_of(b.out), (Bytes{10, 10, 10, 255, 15, 15, 15, 255, 13, 13, 13, 255, 16, 16, 16, 255}));
  // Average over a row of RGB pixels (a is 0 for the first pixel).
  PngBuilder avg;
  avg.ihdr(1, 2, 8, 2);
  avg.idat({0, 100, 50, 10, 3, 1, 2, 3});
  avg.iend();
  EXPECT_EQ(rgba_of(avg.out), (Bytes{100, 50, 10, 255, 51, 27, 8, 255}));
  // 1 x 1 RGBA with Paeth: a, b, c are all 0, so the stored bytes come out.
  PngBuilder one;
  one.ihdr(1, 1, 8, 6);
  one.idat({4, 9, 8, 7, 6});
  one.iend();
  EXPECT_EQ(rgba_of(one.out), (Bytes{9, 8, 7, 6}));
  PngBuilder bad;
  bad.ihdr(1, 2, 8, 0);
  bad.idat({0, 1, 5, 1});
  bad.iend();
  EXPECT_EQ(png_error_of(bad.out), "unknown filter 5");
}

TEST(Png, ChunkWalk) {
  PngBuilder b;
  b.ihdr(1, 1, 8, 0);
  b.idat({0, 77});
  const Bytes without_iend = b.out;
  b.iend();
  EXPECT_EQ(rgba_of(without_iend), rgba_of(b.out));
  // A chunk running past the end, even after the image data.
  Bytes past = b.out;
  put32(past, 100);
  past.insert(past.end(), {'t', 'E', 'X', 't', 1, 2});
  PngBuilder late;
  late.ihdr(1, 1, 8, 0);
  late.idat({0, 77});
  Bytes cut = late.out;
  put32(cut, 4);
  cut.insert(cut.end(), {'z', 'z', 'z', 'z', 1, 2, 3, 4});  // CRC missing
  EXPECT_EQ(png_error_of(cut), "chunk exceeds file");
  // IHDR after the image data is honoured; a later IHDR wins.
  PngBuilder after;
  after.ihdr(5, 5, 16, 0);
  after.idat({0, 1, 2});
  after.ihdr(2, 1, 8, 0);
  after.iend();
  EXPECT_EQ(rgba_of(after.out), (Bytes{1, 1, 1, 255, 2, 2, 2, 255}));
}

TEST(Png, HeaderErrors) {
  EXPECT_EQ(png_error_of({0x89, 'P', 'N', 'G'}), "not a PNG");
  EXPECT_EQ(png_error_of({0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0}), "not a PNG");
  PngBuilder shortest;
  EXPECT_EQ(png_error_of(shortest.out), "missing/zero IHDR");
  struct Case {
    std::uint32_t w, h;
    std::uint8_t depth, colour, interlace;
    const char* error;
  };
  const Case cases[] = {
      {0, 1, 8, 0, 0, "missing/zero IHDR"},
      {1, 1, 16, 3, 0, "unsupported bit depth 16"},
      {1, 1, 4, 2, 0, "unsupported bit depth 4"},
      {1, 1, 3, 0, 0, "unsupported bit depth 3"},
      {1, 1, 8, 0, 2, "unknown interlace method 2"},
      {1, 1, 8, 1, 0, "unsupported color type 1"},
      {16385, 1, 8, 0, 0, "PNG 16385x1 picture exceeds 16384 pixels a side"},
      // The pixel budget is checked from the header, before anything is inflated.
      {16000, 16000, 8, 6, 0, "PNG 16000x16000 picture exceeds the budget of 16777216 pixels"},
      {4097, 4096, 16, 6, 1, "PNG 4097x4096 picture exceeds the budget of 16777216 pixels"},
      // At the budget the header passes; the missing pixel data is then the error.
      {4096, 4096, 8, 0, 0, "zlib stream too short"},
  };
  for (const Case& c : cases) {
    PngBuilder b;
    b.ihdr(c.w, c.h, c.depth, c.colour, c.interlace);
    b.iend();
    EXPECT_EQ(png_error_of(b.out), c.error);
  }
  PngBuilder no_ihdr;
  no_ihdr.iend();
  EXPECT_EQ(png_error_of(no_ihdr.out), "missing/zero IHDR");
  PngBuilder short_ihdr;
  short_ihdr.chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0});
  EXPECT_EQ(png_error_of(short_ihdr.out), "IHDR chunk too short");
}

TEST(Png, PixelDataLengths) {
  PngBuilder extra;
  extra.ihdr(1, 1, 8, 0);
  extra.idat({0, 5, 99, 99, 99});
  EXPECT_EQ(rgba_of(extra.out), (Bytes{5, 5, 5, 255}));
  PngBuilder one_short;
  one_short.ihdr(2, 2, 8, 0);
  one_short.idat({0, 1, 2, 0, 3});
  EXPECT_EQ(png_error_of(one_short.out), "short pixel data: 5 < 6");
  PngBuilder broken;
  broken.ihdr(1, 1, 8, 0);
  broken.chunk("IDAT", {0x78});
  EXPECT_EQ(png_error_of(broken.out), "zlib stream too short");
  // Compressed data far longer than the rows need is inflated only as far as
  // needed: a stream claiming a huge stored block after the rows is never read.
  PngBuilder surplus;
  surplus.ihdr(1, 1, 8, 0);
  Bytes z = {0x78, 0x01, 0x00, 0x02, 0x00, 0xFD, 0xFF, 0, 42, 0x01, 0xFF, 0xFF, 0x00, 0x00};
  surplus.chunk("IDAT", z);
  EXPECT_EQ(rgba_of(surplus.out), (Bytes{42, 42, 42, 255}));
}

TEST(Png, DecodeEntryReachesPng) {
  PngBuilder b;
  b.ihdr(1, 1, 8, 2);
  b.idat({0, 1, 2, 3});
  auto out = core_media::decode(b.out);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->rgba.size(), 4u);
  Bytes not_png = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5};
  EXPECT_EQ(core_media::decode(not_png).error(), "not a PNG");
}

}  // namespace
