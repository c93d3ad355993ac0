// The frame of layout_block: box sizing, width keywords, min/max, the one-shot
// cells, auto margins, direction, replaced content, aspect ratio and the
// fieldset legend.
#include <gtest/gtest.h>

#include "block_test_util.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
using core_layout::block::layout_block;
using core_layout::block::layout_block_at;

// A root holding one div (node 1) with the given style and optional children.
struct One {
  StyleMap styles;
  LayoutBox tree;
  // Files the style under id 1, the id the div is built with, so that layout can look it up. The
  // kids get no style entry here; a test that needs one has to add it to styles before run.
  One(std::string_view style, std::vector<LayoutBox> kids = {}) {
    styles[1] = css(style);
    tree = root({el(1, "div", std::move(kids))});
  }
  // Refers into tree, so it shows the geometry run has written there, and a change made through
  // it, such as the new tag in DisplayTableShrinksToFit, is seen by the next run.
  LayoutBox& div() { return tree.children[0]; }
};

// 50% of 400 is 200, and border-box makes that the outer width: without the two 10px paddings 180
// is left for the content. rect is the content box, so x is 10, not 0.
TEST(BlockFrame, PercentWidthWithBorderBox) {
  One t("width: 50%; box-sizing: border-box; padding-left: 10px; padding-right: 10px");
  run(t.tree, t.styles, 400);
  EXPECT_FLOAT_EQ(t.div().rect.width, 180);
  EXPECT_FLOAT_EQ(t.div().rect.x, 10);
}

// The available width is held between the two intrinsic widths: 500 is cut to 300, 200 is kept,
// and 50 is raised to 100 because the widest word still has to fit.
TEST(BlockFrame, FitContentAgainstAvailableWidth) {
  // min-content 100 (the widest word), max-content 300 (one line).
  FixedMeasurer m(10);
  struct Case {
    float avail;
    float want;
  } cases[] = {{500, 300}, {200, 200}, {50, 100}};
  for (auto c : cases) {
    One t("width: fit-content", {txt(2, "aaaaaaaaaa bbbbbbbbb ccccccccc")});
    run(t.tree, t.styles, c.avail, m);
    EXPECT_FLOAT_EQ(t.div().rect.width, c.want) << c.avail;
  }
}

// The 30 characters make one line of 300, and the longest word of 10 sets a floor of 100. The
// argument acts as the available width: 150 lies between and is used, 50 gives way to the floor.
// The unclosed function falls back just as the garbage one does.
TEST(BlockFrame, WidthKeywordsAndFitContentFunction) {
  FixedMeasurer m(10);
  struct Case {
    const char* style;
    float want;
  } cases[] = {
      {"width: min-content", 100},
      {"width: max-content", 300},
      {"width: fit-content(150px)", 150},
      {"width: fit-content(50px)", 100},
      {"width: fit-content(garbage)", 300},  // L falls back to the fill width (400)
      {"width: fit-content(150px", 300},
  };
  for (auto c : cases) {
    One t(c.style, {txt(2, "aaaaaaaaaa bbbbbbbbb ccccccccc")});
    run(t.tree, t.styles, 400, m);
    EXPECT_FLOAT_EQ(t.div().rect.width, c.want) << c.style;
  }
}

// The maximum is applied first and the minimum last: 400 drops to 100, then rises to 200. In the
// other order the result would be 100. The second box shows that min-width: auto sets no floor
// here.
TEST(BlockFrame, MinWidthWinsOverMaxWidth) {
  One t("max-width: 100px; min-width: 200px");
  run(t.tree, t.styles, 400);
  EXPECT_FLOAT_EQ(t.div().rect.width, 200);
  One u("max-width: 100px; min-width: auto");
  run(u.tree, u.styles, 400);
  EXPECT_FLOAT_EQ(u.div().rect.width, 100);
}

TEST(BlockFrame, SpanningCellFillsAssignedWidth) {
  // With two columns the cell takes the assigned 120 despite its 50px style; with one column the
  // style holds. The flag must be down after both calls, since the layout state outlives them.
  for (std::uint64_t span : {2u, 1u}) {
    StyleMap styles;
    styles[1] = css("width: 50px");
    LayoutBox td = el(1, "td");
    td.colspan = span;
    layout_block_at(td, {styles, core_layout::ApproxMeasurer{}}, {.avail_width = 120});
    EXPECT_FLOAT_EQ(td.rect.width, span == 2 ? 120 : 50) << span;
    EXPECT_FALSE(core_layout::layout_state().cell_fill_assigned);
  }
}

TEST(BlockFrame, OneShotCellsAreConsumedByTheNextCall) {
  StyleMap styles;
  styles[1] = css("width: 50px");
  LayoutBox a = el(1, "div");
  // Both cells are set before a single call: the forced 77 beats the 50px of the style, and one
  // call has to clear both.
  core_layout::layout_state().force_content_width = 77.0f;
  core_layout::layout_state().cell_fill_assigned = true;
  run(a, styles, 300);
  EXPECT_FLOAT_EQ(a.rect.width, 77);
  EXPECT_FALSE(core_layout::layout_state().force_content_width.has_value());
  EXPECT_FALSE(core_layout::layout_state().cell_fill_assigned);
  LayoutBox b = el(1, "div");
  run(b, styles, 300);
  EXPECT_FLOAT_EQ(b.rect.width, 50);  // nothing leaked into the next box
}

// The free space is 400 - 100 = 300: two auto margins get 150 each, a lone left one gets all of
// it, a lone right one leaves the box at 0. Counting the borders would give (400 - 120) / 2 = 140
// in the last case.
TEST(BlockFrame, AutoMargins) {
  struct Case {
    const char* style;
    float border_left;  // x of the border box
  } cases[] = {
      {"width: 100px; margin-left: auto; margin-right: auto", 150},
      {"width: 100px; margin-left: auto", 300},
      {"width: 100px; margin-right: auto", 0},
      // The borders are not part of the used space: a 10px border pushes the box right.
      {"width: 100px; margin-left: auto; margin-right: auto; border-left-style: solid; border-left-width: 10px; "
       "border-right-style: solid; border-right-width: 10px",
       150},
  };
  for (auto c : cases) {
    One t(c.style);
    run(t.tree, t.styles, 400);
    EXPECT_FLOAT_EQ(t.div().border_box().x, c.border_left) << c.style;
  }
}

// The direction is set on the container, not on the inner box, and no margin is auto: the 400 -
// 100 = 300 left over still goes to the left margin.
TEST(BlockFrame, RightToLeftContainerTakesTheLeftMargin) {
  StyleMap styles;
  styles[1] = css("direction: rtl");
  styles[2] = css("width: 100px");
  LayoutBox tree = root({el(1, "div", {el(2, "div")})});
  run(tree, styles, 400);
  const LayoutBox& inner = tree.children[0].children[0];
  EXPECT_FLOAT_EQ(inner.rect.x, 300);
  EXPECT_FLOAT_EQ(inner.margin.left, 300);
  EXPECT_FLOAT_EQ(inner.margin.right, 0);
  EXPECT_FALSE(core_layout::layout_state().cb_rtl);  // restored
}

TEST(BlockFrame, ReplacedNaturalSize) {
  struct Case {
    float avail;
    float w, h;
  } cases[] = {{300, 300, 150}, {399.7f, 399.7f, 200}};
  // At 300 the 2:1 image scales down to 300x150. At 399.7 only the width gives way: the ratio
  // would make the height 199.85, but it stays at the natural 200.
  for (auto c : cases) {
    StyleMap styles;
    styles[1] = css("");
    LayoutBox img = el(1, "img");
    img.natural_size = std::make_pair(400.0f, 200.0f);
    run(img, styles, c.avail);
    EXPECT_FLOAT_EQ(img.rect.width, c.w);
    EXPECT_FLOAT_EQ(img.rect.height, c.h);
  }
}

// The missing side follows from the 400:200 ratio: width 100 gives height 50, and height 50 gives
// width 100. The max-height of 40 comes after that, so the width stays 100 instead of shrinking to
// 80.
TEST(BlockFrame, ReplacedWithExplicitWidthOrHeight) {
  StyleMap styles;
  styles[1] = css("width: 100px");
  styles[2] = css("height: 50px; max-height: 40px");
  LayoutBox a = el(1, "img");
  a.natural_size = std::make_pair(400.0f, 200.0f);
  run(a, styles, 300);
  EXPECT_FLOAT_EQ(a.rect.width, 100);
  EXPECT_FLOAT_EQ(a.rect.height, 50);
  LayoutBox b = el(2, "img");
  b.natural_size = std::make_pair(400.0f, 200.0f);
  run(b, styles, 300);
  EXPECT_FLOAT_EQ(b.rect.width, 100);
  EXPECT_FLOAT_EQ(b.rect.height, 40);  // clamped after the ratio
}

TEST(BlockFrame, AspectRatioFromHeight) {
  One t("aspect-ratio: 2; height: 50px");
  run(t.tree, t.styles, 400);
  EXPECT_FLOAT_EQ(t.div().rect.width, 100);
  EXPECT_FLOAT_EQ(t.div().rect.height, 50);
  // The root has no definite height, so 50% resolves to nothing, the ratio has no height to start
  // from, and the div fills the 400.
  One u("aspect-ratio: 2; height: 50%");
  run(u.tree, u.styles, 400);
  EXPECT_FLOAT_EQ(u.div().rect.width, 400);
}

TEST(BlockFrame, DisplayTableShrinksToFit) {
  FixedMeasurer m(10);
  One t("display: table", {txt(2, "aaaaa bbbbb")});
  run(t.tree, t.styles, 400, m);
  EXPECT_FLOAT_EQ(t.div().rect.width, 110);
  One u("", {txt(2, "aaaaa bbbbb")});
  // The style is empty this time, so the tag alone makes the box shrink to its 11 characters, 110,
  // instead of filling 400.
  u.div().tag = "button";
  run(u.tree, u.styles, 400, m);
  EXPECT_FLOAT_EQ(u.div().rect.width, 110);
}

TEST(BlockFrame, HeightsAndPercentages) {
  StyleMap styles;
  styles[1] = css("height: 200px");
  styles[2] = css("height: 50%");
  styles[3] = css("height: 50%");
  LayoutBox tree = root({el(1, "div", {el(2, "div", {el(3, "div")})}), el(4, "p")});
  run(tree, styles, 400);
  const LayoutBox& d1 = tree.children[0];
  EXPECT_FLOAT_EQ(d1.rect.height, 200);
  EXPECT_FLOAT_EQ(d1.children[0].rect.height, 100);
  EXPECT_FLOAT_EQ(d1.children[0].children[0].rect.height, 50);
  // The root itself has no definite height: 50% of nothing stays auto.
  StyleMap s2;
  // An empty div with auto height would be 0 high; min-height still applies and lifts it to 10.
  s2[1] = css("height: 50%; min-height: 10px");
  LayoutBox t2 = root({el(1, "div")});
  run(t2, s2, 400);
  EXPECT_FLOAT_EQ(t2.children[0].rect.height, 10);
}

TEST(BlockFrame, RelativeFontSizeOfOwnBoxIsNotAppliedTwiceToIntrinsicWidths) {
  // font-size 2em at a 16px parent: the words are measured at 32px.
  FixedMeasurer m(10);  // 10px per character at 16px, 20px at 32px
  // Three characters at 20px make 60. Applying 2em a second time would measure at 64px and give
  // 120.
  One t("width: max-content; font-size: 2em", {txt(2, "abc")});
  run(t.tree, t.styles, 1000, m);
  EXPECT_FLOAT_EQ(t.div().rect.width, 60);
}

TEST(BlockFrame, AnonymousBoxesDoNotRepeatTheirOwnersBoxModel) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("padding-left: 20px; padding-top: 20px; height: 300px; border-left-style: solid; "
                  "border-left-width: 5px; margin-left: 7px; font-size: 2em");
  styles[3] = css("");
  // The anonymous box carries its owner's id 1, so a style lookup by node finds the div's padding,
  // border, margin, height and 2em again. None of them may count twice: the box has to coincide
  // with the div's content box, and its text stays at 32px, not 64.
  LayoutBox tree = root({el(1, "div", {anon(1, {txt(2, "ab")}), el(3, "p")})});
  run(tree, styles, 400, m);
  const LayoutBox& div = tree.children[0];
  const LayoutBox& a = div.children[0];
  EXPECT_EQ(a.box_type, BoxType::Anonymous);
  EXPECT_FLOAT_EQ(a.rect.x, div.rect.x);
  EXPECT_FLOAT_EQ(a.rect.y, div.rect.y);
  EXPECT_FLOAT_EQ(a.rect.width, div.rect.width);
  EXPECT_FLOAT_EQ(a.padding.left, 0);
  ASSERT_FALSE(a.children.empty());
  EXPECT_FLOAT_EQ(a.children[0].font_size, 32);  // the owner's used size, not 2em of it
}

TEST(BlockFrame, FieldsetLegendPushesContentDown) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("border-top-style: solid; border-top-width: 2px");
  styles[2] = css("height: 30px");
  styles[3] = css("height: 10px");
  LayoutBox tree = root({el(1, "fieldset", {el(2, "legend"), el(3, "div")})});
  run(tree, styles, 400, m);
  const LayoutBox& fs = tree.children[0];
  ASSERT_EQ(fs.children.size(), 2u);
  const LayoutBox& legend = fs.children[0];
  const LayoutBox& div = fs.children[1];
  EXPECT_EQ(*legend.tag, "legend");
  EXPECT_FLOAT_EQ(legend.border_box().y, 0);  // across the top border
  // The legend is 30 high and starts at the outer edge, over the 2px border, so 30 - 2 = 28 is
  // added as top padding. The content then starts at 2 + 28 = 30, and the content height of 10 is
  // the div's alone.
  EXPECT_FLOAT_EQ(fs.padding.top, 28);
  EXPECT_FLOAT_EQ(fs.rect.y, 30);
  EXPECT_FLOAT_EQ(div.rect.y, 30);
  EXPECT_FLOAT_EQ(fs.rect.height, 10);
}

TEST(BlockFrame, ClampUsedWidth) {
  auto s = css("max-width: 100px; min-width: 20px");
  EXPECT_FLOAT_EQ(core_layout::block::clamp_used_width(&s, 150, 16, 400), 100);
  EXPECT_FLOAT_EQ(core_layout::block::clamp_used_width(&s, 10, 16, 400), 20);
  auto k = css("max-width: min-content");  // keywords are not recognised here
  EXPECT_FLOAT_EQ(core_layout::block::clamp_used_width(&k, 150, 16, 400), 150);
  auto bb = css("max-width: 100px; box-sizing: border-box; padding-left: 10px; padding-right: 10px");
  // The limit of 100 includes the padding, while the function works on content widths: 100 - 20 =
  // 80. A null style, as below, means no limits, and the width comes back unchanged.
  EXPECT_FLOAT_EQ(core_layout::block::clamp_used_width(&bb, 150, 16, 400), 80);
  EXPECT_FLOAT_EQ(core_layout::block::clamp_used_width(nullptr, 150, 16, 400), 150);
}

}  // namespace
