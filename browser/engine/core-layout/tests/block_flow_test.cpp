// Block flow: margin collapsing between siblings, through empty boxes and with
// the first and last child; relative offsets; vertical writing modes; the
// aspect-ratio height; the collapsing predicates and the subtree movers.
#include <gtest/gtest.h>

#include <limits>

#include "block_test_util.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;

// Distance from the bottom of a's border box to the top of b's, so padding and borders count as
// part of the boxes and only the margin space is left. It assumes b comes after a in the flow, and
// is negative when the two overlap.
float gap_between(const LayoutBox& a, const LayoutBox& b) {
  return b.border_box().y - (a.border_box().y + a.border_box().height);
}

// Sibling margins collapsing (gaps 30, 10, 20 and -15) and a formatting-context
// root beside a float are geometry fixtures: tests/geometry/margin-collapse.html
// and float-bfc.html.

TEST(BlockFlow, FirstChildMarginCollapsesThroughParent) {
  // The child's top margin is 25 throughout. Against a parent margin of 10 or 40 the larger one
  // wins, and both border boxes start at the same y. In the third case the 1 px border separates
  // the margins: the parent stays at 10 and the child lands at 10 + 1 + 25 = 36.
  struct Case {
    const char* parent;
    float parent_border_top;  // y of the parent's border box
    float child_top;          // y of the child's border box
    float parent_margin_top;
  } cases[] = {
      {"margin-top: 10px", 25, 25, 25},
      {"margin-top: 40px", 40, 40, 40},
      {"margin-top: 10px; border-top-style: solid; border-top-width: 1px", 10, 36, 10},
  };
  for (auto c : cases) {
    // Styles are looked up by node id, the first argument of el(), so the numbers here must match
    // those in the tree.
    StyleMap styles;
    styles[1] = css(c.parent);
    styles[2] = css("margin-top: 25px; height: 10px");
    LayoutBox tree = root({el(1, "div", {el(2, "div")})});
    run(tree, styles, 300);
    const LayoutBox& p = tree.children[0];
    EXPECT_FLOAT_EQ(p.border_box().y, c.parent_border_top) << c.parent;
    EXPECT_FLOAT_EQ(p.children[0].border_box().y, c.child_top) << c.parent;
    // Layout writes the collapsed value back into the parent's margin, so this reads 25 in the
    // first case although the style says 10.
    EXPECT_FLOAT_EQ(p.margin.top, c.parent_margin_top) << c.parent;
  }
}

TEST(BlockFlow, NegativeParentMarginMeetsZeroChildMargin) {
  StyleMap styles;
  styles[1] = css("margin-top: -10px");
  styles[2] = css("margin-top: 0px; height: 10px");
  LayoutBox tree = root({el(1, "div", {el(2, "div")})});
  run(tree, styles, 300);
  // The child's zero margin takes part in the collapse and the result is 0; the parent is not
  // pulled up to -10.
  EXPECT_FLOAT_EQ(tree.children[0].margin.top, 0);
  EXPECT_FLOAT_EQ(tree.children[0].rect.y, 0);
}

TEST(BlockFlow, SelfCollapsingBoxBetweenSiblings) {
  StyleMap styles;
  styles[1] = css("height: 10px; margin-bottom: 20px");
  styles[2] = css("margin-top: 10px; margin-bottom: 30px");
  styles[3] = css("height: 10px; margin-top: 20px");
  // The border keeps the wrapper's top margin apart from those of its children, so only the
  // sibling margins are at work.
  styles[4] = css("border-top-style: solid; border-top-width: 1px");
  LayoutBox tree = root({el(4, "div", {el(1, "div"), el(2, "div"), el(3, "div")})});
  run(tree, styles, 300);
  const auto& k = tree.children[0].children;
  // The middle box has no height, so its own margins touch each other and join both neighbours'
  // margins. All of 20, 10, 30 and 20 collapse into one gap of the largest, 30, not a sum.
  EXPECT_FLOAT_EQ(gap_between(k[0], k[2]), 30);
  EXPECT_TRUE(B::is_self_collapsing(k[1], &styles[2]));
}

TEST(BlockFlow, LastChildMarginMovesOut) {
  StyleMap styles;
  styles[1] = css("");
  styles[2] = css("height: 10px; margin-bottom: 15px");
  LayoutBox tree = root({el(1, "div", {el(2, "div")})});
  run(tree, styles, 300);
  const LayoutBox& p = tree.children[0];
  // The child's 15 px bottom margin is not counted in the parent's height, which would otherwise
  // be 25; it becomes the parent's own bottom margin.
  EXPECT_FLOAT_EQ(p.rect.height, 10);
  EXPECT_FLOAT_EQ(p.margin.bottom, 15);
}

TEST(BlockFlow, RelativeOffsetDoesNotMoveTheFlow) {
  StyleMap styles;
  styles[1] = css("position: relative; left: 10px; top: 5px; height: 20px");
  styles[2] = css("height: 20px");
  styles[3] = css("position: relative; left: 10%; height: 20px");
  LayoutBox tree = root({el(1, "div"), el(2, "div"), el(3, "div")});
  run(tree, styles, 300);
  EXPECT_FLOAT_EQ(tree.children[0].rect.x, 10);
  EXPECT_FLOAT_EQ(tree.children[0].rect.y, 5);
  // The first box is drawn 5 px lower, yet its sibling starts at 20, not 25: the offset is applied
  // without changing the space the box takes in the flow.
  EXPECT_FLOAT_EQ(tree.children[1].rect.y, 20);
  EXPECT_FLOAT_EQ(tree.children[2].rect.x, 0);  // percentages are not supported
}

TEST(BlockFlow, VerticalWritingModeStacksHorizontally) {
  StyleMap styles;
  styles[1] = css("writing-mode: vertical-rl");
  for (std::uint64_t n : {2u, 3u, 4u}) styles[n] = css("width: 50px; height: 20px");
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div"), el(4, "div")})});
  run(tree, styles, 400);
  const LayoutBox& d = tree.children[0];
  // The children stack along x, so the width is their sum, 3 * 50, and the height is that of one
  // child. With vertical-rl the first child is rightmost, at 150 - 50 = 100, and the last ends at
  // 0.
  EXPECT_FLOAT_EQ(d.rect.width, 150);
  EXPECT_FLOAT_EQ(d.rect.height, 20);
  EXPECT_FLOAT_EQ(d.children[0].rect.x, 100);
  EXPECT_FLOAT_EQ(d.children[2].rect.x, 0);
  styles[1] = css("writing-mode: vertical-lr");
  LayoutBox t2 = root({el(1, "div", {el(2, "div"), el(3, "div")})});
  run(t2, styles, 400);
  EXPECT_FLOAT_EQ(t2.children[0].children[0].rect.x, 0);
  EXPECT_FLOAT_EQ(t2.children[0].children[1].rect.x, 50);
}

TEST(BlockFlow, AspectRatioHeightIsAMinimum) {
  // The ratio gives 200 / 2 = 100 px. Content of 40 px is raised to that height, while content of
  // 140 px grows the box past it.
  for (auto [content, want] : {std::pair{40.0f, 100.0f}, std::pair{140.0f, 140.0f}}) {
    StyleMap styles;
    styles[1] = css("width: 200px; aspect-ratio: 2");
    styles[2] = css("height: " + std::to_string(static_cast<int>(content)) + "px");
    LayoutBox tree = root({el(1, "div", {el(2, "div")})});
    run(tree, styles, 400);
    EXPECT_FLOAT_EQ(tree.children[0].rect.height, want);
  }
}

TEST(BlockFlow, CollapsedTopMarginStopsAtBorderAndKeepsNonNegative) {
  StyleMap styles;
  styles[1] = css("margin-top: -5px");
  styles[2] = css("margin-top: -20px");
  styles[3] = css("margin-top: 8px; padding-top: 1px");
  styles[4] = css("margin-top: 30px");
  LayoutBox a = el(1, "div", {el(2, "div")});
  // Called directly, without a layout run. With a child that collapses the result does not go
  // below 0, whereas the childless box further down returns its own -20 unchanged.
  EXPECT_FLOAT_EQ(B::collapsed_top_margin(a, styles, 16, 300), 0);  // a collapsing child exists
  LayoutBox b = el(3, "div", {el(4, "div")});
  EXPECT_FLOAT_EQ(B::collapsed_top_margin(b, styles, 16, 300), 8);  // padding stops it
  LayoutBox c = el(2, "div");
  EXPECT_FLOAT_EQ(B::collapsed_top_margin(c, styles, 16, 300), -20);
  LayoutBox t = txt(9, "x");
  EXPECT_FLOAT_EQ(B::collapsed_top_margin(t, styles, 16, 300), 0);
}

TEST(BlockFlow, Predicates) {
  LayoutBox plain = el(1, "div");
  auto s = [](const char* d) { return css(d); };
  // One declaration per style, so each expectation tests a single property. They are named locals
  // because the predicates take a pointer to the style.
  auto fl = s("float: left"), ov = s("overflow: hidden"), ovv = s("overflow: visible"), ib = s("display: inline-block"),
       fr = s("display: flow-root"), ab = s("position: absolute"), none = s("");
  EXPECT_TRUE(B::establishes_bfc(&fl, plain));
  EXPECT_TRUE(B::establishes_bfc(&ov, plain));
  EXPECT_FALSE(B::establishes_bfc(&ovv, plain));
  EXPECT_TRUE(B::establishes_bfc(&ib, plain));
  EXPECT_TRUE(B::establishes_bfc(&fr, plain));
  EXPECT_TRUE(B::establishes_bfc(&ab, plain));
  EXPECT_FALSE(B::establishes_bfc(&none, plain));
  LayoutBox body = el(1, "body");
  EXPECT_TRUE(B::establishes_bfc(&none, body));
  // The two predicates differ for body: it is a formatting-context root in general but not where
  // margins are concerned, and setting forced_bfc does not change the second answer.
  EXPECT_FALSE(B::establishes_bfc_for_margins(&none, body));
  body.forced_bfc = true;
  EXPECT_TRUE(B::establishes_bfc(&none, body));
  EXPECT_FALSE(B::establishes_bfc_for_margins(&none, body));
  LayoutBox an = anon(1, {});
  // With a null style the box alone decides: the anon() box counts as a formatting-context root,
  // the root() box does not.
  EXPECT_TRUE(B::establishes_bfc(nullptr, an));
  EXPECT_FALSE(B::establishes_bfc(nullptr, root({})));

  auto rel = s("position: relative"), il = s("display: inline-block"), tc = s("display: table-cell");
  // No style at all is treated like an empty one, as an in-flow block. Relative positioning keeps
  // a box in the flow, so it still collapses.
  EXPECT_TRUE(B::collapses_with_parent(nullptr));
  EXPECT_TRUE(B::collapses_with_parent(&rel));
  EXPECT_FALSE(B::collapses_with_parent(&fl));
  EXPECT_FALSE(B::collapses_with_parent(&il));
  EXPECT_FALSE(B::collapses_with_parent(&tc));
  EXPECT_TRUE(B::collapses_with_parent(&none));

  StyleMap styles;
  styles[1] = fl;
  styles[2] = ab;
  std::vector<LayoutBox> kids{el(1, "div"), el(2, "div"), el(3, "div")};
  // The float and the absolute box are passed over; node 3 has no style entry and counts as in
  // flow. The result is an index into kids, not a node id.
  EXPECT_EQ(B::first_inflow_child(kids, styles), std::optional<std::size_t>(2));
}

TEST(BlockFlow, OffsetInflowSubtreeSkipsFixedAndUnanchoredAbsolute) {
  StyleMap styles;
  styles[2] = css("position: fixed");
  styles[3] = css("position: absolute");
  styles[4] = css("position: relative");
  // Node 3 appears twice on purpose: the same absolute style is tried once with no positioned
  // ancestor and once below the relative node 4. Nothing is laid out, so every y starts at 0 and
  // shows just the shift applied.
  LayoutBox tree = el(1, "div", {el(2, "div", {el(5, "div")}), el(3, "div"), el(4, "div", {el(6, "div", {el(3, "div")})})});
  B::offset_inflow_subtree(tree, styles, false, 10);
  EXPECT_FLOAT_EQ(tree.rect.y, 10);
  EXPECT_FLOAT_EQ(tree.children[0].rect.y, 0);               // fixed
  EXPECT_FLOAT_EQ(tree.children[0].children[0].rect.y, 0);   // inside fixed
  EXPECT_FLOAT_EQ(tree.children[1].rect.y, 0);               // absolute without positioned ancestor
  EXPECT_FLOAT_EQ(tree.children[2].children[0].children[0].rect.y, 10);  // absolute under relative
  // This mover has no exceptions and shifts fixed content too. The box inside the fixed one was
  // skipped before, so its y is 2 and not 12.
  B::offset_subtree(tree, 1, 2);
  EXPECT_FLOAT_EQ(tree.children[0].children[0].rect.x, 1);
  EXPECT_FLOAT_EQ(tree.children[0].children[0].rect.y, 2);
}

}  // namespace
