// Golden layout dumps of the block, float and inline fixtures, laid out with
// the font-less measurer: one test per NAME@WIDTH.layout file of
// tests/block-golden, named NAME_WIDTH. Set UPDATE_GOLDEN=1 to rewrite the
// expected files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "block_fixtures.h"

namespace {

class BlockGolden : public ::testing::TestWithParam<blockfix::Case> {};

TEST_P(BlockGolden, MatchesItsDump) {
  const blockfix::Case& c = GetParam();
  core_layout::ApproxMeasurer m;
  std::string got = blockfix::dump_case(c, m);
  if (std::getenv("UPDATE_GOLDEN") != nullptr) {
    std::ofstream(c.expected_path, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(got, blockfix::read(c.expected_path).value_or("")) << c.expected_path;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BlockGolden, ::testing::ValuesIn(blockfix::cases()),
                         [](const auto& info) { return blockfix::test_name(info.param); });

// The folder is read when the tests are listed: an empty or unreadable one
// would otherwise pass by running nothing.
TEST(BlockGoldenFolder, HoldsTheFixtures) { EXPECT_GE(blockfix::cases().size(), 10u); }

}  // namespace
