// Loop lowering: regions compared with their instruction renderings, the
// rejections, the name routines and the rendering itself.
#include <string>

#include "jit_test_util.h"

namespace {

using namespace jit_test;
using core_js::jit::FastKind;
using core_js::jit::FastOp;

struct LowerCase {
  const char* source;
  const char* expected;
};

TEST(JitLowering, RegionsRenderAsExpected) {
  const LowerCase cases[] = {
#include "lowering_cases.inc"
  };
  for (const auto& c : cases) EXPECT_EQ(lower_first_loop(c.source), c.expected) << c.source;
}

}  // namespace
