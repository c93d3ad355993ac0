// Node copies, normalize, splitText and the comparisons.
#include <gtest/gtest.h>

#include "dom_test_util.h"
#include "core_js/builtins/member_access.h"

namespace {

using dom_test::PageCases;

using dom_test::run;

// The document's last child is the html element even when a doctype comes before it, and the last
// child of that is body. The trailing semicolon and space let the literal join the script text
// that follows it.
#define BODY "var b = document.lastChild.lastChild; "

// Console lines are joined with "|", so "true|false|true" stands for three console.log calls. In
// the normalize row six children become four: "a", "" and "b" merge into "ab", while the comment
// keeps "c" apart. The splitText row cuts after two characters although the accented letter takes
// two bytes. Positions are bit sums: 20 is 16 (contained by) plus 4 (following), 10 is 8
// (contains) plus 2 (preceding). Nodes in separate trees are expected to answer a bare 2 or 4.
const dom_test::PageCase CASES[] = {
    {"shallow and deep clones", "<p z=1 viewBox=2>a<i>b</i></p>",
     BODY "var p = b.firstChild; console.log(p.cloneNode().outerHTML, p.cloneNode(true).outerHTML,"
     " p.cloneNode(true).parentNode);",
     "<p z=\"1\" viewbox=\"2\"></p> <p z=\"1\" viewbox=\"2\">a<i>b</i></p> null"},
    {"cloning the document or a doctype gives an empty text node", "<!DOCTYPE html><p>x</p>",
     "var c = document.cloneNode(true); var t = document.firstChild.cloneNode();"
     " console.log(c.nodeType, JSON.stringify(c.data), c.childNodes.length, t.nodeType);",
     "3 \"\" 0 3"},
    {"normalize merges text runs and drops empty text", "<p></p>",
     BODY "var p = b.firstChild; p.append(tx('a'), tx(''), tx('b'), document.createComment('c'), tx('c'));"
     " var i = el('i'); i.append(tx('x'), tx('y')); p.append(i); p.normalize();"
     " console.log(p.childNodes.length, p.firstChild.data, i.childNodes.length, i.firstChild.data);",
     "4 ab 1 xy"},
    {"splitText counts scalar values", "",
     "var t = tx('h\xc3\xa9llo'); var d = el('d'); d.append(t); var r = t.splitText(2);"
     " console.log(t.data, r.data, d.childNodes.length, d.lastChild === r);",
     "h\xc3\xa9 llo 2 true"},
    {"splitText past the end gives an empty node after this", "",
     "var t = tx('abc'); var d = el('d'); d.append(t, 'z'); var r = t.splitText(99);"
     " console.log(t.data, JSON.stringify(r.data), d.childNodes[1] === r, typeof el('b').splitText(1));",
     "abc \"\" true undefined"},
    {"isEqualNode ignores attribute order and namespace", "",
     "var a = el('p'), c = el('p'); console.log(a.isEqualNode(c)); a.append('x'); console.log(a.isEqualNode(c));"
     " var s = document.createElementNS('http://www.w3.org/2000/svg', 'title'); var h = el('title');"
     " console.log(s.isEqualNode(h));",
     "true|false|true"},
    {"a doctype equals nothing, not even itself", "<!DOCTYPE html>",
     "console.log(document.firstChild.isEqualNode(document.firstChild));", "false"},
    {"isSameNode, contains", "<p><i>x</i></p>",
     BODY "var p = b.firstChild, i = p.firstChild; console.log(p.isSameNode(p), p.isSameNode(b), p.contains(p),"
     " p.contains(i.firstChild), i.contains(p), p.contains(null));",
     "true false true true false false"},
    {"compareDocumentPosition", "<p></p><q><i></i></q>",
     BODY "var p = b.firstChild, q = b.lastChild, i = q.firstChild, x = el('x'), y = el('y');"
     " console.log(p.compareDocumentPosition(q), q.compareDocumentPosition(p), q.compareDocumentPosition(i),"
     " i.compareDocumentPosition(q), p.compareDocumentPosition(p), p.compareDocumentPosition(x),"
     " x.compareDocumentPosition(p), x.compareDocumentPosition(y));",
     "4 2 20 10 0 2 4 2"},
    {"getRootNode", "<p><i></i></p>",
     BODY "var i = b.firstChild.firstChild; var x = el('x'), y = el('y'); x.append(y);"
     " console.log(i.getRootNode().nodeType, y.getRootNode().nodeName, x.getRootNode().nodeName);",
     "9 X X"},
    {"nodes of another document compare as unrelated", "<p></p>",
     BODY "var d2 = document.implementation.createHTMLDocument('t'); var p = b.firstChild;"
     " var other = d2.lastChild.lastChild; console.log(b.isSameNode(other), b.contains(other),"
     " b.compareDocumentPosition(other), d2.lastChild.lastChild.isEqualNode(el('body')));",
     "false false 2 true"},
};

// ValuesIn copies the rows, but their members are only pointers, so each row must point at storage
// that lasts for the whole run, as string literals do.
INSTANTIATE_TEST_SUITE_P(CloneCompare, PageCases, ::testing::ValuesIn(CASES));

// Builds the shadow tree directly on the document and calls the bindings from C++, so no page
// script is involved.
TEST(CloneCompare, ShadowTreeIsNotContained) {
  namespace vm = core_js::vm;
  auto doc = vm::DocHandle::make(core_html::parse("<div></div>"));
  // Takes the highest node id as the div. This holds only while the div is the last node the parse
  // creates, so markup added after it would move the host.
  core_dom::NodeId host{doc.borrow()->size() - 1};
  core_dom::NodeId inner;
  {
    // The inner block ends this mutable borrow before the session and the native calls below use
    // the same document.
    auto d = doc.borrow_mut();
    auto root = d->attach_shadow(host);
    inner = d->create_element("span");
    (void)d->append_child(*root, inner);
  }
  vm::Session session = vm::Session::load_scripts(doc, {});
  const core_js::Value contains = vm::get_member(core_js::Value::dom(doc, host), "contains");
  const core_js::Value arg = core_js::Value::dom(doc, inner);
  // A native function takes its receiver explicitly as the first argument. The span only points at
  // arg, so arg has to outlive the call.
  auto r = contains.native_fn()(core_js::Value::dom(doc, host), std::span<const core_js::Value>(&arg, 1));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->truthy());
  const core_js::Value root_of = vm::get_member(arg, "getRootNode");
  auto root = root_of.native_fn()(arg, {});
  ASSERT_TRUE(root);
  // 11 is the node type of a document fragment, which a shadow root is. Called without options,
  // getRootNode has to stop there; climbing on through the host would end at the document and give
  // 9.
  EXPECT_EQ(vm::get_member(*root, "nodeType").as_number(), 11);
}

}  // namespace
