// Border values and emitters, and box painting of borders, outlines and
// column rules.
#include <gtest/gtest.h>

#include "builder_test_util.h"
#include "core_paint/borders.h"

using namespace builder_test;
using namespace core_paint;

namespace {

// Takes the items in emission order, so a test can index the result by position. Each item has to
// be a SolidRect, which means the lists passed in must come from strokes that emit nothing else.
std::vector<Rect> rects(const DisplayList& l) {
  std::vector<Rect> out;
  for (const auto& i : l.items) out.push_back(get<SolidRect>(i).rect);
  return out;
}

}  // namespace

// The arguments are the text, the length a percentage refers to, and the font size: 50% of 80
// gives 40, and 2em at 16 px gives 32. A bare number counts as pixels, and text that doesn't parse
// yields 0 rather than a failure.
TEST(BorderValues, RadiusLen) {
  EXPECT_EQ(radius_len("50%", 80, 16), 40);
  EXPECT_EQ(radius_len("  2em ", 80, 16), 32);
  EXPECT_EQ(radius_len("10", 80, 16), 10);
  EXPECT_EQ(radius_len("4px", 80, 16), 4);
  EXPECT_EQ(radius_len("abc", 80, 16), 0);
  // rem (root font size 16), leading-point numbers and calc(), as chromium
  // draws `border-radius: .375rem` (6 px), also when it comes through var().
  EXPECT_FLOAT_EQ(radius_len(".375rem", 80, 16), 6.0f);
  // 1rem is 16 and 10% of 80 is 8, so the sum is 24; the percentage inside calc() uses the same
  // reference length as a plain one.
  EXPECT_FLOAT_EQ(radius_len("calc(1rem + 10%)", 80, 16), 24.0f);
  EXPECT_EQ(radius_len("", 80, 16), 0);
}

// The two lengths after the text are the references for the horizontal and vertical radii. Values
// before the slash are horizontal radii, values after it vertical ones, and a short list is
// repeated over the corners: 10 and 20 alternate, while the single 5 serves all four.
TEST(BorderValues, BorderRadius) {
  Radii r = parse_border_radius("10px 20px / 5px", 300, 300, 16);
  EXPECT_EQ(r.c[0], (Point{10, 5}));
  EXPECT_EQ(r.c[1], (Point{20, 5}));
  EXPECT_EQ(r.c[2], (Point{10, 5}));
  EXPECT_EQ(r.c[3], (Point{20, 5}));
  // A percentage resolves per axis, so 50% of a 200 x 100 box gives elliptical corners of 100 by
  // 50.
  EXPECT_EQ(parse_border_radius("50%", 200, 100, 16),
            (Radii{{Point{100, 50}, Point{100, 50}, Point{100, 50}, Point{100, 50}}}));
  EXPECT_EQ(parse_border_radius("0", 200, 100, 16), Radii{});
  EXPECT_EQ(parse_border_radius(" ", 200, 100, 16), Radii{});
  // With three values the fourth corner copies the second, hence 2. A fifth value is ignored and
  // does not void the list, so the fourth corner below is 4.
  r = parse_border_radius("1px 2px 3px", 10, 10, 16);
  EXPECT_EQ(r.c[3], (Point{2, 2}));
  r = parse_border_radius("1px 2px 3px 4px 5px", 10, 10, 16);
  EXPECT_EQ(r.c[3], (Point{4, 4}));
  // The parser does not clamp: a negative radius comes back with its sign, and code that uses the
  // result has to expect that.
  r = parse_border_radius("-5px", 10, 10, 16);
  EXPECT_EQ(r.c[0], (Point{-5, -5}));
}

// Unlike radius_len, this parser can report failure, so a caller can tell a bad token from a real
// zero. A bare number is accepted when it is 0 but not when it is 5. A well-formed percentage
// counts as 0, while a malformed one fails.
TEST(BorderValues, ShadowLen) {
  EXPECT_EQ(parse_shadow_len("0", 10), 0.0f);
  EXPECT_FALSE(parse_shadow_len("5", 10));
  EXPECT_EQ(parse_shadow_len("3px", 10), 3.0f);
  EXPECT_EQ(parse_shadow_len("1.5em", 10), 15.0f);
  EXPECT_EQ(parse_shadow_len("20%", 10), 0.0f);
  // Every unit of a length, as chromium takes them (root font size 16).
  EXPECT_FLOAT_EQ(*parse_shadow_len("6pt", 10), 8.0f);
  // The font size passed is 10, yet .5rem gives 8, because rem uses the root size of 16. Taking
  // the local size would give 5.
  EXPECT_FLOAT_EQ(*parse_shadow_len(".5rem", 10), 8.0f);
  EXPECT_FALSE(parse_shadow_len("", 10));
  EXPECT_FALSE(parse_shadow_len("x%", 10));
  EXPECT_FALSE(parse_shadow_len("apx", 10));
}

// The numbers in a BorderSide are the position across the side, its thickness, and the start and
// end along it. The first call has thickness 0 and must leave the list empty.
TEST(BorderSides, Styles) {
  DisplayList l;
  emit_border_side(l, BorderSide{SideAxis::Horizontal, SideEdge::Leading, 0, 0, 0, 10}, Color{255, 0, 0, 255}, "solid");
  EXPECT_TRUE(l.items.empty());
  emit_border_side(l, BorderSide{SideAxis::Horizontal, SideEdge::Leading, 0, 9, 0, 100}, Color{255, 0, 0, 255},
                   "double");
  // Double splits the thickness in three: 9 px gives a 3 px line at 0, a 3 px gap, and a 3 px line
  // at 6.
  EXPECT_EQ(rects(l), (std::vector<Rect>{{0, 0, 100, 3}, {0, 6, 100, 3}}));

  DisplayList dashed;
  emit_border_side(dashed, BorderSide{SideAxis::Horizontal, SideEdge::Leading, 5, 2, 0, 100}, Color{}, "dashed");
  // A dash is twice the thickness, here 4 px, and starts repeat every 6 px. Dash 16 starts at 96
  // and ends at exactly 100, so the side finishes on a full dash.
  ASSERT_EQ(dashed.items.size(), 17u);
  EXPECT_EQ(rects(dashed)[1], (Rect{6, 5, 4, 2}));
  EXPECT_EQ(rects(dashed)[16], (Rect{96, 5, 4, 2}));

  DisplayList dotted;
  emit_border_side(dotted, BorderSide{SideAxis::Vertical, SideEdge::Leading, 0, 1, 0, 10}, Color{}, "dotted");
  // Dots are as long as the side is thick. Four 1 px dots start 3 px apart, and the last covers 9
  // to 10, flush with the end. On a vertical side the run goes along y.
  EXPECT_EQ(rects(dotted), (std::vector<Rect>{{0, 0, 1, 1}, {0, 3, 1, 1}, {0, 6, 1, 1}, {0, 9, 1, 1}}));

  DisplayList groove;
  emit_border_side(groove, BorderSide{SideAxis::Horizontal, SideEdge::Leading, 0, 3, 0, 10}, Color{255, 0, 0, 255},
                   "groove");
  // Groove cuts the thickness into two bands, and the odd pixel goes to the outer one: 3 px
  // becomes 2 and 1. The outer band of this leading side takes the darker shade, 255 to 171, and
  // the inner one keeps the given colour.
  ASSERT_EQ(groove.items.size(), 2u);
  EXPECT_EQ(get<SolidRect>(groove.items[0]).rect, (Rect{0, 0, 10, 2}));
  EXPECT_EQ(get<SolidRect>(groove.items[0]).color, (Color{171, 0, 0, 255}));
  EXPECT_EQ(get<SolidRect>(groove.items[1]).rect, (Rect{0, 2, 10, 1}));
  EXPECT_EQ(get<SolidRect>(groove.items[1]).color, (Color{255, 0, 0, 255}));

  DisplayList inset_top, inset_bottom;
  emit_border_side(inset_top, BorderSide{SideAxis::Horizontal, SideEdge::Leading, 0, 4, 0, 10},
                   Color{255, 255, 255, 255}, "inset");
  emit_border_side(inset_bottom, BorderSide{SideAxis::Horizontal, SideEdge::Trailing, 0, 4, 0, 10},
                   Color{255, 255, 255, 255}, "inset");
  // For inset the edge decides the shade: the leading side is darkened to 171 and the trailing
  // side keeps its colour. That is why the edge has to be passed along with the axis.
  for (const auto& i : inset_top.items) EXPECT_EQ(get<SolidRect>(i).color, (Color{171, 171, 171, 255}));
  for (const auto& i : inset_bottom.items) EXPECT_EQ(get<SolidRect>(i).color, (Color{255, 255, 255, 255}));
  // Shading leaves alpha alone, and black has nothing left to darken.
  EXPECT_EQ(border_shade(Color{0, 0, 0, 7}), (Color{0, 0, 0, 7}));

  // A dash longer than the side: one rectangle.
  DisplayList short_side;
  // At 5 px thick a dash would be 10 px long, more than the 8 px available.
  emit_border_side(short_side, BorderSide{SideAxis::Horizontal, SideEdge::Leading, 0, 5, 0, 8}, Color{}, "dashed");
  EXPECT_EQ(rects(short_side), (std::vector<Rect>{{0, 0, 8, 5}}));
  // A side needing more dashes than the bound is drawn solid.
  DisplayList huge;
  emit_border_side(huge, BorderSide{SideAxis::Horizontal, SideEdge::Leading, 0, 1, 0, 1e9f}, Color{}, "dotted");
  EXPECT_EQ(huge.items.size(), 1u);
}

// The last two arguments are width and offset. With 2 and 3 the outer edge lies 5 px outside the
// rectangle, so 10 becomes 5 and the width 100 becomes 110. The vertical strokes start below the
// top one and stop above the bottom one (7 to 63), so no corner is covered twice. Groove gives the
// same four rectangles as a plain outline.
TEST(Outlines, Emit) {
  DisplayList solid;
  emit_outline(solid, Rect{10, 10, 100, 50}, Color{}, "groove", 2, 3);
  EXPECT_EQ(rects(solid), (std::vector<Rect>{{5, 5, 110, 2}, {5, 63, 110, 2}, {5, 7, 2, 56}, {113, 7, 2, 56}}));
  DisplayList dashed;
  emit_outline(dashed, Rect{10, 10, 100, 50}, Color{}, "dashed", 2, 0);
  EXPECT_GT(dashed.items.size(), 4u);
}

// The 94 x 44 box plus 3 px borders makes a 100 x 50 border box. With equal widths and rounded
// corners the whole border becomes one ring instead of four sides. Later calls to set on the same
// node add to its earlier declarations, so the radius still applies when the background is added.
TEST(BorderPaint, SingleRingAndBackgroundRing) {
  StyleSet s;
  s.set(1, {{"border-radius", "8px"}, {"border-top-style", "solid"}});
  LayoutBox box = element(1, 3, 3, 94, 44);
  edges(box.border, 3, 3, 3, 3);
  ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "RoundRing");
  EXPECT_EQ(get<RoundRing>(items[0]).inset, 3);
  s.set(1, {{"background-color", "white"}});
  EXPECT_EQ(shape(paint(box, s)), "RoundRect RoundRing");
}

// One side is written in capitals on purpose: style keywords compare without regard to case, so
// the four sides still count as equal and form a single dashed ring.
TEST(BorderPaint, DashedRingOrSides) {
  StyleSet s;
  s.set(1, {{"border-radius", "8px"}, {"border-top-style", "dashed"}, {"border-right-style", "DASHED"},
            {"border-bottom-style", "dashed"}, {"border-left-style", "dashed"}});
  LayoutBox box = element(1, 3, 3, 94, 44);
  edges(box.border, 3, 3, 3, 3);
  const ItemList ring = paint(box, s);
  ASSERT_FALSE(ring.empty());
  bool polygons = false;
  for (const auto& i : ring) polygons = polygons || i.kind() == 13;
  EXPECT_TRUE(polygons);  // dashes bend around the corners
  // Square corners: four sides with dash runs.
  s.set(1, {{"border-radius", "0"}});
  const ItemList sides = paint(box, s);
  // Kind 0 is SolidRect. More than four of them means the sides were broken into dashes rather
  // than stroked whole.
  for (const auto& i : sides) EXPECT_EQ(i.kind(), 0u);
  EXPECT_GT(sides.size(), 4u);
}

// Sides of different colours must meet on a diagonal, so each becomes a trapezoid, with the top
// first and the left last. The top one runs from 0 to 100 on its outer edge and from 4 to 96 on
// its inner edge, losing one neighbouring border width at each end.
TEST(BorderPaint, MitredPolygons) {
  StyleSet s;
  s.set(1, {{"border-top-color", "red"}, {"border-right-color", "lime"}, {"border-bottom-color", "blue"},
            {"border-left-color", "black"}});
  LayoutBox box = element(1, 4, 4, 92, 42);
  edges(box.border, 4, 4, 4, 4);
  ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "Polygon Polygon Polygon Polygon");
  EXPECT_EQ(get<Polygon>(items[0]).points,
            (std::vector<Point>{{0, 0}, {100, 0}, {96, 4}, {4, 4}}));
  EXPECT_EQ(get<Polygon>(items[3]).color, rgb(0x000000));
  // Equal colours: four side strokes (top, bottom, left, right).
  s.map.clear();
  // The map is cleared first because set would otherwise keep the four differing colours, and the
  // polygons with them. The sides then take the text colour, and the left stroke spans the full 50
  // px height, corners included.
  s.set(1, {{"color", "red"}});
  items = paint(box, s);
  ASSERT_EQ(shape(items), "SolidRect SolidRect SolidRect SolidRect");
  EXPECT_EQ(get<SolidRect>(items[1]).rect, (Rect{0, 46, 100, 4}));
  EXPECT_EQ(get<SolidRect>(items[2]).rect, (Rect{0, 0, 4, 50}));
}

// The border box is 200 x 100. The top stroke is cut 4 px clear of the legend on both sides: it
// ends at 20 - 4 = 16 and resumes at 60 + 4 = 64, leaving 136 px. The left stroke starts at the
// lowered top, so 10 + 90 reaches the bottom at 100.
TEST(BorderPaint, FieldsetLegend) {
  StyleSet s;
  LayoutBox legend = element(2, 20, 0, 40, 20, {}, "legend");
  LayoutBox fs = element(1, 2, 2, 196, 96, {legend}, "fieldset");
  edges(fs.border, 2, 2, 2, 2);
  const ItemList items = paint(fs, s);
  ASSERT_GE(items.size(), 5u);
  // Top split around the legend (20 .. 60, 4 px gap), drawn 10 px lower.
  EXPECT_EQ(get<SolidRect>(items[0]).rect, (Rect{0, 10, 16, 2}));
  EXPECT_EQ(get<SolidRect>(items[1]).rect, (Rect{64, 10, 136, 2}));
  EXPECT_EQ(get<SolidRect>(items[3]).rect, (Rect{0, 10, 2, 90}));
}

// The right border has zero width and gets no item, which leaves top, bottom and left. Each side
// is a clip around the gradient, and the left clip covers the full 50 px height.
TEST(BorderPaint, GradientBorderImage) {
  StyleSet s;
  s.set(1, {{"border-image", "linear-gradient(red, blue) 1"}});
  LayoutBox box = element(1, 4, 4, 92, 42);
  edges(box.border, 4, 0, 4, 4);
  const ItemList items = paint(box, s);
  ASSERT_EQ(shape(items), "Clipped[LinearGradient] Clipped[LinearGradient] Clipped[LinearGradient]");
  EXPECT_EQ(get<Clipped>(items[2]).rect, (Rect{0, 0, 4, 50}));
}

TEST(OutlinePaint, Values) {
  struct Case {
    Props props;
    // An empty string means nothing is painted, and "solid" means exactly four rectangles. Any
    // other word is checked just for having more than four items, so dashed and dotted are not
    // told apart here.
    const char* want;
  };
  const Case cases[] = {
      {{{"outline", "2px dashed red"}}, "dashed"},
      {{{"outline-style", "none"}, {"outline-width", "5px"}}, ""},
      {{{"outline-width", "2px"}}, "solid"},
      {{{"outline-style", "dotted"}}, "dotted"},
      {{{"outline", "hidden 3px"}}, ""},
      {{{"outline", "3px solid transparent"}}, ""},
      {{{"outline", "red"}}, ""},
  };
  for (const Case& c : cases) {
    StyleSet s;
    s.set(1, c.props);
    const ItemList items = paint(element(1, 10, 10, 100, 50), s);
    if (!*c.want) {
      EXPECT_EQ(shape(items), "");
      continue;
    }
    ASSERT_FALSE(items.empty());
    if (std::string(c.want) == "solid") {
      ASSERT_EQ(items.size(), 4u);
      // The outline lies outside the box: 2 px around x = 10 starts at 8, and the width grows to
      // 104. No outline colour is given in this case, so the fallback colour shows.
      EXPECT_EQ(get<SolidRect>(items[0]).rect, (Rect{8, 8, 104, 2}));
      EXPECT_EQ(get<SolidRect>(items[0]).color, rgb(0x111111));
    } else {
      EXPECT_GT(items.size(), 4u);
    }
  }
  StyleSet s;
  s.set(1, {{"outline", "2px dashed red"}});
  EXPECT_EQ(get<SolidRect>(paint(element(1, 10, 10, 100, 50), s)[0]).color, rgb(0xff0000));
  // The 2px width set by the shorthand stays, while the style changes to solid. Offset and width
  // add up to 6 px per side: 10 becomes 4 and 100 becomes 112.
  s.set(1, {{"outline-offset", "4px"}, {"outline-style", "solid"}});
  EXPECT_EQ(get<SolidRect>(paint(element(1, 10, 10, 100, 50), s)[0]).rect, (Rect{4, 4, 112, 2}));
}

TEST(OutlinePaint, InlineRunsMerge) {
  StyleSet s;
  s.set(2, {{"outline", "1px solid blue"}});
  LayoutBox p = element(1, 0, 0, 300, 40,
                        {text_run(2, 0, 0, 30, 20, "a"), text_run(2, 30, 0, 40, 20, "b"),
                         text_run(2, 70, 0, 10, 20, "c"), text_run(2, 0, 20, 30, 20, "d")});
  const ItemList items = paint(p, s);
  // Each run paints no outline of its own; the parent draws two merged ones.
  ASSERT_EQ(items.size(), 12u);  // three runs' text + ... checked below
  // The twelve items are four texts and two outlines of four strokes. Runs a, b and c share a line
  // and join into one 80 px outline; d sits on the next line and gets its own.
  std::size_t solid = 0;
  for (const auto& i : items) solid += i.kind() == 0;
  EXPECT_EQ(solid, 8u);
  // The outlines follow the four texts, so the first one's top stroke is item 4. It covers the
  // joined 80 px plus 1 px at each end.
  const auto& first_top = get<SolidRect>(items[4]);
  EXPECT_EQ(first_top.rect, (Rect{-1, -1, 82, 1}));
}

// Three columns in 640 px with two 20 px gaps are 200 px wide each. The gap centres lie at 210 and
// 430, so a 2 px rule starts at 209 and 429. There is one rule fewer than there are columns.
TEST(ColumnRules, CountAndWidth) {
  StyleSet s;
  s.set(1, {{"column-count", "3"}, {"column-gap", "20px"}, {"column-rule", "2px solid red"}});
  ItemList items = paint(element(1, 0, 0, 640, 100), s);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(get<SolidRect>(items[0]).rect, (Rect{209, 0, 2, 100}));
  EXPECT_EQ(get<SolidRect>(items[1]).rect, (Rect{429, 0, 2, 100}));
  EXPECT_EQ(get<SolidRect>(items[0]).color, rgb(0xff0000));
  // column-width 200px in 650 px with a 16 px font: n = floor(666 / 216) = 3.
  StyleSet t;
  t.set(1, {{"column-width", "200px"}, {"column-rule-width", "2px"}});
  items = paint(element(1, 0, 0, 650, 100), t);
  EXPECT_EQ(items.size(), 2u);
  // A width alone is enough to get rules: no style or colour was set, and the fallback colour is
  // used.
  EXPECT_EQ(get<SolidRect>(items[0]).color, rgb(0x111111));
  // No count and no width, or a none style: no rules.
  StyleSet u;
  u.set(1, {{"column-rule", "2px solid red"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 650, 100), u)), "");
  u.set(1, {{"column-count", "4"}, {"column-rule-style", "none"}});
  EXPECT_EQ(shape(paint(element(1, 0, 0, 650, 100), u)), "");
  // A hostile count draws at most the bound.
  StyleSet v;
  v.set(1, {{"column-count", "4000000000"}, {"column-rule-width", "1px"}});
  // The size must equal the bound exactly, so the count is cut down rather than rejected.
  EXPECT_EQ(paint(element(1, 0, 0, 650, 100), v).size(), static_cast<std::size_t>(MAX_COLUMN_RULES));
}
