// Floats and clearance: placement side by side, dropping below earlier floats,
// right floats, width snapping, clearance, float escape and containment.
#include <gtest/gtest.h>

#include "block_test_util.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;

TEST(BlockFloat, LeftFloatsSideBySideThenDropBelow) {
  StyleMap styles;
  styles[1] = css("width: 400px");
  styles[2] = css("float: left; width: 100px; height: 50px");
  styles[3] = css("float: left; width: 150px; height: 80px");
  styles[4] = css("float: left; width: 200px; height: 10px");
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div"), el(4, "div")})});
  run(tree, styles, 800);
  const auto& k = tree.children[0].children;
  EXPECT_EQ(k[0].rect, (Rect{0, 0, 100, 50}));
  EXPECT_EQ(k[1].rect, (Rect{100, 0, 150, 80}));
  // 150 px are left beside the first two; at y 50 the first float ends, but the second
  // still stands at 100..250 and leaves 150 px right of it; at y 80 the row is free
  // (chromium: 0,80).
  EXPECT_EQ(k[2].rect, (Rect{0, 80, 200, 10}));
  EXPECT_TRUE(core_layout::layout_state().bfc_floats.empty());
  // The root is no formatting-context root here, so the floats stay published.
  EXPECT_EQ(core_layout::layout_state().escaped_floats.size(), 3u);
  core_layout::layout_state().escaped_floats.clear();
}

// Rectangles as chromium's getBoundingClientRect gives them for the same
// boxes in a body 784 px wide at (8, 8), here moved to the origin.
TEST(BlockFloat, FloatGoesRightOfEveryFloatStillBesideItOrBelow) {
  struct Case {
    const char* floats[3];
    Rect third;
  };
  const Case cases[] = {
      // The second float outlives the first: at y 20 it still stands at
      // 300..600, so the third drops to its bottom (chromium 8,38 300x25).
      {{"float: left; width: 300px; height: 20px", "float: left; width: 300px; height: 30px",
        "float: left; width: 300px; height: 25px"},
       {0, 30, 300, 25}},
      // Where the taller float comes first, the third goes right of it at the
      // shorter one's bottom (chromium 308,28 400x5).
      {{"float: left; width: 300px; height: 30px", "float: left; width: 300px; height: 20px",
        "float: left; width: 400px; height: 5px"},
       {300, 20, 400, 5}},
      // Right floats the same way from the right edge (chromium 492,38 300x25).
      {{"float: right; width: 300px; height: 20px", "float: right; width: 300px; height: 30px",
        "float: right; width: 300px; height: 25px"},
       {484, 30, 300, 25}},
  };
  for (const Case& c : cases) {
    StyleMap styles;
    styles[1] = css("width: 784px");
    for (std::uint64_t i = 0; i < 3; ++i) styles[2 + i] = css(c.floats[i]);
    LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div"), el(4, "div")})});
    run(tree, styles, 800);
    const auto& k = tree.children[0].children;
    EXPECT_EQ(k[2].rect, c.third) << c.floats[2];
    // No two floats overlap.
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = a + 1; b < 3; ++b) {
        const Rect& p = k[a].rect;
        const Rect& q = k[b].rect;
        EXPECT_FALSE(p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height)
            << a << " and " << b;
      }
    }
    core_layout::layout_state().escaped_floats.clear();
  }
}

// A float of an enclosing block sits where it was placed: a float in a child
// box that starts further in is placed against the earlier float's edge, not
// the earlier float's width from the child's edge.
TEST(BlockFloat, NestedFloatMeetsTheOuterFloatsEdge) {
  StyleMap styles;
  styles[1] = css("width: 784px");
  styles[2] = css("float: left; width: 100px; height: 50px");
  styles[3] = css("margin-left: 30px");
  styles[4] = css("float: left; width: 50px; height: 10px");
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div", {el(4, "div")})})});
  run(tree, styles, 800);
  // chromium: 108,8 50x10 for the inner float with the body at 8,8.
  EXPECT_EQ(tree.children[0].children[1].children[0].rect, (Rect{100, 0, 50, 10}));
  core_layout::layout_state().escaped_floats.clear();
}

// A box beside floats of an enclosing block is narrowed by what the floats
// cover of it, measured from their edges: a formatting-context root in an
// indented block starts at the float's right edge (chromium: 108,8 684x20).
TEST(BlockFloat, IndentedBoxBesideAnOuterFloatStartsAtItsEdge) {
  StyleMap styles;
  styles[1] = css("width: 784px");
  styles[2] = css("float: left; width: 100px; height: 50px");
  styles[3] = css("margin-left: 30px");
  styles[4] = css("overflow: hidden; height: 20px");
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div", {el(4, "div")})})});
  run(tree, styles, 800);
  EXPECT_EQ(border_box(tree.children[0].children[1].children[0]), (Rect{100, 0, 684, 20}));
  core_layout::layout_state().escaped_floats.clear();
}

// The body's height is its in-flow content's; its floats go on to the root,
// which grows to hold them (chromium: body 784x30 at 8,8, html 800x58).
TEST(BlockFloat, BodyLeavesItsFloatsToTheRoot) {
  StyleMap styles;
  styles[1] = css("display: block");
  styles[2] = css("display: block; margin: 8px");
  styles[3] = css("float: left; width: 100px; height: 50px");
  styles[4] = css("height: 30px");
  LayoutBox tree = root({el(1, "html", {el(2, "body", {el(3, "div"), el(4, "div")})})});
  run(tree, styles, 800);
  const LayoutBox& html = tree.children[0];
  const LayoutBox& body = html.children[0];
  EXPECT_EQ(border_box(body), (Rect{8, 8, 784, 30}));
  EXPECT_EQ(border_box(html), (Rect{0, 0, 800, 58}));
  EXPECT_TRUE(core_layout::layout_state().escaped_floats.empty());
  // A body that makes a formatting context by its style holds them.
  styles[2] = css("display: block; margin: 8px; overflow: hidden");
  LayoutBox held = root({el(1, "html", {el(2, "body", {el(3, "div"), el(4, "div")})})});
  run(held, styles, 800);
  EXPECT_EQ(border_box(held.children[0].children[0]), (Rect{8, 8, 784, 50}));
  EXPECT_EQ(border_box(held.children[0]), (Rect{0, 0, 800, 66}));
}

TEST(BlockFloat, RightFloatAgainstContentEdge) {
  StyleMap styles;
  styles[1] = css("width: 400px; padding-left: 30px");
  styles[2] = css("float: right; width: 120px; height: 10px");
  LayoutBox tree = root({el(1, "div", {el(2, "div")})});
  run(tree, styles, 800);
  EXPECT_FLOAT_EQ(tree.children[0].children[0].rect.x, 30 + 400 - 120);
}

TEST(BlockFloat, WidthSnapsToRoomWithinHalfAPixel) {
  StyleMap styles;
  styles[1] = css("width: 300px");
  styles[2] = css("float: left; width: 299.7px; height: 10px");
  styles[3] = css("float: left; width: 299.4px; height: 10px");
  for (std::uint64_t n : {2u, 3u}) {
    LayoutBox tree = root({el(1, "div", {el(n, "div")})});
    run(tree, styles, 800);
    EXPECT_FLOAT_EQ(tree.children[0].children[0].rect.width, n == 2 ? 300.0f : 299.4f);
  }
}

TEST(BlockFloat, TooWideFloatStaysAtCursor) {
  StyleMap styles;
  styles[1] = css("width: 300px");
  styles[2] = css("height: 20px");
  styles[3] = css("float: left; width: 500px; height: 10px");
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div")})});
  run(tree, styles, 800);
  EXPECT_EQ(tree.children[0].children[1].rect, (Rect{0, 20, 500, 10}));
}

TEST(BlockFloat, ClearanceMovesBelowClearedFloats) {
  struct Case {
    const char* clear;
    float y;
  } cases[] = {{"left", 80}, {"both", 80}, {"right", 0}, {"none", 0}};
  for (auto c : cases) {
    StyleMap styles;
    styles[1] = css("float: left; width: 50px; height: 80px");
    styles[2] = css(std::string("height: 10px; clear: ") + c.clear);
    LayoutBox tree = root({el(1, "div"), el(2, "div")});
    run(tree, styles, 300);
    EXPECT_FLOAT_EQ(tree.children[1].rect.y, c.y) << c.clear;
  }
}

TEST(BlockFloat, FloatsEscapePlainBlocksButNotFormattingContextRoots) {
  FixedMeasurer m(10);
  for (bool hidden : {false, true}) {
    StyleMap styles;
    styles[1] = css(hidden ? "overflow: hidden" : "");
    styles[2] = css("float: left; width: 100px; height: 60px");
    styles[3] = css("");
    LayoutBox tree = root({el(1, "div", {el(2, "div")}), el(3, "p", {txt(4, "hello")})});
    run(tree, styles, 400, m);
    const LayoutBox& div = tree.children[0];
    const LayoutBox& p = tree.children[1];
    ASSERT_FALSE(p.children.empty());
    if (hidden) {
      EXPECT_FLOAT_EQ(div.rect.height, 60);  // contains its float
      EXPECT_FLOAT_EQ(p.children[0].rect.x, 0);
      EXPECT_FLOAT_EQ(p.rect.y, 60);
    } else {
      EXPECT_FLOAT_EQ(div.rect.height, 0);
      EXPECT_FLOAT_EQ(p.children[0].rect.x, 100);  // the line is shortened by the float
    }
  }
}

TEST(BlockFloat, NextFloatStartsAfterTheMarginBox) {
  StyleMap styles;
  styles[1] = css("width: 400px");
  styles[2] = css("float: left; width: 100px; height: 10px; margin-left: 10px; margin-right: 10px");
  styles[3] = css("float: left; width: 100px; height: 10px");
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div")})});
  run(tree, styles, 800);
  const auto& k = tree.children[0].children;
  EXPECT_FLOAT_EQ(k[0].rect.x, 10);
  EXPECT_FLOAT_EQ(k[1].border_box().x, 120);
}

TEST(BlockFloat, RightFloatKeepsItsMarginsInside) {
  StyleMap styles;
  styles[1] = css("width: 400px");
  styles[2] = css("float: right; width: 100px; height: 10px; margin-right: 30px; padding-left: 5px; padding-right: 5px");
  LayoutBox tree = root({el(1, "div", {el(2, "div")})});
  run(tree, styles, 800);
  EXPECT_EQ(tree.children[0].children[0].border_box(), (Rect{260, 0, 110, 10}));
}

TEST(BlockFloat, NegativeMarginPullsFloatBesideAFullWidthFloat) {
  StyleMap styles;
  styles[1] = css("width: 400px");
  styles[2] = css("float: left; width: 100%; height: 50px");
  styles[3] = css("float: left; width: 110px; height: 20px; margin-left: -100%");
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div")})});
  run(tree, styles, 800);
  const auto& k = tree.children[0].children;
  // The sidebar stays on the first line, over the left of the main column.
  EXPECT_EQ(k[1].border_box(), (Rect{0, 0, 110, 20}));
}

TEST(BlockFloat, ReplacedFloatTakesItsNaturalWidth) {
  StyleMap styles;
  styles[1] = css("float: left; width: 10px");
  LayoutBox img = el(1, "img");
  img.natural_size = std::make_pair(64.0f, 48.0f);
  LayoutBox tree = root({std::move(img)});
  run(tree, styles, 300);
  EXPECT_EQ(tree.children[0].rect, (Rect{0, 0, 64, 48}));
}

TEST(BlockFloat, ShrinkToFitAutoWidth) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("float: left");
  styles[2] = css("float: right");
  LayoutBox tree = root({el(1, "div", {txt(3, "abc")}), el(2, "div", {txt(4, "abcdefghijklmnopqrstuvwxyz abc")})});
  run(tree, styles, 200, m);
  EXPECT_FLOAT_EQ(tree.children[0].rect.width, 30);
  // The second float is limited by the room left beside the first one (170).
  EXPECT_FLOAT_EQ(tree.children[1].rect.width, 170);
  EXPECT_FLOAT_EQ(tree.children[1].rect.x, 30);
}

TEST(BlockFloat, BorderBoxWidthIncludesPaddingAndBorder) {
  StyleMap styles;
  styles[1] = css("width: 400px");
  for (std::uint64_t n : {2u, 3u}) {
    styles[n] = css("float: left; width: 50%; height: 10px; box-sizing: border-box; padding-left: 10px; "
                    "padding-right: 10px; border-left-style: solid; border-left-width: 2px");
  }
  LayoutBox tree = root({el(1, "div", {el(2, "div"), el(3, "div")})});
  run(tree, styles, 800);
  const auto& k = tree.children[0].children;
  EXPECT_EQ(k[0].border_box(), (Rect{0, 0, 200, 10}));
  // The next float starts after the first one's margin box.
  EXPECT_EQ(k[1].border_box(), (Rect{200, 0, 200, 10}));
}

}  // namespace
