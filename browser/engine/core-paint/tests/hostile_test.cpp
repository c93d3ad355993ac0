// Every item kind painted with hostile numbers (NaN, infinities, huge and
// tiny values) finishes and stays inside the frame; run under the sanitizers
// this also checks every buffer access.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core_paint/layers.h"
#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

namespace {

// Puts v, or its negative, into the rects, radii, angles, matrices and filter amounts of one list,
// so a single call covers the item kinds for that value. A new item kind should get an entry here.
std::vector<DisplayItem> items_with(float v) {
  const Rect r{v, v, v, v};
  // Centred on the origin. For v = 3e38 the doubled size overflows to infinity, while a negative v
  // gives a negative size.
  const Rect wide{-v, -v, 2 * v, 2 * v};
  // A finite rect inside the 16 x 16 frame, so that the hostile radius, blur or matrix beside it
  // is reached instead of the item dropping out for its bounds.
  const Rect ok{1, 1, 6, 6};
  // For v = 7.5 the positions run 7.5, 0.5, -7.5: out of order and outside 0 to 1.
  const Stops stops{{v, RED}, {0.5f, Color{0, 0, 255, 100}}, {-v, GREEN}};
  const ImagePixels img = pixels({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255});
  const Radii rv = Radii::all(v);
  Text t;
  t.rect = r;
  t.text = "x";
  t.size = v;
  t.underline = true;
  // One image claims 4,000,000,000 pixels a side but holds 16 bytes, so sizes multiplied out at
  // four bytes a pixel overflow 64 bits. The lone drop shadow falls back to blur 2 when v is NaN
  // or large, since a NaN comparison is false.
  return {
      SolidRect{r, RED},
      SolidRect{wide, Color{1, 2, 3, 40}},
      RoundRect{r, RED, rv},
      RoundRect{wide, RED, Radii::all(3)},
      RoundRing{wide, rv, v, RED},
      RoundRing{ok, Radii::all(2), v, RED},
      BoxShadow{r, RED, rv, v, false, Knockout{r, rv}},
      BoxShadow{ok, RED, Radii::all(2), v, true, std::nullopt},
      BoxShadow{wide, Color{0, 0, 0, 30}, {}, v, false, std::nullopt},
      LinearGradient{wide, v, stops, rv},
      RadialGradient{wide, stops, {}, {v, v}, {v, v}},
      ConicGradient{wide, v, stops, rv, {v, v}},
      BgImage{wide, 2, 2, img, rv, v, v, v, v, true, true},
      BgImage{ok, 2, 2, img, {}, 1, 1, v, v, true, false},
      Transformed{{SolidRect{ok, RED}}, {v, 0, 0, v, v, v}},
      Transformed{{SolidRect{wide, RED}}, {1, 0, 0, 1, 0, 0}},
      Filtered{{SolidRect{ok, RED}}, {FilterOp::of(FilterOp::Kind::Blur, v), FilterOp::drop_shadow(v, v, v, BLACK),
                                      FilterOp::of(FilterOp::Kind::HueRotate, v), FilterOp::of(FilterOp::Kind::Opacity, v)}},
      Filtered{{SolidRect{ok, RED}}, {FilterOp::drop_shadow(3, -2, std::fabs(v) < 40 ? std::fabs(v) : 2, BLACK)}},
      BackdropFilter{wide, {FilterOp::of(FilterOp::Kind::Blur, v), FilterOp::of(FilterOp::Kind::Contrast, v)}, rv},
      BackdropFilter{ok, {FilterOp::of(FilterOp::Kind::Blur, 1)}, rv},
      Blended{{SolidRect{wide, RED}, SolidRect{r, BLUE}}, BlendMode::SoftLight},
      Clipped{{SolidRect{wide, RED}}, wide, rv, std::vector<Point>{{v, 0}, {0, v}, {v, v}}},
      Clipped{{SolidRect{ok, RED}}, r, {}, std::nullopt},
      Polygon{{{v, 0}, {0, v}, {v, v}, {-v, 3}}, RED},
      Border{wide, RED, v},
      t,
      Image{wide, 2, 2, img, rv},
      Image{r, 4000000000u, 4000000000u, img, {}},
      Transformed3D{{SolidRect{ok, RED}}, {v, 0, v, 0, v, 0, v, v, v}},
      Transformed3D{{SolidRect{ok, RED}}, {1, 0, 0, 0, 1, 0, 0.001f, 0.001f, v}},
      Masked{{SolidRect{wide, RED}}, r, MaskGradient{MaskGradient::Linear{v, stops}}},
      Masked{{SolidRect{ok, RED}}, ok, MaskGradient{MaskGradient::Radial{stops}}},
  };
}

}  // namespace

TEST(Hostile, EveryItemWithExtremeNumbersFinishes) {
  // Squaring 1e30 overflows a float and squaring 1e-30 gives 0. 25000 is finite but past the
  // 20,000 pixel layer limit, and 7.5 is an ordinary size with fractional edges.
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 3e38f, 1e-30f, -0.0f,
                          25000.0f, 7.5f};
  for (float v : values) {
    SCOPED_TRACE(v);
    const auto items = items_with(v);
    Framebuffer f = rasterize_with_fonts(items, 16, 16, {});
    EXPECT_TRUE(f.consistent());
    Framebuffer t = rasterize_transparent(items, 16, 16, {});
    Framebuffer b = rasterize_band(items, 16, 8, {}, v);
    Framebuffer s = rasterize_shifted_transparent(items, 16, 8, {}, v, v);
    EXPECT_TRUE(b.consistent());
    // The bounds and shift helpers are called directly, with results discarded: the test asks that
    // they finish, not what they return.
    for (const DisplayItem& item : items) {
      (void)item_bounds(item);
      (void)cull_bounds(item);
      (void)shift_item(item, v, v);
    }
    // A page of 40 rows in bands of 8. At v = 7.5 the 12-row view spans 7.5 to 19.5 and needs
    // bands 0 to 2.
    layers::TileCache cache(16, 40, 8);
    (void)cache.band(items, layers::content_key(items), 12, v, {});
    cache.evict(12, 2, v);
    // Here v is the opacity, so NaN, infinite and negative values reach the blend as well.
    layers::blit(f, t, 0, 0, false, v);
  }
}
