// Hostile selectors and documents: nesting bounds, ":has" inside ":has", and
// selectors whose cost would grow with the power of their nesting. These run
// the input; a hang is caught by the test timeout.
#include <gtest/gtest.h>

#include <string>

#include "core_css/selectors.h"
#include "selectors_fixture.h"

using namespace core_css::cascade;
using sel_test::build;
using sel_test::Fixture;
using sel_test::select;

namespace {

std::string nest(std::string_view fn, int levels, std::string_view inner) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += std::string(fn) + "(";
  s += inner;
  for (int i = 0; i < levels; ++i) s += ")";
  return s;
}

constexpr const char* DOC = "<div n=d><p n=p></p><span n=s></span></div>";

}  // namespace

TEST(SelectorGuard, NestingUpToTheLimitMatches) {
  const Fixture f = build(DOC);
  EXPECT_EQ(select(f, nest(":is", MAX_PSEUDO_NESTING, "p")), "p");
  EXPECT_EQ(select(f, nest(":not", MAX_PSEUDO_NESTING, "p")), "p");  // even count
  EXPECT_EQ(select(f, nest(":where", MAX_PSEUDO_NESTING - 1, "p:nth-child(1 of p)")), "p");
}

TEST(SelectorGuard, NestingPastTheLimitMatchesNothing) {
  const Fixture f = build(DOC);
  EXPECT_EQ(select(f, nest(":is", MAX_PSEUDO_NESTING + 1, "p")), "");
  // Odd count: without the bound this would match every element but p.
  EXPECT_EQ(select(f, nest(":not", MAX_PSEUDO_NESTING + 1, "p")), "");
  EXPECT_EQ(select(f, ":not(" + nest(":is", MAX_PSEUDO_NESTING, "p") + ")"), "");
  EXPECT_EQ(select(f, nest(":where", MAX_PSEUDO_NESTING, "p:nth-child(1 of p)")), "");
  EXPECT_EQ(select(f, nest(":is", 100000, "p")), "");
  // Cut off by the text, whichever piece would have decided the match.
  EXPECT_EQ(select(f, ":is(p, " + nest(":is", MAX_PSEUDO_NESTING, "p") + ")"), "");
  EXPECT_EQ(select(f, nest(":is", MAX_PSEUDO_NESTING, "p:nth-child(1)")), "");
  EXPECT_TRUE(parse_selector(nest(":is", MAX_PSEUDO_NESTING + 1, "p"))->hostile);
  EXPECT_FALSE(parse_selector(nest(":is", MAX_PSEUDO_NESTING, "p"))->hostile);
  // A hand-built selector is bounded while matching.
  const ParsedSelector built{{nest(":is", MAX_PSEUDO_NESTING + 1, "p")},
                             {std::make_shared<const TokenList>(TokenList{nest(":is", MAX_PSEUDO_NESTING + 1, "p")})}};
  EXPECT_FALSE(matches_parsed(f.doc, f["p"], built));
  const ParsedSelector fine{{nest(":is", MAX_PSEUDO_NESTING, "p")},
                            {std::make_shared<const TokenList>(TokenList{nest(":is", MAX_PSEUDO_NESTING, "p")})}};
  EXPECT_TRUE(matches_parsed(f.doc, f["p"], fine));
  // The matcher recovers for the next selector.
  EXPECT_EQ(select(f, ":is(p)"), "p");
}

TEST(SelectorGuard, HasInsideHasMatchesNothing) {
  const Fixture f = build("<div n=a><div n=b><p n=p></p></div></div>");
  EXPECT_EQ(select(f, ":has(p)"), "a b");
  EXPECT_EQ(select(f, ":has(:has(p))"), "");
  EXPECT_EQ(select(f, ":has(> :has(p))"), "");
  EXPECT_EQ(select(f, ":has(:is(:has(p)))"), "");
  EXPECT_EQ(select(f, ":not(:has(:has(p)))"), "");
  EXPECT_EQ(select(f, ":not(a:has(:HAS(p)))"), "");
  EXPECT_TRUE(parse_selector(":has(.x :has(p))")->hostile);
  EXPECT_FALSE(parse_selector(":has(p) :has(q)")->hostile);
  // Spelled with an escape, it is caught while matching.
  EXPECT_EQ(select(f, ":has(:h\\61s(p))"), "");
  EXPECT_EQ(select(f, "div:has(p), :has(:has(p))"), "");  // one selector: the comma is no list
  EXPECT_EQ(select(f, ":has(p):not(:has(span))"), "a b");  // siblings, not nested
  EXPECT_EQ(select(f, ":has(p)"), "a b");
}

TEST(SelectorGuard, ExponentialNestingIsCutOff) {
  // A 300-deep chain of divs and a selector whose every level walks all
  // ancestors of the level above: about 300^10 compound tests unbounded.
  core_dom::Document doc;
  core_dom::NodeId cur = doc.root();
  for (int i = 0; i < 300; ++i) {
    const auto div = doc.create_element("div");
    (void)doc.append_child(cur, div);
    cur = div;
  }
  std::string sel = "q";
  for (int i = 0; i < 10; ++i) sel = ":is(" + sel + " div) div";
  EXPECT_FALSE(matches(doc, cur.index, sel));
  EXPECT_FALSE(matches(doc, cur.index, ":not(" + sel + ")"));
  // Small selectors still work on the same document afterwards.
  EXPECT_TRUE(matches(doc, cur.index, "div div"));
}

TEST(SelectorGuard, HasOverManyDescendantsStillMatches) {
  // A wide and deep document stays well inside the step budget.
  core_dom::Document doc;
  const auto top = doc.create_element("div");
  (void)doc.append_child(doc.root(), top);
  core_dom::NodeId cur = top;
  for (int i = 0; i < 20000; ++i) {
    const auto div = doc.create_element("div");
    (void)doc.append_child(cur, div);
    if (i % 2 == 0) cur = div;
  }
  const auto target = doc.create_element("em");
  (void)doc.append_child(cur, target);
  EXPECT_TRUE(matches(doc, top.index, ":has(em)"));
  EXPECT_TRUE(matches(doc, target.index, "div > em"));
}

TEST(SelectorGuard, LongSelectorTexts) {
  const Fixture f = build(DOC);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "div ";
  many += "p";
  EXPECT_EQ(select(f, many), "");
  EXPECT_EQ(select(f, std::string(50000, '(') + "p"), "");
  EXPECT_EQ(select(f, std::string(50000, '[')), "");
  EXPECT_EQ(select(f, std::string(50000, '\\')), "");
}
