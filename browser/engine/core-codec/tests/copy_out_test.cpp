// The picture copy-out over hand-made libvpx images: 8-bit rows, high bit
// depth samples shifted down to 8 bits, and planes too small for what is read.
#include <gtest/gtest.h>

#include <cstring>

#include "../src/vp9_internal.h"

namespace {

using core_codec::vp9::copy_out;

// An I420 picture of w x h (4:2:0) whose planes hold `value` everywhere; with
// `bit_depth` above 8 the samples are 16-bit.
struct Picture {
  // The img fields point into the vectors of the same object. A copied Picture would still refer
  // to the original's buffers, and a plane that is reassigned needs its pointer in img set again.
  vpx_image_t img{};
  std::vector<std::uint8_t> planes[3];

  Picture(unsigned w, unsigned h, unsigned bit_depth, unsigned value) {
    const bool high = bit_depth > 8;
    img.fmt = high ? VPX_IMG_FMT_I42016 : VPX_IMG_FMT_I420;
    img.bit_depth = bit_depth;
    img.w = img.d_w = w;
    img.h = img.d_h = h;
    img.x_chroma_shift = img.y_chroma_shift = 1;
    img.cs = VPX_CS_BT_601;
    const unsigned bytes = high ? 2 : 1;
    for (int p = 0; p < 3; ++p) {
      const unsigned pw = p == 0 ? w : (w + 1) / 2;
      const unsigned ph = p == 0 ? h : (h + 1) / 2;
      // Strides are in bytes and widths in samples: a 16-bit row of 5 samples gets (5 + 3) x 2 =
      // 16.
      const unsigned stride = (pw + 3) * bytes;  // some padding after each row
      // The filler 0xEE (238) survives only in the row padding. No expected value equals it, so
      // padding copied into a result shows up as a mismatch.
      planes[p].assign(std::size_t{stride} * ph, 0xEE);
      for (unsigned r = 0; r < ph; ++r)
        for (unsigned c = 0; c < pw; ++c) {
          if (high) {
            const std::uint16_t s = static_cast<std::uint16_t>(value);
            std::memcpy(&planes[p][r * stride + 2 * c], &s, 2);
          } else {
            planes[p][r * stride + c] = static_cast<std::uint8_t>(value);
          }
        }
      img.planes[p] = planes[p].data();
      img.stride[p] = static_cast<int>(stride);
    }
  }
};

TEST(Vp9CopyOut, SampleDepths) {
  struct Case {
    unsigned bit_depth, value;
    std::uint8_t expected;
  };
  // The shift is bit_depth - 8 and truncates instead of rounding: 515 >> 2 gives 128 (from
  // 128.75), and 2050 >> 4 gives 128.
  const Case cases[] = {{8, 200, 200}, {10, 1023, 255}, {10, 64, 16}, {10, 515, 128}, {12, 4095, 255}, {12, 2050, 128}};
  for (const auto& c : cases) {
    Picture pic(5, 3, c.bit_depth, c.value);
    const auto frame = copy_out(pic.img);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 5u);
    EXPECT_EQ(frame->chroma_width, 3u);
    // The copied rows are packed without padding: 5 x 3 = 15 luma samples, and 3 x 2 = 6 in each
    // chroma plane because odd sizes round up.
    EXPECT_EQ(frame->y, std::vector<std::uint8_t>(15, c.expected)) << c.bit_depth << " bits, " << c.value;
    EXPECT_EQ(frame->u, std::vector<std::uint8_t>(6, c.expected));
    EXPECT_EQ(frame->v, std::vector<std::uint8_t>(6, c.expected));
  }
}

TEST(Vp9CopyOut, PlanesThatDoNotCoverTheReadFail) {
  struct Case {
    const char* name;
    void (*spoil)(vpx_image_t&);
  };
  // Each entry spoils one field of a 6 x 4 picture with 10-bit samples. Its luma rows need 12
  // bytes and its chroma rows 6, so strides of 6 and 2 are too short.
  const Case cases[] = {
      {"luma stride shorter than a 16-bit row", [](vpx_image_t& i) { i.stride[0] = static_cast<int>(i.d_w); }},
      {"chroma stride shorter than a row", [](vpx_image_t& i) { i.stride[2] = 2; }},
      {"negative stride", [](vpx_image_t& i) { i.stride[1] = -8; }},
      {"image height below the displayed height", [](vpx_image_t& i) { i.h = i.d_h - 1; }},
      {"missing plane", [](vpx_image_t& i) { i.planes[1] = nullptr; }},
      {"bit depth out of range", [](vpx_image_t& i) { i.bit_depth = 20; }},
  };
  for (const auto& c : cases) {
    Picture pic(6, 4, 10, 512);
    c.spoil(pic.img);
    const auto frame = copy_out(pic.img);
    ASSERT_FALSE(frame) << c.name;
    EXPECT_FALSE(frame.error().empty());
  }
  // The same picture left unspoiled must succeed, which ties each failure above to its one changed
  // field.
  Picture fine(6, 4, 10, 512);
  EXPECT_TRUE(copy_out(fine.img));
}

TEST(Vp9CopyOut, RgbNeedsFullChromaAndSrgb) {
  Picture pic(4, 2, 8, 77);
  pic.img.cs = VPX_CS_SRGB;
  EXPECT_FALSE(copy_out(pic.img)->is_rgb);  // still subsampled
  pic.img.x_chroma_shift = pic.img.y_chroma_shift = 0;
  pic.img.stride[1] = pic.img.stride[2] = pic.img.stride[0];
  // The chroma buffers were sized for 2 x 1 samples, too small once the shifts are 0. They take
  // over the luma contents, and the pointers are set again because the assignment may reallocate.
  pic.planes[1] = pic.planes[0];
  pic.planes[2] = pic.planes[0];
  pic.img.planes[1] = pic.planes[1].data();
  pic.img.planes[2] = pic.planes[2].data();
  const auto frame = copy_out(pic.img);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->is_rgb);
  EXPECT_EQ(frame->chroma_width, 4u);
  EXPECT_EQ(frame->u.size(), 8u);
}

}  // namespace
