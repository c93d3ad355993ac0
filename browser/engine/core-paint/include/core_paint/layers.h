#pragma once
// Band tile cache and the layer model. A page is kept rendered in horizontal
// bands keyed by a content key of its display list, so that scrolling an
// unchanged page only copies rows. Layers are rectangles of pixels that the
// compositor draws in order.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core_paint/display_list.h"
#include "core_paint/raster.h"

namespace core_paint::layers {

using raster::Framebuffer;

// The page pipeline's band height and eviction margin (in bands).
inline constexpr std::uint32_t BAND_HEIGHT = 512;
inline constexpr std::uint32_t EVICT_MARGIN_BANDS = 2;

// SipHash-1-3 (both key words 0) of: the item count as 8 little-endian bytes,
// then each item's canonical text followed by the byte 0xFF.
std::uint64_t content_key(std::span<const DisplayItem> items);
// The same value under the name the page pipeline uses.
std::uint64_t list_key(std::span<const DisplayItem> items);

// Copies (opaque, opacity >= 1) or blends the source onto the destination
// with its top-left pixel at (x, y).
void blit(Framebuffer& dst, const Framebuffer& src, std::int64_t x, std::int64_t y, bool opaque,
          float opacity);

struct Layer {
  std::optional<Framebuffer> content;
  std::int64_t x = 0;
  std::int64_t y = 0;
  float dx = 0;  // fractional translation, rounded and added by the compositor
  float dy = 0;
  float opacity = 1.0f;

  // A layer holding the frame (taken, not copied) at (x, y).
  static Layer from_raster(Framebuffer frame, std::int64_t x, std::int64_t y);
};

struct LayerTree {
  std::vector<Layer> layers;  // composited in order, later over earlier
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Visible band range for a viewport (inclusive).
struct BandRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

class TileCache {
 public:
  // A band height of 0 becomes 1.
  TileCache(std::uint32_t width, std::uint32_t height, std::uint32_t band_height);

  // A width x max(viewport, 1) frame showing the page from row scroll_y;
  // bands not yet cached are painted (and kept) first.
  Framebuffer band(std::span<const DisplayItem> items, std::uint64_t key,
                   std::uint32_t viewport_height, float scroll_y, raster::Fonts fonts);
  // Drops the bands more than `margin` bands away from the visible range.
  void evict(std::uint32_t viewport_height, std::uint32_t margin, float scroll_y);

  BandRange visible_bands(std::uint32_t viewport_height, float scroll_y) const;

  std::uint64_t key() const { return key_; }
  std::uint32_t band_height() const { return band_height_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::unordered_map<std::uint32_t, Framebuffer>& tiles() const { return tiles_; }

 private:
  std::unordered_map<std::uint32_t, Framebuffer> tiles_;
  std::uint64_t key_ = 0;
  std::uint32_t band_height_ = 1;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace core_paint::layers
