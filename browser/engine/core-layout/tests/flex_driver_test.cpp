// The flex container driver through layout_block: provisional height, item
// layout, the second pass for wrapped rows, baseline and height.
#include <gtest/gtest.h>

#include "core_layout/flex.h"
#include "flex_fixture.h"
#include "../src/layout_internal.h"

using namespace core_layout;
using modes_test::geom;
using modes_test::Tree;

namespace {

const ApproxMeasurer M;

void lay_out(LayoutBox& b, const Tree& t, float w = 300) {
  block::layout_block(b, {t.styles, M}, {.avail_width = w});
}

TEST(FlexDriver, AutoHeightFromItems) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}});
  c.children.push_back(t.box("div", {{"width", "50px"}}));
  c.children.push_back(t.box("div", {{"width", "50px"}, {"height", "30px"}}));
  lay_out(c, t);
  // The provisional height is the tallest px height (30): the single line's
  // cross size is its largest item (30); the empty item stretches to it.
  EXPECT_EQ(c.children[0].rect.height, 30.0f);
  EXPECT_EQ(c.rect.height, 30.0f);
  Tree u;
  LayoutBox d = u.box("div", {{"display", "flex"}});
  d.children.push_back(u.box("div", {{"width", "50px"}}));
  lay_out(d, u);
  EXPECT_FLOAT_EQ(d.rect.height, 19.2f);  // 1.2 x the font size without any item height
}

TEST(FlexDriver, WrappedRowGetsSecondPass) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}, {"flex-wrap", "wrap"}});
  LayoutBox a = t.box("div", {{"width", "100px"}});
  a.children.push_back(t.text("aaaa bbbb cccc dddd eeee ffff"));
  c.children.push_back(std::move(a));
  c.children.push_back(t.box("div", {{"width", "250px"}, {"height", "10px"}}));
  lay_out(c, t, 300);
  const float lines = c.children[0].rect.height / 19.2f;
  EXPECT_GT(lines, 1.5f);
  // The second line starts below the first item's full height.
  EXPECT_FLOAT_EQ(c.children[1].rect.y, c.children[0].rect.height);
  EXPECT_FLOAT_EQ(c.rect.height, c.children[0].rect.height + 10.0f);
}

TEST(FlexDriver, GivenCrossSizeIsKept) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}, {"height", "100px"}});
  c.children.push_back(t.box("div", {{"width", "50px"}}));
  lay_out(c, t);
  EXPECT_EQ(c.children[0].rect.height, 100.0f);
  EXPECT_TRUE(c.children[0].forced_bfc);
}

TEST(FlexDriver, NaturalSizeItemIsNotLaidOutAgain) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}, {"align-items", "flex-start"}});
  LayoutBox img = t.box("img", {{"display", "inline"}}, BoxType::Inline);
  img.natural_size = std::pair{50.0f, 30.0f};
  c.children.push_back(std::move(img));
  lay_out(c, t);
  EXPECT_EQ(geom(c.children[0]), "0,0 50x30");
  EXPECT_EQ(c.rect.height, 30.0f);
}

TEST(FlexDriver, BaselineFromFirstTextChild) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}});
  c.children.push_back(t.text("hello"));
  lay_out(c, t);
  ASSERT_TRUE(c.baseline);
  // Font box 12.8 / 3.2, centred in the child's 19.2 px height.
  EXPECT_FLOAT_EQ(*c.baseline, 12.8f + (19.2f - 16.0f) * 0.5f);
}

TEST(FlexDriver, HeightThenMaxHeight) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}, {"height", "100px"}});
  c.children.push_back(t.box("div", {{"height", "300px"}}));
  lay_out(c, t);
  EXPECT_EQ(c.rect.height, 100.0f);
  t.css(c, {{"max-height", "50px"}});
  lay_out(c, t);
  EXPECT_EQ(c.rect.height, 50.0f);
}

TEST(FlexDriver, CrossSizeReachesOnlyNestedFlexContainers) {
  Tree t;
  LayoutBox outer = t.box("div", {{"display", "flex"}, {"height", "100px"}});
  LayoutBox plain = t.box("div", {{"width", "100px"}});
  LayoutBox inner = t.box("div", {{"display", "flex"}});
  inner.children.push_back(t.box("div", {{"width", "10px"}, {"height", "10px"}}));
  plain.children.push_back(std::move(inner));
  outer.children.push_back(std::move(plain));
  LayoutBox nested = t.box("div", {{"display", "flex"}, {"width", "100px"}});
  nested.children.push_back(t.box("div", {{"width", "10px"}}));
  outer.children.push_back(std::move(nested));
  lay_out(outer, t);
  // The flex container inside a plain item keeps its own content height.
  EXPECT_EQ(outer.children[0].children[0].rect.height, 10.0f);
  // An item that is itself a flex container takes the stretched cross size.
  EXPECT_EQ(outer.children[1].children[0].rect.height, 100.0f);
  EXPECT_FALSE(core_layout::layout_state().force_flex_cross);
}

TEST(FlexDriver, AbsoluteChildStaysLast) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}, {"position", "relative"}});
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"left", "5px"}, {"top", "6px"}, {"width", "7px"}}));
  c.children.push_back(t.box("div", {{"width", "50px"}, {"height", "20px"}}));
  lay_out(c, t);
  ASSERT_EQ(c.children.size(), 2u);
  EXPECT_EQ(geom(c.children[1]), "5,6 7x0");
  EXPECT_EQ(c.children[0].rect.width, 50.0f);
}

TEST(FlexDriver, ColumnContainerUsesProbeHeights) {
  Tree t;
  LayoutBox c = t.box("div", {{"display", "flex"}, {"flex-direction", "column"}});
  LayoutBox a = t.box("div");
  a.children.push_back(t.box("div", {{"height", "33px"}}));
  c.children.push_back(std::move(a));
  c.children.push_back(t.box("div", {{"height", "7px"}}));
  lay_out(c, t);
  EXPECT_EQ(geom(c.children[0]), "0,0 300x33");
  EXPECT_EQ(geom(c.children[1]), "0,33 300x7");
  EXPECT_EQ(c.rect.height, 40.0f);
}

TEST(FlexDriver, ItemsSharingOneStyleTableResolveAgainstTheirOwnContainers) {
  // Alike elements share one property table, and what is read from a table is
  // kept for the layout: an item's em and percentage edges, main size and
  // line height still follow its own container's font size and width.
  auto build = [](Tree& t, bool share) {
    LayoutBox outer = t.box("div");
    LayoutBox first_item;
    for (const char* size : {"10px", "20px"}) {
      LayoutBox c = t.box("div", {{"display", "flex"}, {"flex-wrap", "wrap"}, {"font-size", size},
                                  {"width", size[0] == '1' ? "200px" : "400px"}});
      LayoutBox i = t.box("div", {{"flex", "1 1 0px"}, {"margin-left", "1em"}, {"padding-left", "10%"}});
      i.children.push_back(t.text("aaaa bbbb cccc dddd"));
      if (share && first_item.node) t.styles[*i.node] = t.styles[*first_item.node];
      if (!first_item.node) first_item = i;
      c.children.push_back(std::move(i));
      outer.children.push_back(std::move(c));
    }
    lay_out(outer, t, 600);
    return outer;
  };
  Tree shared, separate;
  const LayoutBox a = build(shared, true);
  const LayoutBox b = build(separate, false);
  ASSERT_TRUE(shared.styles.at(*a.children[0].children[0].node)
                  .props.shares_table_with(shared.styles.at(*a.children[1].children[0].node).props));
  const LayoutBox& second = a.children[1].children[0];
  EXPECT_EQ(second.margin.left, 20.0f);
  EXPECT_EQ(geom(second), geom(b.children[1].children[0]));
  EXPECT_EQ(second.padding.left, b.children[1].children[0].padding.left);
  EXPECT_EQ(geom(second.children[0]), geom(b.children[1].children[0].children[0]));
  EXPECT_NE(second.padding.left, a.children[0].children[0].padding.left);
}

}  // namespace
