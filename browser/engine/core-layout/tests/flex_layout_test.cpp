// The flex pass on measured items and the flex container driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core_layout/flex.h"
#include "flex_fixture.h"
#include "../src/layout_internal.h"

using namespace core_layout;
using modes_test::geom;
using modes_test::Tree;

namespace {

using V = std::vector<float>;

// A container at (0, 0) with the given content size and `n` children.
LayoutBox container(Tree& t, modes_test::Props props, float w, float h, int n, modes_test::Props child = {}) {
  // The pass takes the container's size from this hand-set rect. A test that needs a given height
  // also sets the height property: with h = 50 but no such property, a single line is only as tall
  // as its items.
  LayoutBox c = t.box("div", props);
  c.rect = Rect{0, 0, w, h};
  for (int i = 0; i < n; ++i) c.children.push_back(t.box("div", child));
  return c;
}

// The second argument is the em size and the third the reference for percentages: 2em at 16 is 32,
// and 50% of 200 is 100. A bare number counts as a length only when it is zero, so "12" gives no
// value, like "auto" or a unit without digits.
TEST(FlexLen, Units) {
  EXPECT_EQ(flex::flex_len("10px", 16, 0), 10.0f);
  EXPECT_EQ(flex::flex_len(" 50% ", 16, 200), 100.0f);
  EXPECT_EQ(flex::flex_len("2em", 16, 0), 32.0f);
  EXPECT_EQ(flex::flex_len("0", 16, 0), 0.0f);
  EXPECT_EQ(flex::flex_len("1in", 16, 0), 96.0f);
  EXPECT_EQ(flex::flex_len("calc(50% + 5px)", 16, 100), 55.0f);
  EXPECT_FALSE(flex::flex_len("auto", 16, 0));
  EXPECT_FALSE(flex::flex_len("12", 16, 0));
  EXPECT_FALSE(flex::flex_len("px", 16, 0));
}

TEST(FlexGaps, PercentagesAndLonghands) {
  Tree t;
  LayoutBox c = t.box("div", {{"gap", "10% 5%"}});
  // box() adds a display entry to each style it makes, so the props are not empty here and the
  // address is passed.
  auto [main, cross] = flex::gaps(t.styles.at(*c.node).props.empty() ? nullptr : &t.styles.at(*c.node), true, 16, 200, 100);
  EXPECT_EQ(main, 10.0f);   // column gap: 5% of the width
  EXPECT_EQ(cross, 10.0f);  // row gap: 10% of the height
  t.css(c, {{"gap", "4px"}, {"column-gap", "7px"}});
  // With false the main axis is vertical, so the row gap of 4px comes first and the column gap
  // second. The column-gap longhand replaces the value that the gap shorthand would give.
  std::tie(main, cross) = flex::gaps(&t.styles.at(*c.node), false, 16, 200, 100);
  EXPECT_EQ(main, 4.0f);
  EXPECT_EQ(cross, 7.0f);
  std::tie(main, cross) = flex::gaps(nullptr, true, 16, 200, 100);
  EXPECT_EQ(main + cross, 0.0f);
}

// Free space is 300 - 150 = 150, shared over a grow total of 4, or 37.5 per unit. That gives 50 +
// 37.5 = 87.5 for the first two items and 50 + 75 = 125 for the third.
TEST(FlexPass, GrowSharesFreeSpace) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}}, 300, 50, 3);
  t.css(c.children[0], {{"flex-grow", "1"}});
  t.css(c.children[1], {{"flex-grow", "1"}});
  t.css(c.children[2], {{"flex-grow", "2"}});
  flex::layout_flex(c, t.styles, {.basis = V{50, 50, 50}, .fallback = 20});
  // No height of its own: the single line is as tall as its tallest item (the fallback).
  EXPECT_EQ(geom(c.children[0]), "0,0 87.5x20");
  EXPECT_EQ(geom(c.children[1]), "87.5,0 87.5x20");
  EXPECT_EQ(geom(c.children[2]), "175,0 125x20");
}

TEST(FlexPass, ShorthandBasisRule) {
  struct Case {
    const char* flex;
    float expect;  // main size of the single item in a 300 px row with hint 40
  };
  const Case cases[] = {
      {"1", 300},          // grow 1, shrink 1, basis 0
      {"1 auto", 300},     // basis from the hint, then grows
      {"100px", 100},      // grow 0, basis 100
      {"0 0 80px", 80},
      {"none", 40},
      {"initial", 40},
      {"2 1 content", 300},
      {"0 1", 0},          // basis 0, nothing to grow
      {"0 1 auto", 40},
  };
  // A width of 300 tells growing from not growing, and the hint of 40 tells a content basis from a
  // basis of 0. In "2 1 content" the item starts at 40 and takes the other 260, while "0 1" stays
  // at 0 because its omitted basis does not fall back to the hint.
  for (const auto& cs : cases) {
    Tree t;
    LayoutBox c = container(t, {{"display", "flex"}}, 300, 50, 1, {{"flex", cs.flex}});
    flex::layout_flex(c, t.styles, {.basis = V{40}, .fallback = 20});
    EXPECT_EQ(c.children[0].rect.width, cs.expect) << cs.flex;
  }
}

// Only the grow factor is replaced for the first item, and the second keeps the 1 from its
// shorthand. The 300 px split 2 to 1.
TEST(FlexPass, LonghandOverridesShorthand) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}}, 300, 50, 2, {{"flex", "1"}});
  t.css(c.children[0], {{"flex-grow", "2"}});
  flex::layout_flex(c, t.styles, {.basis = V{0, 0}, .fallback = 20});
  EXPECT_EQ(c.children[0].rect.width, 200.0f);
  EXPECT_EQ(c.children[1].rect.width, 100.0f);
}

TEST(FlexPass, ShrinkStopsAtMinContentInRowsOnly) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}}, 100, 50, 2);
  // The items overflow by 100, and an even shrink would leave 50 each. The first may not go below
  // 80, so it is fixed there and the second absorbs the rest, ending at 100 - 80 = 20, still above
  // its own floor of 10.
  flex::layout_flex(c, t.styles, {.basis = V{100, 100}, .min_content = V{80, 10}, .fallback = 20});
  EXPECT_EQ(c.children[0].rect.width, 80.0f);
  EXPECT_EQ(c.children[1].rect.width, 20.0f);
  // A max below the min-content hint wins.
  t.css(c.children[0], {{"max-width", "60px"}});
  // The second run works on the same boxes and replaces their earlier sizes. The first item is now
  // capped at 60 although its hint is 80, which leaves 40 for the second.
  flex::layout_flex(c, t.styles, {.basis = V{100, 100}, .min_content = V{80, 10}, .fallback = 20});
  EXPECT_EQ(c.children[0].rect.width, 60.0f);
  EXPECT_EQ(c.children[1].rect.width, 40.0f);
  // Column containers get min-content hints of 0 from the driver: only min counts.
  Tree u;
  LayoutBox col = container(u, {{"display", "flex"}, {"flex-direction", "column"}, {"height", "100px"}}, 50, 100, 2);
  flex::layout_flex(col, u.styles, {.basis = V{100, 100}, .min_content = V{0, 0}, .fallback = 20});
  EXPECT_EQ(col.children[0].rect.height, 50.0f);
  EXPECT_EQ(col.children[1].rect.y, 50.0f);
}

TEST(FlexPass, WrapBreaksLinesAndFirstItemNeverBreaks) {
  Tree t;
  // align-content is flex-start so that lines keep the height of their items. The first line is
  // then 10 tall, and the items of 60 and 30, which fit together in 100, both start at y = 10.
  LayoutBox c = container(t, {{"display", "flex"}, {"flex-wrap", "wrap"}, {"align-content", "flex-start"}}, 100, 0, 3);
  flex::layout_flex(c, t.styles,
                    {.basis = V{150, 60, 30}, .min_content = V{150, 0, 0}, .fallback = 20, .cross = V{10, 20, 30}});
  EXPECT_EQ(geom(c.children[0]), "0,0 150x10");  // its own line, overflowing (min-content 150)
  EXPECT_EQ(c.children[1].rect.y, 10.0f);
  EXPECT_EQ(c.children[2].rect.y, 10.0f);
  EXPECT_EQ(c.children[2].rect.x, 60.0f);
}

TEST(FlexPass, JustifyContent) {
  struct Case {
    const char* justify;
    V xs;
  };
  // The free space is 200 - 100 = 100. space-around gives each item 50, half on either side, so
  // the items start at 25 and 25 + 50 + 50 = 125. space-evenly makes three gaps of 33.33, which is
  // why the positions are compared with a float tolerance.
  const Case cases[] = {
      {"flex-start", {0, 50}},     {"flex-end", {100, 150}},   {"center", {50, 100}},
      {"space-between", {0, 150}}, {"space-around", {25, 125}}, {"space-evenly", {33.333332f, 116.666664f}},
      {"left", {0, 50}},
  };
  for (const auto& cs : cases) {
    Tree t;
    LayoutBox c = container(t, {{"display", "flex"}, {"justify-content", cs.justify}}, 200, 10, 2);
    flex::layout_flex(c, t.styles, {.basis = V{50, 50}, .fallback = 10});
    EXPECT_FLOAT_EQ(c.children[0].rect.x, cs.xs[0]) << cs.justify;
    EXPECT_FLOAT_EQ(c.children[1].rect.x, cs.xs[1]) << cs.justify;
  }
  // A single item: space-between at the start, space-around and space-evenly centred.
  for (auto [j, x] : {std::pair{"space-between", 0.0f}, {"space-around", 75.0f}, {"space-evenly", 75.0f}}) {
    // Here 150 px are free. space-around halves the item's whole share and space-evenly makes two
    // equal gaps, so both arrive at 75.
    Tree t;
    LayoutBox c = container(t, {{"display", "flex"}, {"justify-content", j}}, 200, 10, 1);
    flex::layout_flex(c, t.styles, {.basis = V{50}, .fallback = 10});
    EXPECT_EQ(c.children[0].rect.x, x) << j;
  }
}

// The auto margin takes the 100 px of free space before justify-content is applied, so centring
// has nothing left to distribute. Without the margin the first item would start at 50.
TEST(FlexPass, AutoMarginPushesToEndAndIgnoresJustify) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}, {"justify-content", "center"}}, 200, 10, 2);
  t.css(c.children[1], {{"margin-left", "auto"}});
  flex::layout_flex(c, t.styles, {.basis = V{50, 50}, .fallback = 10});
  EXPECT_EQ(c.children[0].rect.x, 0.0f);
  EXPECT_EQ(c.children[1].rect.x, 150.0f);
}

// Items are placed from the right edge inwards: 200 - 50 = 150, then 150 - 60 = 90. The order in
// the children vector does not change, only the positions.
TEST(FlexPass, RowReverse) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}, {"flex-direction", "row-reverse"}}, 200, 10, 2);
  flex::layout_flex(c, t.styles, {.basis = V{50, 60}, .fallback = 10});
  EXPECT_EQ(c.children[0].rect.x, 150.0f);
  EXPECT_EQ(c.children[1].rect.x, 90.0f);
}

TEST(FlexPass, WrapReverseAndCrossAlignment) {
  Tree t;
  // Two items of 80 do not fit in 100, so each has its own line, 10 and 20 tall. Reversed, the 20
  // px line is on top and pushes the first item down to y = 20.
  LayoutBox c = container(t, {{"display", "flex"}, {"flex-wrap", "wrap-reverse"}, {"align-items", "flex-start"},
                              {"align-content", "flex-start"}},
                          100, 0, 2);
  flex::layout_flex(c, t.styles, {.basis = V{80, 80}, .fallback = 10, .cross = V{10, 20}});
  // The last line comes first; flex-start items sit at the cross end of their line.
  EXPECT_EQ(c.children[1].rect.y, 0.0f);
  EXPECT_EQ(c.children[0].rect.y, 20.0f);
  // The second tree gives the line spare height so that the item's own alignment shows: the line
  // fills the 50 px, and flex-start in a reversed cross axis puts the 10 px item at 50 - 10 = 40.
  Tree u;
  LayoutBox d = container(u, {{"display", "flex"}, {"flex-wrap", "wrap-reverse"}, {"align-items", "flex-start"},
                              {"height", "50px"}},
                          100, 50, 1);
  flex::layout_flex(d, u.styles, {.basis = V{80}, .fallback = 10, .cross = V{10}});
  EXPECT_EQ(geom(d.children[0]), "0,40 80x10");
}

// Stretching needs an item without a height of its own: the first item fills the 60 px, while the
// second keeps its declared 20 even with align-self: stretch. The centred one sits at (60 - 10) /
// 2 = 25.
TEST(FlexPass, StretchAndGivenCross) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}, {"height", "60px"}}, 200, 60, 3);
  t.css(c.children[1], {{"align-self", "stretch"}, {"height", "20px"}});
  t.css(c.children[2], {{"align-self", "center"}});
  flex::layout_flex(c, t.styles, {.basis = V{10, 10, 10}, .fallback = 10, .cross = V{10, 10, 10}});
  EXPECT_EQ(c.children[0].rect.height, 60.0f);
  EXPECT_EQ(c.children[1].rect.height, 20.0f);
  EXPECT_EQ(geom(c.children[2]), "20,25 10x10");
}

// Without a height on the column, the items take their measured 30 and 40 instead of the 200px
// basis, and they stretch to the container's width of 100.
TEST(FlexPass, ColumnAutoHeightIgnoresBasis) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}, {"flex-direction", "column"}}, 100, 0, 2, {{"flex-basis", "200px"}});
  flex::layout_flex(c, t.styles, {.basis = V{30, 40}, .fallback = 10});
  EXPECT_EQ(geom(c.children[0]), "0,0 100x30");
  EXPECT_EQ(geom(c.children[1]), "0,30 100x40");
}

// Layout order is the third child, then the first and second, which tie at 0 and keep their
// document order. The x positions add up the widths: 0, 30, then 30 + 10 = 40.
TEST(FlexPass, OrderIsStableAndStrict) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}}, 300, 10, 3);
  t.css(c.children[2], {{"order", "-1"}});
  t.css(c.children[1], {{"order", "1.5"}});  // not an integer: 0
  flex::layout_flex(c, t.styles, {.basis = V{10, 20, 30}, .fallback = 10});
  EXPECT_EQ(c.children[2].rect.x, 0.0f);
  EXPECT_EQ(c.children[0].rect.x, 30.0f);
  EXPECT_EQ(c.children[1].rect.x, 40.0f);
}

// A third of 100.3 has no exact float value, so adding up widths can miss the container's edge by
// a rounding step. The comparison is exact on purpose: the last item must end on the edge itself.
TEST(FlexPass, ClosingSnapLandsOnTheEdge) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}}, 100.3f, 10, 3, {{"flex", "1"}});
  c.rect.x = 7.7f;
  flex::layout_flex(c, t.styles, {.basis = V{0, 0, 0}, .fallback = 10});
  const LayoutBox& last = c.children[2];
  EXPECT_EQ(last.rect.x + last.rect.width, 7.7f + 100.3f);
}

// Only termination is checked here, not positions: NaN makes comparisons false, which could keep a
// loop that resolves sizes from ending. The hint lists are also shorter than the three children,
// so the pass has to cope with absent entries.
TEST(FlexPass, NaNBoundsStillFinish) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}}, 100, 10, 3, {{"flex", "1"}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  flex::layout_flex(c, t.styles, {.basis = V{nan, 50, nan},
                                  .min_content = V{nan, nan},
                                  .fallback = nan,
                                  .main_extras = V{nan},
                                  .cross = V{nan}});
  flex::layout_flex(c, t.styles, {.basis = V{1e30f, -1e30f, 5}, .fallback = 10});
  SUCCEED();
}

TEST(FlexPass, ForceFlexCrossIsConsumed) {
  Tree t;
  LayoutBox c = container(t, {{"display", "flex"}}, 100, 10, 1);
  // The override works once: the pass uses 70 as the cross size in place of the container's 10,
  // then clears the field so that the next flex container does not pick it up.
  core_layout::layout_state().force_flex_cross = 70.0f;
  flex::layout_flex(c, t.styles, {.basis = V{10}, .fallback = 10, .cross = V{10}});
  EXPECT_FALSE(core_layout::layout_state().force_flex_cross);
  EXPECT_EQ(c.children[0].rect.height, 70.0f);
}

}  // namespace
