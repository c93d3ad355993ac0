// Style sheet parser: the sheet walk, layers, @container, @scope, nesting and
// declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_css/stylesheet.h"

using core_css::Declaration;
using core_css::parse_stylesheet;
using core_css::parse_stylesheet_vw;
using core_css::Rule;
using Sels = std::vector<std::string>;

namespace {

// Keeps one list per rule, so a comparison checks the grouping of selectors as well as their
// order.
std::vector<Sels> selectors_of(const std::vector<Rule>& rules) {
  std::vector<Sels> out;
  for (const auto& r : rules) out.push_back(r.selectors);
  return out;
}

// Gives one number per rule in output order; 0 stands for a rule outside any layer.
std::vector<int> layers_of(const std::vector<Rule>& rules) {
  std::vector<int> out;
  for (const auto& r : rules) out.push_back(r.layer);
  return out;
}

}  // namespace

TEST(SheetWalk, BasicRuleAndDeclarations) {
  // The property name is lowercased, but a custom property keeps its case, as do the values.
  // Spaces around a value are trimmed, and the last declaration needs no semicolon.
  auto rules = parse_stylesheet("a, b { COLOR: Red; --My-Var: X Y ; margin:0 }");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].selectors, (Sels{"a", "b"}));
  EXPECT_EQ(rules[0].declarations,
            (std::vector<Declaration>{{"color", "Red", false}, {"--My-Var", "X Y", false},
                                      {"margin", "0", false}}));
  EXPECT_EQ(rules[0].layer, 0);
  // A null pointer, not an empty list, marks a rule with no @container around it.
  EXPECT_EQ(rules[0].containers, nullptr);
}

TEST(SheetWalk, StatementsBeforeBlocksAreSkipped) {
  // The stray declaration ends at its semicolon like the at-rules before it, so it does not become
  // part of the selector of a.
  auto rules = parse_stylesheet("@charset \"utf-8\"; @import url(x.css); stray: 1; a{x:1}");
  EXPECT_EQ(selectors_of(rules), (std::vector<Sels>{{"a"}}));
}

TEST(SheetWalk, TrailingLayerStatementIsIgnored) {
  // The closing statement has no block after it and changes no number: a stays 1 and the unlayered
  // q stays 0.
  auto rules = parse_stylesheet("@layer a{p{x:1}} q{x:2} @layer b, a;");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(layers_of(rules), (std::vector<int>{1, 0}));
}

TEST(SheetWalk, UnclosedBlockDropsTheRest) {
  // The brace after b is never balanced, so b takes c and d down with it; the rule already closed
  // before it is kept.
  auto rules = parse_stylesheet("a{x:1} b{y:2 c{z:3} d{w:4}");
  EXPECT_EQ(selectors_of(rules), (std::vector<Sels>{{"a"}}));
  EXPECT_TRUE(parse_stylesheet("a{x:1").empty());
}

TEST(SheetWalk, BraceMatchingSkipsQuotedStringsWithEscapes) {
  // A brace inside quotes must not close the block. In the second rule the backslash keeps \' from
  // ending the string, so the brace after it is still quoted; otherwise c would end early and e
  // would be misread.
  auto rules = parse_stylesheet(R"(a{content:"}"; b:1} c{content:'\'}'} e{f:3})");
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].declarations[0].value, "\"}\"");
  EXPECT_EQ(rules[0].declarations[1].name, "b");
  EXPECT_EQ(rules[1].declarations[0].value, R"('\'}')");
  EXPECT_EQ(rules[2].selectors, (Sels{"e"}));
}

TEST(SheetWalk, AtRuleDispatchIsCaseSensitive) {
  // "@MEDIA" is not "@media": the block is an unknown at-rule and dropped,
  // even though its condition would hold.
  EXPECT_TRUE(parse_stylesheet("@MEDIA all{a{x:1}}").empty());
  EXPECT_TRUE(parse_stylesheet("@Layer x{a{x:1}}").empty());
  EXPECT_EQ(parse_stylesheet("@media all{a{x:1}}").size(), 1u);
}

TEST(SheetWalk, OtherAtRuleBlocksAndEmptyPreludesAreDropped) {
  // Blocks are skipped up to their matching brace, so from and to inside @keyframes do not surface
  // as rules. The bare {x:1} has no selector and is dropped too.
  auto rules = parse_stylesheet(
      "@font-face{font-family:x;src:url(a)} @keyframes k{from{x:1}to{x:2}} @page{margin:0}"
      "{x:1} @-webkit-keyframes k{from{x:1}} a{x:1}");
  EXPECT_EQ(selectors_of(rules), (std::vector<Sels>{{"a"}}));
}

TEST(SheetWalk, CommentsAreRemoved) {
  EXPECT_EQ(selectors_of(parse_stylesheet("/* a{x:1} */ b{y:2}")), (std::vector<Sels>{{"b"}}));
  // A comment that is not closed runs to the end of the sheet.
  EXPECT_EQ(selectors_of(parse_stylesheet("a{x:1} /* b{y:2}")), (std::vector<Sels>{{"a"}}));
  EXPECT_EQ(core_css::strip_comments("a/*/b*/c"), "ac");
  EXPECT_EQ(core_css::strip_comments("a/* x */b/**/c"), "abc");
}

TEST(SheetWalk, MediaDecidedAtParseWidth) {
  const char* css = "@media (max-width: 600px){a{x:1}} b{x:2}";
  EXPECT_EQ(selectors_of(parse_stylesheet_vw(css, 500)), (std::vector<Sels>{{"a"}, {"b"}}));
  EXPECT_EQ(selectors_of(parse_stylesheet_vw(css, 800)), (std::vector<Sels>{{"b"}}));
  // Without a width argument the rule for a is dropped, so the width used then must be above
  // 600px.
  EXPECT_EQ(selectors_of(parse_stylesheet(css)), (std::vector<Sels>{{"b"}}));
}

TEST(SheetWalk, SupportsBlocks) {
  // An unsupported value makes the condition false, and "not" turns that into true, so a and c
  // remain.
  auto rules = parse_stylesheet(
      "@supports (display: grid){a{x:1}} @supports (display: nope){b{x:1}}"
      "@supports not (display: nope){c{x:1}}");
  EXPECT_EQ(selectors_of(rules), (std::vector<Sels>{{"a"}, {"c"}}));
}

TEST(SheetWalk, NestedAtRulesAccumulate) {
  // @media and @supports are settled while parsing and leave no trace on the rule. The layer
  // becomes a number and the container condition is stored, since it is not decided here.
  auto rules = parse_stylesheet(
      "@layer l{@container c (min-width: 1px){@media all{@supports (color: red){a{x:1}}}}}");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].layer, 1);
  ASSERT_NE(rules[0].containers, nullptr);
  EXPECT_EQ(rules[0].containers->size(), 1u);
}

TEST(SheetWalk, OutputIsSourceOrderDepthFirst) {
  // A nested rule follows its parent directly, so "c d" comes before e. Rules of equal weight are
  // ranked by this order in the cascade.
  auto rules = parse_stylesheet("a{x:1} @media all{b{x:1} c{x:1; d{x:1}}} e{x:1}");
  EXPECT_EQ(selectors_of(rules),
            (std::vector<Sels>{{"a"}, {"b"}, {"c"}, {"c d"}, {"e"}}));
}

// --- Layers -----------------------------------------------------------------

TEST(Layers, StatementOrderDecidesNumbers) {
  // The statement makes base 1 and theme 2 before either block opens, so the theme block has 2
  // although it comes first.
  auto rules = parse_stylesheet("@layer base, theme; @layer theme{a{x:1}} @layer base{b{x:1}}");
  EXPECT_EQ(layers_of(rules), (std::vector<int>{2, 1}));
}

TEST(Layers, AnonymousLayersAreDistinct) {
  // Two layers without a name never merge: they get 1 and 2.
  auto rules = parse_stylesheet("@layer{a{x:1}} @layer{b{x:1}} c{x:1}");
  EXPECT_EQ(layers_of(rules), (std::vector<int>{1, 2, 0}));
}

TEST(Layers, NestedNamesAreDotted) {
  // outer is declared on entry and gets 1, then outer.inner gets 2.
  auto rules = parse_stylesheet("@layer outer{@layer inner{a{x:1}} b{x:1}}");
  EXPECT_EQ(layers_of(rules), (std::vector<int>{2, 1}));
  // a.b is one literal name; declaring it does not declare a.
  rules = parse_stylesheet("@layer a.b{p{x:1}} @layer a{q{x:1}} @layer a{@layer b{r{x:1}}}");
  // a.b is 1 and a is 2; b nested in a builds the same full name a.b and finds 1 again.
  EXPECT_EQ(layers_of(rules), (std::vector<int>{1, 2, 1}));
}

TEST(Layers, NumberedByFirstAppearanceOfFullName) {
  // a is 1, a.b is 2 and c is 3. Opening a again finds its old number instead of adding a new one.
  auto rules = parse_stylesheet("@layer a{@layer b{p{x:1}}} @layer c{q{x:1}} @layer a{r{x:1}}");
  EXPECT_EQ(layers_of(rules), (std::vector<int>{2, 3, 1}));
}

TEST(Layers, AnonymousBodyUsesEmptyPrefix) {
  // The anonymous layer is 2, but x inside it is looked up without a prefix and so finds the outer
  // x, number 1.
  auto rules = parse_stylesheet("@layer x; @layer{@layer x{a{x:1}} b{x:1}}");
  EXPECT_EQ(layers_of(rules), (std::vector<int>{1, 2}));
}

TEST(Layers, StatementPiecesInsideLayerUsePrefix) {
  // Names in a nested statement take the prefix as well, so @layer b inside a and the top-level
  // @layer a.b meet at one number.
  auto rules = parse_stylesheet("@layer a{@layer c, b; @layer b{p{x:1}}} @layer a.b{q{x:1}}");
  // a = 1, a.c = 2, a.b = 3.
  EXPECT_EQ(layers_of(rules), (std::vector<int>{3, 3}));
}

TEST(Layers, DeclareLayerHelper) {
  std::vector<std::string> list;
  // No prefix and no name means no layer: the result is 0 and nothing is added to the list.
  EXPECT_EQ(core_css::declare_layer(list, "", ""), 0);
  EXPECT_EQ(core_css::declare_layer(list, "", "a"), 1);
  EXPECT_EQ(core_css::declare_layer(list, "a", "b"), 2);
  // The result is the place of the full name in the list, counted from 1. Prefix a with name b and
  // the plain name a.b are the same entry, so the list ends with two names.
  EXPECT_EQ(core_css::declare_layer(list, "", "a.b"), 2);
  EXPECT_EQ(core_css::declare_layer(list, "", "a"), 1);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "a.b"}));
}

TEST(Layers, NumbersStopAt65534) {
  std::string css = "@layer ";
  for (int i = 0; i < 65540; ++i) {
    if (i) css += ",";
    css += "l" + std::to_string(i);
  }
  // Names count from l0, so l3 is 4 and l65533 is exactly 65534. l65539 would be 65540 and the
  // anonymous layer higher still; both are held at 65534 and share it.
  css += "; @layer l65539{a{x:1}} @layer l65533{b{x:1}} @layer l3{c{x:1}} @layer{d{x:1}}";
  auto rules = parse_stylesheet(css);
  EXPECT_EQ(layers_of(rules), (std::vector<int>{65534, 65534, 4, 65534}));
}

// --- @container -----------------------------------------------------------------

TEST(ContainerRules, ConditionsOutermostFirst) {
  auto rules = parse_stylesheet(
      "@container card (min-width: 400px){@container (width > 10px){a{x:1}} b{x:1}}");
  ASSERT_EQ(rules.size(), 2u);
  ASSERT_NE(rules[0].containers, nullptr);
  // The rule for a collects both conditions, outer before inner, while b sees just the outer one.
  ASSERT_EQ(rules[0].containers->size(), 2u);
  EXPECT_EQ((*rules[0].containers)[0].name, std::optional<std::string>("card"));
  EXPECT_EQ((*rules[0].containers)[0].condition, "(min-width: 400px)");
  // A prelude that starts with its condition has no name, which is nullopt rather than an empty
  // string.
  EXPECT_EQ((*rules[0].containers)[1].name, std::nullopt);
  EXPECT_EQ((*rules[0].containers)[1].condition, "(width > 10px)");
  ASSERT_NE(rules[1].containers, nullptr);
  EXPECT_EQ(rules[1].containers->size(), 1u);
}

TEST(ContainerRules, KeptInPlaceWithLayer) {
  // A container rule stays at its place in the sheet instead of being gathered elsewhere, and
  // carries its layer number along with its conditions.
  auto rules = parse_stylesheet("a{x:1} @layer l{@container (min-width: 1px){b{x:1}}} c{x:1}");
  EXPECT_EQ(selectors_of(rules), (std::vector<Sels>{{"a"}, {"b"}, {"c"}}));
  EXPECT_EQ(layers_of(rules), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(rules[0].containers, nullptr);
  EXPECT_NE(rules[1].containers, nullptr);
  EXPECT_EQ(rules[2].containers, nullptr);
}

// --- @scope -------------------------------------------------------------------

TEST(Scope, RootAndLimit) {
  auto rules = parse_stylesheet("@scope (.card) to (.content){img{x:1}}");
  ASSERT_EQ(rules.size(), 1u);
  // The root becomes an ancestor. The limit excludes what lies inside .content; an element that is
  // .content itself is not ruled out by ":not(.content *)".
  EXPECT_EQ(rules[0].selectors, (Sels{".card img:not(.content *)"}));
}

TEST(Scope, ScopePseudoPerRoot) {
  auto rules = parse_stylesheet("@scope (.a, .b){:scope > p{x:1}}");
  ASSERT_EQ(rules.size(), 1u);
  // :scope is replaced by the root, so no ancestor is put in front, and each of the two roots
  // makes its own selector within one rule.
  EXPECT_EQ(rules[0].selectors, (Sels{".a > p", ".b > p"}));
}

TEST(Scope, NestingSign) {
  EXPECT_EQ(parse_stylesheet("@scope (.card){& p{x:1}}")[0].selectors, (Sels{".card p"}));
  // The sign is replaced in place, so without a space the result stays one compound, .card.on.
  EXPECT_EQ(parse_stylesheet("@scope (.card){&.on{x:1}}")[0].selectors, (Sels{".card.on"}));
  // With no root the sign becomes "*", while a selector without the sign is left as it is.
  EXPECT_EQ(parse_stylesheet("@scope {& p{x:1}}")[0].selectors, (Sels{"* p"}));
  EXPECT_EQ(parse_stylesheet("@scope {p{x:1}}")[0].selectors, (Sels{"p"}));
}

TEST(Scope, LimitListAppendsEachExclusion) {
  EXPECT_EQ(core_css::scope_selector(" a ", ".r", ".x, .y"),
            (Sels{".r a:not(.x *):not(.y *)"}));
  // A blank selector yields no selectors at all, not a scoped empty one.
  EXPECT_EQ(core_css::scope_selector("  ", ".r", ""), Sels{});
}

TEST(Scope, PreludeReading) {
  // Parentheses are matched by depth, so the inner (b) does not end the root early.
  auto [root, limit] = core_css::parse_scope_prelude(" (.a (b)) to (.c) ");
  EXPECT_EQ(root, ".a (b)");
  EXPECT_EQ(limit, ".c");
  // A root that is not closed is discarded whole, leaving both parts empty.
  auto [root2, limit2] = core_css::parse_scope_prelude("(.a");
  EXPECT_EQ(root2, "");
  EXPECT_EQ(limit2, "");
}

TEST(Scope, NestedScopesCompose) {
  // The inner scope's result is scoped again by the outer one, so the roots read from outside to
  // inside.
  auto rules = parse_stylesheet("@scope (.outer){@scope (.inner){p{x:1}}}");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].selectors, (Sels{".outer .inner p"}));
}

// --- Nesting ----------------------------------------------------------------------

TEST(Nesting, ImplicitDescendant) {
  // A nested selector without "&" is joined to each parent by a space, parents in their listed
  // order.
  auto rules = parse_stylesheet(".a, .b{x:1; .c{y:2}}");
  EXPECT_EQ(selectors_of(rules), (std::vector<Sels>{{".a", ".b"}, {".a .c", ".b .c"}}));
}

TEST(Nesting, NestingSignReplaced) {
  // Where "&" appears, the parent goes exactly there and is not also put in front: ".y &" gives
  // ".y .x". Selectors in one list are handled separately.
  auto rules = parse_stylesheet(".x{x:1; .y &{y:2} &:hover, & > b{z:3}}");
  EXPECT_EQ(selectors_of(rules),
            (std::vector<Sels>{{".x"}, {".y .x"}, {".x:hover", ".x > b"}}));
}

TEST(Nesting, OwnDeclarationsComeFirst) {
  auto rules = parse_stylesheet(".a{x:1; @media all{y:2} z:3}");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].selectors, (Sels{".a"}));
  // x and z are gathered into one rule that comes out before the @media rule, although z is
  // written after it.
  EXPECT_EQ(rules[0].declarations.size(), 2u);
  EXPECT_EQ(rules[0].declarations[1].name, "z");
  EXPECT_EQ(rules[1].selectors, (Sels{".a"}));
  EXPECT_EQ(rules[1].declarations[0].name, "y");
}

TEST(Nesting, NestedMediaAndSupports) {
  auto rules = parse_stylesheet_vw(
      ".a{@media (max-width: 100px){x:1} @supports (display: grid){y:2}"
      " @layer l{z:3} @container (width > 1px){w:4} @scope (.r){v:5}}",
      500);
  // At width 500 the max-width test fails and @supports holds. The @layer, @container and @scope
  // blocks add no rule when they sit directly inside a style rule, so y alone is left.
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].declarations[0].name, "y");
}

TEST(Nesting, RuleWithoutDeclarationsStillNests) {
  // The parent has nothing of its own to emit, but it still supplies the selector for its child.
  auto rules = parse_stylesheet(".a{ .b{x:1} }");
  EXPECT_EQ(selectors_of(rules), (std::vector<Sels>{{".a .b"}}));
}

TEST(Nesting, CombinationStopsAt64) {
  std::string parent;
  std::string child;
  for (int i = 0; i < 9; ++i) {
    parent += (i ? ",.p" : ".p") + std::to_string(i);
    child += (i ? ",.c" : ".c") + std::to_string(i);
  }
  // Nine parents and nine children would make 81 selectors, so the cap of 64 is reached.
  auto rules = parse_stylesheet(parent + "{x:1; " + child + "{y:2}}");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].selectors.size(), 9u);
  ASSERT_EQ(rules[1].selectors.size(), 64u);
  EXPECT_EQ(rules[1].selectors[0], ".p0 .c0");
  // Parents vary fastest: seven children use 7 * 9 = 63 places, so index 63 is the first parent
  // with the eighth child, .c7.
  EXPECT_EQ(rules[1].selectors[63], ".p0 .c7");
}

TEST(Nesting, DepthLimitIs16BelowTopLevel) {
  std::string css;
  const int levels = 20;
  for (int i = 0; i < levels; ++i) css += "n" + std::to_string(i) + "{x:1;";
  css += std::string(levels, '}');
  auto rules = parse_stylesheet(css);
  // n0 is the top level and n1 to n16 are the 16 levels below it, which makes 17 rules; n17 to n19
  // are dropped.
  ASSERT_EQ(rules.size(), 17u);
  EXPECT_EQ(rules.back().selectors[0].substr(0, 6), "n0 n1 ");
}

// --- Declarations -------------------------------------------------------------------

TEST(Declarations, Importance) {
  struct Case {
    const char* piece;
    const char* name;
    const char* value;
    bool important;
  };
  // The marker may have no space or one space after "!"; with two it stays in the value and the
  // flag is false. The first colon splits name from value, so "--X: a:b" keeps its second colon.
  const Case cases[] = {
      {"color: red !important", "color", "red", true},
      {"color: red !IMPORTANT", "color", "red", true},
      {"color: red ! important", "color", "red", true},
      {"color: red !  important", "color", "red !  important", false},
      {"color: red!important", "color", "red", true},
      {"color: red important", "color", "red important", false},
      {"Color :  Blue  ", "color", "Blue", false},
      {"--X: a:b", "--X", "a:b", false},
  };
  for (const auto& c : cases) {
    auto d = core_css::parse_declaration(c.piece);
    ASSERT_TRUE(d) << c.piece;
    EXPECT_EQ(d->name, c.name) << c.piece;
    EXPECT_EQ(d->value, c.value) << c.piece;
    EXPECT_EQ(d->important, c.important) << c.piece;
  }
  // A piece is refused when it has no colon, when its name is empty, or when no value is left once
  // the importance marker is taken off.
  for (const char* bad : {"color: !important", "color", ": red", "color:   ", "x: ! important"}) {
    EXPECT_FALSE(core_css::parse_declaration(bad)) << bad;
  }
}

TEST(Declarations, RuleWithOnlyDroppedDeclarationsIsNotEmitted) {
  // A rule needs at least one declaration that parses, so dropping the sole one has the same
  // effect as an empty block.
  EXPECT_TRUE(parse_stylesheet("a{color: !important}").empty());
  EXPECT_TRUE(parse_stylesheet("a{}").empty());
}

TEST(Declarations, QuotedSemicolons) {
  auto rules = parse_stylesheet(R"(a{content: "x;y"; b: 1})");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].declarations[0].value, R"("x;y")");
  EXPECT_EQ(rules[0].declarations[1].name, "b");
  // split_declarations has no escape character: an escaped quote ends the run.
  auto pieces = core_css::split_declarations(R"(content: "a\";b"; c: d)");
  // The quote after the backslash closes the string, so the semicolon behind it splits. The size
  // is asserted first because reading pieces[0] of an empty vector is undefined.
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], R"(content: "a\")");
}

TEST(Splitters, SplitDeclarations) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(core_css::split_declarations("a:1;b:url(x;y);c:[;]"), (V{"a:1", "b:url(x;y)", "c:[;]"}));
  // A final semicolon leaves an empty last piece, and empty input gives one empty piece, so
  // callers must expect pieces with no declaration in them.
  EXPECT_EQ(core_css::split_declarations("a:1;"), (V{"a:1", ""}));
  EXPECT_EQ(core_css::split_declarations(""), (V{""}));
  // Depth below zero still splits.
  EXPECT_EQ(core_css::split_declarations("a:);b"), (V{"a:)", "b"}));
  EXPECT_EQ(core_css::split_declarations("a:'x;y';b"), (V{"a:'x;y'", "b"}));
}

TEST(Splitters, SplitSelectorList) {
  using V = std::vector<std::string_view>;
  // Pieces are not trimmed: the space after a comma stays in front of the next selector.
  EXPECT_EQ(core_css::split_selector_list("a, :is(b, c), [x=','] d"),
            (V{"a", " :is(b, c)", " [x=','] d"}));
  EXPECT_EQ(core_css::split_selector_list(""), (V{""}));
  EXPECT_EQ(core_css::split_selector_list("a,"), (V{"a", ""}));
  // Quotes are not considered; depth must be exactly zero.
  EXPECT_EQ(core_css::split_selector_list("a[x='1,2'],b"), (V{"a[x='1,2']", "b"}));
  // The stray parenthesis takes the depth to -1, so the comma does not split. split_declarations
  // differs: it still splits below zero.
  EXPECT_EQ(core_css::split_selector_list("a),b"), (V{"a),b"}));
}
