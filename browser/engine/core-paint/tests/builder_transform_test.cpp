// The transform stage: gathering, 2D and 3D treatments, perspective,
// backface visibility, the fast rewrite and transform_item.
#include <gtest/gtest.h>

#include <cmath>

#include "builder_test_util.h"
#include "core_paint/raster.h"
#include "../src/paint_internal.h"

using namespace builder_test;
using namespace core_paint;

namespace {

// The six numbers map (x, y) to (m0 x + m2 y + m4, m1 x + m3 y + m5). They are compared one by one
// so that a failure names the component.
void expect_matrix(const std::array<float, 6>& m, std::array<float, 6> want) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], want[i], 1e-3f) << "component " << i;
}

}  // namespace

TEST(TransformStage, IndividualPropertiesBeforeTransform) {
  StyleSet s;
  s.set(1, {{"translate", "10px 20px"}, {"transform", "rotate(45deg)"}, {"background-color", "red"}});
  const ItemList items = paint(element(1, 0, 0, 100, 100), s);
  ASSERT_EQ(shape(items), "Transformed[SolidRect]");
  // translate(10, 20) rotate(45deg), re-centred on (50, 50).
  const float c = std::cos(0.7853982f), sn = std::sin(0.7853982f);
  // The rotation is wrapped in moves to and from the centre, and the translate property is applied
  // outside it. With both c and sn about 0.7071, the last two components are 60 and 70 - 70.71 =
  // -0.71.
  expect_matrix(get<Transformed>(items[0]).m,
                {c, sn, -sn, c, 10 + 50 - c * 50 + sn * 50, 20 + 50 - sn * 50 - c * 50});
}

TEST(TransformStage, TranslateIsRewrittenInPlace) {
  StyleSet s;
  s.set(1, {{"transform", "translateX(30px)"}, {"background-color", "red"}});
  const ItemList items = paint(element(1, 10, 10, 50, 20), s);
  ASSERT_EQ(shape(items), "SolidRect");
  // The shift is added to the item itself, 10 + 30 = 40, so no Transformed group is needed.
  EXPECT_EQ(get<SolidRect>(items[0]).rect, (Rect{40, 10, 50, 20}));
  EXPECT_TRUE(core_paint::paint_state().fast_xform.empty());
}

TEST(TransformStage, UniformScaleRewrite) {
  StyleSet s;
  s.set(1, {{"transform", "scale(2)"}, {"background-color", "red"}, {"border-radius", "5px"}});
  const ItemList items = paint(element(1, 10, 10, 80, 80), s);
  // The background doubles about the centre (50, 50), its radii too.
  ASSERT_EQ(shape(items), "RoundRect");
  const auto& bg = get<RoundRect>(items[0]);
  // Each coordinate becomes 50 + 2 * (v - 50): the corner 10 goes to -30 and the side 80 to 160.
  EXPECT_EQ(bg.rect, (Rect{-30, -30, 160, 160}));
  EXPECT_EQ(bg.radius, Radii::all(10));
  // A border item's stroke width keeps its value.
  DisplayItem border = Border{Rect{10, 10, 10, 10}, Color{}, 3};
  // The offset -50 is 50 - 2 * 50, the value that keeps the centre (50, 50) fixed. The corner
  // becomes 2 * 10 - 50 = -30.
  transform_item(border, 2, 2, -50, -50);
  EXPECT_EQ(get<Border>(border).rect, (Rect{-30, -30, 20, 20}));
  EXPECT_EQ(get<Border>(border).width, 3);
}

TEST(TransformStage, GroupsForOtherMatrices) {
  StyleSet s;
  // In turn: unequal axes, a rotation, a mirroring scale and a skew. The in-place rewrite takes
  // none of them, so each gets a group, even around an empty list.
  for (const char* t : {"scale(2, 1)", "rotate(10deg)", "scale(-1)", "skewX(10deg)"}) {
    s.set(1, {{"transform", t}});
    EXPECT_EQ(shape(paint(element(1, 0, 0, 10, 10), s)), "Transformed[]") << t;
  }
  // Unreadable transforms pass through.
  s.set(1, {{"transform", "wobble(3)"}, {"background-color", "red"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 10, 10), s)), "SolidRect");
  // The red background is left from the set call above, because set merges properties. The keyword
  // none is matched without regard to case.
  s.set(1, {{"transform", "none"}, {"rotate", "none"}, {"scale", "NONE"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 10, 10), s)), "SolidRect");
}

TEST(TransformStage, PerspectiveFromParent) {
  StyleSet s;
  // The perspective belongs to the parent but projects its child, so the parent has no group of
  // its own and the child gets the 3D one.
  s.set(1, {{"perspective", "500px"}});
  s.set(2, {{"transform", "rotateY(60deg)"}});
  LayoutBox parent = element(1, 0, 0, 200, 200, {element(2, 50, 50, 100, 100)});
  EXPECT_EQ(shape(paint(parent, s)), "Transformed3D[]");
  StyleSet flat;
  flat.set(2, {{"transform", "rotateY(60deg)"}});
  // Without a perspective the same rotation is just a narrowing of the box, which a 2D matrix can
  // hold.
  EXPECT_EQ(shape(paint(parent, flat)), "Transformed[]");
  // The child read the perspective from thread state, which must be restored once the parent is
  // done.
  EXPECT_FALSE(core_paint::paint_state().parent_persp.has_value());
}

TEST(TransformStage, EdgeOnAndBackface) {
  StyleSet s;
  s.set(1, {{"perspective", "500px"}});
  // A singular projective matrix (the element collapsed to a line) paints nothing.
  s.set(2, {{"transform", "perspective(500px) scaleX(0)"}, {"background-color", "red"}});
  LayoutBox parent = element(1, 0, 0, 200, 200, {element(2, 50, 50, 100, 100)});
  EXPECT_EQ(shape(paint(parent, s)), "");
  // rotateY(90deg) in single precision leaves a determinant of about 5e-8:
  // the group is emitted, and the rasteriser draws nothing of the edge-on box.
  s.set(2, {{"transform", "rotateY(90deg)"}});
  const ItemList edge_on = paint(parent, s);
  ASSERT_EQ(shape(edge_on), "Transformed3D[SolidRect]");
  const auto frame = raster::rasterize_with_fonts(edge_on, 200, 200, {});
  std::size_t painted = 0;
  // A pixel takes four bytes, and the second is its green value. Red paint lowers it from the 255
  // of a white ground, so this counts touched pixels; 200 of them make one full column of the
  // frame.
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) painted += frame.pixels[i + 1] != 255;
  EXPECT_LE(painted, 200u);  // at most a one-pixel line
  // A mirrored element is dropped only when its back face is hidden.
  s.set(2, {{"transform", "perspective(500px) rotateY(180deg)"}, {"backface-visibility", "Hidden"}});
  EXPECT_EQ(shape(paint(parent, s)), "");
  s.set(2, {{"backface-visibility", "visible"}});
  EXPECT_EQ(shape(paint(parent, s)), "Transformed3D[SolidRect]");
  // Under the parent's perspective alone a half turn stays flat (it does not
  // project), so it takes the 2D path and is painted mirrored.
  s.set(2, {{"transform", "rotateY(180deg)"}, {"backface-visibility", "hidden"}});
  EXPECT_EQ(shape(paint(parent, s)), "Transformed[SolidRect]");
}

TEST(TransformStage, OwnPerspectiveFunction) {
  StyleSet s;
  s.set(1, {{"transform", "perspective(400px) rotateX(20deg)"}});
  // The function inside the transform is enough for the 3D path; no parent has to supply a
  // perspective.
  EXPECT_EQ(shape(paint(element(1, 0, 0, 100, 100), s)), "Transformed3D[]");
  // A perspective function alone keeps the plane flat but still takes the 3D path.
  s.set(1, {{"transform", "perspective(400px)"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 100, 100), s)), "Transformed3D[]");
}

TEST(TransformStage, OriginOnlyForThreeD) {
  StyleSet a;
  a.set(1, {{"perspective", "500px"}});
  a.set(2, {{"transform", "rotateY(40deg)"}});
  // b starts as a copy of a, so the transform origin is the one difference between the two styles.
  StyleSet b = a;
  b.set(2, {{"transform-origin", "0 0"}});
  LayoutBox parent = element(1, 0, 0, 200, 200, {element(2, 50, 50, 100, 100)});
  // auto copies the matrix out. A reference would dangle, since the painted list is a temporary
  // that dies at the end of this statement.
  const auto ha = get<Transformed3D>(paint(parent, a)[0]).h;
  const auto hb = get<Transformed3D>(paint(parent, b)[0]).h;
  EXPECT_NE(ha, hb);
  // 2D rotations always turn about the centre.
  StyleSet c;
  c.set(2, {{"transform", "rotate(30deg)"}});
  StyleSet d = c;
  d.set(2, {{"transform-origin", "0 0"}});
  LayoutBox child = element(2, 50, 50, 100, 100);
  EXPECT_EQ(get<Transformed>(paint(child, c)[0]).m, get<Transformed>(paint(child, d)[0]).m);
}

TEST(TransformStage, RotateAndScaleProperties) {
  StyleSet s;
  // The rotate property takes an axis name before the angle or, as below, three vector components;
  // 1 0 0 is the x axis. Either turn leaves the plane, so the parent's perspective projects it.
  s.set(1, {{"rotate", "y 30deg"}});
  s.set(9, {{"perspective", "800px"}});
  LayoutBox parent = element(9, 0, 0, 200, 200, {element(1, 0, 0, 100, 100)});
  EXPECT_EQ(shape(paint(parent, s)), "Transformed3D[]");
  s.set(1, {{"rotate", "1 0 0 30deg"}});
  EXPECT_EQ(shape(paint(parent, s)), "Transformed3D[]");
  StyleSet t;
  t.set(1, {{"scale", "3"}, {"background-color", "red"}});
  const auto items = paint(element(1, 0, 0, 10, 10), t);
  ASSERT_EQ(shape(items), "SolidRect");
  // The scale property alone takes the same in-place path. About the centre (5, 5) the corner goes
  // to 5 - 3 * 5 = -10 and the side to 30.
  EXPECT_EQ(get<SolidRect>(items[0]).rect, (Rect{-10, -10, 30, 30}));
}

TEST(TransformItem, Table) {
  // s is the mean of the two axis scales, (2 + 3) / 2. Rectangles and points use each axis's own
  // scale, while lengths without a direction use s.
  const float a = 2, d = 3, e = 5, f = 7;  // (x, y) -> (2x + 5, 3y + 7), s = 2.5
  DisplayItem ring = RoundRing{Rect{1, 1, 2, 2}, Radii::all(2), 1, Color{}};
  transform_item(ring, a, d, e, f);
  // x is 2 * 1 + 5, y is 3 * 1 + 7, and the sides are 2 * 2 and 3 * 2. The radius 2 and the inset
  // 1 are multiplied by 2.5.
  EXPECT_EQ(get<RoundRing>(ring).rect, (Rect{7, 10, 4, 6}));
  EXPECT_EQ(get<RoundRing>(ring).radius, Radii::all(5));
  EXPECT_EQ(get<RoundRing>(ring).inset, 2.5f);

  DisplayItem shadow = BoxShadow{Rect{0, 0, 1, 1}, Color{}, Radii::all(1), 4, false, Knockout{Rect{1, 1, 1, 1}, Radii::all(2)}};
  transform_item(shadow, a, d, e, f);
  // The blur is 4 * 2.5. The knockout has a rectangle and radii of its own, which must move along
  // with the shadow.
  EXPECT_EQ(get<BoxShadow>(shadow).blur, 10);
  EXPECT_EQ(get<BoxShadow>(shadow).knockout->rect, (Rect{7, 10, 2, 3}));
  EXPECT_EQ(get<BoxShadow>(shadow).knockout->radius, Radii::all(5));

  Text t;
  t.rect = Rect{0, 0, 10, 10};
  t.size = 10;
  DisplayItem text = t;
  transform_item(text, a, d, e, f);
  // The font size follows the vertical scale, 10 * 3, and not the mean, which would give 25.
  EXPECT_EQ(get<Text>(text).size, 30);

  DisplayItem group = Transformed{{}, {1, 0, 0, 1, 10, 20}};
  transform_item(group, a, d, e, f);
  // The new mapping is applied after the group's own matrix, so its translation becomes 2 * 10 + 5
  // = 25 and 3 * 20 + 7 = 67.
  EXPECT_EQ(get<Transformed>(group).m, (std::array<float, 6>{2, 0, 0, 3, 25, 67}));

  DisplayItem h3 = Transformed3D{{}, {1, 0, 1, 0, 1, 1, 0, 0, 1}};
  transform_item(h3, a, d, e, f);
  // The nine numbers are stored row by row. The last column (1, 1, 1) becomes 2 + 5 = 7 and 3 + 7
  // = 10, and the bottom row stays as it was.
  EXPECT_EQ(get<Transformed3D>(h3).h, (std::array<float, 9>{2, 0, 7, 0, 3, 10, 0, 0, 1}));

  DisplayItem clip = Clipped{{SolidRect{Rect{0, 0, 1, 1}, Color{}}}, Rect{0, 0, 1, 1}, Radii::all(1),
                             std::vector<Point>{{1, 1}}};
  transform_item(clip, a, d, e, f);
  const auto& cl = get<Clipped>(clip);
  EXPECT_EQ(cl.rect, (Rect{5, 7, 2, 3}));
  EXPECT_EQ(cl.radius, Radii::all(1));
  EXPECT_EQ((*cl.contour)[0], (Point{7, 10}));
  // A clip group has no matrix to absorb the mapping, so its children are rewritten together with
  // its rectangle and contour.
  EXPECT_EQ(get<SolidRect>(cl.list[0]).rect, (Rect{5, 7, 2, 3}));

  DisplayItem poly = Polygon{{{0, 0}, {1, 1}}, Color{}};
  transform_item(poly, a, d, e, f);
  EXPECT_EQ(get<Polygon>(poly).points[1], (Point{7, 10}));

  DisplayItem img = BgImage{Rect{0, 0, 1, 1}, 1, 1, nullptr, Radii::all(2), 4, 4, 1, 1, true, true};
  transform_item(img, a, d, e, f);
  // The tile size and offset keep their values, while the radii are scaled by s, 2 * 2.5 = 5.
  EXPECT_EQ(get<BgImage>(img).tile_w, 4);
  EXPECT_EQ(get<BgImage>(img).pos_x, 1);
  EXPECT_EQ(get<BgImage>(img).radius, Radii::all(5));
}
