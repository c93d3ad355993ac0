// Decoration lines of text runs (the glyphs are painted in raster_text_glyphs.cpp).
#include <cmath>
#include <limits>

#include "core_paint/raster.h"
#include "raster_internal.h"

namespace core_paint::raster {

using namespace detail;

void draw_deco_line(Framebuffer& frame, Color c, std::uint8_t style, float x0, float x1, float y,
                    float size, float thickness) {
  const float t = thickness;
  if (!(x1 - x0 > 0.0f)) return;
  // The stepped styles stop at the frame's right edge (nothing further can be
  // painted) and when the step no longer moves x (huge coordinates), so a
  // hostile length or thickness cannot make them spin.
  const float right = float(frame.width);
  switch (style) {
    case 1:
      frame.fill_rect(c, x0, y - 0.5f, x1 - x0, t);
      frame.fill_rect(c, x0, y + 0.5f + fmaxf_(t, 1.0f), x1 - x0, t);
      return;
    case 2:
    case 3: {
      const float len = style == 2 ? t : fmaxf_(3.0f * t, 3.0f);
      // Dots step by at least one pixel: text runs pass a thickness of at
      // least 0.5, so this only bounds the dot count of thinner lines.
      const float step = fmaxf_(2.0f * len, 1.0f);
      for (float x = x0; x < x1 && x < right;) {
        frame.fill_rect(c, x, y, fminf_(x1 - x, len), t);
        const float next = x + step;
        if (!(next > x)) break;
        x = next;
      }
      return;
    }
    case 4: {
      const float amp = clampf(0.08f * size, 1.0f, 3.0f);
      const float lambda = fmaxf_(0.55f * size, 4.0f);
      for (float x = x0; x < x1 && x < right;) {
        const float yy = std::floor(std::sin((x - x0) / lambda * 6.2831855f) * amp + y);
        const std::int32_t px = to_i32(x);
        const std::int32_t py = to_i32(yy);
        frame.blend(px, py, c, 255);
        if (py < std::numeric_limits<std::int32_t>::max()) frame.blend(px, py + 1, c, 160);
        const float next = x + 0.5f;
        if (!(next > x)) break;
        x = next;
      }
      return;
    }
    default:
      frame.fill_rect(c, x0, y, x1 - x0, t);
      return;
  }
}

}  // namespace core_paint::raster
