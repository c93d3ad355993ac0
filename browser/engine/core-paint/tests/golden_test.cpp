// Golden images: the raster-list tool renders each fixture under golden/ and
// the decoded pixels must equal the stored PNG's exactly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "png_decode.h"

namespace fs = std::filesystem;
using namespace paint_test;

namespace {

std::vector<fs::path> fixtures() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(TOLVAR_TEST_DIR) / "golden"))
    if (e.path().extension() == ".list") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Golden, FixturesMatchStoredImages) {
#ifndef RASTER_LIST_TOOL
  GTEST_SKIP() << "raster-list tool not configured";
#else
  const auto lists = fixtures();
  ASSERT_GE(lists.size(), 5u);
  const fs::path tmp = fs::temp_directory_path() / ("core_paint_golden_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const auto pngcheck = pngcheck_path();
  for (const fs::path& list : lists) {
    SCOPED_TRACE(list.filename().string());
    const fs::path out = tmp / (list.stem().string() + ".png");
    const std::string cmd =
        std::string("\"") + RASTER_LIST_TOOL + "\" \"" + list.string() + "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto made = read_file(out.string());
    if (pngcheck) {
      const std::string check = *pngcheck + " -q \"" + out.string() + "\" > /dev/null 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0);
    }
    const auto got = decode_png(made);
    const fs::path golden = fs::path(list).replace_extension(".png");
    const auto want = decode_png(read_file(golden.string()));
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(want.has_value()) << golden;
    EXPECT_EQ(got->width, want->width);
    EXPECT_EQ(got->height, want->height);
    if (got->rgba != want->rgba) {
      std::size_t diff = 0;
      for (std::size_t i = 0; i < got->rgba.size() && i < want->rgba.size(); ++i) diff += got->rgba[i] != want->rgba[i];
      ADD_FAILURE() << diff << " bytes differ from " << golden;
    }
  }
  fs::remove_all(tmp);
#endif
}

TEST(Golden, ToolRejectsBadFixtures) {
#ifndef RASTER_LIST_TOOL
  GTEST_SKIP() << "raster-list tool not configured";
#else
  const fs::path tmp = fs::temp_directory_path() / ("core_paint_bad_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const std::vector<std::string> bad = {
      "",                                      // empty
      "rect rect=0,0,1,1 color=#fff\n",        // no size line
      "size 4 4\nrect rect=0,0,1 color=#ff0000\n",
      "size 4 4\nfilter ops=blur:1 {\nrect rect=0,0,1,1 color=#ff0000\n",  // unclosed
      "size 4 4\n}\n",
      "size 4 4\nwobble x=1\n",
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const fs::path in = tmp / ("bad" + std::to_string(i) + ".list");
    write_file(in.string(), std::vector<std::uint8_t>(bad[i].begin(), bad[i].end()));
    const std::string cmd = std::string("\"") + RASTER_LIST_TOOL + "\" \"" + in.string() + "\" \"" +
                            (tmp / "out.png").string() + "\" 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0) << bad[i];
  }
  fs::remove_all(tmp);
#endif
}
