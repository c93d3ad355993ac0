// List marker texts and the painting of list markers.
#include <gtest/gtest.h>

#include "builder_test_util.h"
#include "core_css/counter_style.h"
#include "core_paint/markers.h"

using namespace builder_test;
using namespace core_paint;

TEST(Markers, Table) {
  struct Case {
    const char* style;
    std::uint64_t value;
    const char* want;  // nullptr: none
  };
  const Case cases[] = {
      {"decimal", 0, nullptr},
      {"decimal", 7, "7."},
      {"decimal-leading-zero", 7, "07."},
      {"decimal-leading-zero", 123, "123."},
      {"lower-alpha", 28, "ab."},
      {"lower-latin", 1, "a."},
      {"upper-latin", 703, "AAA."},
      {"upper-alpha", 52, "AZ."},
      {"lower-roman", 1994, "mcmxciv."},
      {"upper-roman", 3999, "MMMCMXCIX."},
      {"upper-roman", 4000, "4000."},
      {"Decimal", 3, nullptr},
      {"disc", 3, nullptr},
  };
  core_css::cascade::set_counter_styles({});
  for (const Case& c : cases) {
    const auto got = format_list_marker(c.value, c.style);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.style;
    } else {
      EXPECT_EQ(got, std::optional<std::string>(c.want)) << c.style;
    }
  }
  EXPECT_EQ(alpha_marker(702, false), "zz");
  EXPECT_EQ(alpha_marker(53, false), "ba");
  EXPECT_EQ(alpha_marker(UINT64_MAX, false).size(), 14u);
  EXPECT_EQ(roman_marker(0, false), "");
}

TEST(Markers, CounterStyleRules) {
  core_css::cascade::CounterStyleMap rules;
  core_css::cascade::CounterStyle st;
  st.system = "cyclic";
  st.symbols = {"*"};
  st.suffix = " ";
  rules["stars"] = st;
  core_css::cascade::set_counter_styles(rules);
  EXPECT_EQ(format_list_marker(2, "stars"), std::optional<std::string>("* "));
  core_css::cascade::set_counter_styles({});
}

TEST(MarkerPaint, TextAndBullets) {
  StyleSet s;
  s.set(1, {{"list-style-type", "lower-roman"}});
  LayoutBox li = element(1, 100, 10, 200, 20, {}, "li");
  li.list_number = 3;
  ItemList items = paint(li, s);
  ASSERT_EQ(shape(items), "Text");
  const auto& t = get<Text>(items[0]);
  EXPECT_EQ(t.text, "iii.");
  // "iii." and the space after it end at the item's left edge: 3 x 0.28 em,
  // 0.28 em for the full stop and 0.28 em for the space.
  EXPECT_FLOAT_EQ(t.rect.width, 4 * 0.28f * 16);
  EXPECT_FLOAT_EQ(t.rect.x, 100 - 5 * 0.28f * 16);
  EXPECT_FLOAT_EQ(t.rect.height, 16 * 1.2f);

  // A bullet's centre lies 5.5 px + half an em left of the item's edge.
  s.set(1, {{"list-style-type", "square"}});
  items = paint(li, s);
  ASSERT_EQ(shape(items), "SolidRect");
  EXPECT_EQ(get<SolidRect>(items[0]).rect, (Rect{100 - 13.5f - 2.8f, 18, 5.6f, 5.6f}));

  s.set(1, {{"list-style-type", "circle"}});
  items = paint(li, s);
  ASSERT_EQ(shape(items), "RoundRing");
  EXPECT_EQ(get<RoundRing>(items[0]).inset, 1);

  StyleSet none;
  items = paint(li, none);  // no style: disc in the inherited colour
  ASSERT_EQ(shape(items), "RoundRect");
  EXPECT_EQ(get<RoundRect>(items[0]).radius, Radii::all(2.8f));

  s.set(1, {{"list-style-type", "none"}});
  EXPECT_EQ(shape(paint(li, s)), "");
}

TEST(MarkerPaint, MarkerStyleAndContent) {
  const std::uint64_t key = 1 + 0x700000000000ull;
  StyleSet s;
  s.set(1, {{"list-style-type", "decimal"}});
  s.set(key, {{"color", "red"}, {"font-weight", "700"}});
  LayoutBox li = element(1, 100, 10, 200, 20, {}, "li");
  li.list_number = 2;
  ItemList items = paint(li, s);
  ASSERT_EQ(shape(items), "Text");
  EXPECT_EQ(get<Text>(items[0]).color, rgb(0xff0000));
  EXPECT_TRUE(get<Text>(items[0]).bold);

  s.set(key, {{"content", "\"Step \" counter(item) ')'"}, {"font-weight", "500"}});
  items = paint(li, s);
  ASSERT_EQ(shape(items), "Text");
  EXPECT_EQ(get<Text>(items[0]).text, "Step 2)");
  EXPECT_FALSE(get<Text>(items[0]).bold);

  s.set(key, {{"content", "counter(list-item, upper-roman) \". \""}});
  EXPECT_EQ(get<Text>(paint(li, s)[0]).text, "II. ");
  s.set(key, {{"content", "\"\""}});
  EXPECT_EQ(shape(paint(li, s)), "");
  s.set(key, {{"content", "normal"}});
  EXPECT_EQ(get<Text>(paint(li, s)[0]).text, "2.");
  s.set(key, {{"content", "\"open"}});
  EXPECT_EQ(shape(paint(li, s)), "");
  s.set(key, {{"content", "\"a\" counter(x"}});
  EXPECT_EQ(get<Text>(paint(li, s)[0]).text, "a");
}

// An outside marker stays outside the item's border box whatever the item's
// left padding and border (an icon in the padding stays clear; chromium: a
// disc 12 to 16 px left of the border box for padding 0, 30 px or a 10 px
// border),
// and a line's inline box with a background, whose piece is listed before the
// line's first word, does not move it onto the line.
TEST(MarkerPaint, OutsideMarkersEndAtTheBorderBoxEdge) {
  StyleSet s;
  s.set(1, {{"list-style-type", "disc"}});
  s.set(2, {{"background-color", "#ddd"}});
  LayoutBox li = element(1, 130, 10, 200, 20, {}, "li");
  edges(li.padding, 0, 0, 0, 30);
  ItemList items = paint(li, s);
  ASSERT_EQ(shape(items), "RoundRect");
  EXPECT_FLOAT_EQ(get<RoundRect>(items[0]).rect.x, 100 - 13.5f - 2.8f);

  s.set(1, {{"list-style-type", "decimal"}});
  li.list_number = 7;
  items = paint(li, s);
  ASSERT_EQ(shape(items), "Text");
  EXPECT_FLOAT_EQ(get<Text>(items[0]).rect.x, 100 - (0.55f + 0.28f + 0.28f) * 16);

  // "text then <code>code</code>": the code's background piece comes first.
  LayoutBox code_piece = text_run(2, 190, 10, 40, 16, "");
  code_piece.fragment = true;
  LayoutBox word = text_run(1, 130, 10, 30, 16, "text");
  word.fragment = true;
  LayoutBox item = element(1, 130, 10, 200, 20, {code_piece, word}, "li");
  item.list_number = 7;
  items = paint(item, s);
  ASSERT_FALSE(items.empty());
  ASSERT_TRUE(std::holds_alternative<Text>(items[0].v));
  EXPECT_FLOAT_EQ(get<Text>(items[0]).rect.x, 130 - (0.55f + 0.28f + 0.28f) * 16);
}
