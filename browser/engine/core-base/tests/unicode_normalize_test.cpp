/*
 * Tests Unicode normalization with a few hand-written cases and then with Unicode's own
 * conformance data. The large test reads the data through a pipe, checks the columns of each data
 * line against the four forms, and notes which characters Part 1 lists. It then walks through the
 * remaining code points and expects them to stay unchanged.
 */
#include "core_base/unicode_normalize.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/utf8.h"

namespace {

using core_base::NormalForm;

TEST(UnicodeNormalize, FormNames) {
  EXPECT_EQ(core_base::normal_form_named("NFC"), NormalForm::NFC);
  EXPECT_EQ(core_base::normal_form_named("NFD"), NormalForm::NFD);
  EXPECT_EQ(core_base::normal_form_named("NFKC"), NormalForm::NFKC);
  EXPECT_EQ(core_base::normal_form_named("NFKD"), NormalForm::NFKD);
  for (std::string_view bad : {"nfc", "NFC ", "", "NF", "Nfkd"}) EXPECT_FALSE(core_base::normal_form_named(bad)) << bad;
  // The length 5 keeps the final NUL in the view, so a comparison that stopped at NUL would
  // wrongly accept the name.
  EXPECT_FALSE(core_base::normal_form_named(std::string_view("NFKC\0", 5)));
}

TEST(UnicodeNormalize, InvalidBytesBecomeReplacementCharacter) {
  EXPECT_EQ(core_base::normalize("a\xFF", NormalForm::NFC), "a\xEF\xBF\xBD");
  // The letter e and U+0301 still compose to U+00E9 when an invalid byte follows them.
  EXPECT_EQ(core_base::normalize("e\xCC\x81\xFF", NormalForm::NFC), "\xC3\xA9\xEF\xBF\xBD");
}

// One line of NormalizationTest.txt: five columns of space-separated hex code
// points (source; NFC; NFD; NFKC; NFKD).
std::vector<std::string> test_columns(const std::string& line) {
  std::vector<std::string> columns;
  std::size_t start = 0;
  for (int k = 0; k < 5; ++k) {
    const std::size_t semi = line.find(';', start);
    // A line with fewer than five semicolons gives an empty list, which the caller's size check
    // reports.
    if (semi == std::string::npos) return {};
    // Splits at spaces, so "0044 0307" gives two code points, encoded together as one string.
    std::istringstream hex(line.substr(start, semi - start));
    std::u32string cps;
    std::string word;
    while (hex >> word) cps.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
    columns.push_back(core_base::encode_utf8(cps));
    start = semi + 1;
  }
  return columns;
}

// Unicode's own conformance file, read through bzcat (it ships compressed):
// for every line, c2 == NFC(c1..c3), c3 == NFD(c1..c3), c4 == NFC(c4..c5),
// c5 == NFD(c4..c5) and c4 == NFKC(any), c5 == NFKD(any).
TEST(UnicodeNormalize, ConformanceFile) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2", "r"), pclose);
  // popen succeeds as soon as the shell starts, so a missing file or tool shows only as empty text
  // further down.
  ASSERT_TRUE(in);
  std::string text;
  char buf[1 << 16];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, in.get())) > 0;) text.append(buf, n);
  ASSERT_FALSE(text.empty()) << "NormalizationTest.txt.bz2 (package unicode-data) could not be read";

  std::size_t lines = 0, failures = 0;
  // One flag for each code point from 0 to 0x10FFFF.
  std::vector<bool> listed(0x110000);
  bool part1 = false;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // Any other part heading switches the flag off again; the space after the 1 keeps a longer
    // number from matching.
    if (line.starts_with("@Part")) part1 = line.starts_with("@Part1 ");
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    const auto c = test_columns(line);
    ASSERT_EQ(c.size(), 5u) << line;
    // Part 1 tests single characters, so the first code point of the source column is the one
    // listed.
    if (part1) listed[core_base::decode_utf8(c[0])[0]] = true;
    ++lines;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      ok &= core_base::normalize(c[i], NormalForm::NFC) == c[1];
      ok &= core_base::normalize(c[i], NormalForm::NFD) == c[2];
    }
    for (int i = 3; i < 5; ++i) {
      ok &= core_base::normalize(c[i], NormalForm::NFC) == c[3];
      ok &= core_base::normalize(c[i], NormalForm::NFD) == c[4];
    }
    for (int i = 0; i < 5; ++i) {
      ok &= core_base::normalize(c[i], NormalForm::NFKC) == c[3];
      ok &= core_base::normalize(c[i], NormalForm::NFKD) == c[4];
    }
    // Only failed lines reach the increment, and the first ten are printed, so a broad failure
    // does not flood the log.
    if (!ok && ++failures <= 10) ADD_FAILURE() << "line: " << line;
  }
  // Every character Part 1 does not list is its own normal form in all four forms.
  std::size_t unlisted = 0, changed = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // Surrogates have no UTF-8 form; append_utf8 would write U+FFFD in their place.
    if (listed[cp] || (cp >= 0xD800 && cp < 0xE000)) continue;
    ++unlisted;
    std::string one;
    core_base::append_utf8(one, cp);
    for (NormalForm form : {NormalForm::NFC, NormalForm::NFD, NormalForm::NFKC, NormalForm::NFKD}) {
      if (core_base::normalize(one, form) != one && ++changed <= 10) ADD_FAILURE() << "U+" << std::hex << +cp;
    }
  }
  EXPECT_EQ(changed, 0u) << "of " << unlisted << " characters outside Part 1";
  EXPECT_EQ(failures, 0u) << "of " << lines << " lines";
  // The lower bounds catch a cut-off or misread file, which would otherwise pass with little
  // checked.
  EXPECT_GT(lines, 15000u);
  EXPECT_GT(unlisted, 1000000u);
  std::printf("NormalizationTest.txt: %zu of %zu lines pass; %zu of %zu other characters unchanged\n",
              lines - failures, lines, unlisted - changed, unlisted);
}

}  // namespace
