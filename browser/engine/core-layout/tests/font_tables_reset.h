#pragma once
// Test fixture that empties the thread's font tables (web fonts, optical-size
// variants, tracking) before and after each test. Header-only on the public
// font registry, so the tests of libraries above layout (painting, the page
// pipeline) include it too.
#include <gtest/gtest.h>

#include "core_layout/font_registry.h"

namespace core_layout_test {

class FontTablesReset : public ::testing::Test {
 protected:
  void SetUp() override {
    core_layout::set_web_fonts({});
    core_layout::set_opsz_variants({});
    core_layout::set_trak({});
  }
  void TearDown() override { SetUp(); }
};

}  // namespace core_layout_test
