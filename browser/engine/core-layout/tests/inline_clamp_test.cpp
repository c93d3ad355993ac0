// Text overflow with an ellipsis and line clamping, and the prefix search that
// cuts text to a width with few measurements.
#include <gtest/gtest.h>

#include "layout_test_util.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;

const char* const ELL = "\xE2\x80\xA6";

using layout_test::Para;

const FixedMeasurer M10(10);
const char* const NOWRAP = "text-overflow: ellipsis; white-space: nowrap; overflow: hidden";

TEST(TextOverflow, EllipsisOnAnOverflowingLine) {
  Para t(NOWRAP);
  t.lay({txt(2, "aaaa bbbb cccc")}, 100, M10);  // 140 wide in 100; limit 90
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"aaaa", "bbbb", ELL}));
  const LayoutBox& e = t.p().children.back();
  EXPECT_FLOAT_EQ(e.rect.x, 90);  // after "bbbb" (50 + 40)
  EXPECT_FLOAT_EQ(e.rect.width, 10);
  EXPECT_FLOAT_EQ(e.rect.height, 1.2f * 16);
  EXPECT_TRUE(e.fragment);
  EXPECT_EQ(e.node, 1u);
}

TEST(TextOverflow, TruncatesTheFirstBoxThatStraddlesTheLimit) {
  Para t(NOWRAP);
  t.lay({txt(2, "aaaaaaaaaaaa b")}, 100, M10);
  // "aaaaaaaaaaaa" (120 + trail) straddles the limit 90: cut to 9 characters; "b" is dropped.
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"aaaaaaaaa", ELL}));
  EXPECT_FLOAT_EQ(t.p().children[0].rect.width, 90);
  EXPECT_FLOAT_EQ(t.p().children[1].rect.x, 90);
}

TEST(TextOverflow, NoEllipsisWithinHalfAPixelOrWithoutClipping) {
  Para t(NOWRAP);
  t.lay({txt(2, "aaaaaaaaaa")}, 99.6f, M10);  // overflows by 0.4
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"aaaaaaaaaa"}));
  Para u("text-overflow: ellipsis; white-space: nowrap");
  u.lay({txt(2, "aaaa bbbb cccc")}, 100, M10);
  EXPECT_EQ(u.texts().size(), 3u);
  Para v("text-overflow: ellipsis; white-space: nowrap; overflow-x: clip");
  v.lay({txt(2, "aaaa bbbb cccc")}, 100, M10);
  EXPECT_EQ(v.texts().back(), ELL);
}

TEST(TextOverflow, BoxStartingAtTheLimitIsDropped) {
  Para t(NOWRAP);
  t.lay({txt(2, "aaaaaaaa bbbb")}, 100, M10);  // "aaaaaaaa" + trail ends at 90 = limit
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"aaaaaaaa", ELL}));
  EXPECT_FLOAT_EQ(t.p().children[1].rect.x, 90);
}

TEST(TextOverflow, LaterBoxesAreDroppedAfterACut) {
  Para t(NOWRAP);
  t.styles[3] = css("");
  // The "x" of the span is short, but something before it was cut.
  t.lay({txt(2, "aaaaaaaaaaaa"), inl(3, "span", {txt(4, "x")})}, 100, M10);
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"aaaaaaaaa", ELL}));
}

TEST(LineClamp, KeepsTheFirstLinesAndEndsWithAnEllipsis) {
  Para t("-webkit-line-clamp: 2");
  t.lay({txt(2, "aaa bbb ccc ddd eee fff ggg hhh iii jjj")}, 85, M10);  // 2 words per line, 5 lines
  std::vector<std::string> want{"aaa", "bbb", "ccc", "ddd", ELL};
  EXPECT_EQ(t.texts(), want);
  const LayoutBox& e = t.p().children.back();
  EXPECT_FLOAT_EQ(e.rect.x, 70);
  EXPECT_FLOAT_EQ(e.rect.y, t.p().children[2].rect.y);
  // The cut line's text top less its half-leading, plus one pitch: two line pitches.
  EXPECT_NEAR(t.p().rect.height, 2 * 19.2f, 1e-4);
}

TEST(LineClamp, TruncatesTheCutLineToMakeRoom) {
  Para t("line-clamp: 1");
  t.lay({txt(2, "aaaaaaa bbb")}, 75, M10);  // line 1: "aaaaaaa" (70) > limit 65
  EXPECT_EQ(t.texts(), (std::vector<std::string>{"aaaaaa", ELL}));
}

TEST(LineClamp, ClampValues) {
  struct Case {
    const char* style;
    bool clamps;
  } cases[] = {
      {"-webkit-line-clamp: 2", true},
      {"line-clamp: +2", true},
      {"-webkit-line-clamp: none; line-clamp: 2", false},
      {"line-clamp: 0", false},
      {"line-clamp: -2", false},
      {"line-clamp: 2.5", false},
      {"line-clamp: 1 2", false},
      {"line-clamp: ++2", false},
      {"line-clamp: 99999999999999999999999", false},
      {"line-clamp: 9", false},  // not fewer lines than the clamp
  };
  for (auto c : cases) {
    Para t(c.style);
    t.lay({txt(2, "aaa bbb ccc ddd eee fff ggg hhh iii jjj")}, 75, M10);
    EXPECT_EQ(t.texts().back() == ELL, c.clamps) << c.style;
  }
}

TEST(LineClamp, DifferentFontSizesAreDifferentTops) {
  Para t("line-clamp: 1");
  t.styles[3] = css("font-size: 32px");
  t.lay({txt(2, "a "), inl(3, "span", {txt(4, "b")})}, 300, M10);
  // One line, but the two boxes' tops differ by 12.8 px: they count as two lines.
  EXPECT_EQ(t.texts().back(), ELL);
}

TEST(LineClamp, AnonymousBoxesAreNeverClamped) {
  StyleMap styles;
  styles[1] = css("line-clamp: 1");
  styles[3] = css("");
  LayoutBox tree = root({el(1, "div", {anon(1, {txt(2, "aaa bbb ccc")}), el(3, "p")})});
  run(tree, styles, 35, M10);
  const LayoutBox& a = tree.children[0].children[0];
  EXPECT_EQ(a.children.back().text, "ccc");
}

TEST(FittingPrefix, MatchesTheCharacterByCharacterScanWithFewMeasurements) {
  std::string text(5000, 'a');
  text += "\xC3\xA9\xC3\xA9";
  for (float limit : {-1.0f, 0.0f, 5.0f, 10.0f, 12345.0f, 50010.0f, 50020.0f, 1e9f}) {
    CountingMeasurer m(10);
    auto [bytes, width] = B::fitting_prefix(text, m, core_layout::FontFamily::sans(), 16, limit);
    // The scan: the longest prefix of whole characters at most `limit` wide.
    std::size_t chars = limit < 0 ? 0 : std::min<std::size_t>(5002, static_cast<std::size_t>(limit / 10.0f));
    std::size_t want = chars <= 5000 ? chars : 5000 + 2 * (chars - 5000);
    EXPECT_EQ(bytes, want) << limit;
    EXPECT_FLOAT_EQ(width, static_cast<float>(chars) * 10) << limit;
    EXPECT_LT(m.calls, 40u) << limit;  // logarithmic, not one per character
  }
}

TEST(TextOverflow, LongPreservedLineIsCutWithoutQuadraticMeasuring) {
  Para t("text-overflow: ellipsis; white-space: nowrap; overflow: hidden");
  LayoutBox pre = txt(2, std::string(20000, 'a'));
  pre.preserve_newlines = true;
  CountingMeasurer m(10);
  t.lay({pre}, 100, m);
  EXPECT_EQ(t.texts(), (std::vector<std::string>{std::string(9, 'a'), ELL}));
  EXPECT_LT(m.bytes, 2000000u);  // a character-by-character scan would measure ~2e8 bytes
}

}  // namespace
