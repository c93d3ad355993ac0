#include "core_media/image.h"

#include <gtest/gtest.h>

#include <array>

#include "jpeg_test_util.h"
#include "media_test_util.h"
#include "vp8_test_util.h"

namespace {

using core_media::ImageFormat;
using media_test::BitWriter;
using media_test::Bytes;

Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

void put_le(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

using jpeg_test::flat_jpeg;

Bytes riff_webp(const std::string& chunks) {
  Bytes b = raw("RIFF");
  put_le(b, static_cast<std::uint32_t>(4 + chunks.size()), 4);
  const Bytes rest = raw("WEBP" + chunks);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

std::string chunk(std::string_view tag, const Bytes& data) {
  Bytes b = raw(tag);
  put_le(b, static_cast<std::uint32_t>(data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2) b.push_back(0);
  return std::string(b.begin(), b.end());
}

// A lossless WebP of any size in a few bytes: no transforms and five prefix
// codes of one symbol each, so each pixel takes no bits (opaque black).
Bytes flat_lossless_webp(std::uint32_t width, std::uint32_t height) {
  BitWriter w;
  w.put(0x2F, 8);
  w.put(width - 1, 14);
  w.put(height - 1, 14);
  w.put(0, 1);  // no alpha
  w.put(0, 3);  // version
  w.put(0, 1);  // no transform
  w.put(0, 1);  // no colour cache
  w.put(0, 1);  // no meta prefix codes
  for (int code = 0; code < 5; ++code) {
    const bool alpha = code == 3;
    w.put(1, 1);  // simple code
    w.put(0, 1);  // one symbol
    w.put(alpha ? 1 : 0, 1);
    w.put(alpha ? 255 : 0, alpha ? 8 : 1);
  }
  return riff_webp(chunk("VP8L", w.out));
}

// The headers of an extended WebP: a VP8X chunk with these flags and canvas,
// and for a still picture a lossy frame header of the same size.
Bytes extended_webp(std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
  Bytes vp8x = {flags, 0, 0, 0};
  put_le(vp8x, width - 1, 3);
  put_le(vp8x, height - 1, 3);
  std::string chunks = chunk("VP8X", vp8x);
  if (flags & 0x02) return riff_webp(chunks + chunk("ANIM", Bytes(6, 0)));
  chunks += chunk("ALPH", {0});
  Bytes frame = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A};  // key frame, shown, first partition of 16 bytes
  put_le(frame, width, 2);
  put_le(frame, height, 2);
  frame.insert(frame.end(), 16, 0);
  return riff_webp(chunks + chunk("VP8 ", frame));
}

TEST(ImageSniff, Table) {
  struct Case {
    std::string_view bytes;
    ImageFormat format;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {""sv, ImageFormat::Unknown},
      {"\xFF\xD8"sv, ImageFormat::Unknown},
      {"\xFF\xD8\xFF"sv, ImageFormat::Jpeg},
      {"\x89PN"sv, ImageFormat::Unknown},
      {"\x89PNG"sv, ImageFormat::Png},
      {"\xFF\xD8\xFF\xE0"sv, ImageFormat::Jpeg},
      {"GIF87a"sv, ImageFormat::Gif},
      {"GIF89a"sv, ImageFormat::Gif},
      {"GIF88a"sv, ImageFormat::Unknown},
      {"gif89a"sv, ImageFormat::Unknown},
      {"GIF8"sv, ImageFormat::Unknown},
      {"GIF89"sv, ImageFormat::Unknown},
      {"RIFF\0\0\0\0WEBP"sv, ImageFormat::Webp},
      {"RIFF\xFF\xFF\xFF\xFFWEBPVP8 "sv, ImageFormat::Webp},
      {"RIFF\0\0\0\0WAVE"sv, ImageFormat::Unknown},
      {"RIFF\0\0\0\0WEB"sv, ImageFormat::Unknown},
      {"<svg"sv, ImageFormat::Svg},
      {" <svg"sv, ImageFormat::Unknown},
      {"<SVG"sv, ImageFormat::Unknown},
      {"<?xml"sv, ImageFormat::Svg},
      {"<?xm"sv, ImageFormat::Unknown},
      {"<?xml version=\"1.0\"?><html/>"sv, ImageFormat::Svg},
  };
  for (const Case& c : cases) EXPECT_EQ(core_media::sniff(raw(c.bytes)), c.format) << c.bytes;
}

TEST(ImageDecode, UnsupportedAndBrokenInputs) {
  for (const Bytes& b : {Bytes{}, Bytes{1}, Bytes{1, 2}, raw(" <svg")}) {
    EXPECT_EQ(core_media::decode(b).error(), "decode: unsupported format Unknown");
  }
  EXPECT_EQ(core_media::decode(raw("<svg xmlns=''/>")).error(), "decode: unsupported format Svg");
  EXPECT_EQ(core_media::format_name(ImageFormat::Webp), "Webp");
  auto jpeg = core_media::decode(raw("\xFF\xD8\xFF"));
  ASSERT_FALSE(jpeg);
  EXPECT_TRUE(jpeg.error().starts_with("jpeg: ")) << jpeg.error();
  auto webp = core_media::decode(raw(std::string_view("RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0abcd", 24)));
  ASSERT_FALSE(webp);
  EXPECT_TRUE(webp.error().starts_with("webp: ")) << webp.error();
}

TEST(ImageBudget, JpegPastTheBudgetDecodesAtTheLargestScaleThatFits) {
  // A 16000 x 16000 picture would take 1 GB as RGBA; a quarter of each side fits.
  const Bytes bomb = flat_jpeg(16000, 16000, false);
  EXPECT_LT(bomb.size(), 200u);
  auto scaled = core_media::decode(bomb);
  ASSERT_TRUE(scaled) << scaled.error();
  EXPECT_EQ(scaled->width, 4000u);
  EXPECT_EQ(scaled->height, 4000u);
  EXPECT_EQ(scaled->rgba.size(), std::size_t{4000} * 4000 * 4);
  EXPECT_EQ((Bytes(scaled->rgba.end() - 4, scaled->rgba.end())), (Bytes{128, 128, 128, 255}));
  // Just past the budget: 7/8 of each side, rounded up.
  auto seven = core_media::decode(flat_jpeg(4097, 4096, false));
  ASSERT_TRUE(seven) << seven.error();
  EXPECT_EQ(seven->width, 3585u);
  EXPECT_EQ(seven->height, 3584u);
  EXPECT_EQ(seven->natural_width, 4097u);
  EXPECT_EQ(seven->natural_height, 4096u);
  EXPECT_EQ(core_media::decode(flat_jpeg(16385, 8, false)).error(), "jpeg: 16385x8 picture exceeds 16384 pixels a side");
}

TEST(ImageBudget, ScaledJpegKeepsItsDeclaredSizeAndItsPicture) {
  // 8192 x 4096 decodes at 5/8: the grey half ends at pixel 2560 of 5120.
  auto scaled = core_media::decode(jpeg_test::two_tone_jpeg(8192, 4096));
  ASSERT_TRUE(scaled) << scaled.error();
  EXPECT_EQ(scaled->width, 5120u);
  EXPECT_EQ(scaled->height, 2560u);
  EXPECT_EQ(scaled->natural_width, 8192u);
  EXPECT_EQ(scaled->natural_height, 4096u);
  const auto at = [&](std::size_t x, std::size_t y) {
    return Bytes(scaled->rgba.begin() + (y * 5120 + x) * 4, scaled->rgba.begin() + (y * 5120 + x + 1) * 4);
  };
  EXPECT_EQ(at(2559, 2559), (Bytes{128, 128, 128, 255}));
  EXPECT_EQ(at(2560, 0), (Bytes{255, 255, 255, 255}));
  // Within the budget every decoder gives the same size twice.
  auto small = core_media::decode(jpeg_test::two_tone_jpeg(17, 9));
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ((std::array{small->width, small->height, small->natural_width, small->natural_height}),
            (std::array{17u, 9u, 17u, 9u}));
  EXPECT_EQ((Bytes(small->rgba.begin() + 15 * 4, small->rgba.begin() + 16 * 4)), (Bytes{128, 128, 128, 255}));
  EXPECT_EQ((Bytes(small->rgba.begin() + 16 * 4, small->rgba.begin() + 17 * 4)), (Bytes{255, 255, 255, 255}));
  for (const Bytes& file : {flat_lossless_webp(3, 2), flat_jpeg(5, 4, true)}) {
    auto image = core_media::decode(file);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->natural_width, image->width);
    EXPECT_EQ(image->natural_height, image->height);
  }
}

TEST(ImageBudget, ProgressiveJpegCoefficientsAreBounded) {
  // A progressive decoder keeps every coefficient of the declared size, two
  // bytes a sample, whatever the output scale: 512 MB here.
  EXPECT_EQ(core_media::decode(flat_jpeg(16384, 16384, true)).error(),
            "jpeg: 16384x16384 picture needs more than 134217728 bytes of decoder memory");
  auto small = core_media::decode(flat_jpeg(640, 480, true));
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->width, 640u);
  EXPECT_EQ((Bytes(small->rgba.begin(), small->rgba.begin() + 4)), (Bytes{128, 128, 128, 255}));
}

TEST(ImageBudget, LossyWebpPastTheBudgetDecodesScaled) {
  // Twice the budget, every macroblock skipped: each side shrinks by the square
  // root of 2.
  vp8_test::SyntheticFrame frame;
  frame.width = 8192;
  frame.height = 4096;
  const Bytes bomb = riff_webp(chunk("VP8 ", vp8_test::write_frame(frame)));
  auto scaled = core_media::decode(bomb);
  ASSERT_TRUE(scaled) << scaled.error();
  EXPECT_EQ(scaled->width, 5792u);
  EXPECT_EQ(scaled->height, 2896u);
  EXPECT_EQ(scaled->natural_width, 8192u);
  EXPECT_EQ(scaled->natural_height, 4096u);
  EXPECT_EQ(scaled->rgba.size(), std::size_t{5792} * 2896 * 4);
  EXPECT_EQ(scaled->rgba.back(), 255);
}

TEST(ImageBudget, WebpThatCannotBeScaledFailsFromItsHeader) {
  auto small = core_media::decode(flat_lossless_webp(3, 2));
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->rgba, (Bytes{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  // Lossless: the decoder keeps the whole picture whatever the scale; 30 bytes
  // declaring 16384 x 16384 would take 1 GiB.
  const Bytes lossless = flat_lossless_webp(16384, 16384);
  EXPECT_LT(lossless.size(), 64u);
  EXPECT_EQ(core_media::decode(lossless).error(), "webp: 16384x16384 picture exceeds the budget of 16777216 pixels");
  // Lossy with alpha: the alpha plane is decoded at full size whatever the scale.
  EXPECT_EQ(core_media::decode(extended_webp(0x10, 16383, 16383)).error(),
            "webp: 16383x16383 picture exceeds the budget of 16777216 pixels");
  // Animated: whole canvases, no scaler.
  EXPECT_EQ(core_media::decode(extended_webp(0x02, 5000, 5000)).error(),
            "webp: 5000x5000 picture exceeds the budget of 16777216 pixels");
}

}  // namespace
