// The one test of the case tables: the page prints the expected lines.
#include "dom_test_util.h"

namespace dom_test {

TEST_P(PageCases, PrintTheExpectedLines) {
  EXPECT_EQ(run(GetParam().html, GetParam().script), GetParam().expected) << GetParam().name;
}

}  // namespace dom_test
