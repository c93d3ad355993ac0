// Computed-value fix-ups.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cascade_fixture.h"

namespace {

using cascade_test::page;

TEST(CascadeFixups, FontSizes) {
  struct Case {
    const char* parent;
    const char* child;
    const char* expect;
  };
  const Case cases[] = {
      {"20px", "larger", "24px"},
      {"16px", "smaller", "13.333333px"},
      {"10px", "150%", "15px"},
      {"2em", "2em", "64px"},  // the parent is itself resolved to 32px first
      {"10px", "x-large", "24px"},
      {"10px", "initial", "16px"},
      {"10px", "inherit", "10px"},
      {"10px", "unset", "10px"},
      {"10px", "0", "0px"},
      {"10px", "12pt", "16px"},
      {"10px", "1in", "96px"},
      {"10px", " 7px ", "7px"},
      {"10px", "calc(1px + 2px)", "calc(1px + 2px)"},
      {"10px", "bogus", "bogus"},
      {"10px", "3rem", "48px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    auto p = page("<!DOCTYPE html><div id=p><span id=c>x</span></div>",
                  std::string("#p { font-size: ") + c.parent + " } #c { font-size: " + c.child + " }");
    EXPECT_EQ(p.get("#c", "font-size"), c.expect);
  }
}

// Sizes measured from the generic size follow the family: 13 px for the medium
// size when the family list is `monospace` alone, through em, %, larger,
// smaller and inheritance; a named family first, or a px size anywhere above,
// keeps the size. Expectations are chromium's computed font sizes.
TEST(CascadeFixups, MonospaceSizesFollowTheGenericFamily) {
  const auto p = page(R"(<!DOCTYPE html>
<code id=plain>x</code><code id=em11 class=em11>x</code><pre id=pre>x</pre><kbd id=kbd>x</kbd><samp id=samp>x</samp>
<div class=em09><code id=em09-em11 class=em11>x</code><code id=em09-plain>x</code></div>
<code id=named class=named>x</code><code id=twice class=twice>x</code>
<div class=px20><code id=px20-plain>x</code><code id=px20-em11 class=em11>x</code></div>
<pre><span id=sans class=sans>x</span><code id=pre-code>x</code><span id=inherit class=inherit>x</span></pre>
<code id=kw-small class=small>x</code><code id=pct class=pct80>x</code><code id=rem class=rem>x</code>
<code id=larger class=larger>x</code><code id=author class=px14>x</code><code id=initial class=initial>x</code>
<div class=small><code id=small-em11 class=em11>x</code><span id=small-smaller class="mono smaller">x</span></div>
<div class="small mono"><span id=mono-small-serif class="em11 serif">x</span></div>
<div class=mono id=mono-div><div id=mono-em15 class=em15><span id=mono-em15-serif class=serif>x</span></div></div>
<div class="mono px20" id=mono-px20><span id=mono-px20-sans class=sans>x</span></div>
<h1><code id=h1-code>x</code></h1>
<pre><code id=pre-px13-named class="px13 named">x</code><code id=pre-attr style="font-size: 13px; font-family: serif">x</code><span id=pre-family-attr style="font-family: serif">x</span></pre>)",
                      ".em11 { font-family: monospace; font-size: 1.1em } .em09 { font-size: .9em } .em15 { font-size: 1.5em }"
                      " .named { font-family: \"DejaVu Sans Mono\", monospace } .twice { font-family: monospace, monospace }"
                      " .px20 { font-size: 20px } .px14 { font-size: 14px } .sans { font-family: sans-serif }"
                      " .serif { font-family: serif } .mono { font-family: monospace } .small { font-size: small }"
                      " .pct80 { font-size: 80% } .rem { font-size: 1rem } .larger { font-size: larger }"
                      " .smaller { font-size: smaller } .inherit { font-size: inherit; font-family: serif }"
                      " .initial { font-size: initial } .px13 { font-size: 13px }");
  const std::pair<const char*, const char*> cases[] = {
      {"#plain", "13px"},         {"#em11", "14.3px"},          {"#pre", "13px"},
      {"#kbd", "13px"},           {"#samp", "13px"},            {"#em09-em11", "12.87px"},
      {"#em09-plain", "11.7px"},  {"#named", "16px"},           {"#twice", "16px"},
      {"#px20-plain", "20px"},    {"#px20-em11", "22px"},       {"#sans", "16px"},
      {"#pre-code", "13px"},      {"#inherit", "16px"},         {"#kw-small", "12px"},
      {"#pct", "10.4px"},         {"#rem", "16px"},             {"#larger", "15.6px"},
      {"#author", "14px"},        {"#initial", "13px"},         {"#small-em11", "11.61875px"},
      {"#small-smaller", "8.802083px"}, {"#mono-small-serif", "16.246155px"}, {"#mono-div", "13px"},
      {"#mono-em15", "19.5px"},   {"#mono-em15-serif", "24px"}, {"#mono-px20", "20px"},
      {"#mono-px20-sans", "20px"}, {"#h1-code", "26px"},
      // A declared size equal to the monospace parent's is the element's
      // own: it stays in another family (by a rule or the style attribute);
      // only the inherited one follows the family.
      {"#pre-px13-named", "13px"}, {"#pre-attr", "13px"}, {"#pre-family-attr", "16px"},
  };
  for (const auto& [id, expect] : cases) {
    SCOPED_TRACE(id);
    const std::string got = p.get(id, "font-size");
    const float px = std::stof(got);
    EXPECT_NEAR(px, std::stof(expect), 0.001f) << got;
    EXPECT_TRUE(got.ends_with("px")) << got;
  }
}

// The lines each element's text draws: its own and its ancestors' (a link's
// underline reaches a <code> inside it, and stays under text-decoration: none),
// but not into an inline-block, a float or an absolutely placed box; the
// shorthand resets a longhand declared before it. As chromium draws them.
TEST(CascadeFixups, TextDecorationsReachDescendants) {
  const auto p = page(R"(<!DOCTYPE html>
<a href=#x id=a>a <code id=code>c</code> <span id=none class=none>n</span> <span id=ib class=ib>i</span>
<span id=fl class=fl>f</span></a>
<p id=plain>p</p><span id=lh class=lh>l</span><span id=reset class=reset>r</span>
<span id=after class=after>s</span><s><u id=both>b</u></s>)",
                      ".none { text-decoration: none } .ib { display: inline-block } .fl { float: left }"
                      " .lh { text-decoration-line: overline } .reset { text-decoration-line: overline;"
                      " text-decoration: none } .after { text-decoration: underline; text-decoration-line: line-through }");
  const std::pair<const char*, const char*> cases[] = {
      {"#a", "underline"},  {"#code", "underline"}, {"#none", "underline"}, {"#ib", "<none>"},
      {"#fl", "<none>"},    {"#plain", "<none>"},   {"#lh", "overline"},    {"#reset", "<none>"},
      {"#after", "line-through"}, {"#both", "underline line-through"},
  };
  for (const auto& [id, expect] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(p.get(id, "-tolvar-text-decorations"), expect);
  }
}

TEST(CascadeFixups, FontSizeAgainstNonPixelParent) {
  // A parent whose font size is no pixel value counts as 16px.
  auto p = page("<!DOCTYPE html><div id=p><span id=c>x</span><b id=d>y</b></div>",
                "#p { font-size: calc(5px) } #c { font-size: 2em } #d { font-size: inherit }");
  EXPECT_EQ(p.get("#c", "font-size"), "32px");
  EXPECT_EQ(p.get("#d", "font-size"), "16px");
}

TEST(CascadeFixups, InheritedKeywords) {
  auto p = page("<!DOCTYPE html><div id=p><span id=c>x</span><i id=i>y</i><b id=b>z</b></div>",
                "#p { cursor: pointer } #c { cursor: inherit; margin-top: inherit; visibility: inherit }"
                "#i { cursor: initial } #b { cursor: unset; color: inherit }");
  EXPECT_EQ(p.get("#c", "cursor"), "pointer");
  EXPECT_EQ(p.get("#c", "margin-top"), "inherit");
  EXPECT_EQ(p.get("#c", "visibility"), "<none>");  // the parent has none
  EXPECT_EQ(p.get("#i", "cursor"), "<none>");
  EXPECT_EQ(p.get("#b", "cursor"), "pointer");
  EXPECT_EQ(p.get("#b", "color"), "#000000");
}

TEST(CascadeFixups, CollapsedTableBorders) {
  auto p = page(
      "<!DOCTYPE html><table id=t><tr><td id=a>x<table id=n><tr><td id=b>y<td id=b2>z</table><td id=c>"
      "<tbody><tr><th id=d><td id=e></table>",
      "#t { border-collapse: collapse } #n { border-collapse: separate } td, th { border: 2px solid red }");
  // A cell with a neighbour to its right drops that edge; it keeps its
  // bottom edge, which the row below does not draw again.
  EXPECT_EQ(p.get("#a", "border-right-width"), "0");
  EXPECT_EQ(p.get("#a", "border-right-style"), "none");
  EXPECT_EQ(p.get("#a", "border-bottom-width"), "2px");
  EXPECT_EQ(p.get("#a", "border-bottom-style"), "solid");
  EXPECT_EQ(p.get("#a", "border-left-width"), "2px");
  EXPECT_EQ(p.get("#a", "border-top-width"), "2px");  // the first row keeps the top edge
  // The last cell of a row keeps the table's right edge.
  EXPECT_EQ(p.get("#c", "border-right-width"), "2px");
  EXPECT_EQ(p.get("#c", "border-bottom-width"), "2px");
  // A row in a later row group leaves the edge above it to the row before.
  EXPECT_EQ(p.get("#d", "border-top-width"), "0");
  EXPECT_EQ(p.get("#d", "border-top-style"), "none");
  EXPECT_EQ(p.get("#d", "border-right-width"), "0");
  EXPECT_EQ(p.get("#d", "border-bottom-width"), "2px");
  EXPECT_EQ(p.get("#e", "border-right-style"), "solid");
  EXPECT_EQ(p.get("#e", "border-bottom-style"), "solid");
  // The nested table decides for its own cells.
  EXPECT_EQ(p.get("#b", "border-right-width"), "2px");
  EXPECT_EQ(p.get("#b2", "border-right-width"), "2px");
}

// Rows separated by bottom borders only (as Bootstrap's tables are) keep
// every separator, and a wider top border than the bottom border above adds
// only the difference (chromium draws the wider of the two).
TEST(CascadeFixups, CollapsedRowsKeepTheirBottomBorders) {
  auto p = page(
      "<!DOCTYPE html><table id=t><thead><tr><th id=h>H</tr></thead><tbody><tr><td id=a>1</tr><tr><td id=b>2</tr>"
      "</tbody></table><table id=u><tr><td id=c>3</tr><tr><td id=d class=wide>4</tr></table>",
      "table { border-collapse: collapse } td, th { border-style: solid; border-width: 0 0 1px }"
      "#u td { border-width: 1px } #u td.wide { border-top-width: 4px }");
  struct Case {
    const char* cell;
    const char* prop;
    const char* expect;
  };
  const Case cases[] = {
      {"#h", "border-bottom-width", "1px"}, {"#a", "border-bottom-width", "1px"},
      {"#a", "border-top-width", "0"},      {"#b", "border-bottom-width", "1px"},
      {"#c", "border-bottom-width", "1px"}, {"#d", "border-top-width", "3px"},
      {"#d", "border-bottom-width", "1px"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.get(c.cell, c.prop), c.expect) << c.cell << " " << c.prop;
}

TEST(CascadeFixups, CollapsedRowBordersGoToItsCells) {
  // Chromium draws a row's border in a collapsed table as its cells' edges
  // where the row's is the wider: the left edge on the first cell, the right
  // edge on the last, the top edge on every cell, the bottom edge on the cells
  // of the last row. A narrower row border, and any row border in a separated
  // table, leaves the cells alone.
  auto p = page(
      "<!DOCTYPE html><table id=t><tr id=r1><td id=a>1<td id=b>2<td id=c>3</tr><tr id=r2><td id=d>4<td id=e>5</tr>"
      "</table><table id=s><tr id=r3><td id=f>6</tr></table>",
      "#t { border-collapse: collapse } td { border: 1px solid red }"
      "#r1 { border-left: 4px solid blue; border-top: 3px dashed green; border-right: 1px solid black }"
      "#r2 { border-left: 1px dotted black; border-bottom: 2px double gray }"
      "#r3 { border-left: 4px solid blue }");
  struct Case {
    const char* cell;
    const char* prop;
    const char* expect;
  };
  const Case cases[] = {
      {"#a", "border-left-width", "4px"},  {"#a", "border-left-style", "solid"},
      {"#a", "border-top-width", "3px"},   {"#a", "border-top-style", "dashed"},
      {"#b", "border-left-width", "1px"},  {"#b", "border-left-style", "solid"},
      {"#b", "border-top-width", "3px"},   {"#c", "border-top-style", "dashed"},
      {"#c", "border-right-width", "1px"}, {"#c", "border-right-style", "solid"},  // equal: the cell's stays
      {"#c", "border-bottom-width", "1px"},  // kept: the row below does not draw it again
      {"#d", "border-top-width", "0"},  {"#d", "border-top-style", "none"},
      {"#d", "border-left-width", "1px"},  {"#d", "border-left-style", "solid"},   // narrower row edge
      {"#d", "border-bottom-width", "2px"}, {"#d", "border-bottom-style", "double"},
      {"#e", "border-bottom-width", "2px"}, {"#e", "border-left-width", "1px"},
      {"#f", "border-left-width", "1px"},  // separated table
  };
  for (const Case& c : cases) EXPECT_EQ(p.get(c.cell, c.prop), c.expect) << c.cell << " " << c.prop;
  EXPECT_EQ(p.get("#a", "border-left-color"), p.get("#r1", "border-left-color"));
}

TEST(CascadeFixups, HeaderCellsCentreOnlyUnderTheInitialAlignment) {
  // Chromium's values of getComputedStyle(th).textAlign: a th is centred
  // unless its row has a text-align of its own (set there or inherited from
  // the table or further out); its content inherits the result.
  auto p = page(
      "<!DOCTYPE html><table class=l><tr><th id=a><div id=a2>x</div></th></tr></table>"
      "<table><tr class=r><th id=b>x</th></tr><tr><th id=c><div id=c2>x</div></th><th id=d class=l>x</th></tr></table>"
      "<div class=r><table><tr><th id=e>x</th></tr></table></div>"
      "<table style='text-align:center'><tr><th id=f>x</th></tr></table>"
      "<table style='text-align:start'><tr><th id=g>x</th></tr></table>"
      "<table style='text-align:justify'><tr><th id=h>x</th></tr></table>",
      ".l { text-align: left } .r { text-align: right }");
  struct Case {
    const char* id;
    const char* expect;
  };
  const Case cases[] = {{"#a", "left"},  {"#a2", "left"},  {"#b", "right"}, {"#c", "center"}, {"#c2", "center"},
                        {"#d", "left"},  {"#e", "right"},  {"#f", "center"}, {"#g", "center"}, {"#h", "justify"}};
  for (const Case& c : cases) EXPECT_EQ(p.get(c.id, "text-align"), c.expect) << c.id;
  // Quirks mode keeps a table at the start edge (Chromium: the th is centred).
  auto q = page("<table><tr><td><div class=r><table><tr><th id=q>x</th></tr></table></div></table>",
                ".r { text-align: right }");
  EXPECT_EQ(q.get("#q", "text-align"), "center");
}

// Border widths compute to whole pixels: under 1px to 1px, wider ones cut
// down. Expected values as headless Chromium's getComputedStyle gives them
// (font-size 20px, the root's 16px).
TEST(CascadeFixups, BorderWidthsSnapToWholePixels) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.3px", "1px"},  {"0.5px", "1px"},  {"0.99px", "1px"}, {"1px", "1px"},     {"1.3px", "1px"},
      {"1.7px", "1px"},  {"2.5px", "2px"},  {"2.99px", "2px"}, {"3.6px", "3px"},   {"10.75px", "10px"},
      {"0.13em", "2px"}, {"0.2em", "4px"},  {"0.05em", "1px"}, {"0.1rem", "1px"},  {"1.5pt", "2px"},
      {"2.2pt", "2px"},  {"0", "0"},        {"0px", "0px"},
  };
  for (const auto& [width, expect] : cases) {
    SCOPED_TRACE(width);
    auto p = page("<!DOCTYPE html><div id=d>x</div>",
                  std::string("#d { font-size: 20px; border: ") + width + " solid; border-left-width: " + width + " }");
    for (const char* side : {"border-top-width", "border-left-width"}) EXPECT_EQ(p.get("#d", side), expect) << side;
  }
}

TEST(CascadeFixups, SelectPaddingAndLineHeight) {
  auto p = page("<!DOCTYPE html><select id=a></select><select id=b></select><select id=c></select>",
                "#a { appearance: NONE; line-height: 3 } #b { -webkit-appearance: none; padding-left: 5px }"
                "#c { line-height: 3 }");
  for (const char* side : {"padding-left", "padding-right", "padding-top", "padding-bottom"}) {
    EXPECT_EQ(p.get("#a", side), "0") << side;
  }
  EXPECT_EQ(p.get("#a", "line-height"), "3");
  EXPECT_EQ(p.get("#b", "padding-left"), "5px");
  EXPECT_EQ(p.get("#b", "padding-right"), "16px");
  EXPECT_EQ(p.get("#c", "line-height"), "normal");
}

TEST(CascadeFixups, TextAreaFollowsItsFont) {
  auto p = page("<!DOCTYPE html><textarea id=t cols=10 rows=3></textarea><textarea id=u></textarea>",
                "#t { font-size: 20px } #u { box-sizing: border-box }");
  EXPECT_EQ(p.get("#t", "width"), "136px");
  EXPECT_EQ(p.get("#t", "height"), "69px");
  // Border-box: the hinted size grows by padding (2px + 2px) and border (1px + 1px).
  const auto w = p.get("#u", "width");
  const auto h = p.get("#u", "height");
  auto plain = page("<!DOCTYPE html><textarea id=u></textarea>");
  auto px = [](const std::string& s) { return std::stof(s.substr(0, s.size() - 2)); };
  EXPECT_FLOAT_EQ(px(w), px(plain.get("#u", "width")) + 6.0f);
  EXPECT_FLOAT_EQ(px(h), px(plain.get("#u", "height")) + 6.0f);
}

TEST(CascadeFixups, Blockification) {
  auto p = page("<!DOCTYPE html><div id=f><span id=s>a</span><b id=a>b</b><i id=n>c</i><em id=t>d</em></div>",
                "#f { display: flex } #a { display: inline-block; position: absolute }"
                "#n { position: fixed; display: revert } #t { display: inline-table }");
  EXPECT_EQ(p.get("#s", "display"), "block");
  EXPECT_EQ(p.get("#a", "display"), "inline-block");
  EXPECT_EQ(p.get("#n", "display"), "revert");
  EXPECT_EQ(p.get("#t", "display"), "table");
  auto q = page("<!DOCTYPE html><div id=g><i id=n>c</i></div>", "#g { display: inline-grid } #n { position: absolute }");
  EXPECT_EQ(q.get("#n", "display"), "block");
}

}  // namespace
