// The box blur and the blur hook.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

namespace {

// Straightforward reference pass: every window summed sample by sample.
void reference_axis(Framebuffer& f, int r, bool horizontal) {
  const Framebuffer src = f;
  const std::uint32_t lines = horizontal ? f.height : f.width;
  const std::int64_t n = horizontal ? f.width : f.height;
  for (std::uint32_t line = 0; line < lines; ++line) {
    for (std::int64_t i = 0; i < n; ++i) {
      std::uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
      for (std::int64_t k = i - r; k <= i + r; ++k) {
        const std::int64_t j = std::min<std::int64_t>(std::max<std::int64_t>(k, 0), n - 1);
        const Px p = horizontal ? px(src, std::uint32_t(j), line) : px(src, line, std::uint32_t(j));
        sa += p[3];
        sr += std::uint64_t(p[0]) * p[3];
        sg += std::uint64_t(p[1]) * p[3];
        sb += std::uint64_t(p[2]) * p[3];
      }
      const std::size_t o = horizontal ? f.index(std::uint32_t(i), line) : f.index(line, std::uint32_t(i));
      if (sa > 0) {
        f.pixels[o] = std::uint8_t(sr / sa);
        f.pixels[o + 1] = std::uint8_t(sg / sa);
        f.pixels[o + 2] = std::uint8_t(sb / sa);
      }
      f.pixels[o + 3] = std::uint8_t(sa / (2 * r + 1));
    }
  }
}

Framebuffer noise(std::uint32_t w, std::uint32_t h) {
  Framebuffer f = Framebuffer::transparent(w, h);
  std::uint32_t s = 2463534242u;
  for (auto& b : f.pixels) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = std::uint8_t(s);
  }
  return f;
}

int hook_calls = 0;
bool hook_accept(Framebuffer& f, float) {
  ++hook_calls;
  std::fill(f.pixels.begin(), f.pixels.end(), 7);
  return true;
}
bool hook_decline(Framebuffer&, float) {
  ++hook_calls;
  return false;
}

}  // namespace

TEST(Blur, AxisMatchesReferenceForSmallAndLargeRadii) {
  for (int r : {0, 1, 2, 5, 13, 40}) {
    for (bool horizontal : {true, false}) {
      Framebuffer a = noise(17, 11);
      Framebuffer b = a;
      blur_axis(a, r, horizontal);
      reference_axis(b, r, horizontal);
      ASSERT_EQ(a.pixels, b.pixels) << r << " " << horizontal;
    }
  }
}

TEST(Blur, HugeRadiusIsBoundedAndAveragesTheEnds) {
  // Past 33,025 the sums are 64-bit; the window priming is constant time, so
  // any radius costs the same.
  Framebuffer a = noise(9, 3);
  Framebuffer b = a;
  blur_axis(a, 40000, true);
  reference_axis(b, 40000, true);
  EXPECT_EQ(a.pixels, b.pixels);
  // With a radius of 10^9 every window is almost all copies of the two end
  // pixels, so the alpha is about their mean.
  Framebuffer f = noise(9, 3);
  const Framebuffer src = f;
  blur_axis(f, 1000000000, true);
  for (std::uint32_t y = 0; y < 3; ++y) {
    const int mean = (px(src, 0, y)[3] + px(src, 8, y)[3]) / 2;
    EXPECT_NEAR(px(f, 4, y)[3], mean, 1);
  }
  box_blur(f, 1e30f);  // the radius saturates; still finishes at once
}

TEST(Blur, RadiusFromSigma) {
  // r = round(sigma), at least 1: compare box_blur with six explicit passes.
  struct Case {
    float sigma;
    int r;
  };
  for (const Case& c : {Case{0.2f, 1}, Case{1.4f, 1}, Case{2.5f, 3}, Case{-4.0f, 1}, Case{NAN, 1},
                        Case{3.49f, 3}}) {
    Framebuffer a = noise(12, 9);
    Framebuffer b = a;
    box_blur(a, c.sigma);
    for (int i = 0; i < 3; ++i) {
      blur_axis(b, c.r, true);
      blur_axis(b, c.r, false);
    }
    EXPECT_EQ(a.pixels, b.pixels) << c.sigma;
  }
}

TEST(Blur, EdgeCases) {
  Framebuffer one = Framebuffer::transparent(1, 1);
  one.pixels = {10, 20, 30, 77};
  box_blur(one, 5);
  EXPECT_EQ(px(one, 0, 0), (Px{10, 20, 30, 77}));

  Framebuffer solid_frame(8, 8);
  for (std::size_t i = 0; i < solid_frame.pixels.size(); i += 4) {
    solid_frame.pixels[i] = 12;
    solid_frame.pixels[i + 1] = 200;
    solid_frame.pixels[i + 2] = 99;
  }
  Framebuffer before = solid_frame;
  box_blur(solid_frame, 3);
  EXPECT_EQ(solid_frame.pixels, before.pixels);

  // A transparent window keeps its RGB.
  Framebuffer clear = Framebuffer::transparent(6, 4);
  for (std::size_t i = 0; i < clear.pixels.size(); i += 4) clear.pixels[i] = 200;
  Framebuffer clear_before = clear;
  box_blur(clear, 2);
  EXPECT_EQ(clear.pixels, clear_before.pixels);

  // One opaque white pixel in a transparent 5 x 1 line, one pass with r = 1.
  Framebuffer line = Framebuffer::transparent(5, 1);
  std::fill_n(line.pixels.begin() + 8, 4, 255);
  blur_axis(line, 1, true);
  EXPECT_EQ(px(line, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(px(line, 1, 0), (Px{255, 255, 255, 85}));
  EXPECT_EQ(px(line, 2, 0), (Px{255, 255, 255, 85}));
  EXPECT_EQ(px(line, 3, 0), (Px{255, 255, 255, 85}));
  EXPECT_EQ(px(line, 4, 0), (Px{0, 0, 0, 0}));

  Framebuffer empty(0, 5);
  box_blur(empty, 3);
  blur_axis(empty, 3, false);
}

TEST(Blur, HookTakesOverOrDeclines) {
  Framebuffer a = noise(6, 6);
  Framebuffer b = a;
  set_blur_accelerator(&hook_accept);
  hook_calls = 0;
  box_blur(a, 2);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(a.pixels, std::vector<std::uint8_t>(a.pixels.size(), 7));

  set_blur_accelerator(&hook_decline);
  Framebuffer c = b;
  box_blur(b, 2);
  EXPECT_EQ(hook_calls, 2);
  for (int i = 0; i < 3; ++i) {
    blur_axis(c, 2, true);
    blur_axis(c, 2, false);
  }
  EXPECT_EQ(b.pixels, c.pixels);
  // The hook is per thread: another thread has none and blurs itself.
  set_blur_accelerator(&hook_accept);
  Framebuffer d = noise(6, 6);
  Framebuffer e = d;
  std::thread([&] { box_blur(d, 2); }).join();
  for (int i = 0; i < 3; ++i) {
    blur_axis(e, 2, true);
    blur_axis(e, 2, false);
  }
  EXPECT_EQ(d.pixels, e.pixels);
  set_blur_accelerator(nullptr);
}
