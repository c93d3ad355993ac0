// The clip stage: clip-path shapes, the legacy clip rectangle and overflow.
#include <gtest/gtest.h>

#include <cmath>

#include "builder_test_util.h"

using namespace builder_test;
using namespace core_paint;

namespace {

// A styled box with border box (x, y, w, h) and nothing else painted.
ItemList clip_of(Props props, float x, float y, float w, float h) {
  // Node 1 alone is styled and its box is painted directly, so an empty shape string from this
  // helper means that no clip group was emitted.
  StyleSet s;
  s.set(1, props);
  return paint(element(1, x, y, w, h), s);
}

}  // namespace

TEST(ClipStage, Polygon) {
  // Percentages resolve against the border box and are then moved by its origin: 50% 100% of 100 x
  // 50 at (10, 20) becomes (10 + 50, 20 + 50) = (60, 70).
  const ItemList items = clip_of({{"clip-path", "polygon(0 0, 100% 0, 50% 100%)"}}, 10, 20, 100, 50);
  ASSERT_EQ(shape(items), "Clipped[]");
  const auto& c = get<Clipped>(items[0]);
  EXPECT_EQ(c.rect, (Rect{10, 20, 100, 50}));
  EXPECT_EQ(c.radius, Radii{});
  EXPECT_EQ(*c.contour, (std::vector<Point>{{10, 20}, {110, 20}, {60, 70}}));
  // One bad vertex voids the whole shape instead of shortening it: two points are too few, "a b"
  // is no length pair and "1px" lacks its y. The upper-case name is not recognised either.
  for (const char* v : {"polygon(0 0, 10px 10px)", "polygon(0 0, a b, 5px 5px)", "polygon(0 0, 1px, 5px 5px)",
                        "POLYGON(0 0, 1px 1px, 5px 5px)"}) {
    EXPECT_EQ(shape(clip_of({{"clip-path", v}}, 10, 20, 100, 50)), "") << v;
  }
}

TEST(ClipStage, CircleAndEllipse) {
  ItemList items = clip_of({{"clip-path", "circle(50%)"}}, 0, 0, 100, 100);
  ASSERT_EQ(shape(items), "Clipped[]");
  // The outline starts at the rightmost point and runs towards growing y, so index 16 of 64 is a
  // quarter turn on: the point (50, 100).
  const auto& pts = *get<Clipped>(items[0]).contour;
  ASSERT_EQ(pts.size(), 64u);
  EXPECT_NEAR(pts[0].x, 100, 1e-4);
  EXPECT_NEAR(pts[0].y, 50, 1e-4);
  EXPECT_NEAR(pts[16].x, 50, 1e-3);
  EXPECT_NEAR(pts[16].y, 100, 1e-3);
  EXPECT_EQ(shape(clip_of({{"clip-path", "circle(0)"}}, 0, 0, 100, 100)), "");
  EXPECT_EQ(shape(clip_of({{"clip-path", "circle(abc)"}}, 0, 0, 100, 100)), "");

  // The centre is 25% of 200 and 50% of 100. Its farthest vertical edge is 200 - 50 = 150 away,
  // its nearest horizontal edge 50.
  items = clip_of({{"clip-path", "ellipse(farthest-side closest-side at 25% 50%)"}}, 0, 0, 200, 100);
  const auto& e = *get<Clipped>(items[0]).contour;
  EXPECT_NEAR(e[0].x, 50 + 150, 1e-3);  // rx 150 around (50, 50)
  EXPECT_NEAR(e[0].y, 50, 1e-3);
  EXPECT_NEAR(e[16].y, 50 + 50, 1e-3);  // ry 50

  // closest-side circle around an off-centre point; keywords read by position.
  items = clip_of({{"clip-path", "circle(closest-side at 20px 30px)"}}, 0, 0, 200, 100);
  // The four sides lie 20, 180, 30 and 70 away from the point, so the smallest, 20, becomes the
  // radius.
  EXPECT_NEAR((*get<Clipped>(items[0]).contour)[0].x, 40, 1e-3);  // radius 20 around (20, 30)
  items = clip_of({{"clip-path", "circle(10px at center right)"}}, 0, 0, 200, 100);
  EXPECT_NEAR((*get<Clipped>(items[0]).contour)[0].x, 110, 1e-3);  // "right" read vertically: y = 100
  EXPECT_NEAR((*get<Clipped>(items[0]).contour)[0].y, 100, 1e-3);
  // An empty radius is closest-side as well.
  items = clip_of({{"clip-path", "circle()"}}, 0, 0, 100, 60);
  // Half the height, 30, is less than half the width, so the first point is at 50 + 30.
  EXPECT_NEAR((*get<Clipped>(items[0]).contour)[0].x, 80, 1e-3);
}

TEST(ClipStage, Inset) {
  ItemList items = clip_of({{"clip-path", "inset(10px 20px round 5px)"}}, 0, 0, 100, 100);
  ASSERT_EQ(shape(items), "Clipped[]");
  const auto& c = get<Clipped>(items[0]);
  EXPECT_EQ(c.rect, (Rect{20, 10, 60, 80}));
  EXPECT_EQ(c.radius, Radii{});
  EXPECT_FALSE(c.contour.has_value());
  // 60% from every side leaves nothing: the element paints nothing at all.
  StyleSet s;
  s.set(1, {{"clip-path", "inset(60%)"}, {"background-color", "red"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 100, 100), s)), "");
  // set merges into the node's earlier properties, so the red background is still there and the
  // empty result shows that it was suppressed.
  s.set(1, {{"clip-path", "inset(49.8%)"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 100, 100), s)), "");  // 0.4 px is not more than 0.5
  // Three and four words.
  items = clip_of({{"clip-path", "inset(1px 2px 3px)"}}, 0, 0, 100, 100);
  EXPECT_EQ(get<Clipped>(items[0]).rect, (Rect{2, 1, 96, 96}));
  items = clip_of({{"clip-path", "inset(1px 2px 3px 4px)"}}, 0, 0, 100, 100);
  // The words run top, right, bottom, left: width 100 - 4 - 2 = 94, height 100 - 1 - 3 = 96.
  EXPECT_EQ(get<Clipped>(items[0]).rect, (Rect{4, 1, 94, 96}));
  EXPECT_EQ(shape(clip_of({{"clip-path", "inset()"}}, 0, 0, 100, 100)), "");
  EXPECT_EQ(shape(clip_of({{"clip-path", "inset(x)"}}, 0, 0, 100, 100)), "");
}

TEST(ClipStage, LegacyClip) {
  EXPECT_EQ(shape(clip_of({{"clip", "rect(0, 50px, auto, 0)"}}, 0, 0, 100, 80)), "");
  // The numbers are edge positions from the box's top left corner, not insets, and auto as the
  // bottom edge means the box height, 80.
  ItemList items = clip_of({{"clip", "rect(0, 50px, auto, 0)"}, {"position", "absolute"}}, 0, 0, 100, 80);
  ASSERT_EQ(shape(items), "Clipped[]");
  EXPECT_EQ(get<Clipped>(items[0]).rect, (Rect{0, 0, 50, 80}));
  items = clip_of({{"clip", "rect(10px 60px 50px 20px)"}, {"position", "relative"}}, 5, 5, 100, 80);
  // Left 5 + 20, top 5 + 10, width 60 - 20, height 50 - 10. Spaces separate the values as well as
  // commas do.
  EXPECT_EQ(get<Clipped>(items[0]).rect, (Rect{25, 15, 40, 40}));
  EXPECT_EQ(shape(clip_of({{"clip", "rect(1px, 2px, 3px)"}, {"position", "fixed"}}, 0, 0, 100, 80)), "");
  StyleSet s;
  // A readable but empty rectangle hides the element, unlike the three-value one above, which is
  // ignored.
  s.set(1, {{"clip", "rect(0, 0, 0, 0)"}, {"position", "absolute"}, {"background-color", "red"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 100, 100), s)), "");
}

TEST(ClipStage, Overflow) {
  ItemList items = clip_of({{"overflow-x", "hidden"}, {"border-radius", "10px"}}, 0, 0, 100, 50);
  ASSERT_EQ(shape(items), "Clipped[]");
  EXPECT_EQ(get<Clipped>(items[0]).rect, (Rect{0, 0, 100, 50}));
  EXPECT_EQ(get<Clipped>(items[0]).radius, Radii::all(10));
  EXPECT_EQ(shape(clip_of({{"overflow", "visible"}}, 0, 0, 100, 50)), "");
  EXPECT_EQ(shape(clip_of({{"overflow", "visible AUTO"}}, 0, 0, 100, 50)), "Clipped[]");
  // The clip path wins over overflow.
  items = clip_of({{"clip-path", "circle(10px)"}, {"overflow", "hidden"}}, 0, 0, 100, 50);
  ASSERT_EQ(shape(items), "Clipped[]");
  // Both kinds of clip print as Clipped[], so the contour is what tells the shape from the
  // overflow box.
  EXPECT_TRUE(get<Clipped>(items[0]).contour.has_value());
  // An abandoned shape lets overflow decide.
  items = clip_of({{"clip-path", "circle(0)"}, {"overflow", "scroll"}}, 0, 0, 100, 50);
  ASSERT_EQ(shape(items), "Clipped[]");
  EXPECT_FALSE(get<Clipped>(items[0]).contour.has_value());
}
