// Every test of this binary starts from the layout state a new thread has:
// reset_layout_state runs before each test, so that viewport, root font size,
// memos and work counters one test leaves behind never reach the next, and the
// tests give the same result alone, filtered or all in one process.
#include <gtest/gtest.h>

#include "core_layout/driver.h"

namespace {

class FreshLayoutState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { core_layout::reset_layout_state(); }
};

// Installed before gtest_main runs the tests.
const bool INSTALLED = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLayoutState);
  return true;
}();

}  // namespace
