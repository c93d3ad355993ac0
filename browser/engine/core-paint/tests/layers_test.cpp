// Rasterisation entry points, content keys, the band tile cache, blit and layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "core_paint/layers.h"
#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace core_paint::layers;
using namespace paint_test;

namespace {

// A page whose row y is coloured (y mod 256, y div 256, 7): every row differs.
ItemList striped_page(std::uint32_t width, std::uint32_t height) {
  ItemList items;
  for (std::uint32_t y = 0; y < height; ++y)
    items.push_back(solid(0, float(y), float(width), 1, Color{std::uint8_t(y), std::uint8_t(y >> 8), 7, 255}));
  return items;
}

Px row_colour(std::uint32_t y) { return Px{std::uint8_t(y), std::uint8_t(y >> 8), 7, 255}; }

}  // namespace

TEST(EntryPoints, EmptyLists) {
  const Framebuffer w = rasterize_with_fonts({}, 3, 2, {});
  EXPECT_EQ(w.pixels, std::vector<std::uint8_t>(24, 0xFF));
  const Framebuffer t = rasterize_transparent({}, 3, 2, {});
  EXPECT_EQ(t.pixels, std::vector<std::uint8_t>(24, 0));
  const Framebuffer l = rasterize_layer({}, 3, 2, {});
  EXPECT_EQ(l.pixels, t.pixels);
  EXPECT_TRUE(list_item_bounds({}).is_empty());
  const ItemList only_empty_group{Filtered{{}, {}}};
  EXPECT_TRUE(list_item_bounds(only_empty_group).is_empty());
  const ItemList two{solid(0, 0, 2, 2, RED), solid(5, -1, 1, 1, RED)};
  EXPECT_EQ(list_item_bounds(two), (Bounds{0, -1, 6, 2}));
}

TEST(EntryPoints, BandSelectionIsStrict) {
  const ItemList a{solid(0, 500, 4, 12, BLACK)};  // 500..512
  const Framebuffer b0 = rasterize_band(a, 4, 512, {}, 0);
  const Framebuffer b1 = rasterize_band(a, 4, 512, {}, 512);
  EXPECT_EQ(px(b0, 0, 511), (Px{0, 0, 0, 255}));
  EXPECT_EQ(painted(b1), 0u);
  const ItemList c{solid(0, 500, 4, 13, BLACK)};  // 500..513
  const Framebuffer c1 = rasterize_band(c, 4, 512, {}, 512);
  EXPECT_EQ(px(c1, 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(c1, 0, 1), WHITE_PX);
  // A shadow whose rect ends above the band is selected by its culling
  // bounds and paints its blurred edge into the band.
  const ItemList s{BoxShadow{rect(0, 400, 4, 105), BLACK, {}, 10, false, std::nullopt}};
  EXPECT_EQ(cull_bounds(s[0]).max_y, 539.0f);
  const Framebuffer s1 = rasterize_band(s, 4, 512, {}, 512);
  EXPECT_NE(px(s1, 1, 0), WHITE_PX);
}

TEST(EntryPoints, ShiftedTransparent) {
  const ItemList items{solid(0, 0, 3, 2, RED)};
  const Framebuffer f = rasterize_shifted_transparent(items, 20, 2, {}, 10, 0);
  EXPECT_EQ(px(f, 9, 0), CLEAR_PX);
  EXPECT_EQ(px(f, 10, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(f, 12, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(f, 13, 0), CLEAR_PX);
}

TEST(ContentKey, EmptyListAndChanges) {
  EXPECT_EQ(content_key({}), 0xbd60acb658c79e45ull);
  EXPECT_EQ(list_key({}), 0xbd60acb658c79e45ull);
  const ItemList a{solid(0, 0, 1, 1, RED), RoundRect{rect(0, 0, 5, 5), BLUE, Radii::all(2)}};
  ItemList b = a;
  std::get<RoundRect>(b[1].v).color.g = 1;
  EXPECT_EQ(content_key(a), content_key(ItemList(a)));
  EXPECT_NE(content_key(a), content_key(b));
  // The count is part of the key: one list of two items differs from the
  // same items fed differently.
  const ItemList one{solid(0, 0, 1, 1, RED)};
  EXPECT_NE(content_key(one), content_key({}));
}

TEST(TileCache, BandsForAViewport) {
  const ItemList page = striped_page(2, 1000);
  TileCache cache(2, 1000, 512);
  const Framebuffer f = cache.band(page, 1, 300, 400, {});
  ASSERT_EQ(f.width, 2u);
  ASSERT_EQ(f.height, 300u);
  EXPECT_EQ(cache.tiles().size(), 2u);
  ASSERT_TRUE(cache.tiles().count(1));
  EXPECT_EQ(cache.tiles().at(1).height, 488u);
  for (std::uint32_t r = 0; r < 300; ++r) ASSERT_EQ(px(f, 1, r), row_colour(400 + r)) << r;
}

TEST(TileCache, SameKeyReusesBandsNewKeyRepaints) {
  const ItemList page = striped_page(1, 600);
  TileCache cache(1, 600, 512);
  cache.band(page, 42, 100, 0, {});
  // Same key with different items: the cached band is shown, not repainted.
  const ItemList other{solid(0, 0, 1, 600, BLACK)};
  const Framebuffer same = cache.band(other, 42, 100, 0, {});
  EXPECT_EQ(px(same, 0, 5), row_colour(5));
  const Framebuffer fresh = cache.band(other, 43, 100, 0, {});
  EXPECT_EQ(px(fresh, 0, 5), (Px{0, 0, 0, 255}));
  EXPECT_EQ(cache.key(), 43u);
}

TEST(TileCache, EdgeCases) {
  EXPECT_EQ(TileCache(10, 10, 0).band_height(), 1u);
  TileCache cache(3, 100, 512);
  const Framebuffer one_row = cache.band({}, 1, 0, 0, {});
  EXPECT_EQ(one_row.height, 1u);
  EXPECT_EQ(one_row.width, 3u);
  // Scroll 512.5: bands chosen from 512, copied at offset 513.
  const ItemList page = striped_page(1, 2000);
  TileCache c2(1, 2000, 512);
  const Framebuffer f = c2.band(page, 9, 10, 512.5f, {});
  const BandRange r = c2.visible_bands(10, 512.5f);
  EXPECT_EQ(r.first, 1u);
  EXPECT_EQ(r.last, 1u);
  EXPECT_EQ(px(f, 0, 0), row_colour(513));
  EXPECT_EQ(px(f, 0, 9), row_colour(522));
  // A scroll past the page end paints a one-row band and shows white below.
  TileCache c3(1, 100, 64);
  const Framebuffer past = c3.band(page, 1, 10, 1e9f, {});
  EXPECT_EQ(past.height, 10u);
  EXPECT_EQ(painted(past), 0u);
  // Negative and NaN scroll read as 0.
  EXPECT_EQ(c2.visible_bands(10, -5).first, 0u);
  EXPECT_EQ(c2.visible_bands(10, NAN).first, 0u);
  // Empty page height.
  TileCache c4(2, 0, 512);
  EXPECT_EQ(c4.band({}, 1, 5, 0, {}).height, 5u);
}

TEST(TileCache, EvictKeepsTheMargin) {
  TileCache cache(1, 11 * 512, 512);
  cache.band({}, 1, 11 * 512, 0, {});
  ASSERT_EQ(cache.tiles().size(), 11u);
  cache.evict(100, 2, 5 * 512 + 10);
  std::set<std::uint32_t> kept;
  for (const auto& [i, tile] : cache.tiles()) kept.insert(i);
  EXPECT_EQ(kept, (std::set<std::uint32_t>{3, 4, 5, 6, 7}));
  // A huge margin keeps everything (no wrap-around).
  cache.evict(100, 0xFFFFFFFFu, 4e9f);
  EXPECT_EQ(cache.tiles().size(), 5u);
}

TEST(Blit, OpacityAndOpaqueCopy) {
  Framebuffer dst(4, 4);
  Framebuffer src = Framebuffer::transparent(2, 2);
  for (std::size_t i = 3; i < src.pixels.size(); i += 4) src.pixels[i] = 255;  // opaque black
  blit(dst, src, 1, 1, false, 0.5f);
  EXPECT_EQ(px(dst, 1, 1), (Px{128, 128, 128, 255}));
  EXPECT_EQ(px(dst, 0, 0), WHITE_PX);
  // Opaque copy: bytes appear unchanged, transparent ones included.
  Framebuffer clear = Framebuffer::transparent(2, 2);
  clear.pixels[0] = 9;
  Framebuffer d2(4, 4);
  blit(d2, clear, -1, 3, true, 1.0f);
  EXPECT_EQ(px(d2, 0, 3), (Px{0, 0, 0, 0}));
  EXPECT_EQ(px(d2, 1, 3), WHITE_PX);
  blit(d2, clear, 3, 0, true, 1.0f);
  EXPECT_EQ(px(d2, 3, 0), (Px{9, 0, 0, 0}));
  // Far-away and extreme positions copy nothing.
  Framebuffer d3(4, 4);
  blit(d3, src, std::numeric_limits<std::int64_t>::max(), 0, true, 1);
  blit(d3, src, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), false, 1);
  blit(d3, src, 0, 0, false, NAN);
  blit(d3, src, 0, 0, false, 0);
  EXPECT_EQ(painted(d3), 0u);
}

TEST(Layer, FromRaster) {
  Framebuffer f(3, 2);
  f.pixels[0] = 1;
  const Layer l = Layer::from_raster(std::move(f), -4, 9);
  ASSERT_TRUE(l.content.has_value());
  EXPECT_EQ(l.content->width, 3u);
  EXPECT_EQ(l.content->height, 2u);
  EXPECT_EQ(l.content->pixels[0], 1);
  EXPECT_EQ(l.x, -4);
  EXPECT_EQ(l.y, 9);
  EXPECT_EQ(l.dx, 0.0f);
  EXPECT_EQ(l.opacity, 1.0f);
  LayerTree tree{{l}, 3, 2};
  EXPECT_EQ(tree.layers.size(), 1u);
}
