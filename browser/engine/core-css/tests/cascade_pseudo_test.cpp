// Pseudo-element styles.
#include <gtest/gtest.h>

#include "cascade_fixture.h"

namespace {

using cascade_test::page;
namespace cc = core_css::cascade;

// Runs whole pages through the cascade and looks at the styles of their pseudo-elements. Each such
// style is an entry of its own in the style map, under a key made by pseudo_key from the node and
// the kind. A test therefore asks two things: whether the entry exists at all, which depends on
// the kind and on the element, and which values it holds.
TEST(CascadePseudo, BeforeAndAfterNeedContent) {
  auto p = page("<!DOCTYPE html><p id=a>1</p><p id=b>2</p><p id=c>3</p><p id=d>4</p>",
                "#a::before { color: red } #b::before { content: none } #c:before { content: normal }"
                "#d::before { content: '' } #d::after { content: ' x ' ; color: blue }");
  // A rule that matches is not enough: #a has no content, #b has none and #c has normal, and no
  // entry is made for them.
  EXPECT_FALSE(p.styles.contains(cc::pseudo_key(p.node("#a"), cc::PseudoKind::Before)));
  EXPECT_FALSE(p.styles.contains(cc::pseudo_key(p.node("#b"), cc::PseudoKind::Before)));
  EXPECT_FALSE(p.styles.contains(cc::pseudo_key(p.node("#c"), cc::PseudoKind::Before)));
  // An empty string is still content, so the entry exists, and the value keeps its quotes.
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#d"), cc::PseudoKind::Before), "content"), "''");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#d"), cc::PseudoKind::After), "color"), "blue");
}

// Both inputs, even the checkbox, get the grey default with no page rule for them, and the
// author's green replaces it on the textarea. On a p the matching author rule makes no entry,
// since it is not a text control.
TEST(CascadePseudo, PlaceholderAlwaysStyled) {
  auto p = page("<!DOCTYPE html><input id=a><input id=b type=checkbox><textarea id=t></textarea><p id=p>x</p>",
                "#t::placeholder { color: green } p::placeholder { color: red }");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#a"), cc::PseudoKind::Placeholder), "color"), "#757575");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#b"), cc::PseudoKind::Placeholder), "color"), "#757575");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#t"), cc::PseudoKind::Placeholder), "color"), "green");
  EXPECT_FALSE(p.styles.contains(cc::pseudo_key(p.node("#p"), cc::PseudoKind::Placeholder)));
  // Inherited from the element: the control font.
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#a"), cc::PseudoKind::Placeholder), "font-size"), "13.3333px");
}

// The element's computed display decides, not its tag. "::marker" matches all four elements, but
// #f is a plain block and gets no entry, while #l is a list item by the user-agent sheet and #d
// and #e by author rules.
TEST(CascadePseudo, MarkerOnListItems) {
  auto p = page("<!DOCTYPE html><ul><li id=l>x</li></ul><div id=d>y</div><div id=e>z</div><div id=f>w</div>",
                "::marker { color: red } #d { display: list-item } #e { display:  list-item} ");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#l"), cc::PseudoKind::Marker), "color"), "red");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#d"), cc::PseudoKind::Marker), "color"), "red");
  EXPECT_TRUE(p.styles.contains(cc::pseudo_key(p.node("#e"), cc::PseudoKind::Marker)));  // declaration values are trimmed
  EXPECT_FALSE(p.styles.contains(cc::pseudo_key(p.node("#f"), cc::PseudoKind::Marker)));
}

// Unlike ::before, this kind needs no content, but some rule has to match: #d has none and gets no
// entry. A bare ::first-letter makes entries even on html.
TEST(CascadePseudo, FirstLetter) {
  auto p = page("<!DOCTYPE html><p id=p>x</p><div id=d>y</div>", "p::first-letter { font-size: 2em }");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#p"), cc::PseudoKind::FirstLetter), "font-size"), "2em");
  EXPECT_FALSE(p.styles.contains(cc::pseudo_key(p.node("#d"), cc::PseudoKind::FirstLetter)));
  auto all = page("<!DOCTYPE html><p id=p>x</p>", "::first-letter { color: red }");
  EXPECT_TRUE(all.styles.contains(cc::pseudo_key(all.node("html"), cc::PseudoKind::FirstLetter)));
  EXPECT_TRUE(all.styles.contains(cc::pseudo_key(all.node("#p"), cc::PseudoKind::FirstLetter)));
}

TEST(CascadePseudo, InheritsFromTheElementAndSortsBySpecificity) {
  auto p = page("<!DOCTYPE html><p id=p class=k style='--v: 7px'>x</p>",
                "p { color: green } #p::after { content: 'a'; margin-top: var(--v) } p.k::after { margin-top: 1px }"
                "p::after { width: 1px } p::after { width: 2px } #p::after { width: 3px; }");
  const std::size_t key = cc::pseudo_key(p.node("#p"), cc::PseudoKind::After);
  EXPECT_EQ(p.get_key(key, "color"), "green");
  // #p::after (1,0,1) beats p.k::after (0,1,2) although it comes earlier, and var(--v) resolves
  // through the custom property inherited from the element's style attribute.
  EXPECT_EQ(p.get_key(key, "margin-top"), "7px");
  EXPECT_EQ(p.get_key(key, "--v"), "7px");
  // The two p::after rules tie and the later one would win with 2px, but the id selector outranks
  // both.
  EXPECT_EQ(p.get_key(key, "width"), "3px");
}

// On an element a font-size in em ends up in pixels, but here it stays as written: 2em, not 20px.
TEST(CascadePseudo, NoFixupsOnPseudoElements) {
  auto p = page("<!DOCTYPE html><p id=p>x</p>", "#p { font-size: 10px } #p::before { content: 'a'; font-size: 2em }");
  EXPECT_EQ(p.get_key(cc::pseudo_key(p.node("#p"), cc::PseudoKind::Before), "font-size"), "2em");
}

}  // namespace
