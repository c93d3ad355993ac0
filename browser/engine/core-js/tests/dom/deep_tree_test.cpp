// A tree 100,000 levels deep, built by script, goes through every walk of the
// bindings without exhausting the stack.
#include <gtest/gtest.h>

#include "dom_test_util.h"

namespace {

// Each level adds the seven characters of <i></i> and the text adds one, so the markup has 700,001
// characters. The tree is built from the inside out, each new parent taking the previous top.
TEST(DeepTree, SerialisesClonesComparesAndNormalises) {
  const std::string out = dom_test::run(
      "var depth = 100000; var n = el('i'); n.append('x'); var deepest = n.firstChild;"
      " for (var k = 1; k < depth; k++) { var p = el('i'); p.append(n); n = p; }"
      " var b = document.lastChild.lastChild; b.append(n);"
      " var html = n.outerHTML; console.log(html.length === depth * 7 + 1);"
      " var c = n.cloneNode(true); console.log(c.isEqualNode(n), n.isEqualNode(c));"
      " console.log(n.contains(deepest), deepest.isConnected, n.compareDocumentPosition(deepest),"
      " deepest.compareDocumentPosition(n));"
      " console.log(n.textContent, b.innerText, deepest.getRootNode().nodeType);"
      " deepest.after('y'); n.normalize(); console.log(deepest.data, deepest.parentNode.childNodes.length);"
      " var x = new XMLSerializer(); console.log(x.serializeToString(c).length === html.length);"
      " var mo = new MutationObserver(function(){}); mo.observe(n, {subtree: true, attributeOldValue: true});"
      " n.remove ? 0 : 0; b.replaceChildren(); console.log(n.isConnected);");
  // Position 20 is 16 (contained by) plus 4 (following), and the reverse 10 is 8 (contains) plus 2
  // (preceding). The 9 is the document's node type. normalize() merges 'y' into the deepest text
  // node, which leaves one child.
  EXPECT_EQ(out, "true|true true|true true 20 10|x x 9|xy 1|true|false");
}

}  // namespace
