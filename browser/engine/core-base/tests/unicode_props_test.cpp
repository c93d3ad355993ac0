#include "core_base/unicode_props.h"

#include <gtest/gtest.h>

namespace {

TEST(UnicodeProps, Alphabetic) {
  EXPECT_TRUE(core_base::is_alphabetic('a'));
  EXPECT_TRUE(core_base::is_alphabetic('Z'));
  EXPECT_FALSE(core_base::is_alphabetic('1'));
  EXPECT_FALSE(core_base::is_alphabetic('('));
  EXPECT_TRUE(core_base::is_alphabetic(0x00E9));   // é
  EXPECT_TRUE(core_base::is_alphabetic(0x4E00));   // CJK ideograph
  EXPECT_TRUE(core_base::is_alphabetic(0x0345));   // combining ypogegrammeni (Other_Alphabetic)
  EXPECT_FALSE(core_base::is_alphabetic(0x00AB));  // «
  EXPECT_FALSE(core_base::is_alphabetic(0x10FFFF));
}

TEST(UnicodeProps, Numeric) {
  EXPECT_TRUE(core_base::is_numeric('7'));
  EXPECT_FALSE(core_base::is_numeric('x'));
  EXPECT_TRUE(core_base::is_numeric(0x0663));  // Arabic-Indic three (Nd)
  EXPECT_TRUE(core_base::is_numeric(0x2163));  // Roman numeral four (Nl)
  EXPECT_TRUE(core_base::is_numeric(0x00BD));  // one half (No)
  EXPECT_FALSE(core_base::is_numeric(0x2019));
}

}  // namespace
