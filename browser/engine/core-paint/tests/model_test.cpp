// The display list model: radii, colours, items and their canonical text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "paint_test_util.h"

using namespace core_paint;
using namespace paint_test;

// One corner value 0.1 off makes the radii non-uniform, while a gap below the tolerance does not.
TEST(Radii, UniformCircular) {
  EXPECT_EQ(Radii::all(8).uniform_circular(), 8.0f);
  Radii r = Radii::all(8);
  r.c[2].y = 8.1f;
  EXPECT_FALSE(r.uniform_circular().has_value());
  // Floats just above 8 are 2^-20 apart, so this literal is stored as about 8.00000095, still
  // inside the tolerance. The expected result is exactly 8.0f, so the slightly larger corner value
  // must not be returned.
  r.c[2].y = 8.0000005f;  // within 1e-6
  EXPECT_EQ(r.uniform_circular(), 8.0f);
  // Comparisons with NaN are false, so a check that only looks for a difference above the
  // tolerance would let NaN through. It must be refused in a single corner and also when all
  // corners hold it.
  r.c[3].x = NAN;
  EXPECT_FALSE(r.uniform_circular().has_value());
  EXPECT_FALSE(Radii::all(NAN).uniform_circular().has_value());
  // Square corners count as uniform with radius 0, which is different from having no uniform
  // radius.
  EXPECT_EQ(Radii{}.uniform_circular(), 0.0f);
}

TEST(Color, PackedWord) {
  // Equal colour channels show only that alpha sits in the top byte. The next check fixes the
  // rest: 0x80332211 unpacks to alpha 0x80, blue 0x33, green 0x22 and red 0x11.
  EXPECT_EQ((Color{0x11, 0x11, 0x11, 0xFF}).packed(), 0xFF111111u);
  EXPECT_EQ(Color::from_packed(0x80332211u), (Color{0x11, 0x22, 0x33, 0x80}));
}

TEST(FontFamily, Text) {
  EXPECT_EQ(FontFamily{}.text(), "Sans");
  EXPECT_EQ((FontFamily{FontFamily::Kind::Mono, 0}).text(), "Mono");
  EXPECT_EQ(FontFamily::custom(2).text(), "Custom(2)");
}

TEST(DisplayList, PushAndChildren) {
  DisplayList list;
  list.push(solid(0, 0, 1, 1, RED));
  list.push(Filtered{{solid(0, 0, 1, 1, RED)}, {}});
  ASSERT_EQ(list.items.size(), 2u);
  // The kind numbers are pinned here: 0 for SolidRect, 9 for Filtered and 18 for Masked, so
  // renumbering the kinds fails this test.
  EXPECT_EQ(list.items[0].kind(), 0u);
  EXPECT_EQ(list.items[1].kind(), 9u);
  // An item that cannot hold others gives a null pointer, not an empty list, so callers must test
  // the pointer first.
  EXPECT_EQ(list.items[0].children(), nullptr);
  ASSERT_NE(list.items[1].children(), nullptr);
  EXPECT_EQ(list.items[1].children()->size(), 1u);
  EXPECT_EQ(DisplayItem(Masked{}).kind(), 18u);
}

TEST(DisplayList, DeepCopySharesImagePixels) {
  const ImagePixels img = pixels({1, 2, 3, 4});
  const DisplayItem a = Transformed{{Image{rect(0, 0, 1, 1), 1, 1, img, {}}}, {}};
  DisplayItem b = a;
  // The nested list is copied by value, so growing it in b must leave a with one item. The pixel
  // buffer is shared instead, and both copies point at the same bytes.
  std::get<Transformed>(b.v).list.push_back(solid(0, 0, 1, 1, RED));
  EXPECT_EQ(std::get<Transformed>(a.v).list.size(), 1u);
  EXPECT_EQ(std::get<Image>(std::get<Transformed>(b.v).list[0].v).rgba.get(), img.get());
}

TEST(TextForm, DeterministicAndDistinguishing) {
  const Stops s1{{0, RED}, {1, BLUE}};
  Stops s2 = s1;
  // Only the green channel of the last stop changes, from 0 to 1, and the printed lists must
  // already differ.
  s2[1].color.g = 1;
  const ItemList a{LinearGradient{rect(0, 0, 10, 10), 90, s1, {}}};
  const ItemList b{LinearGradient{rect(0, 0, 10, 10), 90, s2, {}}};
  EXPECT_EQ(list_text(a), list_text(ItemList(a)));
  EXPECT_NE(list_text(a), list_text(b));
  EXPECT_EQ(item_text(solid(1, 2, 3, 4, Color{5, 6, 7, 8})),
            "SolidRect{rect:(1,2,3,4),color:(5,6,7,8)}");

  // Every item kind, and changes of single fields, print differently.
  Text t;
  t.rect = rect(0, 0, 10, 10);
  t.text = "a\"b";
  Text t2 = t;
  t2.deco_color = BLACK;
  Text t3 = t;
  // t3 holds a backslash before the quote where t holds the quote alone, so the printer must keep
  // the two apart.
  t3.text = "a\\\"b";
  Text t4 = t;
  t4.fill = TextFill{TextFill::Linear{rect(0, 0, 1, 1), 45, s1}};
  BoxShadow sh{rect(0, 0, 1, 1), BLACK, {}, 2, false, std::nullopt};
  BoxShadow sh2 = sh;
  sh2.knockout = Knockout{rect(0, 0, 1, 1), {}};
  // Near twins differ in one detail: the BgImage pair in the last pixel byte, the Clipped pair in
  // an absent against an empty point list, and the shadows in the knockout.
  const std::vector<DisplayItem> all{
      solid(0, 0, 1, 1, RED),
      RoundRect{rect(0, 0, 1, 1), RED, Radii::all(2)},
      RoundRing{rect(0, 0, 1, 1), Radii::all(2), 1, RED},
      sh,
      sh2,
      LinearGradient{rect(0, 0, 1, 1), 0, s1, {}},
      RadialGradient{rect(0, 0, 1, 1), s1, {}, {0.5f, 0.5f}, {0.5f, 0.5f}},
      BgImage{rect(0, 0, 1, 1), 1, 1, pixels({1, 2, 3, 4}), {}, 1, 1, 0, 0, true, false},
      BgImage{rect(0, 0, 1, 1), 1, 1, pixels({1, 2, 3, 5}), {}, 1, 1, 0, 0, true, false},
      ConicGradient{rect(0, 0, 1, 1), 0, s1, {}, {0.5f, 0.5f}},
      Transformed{{solid(0, 0, 1, 1, RED)}, {1, 0, 0, 1, 0, 0}},
      Transformed{{solid(0, 0, 1, 1, RED)}, {1, 0, 0, 1, 0, 1}},
      Filtered{{}, {FilterOp::of(FilterOp::Kind::Blur, 1)}},
      Filtered{{}, {FilterOp::drop_shadow(1, 2, 3, BLACK)}},
      BackdropFilter{rect(0, 0, 1, 1), {FilterOp::of(FilterOp::Kind::Sepia, 1)}, {}},
      Blended{{}, BlendMode::Screen},
      Blended{{}, BlendMode::Multiply},
      Clipped{{}, rect(0, 0, 1, 1), {}, std::nullopt},
      Clipped{{}, rect(0, 0, 1, 1), {}, std::vector<Point>{}},
      Polygon{{{0, 0}, {1, 1}}, RED},
      Border{rect(0, 0, 1, 1), RED, 1},
      t,
      t2,
      t3,
      t4,
      Image{rect(0, 0, 1, 1), 1, 1, pixels({1, 2, 3, 4}), {}},
      Transformed3D{{}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      Masked{{}, rect(0, 0, 1, 1), MaskGradient{MaskGradient::Radial{s1}}},
      Masked{{}, rect(0, 0, 1, 1), MaskGradient{MaskGradient::Linear{0, s1}}},
      solid(0, 0, 1, 1, RED),  // duplicate of the first: must print equally
  };
  std::set<std::string> texts;
  for (const DisplayItem& item : all) texts.insert(item_text(item));
  // With 30 entries and one deliberate duplicate, 29 distinct texts must remain. A new entry that
  // prints like an existing one breaks the count.
  EXPECT_EQ(texts.size(), all.size() - 1);
  // Negative zero compares equal to zero as a float, yet it must print differently, so the text is
  // stricter than ==.
  EXPECT_NE(item_text(solid(0, 0, 1, 1, RED)), item_text(solid(-0.0f, 0, 1, 1, RED)));
}

TEST(ShadowDebug, LineAndSwitch) {
  const std::string line = shadow_debug_line(std::string("div"), 2, 3.5f, 4, -1, rect(1, 2, 3, 4),
                                             rect(0, 0, 10, 20), Color{0, 0, 0, 128});
  EXPECT_EQ(line,
            "[shadow] tag=Some(\"div\") off=(2,3.5) blur=4 spread=-1 rect=(1, 2, 3, 4) "
            "bb=(0, 0, 10, 20) col=(0, 0, 0, 128)");
  // The prefix is 18 characters long including the space after None, and an absent tag prints
  // without quotes or Some.
  EXPECT_EQ(shadow_debug_line(std::nullopt, 0, 0, 0, 0, {}, {}, {}).substr(0, 18), "[shadow] tag=None ");
  ::unsetenv("TOLVAR_SHADOW_DEBUG");
  testing::internal::CaptureStderr();
  shadow_debug(std::nullopt, 0, 0, 0, 0, {}, {}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ::setenv("TOLVAR_SHADOW_DEBUG", "1", 1);
  // The variable is set after a silent call in the same process, so the switch has to be read
  // again on a later call and not remembered from the first.
  testing::internal::CaptureStderr();
  shadow_debug(std::nullopt, 0, 0, 0, 0, {}, {}, {});
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("TOLVAR_SHADOW_DEBUG");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(err.rfind("[shadow] tag=None", 0), 0u);
  EXPECT_EQ(err.back(), '\n');
}
