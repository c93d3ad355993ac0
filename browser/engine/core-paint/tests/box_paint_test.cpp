// Box painting: children order, perspective, font size, thread-local state,
// box shadows, background layers and colours, background images, mask icons.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../src/box_paint_internal.h"
#include "builder_test_util.h"
#include "../src/paint_internal.h"

using namespace builder_test;
using namespace core_paint;

namespace {

// Reads back the paint order. The tests give each box its own red value, equal to its node number,
// so the list of reds is the list of nodes as painted. Each item has to be a SolidRect.
std::vector<std::uint8_t> colours_of(const ItemList& items) {
  std::vector<std::uint8_t> out;
  for (const auto& i : items) out.push_back(get<SolidRect>(i).color.r);
  return out;
}

// Fills all four channels of each pixel with the same value, not just alpha. The default is opaque
// white, and a value of 128 also gives grey RGB. The product is formed in size_t so that it
// doesn't wrap at 32 bits.
core_layout::Image image(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  core_layout::Image img;
  img.width = w;
  img.height = h;
  img.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(w) * h * 4, alpha);
  return img;
}

}  // namespace

// The negative z-index paints first and the positive one last, with the rest between them in
// document order. Node 5 has z-index 5 but is static, so it counts as having none and stays right
// after node 3.
TEST(BoxPaint, ZIndexOrder) {
  StyleSet s;
  s.set(2, {{"position", "relative"}, {"z-index", "2"}, {"background-color", "rgb(2,0,0)"}});
  s.set(3, {{"background-color", "rgb(3,0,0)"}});
  s.set(4, {{"position", "absolute"}, {"z-index", "-1"}, {"background-color", "rgb(4,0,0)"}});
  s.set(5, {{"position", "static"}, {"z-index", "5"}, {"background-color", "rgb(5,0,0)"}});
  LayoutBox parent = element(1, 0, 0, 10, 10,
                             {element(2, 0, 0, 1, 1), element(3, 0, 0, 1, 1), element(4, 0, 0, 1, 1),
                              element(5, 0, 0, 1, 1)});
  EXPECT_EQ(colours_of(paint(parent, s)), (std::vector<std::uint8_t>{4, 3, 5, 2}));
  // All zero or auto: document order.
  s.set(2, {{"z-index", "0"}});
  s.set(4, {{"z-index", "auto"}});
  EXPECT_EQ(colours_of(paint(parent, s)), (std::vector<std::uint8_t>{2, 3, 4, 5}));
  // Overflowing or malformed values count as no z-index.
  s.set(4, {{"z-index", "99999999999"}});
  s.set(2, {{"z-index", "+1x"}});
  EXPECT_EQ(colours_of(paint(parent, s)), (std::vector<std::uint8_t>{2, 3, 4, 5}));
  // This is the smallest 32-bit value and still parses, so node 4 moves to the front. Node 2 keeps
  // its malformed value and falls back to document order.
  s.set(4, {{"z-index", "-2147483648"}});
  EXPECT_EQ(colours_of(paint(parent, s)), (std::vector<std::uint8_t>{4, 2, 3, 5}));
}

// The perspective reaches children through per-thread state, which each box has to set for its own
// children and put back afterwards. Node 2 has its own perspective, so node 3 shows whether the
// parent's value is restored. Node 5 has none, so node 4 below it must not see the 500px of its
// grandparent.
TEST(BoxPaint, PerspectiveReachesChildrenOnly) {
  StyleSet s;
  s.set(1, {{"perspective", "500px"}});
  s.set(2, {{"perspective", "300px"}});
  s.set(3, {{"transform", "rotateY(30deg)"}});
  s.set(4, {{"transform", "rotateY(30deg)"}});
  // Under the parent's perspective a later sibling still gets a projective
  // group; a grandchild under a child without perspective gets a flat one.
  LayoutBox tree = element(1, 0, 0, 200, 200,
                           {element(2, 0, 0, 10, 10), element(3, 0, 0, 50, 50), element(5, 0, 0, 50, 50, {element(4, 0, 0, 20, 20)})});
  EXPECT_EQ(shape(paint(tree, s)), "Transformed3D[] Transformed[]");
  // The state must be empty again once painting ends; a value left behind would leak into the next
  // paint on this thread.
  EXPECT_FALSE(core_paint::paint_state().parent_persp.has_value());
}

TEST(BoxPaint, PerspectiveValues) {
  // The expected value holds the distance and then the origin in absolute coordinates, with the
  // box's own position added in. Without a given origin it is the box centre: 10 + 50 = 60 and 20
  // + 25 = 45.
  struct Case {
    const char* persp;
    const char* origin;
    bool has;
    Perspective want;
  };
  // Box (10, 20) 100 x 50; the inherited font size is 10 px.
  const Case cases[] = {
      {"0", "", false, {}},
      {"none", "", false, {}},
      {"-5px", "", false, {}},
      {"2em", "", true, {20, 60, 45}},
      {"1rem", "", true, {16, 60, 45}},
      {"30", "right bottom", true, {30, 110, 70}},
      {"30px", "10px 20px", true, {30, 20, 40}},
      {"30px", "right 30%", true, {30, 40, 45}},
      {"30px", "LEFT top", true, {30, 10, 20}},
      {"30px", "bad 20px", true, {30, 60, 40}},
  };
  for (const Case& c : cases) {
    StyleSet s;
    s.set(1, {{"perspective", c.persp}, {"font-size", "40px"}});
    // An empty origin in the table means the property is left unset, not set to an empty value.
    if (*c.origin) s.set(1, {{"perspective-origin", c.origin}});
    // The element's own font size is 40px, but the size passed in is 10. That separates the two
    // sources: 2em must give 20, not 80.
    const auto got = detail::box_perspective(&s.map[1], Rect{10, 20, 100, 50}, 10.0f);
    EXPECT_EQ(got.has_value(), c.has) << c.persp << " / " << c.origin;
    // The guard keeps an empty result from being dereferenced; a mismatch in presence has already
    // been reported above.
    if (got && c.has) {
      EXPECT_EQ(*got, c.want) << c.persp << " / " << c.origin;
    }
  }
}

// Three sources are tried in turn. A nonzero font_size on the box wins, then the style's
// font-size, then the size passed to paint. Lengths in em must follow the size actually chosen:
// 0.1em is 3 px at 30 and 1.2 px at 12.
TEST(BoxPaint, FontSizeSource) {
  StyleSet s;
  s.set(1, {{"font-size", "30px"}, {"text-decoration-thickness", "0.1em"}});
  LayoutBox run = text_run(1, 0, 0, 10, 10, "a");
  ItemList items = paint(run, s);
  EXPECT_EQ(get<Text>(items[0]).size, 30);
  EXPECT_EQ(get<Text>(items[0]).deco_thickness, 3.0f);
  run.font_size = 12;
  items = paint(run, s);
  EXPECT_EQ(get<Text>(items[0]).size, 12);
  EXPECT_FLOAT_EQ(*get<Text>(items[0]).deco_thickness, 1.2f);
  StyleSet none;
  // Zero marks the size as not set, and with an empty style set the 20 passed to paint is what
  // remains.
  run.font_size = 0;
  EXPECT_EQ(get<Text>(paint(run, none, 20)[0]).size, 20);
}

// With just two offsets the blur is 0 and the colour is black at alpha 128. The shadow rectangle
// is the box moved by the offsets, while the knockout stays at the unmoved box and marks the area
// the shadow must leave out.
TEST(BoxShadows, Layers) {
  StyleSet s;
  s.set(1, {{"box-shadow", "2px 3px"}});
  LayoutBox box = element(1, 10, 10, 100, 50);
  ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "BoxShadow");
  const auto& sh = get<BoxShadow>(items[0]);
  EXPECT_EQ(sh.rect, (Rect{12, 13, 100, 50}));
  EXPECT_EQ(sh.blur, 0);
  EXPECT_EQ(sh.color, (Color{0, 0, 0, 128}));
  ASSERT_TRUE(sh.knockout);
  EXPECT_EQ(sh.knockout->rect, (Rect{10, 10, 100, 50}));

  // The keyword is matched without regard to case, and a shadow with zero offsets and blur is
  // still emitted.
  s.set(1, {{"box-shadow", "INSET 0 0 0 red"}});
  items = paint(box, s);
  ASSERT_EQ(shape(items), "BoxShadow");
  EXPECT_TRUE(get<BoxShadow>(items[0]).inset);
  EXPECT_EQ(get<BoxShadow>(items[0]).blur, 0);
  EXPECT_EQ(get<BoxShadow>(items[0]).rect, (Rect{10, 10, 100, 50}));
  ASSERT_TRUE(get<BoxShadow>(items[0]).knockout);
  EXPECT_EQ(get<BoxShadow>(items[0]).knockout->rect, (Rect{10, 10, 100, 50}));
  // An inset shadow goes inside the padding box: its hole is the padding box
  // moved by the offset and shrunk by the spread.
  s.set(1, {{"box-shadow", "inset 3px 4px 2px 5px red"}});
  LayoutBox bordered = element(1, 10, 10, 100, 50);
  bordered.border = {2, 2, 2, 2};
  items = paint(bordered, s);
  ASSERT_TRUE(shape(items).starts_with("BoxShadow "));  // then the border
  // Both effects add up at the near edge: 10 + 3 + 5 = 18 across and 10 + 4 + 5 = 19 down. The
  // spread shrinks the size on both sides, so it is subtracted twice. The knockout is the padding
  // box itself, without offset or spread.
  EXPECT_EQ(get<BoxShadow>(items[0]).rect, (Rect{10 + 3 + 5, 10 + 4 + 5, 100 - 10, 50 - 10}));
  EXPECT_EQ(get<BoxShadow>(items[0]).blur, 2);
  EXPECT_EQ(get<BoxShadow>(items[0]).knockout->rect, (Rect{10, 10, 100, 50}));

  // Layers are emitted last to first, so the first one listed ends up on top: blue comes before
  // red. The malformed third layer is dropped without taking the others with it.
  s.set(1, {{"box-shadow", "1px 1px red, 2px 2px blue, bogus"}});
  items = paint(box, s);
  ASSERT_EQ(shape(items), "BoxShadow BoxShadow");
  EXPECT_EQ(get<BoxShadow>(items[0]).color, rgb(0x0000ff));
  EXPECT_EQ(get<BoxShadow>(items[1]).color, rgb(0xff0000));

  s.set(1, {{"box-shadow", "5px 5px 10px 4px rgba(0, 0, 0, 0.25)"}, {"border-radius", "8px"}});
  // A positive spread enlarges the corners as well: 8 + 4 = 12. Square corners stay square
  // whatever the spread.
  EXPECT_EQ(get<BoxShadow>(paint(box, s)[0]).radius, Radii::all(12));
  s.set(1, {{"box-shadow", "5px 5px 10px -2px"}, {"border-radius", "0"}});
  EXPECT_EQ(get<BoxShadow>(paint(box, s)[0]).radius, Radii{});
  // A negative spread shrinks the shadow on each side: x is 10 + 5 + 2 = 17, and the width is 100
  // - 4 = 96.
  EXPECT_EQ(get<BoxShadow>(paint(box, s)[0]).rect, (Rect{17, 17, 96, 46}));

  // Inset shadows are painted after the background.
  s.set(1, {{"box-shadow", "inset 1px 1px blue, 3px 3px red"}, {"background-color", "white"}});
  // The list order does not decide this: the outer shadow comes first although it is listed
  // second, because the background has to lie between the two.
  EXPECT_EQ(shape(paint(box, s)), "BoxShadow SolidRect BoxShadow");
}

// The environment variable is set just around the paint call, so that other tests in this process
// don't print the line. The painted items are dropped, as the text on stderr is what counts here.
TEST(BoxShadows, DebugLine) {
  ::setenv("TOLVAR_SHADOW_DEBUG", "1", 1);
  StyleSet s;
  s.set(1, {{"box-shadow", "1px 2px 3px 4px red"}});
  testing::internal::CaptureStderr();
  paint(element(1, 0, 0, 10, 10), s);
  // Fetching the text also ends the capture, which must happen once for each start.
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("TOLVAR_SHADOW_DEBUG");
  EXPECT_TRUE(err.starts_with("[shadow] tag=")) << err;
  EXPECT_NE(err.find(" off=(1,2) blur=3 spread=4 rect="), std::string::npos) << err;
}

// A colour is valid in the last layer of the shorthand alone. In first place it voids the whole
// declaration, so the second case paints nothing at all, not even red.
TEST(Backgrounds, LayersAndShorthand) {
  StyleSet s;
  LayoutBox box = element(1, 0, 0, 100, 50);
  s.set(1, {{"background", "url(a.png), red"}});
  EXPECT_EQ(shape(paint(box, s)), "SolidRect");
  s.set(1, {{"background", "red, url(a.png)"}});
  EXPECT_EQ(shape(paint(box, s)), "");
  s.set(1, {{"background", "linear-gradient(red, blue), radial-gradient(red, blue), green"}});
  ItemList items = paint(box, s);
  // The colour goes down first and then the layers from last to first, which puts the linear
  // gradient listed first on top.
  ASSERT_EQ(shape(items), "SolidRect RadialGradient LinearGradient");
  EXPECT_EQ(get<SolidRect>(items[0]).color, rgb(0x008000));
  s.set(1, {{"background-blend-mode", "multiply"}});
  // The blend mode wraps each gradient layer, but the colour beneath them stays a plain rectangle.
  EXPECT_EQ(shape(paint(box, s)), "SolidRect Blended[RadialGradient] Blended[LinearGradient]");
  // background-color wins over the shorthand; currentcolor is the text colour.
  s.set(1, {{"background-color", "currentColor"}, {"color", "blue"}, {"background-blend-mode", "normal"}});
  EXPECT_EQ(get<SolidRect>(paint(box, s)[0]).color, rgb(0x0000ff));
  s.set(1, {{"background-color", "nonsense"}});
  // An invalid background-color does not hide the shorthand, so its green shows again.
  EXPECT_EQ(get<SolidRect>(paint(box, s)[0]).color, rgb(0x008000));
}

// The box paints no gradient of its own; it hands the gradient down as the fill of the text below
// it. The fill keeps the box's rectangle, 100 px wide, so a 50 px run shows the left half of the
// gradient instead of a squeezed copy.
TEST(Backgrounds, ClipToText) {
  StyleSet s;
  s.set(1, {{"background-image", "linear-gradient(red, blue)"}, {"background-clip", "TEXT"}});
  LayoutBox box = element(1, 0, 0, 100, 20, {text_run(2, 0, 0, 50, 20, "hi")});
  const ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "Text");
  const auto& t = get<Text>(items[0]);
  ASSERT_TRUE(t.fill);
  EXPECT_TRUE(std::holds_alternative<TextFillLinear>(t.fill->v));
  EXPECT_EQ(t.fill->rect(), (Rect{0, 0, 100, 20}));
  // The fill travels in per-thread state, which must be empty after the box is done. Otherwise
  // text painted later would pick it up.
  EXPECT_FALSE(core_paint::paint_state().text_clip.has_value());
  // The fill does not reach a sibling painted after the box.
  LayoutBox parent = element(9, 0, 0, 100, 40, {box, text_run(3, 0, 20, 50, 20, "after")});
  const ItemList both = paint(parent, s);
  EXPECT_TRUE(get<Text>(both[0]).fill.has_value());
  EXPECT_FALSE(get<Text>(both[1]).fill.has_value());
  // Without a gradient layer the clip has no effect.
  s.set(1, {{"background-image", "url(x.png)"}});
  EXPECT_FALSE(get<Text>(paint(box, s)[0]).fill.has_value());
}

// The border box is 100 x 50 at (8, 8) and the padding box 96 x 46 at (10, 10). The ring covers
// the border, and the colour fills the padding box with the inner radius, 10 - 2 = 8, so the two
// curves stay parallel.
TEST(Backgrounds, RoundedUniformBorder) {
  StyleSet s;
  s.set(1, {{"background-color", "white"}, {"border-radius", "10px"}, {"border-top-color", "red"}});
  LayoutBox box = element(1, 10, 10, 96, 46);
  edges(box.border, 2, 2, 2, 2);
  ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "RoundRect RoundRing");
  EXPECT_EQ(get<RoundRect>(items[0]).rect, (Rect{10, 10, 96, 46}));
  EXPECT_EQ(get<RoundRect>(items[0]).radius, Radii::all(8));
  EXPECT_EQ(get<RoundRing>(items[1]).rect, (Rect{8, 8, 100, 50}));
  EXPECT_EQ(get<RoundRing>(items[1]).inset, 2);
  EXPECT_EQ(get<RoundRing>(items[1]).color, rgb(0xff0000));
  // No colour but a gradient layer: the border-colour band, then the layer on
  // the padding box with the inner radii.
  s.map.clear();
  // The map is cleared first because an earlier background-color would still be in effect and this
  // case needs none.
  s.set(1, {{"background-image", "linear-gradient(red, blue)"}, {"border-radius", "10px"}});
  items = paint(box, s);
  ASSERT_EQ(shape(items), "RoundRect LinearGradient");
  EXPECT_EQ(get<LinearGradient>(items[1]).rect, (Rect{10, 10, 96, 46}));
  EXPECT_EQ(get<LinearGradient>(items[1]).radius, Radii::all(8));
  // A dashed rounded border keeps the border box for everything.
  s.set(1, {{"background-color", "white"}, {"border-top-style", "dashed"}, {"border-right-style", "dashed"},
            {"border-bottom-style", "dashed"}, {"border-left-style", "dashed"}});
  items = paint(box, s);
  EXPECT_EQ(get<RoundRect>(items[0]).rect, (Rect{8, 8, 100, 50}));
}

// The second cell is 40 px tall in a 20 px row. The row's background is extended beneath that cell
// alone, so the extra rectangle starts at y = 20, where the row ends, and has the cell's x and
// width.
TEST(Backgrounds, TableRowReachesDown) {
  StyleSet s;
  s.set(1, {{"background-color", "red"}});
  LayoutBox row = element(1, 0, 0, 100, 20, {element(2, 0, 0, 50, 20), element(3, 50, 0, 50, 40)}, "tr");
  const ItemList items = paint(row, s);
  ASSERT_EQ(shape(items), "SolidRect SolidRect");
  EXPECT_EQ(get<SolidRect>(items[1]).rect, (Rect{50, 20, 50, 20}));
}

TEST(Backgrounds, Image) {
  struct Case {
    Props props;
    Rect want_tile_pos;  // tile_w, tile_h, pos_x, pos_y
    bool rep_x, rep_y;
  };
  // Box 400 x 400, image 200 x 100.
  const Case cases[] = {
      {{}, {200, 100, 0, 0}, true, true},
      {{{"background-size", "50%"}}, {200, 100, 0, 0}, true, true},
      {{{"background-size", "contain"}}, {400, 200, 0, 0}, true, true},
      {{{"background-size", "COVER"}}, {800, 400, 0, 0}, true, true},
      {{{"background-size", "auto 50px"}}, {100, 50, 0, 0}, true, true},
      {{{"background-size", "10px 20px"}, {"background-repeat", "repeat-x"}}, {10, 20, 0, 0}, true, false},
      {{{"background-repeat", "no-repeat"}, {"background-position", "bottom"}}, {200, 100, 100, 300}, false, false},
      {{{"background-position", "right top"}}, {200, 100, 200, 0}, true, true},
      {{{"background-position", "top right"}}, {200, 100, 200, 0}, true, true},
      {{{"background-position", "center 10px"}}, {200, 100, 100, 10}, true, true},
      {{{"background-position", ""}}, {200, 100, 0, 150}, true, true},
  };
  // Contain takes the smaller scale, 400 / 200 = 2, and cover the larger, 400 / 100 = 4. With one
  // size given, the other follows the image's ratio, so 50px high means 100 wide. Position
  // keywords share out the space left over: bottom gives 400 - 100 = 300 down and, centred across,
  // (400 - 200) / 2 = 100.
  for (const Case& c : cases) {
    StyleSet s;
    s.set(1, {{"color", "black"}});
    s.set(1, c.props);
    LayoutBox box = element(1, 0, 0, 400, 400);
    box.bg_image = image(200, 100);
    const ItemList items = paint(box, s);
    ASSERT_EQ(shape(items), "BgImage");
    const auto& b = get<BgImage>(items[0]);
    // Rect serves here as a bundle of four numbers, so that size and position are compared in one
    // step.
    EXPECT_EQ((Rect{b.tile_w, b.tile_h, b.pos_x, b.pos_y}), c.want_tile_pos) << shape(items);
    EXPECT_EQ(b.rep_x, c.rep_x);
    EXPECT_EQ(b.rep_y, c.rep_y);
  }
  // Skipped on fragments of the box's own content.
  LayoutBox box = element(1, 0, 0, 400, 400);
  box.bg_image = image(2, 2);
  box.no_bg_image = true;
  EXPECT_EQ(shape(paint(box, StyleSet{})), "");
}

// The icon becomes an image of the box's size that takes its RGB from background-color and its
// alpha from the mask. The mask's own RGB is 128 too, so a red value of 255 shows that it is
// ignored.
TEST(Backgrounds, MaskIcon) {
  StyleSet s;
  s.set(1, {{"background-color", "rgb(255, 0, 0)"}});
  LayoutBox box = element(1, 0, 0, 4, 2);
  box.mask_image = image(2, 1, 128);
  ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "Image");
  const auto& img = get<Image>(items[0]);
  ASSERT_EQ(img.width, 4u);
  ASSERT_EQ(img.height, 2u);
  // contain: s = 2, the 2 x 1 mask fills 4 x 2; alpha 128 * 255 / 255 = 128.
  EXPECT_EQ((*img.rgba)[0], 255);
  EXPECT_EQ((*img.rgba)[3], 128);
  // Pixel 7 is the last of the 4 x 2 image, so the mask was scaled to reach the far corner.
  EXPECT_EQ((*img.rgba)[4 * 7 + 3], 128);
  s.set(1, {{"background-color", "transparent"}});
  EXPECT_EQ(shape(paint(box, s)), "");
  s.map.clear();
  s.set(1, {{"color", "red"}});
  EXPECT_EQ(shape(paint(box, s)), "");  // no background-color: nothing
}

// The style names a mask but the box carries no mask image. The colour must then be left out, or a
// solid red block would stand where the icon belongs.
TEST(Backgrounds, MaskReferenceSuppressesColour) {
  StyleSet s;
  s.set(1, {{"background-color", "red"}, {"-webkit-mask-image", "url(icon.svg)"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 4, 2), s)), "");
}

// The filter is emitted even though the box has no background, and the prefixed property is
// enough. Its radius resolves per axis: 50% of 40 x 20 gives 20 by 10.
TEST(Backgrounds, BackdropFilter) {
  StyleSet s;
  s.set(1, {{"-webkit-backdrop-filter", "blur(4px)"}, {"border-radius", "50%"}});
  const ItemList items = paint(element(1, 0, 0, 40, 20), s);
  ASSERT_EQ(shape(items), "BackdropFilter");
  EXPECT_EQ(get<BackdropFilter>(items[0]).radius.c[0], (Point{20, 10}));
  s.set(1, {{"-webkit-backdrop-filter", "none"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 40, 20), s)), "");
}
