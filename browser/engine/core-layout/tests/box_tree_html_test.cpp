// Box construction over documents parsed by the HTML parser and styled by the
// cascade with the user-agent sheets.
#include <gtest/gtest.h>

#include <string>

#include "box_tree_fixture.h"
#include "core_css/cascade.h"
#include "core_html/parser.h"
#include "core_layout/box_tree.h"
#include "core_layout/generated.h"

namespace {

using namespace core_layout;
using layout_test::shape;
using layout_test::texts;

// Runs the whole pipeline in its constructor: parse, attach shadow roots, cascade, build boxes.
// The document and styles are kept beside the box tree so that a test can look at all three.
struct Page {
  core_dom::Document doc;
  core_css::cascade::StyleMap styles;
  LayoutBox root;

  explicit Page(std::string_view html, std::string_view css = "", float width = 800.0f)
      : doc(core_html::parse(html)) {
    // This has to come before the cascade and the box building, because both work on the document
    // as it stands and would otherwise miss the shadow trees.
    doc.apply_declarative_shadow_dom();
    styles = core_css::cascade::cascade_vw(doc, css, width);
    root = build_layout_tree(doc, styles);
  }
  // The body box: root > html > body.
  const LayoutBox& body() const { return root.children.at(0).children.at(0); }
};

TEST(BoxTreeHtml, DocumentSkeleton) {
  Page p("<!DOCTYPE html><title>t</title><p>Hello <b>world</b></p>");
  EXPECT_EQ(shape(p.root),
            "Block<#document>(Block<html>(Block<body>(Block<p>(Anonymous(Inline\"Hello \", Inline<b>(Inline\"world\"))))))");
  EXPECT_EQ(p.root.box_id, 1u);
  // The ids run in pre-order: document 1, html 2, body 3. The head and its title take no id
  // because they get no box.
  EXPECT_EQ(p.body().box_id, 3u);
}

TEST(BoxTreeHtml, UserAgentDisplayNoneAndHiddenInputs) {
  Page p("<!DOCTYPE html><body><div hidden>gone</div><input type=hidden>"
         "<p style='display:none'>no</p><span>kept</span>");
  EXPECT_EQ(texts(p.root), "kept");
}

TEST(BoxTreeHtml, ListsNumberFromAttributes) {
  Page p("<!DOCTYPE html><ol start=3><li>a<li value=10>b<li>c</ol><ul><li>x<li>y</ul>");
  std::vector<std::uint64_t> numbers;
  for (const LayoutBox& list : p.body().children) {
    for (const LayoutBox& li : list.children) numbers.push_back(li.list_number);
  }
  // The first list counts 3 from start, jumps to 10 by value and goes on to 11; the second list
  // starts afresh at 1.
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{3, 10, 11, 1, 2}));
}

TEST(BoxTreeHtml, GeneratedContentThroughTheCascade) {
  Page p("<!DOCTYPE html><div class=c><p>a</p><p>b</p></div>",
         ".c { counter-reset: n 4 } .c p { counter-increment: n } .c p::before { content: counter(n) \": \" }");
  // The reset sets n to 4 and each paragraph increments it before its ::before reads it, giving 5
  // and then 6. The number and the string after it form one text.
  EXPECT_EQ(texts(p.root), "5: |a|6: |b");
}

TEST(BoxTreeHtml, FlexAndInlineBlockAndContents) {
  Page p("<!DOCTYPE html><div class=f><span>one</span>two</div><section class=c><h2>t</h2></section>",
         ".f { display: flex } .c { display: contents }");
  EXPECT_EQ(shape(p.body()),
            // The cascade blockifies the flex item, so its text is wrapped.
            "Block<body>(Block<div>(Block<span>(Anonymous(Inline\"one\")), Anonymous(Inline\"two\")), Block<h2>(Anonymous(Inline\"t\")))");
}

TEST(BoxTreeHtml, TableCellSpansAreClamped) {
  Page p("<!DOCTYPE html><table><tr><td colspan=0>a<td colspan=4000 rowspan=99999>b<th colspan=+3>c</table>");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  std::vector<const LayoutBox*> stack{&p.root};
  while (!stack.empty()) {
    const LayoutBox* b = stack.back();
    stack.pop_back();
    // The tag is optional, and an empty optional equals no string, so boxes without a tag are
    // passed over.
    if (b->tag == "td" || b->tag == "th") spans.emplace_back(b->colspan, b->rowspan);
    // Children are pushed last to first so that they pop in document order, which the expected
    // list relies on.
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  // A colspan of 0 is raised to 1, 4000 is cut to 1000 and a rowspan of 99999 to 65534; +3 reads
  // as 3.
  EXPECT_EQ(spans, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}, {1000, 65534}, {3, 1}}));
}

TEST(BoxTreeHtml, DeclarativeShadowRootWithSlots) {
  Page p("<!DOCTYPE html><div><template shadowrootmode=open><b>[</b><slot name=s>fallback</slot><b>]</b>"
         "</template><i slot=s>slotted</i><i>unslotted</i></div>");
  // The slotted element replaces the slot's fallback, and the second i has no default slot to go
  // to, so it gets no box.
  EXPECT_EQ(texts(p.root), "[|slotted|]");
}

TEST(BoxTreeHtml, DeepMarkupBuilds) {
  std::string html = "<!DOCTYPE html><body>";
  const int depth = 100000;
  for (int i = 0; i < depth; ++i) html += "<span>";
  html += "leaf";
  // The temporary Page ends with this statement, taking its document and styles along; the box
  // tree is used on its own afterwards.
  LayoutBox root = Page(html).root;
  EXPECT_EQ(texts(root), "leaf");
  EXPECT_GT(count_boxes(root), 1000u);
}

}  // namespace
