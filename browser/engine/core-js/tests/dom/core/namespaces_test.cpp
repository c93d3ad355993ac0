// Namespaced attributes (setAttributeNS and the other "NS" methods, attribute
// case on SVG elements, their serialised names) and the methods of the
// interfaces' prototypes. Expected lines as chromium prints them.
#include <gtest/gtest.h>

#include "dom_test_util.h"

namespace {

using dom_test::PageCases;

// A macro and not a constant, because a row glues it to the front of its script by placing it
// before another string literal, which C++ joins only for literals. It must therefore end as a
// complete statement. Scripts that use X or S need it in front; rows that use neither leave it
// out.
#define NS "var X = 'http://www.w3.org/1999/xlink', S = 'http://www.w3.org/2000/svg'; "

// The markup supplies what the rows depend on: viewBox with a capital inside, an xlink:href
// written in markup and not set by script, and a list with exactly one li of class a. The
// self-closed use element is serialised with an explicit end tag, as the outerHTML row expects.
const char* const SVG_PAGE = "<svg viewBox=\"0 0 1 1\"><use xlink:href=\"#a\"/></svg><ul><li class=a>1</li></ul>";

// In the second row the value is found by namespace and local name: writing xl:title after
// xlink:title changes t to u, but the listed name stays xlink:title. In the error row the first
// three calls mismatch prefix and namespace and give code 14, the space in a name gives 5, and the
// matching xmlns pair passes. In the last row ul ends with 3 children: the parsed li, the appended
// li and the inserted text. The own appendChild, called last, only logs and adds nothing.
const dom_test::PageCase NAMESPACE_CASES[] = {
    {"parsed SVG keeps attribute case and its xlink attribute", SVG_PAGE,
     NS "var s = document.querySelector('svg'), u = document.querySelector('use');"
     "console.log(s.getAttribute('viewBox'), s.getAttribute('viewbox'), s.getAttributeNames().join(), u.getAttributeNames().join());"
     "console.log(u.getAttribute('xlink:href'), u.getAttributeNS(X, 'href'), u.hasAttributeNS(X, 'href'), u.getAttributeNS(null, 'href'));"
     "s.setAttribute('preserveAspectRatio', 'x'); console.log(s.getAttributeNames().join());",
     "0 0 1 1 null viewBox xlink:href|#a #a true null|viewBox,preserveAspectRatio"},
    {"setAttributeNS: the prefix stays with the first write, other namespaces are kept", SVG_PAGE,
     NS "var r = document.createElementNS(S, 'rect'); r.setAttributeNS(null, 'fillOpacity', '1');"
     "r.setAttributeNS(X, 'xlink:title', 't');"
     "console.log(r.getAttributeNames().join(), r.getAttributeNS(X, 'title'), r.getAttribute('xlink:title'));"
     "r.setAttributeNS(X, 'xl:title', 'u'); console.log(r.getAttributeNames().join(), r.getAttributeNS(X, 'title'));"
     "r.setAttributeNS('urn:x', 'p:q', 'v'); console.log(r.getAttributeNS('urn:x', 'q'), r.getAttribute('p:q'), r.getAttributeNS(null, 'q'));"
     "r.removeAttributeNS(X, 'title'); console.log(r.getAttributeNames().join(), r.hasAttributeNS(X, 'title'));",
     "fillOpacity,xlink:title t t|fillOpacity,xlink:title u|v v null|fillOpacity,p:q false"},
    {"namespace and name errors", SVG_PAGE,
     NS "var r = document.createElementNS(S, 'rect');"
     "function t(f) { try { f(); console.log('no throw'); } catch (e) { console.log(e.name, e.code); } }"
     "t(function () { r.setAttributeNS(null, 'a:b', 1); }); t(function () { r.setAttributeNS(X, 'xmlns', 1); });"
     "t(function () { r.setAttributeNS('urn:y', 'xml:lang', 1); }); t(function () { r.setAttributeNS(null, 'a b', 1); });"
     "t(function () { r.setAttributeNS('http://www.w3.org/2000/xmlns/', 'xmlns:k', 'urn:k'); });",
     "NamespaceError 14|NamespaceError 14|NamespaceError 14|InvalidCharacterError 5|no throw"},
    {"an HTML element lower-cases setAttribute, not setAttributeNS", SVG_PAGE,
     "var d = document.createElement('div'); d.setAttributeNS(null, 'dataX', '1'); d.setAttribute('dataY', '2');"
     "console.log(d.getAttributeNames().join(), d.getAttribute('datax'), d.getAttribute('dataX'), d.outerHTML);",
     "dataX,datay null null <div dataX=\"1\" datay=\"2\"></div>"},
    {"namespaced attributes serialise as prefix:local", SVG_PAGE,
     NS "var s = document.querySelector('svg'); var r = document.createElementNS(S, 'rect');"
     "r.setAttributeNS('urn:x', 'p:q', 'v'); r.setAttributeNS(X, 'xlink:href', '#b'); s.appendChild(r); console.log(s.outerHTML);",
     "<svg viewBox=\"0 0 1 1\"><use xlink:href=\"#a\"></use><rect p:q=\"v\" xlink:href=\"#b\"></rect></svg>"},
    // Every method a node answers is on its interface's prototype, with
    // chromium's name and length, and works on another node through call.
    {"interface prototypes hold their methods", SVG_PAGE,
     "var li = document.querySelector('li'), ul = document.querySelector('ul');"
     "console.log(HTMLElement.prototype.hasOwnProperty('click'), Element.prototype.hasOwnProperty('click'),"
     "  Element.prototype.matches.call(li, '.a'), Element.prototype.getAttribute.call(li, 'class'));"
     "console.log(Node.prototype.appendChild.call(ul, document.createElement('li')).nodeName,"
     "  Element.prototype.querySelectorAll.call(ul, 'li').length, Document.prototype.getElementById.call(document, 'x'));"
     "console.log(EventTarget.prototype.addEventListener.name, EventTarget.prototype.addEventListener.length,"
     "  Element.prototype.closest.length, Element.prototype.setAttributeNS.length, Element.prototype.getAttribute.name);"
     "var n = 0; EventTarget.prototype.addEventListener.call(li, 'x', function () { n++; });"
     "EventTarget.prototype.dispatchEvent.call(li, new Event('x')); console.log(n, 'matches' in Element.prototype,"
     "  typeof Text.prototype.splitText, typeof HTMLFormElement.prototype.submit, typeof Document.prototype.createElement);",
     "true false true a|LI 2 null|addEventListener 2 1 3 getAttribute|1 true function function function"},
    // A method script puts on a prototype is what nodes use: they hold no own
    // copies of the built-in methods.
    {"script replacements on the prototypes are used by nodes", SVG_PAGE,
     "var seen = [], ul = document.querySelector('ul'); var add = Node.prototype.appendChild,"
     "  ins = Node.prototype.insertBefore, on = EventTarget.prototype.addEventListener;"
     "Node.prototype.appendChild = function (c) { seen.push('append ' + c.nodeName); return add.call(this, c); };"
     "Node.prototype.insertBefore = function (c, r) { seen.push('insert ' + c.nodeName); return ins.call(this, c, r); };"
     "EventTarget.prototype.addEventListener = function (t, f) { seen.push('on ' + t); return on.call(this, t, f); };"
     "ul.appendChild(document.createElement('li')); ul.insertBefore(document.createTextNode('t'), ul.firstChild);"
     "ul.addEventListener('click', function () { seen.push('clicked'); }); window.addEventListener('x', function () {});"
     "ul.click(); Element.prototype.matches = function () { return 'mine'; };"
     "HTMLElement.prototype.hello = function () { return 'hi ' + this.nodeName; };"
     "ul.appendChild = function () { seen.push('own'); }; ul.appendChild(null);"
     "console.log(seen.join()); console.log(ul.matches('ul'), ul.hello(), ul.childNodes.length,"
     "  document.body.hasOwnProperty('insertBefore'), typeof document.querySelector('svg').matches);",
     "append LI,insert #text,on click,on x,clicked,own|mine hi UL 3 false function"},
};
// Runs these rows through the same test body as the Members table. The first argument keeps the
// generated test names of the two tables apart, so a further table for PageCases needs a prefix of
// its own.
INSTANTIATE_TEST_SUITE_P(Namespaces, PageCases, ::testing::ValuesIn(NAMESPACE_CASES));

}  // namespace
