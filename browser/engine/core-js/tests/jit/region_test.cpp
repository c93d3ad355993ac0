// The region interpreter, inline bodies and fast calls: every snippet runs with
// the tiers on and off and must give the same result; the table also says
// whether its loops must stay in the tier or must be given up by it.
#include <string>

#include "jit_test_util.h"

namespace {

using namespace jit_test;

enum class Tier { Kept, GivenUp, Either };

struct RunCase {
  const char* name;
  const char* source;  // ends with an expression whose value is compared
  Tier tier;
};

void expect_same(std::span<const RunCase> cases) {
  for (const auto& c : cases) {
    const std::string source = std::string(SHOW) + c.source;
    const RunOutcome off = run_script(source, false);
    const RunOutcome on = run_script(source, true);
    EXPECT_EQ(on.text, off.text) << c.name;
    EXPECT_EQ(off.loops_kept + off.loops_failed, 0u) << c.name;
    if (c.tier == Tier::Kept) {
      EXPECT_GT(on.loops_kept, 0u) << c.name;
      EXPECT_EQ(on.loops_failed, 0u) << c.name;
    } else if (c.tier == Tier::GivenUp) {
      EXPECT_GT(on.loops_failed, 0u) << c.name;
    }
  }
}

TEST(JitRegion, OperatorsAndCounters) {
  const RunCase cases[] = {
#include "region_cases.inc"
  };
  expect_same(cases);
}

}  // namespace
