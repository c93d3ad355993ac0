// Inline content collection: text words, spacers, breaks, preserved text,
// text-transform, break analysis, atomic inline boxes and image words.
#include <gtest/gtest.h>

#include "block_test_util.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
namespace B = core_layout::block;
using B::InlineWord;

// Feeds siblings to the collector in order with one shared pending flag, which is how a space at
// the end of one child reaches the next. The flag's final value is dropped, so tests that need it
// call collect_words themselves.
std::vector<InlineWord> words_of(const std::vector<LayoutBox>& kids, const StyleMap& styles,
                                 const core_layout::TextMeasurer& m, std::optional<std::uint64_t> psn = 1) {
  std::vector<InlineWord> words;
  bool pending = false;
  for (const auto& k : kids) B::collect_words(k, {styles, m}, {psn, 16}, {words, pending});
  return words;
}

// With "foo " the trailing space stays pending until "bar" inside the span, which then has
// space_before set, is not glued and may start a new line; the run at "foo" is 30. With "foo" the
// two words are glued into one unbreakable run of 30 + 30 = 60.
TEST(InlineWords, PendingSpaceCarriesIntoTheNextElement) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  styles[3] = css("");
  for (bool space : {true, false}) {
    std::vector<LayoutBox> kids{txt(2, space ? "foo " : "foo"), inl(3, "span", {txt(4, "bar")})};
    auto w = words_of(kids, styles, m);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].text, "bar");
    EXPECT_EQ(w[1].space_before, space);
    EXPECT_EQ(w[1].glued, !space);
    auto a = B::inline_break_analysis(w, m);
    EXPECT_EQ(a.break_before[1], space);
    EXPECT_FLOAT_EQ(a.run_width[0], space ? 30 : 60);
  }
}

// The span's paddings become words without text, so the list is "foo", a 5 px spacer, "bar" and a
// 7 px spacer. The left spacer is glued and yet has space_before set although the source has no
// space there, and the analysis allows a break before it.
TEST(InlineWords, LeftSpacerAlwaysOffersABreak) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  styles[3] = css("padding-left: 5px; padding-right: 7px");
  std::vector<LayoutBox> kids{txt(2, "foo"), inl(3, "span", {txt(4, "bar")})};
  auto w = words_of(kids, styles, m);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_TRUE(w[1].text.empty());
  EXPECT_FLOAT_EQ(w[1].width, 5);
  EXPECT_TRUE(w[1].glued);
  EXPECT_TRUE(w[1].space_before);
  EXPECT_FLOAT_EQ(w[3].width, 7);  // right spacer
  auto a = B::inline_break_analysis(w, m);
  EXPECT_TRUE(a.break_before[1]);
}

// The ordinary space after "a" would normally allow a break, but a word that begins with a
// no-break space forbids it. Both words then form one run: 10 for "a", 10 for the space between
// and 20 for the two characters of the second word.
TEST(InlineWords, NoBreakSpaceAtWordStart) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  // The literal is split before "b" because a hex escape takes every hex digit that follows, and
  // "b" is one.
  std::vector<LayoutBox> kids{txt(2, "a \xC2\xA0" "b")};
  auto w = words_of(kids, styles, m);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(w[1].nbsp_start);
  EXPECT_EQ(w[1].text, " b");
  auto a = B::inline_break_analysis(w, m);
  EXPECT_FALSE(a.break_before[1]);
  EXPECT_FLOAT_EQ(a.run_width[0], 10 + 10 + 20);
}

// A text of spaces only gives no word but leaves a space pending. An empty text must not touch the
// flag at all, so it is tried with the flag both clear and set.
TEST(InlineWords, SpaceOnlyAndEmptyTexts) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  std::vector<InlineWord> words;
  bool pending = false;
  B::collect_words(txt(2, "   "), {styles, m}, {1, 16}, {words, pending});
  EXPECT_TRUE(words.empty());
  EXPECT_TRUE(pending);
  pending = false;
  B::collect_words(txt(2, ""), {styles, m}, {1, 16}, {words, pending});
  EXPECT_FALSE(pending);
  pending = true;
  B::collect_words(txt(2, ""), {styles, m}, {1, 16}, {words, pending});
  EXPECT_TRUE(pending);
}

// hard_break marks a break before the word that carries it, so the first line has none. The empty
// line between the two newlines needs a word of its own, without text, or the blank line would be
// lost.
TEST(InlineWords, PreservedLinesBecomeHardBreaks) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  LayoutBox t = txt(2, "a\n\nb");
  t.preserve_newlines = true;
  auto w = words_of({t}, styles, m);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].text, "a");
  EXPECT_EQ(w[1].text, "");
  EXPECT_EQ(w[2].text, "b");
  EXPECT_FALSE(w[0].hard_break);
  EXPECT_TRUE(w[1].hard_break);
  EXPECT_TRUE(w[2].hard_break);
  for (const auto& x : w) EXPECT_TRUE(x.glued);
}

// Spaces are kept rather than collapsed: leading ones open the first piece and those after a word
// stay at its end. Joined together, the pieces give the source text back.
TEST(InlineWords, PreWrapPieces) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  LayoutBox t = txt(2, "  ab  cd ");
  t.preserve_newlines = true;
  t.pre_wrap = true;
  auto w = words_of({t}, styles, m);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].text, "  ab  ");
  EXPECT_EQ(w[1].text, "cd ");
}

// Capitalize changes only the first character of a word, so "mIxEd" keeps its inner capitals and
// "(word)" is unchanged because it starts with a bracket. Case mapping works on characters rather
// than bytes and may lengthen the text, as the sharp s that becomes "SS" shows.
TEST(InlineWords, TextTransform) {
  struct Case {
    const char* in;
    const char* t;
    const char* out;
  } cases[] = {
      {"\xC3\xA9lan vital", "capitalize", "\xC3\x89lan Vital"},
      {"mIxEd cAse", "capitalize", "MIxEd CAse"},
      {"(word)", "capitalize", "(word)"},
      {"stra\xC3\x9F" "e", "uppercase", "STRASSE"},
      {"ABC", "lowercase", "abc"},
      {"Abc", "none", "Abc"},
  };
  for (auto c : cases) EXPECT_EQ(B::transform_case(c.in, std::string_view(c.t)), c.out) << c.in;
  // A missing value leaves the text as it is, just as "none" does.
  EXPECT_EQ(B::transform_case("abc", std::nullopt), "abc");
}

// Letter spacing is added after every letter, the last included: 2 x 10 + 2 x 2 = 24. Word spacing
// is stored apart from the width, and the first run stays 24 because it ends at the break before
// "cd".
TEST(InlineWords, LetterAndWordSpacing) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("letter-spacing: 2px; word-spacing: 3px");
  auto w = words_of({txt(2, "ab cd")}, styles, m);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_FLOAT_EQ(w[0].width, 24);
  EXPECT_FLOAT_EQ(w[1].word_spacing, 3);
  auto a = B::inline_break_analysis(w, m);
  EXPECT_FLOAT_EQ(a.run_width[0], 24);
}

// The br gives a word of its own between "a" and "b". The div's left padding adds no word here,
// whereas the same kind of padding on an inline span does.
TEST(InlineWords, BreakWordAndBlockAtTopLevel) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  styles[3] = css("padding-left: 10px");
  std::vector<LayoutBox> kids{txt(2, "a"), inl(5, "br"), el(3, "div", {txt(4, "b")})};
  auto w = words_of(kids, styles, m);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_TRUE(w[1].hard_break);
  EXPECT_TRUE(w[1].glued);
  EXPECT_FALSE(w[1].space_before);
  EXPECT_EQ(w[2].text, "b");  // no spacer for a Block box at top level
}

// Percentages resolve against the available width: 50% of 400 is 200, and with border-box the two
// paddings come off, leaving 180. The shrink-to-fit case has 200 - 20 - 10 = 170, which lies
// between 100 and 300. Without an available width the max-content width of 300 is used.
TEST(InlineWords, AtomicInlineBlockWidths) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  // The text's min-content width is 100, its max-content width 300.
  struct Case {
    const char* style;
    std::optional<float> avail;
    // Expected width of the content box, without paddings or margins.
    float content;
  } cases[] = {
      {"display: inline-block; width: 50%; margin-left: 30px", 400.0f, 200},
      {"display: inline-block; width: 50%; box-sizing: border-box; padding-left: 10px; padding-right: 10px", 400.0f,
       180},
      // min(max-content, max(min-content, 200 - paddings - margin))
      {"display: inline-block; padding-left: 10px; padding-right: 10px; margin-left: 10px", 200.0f, 170},
      {"display: inline-block; padding-left: 10px", std::nullopt, 300},
      {"display: inline-block; width: 80px", 400.0f, 80},
  };
  for (auto c : cases) {
    styles[3] = css(c.style);
    std::vector<InlineWord> words;
    bool pending = false;
    core_layout::layout_state().inline_avail = c.avail;
    LayoutBox ib = inl(3, "span", {txt(4, "aaaaaaaaaa bbbbbbbbb ccccccccc")});
    B::collect_words(ib, {styles, m}, {1, 16}, {words, pending});
    EXPECT_EQ(core_layout::layout_state().inline_avail, c.avail);  // restored
    // Layout state is shared between tests, so the width is cleared before the first ASSERT, which
    // could leave the test early.
    core_layout::layout_state().inline_avail.reset();
    ASSERT_EQ(words.size(), 1u) << c.style;
    ASSERT_TRUE(words[0].atomic);
    EXPECT_FLOAT_EQ(words[0].atomic.box().rect.width, c.content) << c.style;
    // The span is laid out as a block box inside its word.
    EXPECT_EQ(words[0].atomic.box().box_type, BoxType::Block);
    // A content width forced during the nested layout must not remain for the next box.
    EXPECT_FALSE(core_layout::layout_state().force_content_width.has_value());
  }
}

// An inline block takes its baseline from its text, unless it hides overflow or has no content;
// then it sits on the line with its bottom edge.
TEST(InlineWords, AtomicBaselines) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  styles[3] = css("display: inline-block; overflow: hidden");
  styles[5] = css("display: inline-block");
  styles[7] = css("display: inline-block; height: 40px; padding-top: 3px; margin-top: 2px");
  // Uses EXPECT and a fallback word because a fatal gtest assertion cannot be used in a function
  // that returns a value.
  auto one = [&](LayoutBox b) {
    std::vector<InlineWord> words;
    bool pending = false;
    B::collect_words(b, {styles, m}, {1, 16}, {words, pending});
    EXPECT_EQ(words.size(), 1u);
    return words.empty() ? InlineWord{} : words[0];
  };
  InlineWord hidden = one(inl(3, "span", {txt(4, "x")}));
  EXPECT_FALSE(hidden.baseline.has_value());
  EXPECT_TRUE(hidden.baseline_at_bottom);
  InlineWord empty = one(inl(5, "span"));
  EXPECT_TRUE(empty.baseline_at_bottom);
  InlineWord text = one(inl(5, "span", {txt(6, "x")}));
  EXPECT_FALSE(text.baseline_at_bottom);
  ASSERT_TRUE(text.baseline.has_value());
  // A button without line content: one line centred in its 40px content box.
  InlineWord button = one(inl(7, "button"));
  ASSERT_TRUE(button.baseline.has_value());
  // Counted from the top of the margin box: margin 2, padding 3, half of the 24 px left over by a
  // 16 px line, and the ascent 12.8, together 29.8.
  EXPECT_FLOAT_EQ(*button.baseline, 2 + 3 + (40 - 16) * 0.5f + 12.8f);
}

// The 200 x 100 image keeps its 2:1 ratio when a limit changes one side, so max-height 20 gives 40
// x 20. An explicit height is kept while the width is limited, giving 100 x 100. A percentage
// limit has no effect until an available width is known; with 300 it gives 150 x 75.
TEST(InlineWords, ImageWordLimits) {
  StyleMap styles;
  styles[1] = css("");
  struct Case {
    const char* style;
    bool avail;
    float w, h;
  } cases[] = {
      {"max-width: 100px", true, 100, 50},
      {"max-width: 100px; height: 100px", true, 100, 100},
      {"max-width: 50%", false, 200, 100},
      {"max-width: 50%", true, 150, 75},
      {"max-height: 20px", true, 40, 20},
      {"min-width: 300px", true, 300, 150},
  };
  for (auto c : cases) {
    styles[3] = css(c.style);
    LayoutBox img = inl(3, "img");
    img.natural_size = std::make_pair(200.0f, 100.0f);
    std::vector<InlineWord> words;
    bool pending = false;
    if (c.avail) core_layout::layout_state().inline_avail = 300.0f;
    B::collect_words(img, {styles, core_layout::ApproxMeasurer{}}, {1, 16}, {words, pending});
    core_layout::layout_state().inline_avail.reset();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_FLOAT_EQ(words[0].content_size.first, c.w) << c.style;
    EXPECT_FLOAT_EQ(words[0].content_size.second, c.h) << c.style;
    EXPECT_TRUE(words[0].is_img);
  }
}

// No available width is set here, and the 50% margin comes out as half of the font size 16, which
// is 8; an auto margin counts as 0. The left inset joins padding 4 and border 2, and the word's
// width covers image, margin and inset: 20 + 8 + 6 = 34.
TEST(InlineWords, ImageMarginsInPercentOfFontSizeAndInsets) {
  StyleMap styles;
  styles[1] = css("");
  styles[3] = css("margin-left: 50%; margin-right: auto; padding-left: 4px; border-left-style: solid; "
                  "border-left-width: 2px; float: right");
  LayoutBox img = inl(3, "img");
  img.natural_size = std::make_pair(20.0f, 10.0f);
  img.replaced = "alt";
  auto w = words_of({img}, styles, core_layout::ApproxMeasurer{});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_FLOAT_EQ(w[0].margins[0], 8);
  EXPECT_FLOAT_EQ(w[0].margins[1], 0);
  EXPECT_FLOAT_EQ(w[0].insets[0], 6);
  EXPECT_FLOAT_EQ(w[0].width, 20 + 8 + 6);
  EXPECT_EQ(w[0].float_side, 1);
  ASSERT_TRUE(w[0].image.has_value());
  EXPECT_EQ(**w[0].image, "alt");
}

// An absolutely positioned span adds no word, while an absolutely positioned image leaves an
// atomic word as a placeholder. That word must have no width and no height, or the image would
// push the text aside despite being out of flow.
TEST(InlineWords, PositionedChildrenInsideInlineContent) {
  FixedMeasurer m(10);
  StyleMap styles;
  styles[1] = css("");
  styles[3] = css("position: absolute");
  styles[5] = css("position: absolute; width: 30px");
  LayoutBox img = inl(5, "img");
  img.natural_size = std::make_pair(30.0f, 30.0f);
  LayoutBox span = inl(6, "span", {txt(2, "a"), inl(3, "span", {txt(4, "b")}), std::move(img)});
  styles[6] = css("");
  core_layout::layout_state().inline_avail = 300.0f;
  auto w = words_of({span}, styles, m);
  core_layout::layout_state().inline_avail.reset();
  ASSERT_EQ(w.size(), 2u);  // "a" and the image placeholder; the span gives nothing
  EXPECT_EQ(w[0].text, "a");
  ASSERT_TRUE(w[1].atomic);
  EXPECT_FLOAT_EQ(w[1].width, 0);
  EXPECT_FLOAT_EQ(w[1].atomic.margin_box_height(), 0);
}

}  // namespace

// A page of plain words holds one InlineWord per word while its lines are
// built: the atomic box is held apart, so a text word costs no box's worth of
// memory (688 bytes a word when the box was held in place), and a copy of an
// atomic word shares its box until one of them writes to it.
TEST(InlineWords, TextWordsHoldNoBoxInPlace) {
  EXPECT_LT(sizeof(InlineWord), sizeof(core_layout::LayoutBox));
  InlineWord a;
  // The second argument is the margin box height that the word reports later.
  a.atomic.emplace(core_layout::LayoutBox(core_layout::BoxType::Block), 7.0f);
  a.atomic.mutable_box().rect.width = 3.0f;
  InlineWord b = a;
  // The box is still shared with a at this point, so this write has to detach b's copy first; a
  // must keep 3.
  b.atomic.mutable_box().rect.width = 5.0f;
  EXPECT_FLOAT_EQ(a.atomic.box().rect.width, 3.0f);
  EXPECT_FLOAT_EQ(b.atomic.margin_box_height(), 7.0f);
  InlineWord c;
  c = b;
  // A word without text still counts as content when it holds an atomic box.
  EXPECT_TRUE(c.is_content());
  // Dropping the box from one word must leave it in place for the others that share it.
  c.atomic.reset();
  EXPECT_FALSE(c.atomic);
  EXPECT_TRUE(b.atomic);
}
