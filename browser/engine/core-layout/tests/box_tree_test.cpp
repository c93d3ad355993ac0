/*
 * Checks how a DOM and a style map become a tree of layout boxes: box types, anonymous wrappers,
 * white space, slots, list numbers, generated content and nesting depth. Most tests fill a Dom
 * fixture, call tree() and compare the text from shape() with the expected tree. Each tree() call
 * builds afresh from the current document and styles, so a test can change one style and build
 * again. Styles set by hand bypass the cascade, so an element without a display gets its box type
 * from its tag. The build also leaves state outside the tree, such as the counters, the built hook
 * and the depth-cut flag.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "box_tree_fixture.h"
#include "core_base/stack_thread.h"
#include "core_css/cascade.h"
#include "core_html/parser.h"
#include "core_layout/box_tree.h"
#include "core_layout/driver.h"
#include "core_layout/generated.h"

namespace {

using namespace core_layout;
using layout_test::Dom;
using layout_test::shape;
using core_dom::NodeId;

TEST(BoxTree, RootAndPreOrderIds) {
  Dom d;
  NodeId a = d.el(d.root(), "div");
  d.el(a, "p");
  d.el(a, "p");
  d.el(d.root(), "div");
  LayoutBox root = d.tree();
  EXPECT_EQ(shape(root), "Block<#document>(Block<div>(Block<p>, Block<p>), Block<div>)");
  // The root box stands for the document and has a tag but no node, so code reading node has to
  // allow for its absence.
  EXPECT_FALSE(root.node);
  EXPECT_EQ(root.box_id, 1u);
  EXPECT_EQ(root.children[0].box_id, 2u);
  EXPECT_EQ(root.children[0].children[0].box_id, 3u);
  EXPECT_EQ(root.children[0].children[1].box_id, 4u);
  EXPECT_EQ(root.children[1].box_id, 5u);
  EXPECT_EQ(root.children[0].node, a.index);
}

TEST(BoxTree, EmptyDocumentAndUnknownNodes) {
  Dom d;
  EXPECT_EQ(shape(d.tree()), "Block<#document>");
  // An index that is not in the document gives an empty result from both functions instead of a
  // failure.
  EXPECT_EQ(build_box(d.doc, NodeId{12345}, d.styles, WsMode::Collapse), std::nullopt);
  EXPECT_TRUE(flat_children(d.doc, NodeId{12345}).empty());
}

TEST(BoxTree, AnonymousWrappersShareStyleNode) {
  Dom d;
  NodeId div = d.el(d.root(), "div");
  d.text(div, "one");
  NodeId b = d.el(div, "b");
  d.text(b, "bold");
  d.el(div, "p");
  d.text(div, "two");
  LayoutBox root = d.tree();
  const LayoutBox& dv = root.children[0];
  // The block p splits the inline content into two runs, and each run gets a wrapper of its own.
  EXPECT_EQ(shape(dv), "Block<div>(Anonymous(Inline\"one\", Inline<b>(Inline\"bold\")), Block<p>, Anonymous(Inline\"two\"))");
  // A wrapper has no node; it points to the div through style_node instead, which tells layout
  // whose style applies to it.
  EXPECT_EQ(dv.children[0].style_node, div.index);
  EXPECT_EQ(dv.children[2].style_node, div.index);
  EXPECT_FALSE(dv.children[0].node);
  // The root's anonymous wrapper has neither node nor style node.
  Dom t;
  t.text(t.root(), "loose");
  LayoutBox r2 = t.tree();
  EXPECT_EQ(shape(r2), "Block<#document>(Anonymous(Inline\"loose\"))");
  EXPECT_FALSE(r2.children[0].style_node);
}

TEST(BoxTree, BoxTypes) {
  Dom d;
  NodeId body = d.el(d.root(), "body");
  // No display is set on the span or the em, so it is float and position alone that make them
  // blocks. The last span, whose float value is not recognised, stays inline.
  NodeId f = d.el(body, "span");
  d.css(f, {{"float", "left"}});
  NodeId a = d.el(body, "em");
  d.css(a, {{"position", "absolute"}});
  NodeId fl = d.el(body, "i");
  d.css(fl, {{"display", "flex"}});
  NodeId ib = d.el(body, "div");
  // An inline-block is an inline box to its parent, even on a div, so it ends up inside an
  // anonymous wrapper.
  d.css(ib, {{"display", "inline-block"}});
  NodeId li = d.el(body, "li");
  d.css(li, {{"display", "list-item"}});
  NodeId tbl = d.el(body, "x-table");
  d.css(tbl, {{"display", "table"}});
  NodeId pad = d.el(body, "span");
  d.css(pad, {{"float", " left"}});  // untrimmed comparison: not a float
  LayoutBox root = d.tree();
  // display: table (and the other table displays) is block-level, whatever the tag.
  EXPECT_EQ(shape(root.children[0]),
            "Block<body>(Block<span>, Block<em>, Block<i>, Anonymous(Inline<div>), Block<li>, Block<x-table>, "
            "Anonymous(Inline<span>))");
}

TEST(BoxTree, InlineContainingBlockIsPromoted) {
  Dom d;
  NodeId p = d.el(d.root(), "p");
  NodeId span = d.el(p, "span");
  d.css(span, {{"display", "inline"}});
  d.text(span, "text");
  NodeId div = d.el(span, "div");
  d.css(div, {{"display", "block"}});
  LayoutBox root = d.tree();
  // The children were added while the span was inline: no anonymous box.
  EXPECT_EQ(shape(root.children[0]), "Block<p>(Block<span>(Inline\"text\", Block<div>))");

  // With inline-block the same block child no longer promotes the span: it stays inline and is
  // wrapped, with the div still inside it.
  d.css(span, {{"display", "inline-block"}});
  EXPECT_EQ(shape(d.tree().children[0]), "Block<p>(Anonymous(Inline<span>(Inline\"text\", Block<div>)))");

  Dom e;
  NodeId p2 = e.el(e.root(), "p");
  NodeId s2 = e.el(p2, "span");
  e.text(s2, "t");
  NodeId abs = e.el(s2, "div");
  e.css(abs, {{"position", "absolute"}});
  // An absolutely positioned child has a block box but is out of flow, so it does not promote the
  // span around it.
  EXPECT_EQ(shape(e.tree().children[0]), "Block<p>(Anonymous(Inline<span>(Inline\"t\", Block<div>)))");
}

TEST(BoxTree, DisplayContentsFlattens) {
  Dom d;
  NodeId div = d.el(d.root(), "div");
  NodeId sec = d.el(div, "section");
  d.css(sec, {{"display", "contents"}});
  // Generated content is styled under the element's index plus a fixed offset for each
  // pseudo-element, in the same map as the elements.
  d.css(sec.index + PSEUDO_BEFORE, {{"content", "\"B\""}, {"display", "block"}});
  d.css(sec.index + PSEUDO_AFTER, {{"content", "\"A\""}});
  d.el(sec, "p");
  d.text(sec, "x");
  LayoutBox root = d.tree();
  // The section leaves no box, yet its ::before, children and ::after all reach the div in that
  // order. The text and the inline ::after are neighbours there, so they share one wrapper.
  EXPECT_EQ(shape(root.children[0]),
            "Block<div>(Block(Inline\"B\"), Block<p>, Anonymous(Inline\"x\", Inline(Inline\"A\")))");
  // Nested contents with its own white-space mode.
  Dom e;
  NodeId dv = e.el(e.root(), "div");
  NodeId c1 = e.el(dv, "span");
  e.css(c1, {{"display", "contents"}, {"white-space", "pre"}});
  NodeId c2 = e.el(c1, "span");
  e.css(c2, {{"display", "contents"}});
  e.text(c2, " a ");
  // Neither span has a box, but the pre set on the outer one still passes through the inner one,
  // so both spaces around the letter are kept.
  EXPECT_EQ(shape(e.tree().children[0]), "Block<div>(Anonymous(Inline\" a \"))");
  // At the root a contents element is built as an ordinary element.
  Dom r;
  NodeId top = r.el(r.root(), "div");
  r.css(top, {{"display", "contents"}});
  EXPECT_EQ(shape(r.tree()), "Block<#document>(Block<div>)");
}

TEST(BoxTree, FlexBlockifiesElementsNotText) {
  Dom d;
  NodeId flex = d.el(d.root(), "div");
  d.css(flex, {{"display", "flex"}});
  NodeId s = d.el(flex, "span");
  d.text(s, "item");
  d.text(flex, "loose");
  d.css(flex.index + PSEUDO_BEFORE, {{"content", "\"b\""}});
  // The span and the ::before become blocks because their parent is a flex container, while loose
  // text gets a wrapper. Nothing here gives the span a display of its own, so its text sits
  // directly in it; after a cascade, which blockifies the style itself, the text would be wrapped.
  EXPECT_EQ(shape(d.tree().children[0]),
            "Block<div>(Block(Inline\"b\"), Block<span>(Inline\"item\"), Anonymous(Inline\"loose\"))");
}

TEST(BoxTree, Details) {
  Dom d;
  NodeId det = d.el(d.root(), "details");
  d.css(det, {{"display", "block"}});
  NodeId sum = d.el(det, "summary");
  d.css(sum, {{"display", "block"}});
  d.text(sum, "More");
  d.el(det, "p");
  d.text(det, "hidden text");
  // shape() prints a leading \x01 in the replaced text as ^. The digit after summ follows the
  // state, 0 for closed and 1 for open, and while closed only the summary gets a box.
  EXPECT_EQ(shape(d.tree().children[0]), "Block<details>(Block<summary>=^summ0(Anonymous(Inline\"More\")))");
  d.doc.set_attribute(det, "open", "");
  EXPECT_EQ(shape(d.tree().children[0]),
            "Block<details>(Block<summary>=^summ1(Anonymous(Inline\"More\")), Block<p>, Anonymous(Inline\"hidden text\"))");
}

// An item takes its value attribute if that parses, otherwise one more than the item before. A
// start of -2 would give -2, -1 and 0, which all read 0 in the unsigned list_number. Surrounding
// spaces and a plus sign are accepted, so " +5 " with a bad value on the second item gives 5, 6,
// 7. A start that overflows is ignored like any other bad text, and counting begins at 1.
TEST(BoxTree, ListNumbering) {
  struct Case {
    // A null pointer means the attribute is not set at all, which is a different case from a value
    // that does not parse.
    const char* start;
    const char* value2;
    std::vector<std::uint64_t> want;
  } cases[] = {
      {"3", "10", {3, 10, 11}}, {"-2", nullptr, {0, 0, 0}}, {nullptr, nullptr, {1, 2, 3}},
      {"x", nullptr, {1, 2, 3}}, {" +5 ", "bad", {5, 6, 7}},  {"9999999999999999999999", nullptr, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    Dom d;
    NodeId ol = d.el(d.root(), "ol");
    if (c.start) d.doc.set_attribute(ol, "start", c.start);
    d.el(ol, "li");
    NodeId li2 = d.el(ol, "li");
    if (c.value2) d.doc.set_attribute(li2, "value", c.value2);
    d.el(ol, "p");  // not counted
    d.el(ol, "li");
    LayoutBox root = d.tree();
    std::vector<std::uint64_t> got;
    for (const LayoutBox& b : root.children[0].children) {
      // The p between the items has a box in the list too, so it is filtered out by tag before
      // comparing.
      if (b.tag == "li") got.push_back(b.list_number);
    }
    EXPECT_EQ(got, c.want) << (c.start ? c.start : "(none)");
  }
}

// Numbers in range are kept and larger ones are cut to 1000 columns or 65534 rows. Zero, negative
// numbers and text that is not a whole number give 1. A number too long to parse also gives 1 and
// not the maximum, so 5000 becomes 1000 while a colspan of 23 nines becomes 1.
TEST(BoxTree, TableCellSpansAreClamped) {
  struct Case {
    const char* colspan;
    const char* rowspan;
    std::uint64_t col;
    std::uint64_t row;
  } cases[] = {
      {"0", "0", 1, 1},         {"+2", "3", 2, 3},        {"-2", "-1", 1, 1},       {"", " ", 1, 1},
      {"2x", "1.5", 1, 1},      {"5000", "70000", 1000, 65534}, {"1000", "65534", 1000, 65534},
      {"99999999999999999999999", "184467440737095516160", 1, 1}, {nullptr, nullptr, 1, 1}, {" 7 ", "+0", 7, 1},
  };
  for (const auto& c : cases) {
    Dom d;
    NodeId td = d.el(d.root(), "td");
    if (c.colspan) d.doc.set_attribute(td, "colspan", c.colspan);
    if (c.rowspan) d.doc.set_attribute(td, "rowspan", c.rowspan);
    NodeId th = d.el(d.root(), "th");
    if (c.colspan) d.doc.set_attribute(th, "colspan", c.colspan);
    LayoutBox root = d.tree();
    // The td and th have no display here, so both are inline and share one anonymous wrapper; the
    // cells are therefore one level below the root's first child.
    const LayoutBox& cell = root.children[0].children[0];
    EXPECT_EQ(cell.colspan, c.col) << (c.colspan ? c.colspan : "-");
    EXPECT_EQ(cell.rowspan, c.row) << (c.rowspan ? c.rowspan : "-");
    EXPECT_EQ(root.children[0].children[1].colspan, c.col);
  }
  Dom d;
  NodeId div = d.el(d.root(), "div", {{"colspan", "5"}});
  // Span attributes are read on table cells only, so the div keeps the default of 1.
  EXPECT_EQ(d.tree().children[0].colspan, 1u);
  (void)div;
}

TEST(BoxTree, IconFontsSkipDomChildrenButKeepPseudos) {
  Dom d;
  NodeId i = d.el(d.root(), "i");
  // An icon font is recognised inside a longer family list and with quotes around its name.
  d.css(i, {{"font-family", "'Material Icons', sans-serif"}});
  d.text(i, "home");
  d.css(i.index + PSEUDO_BEFORE, {{"content", "\"B\""}});
  d.css(i.index + PSEUDO_AFTER, {{"content", "\"A\""}});
  // The text "home" names the icon and gets no box, whereas both pseudo-elements still produce
  // theirs, each an inline box holding a text box.
  EXPECT_EQ(shape(d.tree().children[0]), "Anonymous(Inline<i>(Inline(Inline\"B\"), Inline(Inline\"A\")))");
}

TEST(BoxTree, SkippedAndHiddenNodes) {
  Dom d;
  NodeId html = d.el(d.root(), "html");
  NodeId head = d.el(html, "head");
  d.el(head, "title");
  NodeId body = d.el(html, "body");
  d.el(body, "script");
  d.doc.append_child(body, d.doc.create_comment("c"));
  NodeId gone = d.el(body, "div");
  d.css(gone, {{"display", "none"}});
  // The type is matched without regard to case, so HIDDEN hides the input as well.
  d.el(body, "input", {{"type", "HIDDEN"}});
  d.el(body, "noscript");
  // The body gets a box even though nothing in it does: the script, comment, hidden elements and
  // noscript are all dropped, as is the head.
  EXPECT_EQ(shape(d.tree()), "Block<#document>(Block<html>(Block<body>))");
}

TEST(BoxTree, ShadowRootsAndSlots) {
  Dom d;
  NodeId host = d.el(d.root(), "div");
  NodeId light_x = d.el(host, "span", {{"slot", "x"}});
  d.text(light_x, "X");
  NodeId light_plain = d.el(host, "b");
  d.text(light_plain, "plain");
  d.text(host, "t");
  // The shadow root is attached after the light children exist; from then on they show only where
  // a slot picks them up.
  NodeId sr = *d.doc.attach_shadow(host);
  NodeId slot_x = d.el(sr, "slot", {{"name", "x"}});
  d.text(slot_x, "fallback-x");
  NodeId slot_y = d.el(sr, "slot", {{"name", "y"}});
  d.text(slot_y, "fallback-y");
  NodeId slot_default = d.el(sr, "slot");
  d.text(slot_default, "fallback-default");
  // The host's flat children are the slots of its shadow tree; its own children move down one
  // level, into the slots that match them.
  EXPECT_EQ(flat_children(d.doc, host), (std::vector<NodeId>{slot_x, slot_y, slot_default}));
  EXPECT_EQ(flat_children(d.doc, slot_x), (std::vector<NodeId>{light_x}));
  // Indices are given out in creation order, so the b, its text and the loose text "t" are three
  // in a row, and the last one is the index of b plus 2. Creating another node between them would
  // break this.
  EXPECT_EQ(flat_children(d.doc, slot_default), (std::vector<NodeId>{light_plain, NodeId{light_plain.index + 2}}));
  // Slot y matches nothing and shows its fallback. The default slot takes the b and the bare text,
  // neither of which names a slot, and drops its own fallback.
  EXPECT_EQ(shape(d.tree().children[0]),
            "Block<div>(Anonymous(Inline<slot>(Inline<span>(Inline\"X\")), Inline<slot>(Inline\"fallback-y\"), "
            "Inline<slot>(Inline<b>(Inline\"plain\"), Inline\"t\")))");
  // A slot outside any shadow tree shows its own children.
  Dom e;
  NodeId s = e.el(e.root(), "slot");
  e.text(s, "own");
  EXPECT_EQ(flat_children(e.doc, s).size(), 1u);
}

TEST(BoxTree, HoistingAnchoredAbsolutes) {
  Dom d;
  NodeId p = d.el(d.root(), "p");
  NodeId span = d.el(p, "span");
  NodeId a = d.el(span, "a");
  // An absolute box with an offset that is not auto is moved out of its inline parent to the block
  // around it. The span is left with nothing in it and disappears from the tree.
  d.css(a, {{"position", "absolute"}, {"top", "0"}});
  d.text(a, "link");
  EXPECT_EQ(shape(d.tree().children[0]), "Block<p>(Block<a>(Anonymous(Inline\"link\")))");

  // With top back at auto the box is no longer anchored by an offset, so it stays inside the span,
  // where its static position comes from.
  d.css(a, {{"top", "auto"}});
  EXPECT_EQ(shape(d.tree().children[0]), "Block<p>(Anonymous(Inline<span>(Block<a>(Anonymous(Inline\"link\")))))");

  // A span that keeps other content stays; the hoisted box goes after the remaining children.
  Dom e;
  NodeId p2 = e.el(e.root(), "p");
  NodeId s2 = e.el(p2, "span");
  e.text(s2, "stay");
  NodeId a2 = e.el(s2, "a");
  // The value is read with its surrounding spaces removed, and left counts as an offset just as
  // top does; fixed is hoisted like absolute.
  e.css(a2, {{"position", "fixed"}, {"left", " 3px "}});
  e.el(p2, "div");
  EXPECT_EQ(shape(e.tree().children[0]), "Block<p>(Anonymous(Inline<span>(Inline\"stay\")), Block<div>, Block<a>)");
}

TEST(BoxTree, InlineContainingBlocks) {
  Dom d;
  NodeId p = d.el(d.root(), "p");
  NodeId rel = d.el(p, "span");
  d.css(rel, {{"position", "relative"}, {"display", "inline"}});
  NodeId inner = d.el(rel, "em");
  NodeId abs = d.el(inner, "b");
  d.css(abs, {{"position", "absolute"}});
  d.text(abs, "x");
  NodeId block_rel = d.el(p, "div");
  d.css(block_rel, {{"position", "relative"}, {"display", "block"}});
  NodeId abs2 = d.el(block_rel, "i");
  d.css(abs2, {{"position", "absolute"}});
  LayoutBox root = d.tree();
  const LayoutBox& span_box = root.children[0].children[0].children[0];
  ASSERT_EQ(span_box.tag, "span");
  // The relative inline span is stamped with its own index, and everything below it carries the
  // same index: the em, the absolute b, and the text inside the wrapper of b.
  EXPECT_EQ(span_box.inline_cb, rel.index);
  const LayoutBox& em_box = span_box.children[0];
  EXPECT_EQ(em_box.inline_cb, rel.index);
  const LayoutBox& b_box = em_box.children[0];
  EXPECT_EQ(b_box.inline_cb, rel.index);
  EXPECT_EQ(b_box.children[0].children[0].inline_cb, rel.index);
  // The lookup through the DOM has to agree with the stamps on the boxes. For abs2 the nearest
  // positioned ancestor is a block, so there is no inline one to report.
  EXPECT_EQ(inline_positioned_ancestor(d.doc, abs, d.styles, false), rel.index);
  EXPECT_EQ(inline_positioned_ancestor(d.doc, abs2, d.styles, false), std::nullopt);
  // Without styles no ancestor counts as positioned, so the answer is empty.
  EXPECT_EQ(inline_positioned_ancestor(d.doc, abs2, StyleMap{}, false), std::nullopt);
  const LayoutBox& div_box = root.children[0].children[1];
  EXPECT_FALSE(div_box.inline_cb);
  EXPECT_FALSE(div_box.children[0].inline_cb);
}

// Stamping fills in the descendants that have no value yet and leaves the starting box alone. A
// box that already holds 5 keeps it, but the walk goes on below it, so its child still gets 9.
TEST(BoxTree, StampKeepsExistingValues) {
  LayoutBox b;
  b.children.emplace_back(BoxType::Inline);
  b.children[0].inline_cb = 5;
  b.children[0].children.emplace_back(BoxType::Inline);
  b.children.emplace_back(BoxType::Inline);
  stamp_inline_cb(b, 9);
  EXPECT_FALSE(b.inline_cb);
  EXPECT_EQ(b.children[0].inline_cb, 5u);
  EXPECT_EQ(b.children[0].children[0].inline_cb, 9u);
  EXPECT_EQ(b.children[1].inline_cb, 9u);
}

TEST(BoxTree, PendingSpace) {
  Dom d;
  NodeId p = d.el(d.root(), "p");
  NodeId sp = d.el(p, "span");
  // Text that is only white space gets no box in this mode; the space is remembered and marked as
  // space_before on the next sibling box.
  d.text(sp, "  ");
  d.text(p, "x");
  d.el(p, "b");
  d.text(p, " \n ");
  NodeId i = d.el(p, "i");
  d.text(i, "y");
  LayoutBox root = d.tree();
  const LayoutBox& anon = root.children[0].children[0];
  ASSERT_EQ(shape(anon), "Anonymous(Inline<span>, Inline\"x\", Inline<b>, Inline<i>(Inline\"y\"))");
  // The span holds the white space but nothing came before it, so its own flag stays off.
  EXPECT_FALSE(anon.children[0].space_before);
  EXPECT_TRUE(anon.children[1].space_before);   // after the white-space-only span
  // The b comes straight after "x" with no space between them.
  EXPECT_FALSE(anon.children[2].space_before);
  EXPECT_TRUE(anon.children[3].space_before);   // after the dropped white-space text
  // The flag belongs to one list of siblings: a child list starts without it.
  Dom e;
  NodeId p2 = e.el(e.root(), "p");
  e.text(p2, " ");
  NodeId b2 = e.el(p2, "b");
  e.text(b2, "z");
  LayoutBox r2 = e.tree();
  EXPECT_TRUE(r2.children[0].children[0].children[0].space_before);
  EXPECT_FALSE(r2.children[0].children[0].children[0].children[0].space_before);
}

TEST(BoxTree, WhiteSpaceModeIsInherited) {
  Dom d;
  NodeId pre = d.el(d.root(), "pre");
  d.css(pre, {{"white-space", "pre"}});
  NodeId s = d.el(pre, "span");
  d.css(s, {{"white-space", "PRE"}});  // unrecognised: keeps pre
  d.text(s, "a\r\n b");
  NodeId n = d.el(pre, "span");
  d.css(n, {{"white-space", "normal"}});
  d.text(n, "  c  ");
  LayoutBox root = d.tree();
  const LayoutBox& anon = root.children[0].children[0];
  // Under pre the CR and LF become one newline and the space after it is kept.
  EXPECT_EQ(anon.children[0].children[0].text, "a\n b");
  EXPECT_TRUE(anon.children[0].children[0].preserve_newlines);
  // The inner normal overrides the inherited pre, so each run of two spaces shrinks to one; it is
  // not removed at the edges.
  EXPECT_EQ(anon.children[1].children[0].text, " c ");
  EXPECT_FALSE(anon.children[1].children[0].preserve_newlines);
}

TEST(BoxTree, AppendFlowChildAndBuildBoxEntries) {
  Dom d;
  NodeId wrap = d.el(d.root(), "div");
  d.css(wrap, {{"display", "contents"}});
  d.text(wrap, "a");
  d.el(wrap, "p");
  LayoutBox parent(BoxType::Block);
  // Starting with true acts as if white space had been dropped just before. The first text box
  // takes the flag over as space_before and leaves it false.
  bool pending = true;
  append_flow_child(d.doc, parent, wrap, d.styles, {WsMode::Collapse, Blockify::No}, pending);
  EXPECT_EQ(shape(parent), "Block(Anonymous(Inline\"a\"), Block<p>)");
  EXPECT_TRUE(parent.children[0].children[0].space_before);
  EXPECT_FALSE(pending);
  NodeId ws = d.text(d.root(), "   ");
  append_flow_child(d.doc, parent, ws, d.styles, {WsMode::Collapse, Blockify::No}, pending);
  // The white-space text adds no box but turns the flag on again for whatever the caller appends
  // next.
  EXPECT_TRUE(pending);
  // Asked for directly, a display: contents element gets an ordinary box; flattening happens only
  // when it is appended as a flow child, as above.
  auto box = build_box(d.doc, wrap, d.styles, WsMode::Collapse);
  ASSERT_TRUE(box);
  EXPECT_EQ(shape(*box), "Block<div>(Anonymous(Inline\"a\"), Block<p>)");
}

TEST(BoxTree, AppendChildBox) {
  LayoutBox block(BoxType::Block);
  block.node = 7;
  append_child_box(block, LayoutBox(BoxType::Inline));
  append_child_box(block, LayoutBox(BoxType::Inline));
  append_child_box(block, LayoutBox(BoxType::Block));
  append_child_box(block, LayoutBox(BoxType::Inline));
  // Consecutive inline boxes share the wrapper at the end of the list. A block closes that run, so
  // the last inline starts a second wrapper.
  EXPECT_EQ(shape(block), "Block(Anonymous(Inline, Inline), Block, Anonymous(Inline))");
  EXPECT_EQ(block.children[2].style_node, 7u);
  LayoutBox anon(BoxType::Anonymous);
  anon.style_node = 3;
  // Anonymous and inline parents take an inline child directly; only a block parent adds wrappers.
  append_child_box(anon, LayoutBox(BoxType::Inline));
  EXPECT_EQ(shape(anon), "Anonymous(Inline)");
  LayoutBox in(BoxType::Inline);
  append_child_box(in, LayoutBox(BoxType::Inline));
  EXPECT_EQ(shape(in), "Inline(Inline)");
}

// Holds what the hook was given. It lives outside the test because the hook is a lambda without
// captures, and -1 cannot be confused with a real count.
int built_boxes = -1;

// The hook is one per process and this test's hook replaces the layout
// driver's (which resets the intrinsic-size memos for each new tree), so it
// runs in a child process: in this one, later layouts keep the driver's hook.
TEST(BoxTree, BuiltHookGetsTheBoxCount) {
  // The expected text is matched against the child's stderr, which is why the count is printed
  // there. Ending with std::_Exit skips destructors and exit handlers in the child.
  EXPECT_EXIT(
      {
        set_box_tree_built_hook([](std::size_t n) { built_boxes = static_cast<int>(n); });
        Dom d;
        NodeId div = d.el(d.root(), "div");
        d.text(div, "t");
        d.tree();
        std::fprintf(stderr, "boxes=%d\n", built_boxes);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "boxes=4\n");  // root, div, anonymous, text
}

// The three outer paragraphs count 1, 2 and 3. Inside the second one, a div opens a nested scope
// at 10, which the paragraph in it raises to 11, and counters() joins both levels as 2-11. That
// scope closes with its div, so the third paragraph continues at 3.
TEST(BoxTree, CountersAcrossTheTree) {
  Dom d;
  NodeId ol = d.el(d.root(), "div");
  d.css(ol, {{"counter-reset", "item"}});
  for (int i = 0; i < 3; ++i) {
    NodeId li = d.el(ol, "p");
    d.css(li, {{"counter-increment", "item"}});
    d.css(li.index + PSEUDO_BEFORE, {{"content", "counter(item) \". \""}});
    if (i == 1) {
      NodeId inner = d.el(li, "div");
      d.css(inner, {{"counter-reset", "item 10"}});
      NodeId deep = d.el(inner, "p");
      d.css(deep, {{"counter-increment", "item"}});
      d.css(deep.index + PSEUDO_BEFORE, {{"content", "counters(item, \"-\")"}});
    }
  }
  NodeId after = d.el(d.root(), "p");
  // No scope of item is open outside the outer div, so the counter reads as 0 here.
  d.css(after.index + PSEUDO_BEFORE, {{"content", "counter(item)"}});
  LayoutBox root = d.tree();
  EXPECT_EQ(layout_test::texts(root), "1. |2. |2-11|3. |0");  // the scope closed with the div
  // The name is still in the map after the build, but its stack of scopes has been emptied; at()
  // would throw if the entry itself were gone.
  EXPECT_TRUE(counters().at("item").empty());
}

TEST(BoxTree, FirstLetterDuringConstruction) {
  Dom d;
  NodeId p = d.el(d.root(), "p");
  d.css(p.index + PSEUDO_FIRST_LETTER, {{"float", "left"}});
  d.text(p, "Hello");
  LayoutBox root = d.tree();
  // The text is split while the tree is built: the letter and the rest are neighbours in one
  // wrapper.
  EXPECT_EQ(shape(root.children[0]), "Block<p>(Anonymous(Inline\"H\", Inline\"ello\"))");
  // The letter's box gets a node derived from the index of p plus a large offset, not the index of
  // the text node, so it can be told apart from both.
  EXPECT_EQ(root.children[0].children[0].children[0].node, p.index + (15ull << 43));
}

// ---- depth ----

TEST(BoxTree, DeepNestsBuildWithoutRecursion) {
  struct Case {
    const char* tag;
    const char* display;
    const char* position;
  } cases[] = {{"div", nullptr, nullptr},
               {"span", nullptr, nullptr},
               {"span", "inline", "relative"},
               {"div", "contents", nullptr},
               {"b", "inline", "absolute"}};
  // The cases send deep nests down different paths: plain blocks, plain inlines, positioned
  // inlines that stamp their descendants, flattened contents, and absolute boxes that qualify for
  // hoisting.
  for (const auto& c : cases) {
    Dom d;
    NodeId cur = d.root();
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
      cur = d.el(cur, c.tag);
      if (c.display) d.css(cur, {{"display", c.display}});
      // The top offset matters for the absolute case, because with auto offsets those boxes would
      // not be hoisted.
      if (c.position) d.css(cur, {{"position", c.position}, {"top", "1px"}});
    }
    d.text(cur, " leaf ");
    LayoutBox root = d.tree();
    // The count only has to pass the root, since levels beyond the depth bound get no boxes;
    // getting here without running out of stack is the main point.
    EXPECT_GT(count_boxes(root), 1u) << c.tag;
  }
}

TEST(BoxTree, ContentPastTheDepthBoundGetsNoBoxes) {
  // A nest just under the bound keeps its leaf text; one past it keeps the
  // boxes of the elements down to the bound, loses the rest and says so.
  struct Case {
    std::size_t depth;
    bool leaf;
  } cases[] = {{MAX_BOX_TREE_DEPTH - 100, true}, {MAX_BOX_TREE_DEPTH + 100, false}};
  for (const auto& c : cases) {
    Dom d;
    NodeId cur = d.root();
    for (std::size_t i = 0; i < c.depth; ++i) cur = d.el(cur, "div");
    d.text(cur, "leaf");
    (void)take_box_tree_cut();
    // The flag was taken just before this build, so what is read afterwards comes from this tree
    // and not from an earlier one.
    LayoutBox root = d.tree();
    EXPECT_EQ(take_box_tree_cut(), !c.leaf) << c.depth;
    std::size_t depth = 0;
    bool leaf = false;
    // Follows the first child at each level and counts the boxes passed, the root included. In the
    // uncut case the document box, the wrapper and the text come on top of the divs, so the count
    // exceeds the number of divs.
    for (const LayoutBox* b = &root; b != nullptr; ++depth) {
      leaf = leaf || (b->text && b->text->find("leaf") != std::string::npos);
      b = b->children.empty() ? nullptr : &b->children.front();
    }
    EXPECT_EQ(leaf, c.leaf) << c.depth;
    if (c.leaf) {
      EXPECT_GT(depth, c.depth) << c.depth;
    } else {
      // The cut is checked with two levels of slack either way, so the test does not depend on
      // whether the root or the last element counts towards the bound.
      EXPECT_GE(depth, MAX_BOX_TREE_DEPTH - 2) << c.depth;
      EXPECT_LE(depth, MAX_BOX_TREE_DEPTH + 2) << c.depth;
    }
  }
}

TEST(BoxTree, StylesPastTheDepthBoundAreNotNeeded) {
  // The driver styles only the levels that can get boxes; the laid-out tree
  // equals the one made from the styles of every element, also through a
  // display:contents level and generated content at the cut.
  const std::string css = "div::before{content:'b'} div::after{content:'a'} .c{display:contents} i{color:red}";
  // Both depths reach past the styled levels. With three levels added, MAX_BOX_TREE_DEPTH - 1 ends
  // at the bound plus 2 and MAX_BOX_TREE_DEPTH + 4 at the bound plus 7, both above the bound plus
  // 1, so the bounded run is expected to hold fewer styles each time.
  struct Case {
    std::size_t depth;
  } cases[] = {{MAX_BOX_TREE_DEPTH - 1}, {MAX_BOX_TREE_DEPTH + 4}};
  static const ApproxMeasurer measurer;
  for (const auto& c : cases) {
    std::string html = "<div class=c>";
    // Elements 7, 1007, 2007 and so on are i instead of div, so the chain also contains levels
    // without generated content.
    for (std::size_t i = 0; i < c.depth; ++i) html += i % 1000 == 7 ? "<i>" : "<div>";
    html += "leaf";
    const core_dom::Document doc = core_html::parse(html);
    // Both layouts run on a stack large enough that only the level bound cuts
    // them: the stack-room check would otherwise cut them at levels that depend
    // on each call path's frames (larger under the sanitizers).
    std::optional<StyledLayout> bounded_run;
    // The results are created inside the lambda but read after it, so they are declared out here
    // and start empty.
    std::optional<LayoutBox> full_run;
    core_css::cascade::StyleMap all_styles;
    // The stack is 512 MiB. The assertion stops the test if the work could not be run, before the
    // empty results are dereferenced.
    ASSERT_TRUE(core_base::run_with_stack(std::size_t{512} << 20, [&] {
      bounded_run.emplace(cascade_and_layout(doc, css, measurer, 800.0f));
      all_styles = core_css::cascade::cascade_vw(doc, css, 800.0f);
      full_run.emplace(layout_document_styled(doc, all_styles, measurer, 800.0f));
    }));
    const StyledLayout& bounded = *bounded_run;
    const LayoutBox& full = *full_run;
    // The deepest element is at level depth + 3 (under html, body and the contents div).
    EXPECT_EQ(bounded.styles.size() < all_styles.size(), c.depth + 3 > MAX_BOX_TREE_DEPTH + 1) << c.depth;
    // Walks both trees in step with its own stack, because a recursive comparison would need a
    // call frame for each of these many levels.
    std::vector<std::pair<const LayoutBox*, const LayoutBox*>> stack{{&bounded.root, &full}};
    std::size_t boxes = 0;
    while (!stack.empty()) {
      const auto [a, b] = stack.back();
      stack.pop_back();
      ++boxes;
      // The child counts have to match before going on, as the loop below uses one index for both
      // lists.
      ASSERT_EQ(a->children.size(), b->children.size()) << c.depth << " at box " << boxes;
      ASSERT_EQ(a->box_type, b->box_type) << c.depth << " at box " << boxes;
      ASSERT_EQ(a->tag, b->tag) << c.depth << " at box " << boxes;
      ASSERT_EQ(a->text, b->text) << c.depth << " at box " << boxes;
      // Positions and sizes are compared exactly, without a tolerance: leaving out styles that are
      // not needed must not change any arithmetic.
      ASSERT_EQ(a->rect.x, b->rect.x) << c.depth << " at box " << boxes;
      ASSERT_EQ(a->rect.y, b->rect.y) << c.depth << " at box " << boxes;
      ASSERT_EQ(a->rect.width, b->rect.width) << c.depth << " at box " << boxes;
      ASSERT_EQ(a->rect.height, b->rect.height) << c.depth << " at box " << boxes;
      for (std::size_t i = 0; i < a->children.size(); ++i) stack.emplace_back(&a->children[i], &b->children[i]);
    }
    // Guards against two trees that agree only because both are nearly empty. The ::before and
    // ::after boxes add to the elements, so the count passes the depth even when the tree is cut.
    EXPECT_GT(boxes, c.depth) << c.depth;
  }
}

}  // namespace
