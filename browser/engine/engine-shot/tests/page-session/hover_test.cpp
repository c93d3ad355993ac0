// Hover: the ":hover" index of a style text, matching an element against it,
// and the session's pointer moves (the hovered node, its chain, repaints).
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "paint_fixtures.h"

namespace {

using engine_shot::HoverCompound;
using engine_shot::PageSession;
using engine_shot::scan_hover_index;
using paint_test::centre_of;
using paint_test::node_by_id;
using paint_test::session_of;

// Absent tag and id stay nullopt, which puts no condition on that part. The order is classes, tag,
// id, not the order a selector is written in: "#A.b.c" becomes compound({"b", "c"}, std::nullopt,
// "A").
HoverCompound compound(std::vector<std::string> classes, std::optional<std::string> tag = std::nullopt,
                       std::optional<std::string> id = std::nullopt) {
  return HoverCompound{std::move(classes), std::move(tag), std::move(id)};
}

// Each row holds one occurrence of ":hover" or more, so any_hover is expected true throughout,
// even where no compound could be taken and the text is marked unindexed.
TEST(HoverIndex, TableOfStyleTexts) {
  struct Case {
    std::string css;
    // Compared as an ordered list with duplicates kept: one entry for each indexed occurrence, in
    // text order.
    std::vector<HoverCompound> compounds;
    // Independent of the compounds: a text can yield some and still be unindexed, as
    // "a:hover:hover" does, with "a" listed and the flag set as well.
    bool unindexed;
  };
  // A compound is the run of tag, id and class names directly before ":hover", so "nav
  // .Menu-item:hover > b" gives just the class Menu-item. A row is unindexed when that run is
  // empty or holds something else (":focus", "*", "[x]", "svg|a", a non-ASCII letter), when a
  // class, id or attribute follows, or when a parenthesis is still open before it. The "(" inside
  // the quoted content value counts as open too, hence that row.
  const std::vector<Case> cases = {
      {"a:hover{}", {compound({}, "a")}, false},
      {"nav .Menu-item:hover > b{}", {compound({"Menu-item"})}, false},
      {"#A.b.c:hover{}", {compound({"b", "c"}, std::nullopt, "A")}, false},
      {"DIV:hover{}", {compound({}, "div")}, false},
      {"a:hover::after{}", {compound({}, "a")}, false},
      {"a:hover.x{}", {}, true},
      {"a:hover#x{}", {}, true},
      {"a:hover[href]{}", {}, true},
      {":not(:hover){}", {}, true},
      {"li:focus:hover{}", {}, true},
      {"*:hover{}", {}, true},
      {":hover{}", {}, true},
      {"a :hover{}", {}, true},
      {"a.:hover{}", {}, true},
      {"#:hover{}", {}, true},
      {"svg|a:hover{}", {}, true},
      {"p\xC3\xA9:hover{}", {}, true},
      {"[x]:hover{}", {}, true},
      // a later id wins; tag lowered, class and id case kept
      {"Ul#One.Two#Three:hover{}", {compound({"Two"}, "ul", "Three")}, false},
      // delimiters of the compound
      {"x,y:hover{}", {compound({}, "y")}, false},
      {"x+y:hover,x~z:hover,x>w:hover{}", {compound({}, "y"), compound({}, "z"), compound({}, "w")}, false},
      {"}\tq:hover\n{}\fr:hover\rs:hover{}", {compound({}, "q"), compound({}, "r"), compound({}, "s")}, false},
      // parentheses counted over the whole text before the occurrence
      {"@media (x) { a:hover{} }", {compound({}, "a")}, false},
      {"p:is(a, b:hover){}", {}, true},
      {"p:is(a, b){} i:hover{}", {compound({}, "i")}, false},
      {"x { content: '(' } a:hover{}", {}, true},
      // comments and strings are scanned like any other text
      {"/* b:hover */", {compound({}, "b")}, false},
      {"p::before{content:'c:hover'}", {}, true},
      {"a:hover{} b:hover{} a:hover{}", {compound({}, "a"), compound({}, "b"), compound({}, "a")}, false},
      {"a:hover:hover{}", {compound({}, "a")}, true},
  };
  for (const Case& c : cases) {
    // The style text labels a failure, since a loop over a table would otherwise not tell which
    // row broke.
    SCOPED_TRACE(c.css);
    const engine_shot::HoverIndex index = scan_hover_index(c.css);
    EXPECT_TRUE(index.any_hover);
    EXPECT_EQ(index.compounds, c.compounds);
    EXPECT_EQ(index.unindexed, c.unindexed);
  }
  // A class called "hover", another pseudo-class and a cut-off ":hove" all lack the full ":hover",
  // so the index stays empty.
  const engine_shot::HoverIndex none = scan_hover_index("a:focus{} .hover{} :hove");
  EXPECT_FALSE(none.any_hover);
  EXPECT_FALSE(none.unindexed);
  EXPECT_TRUE(none.compounds.empty());
  // Empty text gives the default index, so a session without style text starts from the same
  // value.
  EXPECT_EQ(scan_hover_index(""), engine_shot::HoverIndex{});
}

TEST(HoverIndex, ElementMatching) {
  // The literal is split before "b" because a hex escape takes every hex digit that follows:
  // "\x83b" would be read as one escape. The bytes E2 80 83 are an em space in UTF-8.
  core_dom::Document doc = core_html::parse(
      "<p id=spaced class='x  y'></p><p id=upper class=X></p><p id=ws class='a\xE2\x80\x83" "b\tc'></p>");
  // Created directly so that the tag keeps its capital, which the HTML parser would lower. The
  // element is not attached to the tree either, so its row depends on the element alone.
  const core_dom::NodeId upper_tag = doc.create_element_ns("A", core_dom::NS_HTML);
  // Searches the nodes by index for the id. An id that is not found yields 0, the document node,
  // so a misspelt id in the table would quietly test that node instead.
  auto node_of = [&](std::string_view id) -> std::uint64_t {
    for (std::size_t i = 0; i < doc.size(); ++i) {
      if (doc.get_attribute(core_dom::NodeId{i}, "id") == id) return i;
    }
    return 0;
  };
  struct Case {
    std::uint64_t node;
    std::vector<HoverCompound> compounds;
    bool matches;
  };
  // One matching compound is enough, but within a compound the tag, id and all classes must hold.
  // Class "x  y" therefore satisfies {"y", "x"} in either order and fails {"x", "z"}. Classes and
  // ids compare with case, tags without. An empty list matches nothing, and an index past the end
  // of the document is answered with false.
  const std::vector<Case> cases = {
      {node_of("spaced"), {compound({"y", "x"})}, true},
      {node_of("spaced"), {compound({"x", "z"})}, false},
      {node_of("spaced"), {compound({"x"}, "p", "spaced")}, true},
      {node_of("spaced"), {compound({"x"}, "div")}, false},
      {node_of("spaced"), {compound({}, std::nullopt, "Spaced")}, false},
      {node_of("upper"), {compound({"x"})}, false},
      {node_of("upper"), {compound({"X"})}, true},
      {node_of("ws"), {compound({"a", "b", "c"})}, true},  // split at an em space and a tab
      {upper_tag.index, {compound({}, "a")}, true},
      {0, {compound({}, "a")}, false},                                   // the document node has no tag
      {0, {compound({"q"}), compound({}, std::nullopt, "x")}, false},
      {node_of("spaced"), {}, false},
      {node_of("spaced"), {compound({}, "b"), compound({"y"})}, true},
      {999999, {compound({}, "p")}, false},                              // unknown node
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(engine_shot::node_matches_hover(doc, cases[i].node, cases[i].compounds), cases[i].matches);
  }
}

// With the margins at zero the paragraph takes y 0 to 30 and the link y 30 to 60, so the centres
// of the spans and of the link lie in separate boxes.
constexpr std::string_view LINK_PAGE = R"(<body style='margin:0'>
<p style='margin:0;height:30px'><span id=one>plain one</span> <span id=two>plain two</span></p>
<a id=link href='/x' style='display:block;height:30px'>link</a></body>)";

// hover() reports whether the move needs a repaint: the chain must change, and an element of the
// old or the new chain must fit an indexed compound. Here that compound is the tag "a".
TEST(Hover, LinkRuleRepaintsOnlyAroundTheLink) {
  PageSession page = session_of(LINK_PAGE, 300, "a:hover{}");
  page.ensure_cache();
  const auto [ox, oy] = centre_of(page, node_by_id(page, "one"));
  const auto [tx, ty] = centre_of(page, node_by_id(page, "two"));
  const auto [lx, ly] = centre_of(page, node_by_id(page, "link"));
  EXPECT_FALSE(page.hover(ox, oy)) << "no hover rule applies to plain text";
  EXPECT_FALSE(page.hover(ox + 1, oy)) << "same element again";
  EXPECT_FALSE(page.hover(tx, ty)) << "between two spans of plain text";
  EXPECT_FALSE(page.dirty);
  // The single build is the first ensure_cache(); three moves over plain text added none.
  EXPECT_EQ(page.rebuilds, 1u);
  EXPECT_TRUE(page.hover(lx, ly)) << "onto the link";
  EXPECT_TRUE(page.dirty);
  // The chain runs from the innermost hovered element outwards, so the link comes first.
  EXPECT_EQ(page.hover_chain.front(), node_by_id(page, "link"));
  EXPECT_EQ(page.hover_chain.back(), 0u) << "the chain ends at the document node";
  page.ensure_cache();
  // The move onto the link had set dirty, so this ensure_cache() builds again. The count going
  // from 1 to 2 shows the flag is acted on.
  EXPECT_EQ(page.rebuilds, 2u);
  EXPECT_FALSE(page.hover(lx + 2, ly)) << "within the same link";
  EXPECT_TRUE(page.hover(ox, oy)) << "off the link: the old chain held it";
}

// A rule such as ":not(:hover)" cannot be tied to particular elements, so a change of the chain by
// itself is reason enough to repaint. Staying on the same element still is not.
TEST(Hover, UnindexedRuleRepaintsOnEveryChainChange) {
  PageSession page = session_of(LINK_PAGE, 300, ":not(:hover){}");
  page.ensure_cache();
  const auto [ox, oy] = centre_of(page, node_by_id(page, "one"));
  const auto [tx, ty] = centre_of(page, node_by_id(page, "two"));
  EXPECT_TRUE(page.hover(ox, oy));
  EXPECT_FALSE(page.hover(ox, oy));
  EXPECT_TRUE(page.hover(tx, ty));
  // Leaving all boxes empties the chain, which is a change like any other and repaints too.
  EXPECT_TRUE(page.hover(-50, -50));
  EXPECT_TRUE(page.hover_chain.empty()) << "outside every box";
}

TEST(Hover, NoHoverRuleChangesNothing) {
  PageSession page = session_of(LINK_PAGE, 300, "a{color:red}");
  // The comma expression builds the cache before centre_of receives the page, but sets no order
  // against the node_by_id argument.
  const auto [lx, ly] = centre_of((page.ensure_cache(), page), node_by_id(page, "link"));
  EXPECT_FALSE(page.hover(lx, ly));
  // Without a ":hover" in the style text the session does not even record what lies under the
  // pointer.
  EXPECT_TRUE(page.hover_chain.empty());
  EXPECT_FALSE(page.dirty);
}

TEST(Hover, HoveredRuleReachesThePicture) {
  PageSession page = session_of(LINK_PAGE, 300, "#link:hover{background:rgb(1,2,3)}");
  page.ensure_cache();
  // The display list as text serves as the picture, so the three states can be compared without
  // rasterising.
  const std::string before = core_paint::list_text(page.cache->items);
  const auto [lx, ly] = centre_of(page, node_by_id(page, "link"));
  EXPECT_TRUE(page.hover(lx, ly));
  page.ensure_cache();
  const std::string during = core_paint::list_text(page.cache->items);
  EXPECT_NE(during, before);
  // The point lies in the paragraph, away from the link. The repaint comes from the old chain,
  // which held the link, and it has to restore the first list exactly.
  EXPECT_TRUE(page.hover(1, 1));
  page.ensure_cache();
  EXPECT_EQ(core_paint::list_text(page.cache->items), before);
}

// Hand-made rectangles: the smallest containing box wins, edges are half
// open, and equal areas go to the lowest node index.
TEST(Hover, SmallestContainingRectangleWins) {
  // Some ":hover" rule is needed here, as the chain is not tracked without one.
  PageSession page = session_of("<div id=outer><div id=mid><span id=inner>x</span></div></div><i id=twin></i>",
                                300, "q:hover{}");  // indexed, matches none: no rebuild
  // The cache must exist before its rectangles are replaced below, and a later rebuild would put
  // the real ones back.
  page.ensure_cache();
  const std::uint64_t outer = node_by_id(page, "outer");
  const std::uint64_t mid = node_by_id(page, "mid");
  const std::uint64_t inner = node_by_id(page, "inner");
  const std::uint64_t twin = node_by_id(page, "twin");
  // Rectangles are x, y, width, height. The twin spans 40 to 60 both ways and so overlaps the mid
  // box, which spans 10 to 60, although the two are unrelated in the tree.
  page.cache->rects = {{outer, {0, 0, 100, 100}}, {mid, {10, 10, 50, 50}}, {inner, {20, 20, 10, 10}},
                       {twin, {40, 40, 20, 20}}};
  struct Case {
    float x, y;
    std::optional<std::uint64_t> node;
  };
  // At (45, 45) outer, mid and twin have areas 10000, 2500 and 400, so twin wins. At (30, 25) the
  // point is on the right edge of inner, which is outside it, and mid takes over. (20, 20) is on
  // the top left corner, which is inside.
  const Case cases[] = {
      {25, 25, inner},         {20, 20, inner},         {30, 25, mid},           {29.99f, 29.99f, inner},
      {5, 5, outer},           {99.9f, 0, outer},       {45, 45, twin},          {100, 50, std::nullopt},
      {50, 100, std::nullopt}, {-0.01f, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // The result is ignored, since no element matches the rule; the chain is what is examined.
    page.hover(c.x, c.y);
    if (c.node) {
      ASSERT_FALSE(page.hover_chain.empty());
      EXPECT_EQ(page.hover_chain.front(), *c.node);
      EXPECT_EQ(page.hover_chain.back(), 0u);
    } else {
      EXPECT_TRUE(page.hover_chain.empty());
    }
  }
  // Equal areas: the lowest node index, whatever the map's order.
  page.cache->rects = {{twin, {0, 0, 10, 10}}, {mid, {5, 5, 10, 10}}, {outer, {0, 5, 10, 10}}};
  // The point (7, 7) is inside all three boxes, each with area 100, so area cannot decide.
  page.hover(7, 7);
  ASSERT_FALSE(page.hover_chain.empty());
  // Taking the minimum keeps the test free of assumptions about the order in which the parser
  // numbers the elements.
  EXPECT_EQ(page.hover_chain.front(), std::min({outer, mid, twin}));
}

}  // namespace
