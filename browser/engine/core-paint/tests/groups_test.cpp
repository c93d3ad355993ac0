// Filter groups, drop shadows, backdrop filters, blend groups and the colour
// operations behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "paint_test_util.h"

using namespace core_paint;
using namespace core_paint::raster;
using namespace paint_test;

namespace {
using K = FilterOp::Kind;

// Copies the four raw bytes into a 1 x 1 frame and reads them back after color_filter, with no
// compositing in between, so the expected values are the filter's own output. The tag is a plain
// integer, which lets a test pass a kind by number.
Px filtered_pixel(Px in, std::uint32_t tag, float amount) {
  Framebuffer f = Framebuffer::transparent(1, 1);
  std::copy(in.begin(), in.end(), f.pixels.begin());
  color_filter(f, tag, amount);
  return px(f, 0, 0);
}
}  // namespace

TEST(ColorFilter, Table) {
  struct Case {
    Px in;
    K kind;
    float amount;
    Px expect;
  };
  // Grayscale and zero saturation weigh red by about 0.2126, so 255 gives 54. Sepia on grey 100
  // sums its red weights, 0.393 + 0.769 + 0.189 = 1.351, giving 135. Opacity scales alpha and
  // leaves the colour bytes alone. Blur and DropShadow need neighbouring pixels, so here they must
  // pass the pixel through.
  const Case cases[] = {
      {{10, 200, 30, 77}, K::Contrast, 0, {128, 128, 128, 77}},
      {{0, 100, 255, 255}, K::Invert, 1, {255, 155, 0, 255}},
      {{255, 0, 0, 255}, K::Grayscale, 1, {54, 54, 54, 255}},
      {{255, 0, 0, 255}, K::Grayscale, 0, {255, 0, 0, 255}},
      {{100, 50, 200, 255}, K::Brightness, 2, {200, 100, 255, 255}},
      {{100, 50, 200, 255}, K::Brightness, 0, {0, 0, 0, 255}},
      {{255, 0, 0, 255}, K::Saturate, 0, {54, 54, 54, 255}},
      {{255, 0, 0, 255}, K::Saturate, 2, {255, 0, 0, 255}},  // clamped
      {{100, 100, 100, 255}, K::Sepia, 1, {135, 120, 93, 255}},
      {{1, 2, 3, 200}, K::Opacity, 0.5f, {1, 2, 3, 100}},
      {{1, 2, 3, 200}, K::Blur, 5, {1, 2, 3, 200}},
      {{1, 2, 3, 200}, K::DropShadow, 5, {1, 2, 3, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filtered_pixel(c.in, static_cast<std::uint32_t>(c.kind), c.amount), c.expect)
        << static_cast<int>(c.kind);
  }
  // A turn by 0 degrees should change nothing; red may land one step low at 254 through rounding,
  // but green must stay at 0.
  const Px h0 = filtered_pixel({255, 0, 0, 255}, 8, 0);
  EXPECT_GE(h0[0], 254);
  EXPECT_EQ(h0[1], 0);
  // Hue rotation by 180 degrees turns red towards cyan.
  const Px h = filtered_pixel({255, 0, 0, 255}, 8, 180);
  // By the usual hue matrix red becomes 0.213 - 0.787, which clamps to 0, while green and blue
  // become 0.213 + 0.213 = 0.426, about 108. The loose bounds leave room for rounding.
  EXPECT_LT(h[0], 60);
  EXPECT_GT(h[1], 100);
  EXPECT_GT(h[2], 100);
  // A frame without pixels must simply return; finishing is the whole check.
  Framebuffer empty(0, 0);
  color_filter(empty, 1, 1);
}

TEST(BlendChannel, Modes) {
  using B = BlendMode;
  // The arguments are backdrop first, then source. The order matters for the lopsided modes:
  // Overlay picks its branch by the backdrop, HardLight by the source.
  EXPECT_FLOAT_EQ(blend_channel(B::Multiply, 0.5f, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(blend_channel(B::Screen, 0.5f, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(blend_channel(B::Overlay, 0.25f, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(blend_channel(B::Overlay, 0.75f, 0.5f), 0.75f);
  // A NaN operand must give way to the other one, as with std::fmin. A minimum written with a bare
  // comparison can return the NaN, depending on argument order.
  EXPECT_FLOAT_EQ(blend_channel(B::Darken, NAN, 0.3f), 0.3f);
  EXPECT_FLOAT_EQ(blend_channel(B::Lighten, NAN, 0.3f), 0.3f);
  // A source of 1 makes the divisor 1 - 1 = 0, so a backdrop of 0 has to be decided before
  // dividing. Otherwise 0.25 / (1 - 0.5) = 0.5.
  EXPECT_FLOAT_EQ(blend_channel(B::ColorDodge, 0, 1), 0);
  EXPECT_FLOAT_EQ(blend_channel(B::ColorDodge, 0.5f, 1), 1);
  EXPECT_FLOAT_EQ(blend_channel(B::ColorDodge, 0.25f, 0.5f), 0.5f);
  // Mirror image of the dodge: a backdrop of 1 wins over the zero divisor, and the ordinary case
  // is 1 - (1 - 0.75) / 0.5 = 0.5.
  EXPECT_FLOAT_EQ(blend_channel(B::ColorBurn, 1, 0), 1);
  EXPECT_FLOAT_EQ(blend_channel(B::ColorBurn, 0.5f, 0), 0);
  EXPECT_FLOAT_EQ(blend_channel(B::ColorBurn, 0.75f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(blend_channel(B::HardLight, 0.5f, 0.25f), 0.25f);
  // The darkening branch: 0.25 - (1 - 2 * 0.25) * 0.25 * 0.75 = 0.15625.
  EXPECT_FLOAT_EQ(blend_channel(B::SoftLight, 0.25f, 0.25f), 0.15625f);
  EXPECT_FLOAT_EQ(blend_channel(B::SoftLight, 0.25f, 1.0f), 0.5f);  // D(0.25) = 0.5
  EXPECT_FLOAT_EQ(blend_channel(B::SoftLight, 0.64f, 1.0f), 0.8f);  // sqrt
  EXPECT_FLOAT_EQ(blend_channel(B::Difference, 0.2f, 0.7f), 0.5f);
  EXPECT_FLOAT_EQ(blend_channel(B::Exclusion, 0.5f, 0.5f), 0.5f);
}

TEST(Filtered, ColourOps) {
  Framebuffer dark = paint(10, 10, {Filtered{{solid(2, 2, 4, 4, RED), solid(6, 2, 2, 2, Color{255, 0, 0, 128})},
                                             {FilterOp::of(K::Brightness, 0)}}});
  EXPECT_EQ(px(dark, 3, 3), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(dark, 6, 2), (Px{127, 127, 127, 255}));  // black with its own alpha
  EXPECT_EQ(px(dark, 0, 0), WHITE_PX);
  Framebuffer half = paint(10, 10, {Filtered{{solid(2, 2, 4, 4, RED)}, {FilterOp::of(K::Opacity, 0.5f)}}});
  // Half of 255 is cut to alpha 127, so white shows through as 255 - 127 = 128. The item with
  // alpha 128 above leaves 127 instead.
  EXPECT_EQ(px(half, 3, 3), (Px{255, 128, 128, 255}));
}

TEST(Filtered, ZeroBlurIsAPlainLayer) {
  // The translucent round rect lies partly on blue and partly on bare ground, so the layer must
  // carry partial alpha through to the frame without losing a step.
  const std::vector<DisplayItem> kids{solid(2, 3, 5, 4, BLUE), RoundRect{rect(1, 1, 8, 8), Color{0, 255, 0, 100}, Radii::all(3)}};
  Framebuffer direct = paint(12, 12, kids);
  Framebuffer layered = paint(12, 12, {Filtered{kids, {FilterOp::of(K::Blur, 0)}}});
  EXPECT_EQ(layered.pixels, direct.pixels);
  EXPECT_EQ(painted(paint(12, 12, {Filtered{{}, {FilterOp::of(K::Blur, 3)}}})), 0u);
}

TEST(Filtered, BlurSpreadsIntoTheMargin) {
  // The content spans 10 to 30. Column 8 is two pixels outside it and catches the blur, the frame
  // corner is out of reach, and the centre is too far from an edge to lighten.
  Framebuffer f = paint(40, 40, {Filtered{{solid(10, 10, 20, 20, BLACK)}, {FilterOp::of(K::Blur, 2)}}});
  EXPECT_NE(px(f, 8, 20), WHITE_PX);
  EXPECT_EQ(px(f, 0, 0), WHITE_PX);
  EXPECT_EQ(px(f, 20, 20), (Px{0, 0, 0, 255}));
}

TEST(Filtered, DropShadowOffsetAndHardCopy) {
  // Offset (2.5, -2.5) rounds to (3, -3); blur 0 is a hard copy of the alpha.
  Framebuffer f = paint(20, 20, {Filtered{{solid(5, 8, 4, 4, RED)},
                                          {FilterOp::drop_shadow(2.5f, -2.5f, 0, Color{0, 0, 255, 255})}}});
  EXPECT_EQ(px(f, 6, 9), (Px{255, 0, 0, 255}));   // the opaque layer hides the shadow
  EXPECT_EQ(px(f, 11, 5), (Px{0, 0, 255, 255}));  // shadow at (8..12, 5..9)
  // The shadow's right and top limits: column 12 and row 4 are the first ones outside. Rounding
  // -2.5 to -2 instead of -3 would move it down a row.
  EXPECT_EQ(px(f, 12, 5), WHITE_PX);
  EXPECT_EQ(px(f, 8, 4), WHITE_PX);
  // A half-transparent layer pixel is merged over the shadow.
  Framebuffer g = paint(20, 20, {Filtered{{solid(5, 8, 4, 4, Color{255, 0, 0, 128})},
                                          {FilterOp::drop_shadow(1, 0, 0, Color{0, 0, 255, 255})}}});
  // The shadow takes the layer's alpha of 128, so red over blue over white comes to roughly 191
  // red and 127 blue. Losing either colour in the merge would break one of the bounds.
  const Px m = px(g, 6, 9);
  EXPECT_GT(m[0], 100);
  EXPECT_GT(m[2], 100);
}

TEST(Backdrop, GrayscaleInsideOnly) {
  // The fill must come first, because a backdrop filter works on what the frame already holds.
  // Columns 4 and 15 are the nearest ones outside the rect.
  Framebuffer f = paint(20, 20, {solid(0, 0, 20, 20, RED),
                                 BackdropFilter{rect(5, 5, 10, 10), {FilterOp::of(K::Grayscale, 1)}, {}}});
  EXPECT_EQ(px(f, 7, 7), (Px{54, 54, 54, 255}));
  EXPECT_EQ(px(f, 4, 7), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(f, 15, 7), (Px{255, 0, 0, 255}));
}

TEST(Backdrop, DropShadowIgnoredAndEdgesRepeat) {
  // The single red corner pixel differs from its neighbours, so a wrong clamp at the frame's edge
  // changes the blurred result.
  Framebuffer base = paint(12, 12, {solid(0, 0, 1, 1, RED), solid(1, 0, 11, 12, BLUE)});
  Framebuffer same = base;
  raster_items(same, std::vector<DisplayItem>{BackdropFilter{rect(0, 0, 12, 12), {FilterOp::drop_shadow(3, 3, 2, BLACK)}, {}}}, {});
  EXPECT_EQ(same.pixels, base.pixels);
  // Over the top-left corner at (-5, -5): positions left of or above the
  // frame read the corner pixel. Build the expected copy by hand.
  Framebuffer blurred = base;
  raster_items(blurred, std::vector<DisplayItem>{BackdropFilter{rect(-5, -5, 10, 10), {FilterOp::of(K::Blur, 1)}, {}}}, {});
  const std::uint32_t m = 3;  // ceil(1) + 2
  Framebuffer copy = Framebuffer::transparent(10 + 2 * m, 10 + 2 * m);
  for (std::uint32_t r = 0; r < copy.height; ++r) {
    for (std::uint32_t c = 0; c < copy.width; ++c) {
      // The copy starts at -5 - 3 = -8, so its columns 0 to 8 read frame column 0 and column 15
      // reads frame column 7.
      const int sx = std::clamp(-8 + int(c), 0, 11);
      const int sy = std::clamp(-8 + int(r), 0, 11);
      const Px p = px(base, sx, sy);
      std::copy(p.begin(), p.end(), copy.pixels.begin() + copy.index(c, r));
    }
  }
  // The expected copy uses the same box_blur, so the comparison tests the margin, edge sampling
  // and placement, not the blur itself.
  box_blur(copy, 1);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      // Frame pixel (0, 0) sits at (8, 8) in the copy: 5 pixels of rect left of the frame plus the
      // margin of 3.
      Px want = px(copy, x + 8, y + 8);
      want[3] = 255;  // composited with alpha 255 over an opaque frame
      EXPECT_EQ(px(blurred, x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(px(blurred, 6, 6), px(base, 6, 6));
  // Frames of zero size are left alone.
  Framebuffer empty(0, 0);
  raster_items(empty, std::vector<DisplayItem>{BackdropFilter{rect(0, 0, 5, 5), {FilterOp::of(K::Blur, 1)}, {}}}, {});
}

TEST(Blended, Modes) {
  const Color white = WHITE;
  Framebuffer backdrop = paint(4, 4, {solid(0, 0, 4, 4, Color{40, 120, 200, 255})});
  // Multiplying by white is c * 1, so the bytes must survive the round trip exactly.
  Framebuffer mul_white = backdrop;
  raster_items(mul_white, std::vector<DisplayItem>{Blended{{solid(0, 0, 4, 4, white)}, BlendMode::Multiply}}, {});
  EXPECT_EQ(mul_white.pixels, backdrop.pixels);
  Framebuffer mul_black = backdrop;
  raster_items(mul_black, std::vector<DisplayItem>{Blended{{solid(0, 0, 4, 4, BLACK)}, BlendMode::Multiply}}, {});
  EXPECT_EQ(px(mul_black, 1, 1), (Px{0, 0, 0, 255}));
  Framebuffer diff = paint(4, 4, {Blended{{solid(0, 0, 4, 4, white)}, BlendMode::Difference}});
  EXPECT_EQ(px(diff, 2, 2), (Px{0, 0, 0, 255}));
  // Over a transparent backdrop every mode gives the source colour.
  for (int mode = 0; mode <= 10; ++mode) {
    Framebuffer clear = Framebuffer::transparent(4, 4);
    // The blend result is weighted by the backdrop's alpha; at alpha 0 the plain source colour is
    // left, whatever the mode computes.
    raster_items(clear, std::vector<DisplayItem>{Blended{{solid(0, 0, 4, 4, Color{10, 200, 90, 255})}, BlendMode(mode)}}, {});
    EXPECT_EQ(px(clear, 1, 1), (Px{10, 200, 90, 255})) << mode;
  }
  // Children far outside the frame are cut to the frame plus one pixel.
  Framebuffer far = paint(4, 4, {Blended{{solid(-1e6f, -1e6f, 2e6f, 2e6f, BLACK)}, BlendMode::Multiply}});
  EXPECT_EQ(px(far, 3, 3), (Px{0, 0, 0, 255}));
  EXPECT_EQ(painted(paint(4, 4, {Blended{{}, BlendMode::Screen}})), 0u);
}

TEST(Filtered, BlurredShadowsPastTheFrameBudgetAreLeftOutAndSaid) {
  // Each 100 px shadow blur makes a layer of some 250 x 250 pixels to blur; a
  // page of thousands took minutes. Past MAX_BLURRED_PIXELS in one frame the
  // rest are left out, and the frame says so once.
  auto shadows = [](std::size_t n, float blur) {
    std::vector<DisplayItem> items;
    for (std::size_t i = 0; i < n; ++i) {
      items.push_back(Filtered{{solid(10, 10, 4, 4, RED)}, {FilterOp::drop_shadow(0, 0, blur, BLACK)}});
    }
    return items;
  };
  const std::string line = "core_paint: blurs past 16 million pixels in one frame were left out (shadows dropped, "
                           "filtered content left sharp)\n";
  testing::internal::CaptureStderr();
  Framebuffer few = paint(40, 40, shadows(3, 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(px(few, 15, 12), WHITE_PX);  // the shadows are drawn
  testing::internal::CaptureStderr();
  // 500 layers of about 62,500 pixels come to some 31 million, so the budget runs out about
  // halfway through the list.
  Framebuffer many = paint(40, 40, shadows(500, 100));
  // Comparing the entire captured text also proves that the line is printed once, not for each
  // shadow left out.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_EQ(px(many, 12, 12), (Px{255, 0, 0, 255}));  // the content itself is kept
}
