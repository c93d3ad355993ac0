#include "core_media/image.h"

#include <gtest/gtest.h>

#include "media_test_util.h"

namespace {

using core_media::ImageFormat;
using media_test::Bytes;

Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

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

}  // namespace
