// Line layout: breaking (hard breaks, break opportunities, tolerance, nowrap,
// overflow-wrap), floated images, line heights and baselines, alignment,
// vertical-align, generated boxes and relayout.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "layout_test_util.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;

// Distinct tops of the generated text boxes of a laid-out paragraph.
std::vector<float> line_tops(const LayoutBox& p) {
  std::set<float> tops;
  for (const auto& c : p.children) {
    if (c.text) tops.insert(c.rect.y);
  }
  return {tops.begin(), tops.end()};
}

const LayoutBox* fragment_with(const LayoutBox& p, std::string_view text) {
  for (const auto& c : p.children) {
    if (c.text && *c.text == text) return &c;
  }
  return nullptr;
}

using layout_test::Para;

const FixedMeasurer LINES_M10(10);

TEST(InlineLines, HardBreakAtStartOpensNoEmptyLine) {
  Para t("");
  t.lay({inl(2, "br"), txt(3, "a")}, 300, LINES_M10);
  EXPECT_FLOAT_EQ(t.p().rect.height, 19.2f);
  ASSERT_EQ(t.p().children.size(), 2u);
  EXPECT_FLOAT_EQ(t.p().children[0].rect.y, t.p().children[1].rect.y);
}

TEST(InlineLines, TwoBreaksMakeAnEmptyLine) {
  Para t("");
  t.lay({txt(2, "a"), inl(3, "br"), inl(4, "br"), txt(5, "b")}, 300, LINES_M10);
  EXPECT_NEAR(t.p().rect.height, 3 * 19.2f, 1e-4);
  const LayoutBox* b = fragment_with(t.p(), "b");
  ASSERT_NE(b, nullptr);
  EXPECT_NEAR(b->rect.y - fragment_with(t.p(), "a")->rect.y, 2 * 19.2f, 1e-4);
}

TEST(InlineLines, OverflowingWordNeedsABreakOpportunity) {
  for (bool space : {false, true}) {
    Para t("");
    t.styles[3] = css("");
    t.lay({txt(2, space ? "aaaa " : "aaaa"), inl(3, "span", {txt(4, "bbbbbbbbbbbbbbb")})}, 100, LINES_M10);
    EXPECT_EQ(line_tops(t.p()).size(), space ? 2u : 1u);
  }
}

TEST(InlineLines, GluedChainBreaksWithHalfPixelTolerance) {
  // "aa" + space + a glued chain of 70 px in 99.6 px: 100 > 99.6 but within the tolerance.
  Para chain("");
  chain.styles[3] = css("");
  chain.lay({txt(2, "aa aaaa"), inl(3, "span", {txt(4, "bbb")})}, 99.6f, LINES_M10);
  EXPECT_EQ(line_tops(chain.p()).size(), 1u);
  // The same width as one plain word has no tolerance.
  Para plain("");
  plain.lay({txt(2, "aa aaaaaaa")}, 99.6f, LINES_M10);
  EXPECT_EQ(line_tops(plain.p()).size(), 2u);
}

// Word widths of a real font (16 px serif), where sums in another order differ in the last bits.
class WordTableMeasurer : public core_layout::TextMeasurer {
 public:
  float text_width(std::string_view text, bool, core_layout::FontFamily, float) const override {
    if (text == " ") return 3.984f;
    if (text == "DESK,") return 44.608f;
    if (text == "LAMP,") return 46.96f;
    if (text == "CHAIR") return 48.992f;
    return 8.0f * static_cast<float>(text.size());
  }
};

TEST(InlineLines, BoxAtItsMaxContentWidthKeepsOneLine) {
  // A table cell or float sized to its max-content width lays its text out at
  // exactly that width; the line must not break on rounding (Chromium: one line).
  const WordTableMeasurer m;
  for (const char* text : {"DESK, LAMP, CHAIR", "CHAIR DESK, LAMP,", "LAMP, CHAIR DESK, LAMP, CHAIR"}) {
    Para t("");
    t.lay({txt(2, text)}, 1000, m);
    const float w = B::max_content_width_uncached(t.p(), t.styles, m, 16);
    t.lay({txt(2, text)}, w, m);
    EXPECT_EQ(line_tops(t.p()).size(), 1u) << text << " at " << w;
    // A whole pixel less still breaks.
    t.lay({txt(2, text)}, w - 1.0f, m);
    EXPECT_EQ(line_tops(t.p()).size(), 2u) << text;
  }
}

TEST(InlineLines, NowrapKeepsOneLine) {
  Para t("white-space: nowrap");
  t.lay({txt(2, "aaa bbb ccc ddd eee fff ggg")}, 50, LINES_M10);
  EXPECT_EQ(line_tops(t.p()).size(), 1u);
}

TEST(InlineLines, OverflowWrapAnywhereSplitsLongWords) {
  Para t("overflow-wrap: anywhere");
  t.lay({txt(2, "aaaaaaaaaaaaaaaaaaaaaaaaa")}, 100, LINES_M10);
  ASSERT_EQ(t.p().children.size(), 3u);
  EXPECT_EQ(*t.p().children[0].text, "aaaaaaaaaa");
  EXPECT_EQ(*t.p().children[2].text, "aaaaa");
  EXPECT_EQ(line_tops(t.p()).size(), 3u);
  for (const auto& c : t.p().children) EXPECT_LE(c.rect.width, 100);
}

TEST(InlineLines, SplittingKeepsAForcedLineBreak) {
  Para t("word-wrap: break-word");
  LayoutBox pre = txt(2, "ab\naaaaaaaaaaaaaaa");
  pre.preserve_newlines = true;
  pre.pre_wrap = true;
  t.lay({pre}, 100, LINES_M10);
  // "ab", then the long line cut into 100 + 50 on lines of their own.
  EXPECT_EQ(line_tops(t.p()).size(), 3u);
}

TEST(InlineLines, FloatedImageShortensOverlappingLines) {
  Para t("");
  t.styles[3] = css("float: left");
  LayoutBox img = inl(3, "img");
  img.natural_size = std::make_pair(50.0f, 30.0f);
  t.lay({txt(2, "aaa bbb ccc ddd eee"), std::move(img)}, 120, LINES_M10);
  const LayoutBox& p = t.p();
  const LayoutBox* first = fragment_with(p, "aaa");
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(first->rect.x, 50);  // beside the float although the image comes last
  const LayoutBox& fb = p.children.back();
  EXPECT_EQ(fb.rect, (Rect{0, 0, 50, 30}));
  const LayoutBox* late = fragment_with(p, "eee");
  ASSERT_NE(late, nullptr);
  EXPECT_GE(late->rect.y, 30.0f);  // below the float the line starts at the content edge
  EXPECT_FLOAT_EQ(late->rect.x, 0);
}

TEST(InlineLines, JustifyLeavesTheLastLineAlone) {
  Para t("text-align: justify");
  t.lay({txt(2, "aa bb cc dd ee")}, 75, LINES_M10);
  // Lines: "aa bb", "cc dd", "ee" (each pair is 50 wide, a third word would need 80).
  const LayoutBox& p = t.p();
  ASSERT_EQ(line_tops(p).size(), 3u);
  for (const char* w : {"bb", "dd"}) {
    const LayoutBox* b = fragment_with(p, w);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->rect.x + b->rect.width, 75) << w;  // stretched to the edge
  }
  const LayoutBox* ee = fragment_with(p, "ee");
  ASSERT_NE(ee, nullptr);
  EXPECT_FLOAT_EQ(ee->rect.x, 0);  // the last line stays left-aligned
  // A line without gaps is not justified and extra space is never negative.
  Para u("text-align: justify");
  u.lay({txt(2, "aaaaaaaaaa bb")}, 75, LINES_M10);
  EXPECT_FLOAT_EQ(u.p().children[0].rect.x, 0);
}

TEST(InlineLines, AlignmentAndDirection) {
  struct Case {
    const char* style;
    float x;
  } cases[] = {
      {"text-align: start; direction: rtl", 270},
      {"direction: rtl", 0},
      {"text-align: end", 270},
      {"text-align: center", 135},
      {"text-align: right; text-indent: 5px", 275},
      {"text-indent: 10%", 30},
  };
  for (auto c : cases) {
    Para t(c.style);
    t.lay({txt(2, "abc")}, 300, LINES_M10);
    EXPECT_FLOAT_EQ(t.p().children[0].rect.x, c.x) << c.style;
  }
}

TEST(InlineLines, ImageLineReservesRoomBelowTheBaseline) {
  Para t("");
  t.styles[3] = css("");
  LayoutBox img = inl(3, "img");
  img.natural_size = std::make_pair(30.0f, 30.0f);
  t.lay({std::move(img)}, 300, LINES_M10);
  EXPECT_GE(t.p().rect.height, std::round(30 + 3.2f));
  const LayoutBox& g = t.p().children[0];
  EXPECT_FLOAT_EQ(g.rect.height, 30);
}

TEST(InlineLines, LineHeightOfTheBlockAndOfInlineElements) {
  Para t("line-height: 2");
  t.styles[3] = css("line-height: 5");
  t.lay({txt(2, "aaa bbb "), inl(3, "span", {txt(4, "ccc")})}, 80, LINES_M10);
  EXPECT_EQ(line_tops(t.p()).size(), 2u);
  EXPECT_FLOAT_EQ(t.p().rect.height, 32 + 80);
  // With line-height on the inline element only, its line grows to it (5 x 16
  // px) and the other line stays normal, as in chromium.
  Para u("");
  u.styles[3] = css("line-height: 5");
  u.lay({txt(2, "aaa bbb "), inl(3, "span", {txt(4, "ccc")})}, 80, LINES_M10);
  EXPECT_NEAR(u.p().rect.height, 19.2f + 80.0f, 1e-4);
}

TEST(InlineLines, SuperscriptRaisesTextWithoutChangingTheLine) {
  Para t("");
  t.styles[3] = css("vertical-align: super");
  t.lay({txt(2, "a "), inl(3, "span", {txt(4, "b")})}, 300, LINES_M10);
  const LayoutBox* a = fragment_with(t.p(), "a");
  const LayoutBox* b = fragment_with(t.p(), "b");
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->rect.y - b->rect.y, 0.34f * 16, 1e-4);
  EXPECT_FLOAT_EQ(t.p().rect.height, 19.2f);
}

TEST(InlineLines, TextBoxCoversTheSpaceToTheNextWordOfTheSameElement) {
  Para t("");
  t.styles[3] = css("");
  t.lay({txt(2, "aa bb "), inl(3, "span", {txt(4, "cc")})}, 300, LINES_M10);
  const LayoutBox& p = t.p();
  ASSERT_EQ(p.children.size(), 3u);
  EXPECT_FLOAT_EQ(p.children[0].rect.width, 30);  // "aa" + the space to "bb" (same node)
  EXPECT_FLOAT_EQ(p.children[1].rect.width, 20);  // "bb": the next word belongs to the span
  EXPECT_TRUE(p.children[0].fragment);
  EXPECT_EQ(p.children[0].font_size, 16);
}

TEST(InlineLines, InlineBlockBaselines) {
  // overflow hidden: margin-box bottom on the baseline; with text: its last line's baseline.
  Para t("");
  t.styles[3] = css("display: inline-block; overflow: hidden; height: 40px; width: 20px");
  t.styles[5] = css("display: inline-block; width: 30px");
  t.lay({txt(2, "a "), inl(3, "span", {txt(4, "x")}), txt(6, " "), inl(5, "span", {txt(7, "y")})}, 300, LINES_M10);
  const LayoutBox& p = t.p();
  const LayoutBox* a = fragment_with(p, "a");
  ASSERT_NE(a, nullptr);
  float baseline = a->rect.y + 12.8f;
  const LayoutBox* hidden = nullptr;
  const LayoutBox* texty = nullptr;
  for (const auto& c : p.children) {
    if (c.node == 3u) hidden = &c;
    if (c.node == 5u) texty = &c;
  }
  ASSERT_TRUE(hidden && texty);
  EXPECT_FLOAT_EQ(hidden->rect.y + hidden->rect.height, baseline);
  ASSERT_TRUE(texty->baseline.has_value());
  EXPECT_FLOAT_EQ(texty->rect.y + *texty->baseline, baseline);
  ASSERT_TRUE(p.baseline.has_value());
  EXPECT_FLOAT_EQ(*p.baseline, baseline - p.rect.y);
}

TEST(InlineLines, TextareaReportsItsFirstBaseline) {
  for (const char* tag : {"textarea", "div"}) {
    StyleMap styles;
    styles[1] = css("");
    LayoutBox tree = root({el(1, tag, {txt(2, "aaa bbb ccc")})});
    run(tree, styles, 40, LINES_M10);
    const LayoutBox& b = tree.children[0];
    ASSERT_TRUE(b.baseline.has_value());
    // Ascent 12.8 and descent 3.2 round to 13 and 3; the half leading
    // (19.2 - 16) / 2 = 1.6 above them rounds down to 1.
    float first = 14.0f;
    EXPECT_NEAR(*b.baseline, std::string_view(tag) == "textarea" ? first : first + 2 * 19.2f, 1e-4) << tag;
  }
}

TEST(InlineLines, InlineContainingBlockRectangles) {
  Para t("");
  t.styles[3] = css("position: relative");
  LayoutBox span = inl(3, "span", {txt(4, "aa bb")});
  span.children[0].inline_cb = 3;
  t.lay({txt(2, "x "), std::move(span)}, 300, LINES_M10);
  ASSERT_TRUE(core_layout::layout_state().inline_cb_rects.contains(3));
  Rect r = core_layout::layout_state().inline_cb_rects[3];
  EXPECT_FLOAT_EQ(r.x, 20);
  EXPECT_FLOAT_EQ(r.width, 50);
  core_layout::layout_state().inline_cb_rects.clear();
}

TEST(InlineLines, RelayoutRestoresTheBuiltChildren) {
  Para t("");
  t.styles[3] = css("display: inline-block; width: 30px");
  t.lay({txt(2, "aaa bbb "), inl(3, "span", {txt(4, "x")}), txt(5, " ccc")}, 60, LINES_M10);
  LayoutBox first = t.p();
  ASSERT_TRUE(first.extra_children.has_value());
  EXPECT_EQ(first.extra_children->size(), 3u);
  run(t.tree, t.styles, 60, LINES_M10);
  ASSERT_EQ(t.p().children.size(), first.children.size());
  for (std::size_t i = 0; i < first.children.size(); ++i) {
    EXPECT_EQ(t.p().children[i].rect, first.children[i].rect) << i;
  }
}

TEST(InlineLines, AnonymousBoxLaysOutInline) {
  StyleMap styles;
  styles[1] = css("");
  styles[3] = css("height: 10px");
  LayoutBox tree = root({el(1, "div", {anon(1, {txt(2, "aa")}), el(3, "p")})});
  run(tree, styles, 300, LINES_M10);
  const LayoutBox& a = tree.children[0].children[0];
  EXPECT_FLOAT_EQ(a.rect.height, 19.2f);
  EXPECT_FLOAT_EQ(tree.children[0].children[1].rect.y, 19.2f);
}

}  // namespace
