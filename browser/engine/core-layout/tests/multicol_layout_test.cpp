// Column count, geometry, balancing and the block case of multiple columns.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "core_layout/multicol.h"
#include "flex_fixture.h"

using namespace core_layout;
using modes_test::geom;
using modes_test::Tree;

namespace {

// Checks multi-column layout from its parts up to the whole. A style gives a column count and
// width, the children's heights are split over the columns in order, and the boxes are moved to
// their column's position. The first tests call the multicol functions directly; the dispatch test
// enters through block layout and expects the same positions. Expected numbers follow from the
// container width, the gap and the origin set in each test. Text is measured by this one shared
// approximate measurer.
const ApproxMeasurer M;

// Outer spaces and a leading plus are allowed. The largest 64-bit value is still read, and one
// more is refused instead of wrapping round to 0.
TEST(Multicol, ColumnCountIsAPlainUnsignedInteger) {
  EXPECT_EQ(multicol::parse_column_count("3"), 3u);
  EXPECT_EQ(multicol::parse_column_count(" +4 "), 4u);
  EXPECT_EQ(multicol::parse_column_count("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(multicol::parse_column_count("18446744073709551616"));
  EXPECT_FALSE(multicol::parse_column_count("auto"));
  EXPECT_FALSE(multicol::parse_column_count("2.5"));
  EXPECT_FALSE(multicol::parse_column_count("-3"));
  EXPECT_FALSE(multicol::parse_column_count("+"));
  EXPECT_FALSE(multicol::parse_column_count(""));
}

// With a count, the gaps come off first: (620 - 2 x 20) / 3 = 193.33. With a width, the count is
// how many columns plus gaps fit in the container plus one gap. The last argument serves as the
// gap when the style sets none.
TEST(Multicol, Geometry) {
  Tree t;
  LayoutBox b = t.box("div", {{"column-count", "3"}, {"column-gap", "20px"}});
  auto g = multicol::column_geometry(&t.styles.at(*b.node), 620, 16);
  EXPECT_EQ(g.count, 3u);
  EXPECT_FLOAT_EQ(g.width, 193.33333f);
  LayoutBox w = t.box("div", {{"column-width", "200px"}});
  const auto* ws = &t.styles.at(*w.node);
  EXPECT_EQ(multicol::column_geometry(ws, 640, 16).count, 3u);  // floor(656 / 216)
  // The container is narrower than one 200 px column, so the division gives 0 and the count is
  // raised to 1.
  EXPECT_EQ(multicol::column_geometry(ws, 150, 16).count, 1u);
  // A count that does not read falls back to column-width, then to one column.
  LayoutBox bad = t.box("div", {{"column-count", "2.5"}, {"column-width", "100px"}});
  // (500 + 10) / (100 + 10) is 4.6, rounded down to 4.
  EXPECT_EQ(multicol::column_geometry(&t.styles.at(*bad.node), 500, 10).count, 4u);
  LayoutBox none = t.box("div", {{"column-count", "auto"}});
  EXPECT_EQ(multicol::column_geometry(&t.styles.at(*none.node), 500, 10).count, 1u);
  // Huge counts stay integers; columns are never narrower than 1 px.
  LayoutBox huge = t.box("div", {{"column-count", "18446744073709551615"}});
  g = multicol::column_geometry(&t.styles.at(*huge.node), 500, 10);
  EXPECT_EQ(g.count, UINT64_MAX);
  EXPECT_EQ(g.width, 1.0f);
  LayoutBox zero = t.box("div", {{"column-width", "-10px"}, {"column-gap", "10px"}});
  // Width plus gap is -10 + 10 = 0, so no finite count exists and the result is the largest one.
  EXPECT_EQ(multicol::column_geometry(&t.styles.at(*zero.node), 500, 10).count, UINT64_MAX);
}

// Returns one column index per height, in document order, so the indices never go down. A height
// is not split between columns, and columns may stay unused when there are fewer heights than
// columns.
TEST(Multicol, Distribute) {
  using Cols = std::vector<std::size_t>;
  EXPECT_EQ(multicol::distribute({100, 100, 100, 100}, 2), (Cols{0, 0, 1, 1}));
  EXPECT_EQ(multicol::distribute({500, 10, 10}, 2), (Cols{0, 1, 1}));  // a tall first child stays whole
  EXPECT_EQ(multicol::distribute({10, 10}, 4), (Cols{0, 1}));
  EXPECT_EQ(multicol::distribute({10, 10, 10}, 1), (Cols{0, 0, 0}));
  EXPECT_EQ(multicol::distribute({}, 3), (Cols{}));
  // Balanced at the least height that fits: 14 equal lines in 3 columns go
  // 5, 5, 4 (an even share of 4.67 lines put 4, 4 and the 6 left over).
  const std::vector<float> lines(14, 20.0f);
  const Cols got = multicol::distribute(lines, 3);
  EXPECT_EQ(std::count(got.begin(), got.end(), 0u), 5);
  EXPECT_EQ(std::count(got.begin(), got.end(), 1u), 5);
  EXPECT_EQ(std::count(got.begin(), got.end(), 2u), 4);
  // Splitting one child earlier gives 40 | 50, which is no taller. Earlier columns are filled up
  // to the chosen height first, so the third child stays in column 0.
  EXPECT_EQ(multicol::distribute({30, 10, 10, 30, 10}, 2), (Cols{0, 0, 0, 1, 1}));  // 50 | 40
}

// Builds a container with one child per height. The children have no width of their own, so their
// laid-out width shows the column width.
LayoutBox columns_box(Tree& t, modes_test::Props props, std::initializer_list<int> heights) {
  LayoutBox b = t.box("div", props);
  // The origin is not zero, so a layout that left it out of a child's position would fail the
  // comparisons.
  b.rect = Rect{10, 5, 620, 0};
  for (int h : heights) {
    std::string hs = std::to_string(h) + "px";
    LayoutBox c = t.box("div");
    t.css(c, {{"height", hs.c_str()}});
    b.children.push_back(std::move(c));
  }
  return b;
}

// Columns are (620 - 20) / 2 = 300 wide, so the second starts at 10 + 300 + 20 = 330. The four
// heights split 200 | 200, which becomes the container's height.
TEST(Multicol, BlockCase) {
  Tree t;
  LayoutBox b = columns_box(t, {{"column-count", "2"}, {"column-gap", "20px"}}, {100, 100, 100, 100});
  multicol::layout_columns(b, t.styles, M, std::nullopt, std::nullopt, 16);
  EXPECT_EQ(b.rect.height, 200.0f);
  EXPECT_EQ(geom(b.children[0]), "10,5 300x100");
  EXPECT_EQ(geom(b.children[1]), "10,105 300x100");
  EXPECT_EQ(geom(b.children[2]), "330,5 300x100");
  EXPECT_EQ(geom(b.children[3]), "330,105 300x100");
  EXPECT_EQ(b.rect.width, 620.0f);

  Tree u;
  LayoutBox two = columns_box(u, {{"column-count", "4"}}, {30, 30});
  multicol::layout_columns(two, u.styles, M, std::nullopt, std::nullopt, 16);
  // The second child is back at the container's top, so it opened a column of its own instead of
  // stacking below the first at 35.
  EXPECT_EQ(two.children[1].rect.y, 5.0f);
  EXPECT_EQ(two.rect.height, 30.0f);
}

// A set height is taken as it stands: 50 px remains although the columns are 150 px tall and
// min-height asks for 100.
TEST(Multicol, OwnHeightIsNotClamped) {
  Tree t;
  LayoutBox b = columns_box(t, {{"column-count", "2"}, {"height", "50px"}, {"min-height", "100px"}}, {150, 150});
  multicol::layout_columns(b, t.styles, M, std::nullopt, std::nullopt, 16);
  EXPECT_EQ(b.rect.height, 50.0f);
}

TEST(Multicol, ContentBoxAlignsToColumnOrigin) {
  Tree t;
  LayoutBox b = columns_box(t, {{"column-count", "2"}, {"column-gap", "0"}}, {40, 40});
  t.css(b.children[1], {{"margin-top", "10px"}, {"padding-left", "4px"}});
  multicol::layout_columns(b, t.styles, M, std::nullopt, std::nullopt, 16);
  // The second column starts at 10 + 310 = 320. The child's rectangle sits exactly there, moved
  // neither by its top margin nor by its left padding; the padding shows in the width, 310 - 4 =
  // 306.
  EXPECT_EQ(geom(b.children[1]), "320,5 306x40");
}

}  // namespace

namespace {

// The boxes start as one stack of four 10 px lines, each span naming its range of boxes with the
// end excluded. Two lines go to each column, and the boxes are moved in place.
TEST(Multicol, DistributeLines) {
  std::vector<LayoutBox> boxes(4);
  for (int i = 0; i < 4; ++i) boxes[i].rect = Rect{0, 10.0f * i, 5, 10};
  std::vector<multicol::LineSpan> lines{{0, 1, 0, 10}, {1, 2, 10, 10}, {2, 3, 20, 10}, {3, 4, 30, 10}};
  multicol::ColumnGeometry g{2, 20, 100};
  float bottom = multicol::distribute_lines(boxes, lines, g, 0);
  EXPECT_EQ(bottom, 20.0f);
  // The third line opens the second column, one width plus one gap to the right: 100 + 20 = 120.
  // Its top goes from 20 back to 0.
  EXPECT_EQ(boxes[2].rect.x, 120.0f);
  EXPECT_EQ(boxes[2].rect.y, 0.0f);
  EXPECT_EQ(boxes[3].rect.y, 10.0f);
}

}  // namespace

namespace {

// Enters through layout_block, which has to choose the column layout from the style. The first
// part repeats BlockCase and must give the same height and column position.
TEST(MulticolDispatch, BlockAndInlineCases) {
  Tree t;
  LayoutBox b = columns_box(t, {{"column-count", "2"}, {"column-gap", "20px"}}, {100, 100, 100, 100});
  block::layout_block(b, {t.styles, M}, {.x = 10, .y = 5, .avail_width = 620});
  EXPECT_EQ(b.rect.height, 200.0f);
  EXPECT_EQ(b.children[2].rect.x, 330.0f);

  // Inline content: lines break at the column width and fill the columns in turn.
  Tree u;
  LayoutBox p = u.box("p", {{"column-count", "2"}, {"column-gap", "0"}, {"font-family", "monospace"}});
  p.children.push_back(u.text("aaaa bbbb cccc dddd eeee ffff gggg hhhh"));
  block::layout_block(p, {u.styles, M}, {.avail_width = 2 * 48.0f, .parent_font_size = 10});
  // 48 px columns hold one 4-letter word (24 px at 0.6 em x 10 px) per line... and a space.
  ASSERT_FALSE(p.children.empty());
  float max_x = 0.0f;
  for (const auto& c : p.children) max_x = std::max(max_x, c.rect.x);
  // A box at 48 or beyond lies in the second column. Two words with their space need 9 x 6 = 54
  // px, so the eight words take a line each and cannot all fit beside one another.
  EXPECT_GE(max_x, 48.0f);
  // Eight lines stacked in one column would be about 96 px tall at 12 px a line, so a smaller
  // height shows that the lines were shared out.
  EXPECT_LT(p.rect.height, 8 * 12.0f);

  // With a float beside it the content stays in one column.
  Tree v;
  LayoutBox q = v.box("p", {{"column-count", "2"}, {"column-gap", "0"}, {"font-family", "monospace"}});
  q.children.push_back(v.text("aaaa bbbb cccc dddd"));
  std::vector<block::FloatEntry> floats{{0, 1000, 10, false}};
  block::layout_block(q, {v.styles, M}, {.avail_width = 200, .floats = floats, .parent_font_size = 10});
  // A second column would start at 200 / 2 = 100. The text is 19 x 6 = 114 px long and fits on one
  // line, where its last word starts 90 px in.
  for (const auto& c : q.children) EXPECT_LT(c.rect.x, 100.0f);
}

}  // namespace
