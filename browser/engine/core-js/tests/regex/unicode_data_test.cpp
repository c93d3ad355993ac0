// The character predicates checked for every code point against the Unicode
// character database files of Debian's unicode-data package.
#include <gtest/gtest.h>

#include <bitset>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core_js/regex/regex.h"

namespace core_js::test {
namespace {

constexpr const char* UCD = "/usr/share/unicode";
// The set has LAST + 1 bits so that U+10FFFF itself has a place. That is 1,114,112 bits, about 136
// KB, and the readers below return it on the heap.
constexpr char32_t LAST = 0x10FFFF;
using CodeSet = std::bitset<LAST + 1>;

// Every code point listed with `property` in a "range ; property" file.
std::unique_ptr<CodeSet> read_property(const std::string& file, std::string_view property) {
  auto set = std::make_unique<CodeSet>();
  std::ifstream in(std::string(UCD) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    // The comment is cut off before the semicolon is looked for, so a semicolon inside a comment
    // can't be taken for the separator. Without a # find gives npos and the whole line stays.
    // Blank and comment-only lines then have no semicolon and are skipped.
    line = line.substr(0, line.find('#'));
    auto semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string prop = line.substr(semi + 1);
    // The name is padded with spaces in the file, and after trimming it is compared whole. A
    // prefix test would let Emoji also take the lines of Emoji_Presentation.
    prop.erase(0, prop.find_first_not_of(' '));
    prop.erase(prop.find_last_not_of(' ') + 1);
    if (prop != property) continue;
    std::string cps = line.substr(0, semi);
    auto dots = cps.find("..");
    // std::stoul stops at the first character that is not a hex digit, so 0041..005A gives 0x41
    // here, and trailing spaces do no harm. The upper bound is read after the two dots; a single
    // code point is a range of one.
    unsigned long lo = std::stoul(cps, nullptr, 16);
    unsigned long hi = dots == std::string::npos ? lo : std::stoul(cps.substr(dots + 2), nullptr, 16);
    for (unsigned long c = lo; c <= hi; ++c) set->set(c);
  }
  return set;
}

// Every code point whose general category starts with `prefix`, ranges included.
std::unique_ptr<CodeSet> read_category(std::string_view prefix) {
  auto set = std::make_unique<CodeSet>();
  std::ifstream in(std::string(UCD) + "/UnicodeData.txt");
  std::string line;
  // `first` has to outlive one pass of the loop: a large range is written as two lines, one named
  // First and the next named Last, and the whole range is filled when the second is read.
  unsigned long first = 0;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string cp, name, cat;
    std::getline(fields, cp, ';');
    std::getline(fields, name, ';');
    std::getline(fields, cat, ';');
    unsigned long c = std::stoul(cp, nullptr, 16);
    if (name.ends_with(", First>")) {
      first = c;
      continue;
    }
    unsigned long lo = name.ends_with(", Last>") ? first : c;
    // The prefix L takes Lu, Ll, Lt, Lm and Lo together, while Lu takes itself alone. Code points
    // without a line in the file stay out of the set.
    if (cat.starts_with(prefix))
      for (unsigned long x = lo; x <= c; ++x) set->set(x);
  }
  return set;
}

class UnicodeDataTest : public testing::Test {
 protected:
  // One file stands for the whole package. If another one were missing, its reader would return an
  // empty set and the comparison would report differences instead of skipping.
  void SetUp() override {
    if (!std::filesystem::exists(std::string(UCD) + "/DerivedCoreProperties.txt"))
      GTEST_SKIP() << "Debian package unicode-data is not installed";
  }

  // Compares a predicate with the expected set over all code points outside
  // the surrogates; reports the first few differences.
  template <class Pred>
  void expect_same(std::string_view what, Pred pred, const CodeSet& expected) {
    int shown = 0;
    for (char32_t c = 0; c <= LAST; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      // The counter moves on a difference alone, because && stops before it otherwise. At most
      // five failures are printed per call, though the loop still visits the remaining code
      // points. A predicate that matches too much fails just like one that matches too little.
      if (pred(c) != expected.test(c) && shown++ < 5) ADD_FAILURE() << what << " differs at U+" << std::hex << std::uint32_t(c);
    }
  }
};

// General categories are exactly UnicodeData.txt's, a one-letter name the
// union of its two-letter ones.
TEST_F(UnicodeDataTest, GeneralCategories) {
  for (std::string_view cat : {"L", "Lu", "Ll", "Lt", "Lm", "Lo", "N", "Nd", "Zs", "P", "Pd", "S", "Sm", "M", "Cf"}) {
    auto expected = read_category(cat);
    expect_same(cat, [&](char32_t c) { return regex::unicode_prop_matches(cat, c); }, *expected);
  }
  auto letters = read_category("L");
  expect_same("General_Category=Letter",
              [](char32_t c) { return regex::unicode_prop_matches("General_Category=Letter", c); }, *letters);
}

TEST_F(UnicodeDataTest, BinaryProperties) {
  // The short alias is compared with the same set as the full name, so both spellings must select
  // the same characters.
  auto alpha = read_property("DerivedCoreProperties.txt", "Alphabetic");
  expect_same("\\p{Alphabetic}", [](char32_t c) { return regex::unicode_prop_matches("Alphabetic", c); }, *alpha);
  expect_same("\\p{Alpha}", [](char32_t c) { return regex::unicode_prop_matches("Alpha", c); }, *alpha);
  auto upper = read_property("DerivedCoreProperties.txt", "Uppercase");
  expect_same("\\p{Upper}", [](char32_t c) { return regex::unicode_prop_matches("Upper", c); }, *upper);
  auto emoji = read_property("emoji/emoji-data.txt", "Emoji");
  expect_same("\\p{Emoji}", [](char32_t c) { return regex::unicode_prop_matches("Emoji", c); }, *emoji);
  // The data file writes the script's long name, Greek, while the predicate is asked with the
  // short code Grek, so the mapping between the two is tested as well.
  auto greek = read_property("Scripts.txt", "Greek");
  expect_same("\\p{sc=Grek}", [](char32_t c) { return regex::unicode_prop_matches("sc=Grek", c); }, *greek);
}

TEST_F(UnicodeDataTest, SpaceAndNumber) {
  auto space = read_property("PropList.txt", "White_Space");
  expect_same("\\s", [](char32_t c) { return regex::class_escape_matches('s', c); }, *space);
  expect_same("\\p{White_Space}", [](char32_t c) { return regex::unicode_prop_matches("White_Space", c); }, *space);
  // The prefix gathers Nd, Nl and No, so letter-like numerals and fractions belong to \p{N} as
  // well as decimal digits.
  auto number = read_category("N");
  expect_same("\\p{N}", [](char32_t c) { return regex::unicode_prop_matches("N", c); }, *number);
}

}  // namespace
}  // namespace core_js::test
