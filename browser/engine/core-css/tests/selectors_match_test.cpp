/*
 * Checks the matching side of the selector code: how combinators walk the tree, how attributes and
 * pseudo-classes are compared, and how shadow trees limit a rule. Rows that need nothing but a
 * markup and a selector go through the tables, which list the "n" names of the expected elements
 * in document order. Tests that need more, such as a focused element, a hover set, a rule scope or
 * a changed document, stand alone below. The hover set belongs to the thread and not to the
 * document, so a test that fills it has to empty it again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "core_css/selectors.h"
#include "selectors_fixture.h"

using namespace core_css::cascade;
using sel_test::build;
using sel_test::Fixture;
using sel_test::select;

namespace {

using MatchCase = sel_test::SelectCase;

class MatchTable : public sel_test::SelectTable {};

// One body serves all the tables; a failing row is reported under its table's name and position,
// such as Walk/MatchTable.Selects/0 for the first one.
TEST_P(MatchTable, Selects) { check(); }

// "s1" has two .y ancestors, and only the farther one, "sec", is a child of .x. Class "a" on l1
// and l3 tells the sibling combinators apart: for ".a + li", l3 fails because l2 before it has no
// class, while ".a ~ li" accepts l3 through l1.
constexpr const char* TREE =
    "<html n=html><body n=body><div n=outer class=x><section n=sec class=y><div n=inner class=y>"
    "<span n=s1 class=z></span></div></section></div>"
    "<ul n=ul><li n=l1 class=a>1</li>txt<!--c--><li n=l2>2</li><li n=l3 class=a>3</li><li n=l4>4</li></ul>"
    "</body></html>";

// A selector that starts with a combinator matches nothing, but one that ends with it does: in "ul
// >" the missing right side accepts any element, which gives the four children of the list. Type
// names ignore case, so "DIV" works, while "Section.Y" fails on its class.
INSTANTIATE_TEST_SUITE_P(
    Walk, MatchTable,
    ::testing::Values(
        MatchCase{TREE, "div span", "s1"},
        MatchCase{TREE, "body   div\tspan", "s1"},
        // The nearest .y ancestor is not a child of .x; the farther one is, but
        // the walk does not go back to try it.
        MatchCase{TREE, ".x > .y .z", ""},
        MatchCase{TREE, ".x > .y", "sec"},
        MatchCase{TREE, ".x .y .z", "s1"},
        MatchCase{TREE, "li + li", "l2 l3 l4"},  // text and comment between l1 and l2
        MatchCase{TREE, ".a + li", "l2 l4"},
        MatchCase{TREE, ".a ~ li", "l2 l3 l4"},
        MatchCase{TREE, ".a~.a", "l3"},
        MatchCase{TREE, "ul>li.a", "l1 l3"},
        MatchCase{TREE, "> li", ""},
        MatchCase{TREE, "+ li", ""},
        MatchCase{TREE, "ul >", "l1 l2 l3 l4"},
        MatchCase{TREE, "html > body > ul > li:first-child", "l1"},
        MatchCase{TREE, "*", "html body outer sec inner s1 ul l1 l2 l3 l4"},
        MatchCase{TREE, "DIV", "outer inner"},
        MatchCase{TREE, "Section.Y", ""},  // classes compare byte for byte
        MatchCase{TREE, "svg|rect", ""},
        MatchCase{TREE, "", ""},
        MatchCase{TREE, "   ", ""},
        MatchCase{TREE, ".", ""},
        MatchCase{TREE, "a, li", ""},  // no list splitting here
        MatchCase{TREE, "#", ""}));

constexpr const char* SHADOW =
    "<div n=host0 class=h><p n=lp></p><shadow-root><p n=sp></p><div n=sd><p n=sp2></p></div></shadow-root></div>"
    "<section n=plain></section>";

// The descendant combinator continues from a shadow root to its host, so "div p" finds "sp"
// through host0; the child combinator does not take that step. "sp" is still a first child,
// counted among the children of the shadow root. ":host" needs an element that has a shadow root,
// which "plain" lacks, and its argument is a comma list of which one entry must match.
INSTANTIATE_TEST_SUITE_P(
    Shadow, MatchTable,
    ::testing::Values(
        MatchCase{SHADOW, "div > p", "lp sp2"},  // sp's parent is the shadow root
        MatchCase{SHADOW, "div p", "lp sp sp2"},
        MatchCase{SHADOW, ".h p", "lp sp sp2"},
        MatchCase{SHADOW, ":host", "host0"},
        MatchCase{SHADOW, ":host(div)", "host0"},
        MatchCase{SHADOW, ":host(.nope, .h)", "host0"},
        MatchCase{SHADOW, ":host(.nope)", ""},
        MatchCase{SHADOW, "p:first-child", "lp sp sp2"}));

constexpr const char* ATTRS =
    "<div n=e data-x=''></div><div n=en lang=en></div><div n=enus lang=en-US></div>"
    "<div n=english lang=english></div><input n=t type=text/><div n=ab title='a b'></div>"
    "<div n=cls class='foo bar'></div>";

// "|=" takes the whole value or a prefix that ends at a hyphen: "en" and "en-US" pass and
// "english" does not, while "^=" accepts all three. An empty operand matches nothing with "~=",
// "^=", "$=" and "*="; a plain prefix test would accept every lang value there. With "=" an empty
// operand is an ordinary value and finds data-x=''. Values keep their case unless the "i" flag,
// itself in either case, is given.
INSTANTIATE_TEST_SUITE_P(
    Attributes, MatchTable,
    ::testing::Values(
        MatchCase{ATTRS, "[data-x]", "e"},
        MatchCase{ATTRS, "[ data-x ]", "e"},
        MatchCase{ATTRS, "[DATA-X]", "e"},
        MatchCase{ATTRS, "[data-x=]", "e"},
        MatchCase{ATTRS, "[data-x='']", "e"},
        MatchCase{ATTRS, "[lang|=en]", "en enus"},
        MatchCase{ATTRS, "[lang|='']", ""},
        MatchCase{ATTRS, "[class~='']", ""},
        MatchCase{ATTRS, "[lang^='']", ""},
        MatchCase{ATTRS, "[lang$='']", ""},
        MatchCase{ATTRS, "[lang*='']", ""},
        MatchCase{ATTRS, "[type=TEXT i]", "t"},
        MatchCase{ATTRS, "[type=TEXT I]", "t"},
        MatchCase{ATTRS, "[type=TEXT]", ""},
        MatchCase{ATTRS, "[type='text' s]", "t"},
        MatchCase{ATTRS, "[type='TEXT' s]", ""},
        MatchCase{ATTRS, "[lang=EN-us i]", "enus"},
        MatchCase{ATTRS, "[title='a b']", "ab"},
        MatchCase{ATTRS, "[title=\"a b\"]", "ab"},
        MatchCase{ATTRS, "[title=\"'a b'\"]", ""},  // the quotes inside the string are the value's
        MatchCase{ATTRS, "[title='\"a b\"']", ""},
        MatchCase{ATTRS, "[class~=bar]", "cls"},
        MatchCase{ATTRS, "[class~=ba]", ""},
        MatchCase{ATTRS, "[class^=fo]", "cls"},
        MatchCase{ATTRS, "[class$=ar]", "cls"},
        MatchCase{ATTRS, "[class*='o b']", "cls"},
        MatchCase{ATTRS, "[lang^=en]", "en enus english"},
        MatchCase{ATTRS, "[lang$=US]", "enus"},
        MatchCase{ATTRS, "[lang=en", ""},   // no closing bracket
        MatchCase{ATTRS, "[lang=en]x", ""}, // a type token "x" after it
        MatchCase{ATTRS, "div[lang][lang~=en]", "en"},
        MatchCase{ATTRS, "[missing=x]", ""},
        MatchCase{ATTRS, ".foo.bar", "cls"},
        MatchCase{ATTRS, ".FOO", ""}));

// Attribute values holding what is also selector syntax: brackets, commas,
// parentheses, "=", combinators, quotes and escapes (what chromium finds with
// querySelectorAll for each; jQuery selects form fields named `items[]` so).
constexpr const char* SYNTAX_VALUES =
    "<input n=arr name='items[]'/><div n=comma title='a, b'></div><div n=paren title='f(x)'></div>"
    "<div n=eq title='a~=b'></div><div n=gt title='a > b'></div><div n=dq title='say \"hi\"'></div>"
    "<div n=num id='123'></div><div n=sq title=\"it's\"></div>";

// Brackets, commas and combinators inside a quoted string must not end or split anything. In the
// ":is" row the string ', )' would otherwise cut the list and close the parenthesis early; read
// whole, it matches no title, and the other two arguments give "arr" and "paren". In "\31 23" the
// hex escape stands for "1" and the space only ends it, so the value compared is "123".
INSTANTIATE_TEST_SUITE_P(
    AttributeValuesWithSyntax, MatchTable,
    ::testing::Values(
        MatchCase{SYNTAX_VALUES, "[name=\"items[]\"]", "arr"},
        MatchCase{SYNTAX_VALUES, ":is(input[name='items[]'], [title='f(x)'], [title=', )'])", "arr paren"},
        MatchCase{SYNTAX_VALUES, "[title=\"a, b\"]", "comma"},
        MatchCase{SYNTAX_VALUES, "[title='a~=b']", "eq"},
        MatchCase{SYNTAX_VALUES, "[title~='a~=b']", "eq"},
        MatchCase{SYNTAX_VALUES, "[title='a > b']", "gt"},
        MatchCase{SYNTAX_VALUES, "div[title='a > b'] ~ [id]", "num"},
        MatchCase{SYNTAX_VALUES, "[title=\"say \\\"hi\\\"\"]", "dq"},
        MatchCase{SYNTAX_VALUES, "[title='it\\'s']", "sq"},
        MatchCase{SYNTAX_VALUES, "[title=\"it's\"]", "sq"},
        MatchCase{SYNTAX_VALUES, "[id='\\31 23']", "num"},
        MatchCase{SYNTAX_VALUES, "[id=\\31 23]", "num"},
        MatchCase{SYNTAX_VALUES, "[title*=\"(\"]", "paren"}));

// Attribute names in selectors are compared ASCII case-insensitively in an HTML
// document, also against an SVG element's names, which keep their case (what
// chromium finds for querySelectorAll('[viewbox]') and '[viewBox]').
constexpr const char* SVG_ATTRS =
    "<div n=d viewbox=1 data-Q=2></div><svg:svg n=s viewBox='0 0 1 1'><svg:rect n=r fillRule=x/></svg:svg>";

// Only the names ignore case. "[viewBox]" finds the div's lower-case attribute as well as the
// svg's, but "[fillRule=X]" fails because the value is "x". The type "svg" matches the element
// written as svg:svg.
INSTANTIATE_TEST_SUITE_P(
    SvgAttributeNames, MatchTable,
    ::testing::Values(
        MatchCase{SVG_ATTRS, "[viewBox]", "d s"},
        MatchCase{SVG_ATTRS, "[viewbox]", "d s"},
        MatchCase{SVG_ATTRS, "[VIEWBOX='0 0 1 1']", "s"},
        MatchCase{SVG_ATTRS, "svg[viewBox^='0 0']", "s"},
        MatchCase{SVG_ATTRS, "[fillrule=x]", "r"},
        MatchCase{SVG_ATTRS, "[fillRule=X]", ""},
        MatchCase{SVG_ATTRS, "[data-q]", "d"},
        MatchCase{SVG_ATTRS, "[viewBox] > [fillRule]", "r"}));

constexpr const char* PSEUDO =
    "<html n=html lang=EN-gb><body n=body><div n=d1 class=x><p n=p1></p><span n=sp1></span><p n=p2></p></div>"
    "<a n=a1 href=/x>a</a><a n=a2>b</a><area n=ar href=y/><link n=lk href=z/>"
    "<div n=eng lang=eng><p n=p3 lang=''></p></div>"
    "<div n=rtl dir=rtl><p n=p4></p><div n=ltr dir=ltr><p n=p5></p></div><div n=auto dir=auto><p n=p6></p></div></div>"
    "</body></html>";

// An empty argument list matches nothing, so ":is()" is empty and "p:not()" takes each p. For
// ":not(:nth-child(2))" the second children sp1, a1 and ltr drop out. ":lang(en)" accepts the
// inherited "EN-gb" without regard to case, but not "eng", since the prefix has to end at a
// hyphen. ":dir" goes by the nearest dir attribute, so p5 is left-to-right although an outer div
// is rtl, and without any dir the answer is left-to-right.
INSTANTIATE_TEST_SUITE_P(
    PseudoClasses, MatchTable,
    ::testing::Values(
        MatchCase{PSEUDO, "::before", ""},
        MatchCase{PSEUDO, "p::before", ""},
        MatchCase{PSEUDO, ":before", ""},
        MatchCase{PSEUDO, ":visited", ""},
        MatchCase{PSEUDO, ":-webkit-any(p)", ""},
        MatchCase{PSEUDO, ":nonsense", ""},
        MatchCase{PSEUDO, ":is()", ""},
        MatchCase{PSEUDO, ":has()", ""},
        MatchCase{PSEUDO, "p:not()", "p1 p2 p3 p4 p5 p6"},
        MatchCase{PSEUDO, "p:not(#x)", "p1 p2 p3 p4 p5 p6"},
        MatchCase{PSEUDO, "p:not(.x p, [lang])", "p4 p5 p6"},
        MatchCase{PSEUDO, ":is(span, a[href])", "sp1 a1"},
        MatchCase{PSEUDO, ":WHERE(span)", "sp1"},
        MatchCase{PSEUDO, ":any(span)", "sp1"},
        MatchCase{PSEUDO, ":matches(span)", "sp1"},
        MatchCase{PSEUDO, ":not(:nth-child(2))", "html body d1 p1 p2 a2 ar lk eng p3 rtl p4 p5 auto p6"},
        MatchCase{PSEUDO, "div:has(> p)", "d1 eng rtl ltr auto"},
        MatchCase{PSEUDO, "div:has(>)", ""},
        MatchCase{PSEUDO, "p:has(+ span)", "p1"},
        MatchCase{PSEUDO, "p:has(~ p)", "p1"},
        MatchCase{PSEUDO, "div:has(p[lang])", "eng"},
        MatchCase{PSEUDO, "div:has(  , span)", "d1"},
        // The argument's own combinators are not anchored to the subject.
        MatchCase{PSEUDO, "div:has(body p)", "d1 eng rtl ltr auto"},
        MatchCase{PSEUDO, ":root", "html"},
        MatchCase{PSEUDO, ":scope", "html"},
        MatchCase{PSEUDO, ":link", "a1 ar lk"},
        MatchCase{PSEUDO, ":any-link", "a1 ar lk"},
        MatchCase{PSEUDO, "p:lang(en)", "p1 p2 p4 p5 p6"},
        MatchCase{PSEUDO, "p:lang(\"EN\", 'x')", "p1 p2 p4 p5 p6"},
        MatchCase{PSEUDO, "p:lang(en-gb)", "p1 p2 p4 p5 p6"},
        MatchCase{PSEUDO, "p:lang(eng)", "p3"},  // an empty lang is passed over
        MatchCase{PSEUDO, "p:lang(e)", ""},
        MatchCase{PSEUDO, "p:dir(rtl)", "p4 p6"},
        MatchCase{PSEUDO, "p:dir( LTR )", "p1 p2 p3 p5"},
        MatchCase{PSEUDO, "span:defined", "sp1"}));

}  // namespace

TEST(SelectorsMatch, HoverSet) {
  const Fixture f = build("<div n=a></div><div n=b></div>");
  const std::size_t hovered[] = {f["b"]};
  set_hover_set(hovered);
  EXPECT_EQ(select(f, ":hover"), "b");
  EXPECT_EQ(select(f, ":HOVER"), "b");
  // Emptied again, or later tests on this thread would still see "b" as hovered.
  set_hover_set({});
  EXPECT_EQ(select(f, ":hover"), "");
}

TEST(SelectorsMatch, FocusAndFocusWithin) {
  Fixture f = build("<div n=outer><div n=mid><button n=btn>x</button></div></div><div n=other></div>");
  EXPECT_EQ(select(f, ":focus"), "");
  ASSERT_TRUE(f.doc.set_focus(core_dom::NodeId{f["btn"]}));
  EXPECT_EQ(select(f, ":focus"), "btn");
  // ":focus" is the element alone; ":focus-within" adds its ancestors but not the sibling tree
  // "other".
  EXPECT_EQ(select(f, ":focus-within"), "outer mid btn");
}

TEST(SelectorsMatch, FocusWithinCrossesShadowBoundary) {
  Fixture f = build("<div n=host><shadow-root><input n=in/></shadow-root></div>");
  ASSERT_TRUE(f.doc.set_focus(core_dom::NodeId{f["in"]}));
  // The way up from the input ends at the shadow root, so the host is found only if the walk goes
  // on from the root to its host.
  EXPECT_EQ(select(f, ":focus-within"), "host in");
}

TEST(SelectorsMatch, NonElementsNeverMatch) {
  const Fixture f = build("<div n=a>text<!--c--></div>");
  const std::size_t text = f.doc.node(core_dom::NodeId{f["a"]}).children[0].index;
  EXPECT_FALSE(matches(f.doc, text, "*"));
  EXPECT_FALSE(matches(f.doc, 0, "*"));
  // An empty token list sets no condition and accepts any element, as the next line shows, but the
  // node must still be an element.
  EXPECT_FALSE(matches_compound_tokens(f.doc, text, {}));
  EXPECT_TRUE(matches_compound_tokens(f.doc, f["a"], {}));
  EXPECT_FALSE(matches(f.doc, 1000000, "*"));
  // The index is far past the last node. ":not" must not turn the failed inner match into a
  // success here.
  EXPECT_FALSE(matches(f.doc, 1000000, ":not(p)"));
  // Two parts but no compounds: the lengths have to be compared before a part's position is used
  // to index the compounds.
  const ParsedSelector odd{{"a", "b"}, {}};  // inconsistent lengths
  EXPECT_FALSE(matches_parsed(f.doc, f["a"], odd));
}

TEST(SelectorsMatch, ScopedMatch) {
  const Fixture f = build(
      "<div n=host class=x><p n=light></p><shadow-root><p n=inside></p></shadow-root></div>"
      "<div n=other><shadow-root><p n=elsewhere></p></shadow-root></div>");
  const std::size_t root = f.doc.shadow_root(core_dom::NodeId{f["host"]})->index;
  const std::size_t other_root = f.doc.shadow_root(core_dom::NodeId{f["other"]})->index;
  // Gives the shadow root whose tree holds the node, or nothing for the light tree. The host
  // itself lies in the light tree, so its context is empty even when a rule of its own shadow tree
  // is tried on it.
  auto ctx = [&](std::size_t n) -> std::optional<std::size_t> {
    auto r = f.doc.containing_shadow_root(core_dom::NodeId{n});
    return r ? std::optional<std::size_t>(r->index) : std::nullopt;
  };
  // scoped_match takes the selector both as text and parsed; both must come from the same string.
  auto run = [&](std::size_t n, RuleScope scope, std::string_view text) {
    return scoped_match(f.doc, n, ctx(n), scope, text, *parse_selector(text));
  };
  EXPECT_TRUE(run(f["inside"], RuleScope::user_agent(), "p"));
  EXPECT_TRUE(run(f["light"], RuleScope::author(), "p"));
  // An author rule stays out of the shadow tree, while the user agent rule above reaches the same
  // element.
  EXPECT_FALSE(run(f["inside"], RuleScope::author(), "p"));
  EXPECT_TRUE(run(f["inside"], RuleScope::shadow(root), "p"));
  EXPECT_FALSE(run(f["elsewhere"], RuleScope::shadow(root), "p"));
  EXPECT_TRUE(run(f["elsewhere"], RuleScope::shadow(other_root), "p"));
  // A light child of the host is not part of the host's shadow tree, so that tree's rules do not
  // reach it.
  EXPECT_FALSE(run(f["light"], RuleScope::shadow(root), "p"));
  // The host is reached only by the whole texts ":host" and ":host(S)".
  EXPECT_TRUE(run(f["host"], RuleScope::shadow(root), ":host"));
  EXPECT_TRUE(run(f["host"], RuleScope::shadow(root), "  :host  "));
  EXPECT_TRUE(run(f["host"], RuleScope::shadow(root), ":host( .x )"));
  EXPECT_FALSE(run(f["host"], RuleScope::shadow(root), ":host(.y)"));
  EXPECT_FALSE(run(f["host"], RuleScope::shadow(root), ":host()"));
  // The host has class "x", so this would match as an ordinary compound; it fails because the text
  // is more than ":host" or ":host(S)".
  EXPECT_FALSE(run(f["host"], RuleScope::shadow(root), ":host.x"));
  EXPECT_FALSE(run(f["host"], RuleScope::shadow(root), ":host > p"));
  EXPECT_FALSE(run(f["host"], RuleScope::shadow(other_root), ":host"));
  // In an author rule ":host" matches any shadow host of the light tree.
  EXPECT_TRUE(run(f["host"], RuleScope::author(), ":host"));
  // Unlike in a shadow rule, ":host" may be one part of a longer compound here.
  EXPECT_TRUE(run(f["other"], RuleScope::author(), "div:host"));
}

// The class cache must never answer from an older state of the document.
TEST(SelectorsMatch, ClassChangedAfterCascadeIsSeen) {
  Fixture f = build("<div n=a class=x></div><div n=b class='x y'></div>");
  const std::size_t a = f["a"];
  reset_match_state(f.doc);  // what the cascade driver does first
  // These two matches come before the change so that any remembered class words of "a" are the old
  // ones. A cache that noticed only a new node count would go on answering "x" after the attribute
  // is set.
  EXPECT_TRUE(matches(f.doc, a, ".x"));
  EXPECT_TRUE(matches_parsed(f.doc, a, *parse_selector(".x")));
  f.doc.set_attribute(core_dom::NodeId{a}, "class", "y");  // node count unchanged
  EXPECT_FALSE(matches(f.doc, a, ".x"));
  EXPECT_TRUE(matches(f.doc, a, ".y"));
  EXPECT_FALSE(matches_parsed(f.doc, a, *parse_selector(".x")));
  EXPECT_TRUE(matches_compound_tokens(f.doc, a, {".y"}));
  f.doc.remove_attribute(core_dom::NodeId{a}, "class");
  EXPECT_EQ(select(f, ".y"), "b");
}

TEST(SelectorsMatch, NewDocumentAtSameAddressIsNotConfused) {
  std::optional<core_dom::Document> doc;
  // emplace destroys the former document and builds the next one in the same storage, so address,
  // node count and index all repeat and only the class differs.
  auto make = [&](std::string_view cls) {
    doc.emplace();
    const auto div = doc->create_element("div");
    (void)doc->append_child(doc->root(), div);
    doc->set_attribute(div, "class", cls);
    return div.index;
  };
  const std::size_t first = make("old");
  const core_dom::Document* where = &*doc;
  EXPECT_TRUE(matches(*doc, first, ".old"));
  const std::size_t second = make("new");  // same address, same node count
  // Without these two equalities the checks below would not test the confusion they are meant for.
  ASSERT_EQ(where, &*doc);
  ASSERT_EQ(first, second);
  EXPECT_FALSE(matches(*doc, second, ".old"));
  EXPECT_TRUE(matches(*doc, second, ".new"));
}

TEST(SelectorsMatch, ClassWordsKeepDuplicatesAndSplitOnUnicodeSpace) {
  // The class value splits into "p", "q" and "p", because U+00A0 separates words like a space
  // does.
  const Fixture f = build("<div n=a class='p\u00a0q  p'></div>");
  EXPECT_EQ(select(f, ".p.q"), "a");
  // The selector splits at U+00A0 too: it becomes ".p" followed by a descendant of type "q", and
  // there is no such element.
  EXPECT_EQ(select(f, ".p\u00a0q"), "");
}

TEST(SelectorsMatch, HoverSetIsPerThread) {
  const Fixture f = build("<div n=a></div>");
  const std::size_t hovered[] = {f["a"]};
  set_hover_set(hovered);
  // Starts as true, so the check below fails unless the other thread really stores false.
  bool other_thread_sees = true;
  // join() comes before the flag is read, so the two threads never touch it at the same time.
  std::thread([&] { other_thread_sees = matches(f.doc, f["a"], ":hover"); }).join();
  EXPECT_FALSE(other_thread_sees);
  EXPECT_TRUE(matches(f.doc, f["a"], ":hover"));
  set_hover_set({});
}
