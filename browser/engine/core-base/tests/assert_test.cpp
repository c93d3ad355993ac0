/*
 * Checks that the assertion macros evaluate a true condition once and carry on, and that a false
 * one ends the process with the expected text on stderr.
 */
#include "core_base/assert.h"

#include <gtest/gtest.h>

namespace {

int evaluations = 0;

bool counted(bool value) {
  ++evaluations;
  return value;
}

TEST(AssertTest, HoldingConditionIsEvaluatedOnceAndGoesOn) {
  // The counter is shared by the whole file, so the count starts afresh here.
  evaluations = 0;
  TOLVAR_ASSERT(counted(true));
  TOLVAR_ASSERT_MSG(counted(true), "never printed");
  EXPECT_EQ(evaluations, 2);
}

TEST(AssertDeathTest, FailingConditionNamesFileLineAndCondition) {
  EXPECT_DEATH(TOLVAR_ASSERT(1 + 1 == 3), R"(assert_test\.cpp:[0-9]+: internal invariant failed: 1 \+ 1 == 3)");
  EXPECT_DEATH(TOLVAR_ASSERT_MSG(evaluations < 0, "counts are never negative"),
               R"(internal invariant failed: evaluations < 0 \(counts are never negative\))");
}

}  // namespace
