// The layout driver over parsed and cascaded documents: viewport, root font
// size, the parent map, container sizes and the container-query second pass.
#include <gtest/gtest.h>

#include "block_test_util.h"
#include "core_css/container.h"
#include "core_html/parser.h"
#include "core_layout/driver.h"
#include "core_layout/length.h"
#include "../src/layout_internal.h"

namespace {

using namespace blocktest;
namespace L = core_layout;

// Searches depth-first in document order, parent before children, so the first match wins. A box
// without a tag is passed over, but its children are still searched. The pointer refers into the
// tree passed in, so that tree must outlive it.
const LayoutBox* find_tag(const LayoutBox& b, std::string_view tag) {
  if (b.tag && *b.tag == tag) return &b;
  for (const auto& c : b.children) {
    if (const LayoutBox* f = find_tag(c, tag)) return f;
  }
  return nullptr;
}

TEST(Driver, ViewportFromWidth) {
  core_dom::Document doc = core_html::parse("<p>x</p>");
  L::ApproxMeasurer m;
  // The height follows from the width at five eighths: 1000 gives 625 and 800 gives 500. A width
  // of 1 gives 1 rather than 0.625, so a tiny viewport keeps a whole pixel of height.
  for (auto [w, h] : {std::pair{1000.0f, 625.0f}, std::pair{1.0f, 1.0f}, std::pair{800.0f, 500.0f}}) {
    // The returned styles and tree are dropped: the checks read the shared layout state, which
    // keeps the viewport after the call returns.
    L::cascade_and_layout(doc, "", m, w);
    EXPECT_FLOAT_EQ(core_layout::layout_state().viewport.width, w);
    EXPECT_FLOAT_EQ(core_layout::layout_state().viewport.height, h);
    EXPECT_EQ(core_layout::layout_state().abs_cb, (Rect{0, 0, w, h}));
  }
}

TEST(Driver, LaysOutAParsedDocument) {
  core_dom::Document doc = core_html::parse(
      "<!doctype html><body style='margin:0'><div style='width:200px;height:30px'></div>"
      "<div style='margin-top:10px;height:5px'></div></body>");
  L::ApproxMeasurer m;
  auto [styles, root] = L::cascade_and_layout(doc, "", m, 640);
  EXPECT_FALSE(styles.empty());
  EXPECT_EQ(*root.tag, "#document");
  const LayoutBox* body = find_tag(root, "body");
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->children.size(), 2u);
  EXPECT_EQ(body->children[0].rect, (Rect{0, 0, 200, 30}));
  // The y of 40 is the first div's 30px height plus the 10px top margin. With no width set, the
  // box fills the 640px viewport.
  EXPECT_EQ(body->children[1].rect, (Rect{0, 40, 640, 5}));
  EXPECT_FLOAT_EQ(root.rect.width, 640);
  // layout_document_with gives the same tree.
  LayoutBox again = L::layout_document_with(doc, "", m, 640);
  EXPECT_EQ(dump(again), dump(root));
  // DOM_PARENTS covers every attached node.
  EXPECT_EQ(core_layout::layout_state().dom_parents.size(), doc.size() - 1);
}

TEST(Driver, RootFontSize) {
  core_dom::Document doc;
  core_dom::NodeId html = doc.create_element_ns("HTML", 0);
  // The element is created with an upper-case name and must still supply the root font size.
  ASSERT_TRUE(doc.append_child(doc.root(), html));
  StyleMap styles;
  // Styles are keyed by node index, so this entry applies to whichever node holds that index in
  // the document being laid out.
  styles[html.index] = css("font-size: 20px");
  L::ApproxMeasurer m;
  L::layout_document_styled(doc, styles, m, 300);
  EXPECT_FLOAT_EQ(core_layout::layout_state().root_font_size, 20);
  core_dom::Document bare;
  // The same style map is passed again, but this document has no html element, so the size falls
  // back to 16. The 20 left in the shared state by the previous layout must not survive either.
  L::layout_document_styled(bare, styles, m, 300);
  EXPECT_FLOAT_EQ(core_layout::layout_state().root_font_size, 16);
  LayoutBox r = L::layout_document_styled(bare, {}, m, 300);
  EXPECT_TRUE(r.children.empty());
}

TEST(Driver, RemUsesTheRootFontSize) {
  core_dom::Document doc = core_html::parse(
      "<!doctype html><html style='font-size:20px'><body style='margin:0'><div style='width:2rem;height:1em'></div></body></html>");
  L::ApproxMeasurer m;
  auto [styles, root] = L::cascade_and_layout(doc, "", m, 640);
  const LayoutBox* div = find_tag(root, "div");
  ASSERT_NE(div, nullptr);
  // 2rem is 2 x 20 = 40, taken from the html element, while the em height below follows the div's
  // own inherited size.
  EXPECT_FLOAT_EQ(div->rect.width, 40);
  EXPECT_FLOAT_EQ(div->rect.height, 16);  // the user-agent sheet gives body 16px
}

TEST(Driver, ContainerTypes) {
  struct Case {
    const char* style;
    bool container;
  } cases[] = {
      {"container: card / inline-size", true},
      {"container: card", false},
      {"container-type: Inline-Size", true},
      {"container-type: size", true},
      {"container-type: normal", false},
      {"container-type: inline-size; container: x / normal", true},
  };
  for (auto c : cases) {
    StyleMap styles;
    styles[1] = css(c.style);
    // No layout runs here: the rectangle is set by hand, and node number 1 ties together the box,
    // its style and the entry expected in the output map.
    LayoutBox tree = root({el(1, "div")});
    tree.children[0].rect = Rect{0, 0, 120, 40};
    L::ContainerSizeMap out;
    L::collect_container_sizes(tree, styles, out);
    EXPECT_EQ(out.contains(1), c.container) << c.style;
    // The lookup stays behind this condition because indexing a map with a missing key would
    // insert an entry.
    if (c.container) {
      EXPECT_FLOAT_EQ(out[1].first, 120);
    }
  }
}

TEST(Driver, ContainerQueriesRunASecondPass) {
  const char* html =
      "<body style='margin:0'><div id=c style='container-type:inline-size;width:300px'>"
      "<p class=x style='margin:0'></p></div></body>";
  const std::string css_text = "@container (min-width: 200px) { .x { height: 50px } }";
  core_dom::Document doc = core_html::parse(html);
  L::ApproxMeasurer m;
  // The container's width is known only after a first layout. That pass gives 300px, which meets
  // the 200px minimum, so the rule applies in the next one. The paragraph is empty, so its 50px
  // can come only from that rule.
  auto [styles, root] = L::cascade_and_layout(doc, css_text, m, 640);
  const LayoutBox* p = find_tag(root, "p");
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->rect.height, 50);
  // The installed sizes are emptied again on return.
  const LayoutBox* div = find_tag(root, "div");
  // Both the pointer and the optional node are dereferenced next, so either being empty has to
  // stop the test.
  ASSERT_TRUE(div && div->node);
  EXPECT_FALSE(core_css::container::container_size(static_cast<std::size_t>(*div->node)).has_value());
  // Without a size container the query cannot match: one pass, no height.
  core_dom::Document plain = core_html::parse("<body style='margin:0'><p class=x style='margin:0'></p></body>");
  // The 640px viewport would itself satisfy the 200px minimum, so a height of 0 also shows that
  // the viewport does not stand in for a missing container.
  auto [s2, r2] = L::cascade_and_layout(plain, css_text, m, 640);
  EXPECT_FLOAT_EQ(find_tag(r2, "p")->rect.height, 0);
}

TEST(Driver, FloatsAndInlineContentEndToEnd) {
  core_dom::Document doc = core_html::parse(
      "<body style='margin:0;font:16px/20px monospace'>"
      "<div style='float:left;width:100px;height:50px'></div>"
      "<p style='margin:0'>aaaa bbbb cccc</p></body>");
  L::ApproxMeasurer m;
  // The layout state outlives a single call, so the test compares against the count found
  // beforehand instead of assuming zero.
  const std::size_t escaped_before = core_layout::layout_state().escaped_floats.size();
  auto [styles, root] = L::cascade_and_layout(doc, "", m, 300);
  const LayoutBox* p = find_tag(root, "p");
  ASSERT_NE(p, nullptr);
  ASSERT_FALSE(p->children.empty());
  EXPECT_FLOAT_EQ(p->children[0].rect.x, 100);  // beside the float
  // The text fits on one 20px line in the 200px beside the float. The float is 50px tall but does
  // not stretch the paragraph.
  EXPECT_FLOAT_EQ(p->rect.height, 20);
  // Cut back by the html root: nothing published leaves the document.
  EXPECT_EQ(core_layout::layout_state().escaped_floats.size(), escaped_before);
}

}  // namespace

namespace {

// A clearfix's generated box contains its element's floats whatever
// block-level display it has (Chromium: the list is 20 px tall in every case,
// and the paragraph after it starts below the floats).
TEST(Driver, ClearfixPseudoClearsWithEveryBlockDisplay) {
  for (const char* display : {"block", "table", "flow-root", "list-item"}) {
    // This string hides the css() helper inside the loop. Both generated boxes get the display
    // under test, but only the one after the content clears.
    const std::string css = std::string(".cf::before, .cf::after { content: \"\"; display: ") + display +
                            " } .cf::after { clear: both } li { float: left; width: 50px; height: 20px }";
    core_dom::Document doc = core_html::parse(
        "<body style='margin:0'><ul class=cf style='margin:0'><li>a</li><li>b</li></ul><p style='margin:0'>x</p>"
        "</body>");
    L::ApproxMeasurer m;
    auto [styles, root] = L::cascade_and_layout(doc, css, m, 400);
    // The two 50px items fit side by side in 400px, making one row 20px tall. Floats alone add
    // nothing to the height of an ordinary block, so without the clearing box the list would be 0
    // tall and the paragraph would start at 0.
    const LayoutBox* ul = find_tag(root, "ul");
    const LayoutBox* p = find_tag(root, "p");
    ASSERT_NE(ul, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(ul->rect.height, 20) << display;
    EXPECT_FLOAT_EQ(p->rect.y, 20) << display;
  }
}

}  // namespace
