// Intrinsic sizes: max-content and min-content widths by rule, flex rows and
// columns, captions, grids, the memos and their keys, signatures.
#include <gtest/gtest.h>

#include "block_test_util.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;

// Gives 10 px a character at a 16 px font and scales with the font size: "aaa" is 30 at 16 and 60
// at 32.
const FixedMeasurer M10(10);

// These helpers go through the memoised entry points, while most tests of the sizing rules call
// the uncached function. Boxes built without numbering bypass the memo, so a test may change their
// styles between two calls.
float maxc(const LayoutBox& b, const StyleMap& s, float fs = 16) { return B::max_content_width(b, s, M10, fs); }
float minc(const LayoutBox& b, const StyleMap& s, float fs = 16) { return B::min_content_width(b, s, M10, fs); }

// The result is a content width, so border-box subtracts paddings and borders: 100 - 20 - 10 = 70.
// A percentage max-width is ignored, and a percentage or calc() width falls back to the text, 3 x
// 10 = 30. An em width uses the box's own font size: 2 x 20 = 40.
TEST(Intrinsic, FixedWidthWithLimits) {
  struct Case {
    const char* style;
    float want;
  } cases[] = {
      {"width: 200px; max-width: 150px", 150},
      {"width: 200px; min-width: 300px", 300},
      {"width: 200px; max-width: 50%", 200},
      {"width: 50%", 30},          // the content decides
      {"width: calc(100px)", 30},  // not a plain length
      {"width: 100px; box-sizing: border-box; padding-left: 10px; padding-right: 10px; border-left-style: solid; "
       "border-left-width: 5px; border-right-style: solid; border-right-width: 5px",
       70},
      {"width: 2em; font-size: 20px", 40},
  };
  for (auto c : cases) {
    StyleMap s;
    s[1] = css(c.style);
    LayoutBox b = el(1, "div", {txt(2, "abc")});
    EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), c.want) << c.style;
  }
}

// Neighbouring floats add up to 100 + 50 = 150, wider than the 120 px block. With clear the second
// float starts a new row, so the widest single item, 120, decides.
TEST(Intrinsic, FloatsRunSideBySideUntilCleared) {
  StyleMap s;
  s[1] = css("");
  s[2] = css("float: left; width: 100px");
  s[3] = css("float: left; width: 50px");
  s[4] = css("width: 120px");
  LayoutBox b = el(1, "div", {el(2, "div"), el(3, "div"), el(4, "div")});
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 150);
  s[3] = css("float: left; width: 50px; clear: both");
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 120);
}

// The two sizes differ for an empty box: max-content is 1, not 0.
TEST(Intrinsic, EmptyBox) {
  StyleMap s;
  s[1] = css("");
  LayoutBox b = el(1, "div");
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 1);
  EXPECT_FLOAT_EQ(minc(b, s), 0);
}

// A row adds its items and the gaps between them, 3 x 50 + 2 x 10 = 170. In a column the gap runs
// along the height, so the width is that of the widest item, and flex_row_min_content returns
// nothing.
TEST(Intrinsic, FlexRowsAndColumns) {
  StyleMap s;
  s[1] = css("display: flex; column-gap: 10px");
  for (std::uint64_t n : {2u, 3u, 4u}) s[n] = css("width: 50px; min-width: 20px");
  LayoutBox b = el(1, "div", {el(2, "div", {txt(6, "aa")}), el(3, "div", {txt(7, "aa")}), el(4, "div", {txt(8, "aa")})});
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 170);
  // min-content of a 50px-wide item is its definite width: 150 + 20; with auto widths, 3 x 20 + 20.
  EXPECT_FLOAT_EQ(minc(b, s), 170);
  for (std::uint64_t n : {2u, 3u, 4u}) s[n] = css("");
  EXPECT_FLOAT_EQ(minc(b, s), 80);
  ASSERT_TRUE(B::flex_row_min_content(b, s, M10, 16).has_value());
  s[1] = css("display: flex; flex-direction: column; gap: 10px");
  for (std::uint64_t n : {2u, 3u, 4u}) s[n] = css("width: 50px");
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 50);
  EXPECT_FALSE(B::flex_row_min_content(b, s, M10, 16).has_value());
  // "gap: 5px 12px": row gap 5, column gap 12 (the main gap of a row).
  s[1] = css("display: flex; gap: 5px 12px");
  // Three items and two column gaps: 150 + 2 x 12 = 174.
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 174);
  // Gaps flex layout refuses (they lay out as 0) add nothing here either.
  for (const char* gap : {"column-gap: 1e39px", "column-gap: infpx", "column-gap: nanpx"}) {
    // 1e39 is beyond the largest float, about 3.4e38, so it is no more a finite gap than the inf
    // and nan spellings.
    s[1] = css(std::string("display: flex; ") + gap);
    EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 150) << gap;
  }
}

// For max-content the br does not split the sum: both texts and the space between them count as
// one line. Min-content is the longest word, "bbbb".
TEST(Intrinsic, InlineContentOnOneLine) {
  StyleMap s;
  s[1] = css("");
  LayoutBox b = el(1, "p", {txt(2, "aaa"), inl(3, "br"), txt(4, " bbbb")});
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 30 + 10 + 40);
  EXPECT_FLOAT_EQ(minc(b, s), 40);
}

// The caption's text is 200 px wide but does not count, so the wider of the other two children
// gives 80.
TEST(Intrinsic, TableCaptionsAreLeftOut) {
  StyleMap s;
  s[1] = css("display: table");
  s[2] = css("display: table-caption");
  s[3] = css("width: 80px");
  s[4] = css("width: 60px");
  LayoutBox b = el(1, "div", {el(2, "div", {txt(5, "aaaaaaaaaaaaaaaaaaaa")}), el(3, "div"), anon(1, {el(4, "div")})});
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 80);
  s[2] = css("");
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 200);  // no caption: the block rule
}

// A grid adds its children, 50 + 70 = 120, while an inline grid takes the wider one, 70.
TEST(Intrinsic, GridAndInlineGrid) {
  StyleMap s;
  s[1] = css("display: grid");
  s[2] = css("width: 50px");
  s[3] = css("width: 70px");
  LayoutBox b = el(1, "div", {el(2, "div"), el(3, "div")});
  // Grid: the inline rule; the two empty children become width spacers on one line.
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 120);
  s[1] = css("display: inline-grid");
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 70);
}

// The first child needs its longest word plus padding, 40 + 5 = 45. The second has a border-box
// width that already includes its padding, so only the margin is added: 100 + 3 = 103. Once it is
// inline, its width no longer counts.
TEST(Intrinsic, MinContentOfBlockChildren) {
  StyleMap s;
  s[1] = css("");
  s[2] = css("display: block; padding-left: 5px");
  s[3] = css("display: block; box-sizing: border-box; width: 100px; margin-left: 3px; padding-left: 10px");
  LayoutBox b = el(1, "div", {el(2, "div", {txt(4, "aaaa bb")}), el(3, "div")});
  EXPECT_FLOAT_EQ(minc(b, s), 103);
  s[3] = css("display: inline");
  EXPECT_FLOAT_EQ(minc(b, s), 45);
}

TEST(Intrinsic, MemoIsKeyedByBoxAndParentFontSize) {
  StyleMap s;
  s[1] = css("");
  LayoutBox tree = root({el(1, "p", {txt(2, "aaa")})});
  std::size_t n = number(tree);
  B::reset_intrinsic_memos(n);
  // Boxes are looked up by id, and id 0 belongs to unnumbered boxes, hence one slot more than
  // there are boxes.
  ASSERT_EQ(core_layout::layout_state().intrinsic_memo.size(), n + 1);
  LayoutBox& p = tree.children[0];
  EXPECT_FLOAT_EQ(maxc(p, s), 30);
  EXPECT_EQ(core_layout::layout_state().intrinsic_memo[p.box_id].value, 30);
  // A stale entry is served while the key matches...
  core_layout::layout_state().intrinsic_memo[p.box_id].value = 99;
  EXPECT_FLOAT_EQ(maxc(p, s), 99);
  // ...another parent font size is another key.
  EXPECT_FLOAT_EQ(maxc(p, s, 32), 60);
  // Fragments and unnumbered boxes are never memoised.
  LayoutBox f = p;
  // The copy keeps the box id, so a lookup would find an entry of p. Getting 30 shows that the
  // width was computed afresh.
  f.fragment = true;
  EXPECT_FLOAT_EQ(maxc(f, s), 30);
  // The memos live in the shared layout state and would otherwise carry over into later tests.
  B::reset_intrinsic_memos(0);
}

// At 50 px no two words fit on a line, as they need 70, so there are three lines; at 200 px all
// 110 px fit on one.
TEST(Intrinsic, FlexProbeHeightMemo) {
  StyleMap s;
  s[1] = css("");
  LayoutBox tree = root({el(1, "p", {txt(2, "aaa bbb ccc")})});
  std::size_t n = number(tree);
  B::reset_intrinsic_memos(n);
  const LayoutBox& p = tree.children[0];
  EXPECT_NEAR(B::flex_probe_height(p, s, M10, std::nullopt, 50, 16), 3 * 19.2f, 1e-4);
  EXPECT_NEAR(B::flex_probe_height(p, s, M10, std::nullopt, 200, 16), 19.2f, 1e-4);
  EXPECT_FLOAT_EQ(p.rect.height, 0);  // the box itself is untouched
  const auto& e = core_layout::layout_state().flex_probe_memo[p.box_id];
  // The lower half of the key is all ones for this call, whose optional argument is empty.
  EXPECT_EQ(e.key & 0xFFFFFFFFu, 0xFFFFFFFFu);
  // The planted 7 can only come back if the repeated probe is answered from the memo. The box has
  // a single entry, which now belongs to the 200 px probe.
  core_layout::layout_state().flex_probe_memo[p.box_id].value = 7;
  EXPECT_FLOAT_EQ(B::flex_probe_height(p, s, M10, std::nullopt, 200, 16), 7);
  B::reset_intrinsic_memos(0);
}

// Children are listed as id, box type and a label: the text cut to 16 characters, else the tag,
// else a dash. Numbering starts at 5 for the box itself, so its children are 6 to 8. When extra
// children exist, they are listed instead, and the new one still has id 0.
TEST(Intrinsic, Signature) {
  LayoutBox b = el(1, "div", {txt(2, "a very long text that goes on"), el(3, "span"), anon(1, {})});
  std::uint32_t next = 5;
  number(b, next);
  EXPECT_EQ(B::intrinsic_signature(b), "src=None kids=[6:Inline:a very long text, 7:Block:span, 8:Anonymous:-]");
  b.extra_children.emplace({txt(9, "x")});
  EXPECT_EQ(B::intrinsic_signature(b), "src=Some(1) kids=[0:Inline:x]");
}

}  // namespace

namespace {

// A block-level image of 100 x 50 with 4 px borders and margins of 3 px: its
// margin box is 114 px wide, counted once by the parent.
TEST(Intrinsic, BlockImageEdgesCountOnce) {
  // The image reports only its content width; the parent adds the edges, 100 + 8 + 6 = 114, and
  // must do so in both block and flex layout.
  StyleMap s;
  s[1] = css("");
  s[2] = css("display: block; border-left-style: solid; border-left-width: 4px; border-right-style: solid; "
             "border-right-width: 4px; margin-left: 3px; margin-right: 3px");
  LayoutBox img = el(2, "img");
  img.box_type = BoxType::Block;
  img.natural_size = std::pair<float, float>{100.0f, 50.0f};
  LayoutBox b = el(1, "figure", {img});
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(img, s, M10, 16), 100);
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 114);
  s[1] = css("display: flex");
  EXPECT_FLOAT_EQ(B::max_content_width_uncached(b, s, M10, 16), 114);
}

}  // namespace
