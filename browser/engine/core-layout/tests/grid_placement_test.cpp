// Grid areas, line numbers, placements, the grid branch of layout_block and the [grid] trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core_layout/grid.h"
#include "flex_fixture.h"
#include "../src/layout_internal.h"

using namespace core_layout;
using grid::Placement;
using modes_test::geom;
using modes_test::Tree;

namespace {

// Checks grid placement at two levels: first the text parsers for areas, line numbers and spans,
// then whole containers laid out through layout_block and compared by rectangle. The layout cases
// share the Grid fixture: its constructor builds the container and items, the test adds per-item
// styles, lay_out runs once the styles are set, and results are read back by index. The last case
// starts this same test binary as a child process and compares what it writes to stderr. The
// measurer here is stateless input to each layout.
const ApproxMeasurer M;

// Each quoted string is one row and whitespace splits it into cells. Of the four strings here only
// two survive: the blank one yields no row, and the one with no closing quote is dropped.
TEST(GridAreas, Parse) {
  auto a = grid::parse_areas("\"a a\" 'b c' \"  \" \"open");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(a[1], (std::vector<std::string>{"b", "c"}));
  // A dot stays in the row as an ordinary cell, so the later cells keep their column index.
  auto dots = grid::parse_areas("\". x\"");
  EXPECT_EQ(dots[0], (std::vector<std::string>{".", "x"}));
  // Either quote closes a string.
  EXPECT_EQ(grid::parse_areas("\"a b'").size(), 1u);
  EXPECT_TRUE(grid::parse_areas("none").empty());
}

// Positive numbers are taken as they are, even beyond the track count. Negative ones count back
// from the closing line: with 3 tracks there are 4 lines, so -1 is 4, -4 is 1, and -5 falls before
// the first line and gives nothing.
TEST(GridLines, LineIndex) {
  EXPECT_EQ(grid::line_index("3", 2), 3u);
  EXPECT_EQ(grid::line_index("+2", 2), 2u);
  EXPECT_EQ(grid::line_index("-1", 3), 4u);
  EXPECT_EQ(grid::line_index("-4", 3), 1u);
  EXPECT_FALSE(grid::line_index("-5", 3));
  EXPECT_FALSE(grid::line_index("0", 3));
  EXPECT_FALSE(grid::line_index("x", 3));
  EXPECT_FALSE(grid::line_index("--1", 3));
  // A number too long to parse gives no line at all, unlike 4000000000 below, which parses and is
  // then clamped.
  EXPECT_FALSE(grid::line_index("99999999999999999999", 3));
  // Held to the grid's implementation limit.
  EXPECT_EQ(grid::line_index("4000000000", 3), grid::MAX_TRACKS);
  EXPECT_FALSE(grid::line_index("-4000000000", 3));
}

TEST(GridLines, Placements) {
  struct Case {
    const char* text;
    std::size_t count;
    // The expected values read as: has a definite line, 1-based start line, span. Without a
    // definite line the start is 0 and the span still counts.
    Placement want;
  };
  const Case cases[] = {
      {"auto", 3, {false, 0, 1}},        {"", 3, {false, 0, 1}},
      {"2 / span 2", 3, {true, 2, 2}},   {"1 / 3", 3, {true, 1, 2}},
      {"3 / 1", 3, {true, 1, 2}},        {"span 2 / 3", 3, {false, 0, 1}},
      {"span 2 / span 3", 3, {false, 0, 3}}, {"span 0", 3, {false, 0, 1}},
      {"span", 3, {false, 0, 1}},        {"2 / x", 3, {true, 2, 1}},
      {"x / 2", 3, {false, 0, 1}},       {"-1", 2, {true, 3, 1}},
      {"2 / 2", 3, {true, 2, 1}},        {"span 4000000000", 3, {false, 0, grid::MAX_TRACKS}},
      {"1 / 4000000000", 3, {true, 1, grid::MAX_TRACKS - 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(grid::parse_placement(c.text, c.count), c.want) << c.text;
  EXPECT_EQ(grid::parse_placement(std::nullopt, 3), (Placement{false, 0, 1}));
}

// A bare name is tried as an area through its -start and -end lines: "header" runs from 2 to 4, so
// it starts at 2 and spans 2. Names and numbers mix freely, and "b / 1" is 3 / 1, swapped to 1
// with span 2. An unknown name falls back to automatic placement.
TEST(GridLines, NamedPlacements) {
  grid::LineNames names{{"header-start", 2}, {"header-end", 4}, {"a", 1}, {"b", 3}};
  EXPECT_EQ(grid::resolve_placement("header", names, 4), (Placement{true, 2, 2}));
  EXPECT_EQ(grid::resolve_placement("a / b", names, 4), (Placement{true, 1, 2}));
  EXPECT_EQ(grid::resolve_placement("b / 1", names, 4), (Placement{true, 1, 2}));
  EXPECT_EQ(grid::resolve_placement("nope", names, 4), (Placement{false, 0, 1}));
  EXPECT_EQ(grid::resolve_placement("2", names, 4), (Placement{true, 2, 1}));
}

// A grid container of the given content width with `n` items, laid out through layout_block.
struct Grid {
  // Owns the styles that the boxes are looked up in, so it has to live as long as the box.
  Tree t;
  LayoutBox box;
  // Items default to a 20px height, which is why auto rows in the cases below are 20 high. Styles
  // given later through t.css add to these or replace single properties.
  Grid(modes_test::Props props, int n, modes_test::Props item = {{"height", "20px"}}) {
    box = t.box("div", {{"display", "grid"}});
    t.css(box, props);
    for (int i = 0; i < n; ++i) box.children.push_back(t.box("div", item));
  }
  void lay_out(float w = 300) { block::layout_block(box, {t.styles, M}, {.avail_width = w}); }
  // Look items up again after lay_out instead of keeping a reference from before it, because
  // layout rebuilds the child list.
  const LayoutBox& item(std::size_t i) const { return box.children[i]; }
};

TEST(GridLayout, NamedAreas) {
  // No column template is given: the two cells per string make two columns, which share the 300 px
  // as 150 each.
  Grid g({{"grid-template-areas", "\"a a\" \"b c\""}}, 3);
  g.t.css(g.box.children[0], {{"grid-area", "a"}});
  g.t.css(g.box.children[1], {{"grid-area", "b"}});
  g.t.css(g.box.children[2], {{"grid-area", "zzz"}});
  g.lay_out();
  EXPECT_EQ(geom(g.item(0)), "0,0 300x20");
  EXPECT_EQ(geom(g.item(1)), "0,20 150x20");
  // An unknown area is placed automatically, from the cursor the areas left at (0, 0).
  EXPECT_EQ(geom(g.item(2)), "150,20 150x20");
}

TEST(GridLayout, LinesAndSpansStayInTheColumns) {
  Grid g({{"grid-template-columns", "100px 100px 100px"}}, 4);
  g.t.css(g.box.children[0], {{"grid-column", "2 / span 2"}});
  // The span of 5 is held to the 3 columns there are. Row 0 is already partly taken by the first
  // item, so a full-width run is first free in row 1, at y = 20.
  g.t.css(g.box.children[1], {{"grid-column", "span 5"}});
  g.t.css(g.box.children[2], {{"grid-column", "-1"}});
  g.t.css(g.box.children[3], {{"grid-column", "9"}});
  g.lay_out();
  EXPECT_EQ(geom(g.item(0)), "100,0 200x20");
  EXPECT_EQ(geom(g.item(1)), "0,20 300x20");
  EXPECT_EQ(g.item(2).rect.x, 200.0f);  // -1 is the line after the last column: clamped to it
  EXPECT_EQ(g.item(3).rect.x, 200.0f);
}

TEST(GridLayout, RowFlowWithSpans) {
  Grid g({{"grid-template-columns", "repeat(3, 100px)"}}, 3);
  // One column is used and two are left in row 0, so the span just fits; the third item then wraps
  // to row 1.
  g.t.css(g.box.children[1], {{"grid-column", "span 2"}});
  g.lay_out();
  EXPECT_EQ(geom(g.item(0)), "0,0 100x20");
  EXPECT_EQ(geom(g.item(1)), "100,0 200x20");
  EXPECT_EQ(geom(g.item(2)), "0,20 100x20");
}

// The first three items fill row 0. The fourth names that row but no column, so the search finds
// nothing free and falls back to column 3 - 1 = 2, on top of the third item.
TEST(GridLayout, RowLineOnlyFindsTheFirstFreeRun) {
  Grid g({{"grid-template-columns", "repeat(3, 100px)"}}, 4);
  g.t.css(g.box.children[3], {{"grid-row", "1"}});
  g.lay_out();
  EXPECT_EQ(g.item(3).rect.x, 200.0f);  // row full: lands at ncols - span, overlapping
  EXPECT_EQ(g.item(3).rect.y, 0.0f);
}

TEST(GridLayout, ColumnFlow) {
  // Items run down two rows before moving right, so five items need three columns, and 300 / 3
  // gives 100 each.
  Grid g({{"grid-auto-flow", "column"}, {"grid-template-rows", "repeat(2, auto)"}}, 5);
  g.lay_out(300);
  EXPECT_EQ(geom(g.item(0)), "0,0 100x20");
  EXPECT_EQ(geom(g.item(1)), "0,20 100x20");
  EXPECT_EQ(geom(g.item(2)), "100,0 100x20");
  EXPECT_EQ(geom(g.item(3)), "100,20 100x20");
  EXPECT_EQ(geom(g.item(4)), "200,0 100x20");
}

TEST(GridLayout, ColumnFlowFallbackOverlaps) {
  // The column template fixes the grid at 2 x 2, four cells for five items. In ColumnFlow, with no
  // such template, a further column is made instead.
  Grid g({{"grid-auto-flow", "column"}, {"grid-template-columns", "100px 100px"},
          {"grid-template-rows", "repeat(2, auto)"}}, 5);
  g.lay_out(300);
  EXPECT_EQ(geom(g.item(3)), "100,20 100x20");
  // No column left: the item goes to the row the search moved to, in the last
  // column, without looking at what is there.
  EXPECT_EQ(geom(g.item(4)), "100,20 100x20");
}

TEST(GridLayout, RowsOnlyAsFarAsItemsReach) {
  // Three rows are declared but one item reaches only the first, so the container is 30 high and
  // not 90.
  Grid g({{"grid-template-rows", "30px 30px 30px"}}, 1);
  g.lay_out();
  EXPECT_EQ(g.box.rect.height, 30.0f);
  Grid h({{"grid-template-rows", "30px"}, {"grid-auto-rows", "5px"}}, 1);
  h.t.css(h.box.children[0], {{"grid-row", "3"}});
  h.lay_out();
  // Row 3 follows the 30px explicit row and one 5px implicit row. The item is 20 high, but its own
  // 5px row does not grow to hold it.
  EXPECT_EQ(h.item(0).rect.y, 35.0f);
  EXPECT_EQ(h.box.rect.height, 40.0f);  // 30 + 5 + 5: fixed rows keep their size
}

TEST(GridLayout, RowSpanningGrowth) {
  Grid g({{"grid-template-columns", "100px 100px"}, {"row-gap", "10px"}}, 3);
  // Occupies column 0 of both rows, which leaves column 1 for the other two items, one per row.
  g.t.css(g.box.children[0], {{"grid-row", "span 2"}, {"height", "80px"}});
  g.lay_out();
  // Rows 20 and 20 plus the 10 px gap make 50: the 30 px beyond are shared.
  EXPECT_EQ(g.item(2).rect.y, 45.0f);
  // Each row gets half of the missing 30: 20 + 15 = 35. That puts the second row at 35 + 10 = 45
  // and ends the grid at 35 + 10 + 35 = 80.
  EXPECT_EQ(g.box.rect.height, 80.0f);
}

TEST(GridLayout, ContentDistribution) {
  Grid g({{"grid-template-columns", "50px 50px"}, {"justify-content", "center"}, {"align-content", "end"}}, 2);
  g.lay_out(300);
  // Two 50px columns leave 200 of the 300 free, and centring puts half of that before the first.
  EXPECT_EQ(g.item(0).rect.x, 100.0f);
  EXPECT_EQ(g.item(0).rect.y, 0.0f);  // no definite height: align-content does nothing
  Grid h({{"grid-template-columns", "50px"}, {"align-content", "end"}, {"height", "100px"}}, 1);
  h.lay_out(300);
  // With a height of 100 and a 20px row, 80 px are free and "end" puts them all above the row.
  EXPECT_EQ(h.item(0).rect.y, 80.0f);
}

TEST(GridLayout, SelfAlignment) {
  Grid g({{"grid-template-columns", "200px"}, {"grid-template-rows", "100px 100px 40px"}}, 3,
         {{"width", "50px"}, {"height", "40px"}});
  // (200 - 50) / 2 = 75.
  g.t.css(g.box.children[0], {{"justify-self", "center"}});
  g.t.css(g.box.children[1], {{"align-self", "end"}, {"justify-self", "start"}});
  // Only an item with height auto is stretched, so this overrides the 40px that the fixture gave
  // it.
  g.t.css(g.box.children[2], {{"height", "auto"}, {"padding", "5px"}, {"margin-top", "3px"}});
  g.lay_out();
  EXPECT_EQ(g.item(0).rect.x, 75.0f);
  EXPECT_EQ(g.item(0).rect.y, 0.0f);  // "stretch" leaves an item with a height alone
  EXPECT_EQ(g.item(1).rect.x, 0.0f);
  EXPECT_EQ(g.item(1).rect.y, 100.0f + 100.0f - 40.0f);
  // Stretch: the area height less paddings and margins, not laid out again.
  EXPECT_EQ(g.item(2).rect.height, 40.0f - 10.0f - 3.0f);
}

TEST(GridLayout, AlignEndCanMoveUp) {
  // The space left in the row is 20 - 50 = -30, and the item takes it whole as its offset; it is
  // not held at zero.
  Grid g({{"grid-template-columns", "100px"}, {"grid-template-rows", "20px"}}, 1, {{"height", "50px"}});
  g.t.css(g.box.children[0], {{"align-self", "end"}});
  g.lay_out();
  EXPECT_EQ(g.item(0).rect.y, -30.0f);  // a fixed row does not grow: the item moves up
}

TEST(GridLayout, Subgrid) {
  Grid g({{"grid-template-columns", "50px 60px 70px"}, {"column-gap", "5px"}}, 1);
  LayoutBox& sub = g.box.children[0];
  // Parent columns start at 0, 55 and 120. Spanning the last two, the subgrid takes over their 60
  // and 70 px widths and the 5 px gap, so its children land on the parent's columns.
  g.t.css(sub, {{"display", "grid"}, {"grid-template-columns", "subgrid"}, {"grid-column", "2 / span 2"},
                {"height", "auto"}});
  sub.children.push_back(g.t.box("div", {{"height", "10px"}}));
  sub.children.push_back(g.t.box("div", {{"height", "10px"}}));
  g.lay_out();  // (the container's child list is rebuilt: `sub` is not used past here)
  EXPECT_EQ(geom(g.item(0).children[0]), "55,0 60x10");
  EXPECT_EQ(geom(g.item(0).children[1]), "120,0 70x10");
  // The layout state outlasts a single layout, so the subgrid columns have to be gone from it once
  // layout returns.
  EXPECT_FALSE(core_layout::layout_state().subgrid_cols);
}

TEST(GridLayout, AllAbsoluteChildrenStillOneRow) {
  Grid g({{"grid-template-rows", "25px"}, {"position", "relative"}}, 1, {{"position", "absolute"}, {"height", "5px"}});
  g.lay_out();
  EXPECT_EQ(g.box.rect.height, 25.0f);
  // The absolute child takes no cell but must still be in the list after it is rebuilt.
  ASSERT_EQ(g.box.children.size(), 1u);
}

// Huge counts, lines and spans have to end up clamped so that layout finishes in bounded time and
// memory. Exact positions are not checked.
TEST(GridLayout, HostileLinesFinish) {
  Grid g({{"grid-template-columns", "repeat(4000000000, 1px)"}}, 3);
  g.t.css(g.box.children[0], {{"grid-row", "4000000000"}});
  g.t.css(g.box.children[1], {{"grid-row", "span 4000000000"}, {"grid-column", "-4000000000 / 4000000000"}});
  g.t.css(g.box.children[2], {{"grid-row", "9999 / span 9999"}});
  g.lay_out(100);
  // At most MAX_TRACKS rows can lie above the item, counted at the 20px item height.
  EXPECT_LE(g.item(0).rect.y, 20.0f * static_cast<float>(grid::MAX_TRACKS));
  SUCCEED();
}

// ---- the [grid] trace, run in a child process (the switch is read once) ----

TEST(GridTraceChild, DISABLED_Columns) {
  Tree t;
  // One track of each kind that the trace has a name for, in the order the expected line prints
  // them.
  LayoutBox c = t.box("div", {{"display", "grid"}, {"grid-template-columns", "100px 1.5fr auto min-content max-content minmax(10px, 1fr)"},
                              {"column-gap", "7.6px"}});
  // The fractions are there to show rounding: the trace prints 640.4 as 640 and the 7.6 gap as 8.
  c.rect = Rect{0, 0, 640.4f, 0};
  // One child against two hints: 12.5 lands in column 0, while 400 belongs to no child and shows
  // up nowhere in the trace.
  c.children.push_back(t.box("div"));
  (void)grid::grid_columns(c, t.styles, {12.5f, 400}, {3, 0}, 16, {});
}

// Needs /proc and a POSIX shell. The child runs the disabled case above with the trace variable
// set for that command alone, so this process's environment stays as it was.
TEST(GridTrace, ExactLine) {
  char self[4096];
  // readlink writes no terminator, so one byte is kept back for it. The check on n must come
  // before self[n], since a failure returns -1.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string name = "tolvar-grid-trace-";
  // The process id keeps test runs going on at the same time from sharing one file.
  name.append(std::to_string(::getpid()));
  const std::string err = (std::filesystem::temp_directory_path() / name).string();
  std::string cmd = "TOLVAR_TRACE_GRID= '";
  // Both flags are needed: one lets a DISABLED_ case run at all, the other limits the child to
  // that case, so it does not start this test again.
  cmd.append(self).append("' --gtest_also_run_disabled_tests --gtest_filter='GridTraceChild.DISABLED_Columns' ");
  // The child's test report goes to stdout and is dropped; the trace goes to stderr and is kept.
  cmd.append("> /dev/null 2> '").append(err).append("'");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(err);
  std::stringstream ss;
  ss << in.rdbuf();
  std::filesystem::remove(err);
  // The whole of stderr is compared, so any other output from the child fails the test too.
  EXPECT_EQ(ss.str(),
            "[grid] w=640 gap=8 n=6 kinds=px100,fr1.5,auto,minc,maxc,minmax hints=[12.5, 0.0, 0.0, 0.0, 0.0, 0.0] "
            "min_hints=[3.0, 0.0, 0.0, 0.0, 0.0, 0.0]\n");
}

}  // namespace
