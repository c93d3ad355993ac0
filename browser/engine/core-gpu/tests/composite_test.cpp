// GPU layer compositing equals the CPU layer blit byte for byte.
#include <cmath>

#include "../src/gpu_internal.h"
#include "core_paint/layers.h"
#include "gpu_test_util.h"

namespace {

using core_gpu::TextureFormat;
using core_paint::layers::Layer;
using core_paint::layers::LayerTree;
using core_paint::raster::Framebuffer;
using gpu_test::GpuTest;

// Composites layer trees on the GPU, reads the target back and compares the bytes with a software
// composite of the same tree. The fixture's helper makes a new target for each call and reports
// separately whether anything was drawn, because a composite that draws nothing still gives a
// readable frame. Other tests cover rounding, page buffers across successive frames, the area
// outside the page, and the formats and sizes that are refused.
class GpuCompositeTest : public GpuTest {
 protected:
  // The tree composited on the GPU into an RGBA target of w x h, read back.
  std::optional<Framebuffer> gpu(const LayerTree& tree, std::uint32_t w, std::uint32_t h,
                                 bool* drawn = nullptr) {
    auto target = core_gpu::create_target(comp().device(), w, h, "test-target");
    if (!target) return std::nullopt;
    const bool d = comp().composite_to_view_fmt(tree, target->create_view(), TextureFormat::Rgba8Unorm);
    if (drawn) *drawn = d;
    return core_gpu::read_texture_rgba(comp().device(), comp().queue(), *target, w, h);
  }
};

// The reference: layers are blitted in vector order, so later ones lie over earlier ones, onto a
// page that starts opaque white. Layers without content or with a zero side are skipped.
Framebuffer cpu(const LayerTree& tree) {
  Framebuffer page(tree.width, tree.height);
  for (const Layer& l : tree.layers) {
    if (!l.content || l.content->width == 0 || l.content->height == 0) continue;
    // NaN is replaced before the cast, because converting it to an integer is undefined.
    // std::round takes halves away from zero, so x = 10 with dx = -2.5 lands at 7.
    const std::int64_t x = l.x + std::int64_t(std::isnan(l.dx) ? 0.0f : std::round(l.dx));
    const std::int64_t y = l.y + std::int64_t(std::isnan(l.dy) ? 0.0f : std::round(l.dy));
    core_paint::layers::blit(page, *l.content, x, y, false, l.opacity);
  }
  return page;
}

TEST_F(GpuCompositeTest, RandomTreesMatchTheCpuBlit) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> pos(-20, 60);
  std::uniform_int_distribution<int> side(1, 40);
  // Opacities that are NaN, above 1 or below 0 are included on purpose: both paths must treat them
  // alike.
  const float opacities[] = {1.0f, 0.5f, 0.0f, 0.37f, NAN, 2.0f, -1.0f, 0.999f};
  const float shifts[] = {0.0f, 0.5f, -0.5f, 1.49f, -2.5f};
  for (int round = 0; round < 4; ++round) {
    LayerTree tree;
    // The width runs from 70 to 73, so each round composites a page of a new size.
    tree.width = 70 + round;
    tree.height = 50;
    for (int i = 0; i < 6; ++i) {
      // Positions from -20 to 60 on a page 50 high let layers hang over the edges or miss the page
      // entirely.
      Layer l = Layer::from_raster(gpu_test::random_frame(rng, side(rng), side(rng), true), pos(rng), pos(rng));
      // The sum i + round runs from 0 to 8 over the test, so all eight opacities are used. The six
      // layers of a round already cover the five shifts in each direction.
      l.opacity = opacities[(i + round) % 8];
      l.dx = shifts[(i + 2 * round) % 5];
      l.dy = shifts[(i + round) % 5];
      tree.layers.push_back(std::move(l));
    }
    tree.layers.push_back(Layer{});  // no content: skipped
    auto got = gpu(tree, tree.width, tree.height);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pixels, cpu(tree).pixels) << "round " << round;
  }
}

// Both layers are opaque, so opacity alone is the blend weight: 100 + (200 - 100) x 0.5 = 150. In
// the first case the exact result is 0.5, which has to round up to 1.
TEST_F(GpuCompositeTest, BlendArithmeticEdgeCases) {
  auto solid = [](std::uint8_t r, std::uint8_t a) {
    Framebuffer f = Framebuffer::transparent(1, 1);
    f.pixels = {r, 0, 0, a};
    return f;
  };
  struct Case {
    std::uint8_t under, over;
    float opacity;
    std::uint8_t want;
  };
  // Red 1 at half opacity over red 0 gives 1; red 200 over 100 at 0.5 gives 150.
  const Case cases[] = {{0, 1, 0.5f, 1}, {100, 200, 0.5f, 150}, {100, 200, 1.0f, 200}, {100, 200, 0.0f, 100}};
  for (const Case& c : cases) {
    LayerTree tree;
    tree.width = 1;
    tree.height = 1;
    // The lower layer covers the one-pixel page, so the white ground does not enter the result.
    tree.layers.push_back(Layer::from_raster(solid(c.under, 255), 0, 0));
    Layer top = Layer::from_raster(solid(c.over, 255), 0, 0);
    top.opacity = c.opacity;
    tree.layers.push_back(std::move(top));
    auto got = gpu(tree, 1, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pixels[0], c.want) << int(c.over) << " over " << int(c.under);
  }
}

TEST_F(GpuCompositeTest, FractionalShiftsRoundHalfAwayFromZero) {
  for (float dx : {0.5f, -0.5f}) {
    LayerTree tree;
    tree.width = 20;
    tree.height = 1;
    Framebuffer black = Framebuffer::transparent(1, 1);
    black.pixels = {0, 0, 0, 255};
    Layer l = Layer::from_raster(black, 10, 0);
    l.dx = dx;
    tree.layers.push_back(std::move(l));
    auto got = gpu(tree, 20, 1);
    ASSERT_TRUE(got);
    // From x = 10 a shift of 0.5 gives 11 and -0.5 gives 9. Rounding halves to even would leave
    // both at 10, which is why column 10 must still be white.
    const std::uint32_t col = dx > 0 ? 11 : 9;
    EXPECT_EQ(got->pixels[col * 4], 0);
    EXPECT_EQ(got->pixels[10 * 4], 255);
  }
}

// Frames of one page size follow each other through the same buffers: each
// one starts from a white page whatever the frame before left there, and
// blends its own layers, however many there are.
TEST_F(GpuCompositeTest, SuccessiveFramesOfOneSizeStartFromAWhitePage) {
  struct Step {
    int layers;
    std::uint32_t side;
    int x;
    float opacity;
  };
  const Step steps[] = {
      {1, 40, 0, 1.0f},   // covers the whole page
      {1, 10, 5, 0.5f},   // leaves most of the page to the white ground
      {3, 12, 3, 0.8f},   // more layers than before
      {1, 40, 0, 1.0f},   // fewer again
      {2, 7, 30, 1.0f},   // small opaque layers at the right edge
  };
  std::mt19937 rng(7);
  // The order of the steps is the test: each frame follows one with other coverage or another
  // layer count, so leftovers of the earlier frame would show as a difference.
  for (std::size_t n = 0; n < std::size(steps); ++n) {
    const Step& s = steps[n];
    LayerTree tree;
    tree.width = 40;
    tree.height = 30;
    for (int i = 0; i < s.layers; ++i) {
      // Layers of one step move right by 4 and share a row: the three of side 12 start at x = 3, 7
      // and 11, all at y = 3, and so overlap.
      Layer l = Layer::from_raster(gpu_test::random_frame(rng, s.side, s.side, true), s.x + 4 * i, s.x);
      l.opacity = s.opacity;
      tree.layers.push_back(std::move(l));
    }
    auto got = gpu(tree, tree.width, tree.height);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pixels, cpu(tree).pixels) << "frame " << n;
  }
}

// A page buffer that a caller of encode_fill still holds keeps its pixels
// while later frames of the same size are composited.
TEST_F(GpuCompositeTest, APageTheCallerHoldsIsNotOverwritten) {
  auto solid_tree = [](std::uint8_t r, std::uint8_t b) {
    Framebuffer f = Framebuffer::transparent(8, 8);
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
      f.pixels[i] = r;
      f.pixels[i + 2] = b;
      f.pixels[i + 3] = 255;
    }
    LayerTree tree;
    tree.width = 8;
    tree.height = 8;
    tree.layers.push_back(Layer::from_raster(std::move(f), 0, 0));
    return tree;
  };
  const LayerTree red = solid_tree(255, 0);
  core_gpu::CommandEncoder encoder{core_gpu::detail::make_encoder(comp().device().state, "test-fill")};
  ASSERT_TRUE(encoder.state);
  // `fill` stays alive to the end of the test, which is what keeps its page buffer in use during
  // the later frames.
  auto fill = comp().encode_fill(encoder, red);
  ASSERT_TRUE(fill);
  // The fill must be submitted and finished before the blue frames, so that the held page already
  // contains red when they run.
  ASSERT_TRUE(core_gpu::detail::finish_submit(*encoder.state));
  ASSERT_TRUE(comp().device().state->wait_all());
  const LayerTree blue = solid_tree(0, 255);
  // Two frames, because the second may take up a buffer the first has released; neither may take
  // the held one.
  for (int i = 0; i < 2; ++i) {
    auto got = gpu(blue, 8, 8);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pixels, blue.layers[0].content->pixels);
  }
  // Read straight from the mapped memory, 8 x 8 x 4 = 256 bytes, with no further copy that could
  // hide an overwrite.
  const auto* held = static_cast<const std::uint8_t*>(fill->page.state->mapped);
  EXPECT_EQ(std::vector<std::uint8_t>(held, held + 8 * 8 * 4), red.layers[0].content->pixels);
}

// The page is 4 x 3 inside a 6 x 5 target. The 2 x 2 layer at (-1, -1) reaches only pixel (0, 0),
// so the other opaque pixels come from the page ground. Only alpha is compared.
TEST_F(GpuCompositeTest, PixelsOutsideThePageAreTransparentBlack) {
  LayerTree tree;
  tree.width = 4;
  tree.height = 3;
  tree.layers.push_back(Layer::from_raster(Framebuffer(2, 2), -1, -1));
  auto got = gpu(tree, 6, 5);
  ASSERT_TRUE(got);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      const std::uint8_t* p = got->pixels.data() + got->index(x, y);
      const bool inside = x < 4 && y < 3;
      EXPECT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(GpuCompositeTest, EmptyTreesAndOtherFormatsDrawNothing) {
  LayerTree zero;
  zero.width = 0;
  zero.height = 10;
  zero.layers.push_back(Layer::from_raster(Framebuffer(2, 2), 0, 0));
  // Starts as true, so the check below passes only if the helper really reports false.
  bool drawn = true;
  ASSERT_TRUE(gpu(zero, 4, 4, &drawn));
  EXPECT_FALSE(drawn);
  // Here the page size is valid and the layers are at fault: one has no content, the other has
  // content of size 0 x 0.
  LayerTree hollow;
  hollow.width = 4;
  hollow.height = 4;
  hollow.layers.push_back(Layer{});
  hollow.layers.push_back(Layer::from_raster(Framebuffer(0, 0), 0, 0));
  drawn = true;
  ASSERT_TRUE(gpu(hollow, 4, 4, &drawn));
  EXPECT_FALSE(drawn);
  auto target = core_gpu::create_target(comp().device(), 4, 4, "test-target");
  ASSERT_TRUE(target);
  LayerTree ok;
  ok.width = 4;
  ok.height = 4;
  ok.layers.push_back(Layer::from_raster(Framebuffer(2, 2), 0, 0));
  // This tree can be drawn, so the requested format alone causes the refusal.
  EXPECT_FALSE(comp().composite_to_view_fmt(ok, target->create_view(), TextureFormat::Rgba8UnormSrgb));
  EXPECT_FALSE(comp().composite_to_view_fmt(ok, target->create_view(), TextureFormat::Bgra8Unorm));
}

TEST_F(GpuCompositeTest, ReadbackPitchIsPaddedTo256Bytes) {
  // At 4 bytes per pixel 64 pixels fill exactly 256 bytes, 65 need 260 and go up to 512, and a
  // single pixel still takes a full 256.
  EXPECT_EQ(core_gpu::readback_row_pitch(64), 256u);
  EXPECT_EQ(core_gpu::readback_row_pitch(65), 512u);
  EXPECT_EQ(core_gpu::readback_row_pitch(1), 256u);
  // Rows come back exactly width x 4 bytes long.
  auto target = core_gpu::create_target(comp().device(), 65, 3, "test-target");
  ASSERT_TRUE(target);
  // The padded rows would take 3 x 512 = 1,536 bytes; the frame must hold 780, with the padding
  // removed.
  auto fb = core_gpu::read_texture_rgba(comp().device(), comp().queue(), *target, 65, 3);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->pixels.size(), 65u * 3 * 4);
  EXPECT_EQ(fb->pixels, std::vector<std::uint8_t>(65 * 3 * 4, 0));  // zero-initialised
  // A size that does not match the texture is a failed read-back, not a frame.
  EXPECT_FALSE(core_gpu::read_texture_rgba(comp().device(), comp().queue(), *target, 64, 3));
}

TEST_F(GpuCompositeTest, TargetsBeyondTheDeviceLimitAreRefused) {
  const std::uint32_t m = comp().device().limits().max_texture_dimension_2d;
  // With the limit this low, m + 1 cannot wrap round to 0, which is a separate case below.
  EXPECT_LE(m, 2048u);
  EXPECT_FALSE(core_gpu::create_target(comp().device(), m + 1, 1, "too-wide"));
  EXPECT_FALSE(core_gpu::create_target(comp().device(), 0, 1, "empty"));
}

}  // namespace
