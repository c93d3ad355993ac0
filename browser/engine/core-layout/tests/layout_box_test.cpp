/*
 * Checks layout boxes as plain values, and the approximate text measurer. Copying a box duplicates
 * its child boxes, the optional extra children included, but shares the image pixels through a
 * pointer. Trees far deeper than the call stack could follow must also copy and be destroyed. The
 * measurer tests tie text widths to a table of em values per character and check the metrics
 * reached through the TextMeasurer base class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core_layout/layout_box.h"

namespace {

using core_layout::ApproxMeasurer;
using core_layout::BoxType;
using core_layout::FontFamily;
using core_layout::Image;
using core_layout::LayoutBox;
using core_layout::Rect;

// Spans start at 1 because a cell covers at least its own column and row, while a box id of 0
// stands for a box not yet numbered.
TEST(LayoutBox, FreshBoxDefaults) {
  LayoutBox b(BoxType::Inline);
  EXPECT_EQ(b.colspan, 1u);
  EXPECT_EQ(b.rowspan, 1u);
  EXPECT_EQ(b.box_id, 0u);
  EXPECT_EQ(b.list_number, 0u);
  EXPECT_EQ(b.font_size, 0.0f);
  EXPECT_FALSE(b.node || b.style_node || b.inline_cb || b.tag || b.text || b.replaced || b.baseline);
  EXPECT_FALSE(b.extra_children.has_value());
  EXPECT_FALSE(b.forced_bfc || b.broken_image || b.preserve_newlines || b.fragment || b.no_bg_image ||
               b.space_before || b.pre_wrap);
  EXPECT_EQ(b.rect, Rect{});
  EXPECT_EQ(b.box_type, BoxType::Inline);
}

// The four different margins fix the edge order as top, right, bottom, left: x is 4 - 5 = -1, y is
// 14 - 2 = 12, the width 112 + 3 + 5 = 120 and the height 62 + 2 + 4 = 68.
TEST(LayoutBox, BorderAndMarginBox) {
  LayoutBox b;
  b.rect = Rect{10, 20, 100, 50};
  b.padding = {5, 5, 5, 5};
  b.border = {1, 1, 1, 1};
  EXPECT_EQ(b.border_box(), (Rect{4, 14, 112, 62}));
  b.margin = {2, 3, 4, 5};
  EXPECT_EQ(b.margin_box(), (Rect{-1, 12, 120, 68}));
}

// Whole numbers are printed without a decimal part.
TEST(LayoutBox, DebugForms) {
  EXPECT_EQ(core_layout::debug_string(Rect{10, 20.5f, 100, 50}), "Rect { x: 10, y: 20.5, width: 100, height: 50 }");
  EXPECT_EQ(core_layout::box_type_name(BoxType::Block), "Block");
  EXPECT_EQ(core_layout::box_type_name(BoxType::Inline), "Inline");
  EXPECT_EQ(core_layout::box_type_name(BoxType::Anonymous), "Anonymous");
}

TEST(LayoutBox, CopySharesImageBuffer) {
  LayoutBox a;
  // Two pixels by one at four bytes each make the 8 bytes of the buffer.
  a.image = Image{2, 1, std::make_shared<const std::vector<std::uint8_t>>(8, 7)};
  a.children.emplace_back(BoxType::Inline);
  a.children[0].text = "x";
  auto copy = std::make_unique<LayoutBox>(a);
  EXPECT_EQ(copy->image->pixels.get(), a.image->pixels.get());
  EXPECT_EQ(copy->children.size(), 1u);
  EXPECT_EQ(copy->children[0].text, "x");
  auto keep = a.image->pixels;
  // Overwriting the source releases its hold on the pixels, which leaves the copy and keep as the
  // two owners counted below.
  a = LayoutBox();
  EXPECT_EQ(copy->image->pixels->size(), 8u);
  EXPECT_EQ(keep.use_count(), 2);
}

// The source is changed after the copy, at a grandchild and inside the extra children, so a copy
// that shared either level would show the change.
TEST(LayoutBox, CopyIsDeepIncludingExtraChildren) {
  LayoutBox a;
  a.children.emplace_back(BoxType::Block);
  a.children[0].children.emplace_back(BoxType::Inline);
  a.children[0].children[0].text = "deep";
  a.extra_children.emplace({LayoutBox(BoxType::Inline)});
  (*a.extra_children)[0].children.emplace_back(BoxType::Inline);
  LayoutBox b = a;
  a.children[0].children[0].text = "changed";
  (*a.extra_children)[0].children.clear();
  EXPECT_EQ(b.children[0].children[0].text, "deep");
  ASSERT_TRUE(b.extra_children);
  EXPECT_EQ((*b.extra_children)[0].children.size(), 1u);
  b = b;  // self-assignment keeps the tree
  EXPECT_EQ(b.children[0].children[0].text, "deep");
}

// Builds the chain in a loop. The pointer to the last child stays valid because each children
// vector receives just one element and never reallocates.
LayoutBox chain(int depth) {
  LayoutBox root;
  LayoutBox* cur = &root;
  for (int i = 0; i < depth; ++i) {
    cur->children.emplace_back(BoxType::Block);
    cur = &cur->children.back();
  }
  return root;
}

// Copying or destroying one call deep per level could exhaust the stack here. Destruction at the
// end of the scope is part of the test, although no EXPECT names it.
TEST(LayoutBox, DeepTreesCopyAndDropWithoutRecursion) {
  LayoutBox root = chain(200000);
  EXPECT_EQ(core_layout::count_boxes(root), 200001u);
  LayoutBox copy = root;
  EXPECT_EQ(core_layout::count_boxes(copy), 200001u);
  // A deep chain below the extra children has to be handled without recursion as well.
  copy.extra_children.emplace({chain(100000)});
  LayoutBox copy2 = copy;
  EXPECT_EQ(core_layout::count_boxes((*copy2.extra_children)[0]), 100001u);
}

TEST(ApproxMeasurer, Widths) {
  ApproxMeasurer m;
  EXPECT_FLOAT_EQ(m.text_width("Mim", false, FontFamily::sans(), 10), 20.8f);
  EXPECT_FLOAT_EQ(m.text_width("Mim", true, FontFamily::sans(), 10), 22.048f);
  EXPECT_FLOAT_EQ(m.text_width("Mim", false, FontFamily::mono(), 10), 18.0f);
  EXPECT_FLOAT_EQ(m.text_width("Mim", true, FontFamily::mono(), 10), 18.0f);
  EXPECT_EQ(m.text_width("", false, FontFamily::sans(), 10), 0.0f);
  EXPECT_FLOAT_EQ(m.text_width("\xC3\xA9", false, FontFamily::mono(), 10), 6.0f);
  EXPECT_FLOAT_EQ(m.text_width("\xC3\xA9", false, FontFamily::serif(), 10), 5.0f);
  // A zero-width space adds nothing in any family (Chromium: a span holding
  // only U+200B is 0 px wide, so CodeMirror keeps it as its line-end marker).
  for (FontFamily f : {FontFamily::sans(), FontFamily::serif(), FontFamily::mono()}) {
    EXPECT_EQ(m.text_width("\u200B", false, f, 13), 0.0f);
    EXPECT_FLOAT_EQ(m.text_width("a\u200Bb\uFEFF", false, f, 10), m.text_width("ab", false, f, 10));
  }
}

// Single letters override their class: "I" is narrow and "M" wide, although other capitals have
// 0.68. Characters without an entry get 0.50, as U+2010 does although its neighbours in the table
// have no width.
TEST(ApproxMeasurer, CharacterTable) {
  struct Case {
    char32_t c;
    float em;
  } cases[] = {{' ', 0.28f},  {'!', 0.28f},  {'I', 0.28f},    {'`', 0.28f},    {0xA0, 0.28f}, {0x2007, 0.28f},
               {0x202F, 0.28f}, {'"', 0.34f}, {'\\', 0.34f},   {'}', 0.34f},    {'t', 0.34f},  {'M', 0.90f},
               {'w', 0.90f},  {'A', 0.68f},  {'Z', 0.68f},    {'0', 0.55f},    {'9', 0.55f},  {'a', 0.50f},
               {'\t', 0.50f}, {0x4E00, 0.50f}, {0x200B, 0.0f}, {0x200D, 0.0f}, {0xAD, 0.0f},
               {0x2060, 0.0f}, {0xFEFF, 0.0f}, {0x2010, 0.50f}};
  // The cast prints the code point as a number; C++20 deletes stream output of char32_t.
  for (const auto& c : cases) EXPECT_EQ(core_layout::approx_char_em(c.c), c.em) << static_cast<unsigned>(c.c);
}

// The font box splits the size into 0.8 ascent and 0.2 descent, while the line box is all zero for
// this measurer.
TEST(TextMeasurer, Defaults) {
  ApproxMeasurer m;
  const core_layout::TextMeasurer& tm = m;
  EXPECT_FLOAT_EQ(tm.space_width(FontFamily::sans(), 10), 2.8f);
  auto fb = tm.font_box(FontFamily::sans(), 10);
  EXPECT_FLOAT_EQ(fb.ascent, 8.0f);
  EXPECT_FLOAT_EQ(fb.descent, 2.0f);
  auto lb = tm.line_box(FontFamily::sans(), 10);
  EXPECT_EQ(lb.ascent + lb.descent + lb.line_gap, 0.0f);
}

}  // namespace
