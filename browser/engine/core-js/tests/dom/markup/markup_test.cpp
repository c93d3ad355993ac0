// Markup insertion, selector queries and live collections, attributes, class
// lists, data sets, inline style, node iterators, shadow roots and the editing
// queries, each as a table of page scripts and the console lines they print.
#include <gtest/gtest.h>

#include "../core/dom_test_util.h"

namespace {

using dom_test::PageCase;
using dom_test::PageCases;

// The page for rows whose script builds its own nodes. The head and body are written out and the
// body has no children, and some expected texts rest on that. The document.write row prints the
// body's whole innerHTML, so any content here would show up in front of the written text. The
// snapshot row counts the nodes under the body before a p is added and expects 1, the body itself.
// A node or even a blank put into this body would change both results.
const char* const EMPTY = "<html><head></head><body></body></html>";
// The page for the query rows, whose counts depend on its exact shape. The div d holds three
// elements: p1 with classes a and b, the span s, and p2 with class a, the name n and a title with
// a comma. So '*' below d gives 3, class a starts at 2, and the comma checks that a quoted value
// does not split a selector. The template stands outside d and holds the sole b element, so
// finding tb shows that template content is searched. The page has one div, which lets the live
// collection row go from 1 to 2.
const char* const LIST = "<html><head></head><body><div id=d><p id=p1 class='a b'>1</p><span id=s>2</span>"
                         "<p id=p2 class=a name=n title='x,y'>3</p></div><template id=t><b id=tb>in</b></template>"
                         "</body></html>";

// ---------------------------------------------------------------------------
// Markup insertion

const PageCase MARKUP[] = {
    {"innerHTML on tr parses cells", EMPTY,
     "var t = document.createElement('table'); t.innerHTML = '<tr><td>a</td></tr>'; var tr = t.querySelector('tr');"
     " tr.innerHTML = '<td>x</td><td>y</td>'; console.log(tr.children.length, tr.firstChild.nodeName);",
     "2 TD"},
    {"innerHTML on svg parses in the SVG namespace", EMPTY,
     "var s = document.createElementNS('http://www.w3.org/2000/svg', 'svg'); s.innerHTML = '<circle/>';"
     " console.log(s.firstChild.namespaceURI);",
     "http://www.w3.org/2000/svg"},
    {"innerHTML on a text node gives it children", EMPTY,
     "var t = document.createTextNode('x'); t.innerHTML = '<b>1</b>'; console.log(t.childNodes.length);", "1"},
    {"empty innerHTML removes all children", EMPTY,
     "var d = document.createElement('div'); d.innerHTML = '<a></a><b></b>'; d.innerHTML = '';"
     " console.log(d.childNodes.length);",
     "0"},
    {"innerHTML on a template replaces all children", EMPTY,
     "var t = document.createElement('template'); t.innerHTML = '<i>1</i>'; t.innerHTML = '<b>2</b>';"
     " console.log(t.innerHTML, t.childNodes.length);",
     "<b>2</b> 1"},
    {"removed list is empty for innerHTML", EMPTY,
     "var d = document.createElement('div'); d.innerHTML = '<a></a>'; var o = new MutationObserver(function(){});"
     " o.observe(d, {childList: true}); d.innerHTML = '<b></b>'; var r = o.takeRecords();"
     " console.log(r.length, r[0].removedNodes.length, r[0].addedNodes.length);",
     "1 0 1"},
    {"insertAdjacentHTML positions are lower-cased", EMPTY,
     "var d = document.createElement('div'); d.innerHTML = '<i></i>'; d.insertAdjacentHTML('BeforeEnd', '<b></b>');"
     " console.log(d.innerHTML, d.insertAdjacentElement('BeforeEnd', document.createElement('u')));",
     "<i></i><b></b> null"},
    {"afterbegin keeps the parsed order", EMPTY,
     "var d = document.createElement('div'); d.innerHTML = '<u></u>';"
     " d.insertAdjacentHTML('afterbegin', '<b>1</b><i>2</i>'); console.log(d.innerHTML);",
     "<b>1</b><i>2</i><u></u>"},
    {"afterend on the last child appends to the parent", EMPTY,
     "var d = document.createElement('div'); d.innerHTML = '<a></a><b></b>'; d.lastChild.insertAdjacentHTML('afterend',"
     " '<i></i>'); d.firstChild.insertAdjacentHTML('afterend', '<u></u>'); console.log(d.innerHTML);",
     "<a></a><u></u><b></b><i></i>"},
    {"beforebegin and afterend on a parentless node", EMPTY,
     "var d = document.createElement('div'); d.insertAdjacentHTML('beforebegin', '<a></a>');"
     " d.insertAdjacentHTML('afterend', '<b></b>'); console.log(d.innerHTML);",
     "<a></a><b></b>"},
    {"an unknown position means beforeend", EMPTY,
     "var d = document.createElement('div'); d.innerHTML = '<a></a>'; d.insertAdjacentHTML('middle', 'x');"
     " console.log(d.lastChild.nodeType, d.lastChild.data);",
     "3 x"},
    {"insertAdjacentText inserts text, not markup", EMPTY,
     "var d = document.createElement('div'); d.insertAdjacentText('beforeend', '<b>&'); console.log(d.firstChild.data,"
     " d.childNodes.length);",
     "<b>& 1"},
    {"insertAdjacentElement positions and result", EMPTY,
     "var d = document.createElement('div'); document.querySelector('body').append(d); var b = document.createElement('b');"
     " var r = d.insertAdjacentElement('afterbegin', b); var i = document.createElement('i');"
     " d.insertAdjacentElement('beforebegin', i); console.log(r === b, d.innerHTML, i.nextSibling === d,"
     " d.insertAdjacentElement('x', b), d.insertAdjacentElement());",
     "true <b></b> true null null"},
    {"document.write appends to the first body", EMPTY,
     "document.write('<p id=w>a', 1); document.write(); document.write(''); document.writeln('z');"
     " console.log(JSON.stringify(document.querySelector('body').innerHTML));",
     "\"<p id=\\\"w\\\">a1\\n</p>z\\n\""},
    {"DOMParser always parses HTML", EMPTY,
     "var d = new DOMParser().parseFromString('<p>x', 'text/xml'); console.log(d.nodeType,"
     " d.querySelector('body').firstChild.nodeName, d.querySelector('head') !== null,"
     " new DOMParser().parseFromString().querySelector('body').textContent);",
     "9 P true undefined"},
};

// The mended rule: fragment scripts never run, at any depth, also after a move.
const PageCase SCRIPTS[] = {
    {"innerHTML scripts never run", EMPTY,
     "window.ran = 0; var d = document.createElement('div'); document.querySelector('body').append(d);"
     " d.innerHTML = '<script>window.ran++</script><div><script>window.ran++</script></div>';"
     " var s = d.querySelector('script'); document.querySelector('body').append(s); document.querySelector('body').append(d.querySelector('div'));"
     " setTimeout(function(){ console.log('ran', window.ran); }, 0);",
     "ran 0"},
    {"insertAdjacentHTML scripts never run", EMPTY,
     "window.ran = 0; document.querySelector('body').insertAdjacentHTML('beforeend', '<script>window.ran++</script>');"
     " setTimeout(function(){ console.log('ran', window.ran); }, 0);",
     "ran 0"},
    {"a created script still runs", EMPTY,
     "window.ran = 0; var s = document.createElement('script'); s.textContent = 'window.ran++';"
     " document.querySelector('body').appendChild(s); setTimeout(function(){ console.log('ran', window.ran); }, 0);",
     "ran 1"},
};

// ---------------------------------------------------------------------------
// Queries and live collections

const PageCase QUERIES[] = {
    // An empty or blank selector throws a SyntaxError, as in Chromium.
    {"empty and blank selectors", LIST,
     "function q(f) { try { return f(); } catch (e) { return e.name; } } console.log(q(function () { return"
     " document.querySelector(''); }), q(function () { return document.querySelector('  '); }), q(function () {"
     " return document.querySelectorAll('').length; }),"
     " q(function () { return document.querySelectorAll('[[[').length; }),"
     " q(function () { return document.querySelector(')'); }));",
     "SyntaxError SyntaxError SyntaxError SyntaxError SyntaxError"},
    {"a selector list in document order, each once", LIST,
     "console.log(document.querySelectorAll('span, p').map(function(e){ return e.id; }).join(),"
     " document.querySelectorAll('p, p').length); try { document.querySelectorAll('p,'); } catch (e) {"
     " console.log(e.name); }",
     "p1,s,p2 2|SyntaxError"},
    {"commas inside quotes and parentheses do not split", LIST,
     "console.log(document.querySelectorAll('[title=\"x,y\"]').length, document.querySelectorAll(':is(span, #p2)')"
     ".length);",
     "1 2"},
    {"the star shortcut excludes the scope", LIST,
     "var d = document.getElementById('d'); console.log(d.querySelectorAll('*').length,"
     " document.querySelector('*').nodeName);",
     "3 HTML"},
    {"template content is searched", LIST,
     "console.log(document.querySelector('#tb').id, document.getElementById('tb').id,"
     " document.getElementsByTagName('b').length);",
     "tb tb 1"},
    {"getElementsByTagName is live", LIST,
     "var c = document.getElementsByTagName('DIV'); var n = c.length; document.querySelector('body').append(document.createElement('div'));"
     " console.log(n, c.length, c[1].nodeName, c.item(1.7).nodeName, c.item(-1), c.item(NaN), c.item(c.length));",
     "1 2 DIV DIV null null null"},
    {"getElementsByClassName words and odd class names", LIST,
     "var d = document.getElementById('d'); d.innerHTML += '<i class=\"md:flex w-1/2 a.b\"></i>';"
     " console.log(document.getElementsByClassName(' a  b ').length, document.getElementsByClassName('').length,"
     " document.getElementsByClassName('md:flex').length, document.getElementsByClassName('w-1/2 a.b').length,"
     " document.getElementsByClassName('a').length);",
     "1 0 1 1 2"},
    {"collections follow attribute changes and removals", LIST,
     "var c = document.getElementsByClassName('a'); var t = document.getElementsByTagName('p'); var n = c.length;"
     " document.getElementById('s').className = 'a'; var m = c.length; document.getElementById('p1').remove();"
     " console.log(n, m, c.length, c[0].id, c[2], t.length, t[0].id);",
     "2 3 2 s undefined 1 p2"},
    {"collection properties and namedItem", LIST,
     "var c = document.getElementsByTagName('p'); console.log(Object.prototype.toString.call(c) !== '',"
     " c.namedItem('p2').id, c.namedItem('n').id, c.namedItem(), Array.from(c).length, [...c].length);",
     "true p2 p2 null 2 2"},
    {"getElementsByTagNameNS is static", LIST,
     "var a = document.getElementsByTagNameNS('x', 'P'); console.log(a.length, Array.isArray(a),"
     " document.getElementsByTagNameNS('p').length);",
     "2 true 0"},
    {"getElementsByName and getElementById include the scope", LIST,
     "var p = document.getElementById('p2'); console.log(p.getElementsByName('n').length, p.getElementById('p2').id,"
     " document.getElementsByName('').length);",
     "1 p2 0"},
    // A text the matcher does not take whole is tried as a selector list.
    {"matches takes the whole text, then its list; closest climbs", LIST,
     "var p = document.getElementById('p1'); var t = p.firstChild;"
     " console.log(p.matches('p.a'), p.matches('span, p'), p.matches('span, nav'), p.webkitMatchesSelector('#p1'),"
     " t.closest('div').id, t.closest('nav, div').id, p.closest('nav'));",
     "true true false true d d null"},
    {"closest leaves a shadow tree", LIST,
     "var d = document.getElementById('d'); var r = d.attachShadow({mode: 'open'}); r.innerHTML = '<i></i>';"
     " console.log(r.firstChild.closest('div').id, document.querySelectorAll('i').length);",
     "d 0"},
    {"labels and list", EMPTY,
     "document.querySelector('body').innerHTML = '<label for=x>1</label><input id=x list=dl><label for=x>2</label>"
     "<label><input id=y></label><datalist id=dl></datalist>'; var x = document.getElementById('x');"
     " console.log(x.labels.length, document.getElementById('y').labels.length, x.list.id,"
     " document.getElementById('y').list, document.createElement('input').labels.length);",
     "2 0 dl null 0"},
};

// ---------------------------------------------------------------------------
// Attributes, class lists and data sets

const PageCase ATTRIBUTES[] = {
    {"names are stored lower-cased", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('Data-X', '1'); console.log(e.getAttribute('DATA-X'),"
     " e.getAttributeNames().join(), e.hasAttribute('data-x'), e.hasAttributes());",
     "1 data-x true true"},
    {"invalid names throw InvalidCharacterError", EMPTY,
     "var e = document.createElement('div'); var out = [];"
     " ['a b', '', 'a/b', 'a=b', 'a>b'].forEach(function(n){ try { e.setAttribute(n, 'x'); out.push('ok'); }"
     " catch (x) { out.push(x.name); } });"
     " try { e.toggleAttribute('a b'); } catch (x) { out.push('t:' + x.name); }"
     " try { e.dataset['x y'] = 1; } catch (x) { out.push('d:' + x.name); }"
     " console.log(out.join(), e.getAttribute('a b'), e.hasAttribute(''), e.getAttributeNames().length);"
     " e.removeAttribute('a b');",
     "InvalidCharacterError,InvalidCharacterError,InvalidCharacterError,InvalidCharacterError,"
     "InvalidCharacterError,t:InvalidCharacterError,d:InvalidCharacterError null false 0"},
    {"setAttribute with one argument", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('x'); console.log(JSON.stringify(e.getAttribute('x')),"
     " e.getAttribute());",
     "\"\" null"},
    {"toggleAttribute forces", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('title', 'a');"
     " console.log(e.toggleAttribute('title', true), JSON.stringify(e.getAttribute('title')),"
     " e.toggleAttribute('title', 0), e.hasAttribute('title'), e.toggleAttribute('title', undefined),"
     " e.toggleAttribute('title'), e.toggleAttribute('zz', false));",
     "true \"\" false false true false false"},
    {"removeAttribute notifies also when absent", EMPTY,
     "var e = document.createElement('div'); var o = new MutationObserver(function(){});"
     " o.observe(e, {attributes: true}); e.removeAttribute('missing'); e.setAttribute('Data-Y', 1);"
     " console.log(o.takeRecords().map(function(r){ return r.attributeName; }).join());",
     "missing,Data-Y"},
    {"getAttribute('value') reads the saved default", EMPTY,
     "var i = document.createElement('input'); i.setAttribute('data-tolvar-default-value', 'a');"
     " i.setAttribute('value', 'b');"
     " console.log(i.getAttribute('value'), i.getAttribute('VALUE'));",
     "a b"},
    {"class list keeps duplicates", EMPTY,
     "var e = document.createElement('div'); e.className = 'a b a'; var c = e.classList; var n = c.length;"
     " c.remove('a'); var v1 = c.value; e.className = 'a b a'; var r = c.replace('a', 'c');"
     " console.log(n, v1, r, c.value, c.replace('z', 'c'));",
     "3 b true c b c false"},
    {"add, toggle and contains", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('class', '  a   b '); e.classList.add();"
     " var v1 = e.className; e.classList.add('c', 'c'); var t1 = e.classList.toggle('z', false);"
     " var t2 = e.classList.toggle('a', 'yes'); var t3 = e.classList.toggle('a');"
     " console.log(v1, e.className, t1, t2, t3, e.classList.contains('A'), e.classList.contains('b'));",
     "a b b c false true false false true"},
    {"remove on an element without class creates it", EMPTY,
     "var e = document.createElement('div'); e.classList.remove('x'); console.log(e.hasAttribute('class'),"
     " JSON.stringify(e.className)); e.classList.add('a b'); console.log(e.classList.length);",
     "true \"\"|2"},
    {"class list item", EMPTY,
     "var e = document.createElement('div'); e.className = 'a b'; var c = e.classList;"
     " console.log(c.item(), c.item(NaN), c.item(-1), c.item(1e30), c.item(1.9), c.value);",
     "a a null null b a b"},
    {"data sets", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('data-foo-bar', 'x');"
     " console.log(e.dataset.fooBar, JSON.stringify(e.dataset.missing)); e.dataset.fooBar = 1;"
     " e.dataset['aB'] = 2; console.log(e.getAttribute('data-foo-bar'), e.getAttribute('data-a-b'));",
     "x undefined|1 2"},
};

// ---------------------------------------------------------------------------
// Inline style

const PageCase STYLE[] = {
    {"no style attribute", EMPTY,
     "var s = document.createElement('div').style; console.log(JSON.stringify([s.cssText, s.length, s.color,"
     " s.item(0)]));",
     "[\"\",0,\"\",\"\"]"},
    {"first declaration wins; every match rewritten", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'color: red; color: blue');"
     " var c = e.style.color; e.style.setProperty('color', 'green'); console.log(c, e.getAttribute('style'));",
     "red color: green; color: green;"},
    {"the caller's spelling is written", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'COLOR:red'); var c = e.style.color;"
     " e.style.color = 'blue'; console.log(c, e.getAttribute('style'));",
     "red color: blue;"},
    {"custom properties are case-sensitive", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', '--Main: 1');"
     " var v = e.style.getPropertyValue('--main'); e.style.setProperty('--main', '2');"
     " console.log(JSON.stringify(v), e.getAttribute('style'));",
     "\"\" --Main: 1; --main: 2;"},
    {"pieces without a colon go; spacing normalised", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'color: red; junk; width:5px');"
     " e.style.height = '1px'; console.log(e.getAttribute('style'));",
     "color: red; width: 5px; height: 1px;"},
    {"semicolons inside url() and quotes survive a write", EMPTY,
     "var e = document.createElement('div');"
     " e.setAttribute('style', 'background: url(data:image/png;base64,AAA); content: \"a;b\"');"
     " e.style.color = 'red'; console.log(e.style.background, e.style.content, e.style.length,"
     " e.getAttribute('style'));",
     "url(data:image/png;base64,AAA) \"a;b\" 3 background: url(data:image/png;base64,AAA); content: \"a;b\";"
     " color: red;"},
    {"comments do not cut declarations", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'color: red /* ; width: 1px */; top: 0');"
     " console.log(e.style.length, e.style.color, e.style.top);",
     "2 red 0"},
    {"priority", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'color: red !IMPORTANT');"
     " var v = e.style.color; var p = e.style.getPropertyPriority('color'); var r = e.style.removeProperty('color');"
     " console.log(v, p, r, JSON.stringify(e.getAttribute('style')));",
     "red important red !IMPORTANT \"\""},
    {"important in the middle is no priority", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'a: x !important y; b: z ! important');"
     " console.log(e.style.a, e.style.getPropertyPriority('a'), e.style.b);",
     "x !important y  z ! important"},
    {"setProperty priority of exactly nine characters", EMPTY,
     "var e = document.createElement('div'); e.style.setProperty('color', 'red', 'Important');"
     " var a = e.getAttribute('style'); var f = document.createElement('div');"
     " f.style.setProperty('color', 'red', 'important '); console.log(a, f.getAttribute('style'));",
     "color: red !important; color: red;"},
    {"empty values remove", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'color: red; top: 0; color: blue');"
     " e.style.setProperty('color', ''); var a = e.getAttribute('style'); e.style.top = '';"
     " console.log(a, JSON.stringify(e.getAttribute('style')));",
     "top: 0; \"\""},
    {"script names and CSS names", EMPTY,
     "var e = document.createElement('div'); e.style.backgroundColor = 'red'; e.style.cssFloat = 'left';"
     " e.style.setProperty('backgroundColor', 'red'); console.log(e.getAttribute('style'),"
     " e.style.getPropertyValue('background-color'));",
     "background-color: red; css-float: left; backgroundColor: red; red"},
    {"item and index members", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'a: 1; b: 2'); var s = e.style;"
     " console.log(s.item(1.9), JSON.stringify(s.item(-1)), JSON.stringify(s.item('x')), s[0], s['01'],"
     " JSON.stringify(s[5]));",
     "b \"\" \"\" a b \"\""},
    {"cssText is written raw", EMPTY,
     "var e = document.createElement('div'); e.style.cssText = 5; var a = e.style.cssText;"
     " e.style.cssText = 'color:red /* c */'; console.log(a, e.style.cssText);",
     "5 color:red /* c */"},
    {"removeProperty of an absent property normalises and notifies", EMPTY,
     "var e = document.createElement('div'); e.setAttribute('style', 'a:1;;'); var o = new MutationObserver(function(){});"
     " o.observe(e, {attributes: true}); console.log(JSON.stringify(e.style.removeProperty('zz')),"
     " e.getAttribute('style'), o.takeRecords().length);",
     "\"\" a: 1; 1"},
};

// ---------------------------------------------------------------------------
// Iterators, shadow roots, custom elements and editing commands

const PageCase ITERATORS[] = {
    {"the first nextNode is the root", "<html><head></head><body><p>a<!--c--></p></body></html>",
     "var it = document.createNodeIterator(document.querySelector('body')); var names = []; var n;"
     " while ((n = it.nextNode())) names.push(n.nodeName); console.log(names.join(), it.whatToShow,"
     " it.pointerBeforeReferenceNode);",
     "BODY,P,#text,#comment 4294967295 true"},
    {"masks", "<html><head></head><body><p>a<!--c--></p></body></html>",
     "function all(m){ var it = document.createNodeIterator(document.querySelector('body'), m); var k = 0; while (it.nextNode()) k++;"
     " return k; } console.log(all(4), all(-1), all(4294967295), all(0x81), all(NaN), all(4294967296 + 1));",
     "1 0 4 3 0 2"},
    {"cursor steps", "<html><head></head><body><a></a><b></b><i></i></body></html>",
     "var it = document.createNodeIterator(document.querySelector('body'), 1); var first = it.previousNode(); it.nextNode();"
     " it.nextNode(); it.nextNode(); var back = it.previousNode().nodeName; it.nextNode(); it.nextNode();"
     " var end = it.nextNode(); console.log(first, back, end, it.previousNode().nodeName, it.referenceNode.nodeName);",
     "null A null B B"},
    {"the list is a snapshot", EMPTY,
     "var it = document.createNodeIterator(document.querySelector('body')); document.querySelector('body').append(document.createElement('p'));"
     " var k = 0; while (it.nextNode()) k++; console.log(k, document.createNodeIterator({}).nextNode());",
     "1 null"},
    {"tree walkers answer null", EMPTY,
     "var w = document.createTreeWalker(document.querySelector('body')); console.log(w.nextNode(), w.parentNode(), w.firstChild(),"
     " w.currentNode === w.root, w.whatToShow, document.createTreeWalker(document.querySelector('body'), 5).whatToShow);",
     "null null null true 0 5"},
    {"shadow root modes", EMPTY,
     "var a = document.createElement('div'); var r1 = a.attachShadow({mode: 'closed'}); var b = document.createElement('div');"
     " b.attachShadow({mode: 'Closed'}); var r2 = a.attachShadow(); console.log(a.shadowRoot, b.shadowRoot !== null,"
     " r1.nodeType, r2.host === undefined ? 'u' : r2.host.nodeName);",
     "null true 11 DIV"},
    // An old page hides its script from browsers without scripts: "<!--" and a
    // "-->" first on a line are comments to the end of their lines.
    {"html-like comments", EMPTY, "<!-- hide\nconsole.log('ran');\n--> end", "ran"},
    {"custom element lookup", EMPTY,
     "class X extends HTMLElement {} customElements.define('my-element', X);"
     " console.log(customElements.get('My-Element') === X, customElements.get('no-such'));",
     "true undefined"},
    {"editing commands", EMPTY,
     "console.log(document.execCommand('Copy'), document.execCommand('bold'), document.execCommand(),"
     " document.queryCommandSupported('SelectAll'), document.queryCommandSupported(''));",
     "true false false true false"},
};

// One body serves the rows of the tables above. A row gives a name, the page's HTML, the script
// and the exact console text. A new row in an existing table needs no further code, but a new
// table runs only once it has an INSTANTIATE line of its own below. The text returned by run has
// to include what timers print, since the script rows log from a setTimeout and would otherwise
// give an empty text.
TEST_P(PageCases, PrintsExpectedLines) {
  const PageCase& c = GetParam();
  // The whole output is compared as one string. The arguments of one console.log are separated by
  // a space, and separate calls by a bar: the selector list row prints twice and expects "p1,s,p2
  // 2|SyntaxError". An empty string prints as nothing, so "x !important y  z ! important" has two
  // blanks around an empty priority. Rows that must show an empty string use JSON.stringify, which
  // prints it as two quotes. The script is added to the failure message because the generated test
  // names end in the row's index and do not say which row it was.
  EXPECT_EQ(dom_test::run(c.html, c.script), c.expected) << c.script;
}

// Markup is parsed in the context of its target, so cells survive in a tr and a circle in an svg
// gets the SVG namespace. The position rules differ by method: insertAdjacentHTML ignores case and
// takes an unknown word as beforeend, while insertAdjacentElement answers null to 'BeforeEnd' and
// to 'x'. Without a parent, beforebegin and afterend insert into the node itself. In the
// document.write row each call is parsed on its own: the open p closes after "a1" and a newline,
// the two empty calls add nothing, and z lands behind the p.
INSTANTIATE_TEST_SUITE_P(Markup, PageCases, ::testing::ValuesIn(MARKUP));
// The first two rows expect the counter to stay 0 for scripts made by parsing a fragment: one at
// the top, one nested in a div, and both again after being moved into the body. The last row is
// the control. A script made with createElement must raise the counter to 1, and without that row
// the others would also pass on a page that runs no inserted script at all. Each row logs from a
// timer of 0, so a script that was merely put off until after the insertion has a chance to run
// and be counted.
INSTANTIATE_TEST_SUITE_P(FragmentScripts, PageCases, ::testing::ValuesIn(SCRIPTS));
// Collections by tag or class are worked out again on each use. For class a the length is 2,
// becomes 3 when s gets the class, and returns to 2 when p1 is removed. Past the end, item() gives
// null but an index gives undefined, and item(1.7) is cut to 1. Class names are compared as words
// and not as selector text, so ' a  b ' needs both words and finds p1, while the word a.b does not
// count as a. A selector list gives an element once: 'p, p' finds 2 and not 4. closest climbs out
// of a shadow tree to its host.
INSTANTIATE_TEST_SUITE_P(Queries, PageCases, ::testing::ValuesIn(QUERIES));
// Names are stored in lower case, yet a mutation record keeps the caller's spelling, hence Data-Y.
// Forcing toggleAttribute on a title of 'a' empties its value; a force of 0 removes it, and
// undefined counts as no force, so it comes back. Class lists keep duplicates: 'a b a' has length
// 3, and replacing a by c gives 'c b c'. Removing a class from an element without the attribute
// creates an empty one, and add('a b') counts as two words because the text is split again on
// reading.
INSTANTIATE_TEST_SUITE_P(Attributes, PageCases, ::testing::ValuesIn(ATTRIBUTES));
// Reading takes the first matching declaration, but a write changes each match in place, so
// 'color: red; color: blue' becomes green twice. A write also tidies the rest: pieces without a
// colon go and 'width:5px' gets its blank. Semicolons in url(), quotes and comments do not split.
// The priority is recognised at the end in any case, but '! important' with a blank stays part of
// the value. As an argument it must be the bare word: 'Important' counts, while 'important ' with
// its tenth character is ignored. removeProperty returns the raw text, '!IMPORTANT' included.
INSTANTIATE_TEST_SUITE_P(Style, PageCases, ::testing::ValuesIn(STYLE));
INSTANTIATE_TEST_SUITE_P(Iterators, PageCases, ::testing::ValuesIn(ITERATORS));

}  // namespace
