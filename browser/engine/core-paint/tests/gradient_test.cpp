// Gradient colour lookup and the three gradient fills.
#include <gtest/gtest.h>

#include <cmath>

#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

TEST(GradientColorAt, Table) {
  const Stops rb{{0, RED}, {1, BLUE}};
  const Stops clear_white{{0, Color{0, 0, 0, 0}}, {1, WHITE}};
  const Color k1{10, 10, 10, 255}, k2{20, 20, 20, 255}, k3{200, 200, 200, 255}, k4{250, 250, 250, 255};
  const Stops hard{{0, k1}, {0.5f, k2}, {0.5f, k3}, {1, k4}};
  struct Case {
    const Stops* stops;
    float t;
    Color expect;
  };
  const Case cases[] = {
      {&rb, 0.5f, Color{127, 0, 127, 255}},  // 127.5 truncates
      {&rb, -1.0f, RED},
      {&rb, 2.0f, BLUE},
      {&rb, NAN, BLUE},
      {&clear_white, 0.5f, Color{255, 255, 255, 127}},  // premultiplied: not a grey
      {&clear_white, 0.001f, Color{0, 0, 0, 0}},        // alpha <= 0.5
      {&hard, 0.5f, k2},
      {&hard, 0.75f, Color{225, 225, 225, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(gradient_color_at(*c.stops, c.t), c.expect) << c.t;
  // Just above 0.5 the colour starts from k3.
  EXPECT_GE(gradient_color_at(hard, 0.5001f).r, 200);
  // Unordered positions: the first qualifying pair, else the last colour.
  const Stops unordered{{0.8f, RED}, {0.2f, GREEN}, {1.0f, BLUE}};
  EXPECT_EQ(gradient_color_at(unordered, 0.5f), RED);  // t <= the first position
  EXPECT_EQ(gradient_color_at(unordered, 0.9f), (Color{0, 31, 223, 255}));
  Framebuffer uf = Framebuffer::transparent(1, 1);
  uf.fill_linear_gradient(unordered, Radii{}, -8.5f, 0, 10, 1, 90);  // t = 0.9 at x = 0.5
  EXPECT_EQ(px(uf, 0, 0), (Px{0, 31, 223, 255}));
  // Near-equal positions use f = 0.
  const Stops tight{{0.3f, RED}, {0.3000001f, BLUE}, {1, GREEN}};
  EXPECT_EQ(gradient_color_at(tight, 0.30000005f), RED);
}

// Fills use a sorted fast path; it must agree with the plain lookup.
TEST(GradientColorAt, FillsAgreeWithLookupOnLongRepeatedLists) {
  Stops stops;
  for (int k = -3; k < 2000; ++k) {
    stops.push_back({k * 0.0005f, RED});
    stops.push_back({k * 0.0005f + 0.0002f, Color{0, 0, 255, 128}});
    stops.push_back({k * 0.0005f + 0.0002f, GREEN});
  }
  Framebuffer f = Framebuffer::transparent(257, 3);
  f.fill_linear_gradient(stops, Radii{}, 0, 0, 257, 3, 90);
  const float th = 90 * 0.017453292f;
  const float sn = std::sin(th), cs = std::cos(th);
  const float p[4] = {0 * sn - 0 * cs, 257 * sn - 0 * cs, 0 * sn - 3 * cs, 257 * sn - 3 * cs};
  const float lo = std::fmin(std::fmin(p[0], p[1]), std::fmin(p[2], p[3]));
  const float hi = std::fmax(std::fmax(p[0], p[1]), std::fmax(p[2], p[3]));
  const float span = std::fmax(hi - lo, 0.001f);
  for (std::uint32_t x = 0; x < 257; ++x) {
    const float pxc = x + 0.5f, pyc = 1.5f;
    float t = (pxc * sn - pyc * cs - lo) / span;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const Color c = gradient_color_at(stops, t);
    Framebuffer one = Framebuffer::transparent(1, 1);
    one.blend(0, 0, c, 255);
    ASSERT_EQ(px(f, x, 1), px(one, 0, 0)) << x;
  }
  // The mask path uses the same lookup.
  const std::vector<DisplayItem> mask_items{Masked{{solid(0, 0, 64, 1, BLACK)}, rect(0, 0, 64, 1),
                                                   MaskGradient{MaskGradient::Linear{90, stops}}}};
  Framebuffer m = rasterize_transparent(mask_items, 64, 1, {});
  EXPECT_GT(painted(m, CLEAR_PX), 0u);
}

TEST(LinearGradient, ParameterAlongTheAngle) {
  // Black to white, so the red channel reads t * 255 (truncated).
  const Stops bw{{0, BLACK}, {1, WHITE}};
  Framebuffer f = Framebuffer::transparent(100, 100);
  f.fill_linear_gradient(bw, Radii{}, 0, 0, 100, 100, 90);
  EXPECT_EQ(px(f, 0, 50)[0], 1);     // t = 0.005
  EXPECT_EQ(px(f, 99, 50)[0], 253);  // t = 0.995
  Framebuffer up = Framebuffer::transparent(100, 100);
  up.fill_linear_gradient(bw, Radii{}, 0, 0, 100, 100, 0);
  EXPECT_LE(px(up, 50, 99)[0], 2);    // bottom row: t near 0
  EXPECT_GE(px(up, 50, 0)[0], 252);   // top row: t near 1
  Framebuffer diag = Framebuffer::transparent(100, 100);
  diag.fill_linear_gradient(bw, Radii{}, 0, 0, 100, 100, 45);
  EXPECT_LE(px(diag, 0, 99)[0], 2);   // bottom-left
  EXPECT_GE(px(diag, 99, 0)[0], 252); // top-right
}

TEST(RadialGradient, EllipseReachesTheSides) {
  const Stops s{{0, BLACK}, {1, WHITE}};
  Framebuffer f = Framebuffer::transparent(100, 50);
  f.fill_radial_gradient(RadialGradient{Rect{0, 0, 100, 50}, s, Radii{}, {0.5f, 0.5f}, {0.5f, 0.5f}});
  EXPECT_EQ(px(f, 50, 25)[0], 5);     // t = 0.022 near the centre
  EXPECT_GE(px(f, 99, 25)[0], 250);  // middle of the right side
  EXPECT_GE(px(f, 50, 49)[0], 245);
  EXPECT_EQ(px(f, 0, 0)[0], 255);    // beyond: the last colour
  EXPECT_EQ(px(f, 99, 49)[0], 255);
}

TEST(ConicGradient, StartAngle) {
  const Stops s{{0, BLACK}, {1, WHITE}};
  Framebuffer f = Framebuffer::transparent(101, 101);
  f.fill_conic_gradient(ConicGradient{Rect{0, 0, 101, 101}, 90, s, Radii{}, {0.5f, 0.5f}});
  // Centre at (50.5, 50.5): the pixel right of it is at t = 0, below at 0.25.
  EXPECT_LE(px(f, 100, 50)[0], 1);
  EXPECT_NEAR(px(f, 50, 100)[0], 63, 1);
  EXPECT_NEAR(px(f, 0, 50)[0], 127, 1);
}

TEST(Gradients, EmptyStopsLeaveTheFrame) {
  Framebuffer f(10, 10);
  f.fill_linear_gradient({}, Radii{}, 0, 0, 10, 10, 0);
  f.fill_radial_gradient(RadialGradient{Rect{0, 0, 10, 10}, {}, Radii{}, {0.5f, 0.5f}, {0.5f, 0.5f}});
  f.fill_conic_gradient(ConicGradient{Rect{0, 0, 10, 10}, 0, {}, Radii{}, {0.5f, 0.5f}});
  EXPECT_EQ(painted(f), 0u);
}

TEST(Gradients, UniformZeroRadiusClip) {
  // Uniform radius 0 at x = 10.7: column 10 (centre 10.5) is painted fully
  // except in the corner pixels; the last column is ceil(x + w) - 1.
  const Stops s{{0, BLACK}, {1, BLACK}};
  Framebuffer f = Framebuffer::transparent(40, 10);
  f.fill_linear_gradient(s, Radii{}, 10.7f, 0.7f, 10, 5, 90);
  EXPECT_EQ(px(f, 10, 3)[3], 255);
  EXPECT_LT(px(f, 10, 0)[3], 255);  // corner pixel: partial coverage
  EXPECT_EQ(px(f, 20, 3)[3], 255);  // ceil(20.7) - 1 = 20
  EXPECT_EQ(px(f, 21, 3)[3], 0);
  EXPECT_EQ(px(f, 9, 3)[3], 0);
}
