/*
 * Pins how specificity() turns selector text into the counts a, b and c, and how two results
 * compare. One parameterised body checks the counts field by field and prints the selector, so a
 * failing row names itself; a separate test covers the ordering.
 */
#include <gtest/gtest.h>

#include "core_css/selectors.h"

using core_css::cascade::Specificity;
using core_css::cascade::specificity;

namespace {

struct SpecCase {
  const char* selector;
  Specificity want;
};

class SpecificityTable : public ::testing::TestWithParam<SpecCase> {};

}  // namespace

TEST_P(SpecificityTable, Counts) {
  const Specificity got = specificity(GetParam().selector);
  EXPECT_EQ(got.a, GetParam().want.a) << GetParam().selector;
  EXPECT_EQ(got.b, GetParam().want.b) << GetParam().selector;
  EXPECT_EQ(got.c, GetParam().want.c) << GetParam().selector;
}

// The rows fix counting by space-separated words: "[title=a b]" is "[title=a" (b) plus "b]" (c),
// giving 0,1,1, while "a>b" is a single word and gives one c. A bare combinator such as ">" adds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, SpecificityTable,
    ::testing::Values(SpecCase{"#main", {1, 0, 0}}, SpecCase{"div.note", {0, 1, 1}},
                      SpecCase{"a:hover", {0, 1, 1}}, SpecCase{"ul li a", {0, 0, 3}},
                      SpecCase{"*", {0, 0, 0}}, SpecCase{"p::before", {0, 0, 2}},
                      SpecCase{"p:before", {0, 0, 2}}, SpecCase{"p:BEFORE", {0, 1, 1}},
                      SpecCase{"p:first-letter", {0, 0, 2}}, SpecCase{":not(#x)", {0, 1, 0}},
                      SpecCase{":where(.a .b)", {0, 2, 0}}, SpecCase{"a > b", {0, 0, 2}},
                      SpecCase{"a>b", {0, 0, 1}}, SpecCase{"a+b", {0, 0, 1}},
                      SpecCase{":nth-child(2n + 1)", {0, 1, 1}},
                      SpecCase{":nth-child(2n+1 of .x)", {0, 2, 1}},  // words ":nth-child(2n+1", "of", ".x)"
                      SpecCase{"[title=a b]", {0, 1, 1}}, SpecCase{"[title=ab]", {0, 1, 0}},
                      SpecCase{"", {0, 0, 0}}, SpecCase{" \t\n", {0, 0, 0}},
                      SpecCase{"#a#b.c[d]:e f::g", {2, 3, 2}}, SpecCase{"*.x", {0, 1, 0}},
                      SpecCase{"svg|rect", {0, 0, 1}}, SpecCase{"a ~ b + c", {0, 0, 3}}));

TEST(Specificity, OrdersLexicographically) {
  // Counts are 0,0,3 against 0,1,0: one b outranks three c, as one a outranks four b below.
  EXPECT_LT(specificity("div div div"), specificity(".x"));
  EXPECT_LT(specificity(".a.b.c.d"), specificity("#x"));
  EXPECT_LT(specificity("a"), specificity("a b"));
}
