// Foreign content: the dispatcher's rules and SVG/MathML element creation.
#include <gtest/gtest.h>

#include "core_html/tree.h"
#include "tree_test_util.h"

namespace {

using tree_test::body;
using tree_test::Case;
using tree_test::child_named;

// Checks how SVG and MathML content is built inside HTML, and when the parser leaves it again. In
// the dumps a svg: or math: prefix marks the namespace and a bare name is HTML, so each expected
// string shows where parsing switched. The parameterized cases cover start and end tags,
// integration points and name adjustment. The remaining tests look at stored attributes through
// the document's lookups, at the attribute name table alone, and at fragments whose context
// element is itself foreign.
class Foreign : public ::testing::TestWithParam<Case> {};

TEST_P(Foreign, BuildsBody) { EXPECT_EQ(body(GetParam().input), GetParam().expected); }

// Expected attributes are listed sorted by name, not in source order. The attribute adjustment
// depends on the element's namespace: definitionurl stays as it is on svg but becomes
// definitionURL on math. In the NUL case the length of 8 keeps the bytes after the NUL, and the
// expected literal is split before the b because b is a hex digit and would otherwise be read as
// part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, Foreign,
    ::testing::Values(
        Case{"p_start_breaks_out", "<svg><g><p>x", R"(svg:svg(svg:g),p("x"))"},
        Case{"p_end_breaks_out", "<svg><g></p>x", R"(svg:svg(svg:g),p,"x")"},
        Case{"self_closing_circle_popped", "<svg><circle/><rect>", R"(svg:svg(svg:circle,svg:rect))"},
        Case{"end_tag_lowercase_compare", "<svg><clippath><rect></clippath><g>",
             R"(svg:svg(svg:clipPath(svg:rect),svg:g))"},
        Case{"annotation_xml_html_encoding", "<math><annotation-xml encoding=\"TEXT/HTML\"><div>x",
             R"(math:math(math:annotation-xml[encoding=TEXT/HTML](div("x"))))"},
        Case{"annotation_xml_without_encoding", "<math><annotation-xml><div>x",
             R"(math:math(math:annotation-xml),div("x"))"},
        Case{"annotation_xml_svg", "<math><annotation-xml><svg><g>",
             R"(math:math(math:annotation-xml(svg:svg(svg:g))))"},
        Case{"font_with_color_breaks_out", "<svg><font color=red>x", R"(svg:svg,font[color=red]("x"))"},
        Case{"font_without_color_stays", "<svg><font>x", R"(svg:svg(svg:font("x")))"},
        Case{"mathml_text_ip_takes_html", "<math><mi><b>x", R"(math:math(math:mi(b("x"))))"},
        Case{"mglyph_in_mi_stays_mathml", "<math><mi><mglyph>", R"(math:math(math:mi(math:mglyph)))"},
        Case{"svg_title_is_integration_point", "<svg><title><div>x",
             R"(svg:svg(svg:title(div("x"))))"},
        Case{"nul_becomes_replacement", std::string("<svg>a\0b", 8), "svg:svg(\"a\xEF\xBF\xBD" "b\")"},
        Case{"comment_in_svg", "<svg><!--c--></svg>", R"(svg:svg(<!c>))"},
        Case{"unknown_svg_name_lowercase", "<svg><FooBar>", R"(svg:svg(svg:foobar))"},
        Case{"foreign_object_case", "<svg><FOREIGNOBJECT><p>x", R"(svg:svg(svg:foreignObject(p("x"))))"},
        Case{"svg_attributes_adjusted", "<svg viewbox=1 xlink:href=a xmlns:xlink=b xlink:foo=c definitionurl=d>",
             R"(svg:svg[definitionurl=d viewBox=1 xlink href=a xlink:foo=c xmlns xlink=b])"},
        Case{"math_definitionurl", "<math definitionurl=x xml:lang=en>",
             R"(math:math[definitionURL=x xml lang=en])"}));

TEST(ForeignAttributes, ExactLookupFindsMixedCase) {
  core_dom::Document d = core_html::parse("<svg><foreignObject viewBox='0 0 1 1'></foreignObject></svg>");
  auto html = child_named(d, d.root(), "html");
  auto bod = child_named(d, *html, "body");
  auto svg = child_named(d, *bod, "svg");
  auto fo = child_named(d, *svg, "foreignObject");
  // Checked first because the lines below dereference the result.
  ASSERT_TRUE(fo);
  EXPECT_EQ(d.element(*fo)->ns, 1);
  // The ordinary lookup does not find the mixed-case name, so code reading adjusted SVG attributes
  // has to use the exact one.
  EXPECT_FALSE(d.get_attribute(*fo, "viewBox").has_value());
  EXPECT_EQ(d.get_attribute_exact(*fo, "viewBox"), "0 0 1 1");
}

TEST(ForeignAttributes, AdjustTable) {
  using core_html::tree::foreign_adjust_attr;
  // The space in place of the colon marks an adjusted name, which keeps it distinct from a plain
  // attribute spelled with a colon.
  EXPECT_EQ(foreign_adjust_attr("xlink:href"), "xlink href");
  EXPECT_EQ(foreign_adjust_attr("xlink:actuate"), "xlink actuate");
  EXPECT_EQ(foreign_adjust_attr("xml:space"), "xml space");
  EXPECT_EQ(foreign_adjust_attr("xmlns"), "xmlns");
  EXPECT_EQ(foreign_adjust_attr("xmlns:xlink"), "xmlns xlink");
  // A prefix alone is not enough: names outside the table come back unchanged.
  EXPECT_EQ(foreign_adjust_attr("xlink:foo"), "xlink:foo");
  // Matching is by exact case, so the function relies on names already being in lower case.
  EXPECT_EQ(foreign_adjust_attr("XLINK:HREF"), "XLINK:HREF");
}

TEST(ForeignFragment, SvgContextMakesSvgElements) {
  // No svg tag appears in the input; the context name and namespace number alone make the circle
  // an SVG element.
  EXPECT_EQ(tree_test::fragment("<circle/>x", "svg", 1), R"(svg:circle,"x")");
  EXPECT_EQ(tree_test::fragment("<mi>x", "math", 2), R"(math:mi("x"))");
  // A p is created as HTML even when the context is svg.
  EXPECT_EQ(tree_test::fragment("<p>x", "svg", 1), R"(p("x"))");
  // An HTML integration point as context: start tags are HTML.
  EXPECT_EQ(tree_test::fragment("<circle>", "foreignObject", 1), R"(circle)");
}

}  // namespace
