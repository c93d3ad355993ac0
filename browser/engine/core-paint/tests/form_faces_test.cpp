// Form-control faces and replaced content.
#include <gtest/gtest.h>

#include "builder_test_util.h"

using namespace builder_test;
using namespace core_paint;

namespace {

LayoutBox control(const std::string& descriptor, float x, float y, float w, float h, bool replaced = true) {
  LayoutBox b = element(1, x, y, w, h, {}, "input");
  b.replaced = descriptor;
  // With replaced false the descriptor is still set but no natural size is, which is how the
  // calendar, clock, summary and row faces are painted below.
  if (replaced) b.natural_size = std::pair<float, float>{w, h};
  return b;
}

ItemList paint_control(const LayoutBox& b, Props props = {}) {
  // The properties are stored under 1, the same number control gives its box; under a different
  // number they would not reach it.
  StyleSet s;
  s.set(1, props);
  return paint(b, s);
}

core_layout::Image image(std::uint32_t w, std::uint32_t h) {
  core_layout::Image img;
  img.width = w;
  img.height = h;
  // Four bytes per pixel, each 200. The size_t cast comes first so that the product is not
  // computed in 32 bits.
  img.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(w) * h * 4, 200);
  return img;
}

}  // namespace

TEST(FormFaces, Checkbox) {
  // The literal is split because a hex escape takes in as many hex digits as follow: "\x01ctl"
  // would read the c as part of the escape.
  ItemList items = paint_control(control("\x01" "ctlc1d", 0, 0, 13, 13));
  ASSERT_EQ(shape(items), "RoundRect Polygon");
  EXPECT_EQ(get<RoundRect>(items[0]).color, rgb(0xd1d1d1));
  EXPECT_EQ(get<Polygon>(items[1]).color, rgb(0xefefef));
  EXPECT_EQ(get<Polygon>(items[1]).points.size(), 6u);
  items = paint_control(control("\x01" "ctlc0", 0, 0, 13, 13));
  ASSERT_EQ(shape(items), "RoundRect RoundRect RoundRect");
  EXPECT_EQ(get<RoundRect>(items[1]).color, rgb(0x767676));
  // A descriptor that stops after "ctl" still paints, with the same shape as the unchecked box.
  items = paint_control(control("\x01" "ctl", 0, 0, 13, 13));
  EXPECT_EQ(shape(items), "RoundRect RoundRect RoundRect");
}

TEST(FormFaces, Radio) {
  ItemList items = paint_control(control("\x01" "ctlr1", 0, 0, 16, 16));
  ASSERT_EQ(shape(items), "RoundRect RoundRect RoundRect");
  EXPECT_EQ(get<RoundRect>(items[0]).color, rgb(0x0075ff));
  EXPECT_EQ(get<RoundRect>(items[1]).color, rgb(0xffffff));
  EXPECT_EQ(get<RoundRect>(items[2]).color, rgb(0x0075ff));
  // A radius of 8 is half of 16, which makes the square a full circle.
  EXPECT_EQ(get<RoundRect>(items[0]).radius, Radii::all(8));
  EXPECT_EQ(get<RoundRect>(items[2]).rect, (Rect{2, 2, 12, 12}));
  items = paint_control(control("\x01" "ctlr0", 0, 0, 16, 16));
  ASSERT_EQ(shape(items), "RoundRect RoundRect");
  EXPECT_EQ(get<RoundRect>(items[0]).color, rgb(0x999999));
}

TEST(FormFaces, RangeProgressMeter) {
  // The track is 8 high and centred: (16 - 8) / 2 = 4. The fill is half of 100, and the thumb
  // travels only over the width it does not cover itself: 10 + 0.5 * (100 - 16) = 52.
  ItemList items = paint_control(control("\x01" "rng0.5000", 10, 0, 100, 16));
  ASSERT_EQ(shape(items), "RoundRect RoundRect RoundRect");
  EXPECT_EQ(get<RoundRect>(items[0]).rect, (Rect{10, 4, 100, 8}));
  EXPECT_EQ(get<RoundRect>(items[1]).rect, (Rect{10, 4, 50, 8}));
  EXPECT_EQ(get<RoundRect>(items[2]).rect, (Rect{52, 0, 16, 16}));

  // A negative value does not give an empty bar but a fixed piece, here 25 in and 40 wide on a box
  // of 100.
  items = paint_control(control("\x01" "prg-1.0000", 0, 0, 100, 16));
  ASSERT_EQ(shape(items), "RoundRect RoundRect");
  EXPECT_EQ(get<RoundRect>(items[1]).rect, (Rect{25, 4, 40, 8}));

  // The value 1.5 is capped at full: the fill is 98, the box less one pixel on each side, and not
  // half as much again.
  items = paint_control(control("\x01" "mtrr1.5", 0, 0, 100, 16));
  ASSERT_EQ(shape(items), "RoundRect RoundRect RoundRect");
  EXPECT_EQ(get<RoundRect>(items[2]).rect.width, 98);
  EXPECT_EQ(get<RoundRect>(items[2]).color, rgb(0xd83b01));
  items = paint_control(control("\x01" "mtrgx", 0, 0, 100, 16));
  EXPECT_EQ(shape(items), "RoundRect RoundRect");  // value 0: no fill

  // An unreadable range value counts as an unknown descriptor: placeholder.
  items = paint_control(control("\x01" "rngabc", 0, 0, 100, 16));
  EXPECT_EQ(shape(items), "SolidRect Border Text");
}

TEST(FormFaces, ColourAndFile) {
  // The swatch is inset by 6 at the sides and 7 at top and bottom, as the 50 x 27 box below shows:
  // 50 - 12 = 38 and 27 - 14 = 13. A height of 10 leaves nothing, so the third item is missing.
  EXPECT_EQ(shape(paint_control(control("\x01" "col#ff0000", 0, 0, 20, 10))), "SolidRect SolidRect");
  ItemList items = paint_control(control("\x01" "col#ff0000", 0, 0, 50, 27));
  ASSERT_EQ(shape(items), "SolidRect SolidRect SolidRect");
  EXPECT_EQ(get<SolidRect>(items[2]).rect, (Rect{6, 7, 38, 13}));
  EXPECT_EQ(get<SolidRect>(items[2]).color, rgb(0xff0000));
  // An unreadable colour keeps the swatch item but makes it transparent, so the item count does
  // not change.
  items = paint_control(control("\x01" "colbad", 0, 0, 50, 27));
  EXPECT_EQ(get<SolidRect>(items[2]).color, (Color{0, 0, 0, 0}));
  items = paint_control(control("\x01" "fil", 0, 0, 253, 21));
  ASSERT_EQ(shape(items), "RoundRect RoundRect Text Text");
  EXPECT_EQ(get<Text>(items[2]).text, "Choose File");
  EXPECT_EQ(get<Text>(items[3]).rect.x, 92);
}

TEST(FormFaces, Icons) {
  StyleSet s;
  LayoutBox select = element(1, 0, 0, 100, 20, {}, "select");
  EXPECT_EQ(paint(select, s).size(), 26u);
  // The keyword is matched regardless of case, and it removes the whole icon.
  s.set(1, {{"appearance", "NONE"}});
  EXPECT_EQ(paint(select, s).size(), 0u);
  select.replaced = std::string("\x01listbox");
  // Uses a fresh StyleSet because s now hides the icon by itself; with s this check would pass
  // whatever the descriptor did.
  EXPECT_EQ(paint(select, StyleSet{}).size(), 0u);
  EXPECT_EQ(paint_control(control("\x01" "cal", 0, 0, 100, 20, false)).size(), 8u);
  EXPECT_EQ(paint_control(control("\x01" "clk", 0, 0, 100, 20, false)).size(), 42u);
  ItemList tri = paint_control(control("\x01" "summ1", 20, 0, 100, 20, false));
  ASSERT_EQ(tri.size(), 15u);
  EXPECT_FLOAT_EQ(get<SolidRect>(tri[0]).rect.width, 9.0f);  // open: rows from 9 px wide
  tri = paint_control(control("\x01" "summ0", 20, 0, 100, 20, false), {{"list-style", "none"}});
  EXPECT_TRUE(tri.empty());
  ItemList row = paint_control(control("\x01" "selrow", 0, 0, 100, 20, false));
  ASSERT_EQ(shape(row), "SolidRect");
  EXPECT_EQ(get<SolidRect>(row[0]).color, rgb(0xcecece));
}

TEST(ReplacedContent, ObjectFit) {
  LayoutBox img = control("alt", 0, 0, 200, 100);
  // The pixels are 100 x 100 although control set a natural size of 200 x 100. The rectangles
  // below follow the pixels.
  img.image = image(100, 100);
  img.children.push_back(text_run(2, 0, 0, 10, 10, "child"));
  // Cover takes the larger scale, 200 / 100 = 2, so the image is 200 x 200 and starts at (100 -
  // 200) / 2 = -50. It overflows the box, hence the clip.
  ItemList items = paint_control(img, {{"object-fit", "cover"}});
  ASSERT_EQ(shape(items), "Clipped[Image] Text");
  EXPECT_EQ(get<Image>(get<Clipped>(items[0]).list[0]).rect, (Rect{0, -50, 200, 200}));
  // Contain takes the smaller scale, 1, and centres: (200 - 100) / 2 = 50. The percentage radius
  // is measured on the box, not the fitted image: 10% of 200 and of 100.
  items = paint_control(img, {{"object-fit", "contain"}, {"border-radius", "10%"}});
  ASSERT_EQ(shape(items), "Image Text");
  EXPECT_EQ(get<Image>(items[0]).rect, (Rect{50, 0, 100, 100}));
  EXPECT_EQ(get<Image>(items[0]).radius.c[0], (Point{20, 10}));
  items = paint_control(img, {{"object-fit", "scale-down"}});
  EXPECT_EQ(get<Image>(items[0]).rect, (Rect{50, 0, 100, 100}));
  items = paint_control(img, {{"object-fit", "none"}});
  EXPECT_EQ(get<Image>(get<Clipped>(items[0]).list[0]).rect, (Rect{50, 0, 100, 100}));
  items = paint_control(img);
  EXPECT_EQ(get<Image>(items[0]).rect, (Rect{0, 0, 200, 100}));
}

TEST(ReplacedContent, Placeholders) {
  LayoutBox broken = control("", 0, 0, 40, 40);
  // Leaves the box without a string, which differs from a blank one: no string gives a 16 x 16
  // frame, blank text paints nothing.
  broken.replaced.reset();
  broken.broken_image = true;
  ItemList items = paint_control(broken);
  ASSERT_EQ(shape(items), "Border");
  EXPECT_EQ(get<Border>(items[0]).rect, (Rect{0, 0, 16, 16}));
  broken.replaced = std::string("Logo");
  EXPECT_EQ(shape(paint_control(broken)), "Clipped[Text]");
  broken.replaced = std::string("  ");
  EXPECT_EQ(shape(paint_control(broken)), "");

  LayoutBox video = control("video", 0, 0, 300, 150);
  items = paint_control(video);
  ASSERT_EQ(shape(items), "SolidRect Border Text");
  EXPECT_EQ(get<Text>(items[2]).color, rgb(0x646464));
  EXPECT_EQ(get<Text>(items[2]).size, 11);
  // A box only 10 high keeps its background and frame but loses the label, whose text size is 11.
  LayoutBox small = control("alt text", 0, 0, 300, 10);
  EXPECT_EQ(shape(paint_control(small)), "SolidRect Border");
}
