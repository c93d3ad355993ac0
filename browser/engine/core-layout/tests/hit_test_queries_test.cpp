// Hit testing, link queries and per-node rectangles.
#include <gtest/gtest.h>

#include "core_dom/lib.h"
#include "core_layout/driver.h"
#include "core_layout/hit_test.h"
#include "flex_fixture.h"
#include "../src/layout_internal.h"

using namespace core_layout;
using modes_test::Tree;

namespace {

// Checks the queries that run over a finished box tree: which node lies under a point, which link
// it belongs to, and what rectangle each node covers. No layout is run; boxes are built by hand
// with fixed rectangles, and this helper sets them. Link queries go from a box to its DOM node and
// climb the document from there, while rectangle queries climb the parent map in the shared layout
// state. Tests that collect rectangles therefore set or clear that map first, since it outlives a
// single test.
LayoutBox at(LayoutBox b, float x, float y, float w, float h) {
  b.rect = Rect{x, y, w, h};
  return b;
}

TEST(HitTest, HalfOpenBorderBoxes) {
  Tree t;
  // The root carries no node, so a point that misses the inner boxes gives an empty result.
  LayoutBox root(BoxType::Block);
  LayoutBox b = at(t.box("div"), 10, 10, 100, 50);
  // rect is the content box. Padding and border add 6 on each side, so the border box runs from 4
  // to 116 across and from 4 to 66 down.
  b.padding = Edges{5, 5, 5, 5};
  b.border = Edges{1, 1, 1, 1};
  // Read before the box is moved into the tree.
  const auto node = *b.node;
  root.children.push_back(std::move(b));
  EXPECT_EQ(node_at(root, 4, 4), node);          // left/top edge of the border box
  EXPECT_FALSE(node_at(root, 116, 30));           // right edge excluded
  EXPECT_FALSE(node_at(root, 30, 66));            // bottom edge excluded
  EXPECT_EQ(node_at(root, 115.9f, 65.9f), node);
  EXPECT_FALSE(node_at(root, 3.9f, 4));
}

TEST(HitTest, SmallestAreaThenLaterWins) {
  Tree t;
  LayoutBox root(BoxType::Block);
  LayoutBox parent = at(t.box("div"), 0, 0, 100, 100);
  LayoutBox child = at(t.box("div"), 0, 0, 100, 100);  // exactly covers its parent
  const auto child_node = *child.node;
  parent.children.push_back(std::move(child));
  root.children.push_back(std::move(parent));
  // With equal areas the box visited later wins, and a child is visited after its parent.
  EXPECT_EQ(node_at(root, 50, 50), child_node);

  LayoutBox a = at(t.box("div"), 200, 0, 50, 50);
  LayoutBox b = at(t.box("div"), 200, 0, 50, 50);
  const auto b_node = *b.node;
  root.children.push_back(std::move(a));
  root.children.push_back(std::move(b));
  EXPECT_EQ(node_at(root, 210, 10), b_node);  // equal siblings: the later one

  // A smaller box behind a larger later one still wins.
  LayoutBox small = at(t.box("div"), 300, 0, 10, 10);
  LayoutBox big = at(t.box("div"), 300, 0, 80, 80);
  const auto small_node = *small.node;
  root.children.push_back(std::move(small));
  root.children.push_back(std::move(big));
  // Area decides before order: 10 x 10 beats 80 x 80 although the larger box comes later.
  EXPECT_EQ(node_at(root, 305, 5), small_node);

  // Anonymous boxes are never chosen, but their children are searched.
  LayoutBox anon(BoxType::Anonymous);
  // At 10 x 10 this is smaller than the 50 x 50 box inside it, so it would win on area if
  // anonymous boxes could be chosen.
  anon.rect = Rect{500, 0, 10, 10};
  LayoutBox inner = at(t.box("span", {}, BoxType::Inline), 500, 0, 50, 50);
  const auto inner_node = *inner.node;
  anon.children.push_back(std::move(inner));
  root.children.push_back(std::move(anon));
  EXPECT_EQ(node_at(root, 505, 5), inner_node);
}

// Builds a link around an anchor without href, around a span, around a text node. A climb from the
// text has to pass the inner anchor to reach the address on the outer one.
struct LinkDoc {
  core_dom::Document doc;
  core_dom::NodeId outer, inner_a, span, text;
  LinkDoc() {
    outer = doc.create_element("a");
    doc.set_attribute(outer, "href", "https://outer.example/");
    (void)doc.append_child(doc.root(), outer);
    inner_a = doc.create_element("a");  // no href
    (void)doc.append_child(outer, inner_a);
    span = doc.create_element("span");
    (void)doc.append_child(inner_a, span);
    text = doc.create_text("hi");
    (void)doc.append_child(span, text);
  }
};

TEST(HitTest, LinkAtClimbsToTheHref) {
  LinkDoc d;
  LayoutBox root(BoxType::Block);
  LayoutBox tb(BoxType::Inline);
  // The box points at the text node, and no anchor has a box here, so the link can only be found
  // through the document.
  tb.node = d.text.index;
  tb.text = "hi";
  tb.rect = Rect{0, 0, 20, 10};
  root.children.push_back(tb);
  EXPECT_EQ(node_at(root, 5, 5), d.text.index);
  EXPECT_EQ(link_at(root, d.doc, 5, 5), "https://outer.example/");
  EXPECT_FALSE(link_at(root, d.doc, 50, 5));
  // A node index outside the document ends the walk.
  root.children[0].node = 999999;
  // The box is still hit, but its node cannot be looked up, so the result is empty instead of a
  // bad access.
  EXPECT_FALSE(link_at(root, d.doc, 5, 5));
}

TEST(HitTest, CollectLinks) {
  LinkDoc d;
  LayoutBox root(BoxType::Block);
  root.node = d.outer.index;  // an anchor's ancestors add nothing; the anchor itself does
  root.rect = Rect{0, 0, 100, 100};
  for (int i = 0; i < 3; ++i) {
    LayoutBox frag(BoxType::Inline);
    frag.node = d.text.index;
    // Fragments of one node are reported as separate rectangles, one per line, and not merged.
    frag.fragment = true;
    frag.rect = Rect{0, 10.0f * i, 30, 10};
    root.children.push_back(frag);
  }
  LayoutBox thin(BoxType::Inline);
  thin.node = d.span.index;
  // This span lies inside the link too, so only its width of 0.4 keeps it out of the result.
  thin.rect = Rect{0, 50, 0.4f, 10};
  root.children.push_back(thin);
  auto links = collect_links(root, d.doc);
  ASSERT_EQ(links.size(), 4u);  // the anchor box and three line fragments
  // Results follow tree order: the root's own box first, then the fragments from top to bottom.
  EXPECT_EQ(links[0].first, (Rect{0, 0, 100, 100}));
  EXPECT_EQ(links[3].first, (Rect{0, 20, 30, 10}));
  for (const auto& l : links) EXPECT_EQ(l.second, "https://outer.example/");
}

TEST(HitTest, RectsWithTransforms) {
  Tree t;
  LayoutBox root(BoxType::Block);
  LayoutBox b = at(t.box("div", {{"transform", "rotate(90deg)"}}), 0, 0, 100, 20);
  const auto n = *b.node;
  root.children.push_back(std::move(b));
  // Parents left by an earlier test would add rectangles for nodes this tree does not have.
  core_layout::layout_state().dom_parents.clear();
  auto rects = collect_rects_styled(root, t.styles);
  Rect r = rects.at(n);
  // The origin defaults to the box centre, (50, 10). A quarter turn makes the box 20 wide and 100
  // high around that point, so it starts at 50 - 10 = 40 and 10 - 50 = -40.
  EXPECT_NEAR(r.x, 40, 1e-3);
  EXPECT_NEAR(r.y, -40, 1e-3);
  EXPECT_NEAR(r.width, 20, 1e-3);
  EXPECT_NEAR(r.height, 100, 1e-3);

  t.css(root.children[0], {{"transform-origin", "left top"}});
  r = collect_rects_styled(root, t.styles).at(n);
  // Turning around the top left corner swings the box to the left of it: x from -20 to 0, y from 0
  // to 100.
  EXPECT_NEAR(r.x, -20, 1e-3);
  EXPECT_NEAR(r.x + r.width, 0, 1e-3);
  EXPECT_NEAR(r.y, 0, 1e-3);
  EXPECT_NEAR(r.height, 100, 1e-3);

  // The first length always sets x: "left 20px" puts the origin at (20, centre).
  t.css(root.children[0], {{"transform", "scale(2)"}, {"transform-origin", "left 20px"}});
  r = collect_rects_styled(root, t.styles).at(n);
  // Doubling distances from (20, 10) moves the left edge to 20 - 40 = -20 and the top to 10 - 20 =
  // -10.
  EXPECT_NEAR(r.x, -20, 1e-3);
  EXPECT_NEAR(r.y, -10, 1e-3);
}

TEST(HitTest, RectsUnionFragmentsAndFillAncestors) {
  Tree t;
  // DOM: 1 (div, no box) > 2 (span, two fragments), 3 (display: contents) > 4 (abs)
  LayoutBox root(BoxType::Block);
  for (int i = 0; i < 2; ++i) {
    LayoutBox frag(BoxType::Inline);
    frag.node = 2;
    frag.fragment = true;
    frag.rect = Rect{10.0f, 10.0f + 20.0f * i, 50, 10};
    root.children.push_back(frag);
  }
  LayoutBox abs(BoxType::Block);
  abs.node = 4;
  // Placed far away, so it would visibly enlarge an ancestor's rectangle if it were counted.
  abs.rect = Rect{500, 500, 10, 10};
  root.children.push_back(abs);
  t.styles[3].props["display"] = "contents";
  t.styles[4].props["position"] = "absolute";
  // Maps each node to its parent. Node 1 has no box, so its rectangle has to come from its
  // descendants.
  core_layout::layout_state().dom_parents = {{2, 1}, {3, 1}, {4, 3}, {1, 0}};
  auto rects = collect_rects_styled(root, t.styles);
  // The fragments cover y 10 to 20 and 30 to 40; their union includes the space between, giving a
  // height of 30.
  EXPECT_EQ(rects.at(2), (Rect{10, 10, 50, 30}));
  EXPECT_EQ(rects.at(1), (Rect{10, 10, 50, 30}));  // the absolute child does not enlarge it
  EXPECT_FALSE(rects.contains(3));                   // display: contents gets nothing
  // Cleared so that these parents do not reach later tests.
  core_layout::layout_state().dom_parents.clear();
}

// At 200000 levels a walk that recursed once per box could exhaust the call stack. Destroying root
// at the end of the test meets the same depth.
TEST(HitTest, DeepTreeNeedsNoStack) {
  LayoutBox root(BoxType::Block);
  LayoutBox* cur = &root;
  for (int i = 0; i < 200000; ++i) {
    cur->children.emplace_back(BoxType::Block);
    // Each box gets just one child, so its vector does not grow again and the pointer stays valid.
    cur = &cur->children.back();
    cur->node = static_cast<std::uint64_t>(i + 1);
    cur->rect = Rect{0, 0, 10, 10};
  }
  // The boxes have the same rectangle, so the tie goes to the last one visited, the deepest.
  EXPECT_EQ(node_at(root, 1, 1), 200000u);
  Tree t;
  core_layout::layout_state().dom_parents.clear();
  EXPECT_EQ(collect_rects_styled(root, t.styles).size(), 200000u);
}

}  // namespace
