// Table rows, column widths, fitting, border models, spans, alignment and captions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_layout/table.h"
#include "flex_fixture.h"

using namespace core_layout;
using modes_test::geom;
using modes_test::Tree;
using table::WidthMode;

namespace {

using V = std::vector<float>;

const ApproxMeasurer M;

// A cell holding one block of the given content width and height.
LayoutBox cell(Tree& t, float w, float h, modes_test::Props props = {}) {
  LayoutBox c = t.box("td", props);
  std::string ws = std::to_string(static_cast<int>(w)) + "px";
  std::string hs = std::to_string(static_cast<int>(h)) + "px";
  LayoutBox inner = t.box("div");
  t.css(inner, {{"width", ws.c_str()}, {"height", hs.c_str()}});
  c.children.push_back(std::move(inner));
  return c;
}

LayoutBox row(Tree& t, std::vector<LayoutBox> cells, modes_test::Props props = {}) {
  LayoutBox r = t.box("tr", props);
  for (auto& c : cells) r.children.push_back(std::move(c));
  return r;
}

LayoutBox make_table(Tree& t, modes_test::Props props, float w) {
  LayoutBox tb = t.box("table", props);
  tb.rect = Rect{10, 20, w, 0};
  return tb;
}

TEST(TableRows, CollectKeepsDocumentOrder) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 100);
  LayoutBox foot = t.box("tfoot");
  foot.children.push_back(t.box("tr"));
  foot.children.push_back(t.box("div"));
  tb.children.push_back(std::move(foot));
  tb.children.push_back(t.box("col"));
  tb.children.push_back(t.box("tr"));
  LayoutBox body = t.box("tbody");
  body.children.push_back(t.box("tr"));
  tb.children.push_back(std::move(body));
  auto rows = table::collect_rows(tb.children);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (table::RowRef{0, true, 0}));
  EXPECT_EQ(rows[1], (table::RowRef{2, false, 0}));
  EXPECT_EQ(rows[2], (table::RowRef{3, true, 0}));
}

TEST(TableColumns, WidthsAndSpans) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 400);
  EXPECT_TRUE(table::column_widths_by(tb, t.styles, M, WidthMode::Maximum, 16).empty());
  tb.children.push_back(row(t, {}));
  EXPECT_TRUE(table::column_widths_by(tb, t.styles, M, WidthMode::Maximum, 16).empty());

  Tree u;
  LayoutBox t2 = make_table(u, {}, 400);
  LayoutBox spanning = cell(u, 90, 10);
  spanning.colspan = 2;
  t2.children.push_back(row(u, {std::move(spanning)}));
  EXPECT_EQ(table::column_widths_by(t2, u.styles, M, WidthMode::Maximum, 16), (V{45, 45}));
  t2.children.push_back(row(u, {cell(u, 20, 10), cell(u, 40, 10)}));
  // Span records run after every single-column cell.
  EXPECT_EQ(table::column_widths_by(t2, u.styles, M, WidthMode::Maximum, 16), (V{30, 60}));
}

TEST(TableColumns, ExplicitWidths) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 400);
  tb.children.push_back(row(t, {cell(t, 50, 10, {{"width", "120px"}, {"padding", "10px"}, {"box-sizing", "border-box"}}),
                                cell(t, 50, 10, {{"width", "120px"}, {"padding", "10px"}}),
                                cell(t, 50, 10, {{"width", "50%"}}), cell(t, 50, 10, {{"width", "10em"}})}));
  // 10em is no px width here, but the cell's own intrinsic width already is 10em.
  EXPECT_EQ(table::column_widths_by(tb, t.styles, M, WidthMode::Maximum, 16), (V{120, 140, 200, 160}));
  // Minimum mode: a px width does not raise a column's minimum, which is the
  // content's (50) plus the padding (a table too narrow for its fixed widths
  // shrinks them to that, as chromium does); the percentage does not count.
  EXPECT_EQ(table::column_widths_by(tb, t.styles, M, WidthMode::Minimum, 16), (V{70, 70, 50, 160}));
}

TEST(TableLayout, NoRowsOrNoCellsGiveHeightZero) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 300);
  tb.rect.height = 55;
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.rect.height, 0.0f);
  LayoutBox r = row(t, {});
  r.rect = Rect{1, 2, 3, 4};
  tb.children.push_back(std::move(r));
  tb.rect.height = 55;
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.rect.height, 0.0f);
  EXPECT_EQ(geom(tb.children[0]), "1,2 3x4");
}

TEST(TableLayout, SeparatedSpacingAndAutoWidth) {
  Tree t;
  LayoutBox tb = make_table(t, {{"border-spacing", "2px 4px"}}, 300);
  tb.children.push_back(row(t, {cell(t, 50, 30), cell(t, 70, 10)}));
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.rect.width, 126.0f);
  EXPECT_EQ(tb.rect.height, 38.0f);
  const LayoutBox& r = tb.children[0];
  // The row spans its cells and the spacing between them, not the available
  // width (Chromium: 12,24 122x30 for the row and its tbody).
  EXPECT_EQ(geom(r), "12,24 122x30");
  EXPECT_EQ(geom(r.children[0]), "12,24 50x30");
  EXPECT_EQ(geom(r.children[1]), "64,24 70x30");
}

TEST(TableLayout, BorderSpacingTokens) {
  struct Case {
    const char* spacing;
    float width;  // one 50 px column
  };
  // Lengths in em follow the table's font size (16 px); a negative one is refused.
  for (auto c : {Case{"3px", 56}, Case{"1em", 82}, Case{"0", 50}, Case{"2px 9px", 54}, Case{"0.25em 1em", 58},
                 Case{"-2px", 50}}) {
    Tree t;
    LayoutBox tb = make_table(t, {{"border-spacing", c.spacing}}, 300);
    tb.children.push_back(row(t, {cell(t, 50, 10)}));
    table::layout_table(tb, t.styles, M, 16);
    EXPECT_EQ(tb.rect.width, c.width) << c.spacing;
  }
}

TEST(TableLayout, ExplicitWidthSpreadsAndFittingShrinks) {
  Tree t;
  LayoutBox tb = make_table(t, {{"width", "300px"}}, 300);
  tb.children.push_back(row(t, {cell(t, 100, 10), cell(t, 100, 10)}));
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.children[0].children[1].rect.x, 160.0f);
  EXPECT_EQ(tb.rect.width, 300.0f);

  // Fitting: f = (W - M) / (S - M).
  Tree u;
  LayoutBox t2 = make_table(u, {}, 200);
  auto text_cell = [&](const char* s) {
    LayoutBox c = u.box("td");
    c.children.push_back(u.text(s));
    return c;
  };
  // Monospace-free approximate widths: "mmmmm" words are 0.9 em each character.
  t2.children.push_back(row(u, {text_cell("aa bb"), text_cell("aa bb")}));
  auto maxw = table::column_widths_by(t2, u.styles, M, WidthMode::Maximum, 16);
  auto minw = table::column_widths_by(t2, u.styles, M, WidthMode::Minimum, 16);
  ASSERT_EQ(maxw.size(), 2u);
  t2.rect.width = (maxw[0] + minw[0]);  // halfway between min and max for both columns
  table::layout_table(t2, u.styles, M, 16);
  const float S = maxw[0] + maxw[1], Mm = minw[0] + minw[1];
  const float f = (t2.rect.width - Mm) / (S - Mm);
  EXPECT_FLOAT_EQ(t2.children[0].children[0].rect.width, minw[0] + (maxw[0] - minw[0]) * f);
}

TEST(TableLayout, SpansAndMissingColumns) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 300);
  LayoutBox zero = cell(t, 40, 10);
  zero.colspan = 0;  // counts as 1
  tb.children.push_back(row(t, {std::move(zero), cell(t, 40, 10)}));
  LayoutBox wide = cell(t, 40, 10);
  wide.colspan = 5;  // cut to the remaining columns
  tb.children.push_back(row(t, {cell(t, 40, 10), std::move(wide)}));
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.children[1].children[1].rect.width, 40.0f);

  // A cell pushed right by a row span gets its own column.
  Tree u;
  LayoutBox t2 = make_table(u, {}, 300);
  LayoutBox tall = cell(u, 40, 10);
  tall.rowspan = 2;
  t2.children.push_back(row(u, {std::move(tall)}));
  t2.children.push_back(row(u, {u.box("td")}));
  table::layout_table(t2, u.styles, M, 16);
  EXPECT_EQ(t2.children[1].children[0].rect.x, 50.0f);
  EXPECT_EQ(t2.children[1].children[0].rect.width, 1.0f);  // an empty cell measures 1
}

TEST(TableLayout, RowSpanExcessGoesToLastRow) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 300);
  LayoutBox tall = cell(t, 40, 100);
  tall.rowspan = 3;  // on the last-but-one row: spans the rows that exist
  tb.children.push_back(row(t, {cell(t, 40, 10), cell(t, 40, 10)}));
  tb.children.push_back(row(t, {std::move(tall), cell(t, 40, 20)}));
  tb.children.push_back(row(t, {cell(t, 40, 30)}));
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.children[1].rect.height, 20.0f);
  EXPECT_EQ(tb.children[2].rect.height, 80.0f);
  EXPECT_EQ(tb.rect.height, 110.0f);
  // Spanning two rows, no vertical-align: centred in its band.
  const LayoutBox& spanning = tb.children[1].children[0];
  EXPECT_EQ(spanning.rect.height, 100.0f);
}

TEST(TableLayout, VerticalAlign) {
  struct Case {
    const char* valign;  // nullptr: not set
    float child_y;
  };
  for (auto c : {Case{nullptr, 20}, Case{"middle", 40}, Case{"bottom", 60}, Case{"baseline", 20}, Case{"top", 20},
                 Case{"", 20}, Case{"sub", 20}}) {
    Tree t;
    LayoutBox tb = make_table(t, {}, 300);
    LayoutBox small = c.valign ? cell(t, 40, 10, {{"vertical-align", c.valign}}) : cell(t, 40, 10);
    tb.children.push_back(row(t, {std::move(small), cell(t, 40, 50)}));
    table::layout_table(tb, t.styles, M, 16);
    EXPECT_EQ(tb.children[0].children[0].children[0].rect.y, c.child_y) << (c.valign ? c.valign : "unset");
  }
}

TEST(TableLayout, SeparatedBandLeavesGapOpen) {
  Tree t;
  LayoutBox tb = make_table(t, {{"border-spacing", "0 10px"}}, 300);
  tb.children.push_back(row(t, {cell(t, 40, 20)}));
  tb.children.push_back(row(t, {cell(t, 40, 20)}));
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.children[0].children[0].rect.height, 20.0f);  // the spacing below its row stays open
  EXPECT_EQ(tb.children[1].children[0].rect.height, 20.0f);
  EXPECT_EQ(tb.rect.height, 70.0f);
}

TEST(TableLayout, CollapsedModel) {
  Tree t;
  LayoutBox tb = make_table(t, {{"border-collapse", "collapse"}, {"border-style", "solid"}, {"border-width", "2px"},
                                {"border-top-style", "solid"}, {"border-right-style", "solid"},
                                {"border-bottom-style", "solid"}, {"border-left-style", "solid"},
                                {"border-top-width", "2px"}, {"border-right-width", "2px"},
                                {"border-bottom-width", "4px"}, {"border-left-width", "2px"}},
                         300);
  tb.border = Edges{2, 2, 4, 2};
  tb.padding = Edges{3, 3, 3, 3};
  tb.rect = Rect{15, 25, 300, 0};
  tb.children.push_back(row(t, {cell(t, 100, 20, {{"width", "40px"}, {"padding-left", "3px"}, {"padding-right", "3px"}}),
                                cell(t, 50, 20)}));
  table::layout_table(tb, t.styles, M, 16);
  // The content origin moved to the border-box origin, edges zeroed.
  EXPECT_EQ(tb.rect.x, 10.0f);
  EXPECT_EQ(tb.rect.y, 20.0f);
  EXPECT_EQ(tb.border, Edges{});
  EXPECT_EQ(tb.padding, Edges{});
  const LayoutBox& first = tb.children[0].children[0];
  const LayoutBox& last = tb.children[0].children[1];
  // Fixed column: 40 + 3 + 3 (no cell border), whatever the content.
  EXPECT_EQ(last.rect.x, 10.0f + 1.0f + 46.0f);
  // The table's top edge above the cells (they have none), its right and
  // bottom edges moved onto the edge cells (chromium: 2 + 20 + 4 tall).
  EXPECT_EQ(first.rect.y, 22.0f);
  EXPECT_EQ(last.border.right, 2.0f);
  EXPECT_EQ(last.border.bottom, 4.0f);
  EXPECT_EQ(first.border.left, 0.0f);
  EXPECT_EQ(last.rect.height, 20.0f);
  EXPECT_EQ(tb.rect.height, 2.0f + 20.0f + 4.0f);
  EXPECT_EQ(tb.rect.width, 46.0f + 50.0f + 1.0f + 1.0f);
  // The row covers the columns, inside half the outer left border.
  EXPECT_EQ(geom(tb.children[0]), "11,22 96x20");
  // An upper-case first letter is not "collapse".
  Tree u;
  LayoutBox t2 = make_table(u, {{"border-collapse", "Collapse"}, {"border-spacing", "5px"}}, 300);
  t2.children.push_back(row(u, {cell(u, 50, 10)}));
  table::layout_table(t2, u.styles, M, 16);
  EXPECT_EQ(t2.rect.width, 60.0f);
}

TEST(TableLayout, GroupsAndStrayChildren) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 300);
  LayoutBox body = t.box("tbody");
  body.children.push_back(row(t, {cell(t, 40, 10)}));
  body.children.push_back(row(t, {cell(t, 40, 15)}));
  LayoutBox stray = t.box("div");
  stray.rect = Rect{-1, -1, 5, 5};
  body.children.push_back(std::move(stray));
  tb.children.push_back(std::move(body));
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(geom(tb.children[0]), "10,20 40x25");
  EXPECT_EQ(geom(tb.children[0].children[2]), "-1,-1 5x5");
}

TEST(TableLayout, Captions) {
  Tree t;
  LayoutBox tb = make_table(t, {}, 300);
  LayoutBox top_cap = t.box("caption");
  t.css(top_cap, {{"height", "20px"}});
  LayoutBox bottom_cap = t.box("caption", {{"caption-side", "BOTTOM"}, {"height", "7px"}});
  tb.children.push_back(std::move(bottom_cap));
  tb.children.push_back(row(t, {cell(t, 40, 10)}));
  tb.children.push_back(std::move(top_cap));
  table::layout_table(tb, t.styles, M, 16);
  EXPECT_EQ(tb.children[2].rect.y, 20.0f);  // top caption at the table top
  EXPECT_EQ(tb.children[1].rect.y, 40.0f);  // the row moved down by 20
  EXPECT_EQ(tb.children[0].rect.y, 50.0f);  // bottom caption below the rows
  EXPECT_EQ(tb.rect.height, 37.0f);
}

}  // namespace

namespace {

TEST(TableDispatch, ThroughLayoutBlock) {
  Tree t;
  LayoutBox tb = t.box("table", {{"display", "block"}, {"border-spacing", "2px"}, {"margin-left", "10px"}});
  tb.children.push_back(row(t, {cell(t, 50, 30), cell(t, 70, 10)}));
  const float mc = block::max_content_width(tb, t.styles, M, 16);
  EXPECT_EQ(mc, 126.0f);  // the column widths and the spacing around them
  block::layout_block(tb, {t.styles, M}, {.avail_width = 400});
  EXPECT_EQ(geom(tb), "10,0 126x34");
  // A div with display: table only shrinks to fit; it is no table.
  Tree u;
  LayoutBox d = u.box("div", {{"display", "table"}});
  d.children.push_back(u.box("div", {{"width", "40px"}, {"height", "5px"}}));
  block::layout_block(d, {u.styles, M}, {.avail_width = 400});
  EXPECT_EQ(geom(d), "0,0 40x5");
}

}  // namespace
