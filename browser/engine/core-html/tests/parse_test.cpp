// The parsing entry points.
#include <gtest/gtest.h>

#include "core_html/parser.h"
#include "core_html/tree.h"
#include "tree_test_util.h"

namespace {

using core_dom::NodeId;

// Pins the node numbering of a fragment. Node 1 is the context element, which has no parent, and
// node 2 is the html element under the document root whose children are the result.
TEST(ParseFragment, NodeLayout) {
  core_dom::Document d = core_html::parse_fragment("<p>a</p>b", "div", 0);
  // Nodes 1 and 2 are read directly below, so the test stops here if they do not exist.
  ASSERT_GE(d.size(), 3u);
  const auto* ctx = d.element(NodeId{1});
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->tag, "div");
  EXPECT_FALSE(d.node(NodeId{1}).parent.has_value());
  const auto* html = d.element(NodeId{2});
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->tag, "html");
  EXPECT_EQ(d.node(NodeId{2}).parent, d.root());
  EXPECT_EQ(core_html::fragment_root(d), NodeId{2});
  for (NodeId k : d.node(NodeId{2}).children) EXPECT_EQ(d.node(k).parent, NodeId{2});
  EXPECT_EQ(tree_test::fragment("<p>a</p>b", "div"), R"(p("a"),"b")");
}

TEST(ParseFragment, ContextKeepsItsCase) {
  core_dom::Document d = core_html::parse_fragment("", "foreignObject", 1);
  EXPECT_EQ(d.element(NodeId{1})->tag, "foreignObject");
  EXPECT_EQ(d.element(NodeId{1})->ns, 1);
}

TEST(ParseFragment, TextareaContextMakesEverythingText) {
  // The end tag is plain text too: the context sets the starting state, but no textarea start tag
  // was seen that it could match.
  EXPECT_EQ(tree_test::fragment("<b>x</textarea>y", "textarea"), R"("<b>x</textarea>y")");
}

TEST(ParseFragment, ContextDecidesTheInsertionMode) {
  using namespace core_html::tree;
  // The template context counts only in namespace 0. A td or head context gives the body mode, not
  // a cell or head mode.
  EXPECT_EQ(TreeBuilder::new_fragment("template", 0).mode, InsertionMode::InTemplate);
  EXPECT_NE(TreeBuilder::new_fragment("template", 1).mode, InsertionMode::InTemplate);
  EXPECT_EQ(TreeBuilder::new_fragment("td", 0).mode, InsertionMode::InBody);
  EXPECT_EQ(TreeBuilder::new_fragment("tr", 0).mode, InsertionMode::InRow);
  EXPECT_EQ(TreeBuilder::new_fragment("select", 0).mode, InsertionMode::InSelect);
  EXPECT_EQ(TreeBuilder::new_fragment("html", 0).mode, InsertionMode::BeforeHead);
  EXPECT_EQ(TreeBuilder::new_fragment("head", 0).mode, InsertionMode::InBody);
  // A table context still adds the missing tbody, while a tr context takes the cell directly.
  EXPECT_EQ(tree_test::fragment("<tr><td>x", "table"), R"(tbody(tr(td("x"))))");
  EXPECT_EQ(tree_test::fragment("<td>x", "tr"), R"(td("x"))");
  EXPECT_EQ(tree_test::fragment("<col>", "template"), R"(col)");
}

TEST(FragmentRoot, FindsHtmlAfterDoctype) {
  core_dom::Document d = core_html::parse("<!DOCTYPE html><p>");
  auto root = core_html::fragment_root(d);
  ASSERT_TRUE(root);
  EXPECT_EQ(d.element(*root)->tag, "html");
  // The doctype is a root child as well, so the html element is not the first one.
  EXPECT_EQ(d.node(d.root()).children.size(), 2u);
}

TEST(FragmentRoot, NothingWithoutHtmlChild) {
  core_dom::Document d;
  // Three ways to find nothing: no children, a child with another name, and an upper-case HTML,
  // which shows that the name comparison is case-sensitive.
  EXPECT_FALSE(core_html::fragment_root(d));
  NodeId div = d.create_element("div");
  (void)d.append_child(d.root(), div);
  EXPECT_FALSE(core_html::fragment_root(d));
  NodeId html = d.create_element_ns("HTML", 0);
  (void)d.append_child(d.root(), html);
  EXPECT_FALSE(core_html::fragment_root(d));
}

TEST(VoidElements, ExactlyFourteenLowerCaseNames) {
  for (const char* name : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                           "source", "track", "wbr"})
    EXPECT_TRUE(core_html::is_void_element(name)) << name;
  // Near misses: other letter case, names outside the list, the empty string and a trailing space.
  for (const char* name : {"BR", "Img", "keygen", "image", "frame", "div", "", "br "})
    EXPECT_FALSE(core_html::is_void_element(name)) << name;
}

TEST(Parse, BadInputStillGivesADocument) {
  // Mixes invalid bytes, unclosed constructs and mismatched end tags. Only the presence of the
  // html element is required, not a certain tree.
  std::string junk = "<\xff\xfe<<//>><!--<![CDATA[<svg><math><table></td><select><template></template></html>";
  core_dom::Document d = core_html::parse(junk);
  EXPECT_TRUE(core_html::fragment_root(d).has_value());
  core_dom::Document f = core_html::parse_fragment(junk, "select", 0);
  EXPECT_TRUE(core_html::fragment_root(f).has_value());
}

}  // namespace
