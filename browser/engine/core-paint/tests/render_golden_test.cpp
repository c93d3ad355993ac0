// End-to-end render goldens: the render-html tool renders each fixture under
// render/ at 320 CSS px (one test per fixture) and the decoded pixels must
// equal the stored PNG's exactly. With TOLVAR_UPDATE_RENDER_GOLDEN set, the stored PNGs are
// rewritten instead (after a layout or paint change that is meant).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "golden_util.h"

namespace fs = std::filesystem;
using namespace paint_test;

// One test per NAME.html of render/, named NAME ('-' made '_').
class RenderGoldenFixture : public ::testing::TestWithParam<fs::path> {};

TEST_P(RenderGoldenFixture, MatchesStoredImage) {
#ifndef RENDER_HTML_TOOL
  GTEST_SKIP() << "render-html tool not configured";
#else
  const fs::path& page = GetParam();
  const fs::path tmp = scratch_dir("core_paint_render_");
  const fs::path out = tmp / (page.stem().string() + ".png");
  const std::string cmd =
      std::string("\"") + RENDER_HTML_TOOL + "\" \"" + page.string() + "\" 320 \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const fs::path golden = fs::path(page).replace_extension(".png");
  const auto got = decode_png(read_file(out.string()));
  fs::remove_all(tmp);
  if (std::getenv("TOLVAR_UPDATE_RENDER_GOLDEN") != nullptr) {
    // Stored compressed: the tool writes stored (uncompressed) blocks.
    ASSERT_TRUE(got.has_value());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = got->width;
    image.height = got->height;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, golden.c_str(), 0, got->rgba.data(), 0, nullptr)) << golden;
    return;
  }
  ASSERT_NO_FATAL_FAILURE(expect_same_image(got, golden));
#endif
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderGoldenFixture, ::testing::ValuesIn(fixture_files("render", ".html")),
                         [](const auto& info) { return fixture_test_name(info.param); });

// Pages held to chromium's pixels: each NAME.html of render-chromium/ is
// rendered at 320 CSS px and compared with NAME.chromium.png, chromium's
// screenshot of the page at the same width. A pixel differs when one of its
// channels is off by more than 48; at most 1.5 % may differ (the fonts'
// hinting differs a little in round shapes). Text a pixel too low, glyphs
// half a pixel off or edges too dark make several times that.
class RenderChromiumFixture : public ::testing::TestWithParam<fs::path> {};

TEST_P(RenderChromiumFixture, StaysCloseToChromium) {
#ifndef RENDER_HTML_TOOL
  GTEST_SKIP() << "render-html tool not configured";
#else
  const fs::path& page = GetParam();
  const fs::path tmp = scratch_dir("core_paint_chromium_");
  const fs::path out = tmp / (page.stem().string() + ".png");
  const std::string cmd =
      std::string("\"") + RENDER_HTML_TOOL + "\" \"" + page.string() + "\" 320 \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto got = decode_png(read_file(out.string()));
  fs::remove_all(tmp);
  const fs::path reference = fs::path(page).replace_extension(".chromium.png");
  const auto want = decode_png(read_file(reference.string()));
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(want.has_value()) << reference;
  ASSERT_EQ(got->width, want->width);
  ASSERT_EQ(got->height, want->height);
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 3 < got->rgba.size(); i += 4) {
    int most = 0;
    for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(got->rgba[i + c]) - int(want->rgba[i + c])));
    if (most > 48) ++differing;
  }
  const double share = double(differing) / double(std::size_t(got->width) * got->height);
  EXPECT_LE(share, 0.015) << differing << " pixels differ from " << reference;
#endif
}

INSTANTIATE_TEST_SUITE_P(Pages, RenderChromiumFixture, ::testing::ValuesIn(fixture_files("render-chromium", ".html")),
                         [](const auto& info) { return fixture_test_name(info.param); });

// Where list markers are drawn, held to chromium's places: in
// render-chromium/list-marker-places.html every list item fills a 40 px band
// and only its marker is black (texts are white, icons and borders coloured).
// In each band the black ink's left and right edges must lie within 2 px of
// chromium's, and its top within 3 px. Before, markers of padded or bordered
// items were drawn inside the item, over an icon in its padding, and on the
// line when a code span with a background followed the first words.
namespace {

struct Ink {
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30;
  bool any() const { return x1 >= 0; }
};

Ink black_ink(const Decoded& img, std::uint32_t top, std::uint32_t rows) {
  Ink ink;
  for (std::uint32_t y = top; y < std::min(img.height, top + rows); ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
      if (p[0] < 128 && p[1] < 128 && p[2] < 128) {
        ink.x0 = std::min(ink.x0, int(x));
        ink.x1 = std::max(ink.x1, int(x));
        ink.y0 = std::min(ink.y0, int(y - top));
      }
    }
  }
  return ink;
}

}  // namespace

TEST(RenderChromiumMarkers, MarkersLieWhereChromiumDrawsThem) {
#ifndef RENDER_HTML_TOOL
  GTEST_SKIP() << "render-html tool not configured";
#else
  const fs::path page = fs::path(TOLVAR_TEST_DIR) / "render-chromium" / "list-marker-places.html";
  const fs::path tmp = scratch_dir("core_paint_markers_");
  const fs::path out = tmp / "markers.png";
  const std::string cmd =
      std::string("\"") + RENDER_HTML_TOOL + "\" \"" + page.string() + "\" 320 \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto got = decode_png(read_file(out.string()));
  fs::remove_all(tmp);
  const auto want = decode_png(read_file(fs::path(page).replace_extension(".chromium.png").string()));
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(want.has_value());
  ASSERT_EQ(got->height, want->height);
  std::size_t bands = 0;
  for (std::uint32_t top = 0; top + 40 <= want->height; top += 40) {
    const Ink g = black_ink(*got, top, 40);
    const Ink w = black_ink(*want, top, 40);
    ASSERT_EQ(g.any(), w.any()) << "band at " << top;
    if (!w.any()) continue;
    ++bands;
    EXPECT_NEAR(g.x0, w.x0, 2) << "band at " << top;
    EXPECT_NEAR(g.x1, w.x1, 2) << "band at " << top;
    EXPECT_NEAR(g.y0, w.y0, 3) << "band at " << top;
  }
  EXPECT_EQ(bands, 15u);
#endif
}

TEST(RenderGoldenFolder, HoldsTheFixtures) { EXPECT_GE(fixture_files("render", ".html").size(), 20u); }

TEST(RenderGolden, ToolRejectsBadArguments) {
#ifndef RENDER_HTML_TOOL
  GTEST_SKIP() << "render-html tool not configured";
#else
  const fs::path tmp = scratch_dir("core_paint_render_bad_");
  const std::string tool = std::string("\"") + RENDER_HTML_TOOL + "\" ";
  const std::string page = (fs::path(TOLVAR_TEST_DIR) / "render" / "01-boxes.html").string();
  const std::string out = (tmp / "x.png").string();
  for (const std::string& args : {std::string(""), page + " 0 " + out, page + " abc " + out, page + " 99999 " + out,
                                 (tmp / "missing.html").string() + " 100 " + out, page + " 100 " + out + " 0"}) {
    const std::string cmd = tool + args + " > /dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0) << args;
  }
  // An explicit height is honoured.
  ASSERT_EQ(std::system((tool + page + " 100 " + out + " 37").c_str()), 0);
  const auto got = decode_png(read_file(out));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->width, 100u);
  EXPECT_EQ(got->height, 37u);
  fs::remove_all(tmp);
#endif
}
