// The in body rules and the list of active formatting elements.
#include <gtest/gtest.h>

#include "core_html/tree.h"
#include "tree_test_util.h"

namespace {

using tree_test::Case;
using tree_test::body;

// Runs small HTML inputs through the tree builder and compares the resulting tree, written as a
// compact string, with an expected one. In that notation attributes stand in square brackets,
// children in parentheses, text in quotes, and commas part siblings. The parameterized cases
// compare what ends up in the body, for the general rules and for misnested formatting. The later
// tests reach past the parser: they dump whole documents, feed tokens to a builder by hand to read
// its mode, clone subtrees inside a builder's own document, and query the special-element category
// directly.
class InBody : public ::testing::TestWithParam<Case> {};

// Both the Rules and the Formatting cases run through this one check. In noahs_ark_three four
// equal b elements open in one p, but the list of active formatting elements keeps at most three
// equal entries, so the next p reopens only three around y. With c=2 on the fourth b the entries
// are not all equal, and four are reopened. Equality ignores attribute order, and a marker such as
// the one marquee sets starts the count afresh.
TEST_P(InBody, BuildsTree) { EXPECT_EQ(body(GetParam().input), GetParam().expected); }

// Inputs without a doctype are built in quirks mode, which the two table cases depend on: with the
// doctype a table closes the open p, without it the table nests inside. The NUL case gives
// std::string a length of 3, because construction from the bare literal would stop after the a.
// The expected value holding a newline is an ordinary literal, since a raw one would keep the
// backslash and the n.
INSTANTIATE_TEST_SUITE_P(
    Rules, InBody,
    ::testing::Values(
        Case{"div_closes_p", "<!DOCTYPE html><p>a<div>b", R"(p("a"),div("b"))"},
        Case{"table_closes_p_without_quirks", "<!DOCTYPE html><p><table>", R"(p,table)"},
        Case{"table_inside_p_in_quirks", "<p><table>", R"(p(table))"},
        Case{"li_stops_at_section", "<li><section><li>x", R"(li(section(li("x"))))"},
        Case{"li_passes_div", "<li><div><li>x", R"(li(div),li("x"))"},
        Case{"dd_closes_dt", "<dl><dt>a<dd>b", R"(dl(dt("a"),dd("b")))"},
        Case{"end_p_without_p_creates_p", "a</p>b", R"("a",p,"b")"},
        Case{"end_br_creates_br", "a</br>b", R"("a",br,"b")"},
        Case{"image_becomes_img", "<image src=x>", R"(img[src=x])"},
        Case{"second_form_ignored", "<form id=1><form id=2><input>", R"(form[id=1](input))"},
        Case{"form_inside_template_not_ignored", "<form><template><form>",
             R"(form(template(#content(form))))"},
        Case{"end_span_stops_at_special_div", "<span><div>a</span>b", R"(span(div("ab")))"},
        Case{"end_span_closes_select_inside", "<span><select></span>x", R"(span(select),"x")"},
        Case{"textarea_drops_first_newline", "<textarea>\nab</textarea>", R"(textarea("ab"))"},
        Case{"text_after_select_goes_into_select", "<select>abc", R"(select("abc"))"},
        Case{"heading_closes_heading", "<h1>a<h2>b", R"(h1("a"),h2("b"))"},
        Case{"end_heading_closes_any_heading", "<h1>a</h3>b", R"(h1("a"),"b")"},
        Case{"button_closes_button", "<button>a<button>b", R"(button("a"),button("b"))"},
        Case{"option_closes_option", "<option>a<option>b", R"(option("a"),option("b"))"},
        Case{"ruby_implied_end", "<ruby>a<rt>b<rp>c<rb>d", R"(ruby("a",rt("b"),rp("c"),rb("d")))"},
        Case{"rtc_kept_open_by_rt", "<ruby><rtc>a<rt>b", R"(ruby(rtc("a",rt("b"))))"},
        Case{"nul_ignored", std::string("a\0b", 3), R"("ab")"},
        Case{"plain_void_no_reconstruct", "<p><b>x</p><param>y", R"(p(b("x")),param,b("y"))"},
        Case{"applet_marker_blocks_reconstruction", "<p><b>x</p><object>y", R"(p(b("x")),b(object("y")))"},
        Case{"math_and_svg_foreign", "<math></math><svg/>x", R"(math:math,svg:svg,"x")"},
        Case{"table_part_start_ignored", "<caption><td>x", R"("x")"},
        Case{"listing_drops_newline", "<listing>\nx", R"(listing("x"))"},
        Case{"pre_keeps_newline_after_comment", "<pre><!--c-->\nx", "pre(<!c>,\"\nx\")"},
        Case{"xmp_is_raw_text", "<xmp><b>x</b></xmp>", R"(xmp("<b>x</b>"))"},
        Case{"noscript_is_raw_text", "<body><noscript><b>x</b></noscript>", R"(noscript("<b>x</b>"))"}));

// --- active formatting elements and the adoption agency ---

INSTANTIATE_TEST_SUITE_P(
    Formatting, InBody,
    ::testing::Values(
        Case{"misnested_b_p_with_text", "<b>1<p>2</b>3", R"(b("1"),p(b("2"),"3"))"},
        Case{"misnested_b_p_empty", "<b><p></b>x", R"(b,p(b,"x"))"},
        Case{"a_inside_a", "<a href=1>x<a href=2>y", R"(a[href=1]("x"),a[href=2]("y"))"},
        Case{"noahs_ark_three", "<p><b><b><b><b></p><p>y", R"(p(b(b(b(b)))),p(b(b(b("y")))))"},
        Case{"noahs_ark_attrs_differ", "<p><b c=1><b c=1><b c=1><b c=2></p><p>y",
             R"(p(b[c=1](b[c=1](b[c=1](b[c=2])))),p(b[c=1](b[c=1](b[c=1](b[c=2]("y"))))))"},
        Case{"noahs_ark_attribute_order_ignored", "<p><b x=1 y=2><b y=2 x=1><b x=1 y=2><b y=2 x=1></p><p>y",
             R"(p(b[x=1 y=2](b[x=1 y=2](b[x=1 y=2](b[x=1 y=2])))),p(b[x=1 y=2](b[x=1 y=2](b[x=1 y=2]("y")))))"},
        Case{"noahs_ark_interleaved_classes", "<p><b x=1><b x=2><b x=1><b x=2><b x=1><b x=1></p><p>y",
             R"(p(b[x=1](b[x=2](b[x=1](b[x=2](b[x=1](b[x=1])))))),p(b[x=2](b[x=1](b[x=2](b[x=1](b[x=1]("y")))))))"},
        Case{"noahs_ark_counts_after_marker_only", "<p><b><b><b><marquee><b><b><b><b></marquee></p><p>y",
             R"(p(b(b(b(marquee(b(b(b(b)))))))),p(b(b(b("y")))))"},
        Case{"td_marker", "<b><table><td>x", R"(b(table(tbody(tr(td("x"))))))"},
        Case{"end_i_without_i_ignored", "a</i>b", R"("ab")"},
        Case{"reconstruct_after_block", "<p><i>a</p><div>b", R"(p(i("a")),div(i("b")))"},
        Case{"nobr_in_nobr", "<nobr>a<nobr>b", R"(nobr("a"),nobr("b"))"},
        Case{"adoption_furthest_block_table", "<table><a>1<p>2</a>3",
             R"(a("1"),p(a("2"),"3"),table)"},
        Case{"a_in_p_in_a", "<a><p>X<a>Y</a>Z</p></a>", R"(a,p(a("X"),a("Y"),"Z"))"},
        Case{"adoption_inner_loop_limit", "<a><b><i><s><u><div>x</a>y",
             R"(a(b(i(s(u)))),i(s(u(div(a("x"),"y")))))"}));

// "input" with type=hidden keeps frameset-ok, so a frameset can still replace the body.
TEST(InBodyFrameset, HiddenInputKeepsFramesetOk) {
  // The upper-case value shows that the type is compared without regard to case. The input element
  // disappears along with the body that the frameset replaces.
  EXPECT_EQ(tree_test::doc("<input type=HIDDEN><frameset>"), R"(html(head,frameset))");
  // A visible input clears frameset-ok, so here the frameset tag is ignored and the body stays.
  EXPECT_EQ(tree_test::doc("<input type=text><frameset>"), R"(html(head,body(input[type=text])))");
}

// A repeated html or body tag only adds attributes the element lacks. The later a=3 and b=5 lose
// to a=1 and b=2, while c=4 and d=6 are added.
TEST(InBodyAttributes, BodyAndHtmlAttributesAreMerged) {
  EXPECT_EQ(tree_test::doc("<html a=1><body b=2><html a=3 c=4><body b=5 d=6>"),
            R"(html[a=1 c=4](head,body[b=2 d=6]))");
}

// Tokens are processed one by one with no end of input, so the mode can be read just after the
// html end tag. That single token has to pass through two mode changes.
TEST(InBodyModes, EndHtmlGoesThroughAfterBodyToAfterAfterBody) {
  using namespace core_html::tree;
  TreeBuilder b;
  for (auto&& t : {Tok::start("html"), Tok::start("body"), Tok::end("html")}) b.process(std::move(t));
  EXPECT_EQ(b.mode, InsertionMode::AfterAfterBody);
}

TEST(DeepClone, CopiesSubtreeUnattached) {
  using namespace core_html::tree;
  // The builder is used only for its document; nothing is parsed, and the div is never attached to
  // the root.
  TreeBuilder b;
  NodeId div = b.doc.create_element("div");
  NodeId text = b.doc.create_text("t");
  NodeId bold = b.doc.create_element("b");
  b.doc.set_attribute(bold, "class", "x");
  (void)b.doc.append_child(div, text);
  (void)b.doc.append_child(div, bold);
  NodeId copy = b.deep_clone(div);
  EXPECT_NE(copy, div);
  // The clone comes back without a parent, so a caller has to insert it itself.
  EXPECT_FALSE(b.doc.node(copy).parent.has_value());
  std::string out;
  tree_test::dump_node(b.doc, copy, out);
  // Child order, text and attributes must all survive the copy.
  EXPECT_EQ(out, R"(div("t",b[class=x]))");
  // Children are cloned as new nodes too; sharing an id would place one node under two parents.
  EXPECT_NE(b.doc.node(copy).children[0], text);
}

// A parsed template dumps its contents under a content node, but its clone shows a single empty
// text child, so deep_clone does not carry template contents over.
TEST(DeepClone, TemplateContentsBecomeEmptyText) {
  using namespace core_html::tree;
  core_dom::Document d = core_html::parse("<template><p>x</p></template>");
  TreeBuilder b;
  // deep_clone works on the builder's own document, so the parsed one is moved in first and the
  // ids are looked up there.
  b.doc = std::move(d);
  auto html = tree_test::child_named(b.doc, b.doc.root(), "html");
  auto head = tree_test::child_named(b.doc, *html, "head");
  auto tmpl = tree_test::child_named(b.doc, *head, "template");
  // Stops the test before the empty optional would be dereferenced below.
  ASSERT_TRUE(tmpl);
  std::string out;
  tree_test::dump_node(b.doc, b.deep_clone(*tmpl), out);
  EXPECT_EQ(out, R"(template(""))");
}

// The second argument is the namespace: 0 for HTML, 1 for SVG, 2 for MathML.
TEST(Special, CategoryCoversHtmlMathmlAndSvgNames) {
  using core_html::tree::is_special;
  EXPECT_TRUE(is_special("div", 0));
  EXPECT_TRUE(is_special("wbr", 0));
  // Because select is not special, a span end tag can close a span with a select open inside it,
  // as end_span_closes_select_inside expects.
  EXPECT_FALSE(is_special("select", 0));
  EXPECT_FALSE(is_special("span", 0));
  EXPECT_TRUE(is_special("mi", 2));
  EXPECT_TRUE(is_special("annotation-xml", 2));
  EXPECT_TRUE(is_special("foreignObject", 1));
  // SVG names are matched by exact case, so callers must pass the adjusted mixed-case name.
  EXPECT_FALSE(is_special("foreignobject", 1));
  // The same name can be special in one namespace and not in another: div counts only as HTML.
  EXPECT_FALSE(is_special("div", 1));
}

}  // namespace
