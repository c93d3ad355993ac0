// Offscreen layers are bounded in area (MAX_LAYER_PIXELS) and, across nested
// groups, in the total being painted at once (MAX_LIVE_LAYER_PIXELS): a blur
// radius of thousands of pixels or deeply nested page-sized transforms used to
// allocate gigabytes. Groups within the bounds paint as before.
#include <gtest/gtest.h>

#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

namespace {

TEST(LayerBudget, HugeBlurRadiusPaintsNothing) {
  // margin 9002 on each side: a layer of about 18012 x 18012 pixels.
  const ItemList items{Filtered{{SolidRect{{4, 4, 8, 8}, RED}}, {FilterOp::of(FilterOp::Kind::Blur, 9000.0f)}}};
  const Framebuffer f = rasterize_with_fonts(items, 16, 16, {});
  ASSERT_TRUE(f.consistent());
  EXPECT_EQ(painted(f), 0u);
}

TEST(LayerBudget, SmallBlurStillPaints) {
  const ItemList items{Filtered{{SolidRect{{4, 4, 8, 8}, RED}}, {FilterOp::of(FilterOp::Kind::Blur, 2.0f)}}};
  const Framebuffer f = rasterize_with_fonts(items, 16, 16, {});
  EXPECT_GT(painted(f), 64u);
}

TEST(LayerBudget, LargestSingleLayerStillPaints) {
  // 5000 x 5000 content plus the 2-pixel margins: 25,040,016 pixels, within the bound.
  const ItemList items{Transformed{{SolidRect{{0, 0, 5000, 5000}, RED}}, {1, 0, 0, 1, 0, 0}}};
  const Framebuffer f = rasterize_with_fonts(items, 8, 8, {});
  EXPECT_EQ(painted(f), 64u);
}

ItemList nested_transforms(std::size_t depth) {
  ItemList inner{SolidRect{{0, 0, 3000, 3000}, RED}};
  for (std::size_t i = 0; i < depth; ++i) {
    ItemList level{SolidRect{{0, 0, 3000, 3000}, RED}};
    level.push_back(Transformed{std::move(inner), {1, 0, 0, 1, 0, 0}});
    inner = std::move(level);
  }
  return inner;
}

TEST(LayerBudget, DeeplyNestedLargeLayersStayWithinTheTotal) {
  // 60 nested 3004 x 3004 layers would hold over 2 GB at once; the levels past
  // the total paint nothing, the outer ones still paint.
  const Framebuffer a = rasterize_with_fonts(nested_transforms(60), 8, 8, {});
  EXPECT_EQ(painted(a), 64u);
  // The running total is released after the paint: a large single layer still fits.
  const ItemList single{Transformed{{SolidRect{{0, 0, 5000, 5000}, RED}}, {1, 0, 0, 1, 0, 0}}};
  EXPECT_EQ(painted(rasterize_with_fonts(single, 8, 8, {})), 64u);
}

}  // namespace
