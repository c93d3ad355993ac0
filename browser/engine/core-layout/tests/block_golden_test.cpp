// Golden layout dumps of the block, float and inline fixtures, laid out with
// the font-less measurer. Set UPDATE_GOLDEN=1 to rewrite the expected files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "block_fixtures.h"

namespace {

TEST(BlockGolden, FixturesMatchTheirDumps) {
  const auto cases = blockfix::cases();
  ASSERT_FALSE(cases.empty());
  const bool update = std::getenv("UPDATE_GOLDEN") != nullptr;
  core_layout::ApproxMeasurer m;
  for (const auto& c : cases) {
    std::string got = blockfix::dump_case(c, m);
    if (update) {
      std::ofstream(c.expected_path, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, blockfix::read(c.expected_path).value_or("")) << c.expected_path;
  }
}

}  // namespace
