// The image-size sniffer: its rows and length guards on hand-made headers, and
// agreement with ImageMagick's identify on files made by convert and cwebp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core_js/webio/net.h"

namespace {

using core_js::vm::ImageSize;
using core_js::vm::sniff_image_size;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// The size is a minimum: shorter text is padded with zeros and longer text is left whole. Text
// containing NUL bytes must be passed as an sv literal, because a plain literal would be cut at
// the first NUL.
Bytes bytes(std::string_view text, std::size_t size = 0) {
  Bytes out(text.begin(), text.end());
  if (out.size() < size) out.resize(size, 0);
  return out;
}

// Overwrites bytes from the given offset and first grows the buffer with zeros if the values would
// run past its end.
void put(Bytes& b, std::size_t at, std::initializer_list<std::uint8_t> values) {
  if (b.size() < at + values.size()) b.resize(at + values.size(), 0);
  std::copy(values.begin(), values.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Width and height are big-endian 32-bit numbers at offsets 16 and 20: 0, 0, 1, 2 is 258 and the
// height is 9. The final resize matters for n below 24, where the puts have grown the buffer past
// the requested length.
Bytes png(std::size_t n) {
  Bytes b = bytes("\x89PNG\r\n\x1a\n", n);
  put(b, 16, {0, 0, 1, 2});
  put(b, 20, {0, 0, 0, 9});
  b.resize(n);
  return b;
}

// Puts the start marker FF D8 before the given segments and pads the result with zeros to at least
// 12 bytes. The padding holds no FF, so it cannot be taken for another marker.
Bytes jpeg_with(std::initializer_list<std::uint8_t> body) {
  Bytes b(2 + body.size(), 0);
  b[0] = 0xFF;
  b[1] = 0xD8;
  std::copy(body.begin(), body.end(), b.begin() + 2);
  b.resize(std::max<std::size_t>(b.size(), 12), 0);
  return b;
}

// Builds small headers by hand and pairs each with the size expected, or with no size. For PNG,
// GIF, BMP and WebP the table holds the shortest accepted length and the same kind of header one
// byte shorter: 25 and 24, 11 and 10, 27 and 26, 31 and 30.
TEST(Sniff, RowsAndGuards) {
  Bytes bmp = bytes("BM", 27);
  put(bmp, 18, {5, 0, 0, 0});
  put(bmp, 22, {0xFF, 0xFF, 0xFF, 0xFF});  // -1: top-down
  Bytes vp8x = bytes("RIFF\0\0\0\0WEBPVP8X"sv, 31);
  // VP8X stores each dimension minus one in three little-endian bytes, so 0x0F means 16 and 0x0FFF
  // means 4096.
  put(vp8x, 24, {0x0F, 0, 0});
  put(vp8x, 27, {0xFF, 0x0F, 0});
  Bytes vp8l = bytes("RIFF\0\0\0\0WEBPVP8L"sv, 31);
  // Read as a little-endian word the bytes are 0x0080C109. Its low 14 bits are 265, which gives
  // the width 266, and the next 14 bits are 515, which gives the height 516.
  put(vp8l, 21, {0x09, 0xC1, 0x80, 0x00});  // width 1+(9+1*256)=266, height 1+((word>>14)&0x3FFF)
  Bytes vp8 = bytes("RIFF\0\0\0\0WEBPVP8 "sv, 31);
  // The two words are 0xC010 and 0x4020. Their upper two bits are set on purpose, so 16 and 32
  // come out only if those bits are masked off.
  put(vp8, 26, {0x10, 0xC0, 0x20, 0x40});  // 14-bit fields: 16, 32
  Bytes vp8q = bytes("RIFF\0\0\0\0WEBPVP8Q"sv, 31);
  Bytes svg_late = bytes(std::string(600, ' ') + "<svg>");
  // At offset 508 the four characters of the tag end exactly at byte 512, and at 509 they end one
  // byte later. The pair fixes the search window at the first 512 bytes.
  Bytes svg_edge = bytes(std::string(508, ' ') + "<svg");
  Bytes svg_over = bytes(std::string(509, ' ') + "<svg");
  struct Case {
    const char* name;
    Bytes data;
    std::optional<ImageSize> size;
  };
  // A JPEG frame segment holds its length, a precision byte, then height before width, so 0, 3, 0,
  // 5 is 5 wide and 3 high. Other segments are stepped over by their length, and a stray zero
  // between segments is passed. C4, C8 and CC must not be read as frames, while C0, C1 and C2 are.
  // A zero length must still move the scan forward, or it would never reach the frame behind it.
  const std::vector<Case> cases = {
      {"png", png(25), ImageSize{258, 9}},
      {"png 24 bytes", png(24), std::nullopt},
      {"gif87a", bytes("GIF87a\x02\x01\x03\x00\x00"sv), ImageSize{258, 3}},
      {"gif 10 bytes", bytes("GIF89a\x02\x01\x03\x00"sv), std::nullopt},
      {"bmp top-down", bmp, ImageSize{5, 2'147'483'647}},
      {"bmp 26 bytes", Bytes(bmp.begin(), bmp.begin() + 26), std::nullopt},
      {"vp8x", vp8x, ImageSize{16, 4096}},
      {"vp8l", vp8l, ImageSize{1 + 0x09 + (0xC1 & 0x3F) * 256, 1 + ((0x0080C109u >> 14) & 0x3FFF)}},
      {"vp8", vp8, ImageSize{16, 32}},
      {"vp8 other letter", vp8q, std::nullopt},
      {"webp 30 bytes", Bytes(vp8.begin(), vp8.begin() + 30), std::nullopt},
      {"jpeg sof0", jpeg_with({0xFF, 0xC0, 0, 17, 8, 0, 3, 0, 5, 3}), ImageSize{5, 3}},
      {"jpeg skips dht, app and padding", jpeg_with({0xFF, 0xE0, 0, 4, 0, 0, 0x00, 0xFF, 0xC4, 0, 2, 0xFF, 0xC2, 0, 17, 8, 1, 0,
                                                     2, 0, 3}),
       ImageSize{512, 256}},
      {"jpeg c8 and cc are no frames", jpeg_with({0xFF, 0xC8, 0, 2, 0xFF, 0xCC, 0, 2, 0xFF, 0xC1, 0, 17, 8, 0, 7, 0, 9, 0}),
       ImageSize{9, 7}},
      {"jpeg zero length advances by 2", jpeg_with({0xFF, 0xE1, 0, 0, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 2, 0}), ImageSize{2, 1}},
      {"jpeg without frame", jpeg_with({0xFF, 0xE0, 0, 4}), std::nullopt},
      {"svg", bytes("<?xml?><svg>"), ImageSize{300, 150}},
      {"svg at 508", svg_edge, ImageSize{300, 150}},
      {"svg at 509", svg_over, std::nullopt},
      {"svg at 600", svg_late, std::nullopt},
      {"three bytes", bytes("<sv"), std::nullopt},
      {"empty", Bytes{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_image_size(c.data), c.size) << c.name;
}

// ---------------------------------------------------------------------------
// ImageMagick's identify as the oracle.

std::string run_command(const std::string& command) {
  // If the command cannot be started the result is the empty string, which the oracle test then
  // reports as a mismatch with the expected size.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  return out;
}

// A file that cannot be opened gives no bytes, for which the sniffer returns no size, so an image
// missing because a tool failed shows up as a failed assertion.
Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A large APP1 segment put in after the SOI marker: the scan must step over it.
Bytes with_app1(Bytes jpeg) {
  // The length field 0x0402 is 1026 and counts its own two bytes but not the marker, so the whole
  // segment is 1028 bytes, as the resize below makes it.
  Bytes segment = {0xFF, 0xE1, 0x04, 0x02, 'E', 'x', 'i', 'f', 0, 0};
  segment.resize(2 + 0x0402, 0xFF);  // full of FF bytes that are no markers
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// Each image is checked three ways: the sniffer against identify, and identify against the size
// that was requested. The second check keeps a wrongly generated file from passing just because
// both readers agree on it.
TEST(SniffOracle, AgreesWithIdentify) {
  const auto dir = std::filesystem::temp_directory_path() / ("tolvar-sniff-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string im = "/usr/bin/convert";
  const std::vector<std::string> names = {"a.png",   "a.gif",      "a.bmp",         "base.jpg",  "prog.jpg",
                                          "app.jpg", "lossy.webp", "lossless.webp", "alpha.webp"};
  // 300 and 5000 need more than one byte, and the pair 5000x2 and 2x5000 would expose swapped
  // width and height.
  const std::vector<std::pair<int, int>> sizes = {{1, 1}, {7, 3}, {300, 200}, {5000, 2}, {2, 5000}, {4999, 17}};
  int compared = 0;
  for (const auto& [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The file names are reused for each size, so old files are removed first; otherwise a failed
    // conversion would leave the previous image to be tested.
    for (const auto& name : names) std::filesystem::remove(dir / name);
    // One convert writes the PNG, GIF, bottom-up BMP and both JPEGs (JFIF APP0
    // and a comment); cwebp makes lossy, lossless and extended (alpha) WebP.
    run_command("cd " + dir.string() + " && " + im + " -size " + size + " gradient:red-blue -depth 8 -write a.png -write a.gif" +
        " -write BMP3:a.bmp -write prog.jpg -set comment hi -quality 80 -interlace none base.jpg && " + im + " prog.jpg" +
        " -interlace JPEG prog.jpg && " + im + " -size " + size + " xc:'rgba(10,20,30,0.5)' alpha.png &&" +
        " cwebp -quiet -q 70 a.png -o lossy.webp && cwebp -quiet -lossless a.png -o lossless.webp &&" +
        " cwebp -quiet -q 70 -exact alpha.png -o alpha.webp");
    {
      // The inner block closes app.jpg before identify and the sniffer read it.
      std::ofstream app(dir / "app.jpg", std::ios::binary);
      const Bytes bytes = with_app1(read_file(dir / "base.jpg"));
      app.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string files;
    // The [0] suffix asks for the first image only, so identify prints one line for each file.
    for (const auto& name : names) files += " " + (dir / name).string() + "[0]";
    const std::string identified = run_command("/usr/bin/identify -format '%w %h\\n'" + files + " 2>/dev/null");
    std::istringstream lines(identified);
    // The lines are matched to files by position, so this loop must go through the names in the
    // same order as the command line above.
    for (const auto& name : names) {
      std::string expected;
      std::getline(lines, expected);
      const auto got = sniff_image_size(read_file(dir / name));
      ASSERT_TRUE(got.has_value()) << name << " " << size;
      EXPECT_EQ(std::to_string(got->width) + " " + std::to_string(got->height), expected) << name << " " << size;
      EXPECT_EQ(expected, std::to_string(w) + " " + std::to_string(h)) << name << " " << size;
      ++compared;
    }
  }
  std::filesystem::remove_all(dir);
  // Six sizes times nine files make 54; a lower number would mean that some comparisons were
  // skipped.
  EXPECT_EQ(compared, 54);
}

}  // namespace
