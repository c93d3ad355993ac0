#include "core_base/case_map.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseMap, UpperSimpleAndFull) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc XYZ 09", "ABC XYZ 09"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été -> ÉTÉ
      {"stra\xC3\x9F" "e", "STRASSE"},              // ß -> SS (full mapping)
      {"\xEF\xAC\x81", "FI"},                        // ﬁ ligature -> FI
      {"\xC5\x89", "\xCA\xBCN"},                     // ŉ -> ʼN
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core_base::to_upper(c.in), c.out) << c.in;
}

TEST(CaseMap, LowerSimpleAndFull) {
  EXPECT_EQ(core_base::to_lower("ABC def"), "abc def");
  EXPECT_EQ(core_base::to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  // U+0130 (I with dot above) lower-cases to i + U+0307.
  EXPECT_EQ(core_base::to_lower("\xC4\xB0"), "i\xCC\x87");
}

TEST(CaseMap, UnmappedAndInvalidInput) {
  EXPECT_EQ(core_base::to_upper("\xE4\xB8\xAD"), "\xE4\xB8\xAD");  // CJK stays
  EXPECT_EQ(core_base::to_upper("a\xFF"), "A\xEF\xBF\xBD");         // invalid byte -> U+FFFD
}

}  // namespace

TEST(CaseMap, LowerTextFinalSigma) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},           // word-final capital sigma
      {"ΟΔΟΣ ΣΟΦΟΣ.", "οδος σοφος."},
      {"Σ", "σ"},                 // no cased letter before it
      {"ΑΣ'Α", "ασ'α"},           // a cased letter after the apostrophe
      {"ΑΣ'", "ας'"},
      {"İstanbul", "i\u0307stanbul"},
      {"ÀB\xff", "àb\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(core_base::to_lower_text(c.in), c.out) << c.in;
}
