// Table, select and template modes.
#include <gtest/gtest.h>

#include "core_html/tree.h"
#include "tree_test_util.h"

namespace {

using tree_test::body;
using tree_test::Case;
using tree_test::doc;

// Runs each Case row as its own test. Both suites below share it, and the row's name is what a
// failing test prints through PrintTo.
class TableModes : public ::testing::TestWithParam<Case> {};

// The doctype keeps the parser out of quirks mode. Only the children of body are compared, so the
// doctype and head never show in the expected text. If no body was built, the dump is a
// placeholder such as "<no body>" and the comparison fails without a crash.
TEST_P(TableModes, BuildsBody) { EXPECT_EQ(body("<!DOCTYPE html>" + GetParam().input), GetParam().expected); }

// Content that may not stand in a table is fostered, that is, put just before the table, so it
// comes ahead of "table(" in the dump. In fostered_text_merges, "b" and then "c" are fostered next
// to the "a" already in the div, and the three join into one text node "abc".
INSTANTIATE_TEST_SUITE_P(
    Tables, TableModes,
    ::testing::Values(
        Case{"text_is_fostered", "<table>x<tr>", R"("x",table(tbody(tr)))"},
        Case{"whitespace_stays_in_table", "<table>  <tr>", R"(table("  ",tbody(tr)))"},
        Case{"fostered_text_merges", "<div>a<table>b<tr>c", R"(div("abc",table(tbody(tr))))"},
        Case{"td_gets_tbody_and_tr", "<table><td>", R"(table(tbody(tr(td))))"},
        Case{"table_in_table_closes_first", "<table><table>", R"(table,table)"},
        Case{"hidden_input_stays", "<table><input type=hidden>", R"(table(input[type=hidden]))"},
        Case{"text_input_is_fostered", "<table><input type=text>", R"(input[type=text],table)"},
        Case{"form_in_table_is_empty_child", "<table><form><tr></table><form id=2>", R"(table(form,tbody(tr)))"},
        Case{"caption_closed_by_tr", "<table><caption>a<tr>", R"(table(caption("a"),tbody(tr)))"},
        Case{"col_gets_colgroup", "<table><col><tr>", R"(table(colgroup(col),tbody(tr)))"},
        Case{"colgroup_text_leaves_it", "<table><colgroup> x", R"("x",table(colgroup(" ")))"},
        Case{"select_in_cell_closed_by_td", "<table><td><select><td>x",
             R"(table(tbody(tr(td(select),td("x")))))"},
        Case{"end_tr_in_cell", "<table><tr><td>a</tr>b", R"("b",table(tbody(tr(td("a")))))"},
        Case{"fostered_formatting", "<table><b>x<tr>", R"(b("x"),table(tbody(tr)))"},
        Case{"script_in_table_stays", "<table><script>a</script>", R"(table(script("a")))"},
        Case{"script_between_rows_keeps_tbody", "<table><tr><td>1</td></tr><script>s</script><tr><td>2",
             R"(table(tbody(tr(td("1")),script("s"),tr(td("2")))))"},
        Case{"style_in_tbody_keeps_tbody", "<table><tbody><style>x</style><tr>",
             R"(table(tbody(style("x"),tr)))"},
        Case{"fostered_textarea_returns_to_table_body", "<table><tbody><textarea>a</textarea><tr>",
             R"(textarea("a"),table(tbody(tr)))"},
        Case{"fostered_xmp_returns_to_row", "<table><tr><xmp>x</xmp><td>", R"(xmp("x"),table(tbody(tr(td))))"},
        Case{"script_in_select_in_table", "<table><tr><td><select><script>s</script><option>o",
             R"(table(tbody(tr(td(select(script("s"),option("o")))))))"},
        Case{"end_tbody_in_row", "<table><tr><td>x</tbody>y", R"("y",table(tbody(tr(td("x")))))"}));

// The NUL row gives its length by hand, because a plain literal would end at the NUL: 8 characters
// of "<select>", then "a", NUL and "b" make 11. Change the count along with the input.
INSTANTIATE_TEST_SUITE_P(
    Selects, TableModes,
    ::testing::Values(
        Case{"div_and_option_inside_select", "<select><div>a</div><option>b</select>",
             R"(select(div("a"),option("b")))"},
        Case{"nul_dropped_in_select", std::string("<select>a\0b", 11), R"(select("ab"))"},
        Case{"optgroup_closes_option", "<select><optgroup><option>a<optgroup>b",
             R"(select(optgroup(option("a")),optgroup("b")))"},
        Case{"hr_closes_option", "<select><option>a<hr>b", R"(select(option("a"),hr,"b"))"},
        Case{"select_in_select_closes", "<select><option>a<select>b", R"(select(option("a")),"b")"},
        Case{"input_closes_select", "<select><input>x", R"(select,input,"x")"},
        Case{"end_select_passes_foreign", "<select><svg></select>x", R"(select(svg:svg),"x")"},
        Case{"select_in_table_closed_by_table_tag", "<table><tr><td><select><tr>x",
             R"("x",table(tbody(tr(td(select)),tr)))"}));

// Feeds tokens straight to the builder, because the insertion modes must be read while the
// template is still open.
TEST(TemplateModes, TrGoesIntoContentsAndSwitchesModes) {
  using namespace core_html::tree;
  TreeBuilder b;
  for (auto&& t : {Tok::start("template"), Tok::start("tr")}) b.process(std::move(t));
  // Stops the test here on failure, since back() on an empty stack is undefined.
  ASSERT_FALSE(b.template_modes.empty());
  // The tr replaces the template's mode with InTableBody and is then handled again there, which
  // moves the current mode on to InRow. The stack entry keeps the earlier step.
  EXPECT_EQ(b.template_modes.back(), InsertionMode::InTableBody);
  EXPECT_EQ(b.mode, InsertionMode::InRow);
  // finish() consumes the builder, so this check comes last. No end-of-file token was fed, and the
  // expected tree has no body.
  EXPECT_EQ(tree_test::dump_doc(std::move(b).finish()), R"(html(head(template(#content(tr)))))");
}

TEST(TemplateModes, Documents) {
  EXPECT_EQ(doc("<template>x</template>"), R"(html(head(template(#content("x"))),body))");
  // An end tag with no open template is ignored, and the text then opens the body.
  EXPECT_EQ(doc("</template>x"), R"(html(head,body("x")))");
  EXPECT_EQ(doc("<template><p>x</template>y"), R"(html(head(template(#content(p("x")))),body("y")))");
  // A form inside a template in a table is inserted and sets the form pointer.
  EXPECT_EQ(doc("<template><table><form></table></template><form id=2>"),
            R"(html(head(template(#content(table(form)))),body))");
  // The td puts the template in row mode, where a caption has no row to close and is dropped.
  EXPECT_EQ(doc("<body><template><td>x</td><caption>"),
            R"(html(head,body(template(#content(td("x"))))))");
}

TEST(TemplateModes, EndOfFileClosesNestedTemplates) {
  std::string html;
  // Each round nests one level deeper, and nothing is closed.
  for (int i = 0; i < 3; ++i) html += "<template><div>";
  // The body after the head shows that all three templates were popped at the end of input and
  // that parsing went on past the head.
  EXPECT_EQ(doc(html), R"(html(head(template(#content(div(template(#content(div(template(#content(div))))))))),body))");
}

}  // namespace
