// Each GPU rasteriser against the software rasteriser: within 1 per channel,
// 2 at anti-aliased edges.
#include <cmath>

#include "gpu_test_util.h"

namespace {

using core_gpu::TextureFormat;
using core_paint::Color;
using core_paint::DisplayItem;
using core_paint::Radii;
using core_paint::Rect;
using core_paint::raster::Framebuffer;
using gpu_test::GpuTest;

// Draws display items, glyph quads and layers with the compositor's rasterisers into offscreen
// textures, reads the textures back and checks the bytes. The comparisons with the software
// rasteriser start both sides from white, through white_target() and cpu_raster(), and end in
// expect_close(). Other checks work out the expected pixels in place from a coverage or sampling
// rule. The tests also fix what draw() returns and what happens to the target when there is
// nothing to draw, which differs between rasterisers. The sizes here are the default for targets,
// software frames and draw calls, and these have to agree for a comparison to make sense.
constexpr std::uint32_t RASTER_W = 64;
constexpr std::uint32_t RASTER_H = 48;

// When there is no device the base SetUp skips, and gtest then does not run the test body, so
// comp() is only dereferenced with a compositor present.
class GpuRasterTest : public GpuTest {
 protected:
  // The view is what draw() renders into, the texture is what read() copies back; both belong to
  // the same image and are kept together for that reason.
  struct Target {
    core_gpu::Texture tex;
    core_gpu::TextureView view;
  };
  // The white background comes from a box draw with an empty item list and the clear flag set.
  // That call returns false because it has no items, so its result is not checked here.
  Target white_target(std::uint32_t w = RASTER_W, std::uint32_t h = RASTER_H) {
    auto t = core_gpu::create_target(comp().device(), w, h, "test-target");
    EXPECT_TRUE(t);
    Target out{*t, t->create_view()};
    comp().box_raster().draw(comp().device(), comp().queue(), {}, w, h, out.view, TextureFormat::Rgba8Unorm,
                             true);
    return out;
  }
  // The size is taken from the texture, so targets of other sizes, such as the 220 x 100 one, read
  // back whole. A failed readback records a failure and yields a default Framebuffer;
  // expect_close() compares sizes before it touches pixels.
  Framebuffer read(const Target& t) {
    auto fb = core_gpu::read_texture_rgba(comp().device(), comp().queue(), t.tex, t.tex.width(),
                                          t.tex.height());
    EXPECT_TRUE(fb);
    return fb ? std::move(*fb) : Framebuffer();
  }
  const core_gpu::Device& dev() { return comp().device(); }
  const core_gpu::Queue& q() { return comp().queue(); }
};

// A new Framebuffer(w, h) is white, the same background as white_target(), so translucent items
// blend over equal colours on both sides.
Framebuffer cpu_raster(const std::vector<DisplayItem>& items, std::uint32_t w = RASTER_W, std::uint32_t h = RASTER_H) {
  Framebuffer f(w, h);
  core_paint::raster::raster_items(f, items, {});
  return f;
}

// Fails when any channel differs by more than 2, or more than 1 away from an
// edge (a pixel whose CPU colour differs from one of its four neighbours).
void expect_close(const Framebuffer& gpu, const Framebuffer& cpu_fb, const char* what) {
  // A fatal assertion in a helper leaves only the helper, so the calling test goes on; here it
  // keeps the loops below from indexing frames of different sizes.
  ASSERT_EQ(gpu.pixels.size(), cpu_fb.pixels.size()) << what;
  int worst = 0;
  int interior_worst = 0;
  for (std::uint32_t y = 0; y < cpu_fb.height; ++y) {
    for (std::uint32_t x = 0; x < cpu_fb.width; ++x) {
      // The offset of the pixel's first byte; the four channels follow at i + 0 to i + 3.
      const std::size_t i = cpu_fb.index(x, y);
      bool edge = false;
      const int nx[4] = {-1, 1, 0, 0}, ny[4] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        // Signed 64-bit arithmetic lets x = 0 with offset -1 become -1, which the range check
        // rejects; in unsigned 32-bit it would wrap to a huge value.
        const std::int64_t xx = std::int64_t(x) + nx[k], yy = std::int64_t(y) + ny[k];
        if (xx < 0 || yy < 0 || xx >= cpu_fb.width || yy >= cpu_fb.height) continue;
        const std::size_t j = cpu_fb.index(std::uint32_t(xx), std::uint32_t(yy));
        // Edges are judged on the software frame alone, so a wrong GPU pixel cannot widen its own
        // tolerance. One differing channel, alpha included, is enough.
        for (int c = 0; c < 4; ++c) edge |= cpu_fb.pixels[i + c] != cpu_fb.pixels[j + c];
      }
      for (int c = 0; c < 4; ++c) {
        const int d = std::abs(int(gpu.pixels[i + c]) - int(cpu_fb.pixels[i + c]));
        worst = std::max(worst, d);
        if (!edge) interior_worst = std::max(interior_worst, d);
        if (d > (edge ? 2 : 1)) {
          // Only the first bad pixel is reported; a wholly wrong 64 x 48 frame would otherwise add
          // up to 12288 failures.
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << c << " gpu "
                        << int(gpu.pixels[i + c]) << " cpu " << int(cpu_fb.pixels[i + c]);
          return;
        }
      }
    }
  }
}

TEST_F(GpuRasterTest, BoxItemsMatchTheSoftwareRasteriser) {
  const std::vector<std::vector<DisplayItem>> cases = {
      {core_paint::SolidRect{Rect{4, 5, 20, 10}, Color{200, 30, 40, 255}}},
      {core_paint::SolidRect{Rect{4, 5, 20, 10}, Color{20, 130, 240, 180}}},
      {core_paint::RoundRect{Rect{6, 4, 40, 30}, Color{10, 200, 100, 255}, Radii::all(8)}},
      {core_paint::RoundRect{Rect{6, 4, 40, 30}, Color{10, 20, 200, 128}, Radii::all(40)}},
      {core_paint::RoundRing{Rect{5, 5, 50, 36}, Radii::all(10), 4, Color{0, 0, 0, 255}}},
      {core_paint::Border{Rect{3, 3, 30, 20}, Color{255, 0, 255, 255}, 3}},
  };
  // Each case gets a fresh white target, so no case blends over the one before. The fourth case
  // asks for a radius of 40 on a 40 x 30 box, which checks that both rasterisers treat oversized
  // radii alike.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto t = white_target();
    EXPECT_TRUE(comp().box_raster().draw(dev(), q(), cases[k], RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm, false));
    expect_close(read(t), cpu_raster(cases[k]), ("box case " + std::to_string(k)).c_str());
  }
}

TEST_F(GpuRasterTest, FractionalBoxEdgesGetTheRampCoverage) {
  // The software rectangle fill does not anti-alias; the GPU box ramp gives a
  // boundary pixel 0.5 - d of coverage (here 0.5 at x = 4.5 and 0.75 at y = 5.25).
  const std::vector<DisplayItem> item{core_paint::SolidRect{Rect{4.5f, 5.25f, 20, 10}, Color{0, 0, 0, 255}}};
  auto t = white_target();
  EXPECT_TRUE(comp().box_raster().draw(dev(), q(), item, RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm, false));
  const Framebuffer got = read(t);
  // Pixel 4 has its centre at 4.5, exactly on the left edge, so d = 0 and coverage is 0.5. Black
  // over white leaves 255 * 0.5 = 127.5.
  EXPECT_NEAR(got.pixels[got.index(4, 10)], 128, 1);
  // Row 5 has its centre at 5.5, a quarter pixel inside the top edge, so coverage is 0.75 and 255
  // * 0.25 = 63.75 remains.
  EXPECT_NEAR(got.pixels[got.index(10, 5)], 64, 1);
  EXPECT_EQ(got.pixels[got.index(10, 10)], 0);
  // The centre at 3.5 lies a full pixel outside the edge, where the ramp has already fallen to
  // zero.
  EXPECT_EQ(got.pixels[got.index(3, 10)], 255);
}

TEST_F(GpuRasterTest, BoxDrawClearsOnlyWithTheFlagAndGatesTheFormat) {
  auto t = core_gpu::create_target(dev(), 4, 4, "t");
  ASSERT_TRUE(t);
  const auto view = t->create_view();
  // No items and no clear flag: the call returns false and the new target still reads as zeros, 4
  // * 4 * 4 = 64 bytes.
  EXPECT_FALSE(comp().box_raster().draw(dev(), q(), {}, 4, 4, view, TextureFormat::Rgba8Unorm, false));
  auto fb = core_gpu::read_texture_rgba(dev(), q(), *t, 4, 4);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->pixels, std::vector<std::uint8_t>(64, 0));
  // The result stays false although this call does clear the target to white: it reports whether
  // items were drawn, not whether the target changed.
  EXPECT_FALSE(comp().box_raster().draw(dev(), q(), {}, 4, 4, view, TextureFormat::Rgba8Unorm, true));
  fb = core_gpu::read_texture_rgba(dev(), q(), *t, 4, 4);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->pixels, std::vector<std::uint8_t>(64, 255));
  const std::vector<DisplayItem> item{core_paint::SolidRect{Rect{0, 0, 4, 4}, Color{0, 0, 0, 255}}};
  // The opaque black item covers the whole target, so a draw that went through despite the refused
  // format would turn the colour bytes to 0. The white left by the previous clear shows that
  // neither call drew.
  EXPECT_FALSE(comp().box_raster().draw(dev(), q(), item, 4, 4, view, TextureFormat::Rgba8UnormSrgb, false));
  EXPECT_FALSE(comp().box_raster().draw(dev(), q(), item, 4, 4, view, TextureFormat::Other, false));
  fb = core_gpu::read_texture_rgba(dev(), q(), *t, 4, 4);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->pixels, std::vector<std::uint8_t>(64, 255));
}

TEST_F(GpuRasterTest, OuterShadowsMatchTheSoftwareRasteriser) {
  const std::vector<std::vector<DisplayItem>> cases = {
      {core_paint::BoxShadow{Rect{10, 10, 30, 20}, Color{0, 0, 0, 255}, Radii::all(0), 6, false, {}}},
      {core_paint::BoxShadow{Rect{10, 8, 36, 28}, Color{20, 40, 200, 200}, Radii::all(6), 4, false,
                             core_paint::Knockout{Rect{12, 10, 30, 22}, Radii::all(6)}}},
      {core_paint::BoxShadow{Rect{10, 10, 30, 20}, Color{0, 0, 0, 255}, Radii::all(0), 0, false, {}}},
  };
  // The cases cover a blurred square shadow, a blurred rounded one with a knockout, and a blur of
  // 0, where the shadow has a sharp border.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto t = white_target();
    EXPECT_TRUE(comp().shadow_raster().draw(dev(), q(), cases[k], RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm, false));
    expect_close(read(t), cpu_raster(cases[k]), ("shadow case " + std::to_string(k)).c_str());
  }
  // Inset shadows make no instance; with no clear flag nothing is done.
  const std::vector<DisplayItem> inset{
      core_paint::BoxShadow{Rect{10, 10, 30, 20}, Color{0, 0, 0, 255}, Radii::all(0), 6, true, {}}};
  auto t = white_target();
  EXPECT_FALSE(comp().shadow_raster().draw(dev(), q(), inset, RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm, false));
}

TEST_F(GpuRasterTest, GradientsMatchTheSoftwareRasteriser) {
  const core_paint::Stops stops{{0.0f, Color{255, 0, 0, 255}}, {0.5f, Color{0, 255, 0, 255}},
                                {1.0f, Color{0, 0, 255, 255}}};
  // Two stops share position 0.4, so the colour jumps there from opaque yellow to half-transparent
  // black instead of blending. This exercises the zero-length interval between stops as well as
  // alpha.
  const core_paint::Stops hard{{0.0f, Color{255, 255, 0, 255}}, {0.4f, Color{255, 255, 0, 255}},
                               {0.4f, Color{0, 0, 0, 128}}, {1.0f, Color{0, 0, 0, 128}}};
  std::vector<std::vector<DisplayItem>> cases;
  for (float angle : {0.0f, 90.0f, 135.0f}) {
    cases.push_back({core_paint::LinearGradient{Rect{4, 4, 50, 36}, angle, stops, Radii::all(0)}});
  }
  cases.push_back({core_paint::LinearGradient{Rect{4, 4, 50, 36}, 45.0f, hard, Radii::all(6)}});
  core_paint::RadialGradient radial;
  radial.rect = Rect{4, 4, 50, 36};
  radial.stops = stops;
  radial.center = {0.5f, 0.5f};
  radial.extent = {0.5f, 0.5f};
  cases.push_back({radial});
  core_paint::ConicGradient conic;
  conic.rect = Rect{4, 4, 50, 36};
  conic.from_deg = 90;
  conic.stops = stops;
  conic.center = {0.4f, 0.6f};
  cases.push_back({conic});
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto t = white_target();
    EXPECT_TRUE(
        comp().gradient_raster().draw(dev(), q(), cases[k], RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm, false));
    expect_close(read(t), cpu_raster(cases[k]), ("gradient case " + std::to_string(k)).c_str());
  }
  // Two gradients in one call read disjoint stop ranges.
  std::vector<DisplayItem> two{
      core_paint::LinearGradient{Rect{0, 0, 30, 48}, 90.0f, stops, Radii::all(0)},
      core_paint::LinearGradient{Rect{32, 0, 32, 48}, 0.0f, hard, Radii::all(0)}};
  auto t = white_target();
  EXPECT_TRUE(comp().gradient_raster().draw(dev(), q(), two, RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm, false));
  expect_close(read(t), cpu_raster(two), "two gradients");
}

TEST_F(GpuRasterTest, ImagesScaleByNearestPixel) {
  // A 100 x 50 image into a 200 x 100 destination at (10.7, 0).
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(100 * 50 * 4);
  // Pixels next to each other differ by 4 * 37 = 148 modulo 251 in a channel, so sampling one
  // column too far left or right changes the value and fails the exact comparison below.
  for (std::size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = std::uint8_t((i * 37) % 251);
  // Opaque alpha makes the drawn pixel equal the source pixel, with nothing of the white
  // background mixed in.
  for (std::size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  core_paint::Image im;
  im.rect = Rect{10.7f, 0, 200, 100};
  im.width = 100;
  im.height = 50;
  im.rgba = pixels;
  const std::vector<DisplayItem> items{im};
  auto t = white_target(220, 100);
  EXPECT_TRUE(comp().image_raster().draw(dev(), q(), items, 220, 100, t.view, TextureFormat::Rgba8Unorm, false));
  const Framebuffer got = read(t);
  // A step of 7 rows keeps the loop short and still visits both even and odd rows, that is both
  // halves of a doubled source row.
  for (std::uint32_t y = 0; y < 100; y += 7) {
    for (std::uint32_t x = 0; x < 220; ++x) {
      const std::uint8_t* p = got.pixels.data() + got.index(x, y);
      // The image covers columns 10 to 209: the 200 destination columns count from 10, the whole
      // part of 10.7. Column 210 therefore stays white.
      if (x < 10 || x > 209) {
        EXPECT_EQ(p[0], 255) << x;
        continue;
      }
      if (x == 10) continue;  // left edge at 10.7: partial coverage
      // The scale is 2, so source indices are halves rounded down. For x = 13, y = 7 the column is
      // 3 / 2 = 1 and the row 7 / 2 = 3, giving pixel 301 and byte 1204. The last column, x = 209,
      // gives 199 / 2 = 99.
      const std::size_t s = (std::size_t(x - 10) / 2 + std::size_t(y / 2) * 100) * 4;
      EXPECT_EQ(p[0], (*pixels)[s]) << x << "," << y;
      EXPECT_EQ(p[1], (*pixels)[s + 1]) << x << "," << y;
    }
  }
  // A destination 0.9 pixels wide draws nothing and does not take the clear.
  core_paint::Image thin = im;
  thin.rect.width = 0.9f;
  auto t2 = core_gpu::create_target(dev(), 8, 8, "t");
  ASSERT_TRUE(t2);
  const std::vector<DisplayItem> thin_items{thin};
  // The clear flag is set, yet the target keeps its zeros. Unlike the box rasteriser, a call with
  // no drawable image leaves the target alone, so a caller cannot count on it for the background.
  EXPECT_FALSE(comp().image_raster().draw(dev(), q(), thin_items, 8, 8, t2->create_view(),
                                          TextureFormat::Rgba8Unorm, true));
  auto fb = core_gpu::read_texture_rgba(dev(), q(), *t2, 8, 8);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->pixels, std::vector<std::uint8_t>(8 * 8 * 4, 0));
}

TEST_F(GpuRasterTest, ImagesMatchTheSoftwareRasteriser) {
  std::mt19937 rng(5);
  Framebuffer src = gpu_test::random_frame(rng, 13, 9, false);
  core_paint::Image im;
  // Scaling 13 x 9 to 41 x 30 gives the uneven factors 3.15 and 3.33, so the two rasterisers must
  // round to the same source pixel. The random alpha values and the radius add blending and
  // rounded corners.
  im.rect = Rect{3, 2, 41, 30};
  im.width = 13;
  im.height = 9;
  im.rgba = std::make_shared<std::vector<std::uint8_t>>(src.pixels);
  im.radius = Radii::all(5);
  const std::vector<DisplayItem> items{im};
  auto t = white_target();
  EXPECT_TRUE(comp().image_raster().draw(dev(), q(), items, RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm, false));
  expect_close(read(t), cpu_raster(items), "image");
}

TEST_F(GpuRasterTest, GlyphQuadsBlendTheirCoverage) {
  core_gpu::raster::GlyphQuad a;
  a.x = 3;
  a.y = 4;
  a.width = 5;
  a.height = 3;
  a.color = Color{10, 20, 200, 255};
  // One coverage byte per pixel of the 5 x 3 quad, row by row, from 0 up to 14 * 17 = 238.
  for (std::uint32_t i = 0; i < 15; ++i) a.coverage.push_back(std::uint8_t(i * 17));
  core_gpu::raster::GlyphQuad b = a;
  b.x = 5;  // overlaps the first: drawn over it, not cleared
  core_gpu::raster::GlyphQuad empty;
  // The empty quad comes first to show that it is skipped without disturbing the coverage data of
  // the quads after it.
  const std::vector<core_gpu::raster::GlyphQuad> quads{empty, a, b};
  auto t = core_gpu::create_target(dev(), 16, 10, "t");
  ASSERT_TRUE(t);
  EXPECT_TRUE(comp().text_raster().draw(dev(), q(), quads, 16, 10, t->create_view(), TextureFormat::Rgba8Unorm,
                                        true));
  auto got = core_gpu::read_texture_rgba(dev(), q(), *t, 16, 10);
  ASSERT_TRUE(got);
  Framebuffer want(16, 10);
  // The order must be that of the quads: the two overlap in columns 5 to 7, where b blends over
  // the result of a.
  for (const auto* g : {&a, &b}) {
    for (std::uint32_t r = 0; r < g->height; ++r) {
      for (std::uint32_t c = 0; c < g->width; ++c) {
        want.blend(g->x + std::int32_t(c), g->y + std::int32_t(r), g->color, g->coverage[r * g->width + c]);
      }
    }
  }
  expect_close(*got, want, "glyphs");
  // All quads empty: nothing submitted, the target is not cleared.
  auto t2 = core_gpu::create_target(dev(), 4, 4, "t");
  ASSERT_TRUE(t2);
  const std::vector<core_gpu::raster::GlyphQuad> none{empty};
  // As with images, the clear flag has no effect when no quad can be drawn.
  EXPECT_FALSE(comp().text_raster().draw(dev(), q(), none, 4, 4, t2->create_view(), TextureFormat::Rgba8Unorm, true));
  auto fb = core_gpu::read_texture_rgba(dev(), q(), *t2, 4, 4);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->pixels, std::vector<std::uint8_t>(64, 0));
}

TEST_F(GpuRasterTest, LayerMembers) {
  std::mt19937 rng(11);
  const Framebuffer layer = gpu_test::random_frame(rng, RASTER_W, RASTER_H, true);
  // Filter kind 7 with amount 0 discards every fragment.
  {
    auto t = white_target();
    // The call returns true because the draw is submitted, even though it leaves the white target
    // as it was.
    EXPECT_TRUE(comp().filter_raster().draw(dev(), q(), layer.pixels, 7, 0.0f, RASTER_W, RASTER_H, t.view,
                                            TextureFormat::Rgba8Unorm));
    EXPECT_EQ(read(t).pixels, Framebuffer(RASTER_W, RASTER_H).pixels);
  }
  // Grayscale 1 turns opaque red into about (54, 54, 54).
  {
    Framebuffer red = Framebuffer::transparent(RASTER_W, RASTER_H);
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) {
      red.pixels[i] = 255;
      red.pixels[i + 3] = 255;
    }
    auto t = white_target();
    EXPECT_TRUE(
        comp().filter_raster().draw(dev(), q(), red.pixels, 0, 1.0f, RASTER_W, RASTER_H, t.view, TextureFormat::Rgba8Unorm));
    const Framebuffer got = read(t);
    // Red carries about 0.21 of the luminance, and 255 * 0.2126 is about 54. The layer is opaque,
    // so the white target adds nothing.
    EXPECT_NEAR(got.pixels[0], 54, 1);
    EXPECT_NEAR(got.pixels[1], 54, 1);
    EXPECT_NEAR(got.pixels[2], 54, 1);
  }
  // A scale by 2 shows texel (floor((i + 0.5) / 2), floor((j + 0.5) / 2)).
  {
    Framebuffer opaque = gpu_test::random_frame(rng, RASTER_W, RASTER_H, false);
    // random_frame() leaves translucent alpha values even without the transparent option; they
    // would mix in the white target and break the exact comparison.
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    auto t = white_target();
    EXPECT_TRUE(comp().transform_raster().draw(dev(), q(), opaque.pixels, {2, 0, 0, 2, 0, 0}, RASTER_W, RASTER_H, t.view,
                                               TextureFormat::Rgba8Unorm));
    const Framebuffer got = read(t);
    for (std::uint32_t j = 0; j < RASTER_H; j += 5) {
      for (std::uint32_t i = 0; i < RASTER_W; i += 3) {
        // Integer halving matches the rule above: i = 3 gives 3.5 / 2 = 1.75, so texel 1, and 3 /
        // 2 is 1 too.
        const std::size_t s = opaque.index(i / 2, j / 2);
        EXPECT_EQ(got.pixels[got.index(i, j)], opaque.pixels[s]) << i << "," << j;
      }
    }
    // Near-singular: nothing drawn.
    auto t2 = white_target();
    // The scale of 1e-4 on both axes has a determinant of 1e-8, too close to zero to map target
    // pixels back to the layer, so the draw is refused.
    EXPECT_FALSE(comp().transform_raster().draw(dev(), q(), opaque.pixels, {1e-4f, 0, 0, 1e-4f, 0, 0}, RASTER_W, RASTER_H,
                                                t2.view, TextureFormat::Rgba8Unorm));
    EXPECT_EQ(read(t2).pixels, Framebuffer(RASTER_W, RASTER_H).pixels);
  }
  // A clip with a radius larger than half the side is clamped to it.
  {
    Framebuffer opaque = Framebuffer::transparent(RASTER_W, RASTER_H);
    for (std::size_t i = 0; i < opaque.pixels.size(); i += 4) opaque.pixels[i + 3] = 255;
    auto t = white_target();
    // The radius 50 becomes 10, half the side of 20, which turns the clip into a circle of radius
    // 10 around (20, 20). The centre of pixel (10, 10) is about 13.4 away from there and stays
    // white.
    EXPECT_TRUE(comp().clip_raster().draw(dev(), q(), opaque.pixels, Rect{10, 10, 20, 20}, Radii::all(50), RASTER_W, RASTER_H,
                                          t.view, TextureFormat::Rgba8Unorm));
    const Framebuffer got = read(t);
    EXPECT_EQ(got.pixels[got.index(20, 20)], 0);     // centre: black
    EXPECT_EQ(got.pixels[got.index(10, 10)], 255);   // corner outside the circle
    EXPECT_EQ(got.pixels[got.index(5, 20)], 255);    // outside the clip
  }
  // 3D identity shows the layer; a short layer is refused.
  {
    Framebuffer opaque = gpu_test::random_frame(rng, RASTER_W, RASTER_H, false);
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    const std::array<float, 9> id{1, 0, 0, 0, 1, 0, 0, 0, 1};
    auto t = white_target();
    EXPECT_TRUE(comp().transform3d_raster().draw(dev(), q(), opaque.pixels, id, id, RASTER_W, RASTER_H, t.view,
                                                 TextureFormat::Rgba8Unorm));
    // Exact equality holds only because the layer is opaque; the alpha bytes are compared as well.
    EXPECT_EQ(read(t).pixels, opaque.pixels);
    std::vector<std::uint8_t> shortl(10, 0);
    // A layer must hold width * height * 4 = 12288 bytes here; with 10 the call returns false.
    EXPECT_FALSE(comp().transform3d_raster().draw(dev(), q(), shortl, id, id, RASTER_W, RASTER_H, t.view,
                                                  TextureFormat::Rgba8Unorm));
  }
}

}  // namespace
