/*
 * Runs one script that checks Uint8Array conversion: 256 wraps to 0, -1 to 255.
 */
#include <gtest/gtest.h>
#include "core_js/vm_standalone.h"
TEST(Smoke, Runs) {
  auto r = core_js::vm::compile_and_run("var u = new Uint8Array([1, 256, -1, 1.7]); u[0] + ',' + u[1] + ',' + u[2] + ',' + u[3] + ',' + u.length");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->display_string(), "1,0,255,1,4");
}
