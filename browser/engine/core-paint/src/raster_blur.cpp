// The software blur: three horizontal + vertical box passes, with a per-thread
// hook through which a faster implementation may take the work.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core_paint/raster.h"
#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;

namespace {

thread_local BlurAccelerator BLUR_ACCEL = nullptr;
// Pixels of the layers blurred, and whether a blur was refused, since the
// top-level raster_items call began.
thread_local std::uint64_t BLURRED_PIXELS = 0;
thread_local bool BLURS_REFUSED = false;
// Whether a top-level raster_items call is running (blurs outside one, as
// the GPU hook's checks make, are not counted).
thread_local bool BLUR_BUDGET_ON = false;

// One pass over every line. The window's first position covers indices
// -r..r clamped to the line; its sums are formed from the run of repeated end
// pixels in constant time, so a huge radius costs no more than a small one.
template <class Sum>
void blur_pass(Framebuffer& f, std::uint32_t r, bool horizontal) {
  const std::vector<std::uint8_t> src = f.pixels;
  const std::uint32_t lines = horizontal ? f.height : f.width;
  const std::uint32_t n = horizontal ? f.width : f.height;
  const std::size_t step = horizontal ? 4 : std::size_t(f.width) * 4;
  const Sum window = Sum(2) * r + 1;
  for (std::uint32_t line = 0; line < lines; ++line) {
    const std::size_t base = horizontal ? std::size_t(line) * f.width * 4 : std::size_t(line) * 4;
    const std::uint8_t* s = src.data() + base;
    std::uint8_t* d = f.pixels.data() + base;
    auto px = [&](std::int64_t i) -> const std::uint8_t* {
      if (i < 0) i = 0;
      if (i > std::int64_t(n) - 1) i = std::int64_t(n) - 1;
      return s + std::size_t(i) * step;
    };
    Sum sa = 0, sr = 0, sg = 0, sb = 0;
    auto add = [&](const std::uint8_t* p, Sum times) {
      const Sum a = p[3];
      sa += a * times;
      sr += Sum(p[0]) * a * times;
      sg += Sum(p[1]) * a * times;
      sb += Sum(p[2]) * a * times;
    };
    // Indices -r..0 are all pixel 0; 1..min(r, n - 1) once each; r - (n - 1)
    // further indices past the end repeat pixel n - 1.
    add(px(0), Sum(r) + 1);
    const std::uint32_t inner = r < n - 1 ? r : n - 1;
    for (std::uint32_t i = 1; i <= inner; ++i) add(px(i), 1);
    if (std::uint64_t(r) > std::uint64_t(n) - 1) add(px(std::int64_t(n) - 1), Sum(r) - (n - 1));
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t* o = d + std::size_t(i) * step;
      if (sa > 0) {
        o[0] = std::uint8_t(sr / sa);
        o[1] = std::uint8_t(sg / sa);
        o[2] = std::uint8_t(sb / sa);
      } else {
        const std::uint8_t* p = s + std::size_t(i) * step;
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
      }
      o[3] = std::uint8_t(sa / window);
      const std::uint8_t* out = px(std::int64_t(i) - std::int64_t(r));
      const std::uint8_t* in = px(std::int64_t(i) + std::int64_t(r) + 1);
      const Sum ao = out[3];
      const Sum ai = in[3];
      sa = sa - ao + ai;
      sr = sr - Sum(out[0]) * ao + Sum(in[0]) * ai;
      sg = sg - Sum(out[1]) * ao + Sum(in[1]) * ai;
      sb = sb - Sum(out[2]) * ao + Sum(in[2]) * ai;
    }
  }
}

}  // namespace

void set_blur_accelerator(BlurAccelerator hook) { BLUR_ACCEL = hook; }

void blur_axis(Framebuffer& frame, std::int32_t radius, bool horizontal) {
  if (!frame.consistent() || frame.width == 0 || frame.height == 0) return;
  const std::uint32_t r = radius > 0 ? std::uint32_t(radius) : 0;
  // 32-bit sums hold (2r + 1) * 255 * 255 up to r = 33,025.
  if (r <= 33025) {
    blur_pass<std::uint32_t>(frame, r, horizontal);
  } else {
    blur_pass<std::uint64_t>(frame, r, horizontal);
  }
}

bool box_blur(Framebuffer& frame, float sigma) {
  const std::int32_t r = to_i32(fmaxf_(std::round(sigma), 1.0f));
  if (frame.width == 0 || frame.height == 0) return true;
  const std::uint64_t pixels = std::uint64_t(frame.width) * frame.height;
  if (BLUR_BUDGET_ON) {
    if (pixels > MAX_BLURRED_PIXELS - std::min(BLURRED_PIXELS, MAX_BLURRED_PIXELS)) {
      BLURS_REFUSED = true;
      return false;
    }
    BLURRED_PIXELS += pixels;
  }
  if (BLUR_ACCEL && BLUR_ACCEL(frame, sigma)) return true;
  for (int i = 0; i < 3; ++i) {
    blur_axis(frame, r, true);
    blur_axis(frame, r, false);
  }
  return true;
}

namespace detail {

void begin_blur_budget() {
  BLURRED_PIXELS = 0;
  BLURS_REFUSED = false;
  BLUR_BUDGET_ON = true;
}

bool end_blur_budget() {
  BLUR_BUDGET_ON = false;
  return BLURS_REFUSED;
}

}  // namespace detail

}  // namespace core_paint::raster
