// Own PNG and GIF decoders against libpng and giflib; the JPEG and WebP adapters
// against djpeg -rgb and dwebp -pam. Inputs are made by python3-pil, cjpeg and cwebp.
#include <gif_lib.h>
#include <png.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <tuple>

#include "core_media/gif.h"
#include "core_media/image.h"
#include "core_media/png.h"
#include "oracle_util.h"

namespace {

using oracle::Bytes;

// A width of 0 marks a file the reference could not read, which compare_folder reports as a
// failure. The pixels are four bytes each, row after row from the top with no padding.
struct LibpngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};

// Uses libpng's simplified interface in its fixed order: begin reads the header, the caller picks
// a format, finish writes the pixels. The size is filled in only after finish succeeds, so a
// failure at either step returns a width of 0.
LibpngImage libpng_decode(const Bytes& file) {
  png_image image{};
  // libpng refuses the structure unless the version is set before the first call.
  image.version = PNG_IMAGE_VERSION;
  LibpngImage out;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
  // Has to come after begin, which stores the file's own format here, and before PNG_IMAGE_SIZE,
  // which works from it: a 40 x 30 picture then needs 4,800 bytes.
  image.format = PNG_FORMAT_RGBA;
  // No gamma or colour-space handling: the samples as stored.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which matches the buffer size above.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// The row-by-row reader with the transforms a browser applies: palettes and
// grey below eight bits expanded, tRNS made alpha, 16-bit samples reduced to
// their high byte, grey made RGB, an opaque alpha added, Adam7 passes merged.
LibpngImage libpng_rows(const Bytes& file) {
  // Read position for the callback below. pos never passes the end of the bytes, so the
  // subtraction in its length check cannot wrap.
  struct Source {
    const Bytes* bytes;
    std::size_t pos;
  } source{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  LibpngImage out;
  std::vector<png_bytep> rows;
  // setjmp returns 0 on the first pass. An error in a later libpng call jumps back here with a
  // non-zero value, and the empty result tells the caller that the file failed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  // libpng has no way to accept a short read here: the callback delivers exactly n bytes or calls
  // png_error, which does not return.
  png_set_read_fn(png, &source, [](png_structp p, png_bytep to, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (n > s->bytes->size() - s->pos) png_error(p, "read past the end");
    std::memcpy(to, s->bytes->data() + s->pos, n);
    s->pos += n;
  });
  // The header has to be read before the transforms are chosen, and png_read_update_info has to
  // follow them so that the row layout takes them into account.
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  // Applies only to pictures still without alpha; those with an alpha channel, or with tRNS
  // expanded above, keep their own.
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // With this set, png_read_image runs all seven Adam7 passes over the same rows and leaves the
  // merged picture.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  // Widening the width first keeps the product out of 32-bit arithmetic. The buffer must have its
  // final size before the row pointers below are taken, as a resize could move it.
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) rows.push_back(out.rgba.data() + std::size_t{y} * out.width * 4);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// Every PNG of a corpus folder decodes to the pixels the reference reader
// gives; the number of files compared.
int compare_folder(const std::string& folder, LibpngImage (*reference)(const Bytes&)) {
  int checked = 0;
  for (const auto& path : oracle::files(folder, ".png")) {
    const Bytes file = oracle::read_file(path);
    const LibpngImage expected = reference(file);
    auto got = core_media::png::decode_png(file);
    // EXPECT records the failure and goes on, so one bad file does not hide the others; the check
    // below then keeps the missing result from being read.
    EXPECT_GT(expected.width, 0u) << path;
    EXPECT_TRUE(got) << path << ": " << (got ? std::string() : got.error());
    if (expected.width == 0 || !got) continue;
    EXPECT_EQ(got->width, expected.width) << path;
    EXPECT_EQ(got->height, expected.height) << path;
    EXPECT_EQ(got->rgba, expected.rgba) << path;
    ++checked;
  }
  return checked;
}

// Every colour type at every bit depth, plain and interlaced, with and
// without tRNS: the same pixels as libpng.
TEST(PngOracle, EqualsLibpngAtEveryDepthAndInterlace) { EXPECT_GE(compare_folder("png-depths", libpng_rows), 200); }

// Uses the simplified reader as the reference. The minimum of 40 files keeps an empty folder from
// passing.
TEST(PngOracle, EqualsLibpngForEveryColourType) { EXPECT_GE(compare_folder("png", libpng_decode), 40); }

// Owns the parsed file and closes it when it goes out of scope. The images and colour maps reached
// through it belong to giflib, so they must not be used after that.
struct GiflibFile {
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif{nullptr, [](GifFileType* g) {
                                                              int error = 0;
                                                              DGifCloseFile(g, &error);
                                                            }};
};

GiflibFile giflib_open(const std::filesystem::path& path) {
  int error = 0;
  GiflibFile f;
  f.gif.reset(DGifOpenFileName(path.c_str(), &error));
  // The caller gets a fully parsed file or null, never one that is only half read.
  if (f.gif && DGifSlurp(f.gif.get()) != GIF_OK) f.gif.reset();
  return f;
}

// Index bytes of one image; giflib's DGifSlurp has already put interlaced rows
// in display order.
Bytes giflib_indices(const SavedImage& image) {
  // One byte per pixel, whatever the code size in the file; the indices cover the image's own
  // rectangle, not the whole canvas.
  const GifImageDesc& d = image.ImageDesc;
  return Bytes(image.RasterBits, image.RasterBits + static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height));
}

GraphicsControlBlock control_of(GifFileType* gif, int frame) {
  GraphicsControlBlock gcb{};
  // Index 0 is a real colour, so a zeroed field would make it transparent in frames without a
  // control extension. NO_TRANSPARENT_COLOR is -1, which no index byte can equal.
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, frame, &gcb);
  return gcb;
}

// The composition rules of the GIF decoder, applied to giflib's parse.
std::vector<Bytes> giflib_compose(GifFileType* gif) {
  const std::size_t cw = static_cast<std::size_t>(gif->SWidth);
  const std::size_t ch = static_cast<std::size_t>(gif->SHeight);
  // The canvas has the size of the logical screen and starts as transparent black.
  Bytes canvas(cw * ch * 4, 0);
  Bytes saved;
  std::vector<Bytes> frames;
  for (int i = 0; i < gif->ImageCount; ++i) {
    // A frame is disposed of just before the next one is drawn, so its own snapshot still shows it
    // and the last frame is never disposed of.
    if (i > 0) {
      const GifImageDesc& p = gif->SavedImages[i - 1].ImageDesc;
      const int disposal = control_of(gif, i - 1).DisposalMode;
      for (int y = 0; y < p.Height; ++y) {
        // Byte offset of the row on the canvas: with a canvas 100 wide, Top 2, Left 5 and y 1 it
        // is 4 * (3 * 100 + 5) = 1,220.
        const std::size_t at = 4 * ((static_cast<std::size_t>(p.Top + y)) * cw + static_cast<std::size_t>(p.Left));
        const std::size_t n = 4 * static_cast<std::size_t>(p.Width);
        // Mode 2 clears the rectangle to transparent black, not to the file's background colour.
        // Mode 3 puts back what was there before the frame was drawn.
        if (disposal == 2) std::fill_n(canvas.begin() + at, n, 0);
        if (disposal == 3) std::copy_n(saved.begin() + at, n, canvas.begin() + at);
      }
    }
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    // An image's own colour map takes the place of the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    const GraphicsControlBlock gcb = control_of(gif, i);
    // Has to be taken after the previous frame's disposal and before this one is drawn; the next
    // round restores from it.
    if (gcb.DisposalMode == 3) saved = canvas;
    const Bytes idx = giflib_indices(image);
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const std::uint8_t index = idx[static_cast<std::size_t>(y * d.Width + x)];
        // A transparent pixel leaves what earlier frames put there.
        if (index == gcb.TransparentColor) continue;
        std::uint8_t* px = &canvas[4 * ((static_cast<std::size_t>(d.Top + y)) * cw + static_cast<std::size_t>(d.Left + x))];
        // An index past the end of the colour map becomes opaque black.
        const bool known = index < map->ColorCount;
        px[0] = known ? map->Colors[index].Red : 0;
        px[1] = known ? map->Colors[index].Green : 0;
        px[2] = known ? map->Colors[index].Blue : 0;
        px[3] = 255;
      }
    }
    frames.push_back(canvas);
  }
  return frames;
}

TEST(GifOracle, FirstImageIndicesEqualGiflib) {
  int checked = 0;
  int interlaced = 0;
  for (const auto& path : oracle::files("gif", ".gif")) {
    GiflibFile f = giflib_open(path);
    ASSERT_TRUE(f.gif) << path;
    const SavedImage& first = f.gif->SavedImages[0];
    interlaced += first.ImageDesc.Interlace ? 1 : 0;
    const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : f.gif->SColorMap;
    const Bytes idx = giflib_indices(first);
    const int transparent = control_of(f.gif.get(), 0).TransparentColor;
    auto got = core_media::gif::decode_gif(oracle::read_file(path));
    ASSERT_TRUE(got) << path << ": " << got.error();
    // Also requires the first image to fill the whole canvas, so that pixel i of the output
    // matches index i.
    ASSERT_EQ(got->rgba.size(), idx.size() * 4) << path;
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const GifColorType c = map->Colors[idx[i]];
      // A transparent pixel is expected to keep its palette colour under an alpha of 0, so
      // decoders that write zeros there would fail.
      const Bytes expected = {c.Red, c.Green, c.Blue, static_cast<std::uint8_t>(idx[i] == transparent ? 0 : 255)};
      ASSERT_EQ(Bytes(got->rgba.begin() + 4 * i, got->rgba.begin() + 4 * i + 4), expected) << path << " pixel " << i;
    }
    ++checked;
  }
  EXPECT_GE(checked, 9);
  EXPECT_GE(interlaced, 2);
}

// Runs one animation for each disposal mode from 0 to 3 and compares whole canvases, so an error
// in one frame's disposal shows up in the next.
TEST(GifOracle, ComposedFramesEqualGiflibWithDisposalTwoAndThree) {
  for (int disposal = 0; disposal <= 3; ++disposal) {
    const auto path = oracle::corpus("gif") / ("anim-d" + std::to_string(disposal) + ".gif");
    GiflibFile f = giflib_open(path);
    ASSERT_TRUE(f.gif) << path;
    auto got = core_media::gif::decode_gif_frames(oracle::read_file(path));
    ASSERT_TRUE(got) << path << ": " << got.error();
    const std::vector<Bytes> expected = giflib_compose(f.gif.get());
    ASSERT_EQ(got->frames.size(), expected.size()) << path;
    EXPECT_EQ(got->loop_count, 5u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(got->frames[i].rgba, expected[i]) << path << " frame " << i;
      // GIF delays are in hundredths of a second: a stored 7 is 70 ms.
      EXPECT_EQ(got->frames[i].delay_ms, static_cast<std::uint32_t>(control_of(f.gif.get(), static_cast<int>(i)).DelayTime) * 10);
    }
  }
}

// Goes through the general decode entry point, so choosing the format from the file's bytes is
// tested along with the pixels. The ASSERT ends the run at the first file that fails to decode.
void expect_equals_reference(const std::string& folder, const std::string& suffix, std::size_t at_least) {
  std::size_t checked = 0;
  for (const auto& path : oracle::files(folder, suffix)) {
    const std::string name = path.filename().string();
    // Passed over before a reference is looked for.
    if (name.starts_with("src-")) continue;
    std::string ref = path.string();
    // Swaps the ending only: lossy-128x96.webp is compared with lossy-128x96.ref.pam.
    ref.replace(ref.size() - suffix.size(), suffix.size(), folder == "jpeg" ? ".ref.ppm" : ".ref.pam");
    const oracle::Netpbm expected = oracle::read_netpbm(ref);
    auto got = core_media::decode(oracle::read_file(path));
    ASSERT_TRUE(got) << name << ": " << got.error();
    EXPECT_EQ(got->width, expected.width) << name;
    EXPECT_EQ(got->height, expected.height) << name;
    EXPECT_EQ(got->rgba, expected.rgba) << name;
    ++checked;
  }
  EXPECT_GE(checked, at_least);
}

// The files of the limit tests below end in .jpeg, which this suffix does not match.
TEST(JpegOracle, BaselineProgressiveAndGreyEqualDjpegRgb) { expect_equals_reference("jpeg", ".jpg", 12); }

TEST(WebpOracle, LossyLosslessAlphaAndAnimatedFirstFrame) { expect_equals_reference("webp", ".webp", 13); }

}  // namespace

namespace {

using oracle::Bytes;

// The first cut loses 40 bytes of picture data but keeps the headers. The second keeps 20 bytes,
// just the RIFF header and the first chunk's header, and has to give the exact message.
TEST(WebpErrors, TruncatedFilesFailWithTheDecodersDescription) {
  const Bytes file = oracle::read_file(oracle::corpus("webp") / "lossy-128x96.webp");
  auto cut = core_media::decode(std::span(file).first(file.size() - 40));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("webp: ")) << cut.error();
  auto header_only = core_media::decode(std::span(file).first(20));
  ASSERT_FALSE(header_only);
  EXPECT_EQ(header_only.error(), "webp: not enough data");
}

// Tests both sides of the limit: 100 scans decode and 101 are refused.
TEST(JpegLimits, ScanLimitOfOneHundred) {
  auto hundred = core_media::decode(oracle::read_file(oracle::corpus("jpeg") / "scans100.jpeg"));
  ASSERT_TRUE(hundred) << hundred.error();
  EXPECT_EQ(hundred->width, 17u);
  auto more = core_media::decode(oracle::read_file(oracle::corpus("jpeg") / "scans101.jpeg"));
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), "jpeg: more than 100 scans");
}

// One pixel over on one side and only one pixel high, so the refusal comes from the side length
// and not from the area.
TEST(JpegLimits, SidesAbove16384AreRefused) {
  auto wide = core_media::decode(oracle::read_file(oracle::corpus("jpeg") / "wide.jpeg"));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "jpeg: 16385x1 picture exceeds 16384 pixels a side");
}

// Colours may differ by 3 to leave room for JPEG loss and rounding in the conversion, but alpha
// has to be exactly 255.
TEST(JpegLimits, AdobeCmykIsConvertedToRgb) {
  for (auto [name, r, g, b] : {std::tuple{"cmyk-red.jpeg", 255, 0, 0}, {"cmyk-grey.jpeg", 127, 127, 127}}) {
    auto image = core_media::decode(oracle::read_file(oracle::corpus("jpeg") / name));
    ASSERT_TRUE(image) << name << ": " << image.error();
    ASSERT_EQ(image->rgba.size(), 16u * 16u * 4u);
    for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
      EXPECT_NEAR(image->rgba[i], r, 3) << name;
      EXPECT_NEAR(image->rgba[i + 1], g, 3) << name;
      EXPECT_NEAR(image->rgba[i + 2], b, 3) << name;
      EXPECT_EQ(image->rgba[i + 3], 255);
    }
  }
}

}  // namespace
