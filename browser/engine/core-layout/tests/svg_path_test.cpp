#include <gtest/gtest.h>

#include <cmath>

#include "svg_test_util.h"

using namespace core_layout::svg;

namespace {

void expect_pt(const Point& p, float x, float y, float tol = 1e-4f) {
  EXPECT_NEAR(p.first, x, tol);
  EXPECT_NEAR(p.second, y, tol);
}

}  // namespace

TEST(SvgPath, LinesAndClose) {
  auto r = parse_path_flags("M0 0 L10 0 L10 10 Z");
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(r.contours[0], (Contour{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
  EXPECT_EQ(r.closed, (std::vector<bool>{true}));

  r = parse_path_flags("M0 0 10 0 10 10");
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(r.contours[0].size(), 3u);
  EXPECT_EQ(r.closed, (std::vector<bool>{false}));

  EXPECT_TRUE(parse_path_flags("M5 5").contours.empty());
  r = parse_path_flags("M0 0 M5 5 L10 10");
  ASSERT_EQ(r.contours.size(), 2u);
  EXPECT_EQ(r.contours[0], (Contour{{0, 0}}));
  EXPECT_EQ(r.contours[1], (Contour{{5, 5}, {10, 10}}));
  EXPECT_TRUE(parse_path_flags("").contours.empty());
}

TEST(SvgPath, RelativeCommands) {
  auto r = parse_path_flags("m1 1 l2 0 h3 v4 z l1 1 l1 0");
  ASSERT_EQ(r.contours.size(), 2u);
  EXPECT_EQ(r.contours[0], (Contour{{1, 1}, {3, 1}, {6, 1}, {6, 5}, {1, 1}}));
  // After z without m the new contour starts with its own end point only.
  EXPECT_EQ(r.contours[1], (Contour{{2, 2}, {3, 2}}));
  EXPECT_EQ(r.closed, (std::vector<bool>{true, false}));
  // A lone point after z is not a contour.
  EXPECT_EQ(parse_path_flags("m1 1 l2 0 h3 v4 z l1 1").contours.size(), 1u);
  // Implicit line-tos after m are relative.
  r = parse_path_flags("m1 1 2 2 3 3");
  EXPECT_EQ(r.contours[0], (Contour{{1, 1}, {3, 3}, {6, 6}}));
  r = parse_path_flags("M1 1 H5 V5 H1 Z");
  EXPECT_EQ(r.contours[0], (Contour{{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}}));
}

TEST(SvgPath, Curves) {
  auto r = parse_path_flags("M0 0 C0 10 10 10 10 0");
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(r.contours[0].size(), 19u);
  expect_pt(r.contours[0][9], 5, 7.5f);
  expect_pt(r.contours[0].back(), 10, 0);
  r = parse_path_flags("M0 0 Q5 10 10 0");
  EXPECT_EQ(r.contours[0].size(), 15u);
  expect_pt(r.contours[0][7], 5, 5);
  // S reflects the previous cubic control point about the current point.
  auto s = parse_path_flags("M0 0 C0 10 10 10 10 0 S20 -10 20 0");
  auto c = parse_path_flags("M0 0 C0 10 10 10 10 0 C10 -10 20 -10 20 0");
  EXPECT_EQ(s.contours, c.contours);
  // S after a non-cubic uses the current point.
  s = parse_path_flags("M0 0 L10 0 S20 10 20 0");
  c = parse_path_flags("M0 0 L10 0 C10 0 20 10 20 0");
  EXPECT_EQ(s.contours, c.contours);
  // T reflects the previous quadratic control point.
  auto t = parse_path_flags("M0 0 Q5 10 10 0 T20 0");
  auto q = parse_path_flags("M0 0 Q5 10 10 0 Q15 -10 20 0");
  EXPECT_EQ(t.contours, q.contours);
  // Too few numbers: C draws nothing.
  r = parse_path_flags("M0 0 L1 1 C1 2 3");
  EXPECT_EQ(r.contours[0].size(), 2u);
}

TEST(SvgPath, Arcs) {
  auto r = parse_path_flags("M0 0 A10 10 0 0 1 20 0");
  ASSERT_EQ(r.contours.size(), 1u);
  EXPECT_EQ(r.contours[0].size(), 17u);  // 16 segments for a half circle
  expect_pt(r.contours[0].back(), 20, 0, 1e-3f);
  expect_pt(r.contours[0][8], 10, -10, 1e-3f);  // sweep 1 goes through the top (y down)
  // A small arc still gets 2 segments.
  r = parse_path_flags("M0 0 A100 100 0 0 1 10 0");
  EXPECT_EQ(r.contours[0].size(), 3u);
  // rx 0: a straight line; end equal to the current point: appended once.
  r = parse_path_flags("M0 0 A0 10 0 0 1 20 0");
  EXPECT_EQ(r.contours[0], (Contour{{0, 0}, {20, 0}}));
  r = parse_path_flags("M5 5 A10 10 0 0 1 5 5 L6 6");
  EXPECT_EQ(r.contours[0], (Contour{{5, 5}, {5, 5}, {6, 6}}));
  // Flag shortcut: "1120" reads large-arc 1, sweep 1, then 20.
  auto a = parse_path_flags("M0 0 a10 10 0 1120 20");
  auto b = parse_path_flags("M0 0 a10 10 0 1 1 20 20");
  EXPECT_EQ(a.contours, b.contours);
  expect_pt(a.contours[0].back(), 20, 20, 1e-3f);
  a = parse_path_flags("M0 0 a10 10 0 0110 10");
  b = parse_path_flags("M0 0 a10 10 0 0 1 10 10");
  EXPECT_EQ(a.contours, b.contours);
  // Radii too small are scaled up; a full sweep of large-arc stays within 64 segments.
  r = parse_path_flags("M0 0 A1 1 0 1 0 100 0");
  expect_pt(r.contours[0].back(), 100, 0, 1e-2f);
  EXPECT_LE(r.contours[0].size(), 65u);
}

TEST(SvgPath, TokenizerAndRecovery) {
  // .5.5 is two numbers, 1-2 is two numbers.
  auto r = parse_path_flags("M.5.5L1-2");
  EXPECT_EQ(r.contours[0], (Contour{{0.5f, 0.5f}, {1, -2}}));
  // L borrows the numbers after Z; the Z is lost.
  r = parse_path_flags("M0 0 L Z 10 10");
  EXPECT_EQ(r.contours[0], (Contour{{0, 0}, {10, 10}}));
  EXPECT_EQ(r.closed, (std::vector<bool>{false}));
  // Numbers before the first command and unknown letters are skipped.
  r = parse_path_flags("5 5 M0 0 X 7 L1 1");
  EXPECT_EQ(r.contours[0], (Contour{{0, 0}, {1, 1}}));
  // Unconvertible texts vanish: "1e" and a lone sign.
  r = parse_path_flags("M0 0 L1e 5 - 2 3");
  EXPECT_EQ(r.contours[0], (Contour{{0, 0}, {5, 2}}));
  r = parse_path_flags("M0,0L1E1,2e-1");
  EXPECT_EQ(r.contours[0], (Contour{{0, 0}, {10, 0.2f}}));
  // Long runs of commands without numbers finish; the last C finds its six
  // numbers and draws 18 points from (0, 0).
  std::string junk(100000, 'C');
  junk += "1 2 3 4 5 6";
  auto j = parse_path_flags(junk);
  ASSERT_EQ(j.contours.size(), 1u);
  EXPECT_EQ(j.contours[0].size(), 18u);
}

TEST(SvgPath, ShapeContours) {
  Contour e = ellipse_contour(10, 20, 5, 3);
  ASSERT_EQ(e.size(), 64u);
  expect_pt(e[0], 15, 20);
  expect_pt(e[16], 10, 23);  // clockwise on screen: a quarter turn is at the bottom
  Contour rr = rounded_rect_contour(0, 0, 20, 10, 4, 2);
  ASSERT_EQ(rr.size(), 36u);
  expect_pt(rr[0], 16, 0);
  expect_pt(rr[8], 20, 2);
  expect_pt(rr[9], 20, 8);
  expect_pt(rr[35], 4, 0);
}

TEST(SvgPath, NumberReaders) {
  EXPECT_EQ(parse_number(" 5pxpx "), 5.0f);
  EXPECT_EQ(parse_number("50%"), std::nullopt);
  EXPECT_EQ(parse_number("10em"), std::nullopt);
  EXPECT_EQ(number_list("1,2 3\t4,,x 10-5 -6"), (std::vector<float>{1, 2, 3, 4, -6}));
  auto doc = svg_test::parse("<svg><rect id=a x='7px' y=bad /></svg>");
  auto a = svg_test::by_id(doc, "a");
  EXPECT_EQ(number_attr(doc, a, "x"), 7.0f);
  EXPECT_EQ(number_attr(doc, a, "y"), 0.0f);
  EXPECT_EQ(number_attr(doc, a, "z"), 0.0f);
}
