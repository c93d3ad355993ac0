// Containing blocks and placement of absolutely and fixed positioned boxes.
#include <gtest/gtest.h>

#include "core_layout/length.h"
#include "core_layout/positioned.h"
#include "flex_fixture.h"
#include "../src/layout_internal.h"

using namespace core_layout;
using modes_test::geom;
using modes_test::Tree;

namespace {

const ApproxMeasurer PLACE_M;

// The viewport and the current containing blocks live in one global layout state, so a test that
// places boxes creates this first. All the work is in the constructor: nothing is put back when a
// test ends, and the next one needs its own Slots to start from an 800 x 500 viewport.
struct Slots {
  Slots() {
    core_layout::layout_state().viewport = Viewport{800, 500};
    core_layout::layout_state().abs_cb = Rect{0, 0, 800, 500};
    core_layout::layout_state().fixed_cb.reset();
    core_layout::layout_state().inline_cb_rects.clear();
  }
};

// The result points into the tree's style map, so the tree has to outlive it. The box must have a
// node, because the node is the key.
const core_css::cascade::ComputedStyle* style(const Tree& t, const LayoutBox& b) { return &t.styles.at(*b.node); }

// A relative container at content (100, 50), 300 wide, padding 5.
LayoutBox rel_container(Tree& t, modes_test::Props extra = {}) {
  LayoutBox c = t.box("div", {{"position", "relative"}});
  t.css(c, extra);
  // The rect is the content box, and its height stays 0 as if layout had not reached it yet; tests
  // pass a known height to FlowScope instead. With the padding set below, the padding box starts
  // at (95, 45) and is 310 wide.
  c.rect = Rect{100, 50, 300, 0};
  c.padding = Edges{5, 5, 5, 5};
  return c;
}

TEST(Positioned, FixedContainingBlockTest) {
  Tree t;
  struct Case {
    modes_test::Props props;
    bool fixed_cb;
  };
  // Rows on the left establish a containing block, those on the right do not. `NONE` shows that
  // keywords compare without regard to case, a blank value counts as unset, and `will-change` is
  // searched as a list, where `opacity` alone is not enough.
  const Case cases[] = {
      {{{"transform", "rotate(5deg)"}}, true},       {{{"transform", "NONE"}}, false},
      {{{"filter", "blur(2px)"}}, true},             {{{"backdrop-filter", " "}}, false},
      {{{"perspective", "100px"}}, true},            {{{"perspective", "none"}}, false},
      {{{"will-change", "opacity, transform"}}, true}, {{{"will-change", "opacity"}}, false},
      {{{"contain", "layout paint"}}, true},         {{{"contain", "size"}}, false},
      {{{"translate", "10px"}}, true},               {{}, false},
  };
  for (const auto& c : cases) {
    LayoutBox b = t.box("div", c.props);
    EXPECT_EQ(positioned::establishes_fixed_cb(style(t, b)), c.fixed_cb);
  }
  EXPECT_FALSE(positioned::establishes_fixed_cb(nullptr));
}

TEST(Positioned, AbsoluteAgainstPaddingBox) {
  Slots slots;
  Tree t;
  LayoutBox c = rel_container(t, {{"height", "200px"}});
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"left", "10px"}, {"top", "20px"}, {"width", "50px"}}));
  positioned::FlowScope scope(c, style(t, c), 200.0f);
  // The content box (100, 50, 300 x 200) grown by 5 on each side. The 200 can only come from the
  // scope's third argument, since c.rect.height is still 0.
  EXPECT_EQ(core_layout::layout_state().abs_cb, (Rect{95, 45, 310, 210}));
  scope.place(c, 0, t.styles, PLACE_M, 16, 50);
  // The outer containing block is put back by finish itself: the last check of this test runs
  // while the scope object is still alive.
  scope.finish(c, t.styles, 16, std::nullopt, 50);
  // Insets count from the padding edge: 95 + 10 and 45 + 20.
  EXPECT_EQ(geom(c.children[0]), "105,65 50x0");
  EXPECT_EQ(core_layout::layout_state().abs_cb, (Rect{0, 0, 800, 500}));  // restored
}

TEST(Positioned, StaticPositionAndInsetsStretch) {
  Slots slots;
  Tree t;
  LayoutBox c = rel_container(t, {{"height", "100px"}});
  c.children.push_back(t.box("div", {{"position", "absolute"}}));
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"left", "0"}, {"right", "0"}, {"top", "0"},
                                     {"bottom", "0"}, {"margin", "5px"}}));
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"right", "10px"}, {"width", "100px"},
                                     {"padding", "8px"}}));
  positioned::FlowScope scope(c, style(t, c), 100.0f);
  // The last argument is the y the flow has reached. A box with neither `top` nor `bottom` stays
  // there, while the second child, with all four insets, ignores it.
  for (std::size_t i = 0; i < 3; ++i) scope.place(c, i, t.styles, PLACE_M, 16, 77);
  scope.finish(c, t.styles, 16, std::nullopt, 77);
  EXPECT_EQ(c.children[0].rect.y, 77.0f);  // the static position
  // The static x is the content edge, 100, not the padding edge at 95.
  EXPECT_EQ(c.children[0].rect.x, 100.0f);
  EXPECT_EQ(geom(c.children[1]), "100,50 300x100");  // 310 - 10 wide, 110 - 10 tall
  // Placed by `right`: its margin box (100 px and two 8 px paddings) ends 10 px from the right.
  EXPECT_EQ(c.children[2].rect.x - 8.0f, 95.0f + 310.0f - 10.0f - 116.0f);
}

TEST(Positioned, DeferredPercentTopAndBottom) {
  Slots slots;
  Tree t;
  LayoutBox c = rel_container(t);
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"top", "50%"}, {"height", "10px"}}));
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"bottom", "0"}, {"height", "10px"}}));
  // Without a height, a percentage `top` and a `bottom` cannot be settled by place; finish
  // completes them once it is told where the content ends.
  positioned::FlowScope scope(c, style(t, c), std::nullopt);
  scope.place(c, 0, t.styles, PLACE_M, 16, 50);
  scope.place(c, 1, t.styles, PLACE_M, 16, 50);
  // First against the padding box without a height (only its 10 px of padding).
  EXPECT_EQ(c.children[0].rect.y, 50.0f);
  // Content from y 50 to 130 is 80 high. The first box was put at 45 + 5 and moves down 40 to 90,
  // the same as 45 plus half of the full 90 px padding box.
  scope.finish(c, t.styles, 16, std::nullopt, 50 + 80);
  EXPECT_EQ(c.children[0].rect.y, 90.0f);  // then down by half of the 80 px content height
  EXPECT_EQ(c.children[1].rect.y, 50.0f + 80.0f - 10.0f);  // against the content-box bottom
}

TEST(Positioned, RelayoutDoesNotDependOnAStaleHeight) {
  Slots slots;
  Tree t;
  LayoutBox c = rel_container(t);
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"top", "50%"}}));
  for (int pass = 0; pass < 2; ++pass) {
    positioned::FlowScope scope(c, style(t, c), std::nullopt);
    scope.place(c, 0, t.styles, PLACE_M, 16, 50);
    scope.finish(c, t.styles, 16, std::nullopt, 150);
    // In the second pass this leftover 100 must not enter the first placement. If it did, `top`
    // would start as half of 110 and finish would add another 50, giving 150 instead of 45 + 5 +
    // 50 = 100.
    c.rect.height = 100;  // what the frame writes after the pass
    EXPECT_EQ(c.children[0].rect.y, 100.0f) << pass;
  }
}

TEST(Positioned, FixedUsesViewportOrFixedContainingBlock) {
  Slots slots;
  Tree t;
  LayoutBox plain = t.box("div");
  plain.rect = Rect{30, 30, 100, 0};
  plain.children.push_back(t.box("div", {{"position", "fixed"}, {"left", "1px"}, {"top", "2px"}, {"width", "5px"}}));
  {
    // The inner block ends this scope before the next container opens its own, so the two never
    // nest.
    positioned::FlowScope scope(plain, style(t, plain), std::nullopt);
    scope.place(plain, 0, t.styles, PLACE_M, 16, 30);
    scope.finish(plain, t.styles, 16, std::nullopt, 30);
  }
  // Measured from the viewport corner; the container's own (30, 30) plays no part.
  EXPECT_EQ(geom(plain.children[0]), "1,2 5x0");
  LayoutBox rotated = t.box("div", {{"transform", "rotate(5deg)"}});
  rotated.rect = Rect{30, 30, 100, 0};
  rotated.padding = Edges{0, 0, 0, 4};
  rotated.children.push_back(t.box("div", {{"position", "fixed"}, {"left", "1px"}, {"top", "2px"}, {"width", "5px"}}));
  {
    positioned::FlowScope scope(rotated, style(t, rotated), std::nullopt);
    scope.place(rotated, 0, t.styles, PLACE_M, 16, 30);
    scope.finish(rotated, t.styles, 16, std::nullopt, 30);
  }
  // The transform makes the container the reference, again by its padding box. The last edge is
  // the left one, so x is 30 - 4 + 1 = 27 and y is 30 + 2 = 32.
  EXPECT_EQ(geom(rotated.children[0]), "27,32 5x0");
  EXPECT_FALSE(core_layout::layout_state().fixed_cb);
}

TEST(Positioned, AbsoluteInputTakesTheSpaceBetweenInsets) {
  Slots slots;
  Tree t;
  LayoutBox c = rel_container(t, {{"height", "40px"}});
  LayoutBox input = t.box("input", {{"position", "absolute"}, {"left", "10px"}, {"right", "10px"}, {"width", "auto"}});
  input.natural_size = std::pair{150.0f, 20.0f};
  c.children.push_back(std::move(input));
  positioned::FlowScope scope(c, style(t, c), 40.0f);
  scope.place(c, 0, t.styles, PLACE_M, 16, 50);
  scope.finish(c, t.styles, 16, std::nullopt, 50);
  // The padding box is 310 wide, less 10 at each side. The natural width of 150 must not win,
  // although `auto` would normally fall back to it for an input.
  EXPECT_EQ(c.children[0].rect.width, 290.0f);
}

TEST(Positioned, SetAsideTakeOutAndPlacement) {
  Slots slots;
  Tree t;
  LayoutBox flex = t.box("div", {{"display", "flex"}, {"position", "relative"}});
  flex.rect = Rect{20, 30, 200, 100};
  flex.padding = Edges{5, 5, 5, 5};
  flex.children.push_back(t.box("div", {{"position", "absolute"}, {"bottom", "0"}, {"height", "10px"}, {"width", "10px"}}));
  flex.children.push_back(t.box("div"));
  LayoutBox anon(BoxType::Anonymous);
  flex.children.push_back(anon);
  std::vector<LayoutBox> out;
  // Moves the positioned child into `out` and keeps the rest in order. The anonymous box has no
  // node to look a style up by, and has to stay among the children.
  positioned::take_out_of_flow_children(out, flex, t.styles);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(flex.children.size(), 2u);
  // Placed boxes are appended, so the child that was first now comes last, at index 2.
  positioned::place_out_of_flow_children(flex, out, t.styles, PLACE_M, 16);
  ASSERT_EQ(flex.children.size(), 3u);
  // Against the content box (not the padding box of block flow).
  EXPECT_EQ(geom(flex.children[2]), "20,120 10x10");
}

TEST(Positioned, InlineTakeOutNeedsAnInset) {
  Tree t;
  LayoutBox p = t.box("p");
  p.children.push_back(t.text("a"));
  p.children.push_back(t.box("span", {{"position", "absolute"}}, BoxType::Inline));
  p.children.push_back(t.box("span", {{"position", "absolute"}, {"top", "0"}}, BoxType::Inline));
  p.children.push_back(t.box("span", {{"position", "fixed"}, {"left", "auto"}}, BoxType::Inline));
  // Only the span with `top: 0` is taken. An `auto` inset counts as none, so the fixed span stays
  // with the text and the span without insets.
  auto out = positioned::take_inset_positioned(p, t.styles);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(p.children.size(), 3u);
}

}  // namespace

namespace {

TEST(PositionedDispatch, BlockFlowAndInlineContent) {
  Slots slots;
  Tree t;
  LayoutBox c = t.box("div", {{"position", "relative"}, {"padding", "5px"}});
  c.children.push_back(t.box("div", {{"height", "40px"}}));
  c.children.push_back(t.box("div", {{"position", "absolute"}, {"bottom", "0"}, {"height", "10px"}, {"width", "10px"}}));
  c.children.push_back(t.box("div", {{"height", "20px"}}));
  block::layout_block(c, {t.styles, PLACE_M}, {.avail_width = 300});
  // Only the two in-flow children count: 40 + 20.
  EXPECT_EQ(c.rect.height, 60.0f);
  EXPECT_EQ(c.children[2].rect.y, 45.0f);  // the next sibling ignores the positioned child
  EXPECT_EQ(c.children[1].rect.y, 5.0f + 60.0f - 10.0f);  // bottom of the content box
  EXPECT_EQ(core_layout::layout_state().abs_cb, (Rect{0, 0, 800, 500}));

  // Inline content: a child with an inset is set aside and placed afterwards
  // against the (positioned) paragraph's content box.
  Tree u;
  LayoutBox p = u.box("p", {{"position", "relative"}});
  p.children.push_back(u.text("hello"));
  p.children.push_back(u.box("span", {{"position", "absolute"}, {"top", "0"}, {"left", "3px"}, {"width", "4px"}},
                             BoxType::Inline));
  block::layout_block(p, {u.styles, PLACE_M}, {.y = 100, .avail_width = 300});
  ASSERT_FALSE(p.children.empty());
  // The span set aside is appended after the laid-out content, so it is read from the back rather
  // than by its old index.
  EXPECT_EQ(geom(p.children.back()), "3,100 4x0");
}

}  // namespace
