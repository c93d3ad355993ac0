// Frame constructors, the integer blend, rectangle fills, the rounded-rectangle
// coverage rules and the background-image blit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

TEST(Framebuffer, ConstructorsFillWhiteOrTransparent) {
  Framebuffer w(2, 1);
  EXPECT_EQ(w.pixels, std::vector<std::uint8_t>(8, 0xFF));
  EXPECT_EQ(w.width, 2u);
  EXPECT_EQ(w.height, 1u);
  EXPECT_FALSE(w.owners.has_value());
  EXPECT_EQ(w.owner, 0u);
  Framebuffer t = Framebuffer::transparent(2, 1);
  EXPECT_EQ(t.pixels, std::vector<std::uint8_t>(8, 0));
  Framebuffer z(0, 7);
  EXPECT_TRUE(z.pixels.empty());
  EXPECT_EQ(z.height, 7u);
  EXPECT_TRUE(z.consistent());
}

TEST(Framebuffer, OversizedFramesAreRefusedNotWrapped) {
  // 65,536 x 16,384 x 4 = 2^32 bytes: one past the cap; in 32-bit arithmetic
  // this would wrap to 0 bytes.
  EXPECT_FALSE(Framebuffer::fits(65536, 16384));
  EXPECT_TRUE(Framebuffer::fits(65536, 16383));
  EXPECT_FALSE(Framebuffer::try_create(65536, 16384, 0xFF).has_value());
  EXPECT_FALSE(Framebuffer::try_create(0xFFFFFFFFu, 0xFFFFFFFFu, 0).has_value());
  Framebuffer refused(65536, 16384);
  EXPECT_EQ(refused.width, 0u);
  EXPECT_EQ(refused.height, 0u);
  EXPECT_TRUE(refused.pixels.empty());
  Framebuffer refused_t = Framebuffer::transparent(0x40000000u, 4);
  EXPECT_EQ(refused_t.width, 0u);
  // Painting into a refused frame is harmless.
  refused.fill_rect(BLACK, 0, 0, 100, 100);
  refused.blend(0, 0, BLACK, 255);
  const std::vector<DisplayItem> items{solid(0, 0, 10, 10, RED)};
  Framebuffer big = rasterize_with_fonts(items, 0x10000u, 0x10000u, {});
  EXPECT_TRUE(big.pixels.empty());
}

TEST(Framebuffer, InconsistentFrameIsLeftAlone) {
  Framebuffer f(4, 4);
  f.width = 100;  // pixels no longer match
  f.fill_rect(BLACK, 0, 0, 100, 100);
  f.fill_round_rect(BLACK, Radii::all(3), 0, 0, 100, 100);
  f.blend(50, 1, BLACK, 255);
  for (std::uint8_t b : f.pixels) EXPECT_EQ(b, 0xFF);
}

struct BlendCase {
  Px dst;
  Color src;
  std::uint8_t coverage;
  Px expect;
};

TEST(Framebuffer, BlendTable) {
  const BlendCase cases[] = {
      {WHITE_PX, Color{0, 0, 0, 128}, 255, {127, 127, 127, 255}},
      {CLEAR_PX, Color{0, 0, 0, 128}, 255, {0, 0, 0, 128}},  // colour copied, alpha m
      {WHITE_PX, Color{0, 0, 0, 1}, 254, WHITE_PX},            // k = 254: nothing
      {CLEAR_PX, Color{10, 20, 30, 1}, 255, {10, 20, 30, 1}},  // k = 255: m = 1
      {WHITE_PX, Color{0, 0, 0, 1}, 255, {254, 254, 254, 255}},
      {WHITE_PX, Color{0, 0, 0, 255}, 0, WHITE_PX},
      {Px{10, 20, 30, 40}, Color{200, 100, 50, 255}, 255, {200, 100, 50, 255}},
      // k = 100 * 200 = 20,000, m = 78, o = 177 * 40 = 7,080, A' = 78 + 27 = 105
      {Px{10, 20, 30, 40}, Color{200, 100, 50, 200}, 100, {151, 79, 45, 105}},
  };
  for (const BlendCase& c : cases) {
    Framebuffer f = Framebuffer::transparent(1, 1);
    std::copy(c.dst.begin(), c.dst.end(), f.pixels.begin());
    f.blend(0, 0, c.src, c.coverage);
    EXPECT_EQ(px(f, 0, 0), c.expect) << int(c.src.a) << " cov " << int(c.coverage);
  }
}

// The blend's shortcuts (full source alpha, transparent or opaque backdrop)
// agree with the general formula everywhere.
TEST(Framebuffer, BlendMatchesTheFormulaExhaustively) {
  auto reference = [](Px d, Color c, std::uint32_t cov) {
    const std::uint32_t k = cov * c.a;
    if (k < 255) return d;
    const std::uint32_t m = k / 255, o = (255 - m) * d[3], a2 = m + o / 255;
    const std::uint32_t s[3] = {c.r, c.g, c.b};
    Px out;
    for (int i = 0; i < 3; ++i) out[i] = std::uint8_t(std::min<std::uint32_t>(255, (s[i] * m + (o * d[i]) / 255) / a2));
    out[3] = std::uint8_t(a2);
    return out;
  };
  Framebuffer f = Framebuffer::transparent(1, 1);
  for (std::uint32_t cov = 0; cov < 256; ++cov) {
    for (std::uint8_t a : {0, 1, 2, 12, 13, 100, 127, 128, 200, 254, 255}) {
      for (std::uint32_t da = 0; da < 256; da += (da < 4 || da > 250) ? 1 : 7) {
        const Px d{200, 17, 90, std::uint8_t(da)};
        const Color c{3, 250, 128, a};
        std::copy(d.begin(), d.end(), f.pixels.begin());
        f.blend(0, 0, c, std::uint8_t(cov));
        ASSERT_EQ(px(f, 0, 0), reference(d, c, cov)) << cov << " " << int(a) << " " << da;
      }
    }
  }
}

// fill_rect blends runs four pixels at a time where the frame is opaque: the
// result equals blending each pixel on its own, for every alpha, over rows
// that mix opaque, translucent and transparent pixels, with and without an
// owner map.
TEST(FillRect, RunsEqualPerPixelBlends) {
  for (int with_owners = 0; with_owners < 2; ++with_owners) {
    for (std::uint32_t a = 0; a < 256; ++a) {
      const Color c{200, std::uint8_t(a * 7), 13, std::uint8_t(a)};
      Framebuffer base(23, 3);
      for (std::size_t i = 0; i < base.pixels.size(); ++i) base.pixels[i] = std::uint8_t(i * 53 + a);
      for (std::uint32_t x = 0; x < 23; ++x) {
        // Row 0 opaque throughout, row 1 opaque but for a few pixels, row 2 as made.
        base.pixels[base.index(x, 0) + 3] = 255;
        if (x % 7 != 3) base.pixels[base.index(x, 1) + 3] = 255;
      }
      if (with_owners) base.owners = std::vector<std::uint32_t>(23 * 3, 1);
      base.owner = 9;
      Framebuffer got = base;
      got.fill_rect(c, 1, 0, 21, 3);
      Framebuffer want = base;
      for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 1; x < 22; ++x) want.blend(x, y, c, 255);
      ASSERT_EQ(got.pixels, want.pixels) << a;
      ASSERT_EQ(got.owners, want.owners) << a;
    }
  }
}

TEST(Framebuffer, BlendOutsideFrameDoesNothing) {
  Framebuffer f(2, 2);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT32_MIN, INT32_MAX}}) {
    f.blend(x, y, BLACK, 255);
  }
  EXPECT_EQ(painted(f), 0u);
}

TEST(Framebuffer, OwnerRecordedFromAlpha13) {
  Framebuffer f(2, 1);
  f.owners = std::vector<std::uint32_t>(2, 0);
  f.owner = 7;
  f.blend(0, 0, Color{0, 0, 0, 13}, 255);
  f.blend(1, 0, Color{0, 0, 0, 12}, 255);
  EXPECT_EQ((*f.owners)[0], 7u);
  EXPECT_EQ((*f.owners)[1], 0u);
  // fill_rect applies the same rule through its spans.
  f.owner = 9;
  f.fill_rect(Color{0, 0, 0, 13}, 0, 0, 2, 1);
  EXPECT_EQ((*f.owners)[1], 9u);
}

TEST(FillRect, SpansTruncateAndClamp) {
  struct Case {
    float x, y, w, h;
    int expect_cols;  // painted columns in row 0 starting at column 0 (0: nothing)
  };
  const Case cases[] = {
      {-5, 0, 10, 1, 5},   // columns 0..4
      {0, 0, -3, 1, 0},    // negative width
      {-20, 0, 10, 1, 0},  // left of the frame
      {0.5f, 0, 10, 1, 10},
      {0, 0, 100, 1, 16},  // clamped to the frame
      {0, 0, NAN, 1, 16},  // min(NaN, width) is the width
  };
  for (const Case& c : cases) {
    Framebuffer f(16, 2);
    f.fill_rect(BLACK, c.x, c.y, c.w, c.h);
    int n = 0;
    for (std::uint32_t x = 0; x < 16; ++x) n += px(f, x, 0)[0] == 0;
    EXPECT_EQ(n, c.expect_cols) << c.x << " " << c.w;
    if (c.expect_cols) {
      EXPECT_EQ(px(f, 0, 0)[0], 0);
    }
    EXPECT_EQ(px(f, 0, 1), WHITE_PX);  // row 1 never painted (h = 1)
  }
  // x = 0.5 to 10.5 covers columns 0..9 fully, no anti-aliasing.
  Framebuffer f(16, 1);
  f.fill_rect(BLACK, 0.5f, 0, 10, 1);
  EXPECT_EQ(px(f, 9, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(f, 10, 0), WHITE_PX);
  // Alpha 0 paints nothing.
  f.fill_rect(Color{0, 0, 0, 0}, 10, 0, 5, 1);
  EXPECT_EQ(px(f, 12, 0), WHITE_PX);
}

TEST(Coverage, GeneralRule) {
  const Radii r = Radii::all(10);
  EXPECT_EQ(rr_fill_coverage(r, 50.5f, 0.5f, 0, 0, 100, 100), 1.0f);  // straight edge
  EXPECT_EQ(rr_fill_coverage(Radii{}, 0.5f, 0.5f, 0, 0, 100, 100), 1.0f);
  EXPECT_EQ(rr_fill_coverage(Radii{}, -50.5f, -3.f, 0, 0, 100, 100), 1.0f);  // outside: still 1
  // A point exactly on the corner circle (3-4-5 triangle) is half covered.
  Radii five = Radii::all(5);
  EXPECT_NEAR(rr_fill_coverage(five, 2.0f, 1.0f, 0, 0, 100, 100), 0.5f, 1e-5f);
  // The corner's centre is fully covered; far into the corner nothing.
  EXPECT_EQ(rr_fill_coverage(five, 5.0f - 1e-3f, 5.0f - 1e-3f, 0, 0, 100, 100), 1.0f);
  EXPECT_EQ(rr_fill_coverage(five, 0.2f, 0.2f, 0, 0, 100, 100), 0.0f);
  // An elliptical (10, 5) top-left corner alone takes the general rule.
  Radii ell;
  ell.c[0] = Point{10, 5};
  EXPECT_NEAR(rr_fill_coverage(ell, 4.0f, 1.0f, 0, 0, 100, 100), 0.5f, 1e-5f);
  // Negative and NaN components count as 0.
  Radii bad = Radii::all(-4);
  bad.c[1] = Point{NAN, NAN};
  EXPECT_EQ(rr_fill_coverage(bad, 0.5f, 0.5f, 0, 0, 100, 100), 1.0f);
}

TEST(Coverage, OverlappingRadiiScaleDown) {
  // 60 on every corner of a 100 x 100 box scales by 100 / 120 to 50.
  const Radii big = Radii::all(60);
  const Radii fifty = Radii::all(50);
  for (float y = 0.5f; y < 100; y += 7) {
    for (float x = 0.5f; x < 100; x += 3) {
      EXPECT_FLOAT_EQ(rr_fill_coverage(big, x, y, 0, 0, 100, 100),
                      rr_fill_coverage(fifty, x, y, 0, 0, 100, 100));
    }
  }
}

TEST(BlitBackground, RepeatAndPosition) {
  // A 10 x 1 image whose red channel is the column index.
  std::vector<std::uint8_t> img;
  for (int i = 0; i < 10; ++i) img.insert(img.end(), {std::uint8_t(i), 0, 0, 255});
  const auto tiles = [&](bool rep_x) {
    return BgImage{rect(0, 0, 20, 1),
                   10,
                   1,
                   std::make_shared<const std::vector<std::uint8_t>>(img),
                   Radii{},
                   10,
                   1,
                   -3,
                   0,
                   rep_x,
                   true};
  };
  Framebuffer rep(20, 1);
  rep.blit_background(tiles(true));
  EXPECT_EQ(px(rep, 0, 0)[0], 3);
  EXPECT_EQ(px(rep, 6, 0)[0], 9);
  EXPECT_EQ(px(rep, 7, 0)[0], 0);
  EXPECT_EQ(px(rep, 17, 0)[0], 0);
  Framebuffer once(20, 1);
  once.blit_background(tiles(false));
  for (int c = 0; c < 7; ++c) EXPECT_EQ(px(once, c, 0), (Px{std::uint8_t(c + 3), 0, 0, 255}));
  for (int c = 7; c < 20; ++c) EXPECT_EQ(px(once, c, 0), WHITE_PX) << c;
}

TEST(BlitBackground, DegenerateInputsPaintNothing) {
  std::vector<std::uint8_t> img(16, 0);  // 2 x 2 black, alpha 0 except where set
  for (int i = 3; i < 16; i += 4) img[i] = 255;
  struct Case {
    std::uint32_t iw, ih;
    float tw, th, rw, rh;
    std::size_t bytes;
  };
  const Case cases[] = {
      {0, 2, 4, 4, 8, 8, 16}, {2, 2, 0.5f, 4, 8, 8, 16}, {2, 2, 4, 4, 0.5f, 8, 16},
      {2, 2, 4, 4, 8, 8, 0},  // too few bytes: every texel skipped
  };
  for (const Case& c : cases) {
    Framebuffer f(8, 8);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(img.begin(), img.begin() + c.bytes);
    f.blit_background(BgImage{rect(0, 0, c.rw, c.rh), c.iw, c.ih, bytes, Radii{}, c.tw, c.th, 0, 0, true, true});
    EXPECT_EQ(painted(f), 0u);
  }
  // Texel alpha enters the coverage: a half-transparent texel blends half.
  std::vector<std::uint8_t> half{0, 0, 0, 128};
  Framebuffer f(1, 1);
  f.blit_background(BgImage{rect(0, 0, 1, 1), 1, 1, std::make_shared<const std::vector<std::uint8_t>>(half), Radii{}, 1,
                            1, 0, 0, false, false});
  EXPECT_EQ(px(f, 0, 0), (Px{127, 127, 127, 255}));
}

TEST(BlitBackground, RoundedClip) {
  std::vector<std::uint8_t> img{0, 0, 0, 255};
  Framebuffer f(20, 20);
  f.blit_background(BgImage{rect(0, 0, 20, 20), 1, 1, std::make_shared<const std::vector<std::uint8_t>>(img),
                            Radii::all(8), 1, 1, 0, 0, true, true});
  EXPECT_EQ(px(f, 0, 0), WHITE_PX);                  // corner cut away
  EXPECT_EQ(px(f, 10, 0), (Px{0, 0, 0, 255}));       // edge middle full
  EXPECT_EQ(px(f, 10, 10), (Px{0, 0, 0, 255}));
}
