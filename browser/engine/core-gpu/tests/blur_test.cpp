// The GPU blur gives the bytes of the CPU box blur.
#include <cmath>

#include "gpu_test_util.h"

namespace {

using core_paint::raster::Framebuffer;
using gpu_test::GpuTest;

// Compares the GPU blur with the CPU box blur byte for byte and checks that a declined blur leaves
// the frame alone. The tests blur one copy in place on the GPU and another through this helper,
// which first removes the registered accelerator so that the reference comes from the software
// passes. The last test provokes a timeout and then expects that compositor to stay unusable.
void cpu_blur(Framebuffer& f, float sigma) {
  core_paint::raster::set_blur_accelerator(nullptr);
  core_paint::raster::box_blur(f, sigma);
}

class GpuBlurTest : public GpuTest {};

TEST_F(GpuBlurTest, RandomFramesAndSigmasMatchTheCpuBlur) {
  auto pipeline = comp().blur_pipeline();
  ASSERT_TRUE(pipeline);
  std::mt19937 rng(1234);
  struct Case {
    std::uint32_t w, h;
    float sigma;
  };
  // Beside ordinary sizes these hold a single column, a single row, a sigma larger than the
  // frame's height, and a negative and a NaN sigma, which must still succeed and match.
  const Case cases[] = {{37, 23, 0.4f}, {64, 64, 2.5f}, {13, 71, 6.0f}, {80, 9, 20.0f},
                        {1, 40, 3.0f},  {50, 1, 1.4f},  {33, 33, -3.0f}, {17, 19, NAN},
                        {40, 30, 33.0f}};
  for (const Case& c : cases) {
    for (bool transparent : {false, true}) {
      Framebuffer a = gpu_test::random_frame(rng, c.w, c.h, transparent);
      Framebuffer b = a;
      ASSERT_TRUE(comp().blur(*pipeline, a, c.sigma)) << c.w << "x" << c.h;
      cpu_blur(b, c.sigma);
      EXPECT_EQ(a.pixels, b.pixels) << c.w << "x" << c.h << " sigma " << c.sigma;
    }
  }
}

TEST_F(GpuBlurTest, EdgeFramesComeBackAsTheCpuBlurLeavesThem) {
  auto pipeline = comp().blur_pipeline();
  ASSERT_TRUE(pipeline);
  // Fully transparent: colour channels untouched.
  Framebuffer t = Framebuffer::transparent(9, 7);
  // Only red is written, so alpha stays 0. The frame has 9 x 7 x 4 = 252 bytes, so each index fits
  // a byte. Weighting colour by alpha would lose these values.
  for (std::size_t i = 0; i < t.pixels.size(); i += 4) t.pixels[i] = std::uint8_t(i);
  Framebuffer t0 = t;
  ASSERT_TRUE(comp().blur(*pipeline, t, 3.0f));
  EXPECT_EQ(t.pixels, t0.pixels);
  // 1 x 1 and one opaque colour: unchanged.
  Framebuffer one = Framebuffer::transparent(1, 1);
  one.pixels = {10, 20, 30, 40};
  ASSERT_TRUE(comp().blur(*pipeline, one, 5.0f));
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{10, 20, 30, 40}));
  Framebuffer flat(12, 12);
  // A single colour must average to itself, at the borders too.
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) flat.pixels[i] = 77;
  Framebuffer flat0 = flat;
  ASSERT_TRUE(comp().blur(*pipeline, flat, 4.0f));
  EXPECT_EQ(flat.pixels, flat0.pixels);
  // Width 0: at once, unchanged.
  Framebuffer empty;
  EXPECT_TRUE(comp().blur(*pipeline, empty, 2.0f));
}

TEST_F(GpuBlurTest, RadiiBeyondTheGpuBoundAreDeclinedUnchanged) {
  auto pipeline = comp().blur_pipeline();
  ASSERT_TRUE(pipeline);
  std::mt19937 rng(7);
  Framebuffer f = gpu_test::random_frame(rng, 16, 16, false);
  const Framebuffer f0 = f;
  // Sigma 33 succeeds in the first test and 300 is refused. The frame must be untouched, since a
  // fallback has to start from the original pixels.
  EXPECT_FALSE(comp().blur(*pipeline, f, 300.0f));
  EXPECT_EQ(f.pixels, f0.pixels);
  // blur_fb falls back to the CPU passes itself.
  Framebuffer g = f0;
  Framebuffer h = f0;
  comp().blur_fb(g, 300.0f);
  cpu_blur(h, 300.0f);
  EXPECT_EQ(g.pixels, h.pixels);
}

TEST_F(GpuBlurTest, FramesBeyondTheStorageLimitAreDeclined) {
  auto pipeline = comp().blur_pipeline();
  ASSERT_TRUE(pipeline);
  // 65,536 x 8 pixels: the dispatch would need 8,192 groups across (fine), but
  // 65,537 x 1 needs 8,193; use a frame wider than 65,535 x 8.
  Framebuffer wide = Framebuffer::transparent(524288 + 8, 1);
  ASSERT_EQ(wide.width, 524296u);
  EXPECT_FALSE(comp().blur(*pipeline, wide, 1.0f));
}

TEST_F(GpuBlurTest, TimedOutWaitMarksTheCompositorUnusable) {
  auto pipeline = comp().blur_pipeline();
  ASSERT_TRUE(pipeline);
  std::mt19937 rng(3);
  Framebuffer f = gpu_test::random_frame(rng, 512, 512, false);
  const Framebuffer f0 = f;
  // The timeout is a global setting, so it is restored before any check or skip can leave the
  // test.
  core_gpu::set_wait_timeout_ns(0);
  const bool done = comp().blur(*pipeline, f, 60.0f);
  core_gpu::set_wait_timeout_ns(15'000'000'000ull);
  // A zero wait can still succeed if the work is already done, and then there is no timeout to
  // examine.
  if (done) GTEST_SKIP() << "the GPU finished before a zero wait";
  EXPECT_EQ(f.pixels, f0.pixels);
  EXPECT_FALSE(comp().usable());
  // From now on everything declines at once or renders on the CPU.
  Framebuffer g = f0;
  EXPECT_FALSE(comp().blur(*pipeline, g, 2.0f));
  EXPECT_FALSE(comp().blur_pipeline());
  const Framebuffer white = comp().render_list({}, {}, 8, 8);
  EXPECT_EQ(white.pixels, Framebuffer(8, 8).pixels);
}

}  // namespace
