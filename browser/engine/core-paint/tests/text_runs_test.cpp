// Text runs: decoration values, letter spacing, fonts and text shadows.
#include <gtest/gtest.h>

#include "builder_test_util.h"

using namespace builder_test;
using namespace core_paint;

namespace {

// Paints one text run alone, with node 2 carrying the given properties, and returns its main text
// item. The parent context is fixed: colour 0x111111, font size 20 and the chosen underline flag,
// so em values in these tests resolve against 20. The last item is taken because shadow copies are
// painted before the text they belong to.
Text run_with(Props props, bool parent_underline = false) {
  StyleSet s;
  s.set(2, props);
  LayoutBox run = text_run(2, 5, 6, 50, 20, "  hello ");
  core_paint::DisplayList out;
  paint_styled(run, PaintContext{s.map, Inherited{0xff111111u, parent_underline, 20.0f}}, out);
  EXPECT_FALSE(out.items.empty());
  return std::get<Text>(out.items.back().v);
}

}  // namespace

TEST(TextRuns, MainItem) {
  const Text t = run_with({{"color", "blue"}});
  EXPECT_EQ(t.rect, (Rect{5, 6, 50, 20}));
  // The spaces at both ends reach the item unchanged; only a run that is nothing but white space
  // is dropped, as the last check shows.
  EXPECT_EQ(t.text, "  hello ");
  EXPECT_EQ(t.color, rgb(0x0000ff));
  EXPECT_EQ(t.size, 20);
  EXPECT_EQ(t.family, (FontFamily{FontFamily::Kind::Sans, 0}));
  EXPECT_FALSE(t.fill.has_value());
  EXPECT_FALSE(t.deco_color.has_value());
  // Blank runs paint nothing.
  StyleSet s;
  EXPECT_EQ(shape(paint(text_run(2, 0, 0, 1, 1, " \n "), s)), "");
}

TEST(TextRuns, Decorations) {
  // With no property of its own, the run takes the underline from the inherited flag, and an
  // explicit "none" cancels it.
  EXPECT_TRUE(run_with({}, true).underline);
  EXPECT_FALSE(run_with({{"text-decoration", "none"}}, true).underline);
  Text t = run_with({{"text-decoration", "underline wavy red"}});
  EXPECT_TRUE(t.underline);
  // Line styles are stored as numbers: wavy is 4 here and dotted is 2 below.
  EXPECT_EQ(t.deco_style, 4);
  EXPECT_EQ(t.deco_color, rgb(0xff0000));
  // The longhand colour beats the one inside the shorthand, so blue replaces red.
  t = run_with({{"text-decoration", "underline wavy red"}, {"text-decoration-color", "blue"}});
  EXPECT_EQ(t.deco_color, rgb(0x0000ff));
  t = run_with({{"text-decoration-line", "line-through overline"}, {"text-decoration-style", "dotted"}});
  EXPECT_TRUE(t.strike);
  EXPECT_TRUE(t.overline);
  EXPECT_EQ(t.deco_style, 2);
  // "auto" and the unsupported keyword "thick" both leave the thickness unset, while 0.1em gives
  // 0.1 * 20 = 2.
  EXPECT_FALSE(run_with({{"text-decoration-thickness", "auto"}}).deco_thickness.has_value());
  EXPECT_EQ(run_with({{"text-decoration-thickness", "0.1em"}}).deco_thickness, 2.0f);
  EXPECT_FALSE(run_with({{"text-decoration-thickness", "thick"}}).deco_thickness.has_value());
  EXPECT_EQ(run_with({{"text-underline-offset", "3px"}}).deco_offset, 3.0f);
  // Unlike the thickness, an "auto" offset becomes a plain 0 and not an unset value.
  EXPECT_EQ(run_with({{"text-underline-offset", "auto"}}).deco_offset, 0.0f);
  // The underline flag passes to children; other decorations do not.
  StyleSet s;
  s.set(1, {{"text-decoration", "underline line-through"}});
  const ItemList items = paint(element(1, 0, 0, 10, 10, {text_run(3, 0, 0, 5, 5, "x")}), s);
  EXPECT_TRUE(get<Text>(items[0]).underline);
  EXPECT_FALSE(get<Text>(items[0]).strike);
}

TEST(TextRuns, LetterSpacingAndFont) {
  EXPECT_EQ(run_with({{"letter-spacing", "2px"}}).letter_spacing, 2);
  EXPECT_EQ(run_with({{"letter-spacing", "0.5em"}}).letter_spacing, 10);
  // A number without a unit counts as pixels, while "normal" and unknown words give 0. The 0.5em
  // above is 0.5 * 20 = 10.
  EXPECT_EQ(run_with({{"letter-spacing", "3"}}).letter_spacing, 3);
  EXPECT_EQ(run_with({{"letter-spacing", "normal"}}).letter_spacing, 0);
  EXPECT_EQ(run_with({{"letter-spacing", "wide"}}).letter_spacing, 0);
  const Text mono = run_with({{"font-family", "monospace"}});
  EXPECT_EQ(mono.family.kind, FontFamily::Kind::Mono);
  const Text bold = run_with({{"font-weight", "bold"}, {"font-style", "italic"}});
  EXPECT_TRUE(bold.bold);  // no bold face is registered: synthetic bold
  EXPECT_TRUE(bold.italic);
}

TEST(TextRuns, Shadows) {
  StyleSet s;
  // Without a colour the shadow takes the text's own. The offsets move the box from (5, 6) to (5 +
  // 1, 6 + 2) = (6, 8) and leave its size alone.
  s.set(2, {{"text-shadow", "1px 2px"}});
  LayoutBox run = text_run(2, 5, 6, 50, 20, "hi");
  ItemList items = paint(run, s);
  ASSERT_EQ(shape(items), "Text Text");
  EXPECT_EQ(get<Text>(items[0]).rect, (Rect{6, 8, 50, 20}));
  EXPECT_EQ(get<Text>(items[0]).color, rgb(0x111111));
  // The blurred shadow is wrapped in a filter. The second one has a single length where two
  // offsets are needed, so it adds no item.
  s.set(2, {{"text-shadow", "0 0 3px red, 2px red"}});
  items = paint(run, s);
  ASSERT_EQ(shape(items), "Filtered[Text] Text");
  const auto& f = get<Filtered>(items[0]);
  EXPECT_EQ(f.ops, (std::vector<FilterOp>{FilterOp::of(FilterOp::Kind::Blur, 3)}));
  EXPECT_EQ(get<Text>(f.list[0]).color, rgb(0xff0000));
  // Shadow copies carry no text fill.
  s.set(1, {{"background-image", "linear-gradient(red, blue)"}, {"background-clip", "text"}});
  s.set(2, {{"text-shadow", "1px 1px"}});
  items = paint(element(1, 0, 0, 100, 20, {run}), s);
  ASSERT_EQ(shape(items), "Text Text");
  EXPECT_FALSE(get<Text>(items[0]).fill.has_value());
  EXPECT_TRUE(get<Text>(items[1]).fill.has_value());
}

// The builder keeps the property values and the face of the last style it
// read while a list is built: runs of two alternating styles each keep their
// own colour and family, and a style changed in place (same address) between
// two builds is read anew.
TEST(TextRuns, StyleReadsDoNotOutliveTheirStyle) {
  StyleSet s;
  s.set(2, {{"color", "blue"}, {"font-family", "serif"}});
  s.set(3, {{"color", "red"}, {"font-family", "monospace"}, {"font-weight", "bold"}});
  std::vector<LayoutBox> runs;
  // Neighbouring runs use different styles, so a value kept from the previous run would show up as
  // a wrong colour, family or weight.
  for (int i = 0; i < 40; ++i) runs.push_back(text_run(i % 2 == 0 ? 2 : 3, 10.0f * i, 0, 10, 20, "word"));
  const LayoutBox root = element(1, 0, 0, 400, 20, std::move(runs));
  // Each call builds the whole list again from the current styles, which lets the two results be
  // compared across the edit.
  auto texts = [&] {
    std::vector<Text> out;
    for (const DisplayItem& item : build(root, s)) {
      if (const auto* t = std::get_if<Text>(&item.v)) out.push_back(*t);
    }
    return out;
  };
  const std::vector<Text> first = texts();
  ASSERT_EQ(first.size(), 40u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    const bool even = i % 2 == 0;
    EXPECT_EQ(first[i].color, even ? rgb(0x0000ff) : rgb(0xff0000)) << i;
    EXPECT_EQ(first[i].family.kind, even ? FontFamily::Kind::Serif : FontFamily::Kind::Mono) << i;
    EXPECT_EQ(first[i].bold, !even) << i;
  }
  // Editing the map entry in place keeps its address, so a cache keyed on the address alone would
  // still answer blue and serif. Style 3 is left alone and must stay red.
  s.map[2].props["color"] = "lime";
  s.map[2].props["font-family"] = "monospace";
  const std::vector<Text> second = texts();
  ASSERT_EQ(second.size(), 40u);
  EXPECT_EQ(second[0].color, rgb(0x00ff00));
  EXPECT_EQ(second[0].family.kind, FontFamily::Kind::Mono);
  EXPECT_EQ(second[1].color, rgb(0xff0000));
}
