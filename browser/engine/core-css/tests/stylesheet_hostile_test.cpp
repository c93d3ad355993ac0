// Hostile inputs: deep nesting and selector growth must finish quickly with
// bounded output, and deep conditions must evaluate to false without
// exhausting the stack. These run the input; CTest's timeout catches a hang.
#include <gtest/gtest.h>

#include <string>

#include "core_css/container.h"
#include "core_css/stylesheet.h"

using core_css::parse_stylesheet;

namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

std::size_t total_selectors(const std::vector<core_css::Rule>& rules) {
  std::size_t n = 0;
  for (const auto& r : rules) n += r.selectors.size();
  return n;
}

}  // namespace

TEST(Hostile, TenThousandNestedMedia) {
  const std::size_t n = 10000;
  auto rules = parse_stylesheet(repeat("@media all{", n) + "a{x:1}" + repeat("}", n) + "b{x:1}");
  // The innermost rule is beyond the at-rule depth bound; the rule after the
  // nest survives.
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].selectors[0], "b");
}

TEST(Hostile, AtRuleDepthBoundIs64) {
  auto nest = [](std::size_t n) {
    return parse_stylesheet(repeat("@supports (color: red){", n) + "a{x:1}" + repeat("}", n));
  };
  EXPECT_EQ(nest(core_css::MAX_AT_RULE_DEPTH).size(), 1u);
  EXPECT_TRUE(nest(core_css::MAX_AT_RULE_DEPTH + 1).empty());
  auto layered = parse_stylesheet(repeat("@layer x{", 100) + "a{x:1}" + repeat("}", 100));
  EXPECT_TRUE(layered.empty());
  auto contained =
      parse_stylesheet(repeat("@container (width > 1px){", 64) + "a{x:1}" + repeat("}", 64));
  ASSERT_EQ(contained.size(), 1u);
  EXPECT_EQ(contained[0].containers->size(), 64u);
}

TEST(Hostile, AmpersandNesting16Deep) {
  // Every level multiplies the selector text by five.
  std::string css = "a{x:1;";
  for (int i = 0; i < 16; ++i) css += "& & & & &{x:1;";
  css += repeat("}", 17);
  auto rules = parse_stylesheet(css);
  // Levels 0 to 4 stay under the combined-selector bound (1, 9, 49, 249 and
  // 1249 bytes); level 5 would be 6249 bytes and is dropped with its subtree.
  ASSERT_EQ(rules.size(), 5u);
  EXPECT_EQ(rules[4].selectors[0].size(), 1249u);
  for (const auto& r : rules) {
    for (const auto& s : r.selectors) EXPECT_LE(s.size(), core_css::MAX_COMBINED_SELECTOR_BYTES);
  }
}

TEST(Hostile, AmpersandNestingWithWideLists) {
  // 64 combined selectors per level, each growing: bounded by the caps.
  std::string list = repeat("&&,", 63) + "&&";
  std::string css = "a,b{x:1;" + repeat(list + "{x:1;", 16) + repeat("}", 17);
  auto rules = parse_stylesheet(css);
  EXPECT_LE(total_selectors(rules), core_css::MAX_SHEET_SELECTORS);
  for (const auto& r : rules) {
    EXPECT_LE(r.selectors.size(), core_css::MAX_NESTED_SELECTORS);
    for (const auto& s : r.selectors) EXPECT_LE(s.size(), core_css::MAX_COMBINED_SELECTOR_BYTES);
  }
}

TEST(Hostile, SheetSelectorCountCap) {
  std::string parent;
  for (int i = 0; i < 64; ++i) parent += (i ? ",.p" : ".p") + std::to_string(i);
  // Each nested rule makes 64 selectors; 4200 of them would make 268,800.
  const std::size_t nested = 4200;
  auto rules = parse_stylesheet(parent + "{" + repeat("b{x:1}", nested) + "}");
  EXPECT_EQ(total_selectors(rules), core_css::MAX_SHEET_SELECTORS - 64);
  EXPECT_LT(rules.size(), nested);
  EXPECT_EQ(rules.back().selectors.size(), 64u);
}

TEST(Hostile, SheetSelectorBytesCap) {
  // 64 parents of 1000 bytes; every "&&&&" child makes 64 selectors of 4000
  // bytes (256,000 bytes per rule).
  std::string parent;
  for (int i = 0; i < 64; ++i) {
    std::string name = ".p" + std::to_string(i);
    parent += (i ? "," : "") + name + std::string(1000 - name.size(), 'x');
  }
  auto rules = parse_stylesheet(parent + "{" + repeat("&&&&{x:1}", 400) + "}");
  std::size_t bytes = 0;
  for (const auto& r : rules) {
    for (const auto& s : r.selectors) bytes += s.size();
  }
  EXPECT_LE(bytes, core_css::MAX_SHEET_SELECTOR_BYTES);
  EXPECT_GT(bytes, core_css::MAX_SHEET_SELECTOR_BYTES - 256000);
  EXPECT_LT(rules.size(), 400u);
}

TEST(Hostile, NestedScopeRootsCannotMultiplyWithoutBound) {
  const std::size_t n = 64;
  auto rules = parse_stylesheet(repeat("@scope (.a, .b, .c, .d){", n) + "p{x:1}" + repeat("}", n));
  EXPECT_LE(total_selectors(rules), core_css::MAX_SHEET_SELECTORS);
  for (const auto& r : rules) {
    for (const auto& s : r.selectors) EXPECT_LE(s.size(), core_css::MAX_COMBINED_SELECTOR_BYTES);
  }
}

TEST(Hostile, ScopeSelectorTooLongIsDropped) {
  std::string root(5000, 'r');
  EXPECT_TRUE(core_css::scope_selector("p", root, "").empty());
  EXPECT_TRUE(core_css::scope_selector(":scope > :scope", std::string(2100, 'r'), "").empty());
  // A selector that the scope leaves unchanged is kept whatever its length.
  std::string long_sel(5000, 's');
  EXPECT_EQ(core_css::scope_selector(long_sel, "", ""), std::vector<std::string>{long_sel});
}

TEST(Hostile, MegabyteOfParenthesesInQueries) {
  const std::size_t half = 512 * 1024;
  std::string parens = std::string(half, '(') + std::string(half, ')');
  EXPECT_TRUE(core_css::media_matches(parens, 800));  // one feature, ignored
  EXPECT_FALSE(core_css::supports_matches(parens));
  EXPECT_FALSE(core_css::container::cond_matches(parens, 800, 600, 16));
  EXPECT_FALSE(core_css::eval_media_calc(parens).has_value());
  EXPECT_FALSE(core_css::media_matches("(min-width: calc(" + parens + "))", 800));
  std::string open_only(2 * half, '(');
  EXPECT_FALSE(core_css::media_matches(open_only, 800));
  EXPECT_FALSE(core_css::supports_matches(open_only));
  EXPECT_FALSE(core_css::container::cond_matches(open_only, 800, 600, 16));
  auto rules = parse_stylesheet("@media " + parens + " and print{a{x:1}} @supports " + parens +
                                "{b{x:1}} @container " + parens + "{c{x:1}} d{x:1}");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].selectors[0], "c");
  EXPECT_EQ(rules[1].selectors[0], "d");
}

TEST(Hostile, DeepConditionsCountAsFalse) {
  const std::size_t n = 20000;
  // Each level holds an "and" or "or" group, so every level recurses.
  std::string media = repeat("((min-width: 1px) or ", n) + "(min-width: 1px)" + repeat(")", n);
  EXPECT_FALSE(core_css::media_matches(media, 800));
  EXPECT_FALSE(core_css::media_matches("not " + media, 800));
  std::string supports = repeat("((display: grid) and ", n) + "(display: grid)" + repeat(")", n);
  EXPECT_FALSE(core_css::supports_matches(supports));
  EXPECT_FALSE(core_css::supports_matches("not " + supports));
  std::string container = repeat("((width > 1px) and ", n) + "(width > 1px)" + repeat(")", n);
  EXPECT_FALSE(core_css::container::cond_matches(container, 800, 600, 16));
  EXPECT_FALSE(core_css::container::cond_matches("not " + container, 800, 600, 16));
  EXPECT_FALSE(core_css::media_matches(repeat("not ", n) + "print", 800));
  EXPECT_FALSE(core_css::container::cond_matches(repeat("not ", n) + "(width > 1px)", 8, 6, 16));
  std::string calc = repeat("(1 + ", n) + "1" + repeat(")", n);
  EXPECT_FALSE(core_css::eval_media_calc(calc).has_value());
  // An unreadable calc() would read as 0 (min-width true) or fail the feature
  // (negated: true); too deep, the whole condition is false instead.
  EXPECT_FALSE(core_css::media_matches("(min-width: calc(" + calc + "))", 800));
  EXPECT_FALSE(
      core_css::container::cond_matches("not (width > calc(" + calc + "))", 800, 600, 16));
  // Shallow nesting still works.
  EXPECT_TRUE(core_css::media_matches(repeat("((min-width: 1px) or ", 20) + "(min-width: 1px)" +
                                          repeat(")", 20),
                                      800));
  EXPECT_EQ(core_css::eval_media_calc(repeat("(1 + ", 20) + "1" + repeat(")", 20)), 21.0f);
}

TEST(Hostile, ManyStatementsAndLayers) {
  // Statements before a far-away block and many distinct layers stay linear.
  std::string css = repeat("@import x;", 100000);
  for (int i = 0; i < 50000; ++i) css += "@layer l" + std::to_string(i) + "{a{x:1}}";
  auto rules = parse_stylesheet(css);
  ASSERT_EQ(rules.size(), 50000u);
  EXPECT_EQ(rules.back().layer, 50000);
}

TEST(Hostile, ManyContainerRulesShareConditionLists) {
  std::string css = repeat("@container (width > 1px){", 64) + repeat("a{x:1}", 20000) + repeat("}", 64);
  auto rules = parse_stylesheet(css);
  ASSERT_EQ(rules.size(), 20000u);
  EXPECT_EQ(rules.front().containers->size(), 64u);
  EXPECT_EQ(rules.front().containers, rules.back().containers);
}

TEST(Hostile, UnclosedQuotesAndBracesFinish) {
  EXPECT_TRUE(parse_stylesheet("a{content:\"" + repeat("x", 100000)).empty());
  EXPECT_TRUE(parse_stylesheet(repeat("a{", 100000)).empty());
  EXPECT_TRUE(parse_stylesheet(repeat("}", 100000)).empty());
  EXPECT_TRUE(core_css::extract_font_faces(repeat("@font-face{", 100000)).empty());
  EXPECT_TRUE(parse_stylesheet(repeat("/*", 100000)).empty());
}
