#pragma once
// Shared by the GPU tests: a compositor on a validated device (skipped when no
// Vulkan device exists) and a check that the validation layer stayed silent.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>

#include "core_gpu/lib.h"
#include "core_gpu/raster.h"

namespace gpu_test {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_gpu::enable_validation(true);
    before_ = core_gpu::validation_message_count();
    comp_ = core_gpu::GpuCompositor::create();
    if (!comp_) GTEST_SKIP() << "no Vulkan device";
  }
  void TearDown() override {
    comp_.reset();
    core_gpu::set_wait_timeout_ns(15'000'000'000ull);
    EXPECT_EQ(core_gpu::validation_message_count(), before_) << "validation messages (see stderr)";
  }
  core_gpu::GpuCompositor& comp() { return *comp_; }

  std::optional<core_gpu::GpuCompositor> comp_;
  std::uint64_t before_ = 0;
};

inline core_paint::raster::Framebuffer random_frame(std::mt19937& rng, std::uint32_t w, std::uint32_t h,
                                                    bool with_transparent) {
  core_paint::raster::Framebuffer f = core_paint::raster::Framebuffer::transparent(w, h);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, 3);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) f.pixels[i + c] = std::uint8_t(byte(rng));
    const int k = pick(rng);
    f.pixels[i + 3] = with_transparent && k == 0 ? 0 : (k == 1 ? 255 : std::uint8_t(byte(rng)));
  }
  return f;
}

// Largest per-channel difference between two frames of one size.
inline int max_diff(const core_paint::raster::Framebuffer& a, const core_paint::raster::Framebuffer& b) {
  if (a.pixels.size() != b.pixels.size()) return 1000;
  int m = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    if (d > m) m = d;
  }
  return m;
}

}  // namespace gpu_test
