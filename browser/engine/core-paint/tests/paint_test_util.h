/*
 * Builds display items from plain numbers, rasterises them without fonts and reads the resulting
 * pixels back as RGBA bytes. Colours given to items use the Color constants, while results are
 * compared with the Px constants. Counting painted pixels goes through the same pixel reader as
 * single lookups.
 */
#pragma once
// Small helpers for the rasteriser tests.
#include <array>
#include <cstdint>
#include <vector>

#include "core_paint/display_list.h"
#include "core_paint/raster.h"

namespace paint_test {

using Px = std::array<std::uint8_t, 4>;

inline Px px(const core_paint::raster::Framebuffer& f, std::uint32_t x, std::uint32_t y) {
  // The index is that of the pixel's first byte, with the other three channels following it.
  const std::size_t i = f.index(x, y);
  return Px{f.pixels[i], f.pixels[i + 1], f.pixels[i + 2], f.pixels[i + 3]};
}

// `items` rasterised into a w x h framebuffer without fonts.
inline core_paint::raster::Framebuffer paint(std::uint32_t w, std::uint32_t h,
                                             std::vector<core_paint::DisplayItem> items) {
  return core_paint::raster::rasterize_with_fonts(items, w, h, {});
}

inline core_paint::Rect rect(float x, float y, float w, float h) { return core_paint::Rect{x, y, w, h}; }

constexpr core_paint::Color BLACK{0, 0, 0, 255};
constexpr core_paint::Color WHITE{255, 255, 255, 255};
constexpr core_paint::Color RED{255, 0, 0, 255};
constexpr core_paint::Color GREEN{0, 255, 0, 255};
constexpr core_paint::Color BLUE{0, 0, 255, 255};

constexpr Px WHITE_PX{255, 255, 255, 255};
constexpr Px CLEAR_PX{0, 0, 0, 0};

inline core_paint::SolidRect solid(float x, float y, float w, float h, core_paint::Color c) {
  return core_paint::SolidRect{rect(x, y, w, h), c};
}

// The bytes are moved into a shared, read-only buffer, so copies of an item refer to the same
// pixels. The count is not checked against an image size here.
inline core_paint::ImagePixels pixels(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Counts pixels that differ from `bg`.
inline std::size_t painted(const core_paint::raster::Framebuffer& f, Px bg = WHITE_PX) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x)
      if (px(f, x, y) != bg) ++n;
  return n;
}

}  // namespace paint_test
