// The display-list painter: geometry helpers and the transform, clip, mask,
// image, border and text paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

namespace {
constexpr float F = std::numeric_limits<float>::max();

}  // namespace

TEST(Bounds, EmptyAndUnion) {
  const Bounds e = Bounds::empty();
  EXPECT_EQ(e, (Bounds{F, F, -F, -F}));
  EXPECT_TRUE(e.is_empty());
  const Bounds b{1, 2, 3, 4};
  EXPECT_EQ(e.unite(b), b);
  EXPECT_EQ((Bounds{NAN, 0, 5, NAN}).unite(b), (Bounds{1, 0, 5, 4}));
  EXPECT_TRUE((Bounds{0, 0, 0, 10}).is_empty());
}

TEST(ItemBounds, PerVariant) {
  EXPECT_EQ(item_bounds(solid(1, 2, 3, 4, RED)), (Bounds{1, 2, 4, 6}));
  EXPECT_EQ(item_bounds(Polygon{{{5, 1}, {-2, 7}, {3, 3}}, RED}), (Bounds{-2, 1, 5, 7}));
  EXPECT_TRUE(item_bounds(Polygon{{}, RED}).is_empty());
  EXPECT_EQ(item_bounds(Clipped{{solid(0, 0, 100, 100, RED)}, rect(10, 10, 5, 5), {}, {}}),
            (Bounds{10, 10, 15, 15}));
  EXPECT_TRUE(item_bounds(Filtered{{}, {}}).is_empty());
  // A transform's bounds are its untransformed children; its culling bounds
  // the box of the transformed corners.
  const Transformed t{{solid(0, 0, 10, 10, RED), solid(20, 0, 5, 5, RED)}, {2, 0, 0, 3, 100, 50}};
  EXPECT_EQ(item_bounds(t), (Bounds{0, 0, 25, 10}));
  EXPECT_EQ(cull_bounds(t), (Bounds{100, 50, 150, 80}));
  // Projective: corners with w <= 1e-4 are dropped; all dropped gives U.
  Transformed3D p{{solid(0, 0, 10, 10, RED)}, {1, 0, 0, 0, 1, 0, 0, 0, 2}};
  EXPECT_EQ(item_bounds(p), (Bounds{0, 0, 5, 5}));
  p.h = {1, 0, 0, 0, 1, 0, 0, 0, -1};
  EXPECT_EQ(item_bounds(p), (Bounds{0, 0, 10, 10}));
}

TEST(CullBounds, ShadowsAndFilters) {
  BoxShadow s{rect(0, 0, 10, 10), BLACK, {}, 10, false, std::nullopt};
  EXPECT_EQ(cull_bounds(s), (Bounds{-34, -34, 44, 44}));
  Filtered f{{solid(0, 0, 10, 10, RED)},
             {FilterOp::of(FilterOp::Kind::Grayscale, 1), FilterOp::of(FilterOp::Kind::Blur, 2),
              FilterOp::of(FilterOp::Kind::Blur, 50), FilterOp::drop_shadow(-3, 1, 4, BLACK)}};
  // s = max(2, max(3, 1) + 4) = 7: grown by 25.
  EXPECT_EQ(cull_bounds(f), (Bounds{-25, -25, 35, 35}));
  // Children are measured unwidened: a shadow nested in a filter is not grown twice.
  Filtered nested{{s}, {}};
  EXPECT_EQ(cull_bounds(nested), (Bounds{-4, -4, 14, 14}));
}

TEST(ShiftItem, MovesEverythingThatIsPositioned) {
  const DisplayItem moved = shift_item(
      Clipped{{solid(0, 0, 4, 4, RED)}, rect(1, 1, 8, 8), {}, std::vector<Point>{{0, 0}, {9, 0}, {0, 9}}},
      5, -1);
  const auto& c = std::get<Clipped>(moved.v);
  EXPECT_EQ(c.rect, rect(6, 0, 8, 8));
  EXPECT_EQ((*c.contour)[1], (Point{14, -1}));
  EXPECT_EQ(std::get<SolidRect>(c.list[0].v).rect, rect(5, -1, 4, 4));

  BoxShadow s{rect(0, 0, 1, 1), BLACK, {}, 0, false, Knockout{rect(2, 2, 1, 1), {}}};
  const auto ms = std::get<BoxShadow>(shift_item(s, 1, 1).v);
  EXPECT_EQ(ms.knockout->rect, rect(3, 3, 1, 1));

  Text t;
  t.rect = rect(0, 0, 10, 10);
  t.fill = TextFill{TextFill::Conic{rect(1, 1, 2, 2), 0, {}}};
  const auto mt = std::get<Text>(shift_item(t, 2, 3).v);
  EXPECT_EQ(mt.fill->rect(), rect(3, 4, 2, 2));

  const auto tr = std::get<Transformed>(shift_item(Transformed{{solid(0, 0, 1, 1, RED)}, {1, 0, 0, 1, 0, 0}}, 4, 5).v);
  EXPECT_EQ(tr.m[4], 4);
  EXPECT_EQ(std::get<SolidRect>(tr.list[0].v).rect.x, 0);  // children stay
}

TEST(Border, CornersPaintedTwice) {
  Framebuffer f = paint(10, 10, {Border{rect(0, 0, 10, 10), Color{0, 0, 0, 128}, 2}});
  EXPECT_EQ(px(f, 5, 0), (Px{127, 127, 127, 255}));
  EXPECT_EQ(px(f, 0, 0), (Px{63, 63, 63, 255}));
  EXPECT_EQ(px(f, 9, 9), (Px{63, 63, 63, 255}));
  EXPECT_EQ(px(f, 5, 5), WHITE_PX);
}

TEST(Transformed, IdentityAndDegenerate) {
  const std::vector<DisplayItem> kids{solid(2, 3, 4, 5, RED)};
  Framebuffer direct = paint(12, 12, kids);
  Framebuffer ident = paint(12, 12, {Transformed{kids, {1, 0, 0, 1, 0, 0}}});
  EXPECT_EQ(ident.pixels, direct.pixels);
  Framebuffer flat = paint(12, 12, {Transformed{kids, {0, 0, 1, 1, 0, 0}}});
  EXPECT_EQ(painted(flat), 0u);
  Framebuffer empty = paint(12, 12, {Transformed{{}, {1, 0, 0, 1, 0, 0}}});
  EXPECT_EQ(painted(empty), 0u);
  // A translation by (3, 1) moves the pixels.
  Framebuffer moved = paint(12, 12, {Transformed{kids, {1, 0, 0, 1, 3, 1}}});
  EXPECT_EQ(px(moved, 5, 4), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(moved, 4, 4), WHITE_PX);
  // Scale by 2 about the origin: nearest sampling, hard edges.
  Framebuffer scaled = paint(20, 20, {Transformed{{solid(1, 1, 2, 2, BLUE)}, {2, 0, 0, 2, 0, 0}}});
  EXPECT_EQ(px(scaled, 2, 2), (Px{0, 0, 255, 255}));
  EXPECT_EQ(px(scaled, 5, 5), (Px{0, 0, 255, 255}));
  EXPECT_EQ(px(scaled, 6, 6), WHITE_PX);
}

TEST(Groups, OversizedLayersPaintNothing) {
  const std::vector<DisplayItem> wide{solid(0, 0, 30000, 10, RED)};
  EXPECT_EQ(painted(paint(10, 10, {Transformed{wide, {1, 0, 0, 1, 0, 0}}})), 0u);
  EXPECT_EQ(painted(paint(10, 10, {Transformed3D{wide, {1, 0, 0, 0, 1, 0, 0, 0, 1}}})), 0u);
  EXPECT_EQ(painted(paint(10, 10, {Filtered{wide, {}}})), 0u);
  Masked masked;
  masked.list = wide;
  masked.rect = rect(0, 0, 30000, 10);
  masked.mask.v = MaskGradient::Radial{{{0, BLACK}, {1, BLACK}}};
  EXPECT_EQ(painted(paint(10, 10, {masked})), 0u);
  // 20,000 is still allowed: 19,996 + the 4-pixel margin.
  const std::vector<DisplayItem> edge{solid(0, 0, 19996, 1, RED)};
  EXPECT_GT(painted(paint(4, 4, {Transformed{edge, {1, 0, 0, 1, 0, 0}}})), 0u);
}

TEST(Transformed3D, AveragesFourSamples) {
  // Identity projection of a rect covering the left half of pixel column 2:
  // two of four samples hit an opaque pixel: coverage 510 div 4 = 127.
  Framebuffer f = paint(6, 2, {Transformed3D{{solid(0, 0, 2, 2, BLACK)}, {1, 0, -0.5f, 0, 1, 0, 0, 0, 1}}});
  EXPECT_EQ(px(f, 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 1, 0), (Px{128, 128, 128, 255}));  // half the samples: k = 127
  EXPECT_EQ(px(f, 2, 0), WHITE_PX);
  // A projection with a corner behind the eye (w = 0.2 x - 1) still paints,
  // scanning the whole frame: only x > 5 is in front, and lands at X > 13.
  Framebuffer g = paint(20, 8, {Transformed3D{{solid(0, 0, 8, 8, BLACK)}, {1, 0, 0, 0, 1, 0, 0.2f, 0, -1.0f}}});
  EXPECT_EQ(px(g, 15, 2), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(g, 5, 2), WHITE_PX);
  // Shifting by (5, 0) moves the output 5 pixels to the right.
  const Transformed3D p{{solid(0, 0, 3, 3, BLACK)}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
  Framebuffer a = paint(12, 4, {shift_item(p, 5, 0)});
  EXPECT_EQ(px(a, 5, 1), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(a, 4, 1), WHITE_PX);
  EXPECT_EQ(px(a, 7, 1), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(a, 8, 1), WHITE_PX);
  // A singular matrix paints nothing.
  EXPECT_EQ(painted(paint(6, 6, {Transformed3D{{solid(0, 0, 3, 3, BLACK)}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}})), 0u);
}

TEST(Transformed3D, SamplesBehindTheEyeAreSkipped) {
  // X = -x / w with w = 1 - 0.2 x: frame column 10 is the image of x = 10,
  // where w = -1 (behind the eye), so it stays empty although the child
  // covers x = 10; column 2 is the image of x = -3.3 (w > 0).
  Framebuffer f = paint(16, 4, {Transformed3D{{solid(-20, 0, 40, 4, BLACK)}, {-1, 0, 0, 0, 1, 0, -0.2f, 0, 1}}});
  EXPECT_EQ(px(f, 2, 1), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 10, 1), WHITE_PX);
}

TEST(Clipped, RadiusAndContour) {
  const std::vector<DisplayItem> fill{solid(0, 0, 40, 40, BLACK)};
  Framebuffer square = paint(40, 40, {Clipped{fill, rect(10, 10, 20, 20), Radii::all(0.4f), {}}});
  EXPECT_EQ(px(square, 10, 10), (Px{0, 0, 0, 255}));  // radius 0.4: square corners
  EXPECT_EQ(px(square, 9, 10), WHITE_PX);
  EXPECT_EQ(px(square, 29, 29), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(square, 30, 29), WHITE_PX);
  Framebuffer round = paint(40, 40, {Clipped{fill, rect(10, 10, 20, 20), Radii::all(10), {}}});
  EXPECT_EQ(px(round, 10, 10), WHITE_PX);
  const Px aa = px(round, 12, 13);
  EXPECT_GT(aa[0], 0);
  EXPECT_LT(aa[0], 255);
  // Triangle contour: visible only inside both shapes.
  Framebuffer tri = paint(40, 40, {Clipped{fill, rect(10, 10, 20, 20), {},
                                           std::vector<Point>{{10, 10}, {30, 10}, {10, 30}}}});
  EXPECT_EQ(px(tri, 12, 12), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(tri, 28, 28), WHITE_PX);
  // A two-point contour is ignored.
  Framebuffer two = paint(40, 40, {Clipped{fill, rect(10, 10, 20, 20), {},
                                           std::vector<Point>{{10, 10}, {30, 10}}}});
  EXPECT_EQ(px(two, 28, 28), (Px{0, 0, 0, 255}));
  // Too small: nothing.
  EXPECT_EQ(painted(paint(40, 40, {Clipped{fill, rect(10, 10, 0.5f, 20), {}, {}}})), 0u);
  // A shifted clip group moves its result unchanged.
  const Clipped c{fill, rect(10, 10, 20, 20), {}, std::vector<Point>{{10, 10}, {30, 10}, {10, 30}}};
  Framebuffer base = paint(60, 60, {c});
  Framebuffer moved = paint(60, 60, {shift_item(c, 7, 5)});
  for (std::uint32_t y = 0; y + 5 < 60; ++y)
    for (std::uint32_t x = 0; x + 7 < 60; ++x) ASSERT_EQ(px(base, x, y), px(moved, x + 7, y + 5));
}

TEST(Masked, LinearAlphaRamp) {
  const Stops ramp{{0, Color{0, 0, 0, 255}}, {1, Color{0, 0, 0, 0}}};
  Framebuffer f = paint(100, 4, {Masked{{solid(0, 0, 100, 4, BLACK)}, rect(0, 0, 100, 4),
                                        MaskGradient{MaskGradient::Linear{90, ramp}}}});
  EXPECT_LE(px(f, 0, 1)[0], 2);     // fully shown at the left
  EXPECT_GE(px(f, 99, 1)[0], 252);  // hidden at the right
  // Empty stops: nothing.
  Framebuffer none = paint(10, 10, {Masked{{solid(0, 0, 10, 10, BLACK)}, rect(0, 0, 10, 10),
                                           MaskGradient{MaskGradient::Radial{}}}});
  EXPECT_EQ(painted(none), 0u);
}

TEST(Image, NearestScalingAndDegenerateSizes) {
  // 2 x 2 image into a 4 x 4 rect: each source pixel becomes a 2 x 2 block.
  const ImagePixels img = pixels({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255});
  Framebuffer f = paint(6, 6, {Image{rect(1, 1, 4, 4), 2, 2, img, {}}});
  EXPECT_EQ(px(f, 1, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(f, 2, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(f, 3, 1), (Px{0, 255, 0, 255}));
  EXPECT_EQ(px(f, 1, 3), (Px{0, 0, 255, 255}));
  EXPECT_EQ(px(f, 4, 4), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 5, 5), WHITE_PX);
  EXPECT_EQ(painted(paint(6, 6, {Image{rect(1, 1, 0.9f, 4), 2, 2, img, {}}})), 0u);
  EXPECT_EQ(painted(paint(6, 6, {Image{rect(1, 1, 4, 4), 0, 2, img, {}}})), 0u);
  // Too few bytes for the stated size: the missing texels are skipped.
  Framebuffer short_img = paint(6, 6, {Image{rect(0, 0, 4, 4), 4, 4, img, {}}});
  EXPECT_EQ(px(short_img, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(short_img, 0, 3), WHITE_PX);
  // A huge destination rect is painted only where the frame is.
  Framebuffer huge = paint(6, 6, {Image{rect(-1e9f, -1e9f, 3e9f, 3e9f), 2, 2, img, {}}});
  EXPECT_EQ(painted(huge), 36u);
  // Rounded corners cut the corner pixel.
  Framebuffer round = paint(20, 20, {Image{rect(0, 0, 20, 20), 2, 2, img, Radii::all(8)}});
  EXPECT_EQ(px(round, 0, 0), WHITE_PX);
  EXPECT_EQ(px(round, 5, 5), (Px{255, 0, 0, 255}));
}

TEST(Text, EmptyFontListPaintsNothing) {
  Text t;
  t.rect = rect(0, 0, 50, 20);
  t.text = "Hello";
  t.color = BLACK;
  t.size = 16;
  t.underline = t.overline = t.strike = true;
  t.family = FontFamily::custom(3);
  EXPECT_EQ(painted(paint(60, 30, {t})), 0u);
}

TEST(DecoLine, Styles) {
  Framebuffer solid_line(20, 10);
  draw_deco_line(solid_line, BLACK, 0, 2, 12, 4, 16, 1);
  EXPECT_EQ(painted(solid_line), 10u);
  Framebuffer dotted(20, 10);
  draw_deco_line(dotted, BLACK, 2, 0, 10, 4, 16, 1);
  EXPECT_EQ(painted(dotted), 5u);  // x = 0, 2, 4, 6, 8
  Framebuffer dashed(20, 10);
  draw_deco_line(dashed, BLACK, 3, 0, 20, 4, 16, 1);
  EXPECT_EQ(painted(dashed), 11u);  // dashes of 3 every 6: 0-2, 6-8, 12-14, 18-19
  Framebuffer dbl(20, 10);
  draw_deco_line(dbl, BLACK, 1, 0, 5, 4, 16, 1);
  EXPECT_EQ(painted(dbl), 10u);
  Framebuffer none(20, 10);
  draw_deco_line(none, BLACK, 0, 5, 5, 4, 16, 1);
  EXPECT_EQ(painted(none), 0u);
  // Hostile lengths and thicknesses finish at once.
  Framebuffer wavy(20, 10);
  draw_deco_line(wavy, BLACK, 4, -1e30f, 1e30f, 4, 16, 1);
  draw_deco_line(wavy, BLACK, 2, 0, 3e38f, 4, 16, 1e-30f);
  draw_deco_line(wavy, BLACK, 3, -1e30f, 1e30f, 4, 16, 0);
  Framebuffer w2(20, 10);
  draw_deco_line(w2, BLACK, 4, 0, 20, 4, 16, 1);
  EXPECT_GT(painted(w2), 20u);
}

TEST(RasterItems, DeepNestingIsBounded) {
  DisplayItem item = solid(0, 0, 4, 4, BLACK);
  for (int i = 0; i < 3000; ++i) item = Blended{{std::move(item)}, BlendMode::Multiply};
  Framebuffer f = paint(4, 4, {item});
  EXPECT_EQ(painted(f), 0u);  // the leaf sits below the nesting limit
  DisplayItem shallow = solid(0, 0, 4, 4, BLACK);
  for (int i = 0; i < 20; ++i) shallow = Blended{{std::move(shallow)}, BlendMode::Multiply};
  EXPECT_EQ(px(paint(4, 4, {shallow}), 1, 1), (Px{0, 0, 0, 255}));
}
