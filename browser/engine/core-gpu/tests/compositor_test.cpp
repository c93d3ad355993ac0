// The compositor's display-list renderer: routes, groups and fallbacks.
#include <cmath>

#include "gpu_test_util.h"

namespace {

using core_paint::Color;
using core_paint::DisplayItem;
using core_paint::FilterOp;
using core_paint::Radii;
using core_paint::Rect;
using core_paint::raster::Framebuffer;
using gpu_test::GpuTest;

// Renders display lists through the compositor and holds the result against the software renderer
// or against pixels worked out by hand. Lists drawn on the GPU get a small tolerance per channel,
// while blank pages and CPU fallbacks must match exactly. Blur and shadow groups are checked at
// single probe pixels chosen just inside and outside the expected area.
class GpuCompositorTest : public GpuTest {};

// Several tests use a 48 x 32 rectangle to cover the whole page, so changing these sizes means
// changing those rectangles as well.
constexpr std::uint32_t W = 48;
constexpr std::uint32_t H = 32;

// Fixed to W x H and an empty font list; a test with another page size has to call the rasteriser
// itself.
Framebuffer cpu(const std::vector<DisplayItem>& items) {
  return core_paint::raster::rasterize_with_fonts(items, W, H, {});
}

TEST_F(GpuCompositorTest, EmptyListIsOpaqueWhite) {
  const Framebuffer f = comp().render_list({}, {}, 5, 3);
  EXPECT_EQ(f.width, 5u);
  EXPECT_EQ(f.pixels, Framebuffer(5, 3).pixels);
}

TEST_F(GpuCompositorTest, ListsMatchTheSoftwareRenderer) {
  std::mt19937 rng(21);
  const Framebuffer img = gpu_test::random_frame(rng, 7, 5, false);
  core_paint::Image image;
  // The 7 x 5 source is drawn at 14 x 10, exactly twice its size.
  image.rect = Rect{20, 2, 14, 10};
  image.width = 7;
  image.height = 5;
  image.rgba = std::make_shared<std::vector<std::uint8_t>>(img.pixels);
  core_paint::Polygon poly;
  poly.points = {{2, 30}, {12, 18}, {22, 30}};
  poly.color = Color{0, 120, 0, 255};
  // Fills the page, so any white left in the clipped case is the work of the clip.
  const std::vector<DisplayItem> inner{core_paint::SolidRect{Rect{0, 0, 48, 32}, Color{200, 100, 0, 255}}};
  // The tolerance below depends on the position in this list: case 0 holds the rounded rectangle,
  // so a new case belongs at the end.
  const std::vector<std::vector<DisplayItem>> cases = {
      {core_paint::SolidRect{Rect{2, 3, 20, 10}, Color{10, 20, 30, 255}},
       core_paint::RoundRect{Rect{10, 8, 30, 20}, Color{200, 0, 100, 200}, Radii::all(6)}},
      {image},
      {poly},  // CPU route
      {core_paint::Clipped{inner, Rect{4, 4, 20, 12}, Radii::all(0), std::nullopt}},
      {core_paint::Transformed{{core_paint::SolidRect{Rect{0, 0, 10, 8}, Color{0, 0, 255, 255}}},
                               {1, 0, 0, 1, 7, 5}}},
      {core_paint::Filtered{{core_paint::SolidRect{Rect{4, 4, 20, 10}, Color{40, 80, 160, 255}}},
                            {FilterOp::of(FilterOp::Kind::Invert, 1.0f)}}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Framebuffer got = comp().render_list(cases[k], {}, W, H);
    // 1 per channel, 2 at the anti-aliased corners of the rounded rectangle.
    EXPECT_LE(gpu_test::max_diff(got, cpu(cases[k])), k == 0 ? 2 : 1) << "case " << k;
  }
}

TEST_F(GpuCompositorTest, SingularTransformsDrawNothing) {
  core_paint::Transformed3D zero;
  // An all-zero matrix has no inverse, so the black children must leave no trace on the white
  // page.
  zero.h = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  zero.list = {core_paint::SolidRect{Rect{0, 0, 48, 32}, Color{0, 0, 0, 255}}};
  const std::vector<DisplayItem> items{zero};
  EXPECT_EQ(comp().render_list(items, {}, W, H).pixels, Framebuffer(W, H).pixels);
  // An identity 3D transform draws its children.
  core_paint::Transformed3D id;
  id.list = zero.list;
  const std::vector<DisplayItem> drawn{id};
  // Black at the first pixel shows that an invertible matrix is not turned away along with the
  // singular one.
  EXPECT_EQ(comp().render_list(drawn, {}, W, H).pixels[0], 0);
}

TEST_F(GpuCompositorTest, BlurAndDropShadowGroups) {
  // The box covers columns 10 to 21 and rows 10 to 17; the probe positions below are counted from
  // these edges.
  const std::vector<DisplayItem> kids{core_paint::SolidRect{Rect{10, 10, 12, 8}, Color{0, 0, 0, 255}}};
  // Blur 2: pad 4 around the children's bounds; the blur spreads past them.
  const std::vector<DisplayItem> blurred{core_paint::Filtered{kids, {FilterOp::of(FilterOp::Kind::Blur, 2.0f)}}};
  const Framebuffer b = comp().render_list(blurred, {}, W, H);
  // Column 9 is just outside the box and is darkened only by the blur. Pixel (40, 28) lies beyond
  // the box plus its pad, which ends before column 26, and must stay white.
  EXPECT_LT(b.pixels[b.index(9, 14)], 255);
  EXPECT_EQ(b.pixels[b.index(40, 28)], 255);
  // Blur of children with no extent draws nothing.
  const std::vector<DisplayItem> none{core_paint::Filtered{{}, {FilterOp::of(FilterOp::Kind::Blur, 2.0f)}}};
  EXPECT_EQ(comp().render_list(none, {}, W, H).pixels, Framebuffer(W, H).pixels);
  // A drop shadow with dx = 2.5 lands 3 pixels to the right, dx = -2.5 3 to the left.
  for (float dx : {2.5f, -2.5f}) {
    const std::vector<DisplayItem> shadow{
        core_paint::Filtered{kids, {FilterOp::drop_shadow(dx, 0, 0, Color{255, 0, 0, 255})}}};
    const Framebuffer s = comp().render_list(shadow, {}, W, H);
    // A shift of 3 puts the shadow on columns 13 to 24, and a shift of -3 on 7 to 18. The probes
    // at 24 and 7 lie outside the black box; rounding 2.5 to 2 would end the shadow at 23 and miss
    // the first.
    const std::uint32_t x = dx > 0 ? 10 + 12 + 2 : 10 - 3;
    const std::uint8_t* p = s.pixels.data() + s.index(x, 14);
    EXPECT_EQ(p[0], 255) << dx;
    EXPECT_EQ(p[1], 0) << dx;
    // One column past the shadow, 25 or 6. Green is tested because red is 255 in both the shadow
    // and the white page.
    const std::uint8_t* beyond = s.pixels.data() + s.index(dx > 0 ? 25 : 6, 14);
    EXPECT_EQ(beyond[1], 255) << dx;
  }
}

TEST_F(GpuCompositorTest, FilterCodesReachTheFilterRasteriser) {
  // HueRotate and Opacity take codes 6 and 7: opacity 0 leaves the page white,
  // hue-rotate 180 of pure red is close to the software result.
  const std::vector<DisplayItem> kids{core_paint::SolidRect{Rect{0, 0, 48, 32}, Color{255, 0, 0, 255}}};
  // If the opacity code went astray, the red children would show on the page.
  const std::vector<DisplayItem> clear{core_paint::Filtered{kids, {FilterOp::of(FilterOp::Kind::Opacity, 0.0f)}}};
  EXPECT_EQ(comp().render_list(clear, {}, W, H).pixels, Framebuffer(W, H).pixels);
  const std::vector<DisplayItem> hue{core_paint::Filtered{kids, {FilterOp::of(FilterOp::Kind::HueRotate, 180.0f)}}};
  EXPECT_LE(gpu_test::max_diff(comp().render_list(hue, {}, W, H), cpu(hue)), 1);
}

TEST_F(GpuCompositorTest, TransparentLayersComeBackStraightAlpha) {
  const std::vector<DisplayItem> items{core_paint::SolidRect{Rect{0, 0, 4, 4}, Color{128, 0, 0, 128}},
                                       core_paint::SolidRect{Rect{4, 0, 4, 4}, Color{10, 20, 30, 255}}};
  const Framebuffer f = comp().render_layer_transparent(items, {}, 8, 4);
  // Premultiplied red would be 128 x 128 / 255, about 64, so a value near 128 shows that alpha has
  // been divided out. The margin of 1 allows for rounding, while alpha itself must be exact.
  EXPECT_NEAR(f.pixels[0], 128, 1);
  EXPECT_EQ(f.pixels[3], 128);
  // Pixel (5, 1) lies in the second, opaque rectangle, whose colour must come back exactly.
  const std::uint8_t* o = f.pixels.data() + f.index(5, 1);
  EXPECT_EQ(o[0], 10);
  EXPECT_EQ(o[1], 20);
  EXPECT_EQ(o[2], 30);
  EXPECT_EQ(o[3], 255);
}

TEST_F(GpuCompositorTest, SizesBeyondTheDeviceLimitRenderOnTheCpu) {
  // One pixel above the limit is the smallest width that forces the fallback.
  const std::uint32_t wide = comp().device().limits().max_texture_dimension_2d + 1;
  const std::vector<DisplayItem> items{core_paint::SolidRect{Rect{0, 0, 3, 1}, Color{0, 0, 0, 255}}};
  const Framebuffer f = comp().render_list(items, {}, wide, 1);
  ASSERT_EQ(f.width, wide);
  // Equality without tolerance, since both sides come from the software renderer.
  EXPECT_EQ(f.pixels, core_paint::raster::rasterize_with_fonts(items, wide, 1, {}).pixels);
}

}  // namespace
