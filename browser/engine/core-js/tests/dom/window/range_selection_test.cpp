// Ranges (boundaries in data properties, text walk, clone, delete, contextual
// fragments) and the document selection.
#include "window_test_util.h"

namespace {

using window_test::Case;

// gtest pairs tests with tables by fixture, so a fixture of its own keeps this table apart from
// others instantiated on window_test::Cases. The derived class adds nothing and inherits the Case
// parameter.
class RangeCases : public window_test::Cases {};
// Separate from RangeCases for the same reason: with one shared fixture, the two TEST_P bodies
// below would each run over both tables.
class SelectionCases : public window_test::Cases {};

// No script in this file reads the address; a row just needs some valid document URL.
constexpr const char* RANGE_URL = "https://ex.test/";

// Keep the space between this macro and the string after it. Written without one, R and the quote
// would start a C++ raw string literal, and the macro would not be expanded. The space at the end
// of the text separates it from the script that follows.
#define R "var b = document.body, r = document.createRange(); "

// Boundaries are plain data properties that edits do not recompute. Deleting 1 to 4 from "abcdef"
// leaves "aef", yet the offsets still read 1 and 4 and collapsed stays false. An end offset of 9
// over three children takes what is there and remains 9. Text is counted in characters, not UTF-16
// units, so an emoji between two letters gives 3. With different containers nothing is deleted,
// and the clone holds the start container's content from the start offset on. The "b" after the
// emoji bytes is a separate literal because a hex escape would otherwise absorb it.
const Case RANGE_CASES[] = {
    {"a new range", RANGE_URL, "<p>x</p>",
     R "console.log(r.startContainer.nodeType, r.endContainer.nodeType, r.commonAncestorContainer.nodeType,"
     " r.startOffset, r.endOffset, r.collapsed, Object.keys(r).length, r.cloneRange() === r, r.detach(),"
     " r.getClientRects().length, JSON.stringify(r.getBoundingClientRect()));",
     "9 9 9 0 0 true 24 true undefined 0 {\"x\":0,\"y\":0,\"top\":0,\"left\":0,\"right\":0,\"bottom\":0,\"width\":0,"
     "\"height\":0}"},
    {"offsets kept when finite and above 0, else 0; null changes nothing", RANGE_URL, "<p>abcdef</p>",
     R "var t = b.firstChild.firstChild; r.setStart(t, 2.5); console.log(r.startOffset, r.collapsed);"
     " r.setStart(t, -1); var a = r.startOffset; r.setStart(t); var c = r.startOffset; r.setStart(t, Infinity);"
     " console.log(a, c, r.startOffset); r.collapsed = 'x'; r.setStart(null, 3);"
     " console.log(r.startOffset, r.collapsed);",
     "2.5 false|0 0 0|0 x"},
    {"setEnd keeps the common ancestor, setStart sets it", RANGE_URL, "<p>ab</p><i>c</i>",
     R "var p = b.firstChild, i = b.lastChild; r.setEnd(i, 1); console.log(r.commonAncestorContainer.nodeType);"
     " r.setStart(p, 0); console.log(r.commonAncestorContainer.nodeName, r.collapsed);",
     "9|P false"},
    {"selectNodeContents counts characters; toString the whole text", RANGE_URL, "<p>a\xf0\x9f\x98\x80" "b</p>",
     R "var t = b.firstChild.firstChild; r.selectNodeContents(t); console.log(r.endOffset, r.toString());",
     "3 a\xf0\x9f\x98\x80" "b"},
    {"collapse to the end by default, to the start with true", RANGE_URL, "<p>abcdef</p>",
     R "var t = b.firstChild.firstChild; r.setStart(t, 1); r.setEnd(t, 4); r.collapse();"
     " console.log(r.startOffset, r.endOffset, r.collapsed); r.setStart(t, 1); r.collapse(true);"
     " console.log(r.startOffset, r.endOffset, r.collapsed);",
     "4 4 true|1 1 true"},
    {"clone and delete within one text node", RANGE_URL, "<p>abcdef</p>",
     R "var t = b.firstChild.firstChild; r.setStart(t, 1); r.setEnd(t, 4); var f = r.cloneContents();"
     " console.log(f.nodeType, f.childNodes.length, f.firstChild.data); r.deleteContents();"
     " console.log(t.data, r.startOffset, r.endOffset, r.collapsed, b.firstChild.firstChild === t);",
     "11 1 bcd|aef 1 4 false true"},
    {"extract removes children of one element container", RANGE_URL, "<p><i>1</i><b>2</b><u>3</u></p>",
     R "var p = b.firstChild; r.setStart(p, 1); r.setEnd(p, 9); var f = r.extractContents();"
     " console.log(f.childNodes.length, f.firstChild.nodeName, p.innerHTML, r.startOffset, r.endOffset);",
     "2 B <i>1</i> 1 9"},
    {"different containers: delete nothing, clone the start container's tail", RANGE_URL, "<p>ab<i>x</i>cd</p><q>ef</q>",
     R "var p = b.firstChild, q = b.lastChild; r.setStart(p, 1); r.setEnd(q.firstChild, 1);"
     " var f = r.extractContents(); console.log(f.childNodes.length, f.firstChild.nodeName, f.lastChild.data,"
     " b.innerHTML);",
     "2 I cd <p>ab<i>x</i>cd</p><q>ef</q>"},
    {"toString across elements joins the text without separators; comments add nothing", RANGE_URL,
     "<p>hello</p><!--c--><p>world</p>",
     R "var a = b.firstChild.firstChild, c = b.lastChild.firstChild; r.setStart(a, 2); r.setEnd(c, 3);"
     " console.log(r.toString()); r.setStart(c, 0); r.setEnd(a, 2); console.log(JSON.stringify(r.toString()));",
     "llowor|\"\""},
    {"toString over element containers", RANGE_URL, "<p><i>ab</i><b>cd</b><u>ef</u></p>",
     R "var p = b.firstChild; r.setStart(p, 1); r.setEnd(p, 2); var x = r.toString(); r.selectNode(p);"
     " console.log(x, r.toString(), r.startContainer.nodeName, r.startOffset, r.endOffset);",
     "cd abcdef BODY 0 1"},
    {"before and after setters; a parentless node is ignored", RANGE_URL, "<p>a</p><q>b</q>",
     R "var p = b.firstChild, q = b.lastChild; r.setStartAfter(p); r.setEndAfter(q);"
     " console.log(r.startOffset, r.endOffset); r.setEndBefore(q); r.setStartBefore(p);"
     " console.log(r.startOffset, r.endOffset); r.setStartBefore(document.createElementNS(null, 'x'));"
     " console.log(r.startContainer.nodeName);",
     "1 2|0 1|BODY"},
    {"createContextualFragment parses in a body context", RANGE_URL, "<table><tr><td>x</td></tr></table>",
     R "var tr = b.firstChild.firstChild.firstChild; r.setStart(tr, 0);"
     " var f = r.createContextualFragment('<td>a</td><b>z</b>');"
     " console.log(f.nodeType, f.childNodes.length, f.firstChild.nodeName, f.textContent);"
     " var o = {startContainer: 5, createContextualFragment: r.createContextualFragment};"
     " console.log(o.createContextualFragment('<p>'));",
     "11 2 #text az|null"},
    {"range methods work on any object with the properties", RANGE_URL, "<p>abc</p>",
     R "var o = {startContainer: b.firstChild.firstChild, startOffset: 1, endContainer: b.firstChild.firstChild,"
     " endOffset: 3, toString: r.toString}; console.log(o.toString()); var bad = {toString: r.toString};"
     " console.log(JSON.stringify(bad.toString()), r.cloneContents.call({}));",
     "bc|\"\" undefined"},
};

// Instantiated on RangeCases, so these rows reach only the body on the next line.
INSTANTIATE_TEST_SUITE_P(Range, RangeCases, ::testing::ValuesIn(RANGE_CASES));
// GetParam() is one row; each row is a test of its own and can fail without hiding the others.
TEST_P(RangeCases, PrintsExpectedLines) { window_test::check(GetParam()); }

// The data properties of s are a snapshot from the time of the call: after s.addRange(r),
// s.rangeCount is still 0 while a new getSelection() reads 1. Rows therefore call getSelection()
// again to see a change. The methods of the old object do work on the current selection, so
// s.getRangeAt(0) finds a range added later.
#define S "var b = document.body, s = getSelection(); "

// The selection keeps the very range object it was given, so collapseToEnd() on a range from 1 to
// 4 also turns a held reference into 4 and 4. Its state can differ from the range's: over two
// empty elements the range is not collapsed, yet the selection is a Caret. collapse() truncates
// 2.7 to 2 and raises -3 to 0. containsNode() accepts the start container and its descendants, so
// with a range from the div into the q, the div and its text are contained, but neither the q nor
// the body is. getRangeAt() takes 0 and -0; other indexes throw.
const Case SELECTION_CASES[] = {
    {"no selection", RANGE_URL, "<p>x</p>",
     S "console.log(s.rangeCount, s.isCollapsed, s.type, s.anchorNode, s.focusNode, s.anchorOffset,"
     " s.focusOffset, JSON.stringify(s.toString()), Object.keys(s).length);"
     " try { s.getRangeAt(0); } catch (e) { console.log(e.name, e.message, e.code); }",
     "0 true None null null 0 0 \"\" 17|IndexSizeError there is no range at that index 1"},
    {"addRange stores the object itself; snapshots do not change", RANGE_URL, "<p>abc</p>",
     S "var r = document.createRange(); r.selectNodeContents(b.firstChild); s.addRange(r);"
     " var t = getSelection(); console.log(s.rangeCount, t.rangeCount, t.getRangeAt(0) === r, t.getRangeAt(-0) === r,"
     " t.type, t.isCollapsed, t.toString(), t.anchorNode.nodeName, t.focusOffset);"
     " for (var i of [1, 'x', NaN]) try { t.getRangeAt(i); } catch (e) { console.log(e.name); }",
     "0 1 true true Range false abc P 1|IndexSizeError|IndexSizeError|IndexSizeError"},
    {"addRange ignores non-objects; a range over empty elements is a Caret", RANGE_URL, "<p><i></i><b></b></p>",
     S "s.addRange(3); s.addRange('r'); console.log(getSelection().rangeCount); var r = document.createRange();"
     " r.selectNodeContents(b.firstChild); s.addRange(r); var t = getSelection();"
     " console.log(r.collapsed, t.type, t.isCollapsed);",
     "0|false Caret true"},
    {"collapse truncates and ignores non-nodes", RANGE_URL, "<p>abcdef</p>",
     S "var t = b.firstChild.firstChild; s.collapse(t, 2.7); var g = getSelection();"
     " console.log(g.anchorOffset, g.focusOffset, g.type); s.collapse(null); s.collapse(t, -3);"
     " console.log(getSelection().anchorOffset); s.collapse(5); console.log(getSelection().rangeCount);",
     "2 2 Caret|0|1"},
    {"collapseToEnd and collapseToStart change the stored range in place", RANGE_URL, "<p>abcdef</p>",
     S "var t = b.firstChild.firstChild; var r = document.createRange(); r.setStart(t, 1); r.setEnd(t, 4);"
     " s.addRange(r); var held = s.getRangeAt(0); s.collapseToEnd(); console.log(held.startOffset, held.endOffset);"
     " r.setStart(t, 1); s.collapseToStart(); console.log(r.startOffset, r.endOffset, r.collapsed);",
     "4 4|1 1 true"},
    {"containsNode looks only at the start container", RANGE_URL, "<div><p>ab</p><i>c</i></div><q>d</q>",
     S "var d = b.firstChild, p = d.firstChild, i = d.lastChild, q = b.lastChild; var r = document.createRange();"
     " r.setStart(d, 0); r.setEnd(q, 1); console.log(s.containsNode(i)); s.addRange(r);"
     " console.log(s.containsNode(i), s.containsNode(p.firstChild), s.containsNode(d), s.containsNode(q),"
     " s.containsNode(b), s.containsNode('x'));",
     "false|true true true false false false"},
    {"selectAllChildren of text counts characters; removeAllRanges and empty clear", RANGE_URL, "<p>hello</p>",
     S "var t = b.firstChild.firstChild; s.selectAllChildren(t); var g = getSelection();"
     " console.log(g.anchorOffset, g.focusOffset, g.toString(), g.anchorNode === t); s.removeAllRanges();"
     " console.log(getSelection().rangeCount); s.selectAllChildren(b); console.log(getSelection().toString());"
     " s.empty(); console.log(getSelection().type, document.getSelection().type);",
     "0 5 hello true|0|hello|None None"},
    {"selection keys in order", RANGE_URL, "",
     S "console.log(Object.keys(s).join(','));",
     "rangeCount,isCollapsed,type,anchorNode,focusNode,anchorOffset,focusOffset,toString,getRangeAt,"
     "selectAllChildren,removeAllRanges,empty,addRange,collapse,collapseToEnd,collapseToStart,containsNode"},
};

// Bound to SelectionCases, so the range rows are not run a second time here.
INSTANTIATE_TEST_SUITE_P(Selection, SelectionCases, ::testing::ValuesIn(SELECTION_CASES));
// Same check as for the ranges, but needed again because a TEST_P belongs to exactly one fixture.
TEST_P(SelectionCases, PrintsExpectedLines) { window_test::check(GetParam()); }

}  // namespace
