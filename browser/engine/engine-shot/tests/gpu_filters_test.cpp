// The GPU blur accelerator: switch, size threshold, per-thread device and the
// same bytes as the CPU blur.
#include "engine_shot/gpu_filters.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <thread>

#include "core_gpu/lib.h"

namespace {

using core_paint::raster::Framebuffer;
namespace gf = engine_shot::gpu_filters;

// Seeded from the size, so a given size yields the same pixels on each call and failures repeat.
Framebuffer noise(std::uint32_t w, std::uint32_t h) {
  std::mt19937 rng(w * 31 + h);
  // The distribution draws int because the standard does not allow 8-bit types there.
  std::uniform_int_distribution<int> byte(0, 255);
  Framebuffer f = Framebuffer::transparent(w, h);
  for (auto& b : f.pixels) b = std::uint8_t(byte(rng));
  return f;
}

// Runs `fn` on a fresh thread (the accelerator's state is per thread).
template <class F>
void on_thread(F fn) {
  std::thread t(fn);
  t.join();
}

class GpuFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_gpu::enable_validation(true);
    // The count is compared in TearDown, so only messages raised during this test make it fail.
    before_ = core_gpu::validation_message_count();
    unsetenv("TOLVAR_NO_GPU");
    bool have = false;
    // The probe runs on its own thread, keeping its device away from the thread that runs the
    // tests.
    on_thread([&] { have = core_gpu::GpuCompositor::create().has_value(); });
    have_gpu_ = have;
  }
  void TearDown() override {
    // Clears the switch so that its value does not carry over into the next test.
    unsetenv("TOLVAR_NO_GPU");
    EXPECT_EQ(core_gpu::validation_message_count(), before_) << "validation messages (see stderr)";
  }
  std::uint64_t before_ = 0;
  bool have_gpu_ = false;
};

TEST_F(GpuFiltersTest, SwitchValues) {
  // The empty string switches the GPU off as well; being set is enough unless the value is 0.
  for (const char* off : {"1", "true", ""}) {
    setenv("TOLVAR_NO_GPU", off, 1);
    // Starts at the opposite of the expected result, so the check cannot pass on the initial
    // value.
    bool ok = true;
    std::optional<std::string> name;
    on_thread([&] {
      ok = gf::enable();
      name = gf::device_name();
    });
    EXPECT_FALSE(ok) << "TOLVAR_NO_GPU=" << off;
    EXPECT_FALSE(name);
  }
  setenv("TOLVAR_NO_GPU", "0", 1);
  bool ok = false;
  on_thread([&] { ok = gf::enable(); });
  // With 0 the outcome depends on the machine, so it is compared with the probe and also holds
  // without a GPU.
  EXPECT_EQ(ok, have_gpu_);
}

TEST_F(GpuFiltersTest, ThresholdAndSameBytesAsTheCpuBlur) {
  if (!have_gpu_) GTEST_SKIP() << "no Vulkan device";
  on_thread([&] {
    // 999 x 500 (499,500 pixels) stays on the CPU, untouched here.
    Framebuffer small = noise(999, 500);
    const Framebuffer small0 = small;
    EXPECT_FALSE(gf::accelerate(small, 2.0f));
    EXPECT_EQ(small.pixels, small0.pixels);
    // A refused frame does not open a device either.
    EXPECT_FALSE(gf::device_name());
    // 1000 x 500 goes to the GPU and gives the CPU blur's bytes.
    Framebuffer big = noise(1000, 500);
    // Both blurs start from the same noise; accelerate works in place, so the copy must be taken
    // first.
    Framebuffer want = big;
    core_paint::raster::box_blur(want, 2.0f);  // no hook on this thread yet
    EXPECT_TRUE(gf::accelerate(big, 2.0f));
    EXPECT_EQ(big.pixels, want.pixels);
    ASSERT_TRUE(gf::device_name());
    EXPECT_NE(gf::device_name()->find(" (Vulkan)"), std::string::npos);
  });
}

TEST_F(GpuFiltersTest, EnableInstallsTheHookOnce) {
  if (!have_gpu_) GTEST_SKIP() << "no Vulkan device";
  Framebuffer want = noise(1000, 500);
  Framebuffer got = want;
  // The reference comes from a thread that never enables the accelerator, so it is a pure CPU
  // result.
  on_thread([&] { core_paint::raster::box_blur(want, 3.0f); });
  on_thread([&] {
    ASSERT_TRUE(gf::enable());
    const auto first = gf::device_name();
    // A repeated call succeeds and keeps the same device name.
    ASSERT_TRUE(gf::enable());
    EXPECT_EQ(gf::device_name(), first);
    core_paint::raster::box_blur(got, 3.0f);  // through the hook
  });
  EXPECT_EQ(got.pixels, want.pixels);
}

TEST_F(GpuFiltersTest, AStalledDeviceLeavesTheThreadOnTheCpu) {
  if (!have_gpu_) GTEST_SKIP() << "no Vulkan device";
  on_thread([&] {
    ASSERT_TRUE(gf::enable());
    Framebuffer f = noise(1000, 500);
    const Framebuffer f0 = f;
    // A zero wait makes the blur give up unless the GPU is already done; the large radius makes
    // that unlikely.
    core_gpu::set_wait_timeout_ns(0);
    const bool done = gf::accelerate(f, 60.0f);
    // Restored before the skip or a check can leave the lambda, so later waits have time again.
    core_gpu::set_wait_timeout_ns(15'000'000'000ull);
    if (done) GTEST_SKIP() << "the GPU finished before a zero wait";
    // A run that timed out must leave the frame as it was, or a CPU blur afterwards would start
    // from altered pixels.
    EXPECT_EQ(f.pixels, f0.pixels);
    // The normal wait is back, yet the call is still refused: the failure lasts for this thread.
    EXPECT_FALSE(gf::accelerate(f, 2.0f));
    // The CPU blur runs in its place.
    Framebuffer cpu = f0;
    core_paint::raster::box_blur(cpu, 2.0f);
    Framebuffer ref = f0;
    // Spells out the CPU blur for radius 2 as three rounds over both axes, a reference that does
    // not pass through the hook.
    for (int i = 0; i < 3; ++i) {
      core_paint::raster::blur_axis(ref, 2, true);
      core_paint::raster::blur_axis(ref, 2, false);
    }
    EXPECT_EQ(cpu.pixels, ref.pixels);
  });
}

}  // namespace
