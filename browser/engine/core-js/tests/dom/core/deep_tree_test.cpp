// A tree 100,000 levels deep, built by script, goes through every walk of the
// bindings without exhausting the stack.
#include <gtest/gtest.h>

#include "dom_test_util.h"
#include "core_css/cascade.h"
#include "core_js/dom/core.h"

namespace {

TEST(DeepTree, SerialisesClonesComparesAndNormalises) {
  // The chain grows from the inside out, and k starts at 1 because the innermost element already
  // exists. Each level adds 7 characters, 3 for the start tag and 4 for the end tag, and the text
  // adds 1. The clone and html are both taken before "y" is added, so their lengths still match
  // afterwards. normalize has to keep the first text node, since deepest is read again and must
  // hold "xy".
  const std::string out = dom_test::run(
      "var depth = 100000; var n = el('i'); n.append('x'); var deepest = n.firstChild;"
      " for (var k = 1; k < depth; k++) { var p = el('i'); p.append(n); n = p; }"
      " var b = document.lastChild.lastChild; b.append(n);"
      " var html = n.outerHTML; console.log(html.length === depth * 7 + 1);"
      " var c = n.cloneNode(true); console.log(c.isEqualNode(n), n.isEqualNode(c));"
      " console.log(n.contains(deepest), deepest.isConnected, n.compareDocumentPosition(deepest),"
      " deepest.compareDocumentPosition(n));"
      " console.log(n.textContent, deepest.getRootNode().nodeType);"
      " deepest.after('y'); n.normalize(); console.log(deepest.data, deepest.parentNode.childNodes.length);"
      " var x = new XMLSerializer(); console.log(x.serializeToString(c).length === html.length);"
      " var mo = new MutationObserver(function(){}); mo.observe(n, {subtree: true, attributeOldValue: true});"
      " n.remove ? 0 : 0; b.replaceChildren(); console.log(n.isConnected);");
  EXPECT_EQ(out, "true|true true|true true 20 10|x 9|xy 1|true|false");
}

TEST(DeepTree, RenderedTextAndImportWalkWithTheirOwnStacks) {
  namespace vm = core_js::vm;
  core_dom::Document doc;
  core_dom::NodeId top = doc.create_text("x");
  for (int k = 0; k < 100000; ++k) {
    // Block and inline elements alternate, yet the text below must come out as "x" with no line
    // breaks added.
    const core_dom::NodeId p = doc.create_element(k % 2 ? "div" : "span");
    (void)doc.append_child(p, top);
    top = p;
  }
  (void)doc.append_child(doc.root(), top);
  EXPECT_EQ(vm::dom_inner_text(doc, doc.root(), {}), "x");
  core_dom::Document other;
  const core_dom::NodeId copy = vm::dom_import(other, doc, doc.root());
  // Node ids mean something only within their own document, so each is passed with its owner.
  EXPECT_TRUE(vm::dom_nodes_equal(doc, top, other, other.node(copy).children.front()));
  // 100,000 elements, the text node and the copied root make 100,002.
  EXPECT_EQ(vm::tree_order(other, copy).size(), 100002u);
}

}  // namespace
