#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_css/selectors.h"

using namespace core_css::cascade;

namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& v) {
  return {v.begin(), v.end()};
}

using Strs = std::vector<std::string>;

}  // namespace

TEST(SelectorsParse, CombinatorsNormalise) {
  const Strs want{"a", ">", "b"};
  EXPECT_EQ(parse_selector("a>b")->parts, want);
  EXPECT_EQ(parse_selector("a > b")->parts, want);
  EXPECT_EQ(parse_selector("a  >  b")->parts, want);
  EXPECT_EQ(normalize_combinators("a>b"), "a > b");
  EXPECT_EQ(normalize_combinators("a[x~=y]"), "a[x~=y]");
  EXPECT_EQ(normalize_combinators(":nth-child(2n+1)"), ":nth-child(2n+1)");
  // After an unmatched closing bracket nothing is split any more.
  EXPECT_EQ(normalize_combinators("a)>b"), "a)>b");
}

TEST(SelectorsParse, PartsAndCompounds) {
  auto desc = parse_selector("div p");
  EXPECT_EQ(desc->parts, (Strs{"div", "p"}));
  ASSERT_EQ(desc->compounds.size(), 2u);

  auto five = parse_selector("a + b ~ c");
  EXPECT_EQ(five->parts, (Strs{"a", "+", "b", "~", "c"}));
  ASSERT_EQ(five->compounds.size(), 5u);
  EXPECT_TRUE(five->compounds[1]->empty());
  EXPECT_TRUE(five->compounds[3]->empty());
  EXPECT_EQ(*five->compounds[2], (TokenList{"b"}));

  auto nth = parse_selector(":nth-child(2n+1)");
  EXPECT_EQ(nth->parts, (Strs{":nth-child(2n+1)"}));
  EXPECT_EQ(*nth->compounds[0], (TokenList{":nth-child(2n+1)"}));

  auto empty = parse_selector("");
  EXPECT_TRUE(empty->parts.empty());
  EXPECT_TRUE(empty->compounds.empty());
  auto blank = parse_selector(" \t\n\u3000");
  EXPECT_TRUE(blank->parts.empty());
  EXPECT_TRUE(blank->compounds.empty());

  // Shared token lists for the same compound.
  auto x = parse_selector("ul li.item");
  auto y = parse_selector("ol > li.item");
  EXPECT_EQ(x->compounds[1].get(), y->compounds[2].get());
}

TEST(SelectorsParse, SplitWsTopLevel) {
  EXPECT_EQ(strings(split_ws_top_level("a  b\tc")), (Strs{"a", "b", "c"}));
  EXPECT_EQ(strings(split_ws_top_level(":is(a b) [x = y] c")), (Strs{":is(a b)", "[x = y]", "c"}));
  // Unicode white space separates too (U+00A0, U+3000).
  EXPECT_EQ(strings(split_ws_top_level("a\u00a0b\u3000c")), (Strs{"a", "b", "c"}));
  // A closing bracket with no piece open is dropped.
  EXPECT_EQ(strings(split_ws_top_level(") a")), (Strs{" a"}));
  EXPECT_TRUE(split_ws_top_level("   ").empty());
  // The white space that ends a hex escape, and an escaped space, belong to the
  // piece (`#\31 a` is the id "1a", as chromium reads it).
  EXPECT_EQ(strings(split_ws_top_level("#\\31 a b")), (Strs{"#\\31 a", "b"}));
  EXPECT_EQ(strings(split_ws_top_level(".a\\ b c")), (Strs{".a\\ b", "c"}));
  EXPECT_EQ(strings(split_ws_top_level("x\\")), (Strs{"x\\"}));
}

struct CompoundCase {
  const char* text;
  TokenList want;
};

class SplitCompound : public ::testing::TestWithParam<CompoundCase> {};

TEST_P(SplitCompound, Tokens) { EXPECT_EQ(split_compound(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCompound,
    ::testing::Values(
        CompoundCase{"a:hover::before", {"a", ":hover", "::before"}},
        CompoundCase{"div.a#b[c=d]:not(.e)", {"div", ".a", "#b", "[c=d]", ":not(.e)"}},
        CompoundCase{"[data-x='a]b']", {"[data-x='a]b']"}},  // a bracket in a string is the value's
        CompoundCase{".a\\.b", {".a.b"}},
        CompoundCase{"#\\31 23", {"#123"}},
        CompoundCase{".x\\", {".x"}},
        CompoundCase{":not(.a.b)", {":not(.a.b)"}},
        CompoundCase{":nth-child(2n+1 of .x)", {":nth-child(2n+1 of .x)"}},
        CompoundCase{":is(:not(a),b).c", {":is(:not(a),b)", ".c"}},
        CompoundCase{":is(a", {":is(a"}},
        CompoundCase{"[open", {"[open"}},
        CompoundCase{"*", {"*"}},
        CompoundCase{"\\3A hover", {":hover"}},           // escaped colon is no separator
        CompoundCase{"a\\:b", {"a:b"}},
        CompoundCase{".\\1F600 x", {".\U0001F600x"}},      // one white space eaten
        CompoundCase{".\\D800x", {".x"}},                  // surrogate appends nothing
        CompoundCase{".\\110000x", {".x"}},                // above U+10FFFF
        CompoundCase{"#a\\\u00e9", {"#a\u00e9"}},          // literal multi-byte character
        CompoundCase{".\\31\u3000x", {".1x"}},             // Unicode white space after hex
        CompoundCase{"", {}}));

TEST(SelectorsParse, EscapeZeroGivesNul) {
  const TokenList t = split_compound(".\\0 a");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], std::string(".\0a", 3));
}

TEST(SelectorsParse, SplitTopCommas) {
  EXPECT_EQ(strings(split_top_commas("a, b")), (Strs{"a", " b"}));
  EXPECT_EQ(strings(split_top_commas(":is(a, b)")), (Strs{":is(a, b)"}));
  EXPECT_EQ(strings(split_top_commas("")), (Strs{""}));
  EXPECT_EQ(strings(split_top_commas("a,")), (Strs{"a", ""}));
  EXPECT_EQ(strings(split_top_commas("[x=','],b")), (Strs{"[x=',']", "b"}));
}

TEST(SelectorsParse, TokenMemoEmptiedAtLimit) {
  // Fill the token memo to exactly the limit with fresh compound texts; the
  // next new compound empties it before being stored.
  std::size_t n = memo_sizes().tokens;
  for (std::size_t i = 0; n < MEMO_LIMIT; ++i) {
    parse_selector(".fill" + std::to_string(i));
    n = memo_sizes().tokens;
  }
  EXPECT_EQ(memo_sizes().tokens, MEMO_LIMIT);
  EXPECT_LE(memo_sizes().compounds, MEMO_LIMIT);
  auto before = parse_selector(".fill0");  // known text: no insertion
  EXPECT_EQ(memo_sizes().tokens, MEMO_LIMIT);
  auto fresh = parse_selector(".brand-new-compound");
  EXPECT_EQ(memo_sizes().tokens, 1u);
  EXPECT_LE(memo_sizes().compounds, MEMO_LIMIT);
  // Lists handed out earlier stay valid.
  EXPECT_EQ(*before->compounds[0], (TokenList{".fill0"}));

  // The same rule for the selector-text memo.
  for (std::size_t i = 0; memo_sizes().compounds < MEMO_LIMIT; ++i) parse_selector("div .again" + std::to_string(i));
  parse_selector("div .one-more");
  EXPECT_EQ(memo_sizes().compounds, 1u);
}
