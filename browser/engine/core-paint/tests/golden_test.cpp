// Golden images: the raster-list tool renders each fixture under golden/ (one
// test per fixture) and the decoded pixels must equal the stored PNG's exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "golden_util.h"

namespace fs = std::filesystem;
using namespace paint_test;

// One test per NAME.list of golden/, named NAME.
class GoldenFixture : public ::testing::TestWithParam<fs::path> {};

// Runs the tool through the shell and compares decoded pixels, so a PNG packed differently still
// matches if its pixels agree.
TEST_P(GoldenFixture, MatchesStoredImage) {
#ifndef RASTER_LIST_TOOL
  GTEST_SKIP() << "raster-list tool not configured";
#else
  const fs::path& list = GetParam();
  const fs::path tmp = scratch_dir("core_paint_golden_");
  const fs::path out = tmp / (list.stem().string() + ".png");
  const std::string cmd =
      std::string("\"") + RASTER_LIST_TOOL + "\" \"" + list.string() + "\" \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto made = read_file(out.string());
  // pngcheck adds a file-format check when a path to it is found. Its failure is non-fatal, so the
  // pixels are compared as well.
  if (const auto pngcheck = pngcheck_path()) {
    const std::string check = *pngcheck + " -q \"" + out.string() + "\" > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  // The bytes are already in `made`, so the folder goes before the comparison, whose fatal failure
  // would leave the test early.
  fs::remove_all(tmp);
  ASSERT_NO_FATAL_FAILURE(expect_same_image(decode_png(made), fs::path(list).replace_extension(".png")));
#endif
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenFixture, ::testing::ValuesIn(fixture_files("golden", ".list")),
                         [](const auto& info) { return fixture_test_name(info.param); });

// Tests are generated from the files found, so lost fixtures would only mean fewer tests. This
// minimum of five turns that into a failure.
TEST(GoldenFolder, HoldsTheFixtures) { EXPECT_GE(fixture_files("golden", ".list").size(), 5u); }

TEST(Golden, ToolRejectsBadFixtures) {
#ifndef RASTER_LIST_TOOL
  GTEST_SKIP() << "raster-list tool not configured";
#else
  const fs::path tmp = scratch_dir("core_paint_bad_");
  // Among the uncommented cases, the third gives a rect three numbers, the fifth closes a block
  // that was not opened and the last uses an unknown item name.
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
    // Copied byte for byte, so the first case really is a file of length zero.
    write_file(in.string(), std::vector<std::uint8_t>(bad[i].begin(), bad[i].end()));
    const std::string cmd = std::string("\"") + RASTER_LIST_TOOL + "\" \"" + in.string() + "\" \"" +
                            (tmp / "out.png").string() + "\" 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0) << bad[i];
  }
  fs::remove_all(tmp);
#endif
}
