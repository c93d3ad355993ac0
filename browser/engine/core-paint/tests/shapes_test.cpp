// Rounded rectangles, rings, polygons and shadows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

TEST(RoundRect, SmallUniformRadiusIsAHardRectangle) {
  Framebuffer a(20, 10);
  Framebuffer b(20, 10);
  a.fill_round_rect(BLACK, Radii::all(0.5f), 0.4f, 0.4f, 12.3f, 6.6f);
  b.fill_rect(BLACK, 0.4f, 0.4f, 12.3f, 6.6f);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(px(a, 0, 0), (Px{0, 0, 0, 255}));
  // All eight components <= 0 (not uniform) also falls back.
  Radii neg;
  neg.c[1] = Point{-1, 0};
  Framebuffer c(20, 10);
  c.fill_round_rect(BLACK, neg, 0.4f, 0.4f, 12.3f, 6.6f);
  EXPECT_EQ(c.pixels, b.pixels);
}

TEST(RoundRect, AntiAliasedCornersAndCeiledSpan) {
  Framebuffer f(20, 10);
  f.fill_round_rect(BLACK, Radii::all(0.6f), 0.4f, 0.0f, 10.0f, 5.0f);
  // Columns end at ceil(10.4) = 11: column 10 is painted (straight edge, full).
  EXPECT_EQ(px(f, 10, 2), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 11, 2), WHITE_PX);
  // The corner pixel is only partly covered.
  const Px corner = px(f, 0, 0);
  EXPECT_GT(corner[0], 0);
  EXPECT_LT(corner[0], 255);
}

TEST(RoundRect, StraightEdgesAreNotAntiAliased) {
  Framebuffer f(20, 14);
  f.fill_round_rect(BLACK, Radii::all(4), 0, 0, 20, 10.2f);
  // Row 10 lies in the span (ceil 10.2 = 11) and is full between the corners.
  EXPECT_EQ(px(f, 10, 10), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 10, 11), WHITE_PX);
}

// The span fill gives exactly the per-pixel coverage rules: every pixel of
// the ceiled span blended with its own coverage, for uniform and general
// radii, rectangles partly off the frame, and translucent colours over a
// frame that is not plain white.
TEST(RoundRect, SpansMatchThePerPixelRules) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> pos(-20.0f, 70.0f);
  std::uniform_real_distribution<float> len(0.0f, 60.0f);
  std::uniform_real_distribution<float> rad(-2.0f, 35.0f);
  for (int round = 0; round < 300; ++round) {
    const float x = pos(rng), y = pos(rng), w = len(rng), h = len(rng);
    Radii radii = Radii::all(rad(rng));
    if (round % 2) {
      for (Point& c : radii.c) c = Point{rad(rng), rad(rng)};
    }
    const Color color{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                      std::uint8_t(round % 3 ? 255 : rng() % 256)};
    Framebuffer base(64, 64);
    for (std::size_t i = 0; i < base.pixels.size(); ++i) base.pixels[i] = std::uint8_t(i * 37 + round);
    Framebuffer got = base;
    got.fill_round_rect(color, radii, x, y, w, h);

    Framebuffer want = base;
    const std::optional<float> uni = radii.uniform_circular();
    const float r = uni ? std::max(0.0f, std::min({*uni, w * 0.5f, h * 0.5f})) : 0.0f;
    bool all_zero = true;
    for (const Point& c : radii.c) all_zero = all_zero && c.x <= 0 && c.y <= 0;
    if ((uni && r <= 0.5f) || (!uni && all_zero)) {
      want.fill_rect(color, x, y, w, h);
    } else {
      const int r0 = int(std::max(y, 0.0f)), r1 = int(std::ceil(std::min(y + h, 64.0f)));
      const int c0 = int(std::max(x, 0.0f)), c1 = int(std::ceil(std::min(x + w, 64.0f)));
      for (int yy = r0; yy < r1; ++yy) {
        for (int xx = c0; xx < c1; ++xx) {
          const float px = float(xx) + 0.5f, py = float(yy) + 0.5f;
          float cov = 1.0f;
          if (uni) {
            const bool hb = px < x + r || px > x + w - r;
            const bool vb = py < y + r || py > y + h - r;
            if (hb && vb) {
              const float cx = px < x + r ? x + r : x + w - r;
              const float cy = py < y + r ? y + r : y + h - r;
              cov = std::clamp(r + 0.5f - std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)), 0.0f, 1.0f);
            }
          } else {
            cov = rr_fill_coverage(radii, px, py, x, y, w, h);
          }
          if (cov != 0.0f) want.blend(xx, yy, color, std::uint8_t(std::clamp(cov * 255.0f, 0.0f, 255.0f)));
        }
      }
    }
    ASSERT_EQ(got.pixels, want.pixels) << "round " << round;
  }
}

TEST(RoundRing, NothingForNonPositiveInset) {
  for (float inset : {0.0f, -3.0f, NAN}) {
    Framebuffer f(20, 20);
    f.fill_round_ring(Radii::all(4), BLACK, 0, 0, 20, 20, inset);
    EXPECT_EQ(painted(f), 0u) << inset;
  }
}

// The ring's coverage is clamp(outer - inner) with the general rule on both.
TEST(RoundRing, MatchesOuterMinusInnerCoverage) {
  struct Case {
    float inset;
  };
  for (float inset : {4.0f, 60.0f}) {
    Framebuffer f = Framebuffer::transparent(100, 100);
    const Color c{0, 0, 0, 255};
    f.fill_round_ring(Radii::all(10), c, 0, 0, 100, 100, inset);
    const float iw = std::fmax(100 - 2 * inset, 0.0f);
    const Radii inner = Radii::all(std::fmax(10 - inset, 0.0f));  // 6 for inset 4
    for (std::uint32_t y = 0; y < 100; ++y) {
      for (std::uint32_t x = 0; x < 100; ++x) {
        const float pxc = x + 0.5f;
        const float pyc = y + 0.5f;
        float cov = rr_fill_coverage(Radii::all(10), pxc, pyc, 0, 0, 100, 100);
        if (iw > 0 && pxc >= inset && pxc <= inset + iw && pyc >= inset && pyc <= inset + iw)
          cov -= rr_fill_coverage(inner, pxc, pyc, inset, inset, iw, iw);
        cov = std::fmin(std::fmax(cov, 0.0f), 1.0f);
        const std::uint8_t byte = std::uint8_t(std::fmin(cov * 255.0f, 255.0f));
        const std::uint8_t alpha = cov == 0.0f ? 0 : byte;
        ASSERT_EQ(px(f, x, y)[3], alpha) << inset << " at " << x << "," << y;
      }
    }
  }
}

TEST(Polygon, TriangleCoverage) {
  Framebuffer f(8, 8);
  const std::vector<Point> tri{{0, 0}, {4, 0}, {0, 4}};
  f.fill_polygon(tri, BLACK);
  EXPECT_EQ(px(f, 1, 1), (Px{0, 0, 0, 255}));
  // 6 of 16 samples (the sample on the slanted edge is outside): byte 95.
  EXPECT_EQ(px(f, 3, 0), (Px{160, 160, 160, 255}));
  EXPECT_EQ(px(f, 5, 5), WHITE_PX);
}

TEST(Polygon, DegenerateInputs) {
  Framebuffer f(8, 8);
  f.fill_polygon(std::vector<Point>{}, BLACK);
  f.fill_polygon(std::vector<Point>{{0, 0}, {8, 8}}, BLACK);
  f.fill_polygon(std::vector<Point>{{NAN, NAN}, {NAN, 0}, {0, NAN}}, BLACK);
  EXPECT_EQ(painted(f), 0u);
}

TEST(Polygon, StarLeavesCentreEmpty) {
  std::vector<Point> star;
  for (int k = 0; k < 5; ++k) {
    const double a = -M_PI / 2 + k * 4 * M_PI / 5;  // every second vertex of a pentagon
    star.push_back(Point{float(50 + 45 * std::cos(a)), float(50 + 45 * std::sin(a))});
  }
  Framebuffer f(100, 100);
  f.fill_polygon(star, BLACK);
  EXPECT_EQ(px(f, 50, 50), WHITE_PX);
  EXPECT_EQ(px(f, 50, 10), (Px{0, 0, 0, 255}));  // inside the top point
}

// The sweep over sorted crossings gives exactly what testing every sample
// against every edge gives.
TEST(Polygon, MatchesPerSampleEvenOddRule) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> coord(-5.0f, 45.0f);
  for (int round = 0; round < 120; ++round) {
    std::vector<Point> pts(3 + round % 9 + (round >= 80 ? 20 : 0));
    for (Point& p : pts) p = Point{coord(rng), coord(rng)};
    if (round % 5 == 0) pts[1].y = pts[0].y;  // a horizontal edge
    Framebuffer f = Framebuffer::transparent(40, 40);
    f.fill_polygon(pts, BLACK);
    const std::size_t n = pts.size();
    for (std::uint32_t y = 0; y < 40; ++y) {
      for (std::uint32_t x = 0; x < 40; ++x) {
        int inside = 0;
        for (float b : {0.125f, 0.375f, 0.625f, 0.875f}) {
          for (float a : {0.125f, 0.375f, 0.625f, 0.875f}) {
            const float sx = x + a;
            const float sy = y + b;
            bool in = false;
            for (std::size_t k = 0; k < n; ++k) {
              const Point& pk = pts[k];
              const Point& pp = pts[k == 0 ? n - 1 : k - 1];
              if ((pk.y > sy) != (pp.y > sy) &&
                  sx < (sy - pk.y) * (pp.x - pk.x) / (pp.y - pk.y) + pk.x)
                in = !in;
            }
            inside += in;
          }
        }
        ASSERT_EQ(px(f, x, y)[3], (inside * 255) >> 4) << round << " " << x << "," << y;
      }
    }
  }
}

TEST(BoxShadow, ZeroBlurSquareIsHalfIntensity) {
  Framebuffer f(40, 40);
  f.fill_box_shadow(BLACK, Radii{}, std::nullopt, 10, 10, 20, 20, 0);
  EXPECT_EQ(px(f, 20, 20), (Px{128, 128, 128, 255}));
  EXPECT_EQ(px(f, 10, 10), (Px{128, 128, 128, 255}));
  EXPECT_EQ(px(f, 9, 20), WHITE_PX);  // centre 0.5 outside: d = s, intensity 0
  EXPECT_EQ(px(f, 0, 0), WHITE_PX);
}

TEST(BoxShadow, AlphaAppliedTwice) {
  Framebuffer f(100, 100);
  f.fill_box_shadow(Color{0, 0, 0, 128}, Radii::all(20), std::nullopt, 0, 0, 100, 100, 5);
  // Intensity 1, byte 128, k = 16,384: effective alpha 64.
  EXPECT_EQ(px(f, 50, 50), (Px{191, 191, 191, 255}));
}

TEST(BoxShadow, KnockoutLeavesTheBoxUntouched) {
  Framebuffer f(60, 60);
  const Knockout ko{rect(10, 10, 40, 40), Radii::all(6)};
  f.fill_box_shadow(BLACK, Radii::all(6), ko, 14, 14, 40, 40, 8);
  EXPECT_EQ(px(f, 30, 30), WHITE_PX);
  EXPECT_EQ(px(f, 48, 30), WHITE_PX);
  EXPECT_NE(px(f, 55, 55), WHITE_PX);  // shadow outside the box
  EXPECT_EQ(px(f, 0, 0), WHITE_PX);
}

TEST(BoxShadow, QuadrantFormForUnequalRadii) {
  Radii r;
  r.c[0] = Point{10, 10};
  Framebuffer f = Framebuffer::transparent(60, 60);
  f.fill_box_shadow(BLACK, r, std::nullopt, 10, 10, 40, 40, 4);
  // Deep inside: intensity 1. The rounded corner fades sooner than the square one.
  EXPECT_EQ(px(f, 30, 30)[3], 255);
  EXPECT_LT(px(f, 10, 10)[3], px(f, 49, 49)[3]);
}

TEST(InsetShadow, PaintsTheClipAroundTheBlurredHole) {
  // A hole 10 px in from each side of a 100 px clip, edge not blurred: the
  // ring between them is shadow, the hole untouched.
  Framebuffer f(100, 100);
  f.fill_inset_shadow(BLACK, Radii{}, Knockout{Rect{0, 0, 100, 100}, Radii{}}, 10, 10, 80, 80, 0);
  EXPECT_EQ(px(f, 0, 50), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 9, 50), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 10, 50), WHITE_PX);
  EXPECT_EQ(px(f, 50, 50), WHITE_PX);
  // Blurred over 10 px: half strength at the hole's edge, fading inwards.
  Framebuffer g(100, 100);
  g.fill_inset_shadow(BLACK, Radii{}, Knockout{Rect{0, 0, 100, 100}, Radii{}}, 20, 20, 60, 60, 10);
  EXPECT_EQ(px(g, 5, 50), (Px{0, 0, 0, 255}));
  EXPECT_GT(px(g, 20, 50)[0], 100);
  EXPECT_LT(px(g, 20, 50)[0], 155);
  EXPECT_EQ(px(g, 35, 50), WHITE_PX);
  // Nothing outside the rounded clip.
  Framebuffer h(100, 100);
  h.fill_inset_shadow(BLACK, Radii{}, Knockout{Rect{20, 20, 40, 40}, Radii::all(10)}, 30, 30, 20, 20, 0);
  EXPECT_EQ(px(h, 19, 40), WHITE_PX);
  EXPECT_EQ(px(h, 20, 20), WHITE_PX);  // outside the rounded corner
  EXPECT_EQ(px(h, 20, 40), (Px{0, 0, 0, 255}));
}
