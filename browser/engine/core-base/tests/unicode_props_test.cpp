#include "core_base/unicode_props.h"

#include <gtest/gtest.h>

#include <cstdint>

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

TEST(UnicodeProps, UppercaseAndLowercase) {
  struct Case {
    char32_t cp;
    bool upper, lower;
  };
  const Case cases[] = {
      {'A', true, false},     {'z', false, true},     {'5', false, false},
      {0x00C9, true, false},  // É
      {0x00DF, false, true},  // ß
      {0x01C5, false, false}, // Dž titlecase: neither
      {0x2160, true, false},  // Roman numeral one (Other_Uppercase)
      {0x00AA, false, true},  // feminine ordinal (Other_Lowercase)
      {0x0391, true, false},  {0x03C9, false, true},  {0x4E00, false, false},
      {0x1D400, true, false}, // mathematical bold capital A
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core_base::is_uppercase(c.cp), c.upper) << std::hex << std::uint32_t(c.cp);
    EXPECT_EQ(core_base::is_lowercase(c.cp), c.lower) << std::hex << std::uint32_t(c.cp);
  }
}

}  // namespace
