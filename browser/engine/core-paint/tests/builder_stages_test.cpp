// The builder's entry and paint stages: canvas background, visibility,
// opacity, blending, filters, masks, stage nesting; filter and blend values
// and alpha scaling.
#include <gtest/gtest.h>

#include "builder_test_util.h"
#include "core_css/stylesheet.h"

using namespace builder_test;
using namespace core_paint;

namespace {

// #document > html(1) > body(2) > div(3).
LayoutBox page(float height = 100) {
  LayoutBox root = element(0, 0, 0, 400, height, {element(1, 0, 0, 400, height, {element(2, 8, 8, 384, 84, {element(3, 8, 8, 100, 50)}, "body")}, "html")}, "#document");
  // element gives each box a node, so the document box has to drop its own to stay without a
  // style.
  root.node.reset();
  return root;
}

}  // namespace

TEST(BuilderStages, CanvasFromBody) {
  StyleSet s;
  s.set(2, {{"background", "green"}});
  const ItemList items = build(page(), s);
  ASSERT_FALSE(items.empty());
  const auto& canvas = get<SolidRect>(items.front());
  // The canvas takes the root's width and reaches 20000 below its height: 100 + 20000 = 20100.
  EXPECT_EQ(canvas.rect, (Rect{0, 0, 400, 20100}));
  EXPECT_EQ(canvas.color, rgb(0x008000));
  // The html element's colour wins over the body's.
  s.set(1, {{"background-color", "red"}});
  // The body keeps its green from the first set call. The canvas is emitted first, so front() is
  // the canvas and not a box background.
  EXPECT_EQ(get<SolidRect>(build(page(), s).front()).color, rgb(0xff0000));
}

TEST(BuilderStages, NoCanvas) {
  StyleSet s;
  // With an image beside the colour in the shorthand, neither a canvas nor a body rectangle is
  // expected.
  s.set(2, {{"background", "url(a.png) green"}});
  EXPECT_EQ(shape(build(page(), s)), "");
  StyleSet t;
  t.set(2, {{"background-color", "blue"}});
  // The root has no height here, but the body box inside it is still 84 high and paints its own
  // rectangle.
  EXPECT_EQ(shape(build(page(0), t)), "SolidRect");  // only the body's own background
  StyleSet u;
  u.set(2, {{"background-color", "transparent"}});
  // Asking canvas_background directly shows that a transparent colour yields no canvas at all,
  // rather than an invisible item.
  EXPECT_FALSE(canvas_background(page(), u.map).has_value());
}

TEST(BuilderStages, Visibility) {
  StyleSet s;
  s.set(1, {{"visibility", "hidden"}, {"background-color", "red"}});
  // Node 2 sets no visibility and so inherits hidden from node 1, while node 3 turns itself
  // visible again. A hidden parent therefore must not stop the walk into its children.
  s.set(2, {{"background-color", "green"}});
  s.set(3, {{"visibility", "visible"}, {"background-color", "blue"}});
  LayoutBox parent = element(1, 0, 0, 100, 100, {element(2, 0, 0, 50, 50, {element(3, 0, 0, 10, 10)})});
  const ItemList items = paint(parent, s);
  ASSERT_EQ(shape(items), "SolidRect");
  EXPECT_EQ(get<SolidRect>(items[0]).color, rgb(0x0000ff));
  // collapse hides just as hidden does, and inherit on node 3 takes it over. The background
  // colours stay set, so the empty list comes from visibility alone.
  s.set(2, {{"visibility", "collapse"}});
  s.set(3, {{"visibility", "inherit"}});
  EXPECT_EQ(shape(paint(parent, s)), "");
}

TEST(BuilderStages, OpacityScalesItems) {
  StyleSet s;
  s.set(1, {{"opacity", "0.5"}, {"background-color", "red"}});
  LayoutBox box = element(1, 0, 0, 100, 20, {text_run(2, 0, 0, 50, 20, "hi")});
  ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "SolidRect Text");
  // 255 * 0.5 = 127.5 is cut to 127, not rounded up. The text run has no style of its own and is
  // faded through its parent.
  EXPECT_EQ(get<SolidRect>(items[0]).color.a, 127);
  EXPECT_EQ(get<Text>(items[1]).color.a, 127);
  // All three leave the red background at full alpha: the percentage is not read as a half, 2 does
  // not go past opaque, and a word is ignored.
  for (const char* v : {"50%", "2", "abc"}) {
    s.set(1, {{"opacity", v}});
    items = paint(box, s);
    EXPECT_EQ(get<SolidRect>(items[0]).color.a, 255) << v;
  }
}

TEST(BuilderStages, Blending) {
  StyleSet s;
  s.set(1, {{"background-color", "red"}});
  LayoutBox box = element(1, 0, 0, 10, 10);
  // None of these opens a group: normal needs none, hue is not a supported mode, and mode names
  // are matched with their case.
  for (const char* v : {"normal", "hue", "Multiply"}) {
    s.set(1, {{"mix-blend-mode", v}});
    EXPECT_EQ(shape(paint(box, s)), "SolidRect") << v;
  }
  s.set(1, {{"mix-blend-mode", "multiply"}, {"opacity", "0.5"}});
  const ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "Blended[SolidRect]");
  const auto& b = get<Blended>(items[0]);
  EXPECT_EQ(b.mode, BlendMode::Multiply);
  // Opacity is applied to the items inside the group, so the group carries the mode and no alpha
  // of its own.
  EXPECT_EQ(get<SolidRect>(b.list[0]).color.a, 127);
}

TEST(BuilderStages, FilterStage) {
  StyleSet s;
  LayoutBox box = element(1, 0, 0, 10, 10);
  s.set(1, {{"filter", "none"}});
  EXPECT_EQ(shape(paint(box, s)), "");
  // A url reference yields no filter operation, and an empty operation list makes no group. The
  // blur below makes one even though the box paints nothing.
  s.set(1, {{"filter", "url(#f)"}});
  EXPECT_EQ(shape(paint(box, s)), "");
  s.set(1, {{"filter", "blur(2px)"}});
  EXPECT_EQ(shape(paint(box, s)), "Filtered[]");
}

TEST(BuilderStages, MaskStage) {
  StyleSet s;
  LayoutBox box = element(1, 10, 20, 100, 50);
  edges(box.padding, 1, 2, 3, 4);
  edges(box.border, 5, 6, 7, 8);
  // An image, a conic gradient, a repeating gradient and a gradient with one stop are not usable
  // as masks, so the content is painted unmasked instead of vanishing.
  for (const char* v : {"url(m.png)", "conic-gradient(red, blue)", "repeating-linear-gradient(red, blue 10%)",
                        "linear-gradient(red)"}) {
    s.set(1, {{"mask-image", v}});
    EXPECT_EQ(shape(paint(box, s)), "SolidRect SolidRect SolidRect SolidRect") << v;  // the border only
  }
  StyleSet t;
  t.set(1, {{"-webkit-mask-image", "linear-gradient(to right, black, transparent)"}});
  ItemList items = paint(box, t);
  ASSERT_EQ(shape(items), "Masked[SolidRect SolidRect SolidRect SolidRect]");
  const auto& m = get<Masked>(items[0]);
  // The mask covers the border box, padding and border added to the content: x 10 - 4 - 8 = -2, y
  // 20 - 1 - 5 = 14, width 100 + 12 + 8 = 120, height 50 + 6 + 10 = 66.
  EXPECT_EQ(m.rect, (Rect{-2, 14, 120, 66}));
  const auto& lin = std::get<MaskLinear>(m.mask.v);
  // "to right" is stored as an angle of 90 degrees, counted clockwise from up.
  EXPECT_EQ(lin.angle, 90);
  EXPECT_EQ(lin.stops.size(), 2u);
  StyleSet u;
  u.set(1, {{"mask", "radial-gradient(circle, black 50%, transparent)"}});
  items = paint(box, u);
  ASSERT_EQ(shape(items), "Masked[SolidRect SolidRect SolidRect SolidRect]");
  EXPECT_TRUE(std::holds_alternative<MaskRadial>(get<Masked>(items[0]).mask.v));
}

TEST(BuilderStages, NestingOrder) {
  StyleSet s;
  s.set(1, {{"mix-blend-mode", "screen"},
            {"transform", "rotate(10deg)"},
            {"filter", "grayscale(1)"},
            {"mask-image", "linear-gradient(black, white)"},
            {"overflow", "hidden"},
            {"background-color", "red"}});
  // Read from the outside in, the string is the order of the stages. The rotation is needed to see
  // the transform: a plain translation or uniform scale is rewritten into the items and leaves no
  // group.
  EXPECT_EQ(shape(paint(element(1, 0, 0, 10, 10), s)), "Blended[Transformed[Filtered[Masked[Clipped[SolidRect]]]]]");
  // Anonymous boxes and boxes without a style pass through every stage.
  LayoutBox anon(core_layout::BoxType::Anonymous);
  anon.children.push_back(element(1, 0, 0, 10, 10));
  StyleSet none;
  EXPECT_EQ(shape(paint(anon, none)), "");
}

TEST(FilterValues, Table) {
  struct Case {
    const char* text;
    std::vector<FilterOp> want;
  };
  using K = FilterOp::Kind;
  // Angles are stored in degrees, so 0.5turn is 180 and 100grad is 90. Amounts are not clamped:
  // brightness(-1) and invert(3) come through as written. An unreadable argument falls back to a
  // default, such as 1 for sepia, and unknown functions are skipped.
  const Case cases[] = {
      {"blur(4px) grayscale(50%)", {FilterOp::of(K::Blur, 4), FilterOp::of(K::Grayscale, 0.5f)}},
      {"BLUR(4px)", {FilterOp::of(K::Blur, 4)}},
      {"blur(1em)", {FilterOp::of(K::Blur, 0)}},
      {"blur(3pxpx)", {FilterOp::of(K::Blur, 3)}},
      {"sepia()", {FilterOp::of(K::Sepia, 1)}},
      {"sepia(abc)", {FilterOp::of(K::Sepia, 1)}},
      {"contrast(200%)", {FilterOp::of(K::Contrast, 2)}},
      {"brightness(-1) invert(3) saturate(0) opacity(25%)",
       {FilterOp::of(K::Brightness, -1), FilterOp::of(K::Invert, 3), FilterOp::of(K::Saturate, 0),
        FilterOp::of(K::Opacity, 0.25f)}},
      {"hue-rotate(0.5turn)", {FilterOp::of(K::HueRotate, 180)}},
      {"hue-rotate(100grad)", {FilterOp::of(K::HueRotate, 90)}},
      {"hue-rotate(90)", {FilterOp::of(K::HueRotate, 90)}},
      {"hue-rotate(xdeg)", {FilterOp::of(K::HueRotate, 0)}},
      {"drop-shadow(2px 3px 4px rgb(255, 0, 0)) blur(1px)",
       {FilterOp::drop_shadow(2, 3, 4, Color{255, 0, 0, 255}), FilterOp::of(K::Blur, 1)}},
      {"drop-shadow(2px 3px)", {FilterOp::drop_shadow(2, 3, 0, Color{0, 0, 0, 128})}},
      {"drop-shadow(1em 0 50%)", {FilterOp::drop_shadow(16, 0, 0, Color{0, 0, 0, 128})}},
      {"drop-shadow(red 1px 2px 3px 4px blue 5)", {FilterOp::drop_shadow(1, 2, 3, Color{0, 0, 255, 255})}},
      {"url(#f) blur(2px)", {FilterOp::of(K::Blur, 2)}},
      {"blur", {}},
      {"blur(2px", {}},
      {"grayscale(1) blur(2px", {FilterOp::of(K::Grayscale, 1)}},
      {"x y wobble(3) saturate(2)", {FilterOp::of(K::Saturate, 2)}},
  };
  // The comparison covers the order of the operations too. An unclosed function ends the list but
  // keeps what came before it, and a drop shadow without a colour gets black at alpha 128.
  for (const Case& c : cases) EXPECT_EQ(parse_filter(c.text), c.want) << c.text;
}

TEST(FilterValues, HueRotateRadians) {
  const auto ops = parse_filter("hue-rotate(3.14159rad)");
  ASSERT_EQ(ops.size(), 1u);
  // 3.14159 is slightly less than pi and converts to about 179.9998 degrees, hence the tolerance.
  EXPECT_NEAR(ops[0].amount, 180.0f, 0.01f);
}

TEST(BlendValues, Table) {
  EXPECT_EQ(parse_blend_mode(" multiply "), BlendMode::Multiply);
  EXPECT_EQ(parse_blend_mode("exclusion"), BlendMode::Exclusion);
  EXPECT_EQ(parse_blend_mode("color-dodge"), BlendMode::ColorDodge);
  EXPECT_FALSE(parse_blend_mode("Multiply"));
  EXPECT_FALSE(parse_blend_mode("luminosity"));
  // normal gives no mode, which is how the blend stage knows to leave the items ungrouped.
  EXPECT_FALSE(parse_blend_mode("normal"));
}

TEST(AlphaScaling, Items) {
  DisplayItem rect = SolidRect{Rect{}, Color{1, 2, 3, 255}};
  scale_item_alpha(rect, 0.5f);
  EXPECT_EQ(get<SolidRect>(rect).color.a, 127);
  DisplayItem grad = LinearGradient{Rect{}, 0, {{0, Color{0, 0, 0, 200}}, {1, Color{0, 0, 0, 255}}}, Radii{}};
  scale_item_alpha(grad, 2.0f);
  // 200 * 2 = 400 is capped at 255; without the cap the 8-bit alpha would wrap.
  EXPECT_EQ(get<LinearGradient>(grad).stops[0].color.a, 255);
  // Scaling a group has to reach the items in its list; the image stands beside the rectangle as
  // an item without a colour.
  DisplayItem group = Blended{{SolidRect{Rect{}, Color{0, 0, 0, 100}}, Image{}}, BlendMode::Screen};
  scale_item_alpha(group, 0.5f);
  EXPECT_EQ(get<SolidRect>(get<Blended>(group).list[0]).color.a, 50);
  Text t;
  t.color = Color{0, 0, 0, 255};
  t.deco_color = Color{0, 0, 0, 255};
  DisplayItem text = t;
  scale_item_alpha(text, -1.0f);
  // A negative factor is held at 0 instead of wrapping to a large alpha.
  EXPECT_EQ(get<Text>(text).color.a, 0);
  EXPECT_EQ(get<Text>(text).deco_color->a, 255);
}

TEST(BuilderStages, DepthIsBounded) {
  // A chain far deeper than the paint bound is painted down to the bound only.
  StyleSet s;
  LayoutBox root = element(1, 0, 0, 10, 10);
  s.set(1, {{"background-color", "red"}});
  for (int i = 0; i < 5000; ++i) {
    LayoutBox parent = element(1, 0, 0, 10, 10);
    // The tree grows from the inside out: the chain so far moves into a new parent, which then
    // becomes the root.
    parent.children.push_back(std::move(root));
    root = std::move(parent);
  }
  const ItemList items = paint(root, s);
  // All 5001 boxes share node 1 and its red background, so each painted level adds exactly one
  // item and the item count is the depth reached.
  EXPECT_EQ(items.size(), static_cast<std::size_t>(MAX_PAINT_DEPTH));
}
