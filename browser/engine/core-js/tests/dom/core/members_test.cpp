// The member read of DOM node values: the order of the dispatch steps, node
// kinds and names, tree links, attribute reflection and the attributes
// collection.
#include <gtest/gtest.h>

#include "core_js/builtins/typed_arrays.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/core.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"
#include "dom_test_util.h"

namespace {

using dom_test::PageCases;

namespace vm = core_js::vm;
using core_js::Value;
using dom_test::run;

// Scripts reach nodes here by position, so the shape is fixed: no doctype, an empty head, and in
// body, by index, 0 the div, 1 the form, 2 the template and 3 the link. The div holds 0 the text
// x, 1 the p, 2 the comment and 3 the i. A space or line break added between these tags would
// become a text node and shift childNodes[2] and the sibling results. Of the two input names,
// title collides with a built-in property and user does not.
const char* const PAGE = "<html><head></head><body><div id=d b=1 a=2>x<p id=p>t</p><!--c--><i>y</i></div>"
                         "<form id=f><input name=user><input name=title><select id=s></select></form>"
                         "<template id=t><b>in</b></template><a id=l href='rel/x?q'>l</a></body></html>";

// Each row gives a name, the markup, a script and the expected output, in which separate
// console.log calls are joined with a bar: the select row logs twice and expects function
// function|f. A bar can also come from the script itself. The selector validity row logs once,
// with invalid selectors that were not rejected before the bar and valid ones that threw after it,
// so a lone bar means both lists are empty. In the attributes row, the div's id, b, a are listed
// as a, b, id, item(0.9) reads index 0, and getNamedItem('B') finds b.
const dom_test::PageCase MEMBER_CASES[] = {
    {"node types and names", PAGE,
     "var d = document.lastChild.lastChild.firstChild; var t = d.firstChild; var c = d.childNodes[2];"
     " console.log(document.nodeType, document.nodeName, d.nodeType, d.nodeName, t.nodeType, t.nodeName,"
     " c.nodeType, c.nodeName, document.createDocumentFragment().nodeName);",
     "9 #document 1 DIV 3 #text 8 #comment #document-fragment"},
    {"data, length and nodeValue", PAGE,
     "var t = tx('h\xc3\xa9llo'); console.log(t.data, t.length, t.nodeValue, el('b').nodeValue, el('b').data);",
     "h\xc3\xa9llo 5 h\xc3\xa9llo null undefined"},
    {"SVG tag names keep their case in tagName", PAGE,
     "var s = document.createElementNS('http://www.w3.org/2000/svg', 'foreignObject');"
     " console.log(s.tagName, s.nodeName, s.localName);",
     "foreignObject FOREIGNOBJECT foreignobject"},
    {"tagName and localName only on elements", PAGE,
     "console.log(tx('a').tagName, tx('a').localName, tx('a').namespaceURI);", "undefined undefined null"},
    {"parentNode is the document or the fragment; parentElement is null there", PAGE,
     "var html = document.lastChild; var f = document.createDocumentFragment(); var b = el('b'); f.append(b);"
     " console.log(html.parentNode === document, b.parentNode === f, b.parentElement, html.parentElement,"
     " html.lastChild.parentNode === null, document.parentNode, f.parentNode);",
     "true true null null false null null"},
    {"siblings and element siblings", PAGE,
     "var d = document.lastChild.lastChild.firstChild; var p = d.childNodes[1];"
     " console.log(p.previousSibling.data, p.nextSibling.nodeName, p.nextElementSibling.nodeName,"
     " p.previousElementSibling, d.firstChild.nextElementSibling, d.childElementCount,"
     " d.firstElementChild.nodeName, d.lastElementChild.nodeName, d.children.length);",
     "x #comment I null null 2 P I 2"},
    {"isConnected and ownerDocument", PAGE,
     "var b = el('b'); console.log(b.isConnected, document.lastChild.isConnected, document.ownerDocument,"
     " b.ownerDocument.nodeType);",
     "false true null 9"},
    {"template content and childNodes", PAGE,
     "var t = document.lastChild.lastChild.childNodes[2]; console.log(t.childNodes.length, t.content.nodeName,"
     " t.innerHTML, el('template').content.nodeName);",
     "0 #document-fragment <b>in</b> TEMPLATE"},
    {"attributes sorted by name then value", PAGE,
     "var a = document.lastChild.lastChild.firstChild.attributes; console.log(a.length, a[0].name, a[1].name,"
     " a[2].name, a[0].value, a[0].specified, a.item(0.9).name, a.item(-1), a.item(), a.getNamedItem('B').value,"
     " a.getNamedItem('zz'), Object.keys(a).join());",
     "3 a b id 2 true a null null 1 null 0,1,2,length,item,getNamedItem"},
    {"reflection defaults", PAGE,
     "var b = el('b'); console.log(b.tabIndex, b.maxLength, b.minLength, b.size, b.id === '', b.role,"
     " b.hidden, b.className === '');",
     "-1 -1 -1 20 true null false true"},
    {"number reflection parses decimals", "<p id=x tabindex=' 3 ' size=2.5 maxlength=zz></p>",
     "var p = document.lastChild.lastChild.firstChild; console.log(p.tabIndex, p.size, p.maxLength);", "3 2.5 -1"},
    {"title on a text node is empty; characterSet on an element falls through", PAGE,
     "console.log(JSON.stringify(tx('a').title), el('b').characterSet);", "\"\" undefined"},
    {"form: the property table wins over named controls", PAGE,
     "var f = document.lastChild.lastChild.childNodes[1]; console.log(typeof f.title, f.user.nodeName,"
     " f.__user);",
     "string INPUT undefined"},
    {"remove on a select is not the node removal intrinsic", PAGE,
     "var s = document.lastChild.lastChild.childNodes[1].lastChild; console.log(typeof el('b').remove,"
     " typeof s.remove); s.remove(0); console.log(s.parentNode.id);",
     "function function|f"},
    {"a method read twice gives two values that both work", PAGE,
     "var d = el('d'); var a = d.append, b = d.append; a.call(d, 'x'); b.call(d, 'y');"
     " console.log(d.innerHTML);",
     "xy"},
    {"typed-array constructors on any node", PAGE,
     "console.log(typeof document.Uint8Array === typeof Uint8Array, typeof el('b').DataView === typeof DataView,"
     " document.Uint8Array !== undefined);",
     "true true true"},
    {"style, classList and dataset views", PAGE,
     "var d = document.lastChild.lastChild.firstChild; console.log(typeof d.style, typeof d.classList,"
     " typeof d.dataset);",
     "object object object"},
    {"isPrototypeOf follows the interface prototypes of nodes and prototype links", PAGE,
     "class A {} class B extends A {} var b = new B(); var d = document.getElementById('d');"
     " console.log(B.prototype.isPrototypeOf(b), A.isPrototypeOf(B),"
     " B.prototype.isPrototypeOf(new A()), Object.prototype.isPrototypeOf(b), Object.prototype.isPrototypeOf(1),"
     " HTMLElement.prototype.isPrototypeOf(d), Node.prototype.isPrototypeOf(d), Element.prototype.isPrototypeOf(d),"
     " HTMLElement.prototype.isPrototypeOf(document), Array.prototype.isPrototypeOf([]),"
     " Object.prototype.isPrototypeOf(Object.create(null)), Object.create(b).isPrototypeOf.call(b, Object.create(b)));",
     "true true false true false true true true false true false true"},
    {"dataset lists, tests and deletes the data-* attributes", PAGE,
     "var e = el('p'); e.setAttribute('data-foo-bar', '1'); e.setAttribute('title', 't');"
     " e.setAttribute('data-x', ''); e.setAttribute('data--y', '2'); var ds = e.dataset; ds.newOne = 3;"
     " var seen = []; for (var k in ds) seen.push(k);"
     " console.log(Object.keys(ds).join(), seen.join(), JSON.stringify(ds), 'fooBar' in ds, 'x' in ds,"
     " 'missing' in ds, ds.missing, ds.x === '');"
     " console.log(delete ds.fooBar, delete ds['newOne'], delete ds.missing, 'fooBar' in ds,"
     " e.hasAttribute('data-foo-bar'), e.getAttribute('data-new-one'), Object.keys(ds).join());",
     "fooBar,x,Y,newOne fooBar,x,Y,newOne {\"fooBar\":\"1\",\"x\":\"\",\"Y\":\"2\",\"newOne\":\"3\"}"
     " true true false undefined true|true true true false false null x,Y"},
    // The expected lines of the cases below are Chromium's for the same script.
    {"the window's members answer on the window only", PAGE,
     "var d = document.createElement('div'); console.log(typeof d.navigator, typeof d.location,"
     " typeof document.body.innerWidth, typeof window.navigator, typeof window.innerWidth);",
     "undefined undefined undefined object number"},
    {"getAttributeNode", PAGE,
     "var d = document.createElement('div'); d.setAttribute('id', 'q'); var a = d.getAttributeNode('id');"
     " console.log(document.createElement('p').getAttributeNode('id'), a.name, a.value, a.nodeValue, a.nodeType,"
     " a.specified);",
     "null id q q 2 true"},
    {"attribute records have the node members of an Attr", PAGE,
     "var d = document.lastChild.lastChild.firstChild; var a = [].slice.call(d.attributes).filter(function (x) {"
     " return x.name === 'b'; })[0]; var n = d.getAttributeNode('a'); console.log(a.nodeName, a.nodeValue,"
     " a.nodeType, n.nodeName, n.nodeValue);",
     "b 1 2 a 2"},
    {"members stored on the interface prototypes", PAGE,
     "Element.prototype.zap = function () { return 'e' + this.nodeName; }; HTMLElement.prototype.zip = 4;"
     " Node.prototype.zop = 5; var d = document.createElement('div'); console.log(d.zap(), d['zip'], d.zop,"
     " document.zop, document.createTextNode('t').zop, typeof document.createTextNode('t').zap);",
     "eDIV 4 5 5 5 undefined"},
    {"a global written on the window, and a document member no attribute reflects", PAGE,
     "window.Window = 5; document.id = function () { return 'i'; }; console.log(Window, window.Window,"
     " document.id(), document.documentElement.getAttribute('id'));",
     "5 5 i null"},
    {"event handler properties read null until set", PAGE,
     "var d = document.getElementById('d'); console.log('onhashchange' in window, 'onpopstate' in window,"
     " window.onload, 'onclick' in d, d.onclick, document.onclick, 'onhashchange' in d, typeof d.onhashchange,"
     " 'onfoo' in d); d.onclick = function () {}; console.log(typeof d.onclick); d.onclick = null;"
     " console.log(d.onclick);",
     "true true null true null null false undefined false|function|null"},
    {"a script-made iframe has the window of about:blank once in the document", PAGE,
     "var f = document.createElement('iframe'); console.log(f.contentWindow, f.contentDocument);"
     " document.body.appendChild(f); var w = f.contentWindow; console.log(typeof w, w === f.contentWindow,"
     " w.document.body.nodeName, f.contentDocument === w.document, w.location.href, w.parent === window,"
     " w.document.documentElement.outerHTML);",
     "null null|object true BODY true about:blank true <html><head></head><body></body></html>"},
    {"a computed write of innerHTML parses the markup", PAGE,
     "var d = document.getElementById('d'); var p = 'innerHTML'; d[p] = '<b>x</b><i>y</i>';"
     " console.log(d.childNodes.length, d.textContent);",
     "2 xy"},
    {"selector texts that are not selector lists throw", PAGE,
     "var r = []; ['#d >', '> p', 'p,', '+ i', ''].forEach(function (s) { try { document.querySelectorAll(s);"
     " r.push('no'); } catch (e) { r.push(e.name); } }); try { document.body.querySelector('~ p'); } catch (e)"
     " { r.push(e.name + ' ' + e.message); } console.log(r.join());",
     "SyntaxError,SyntaxError,SyntaxError,SyntaxError,SyntaxError,SyntaxError Failed to execute 'querySelector'"
     " on 'Element': '~ p' is not a valid selector."},
    {"selector validity follows the selector grammar and the known pseudo-class names", PAGE,
     "function thrown(s) { try { document.querySelectorAll(s); return false; } catch (e) { return e.name; } }"
     " var bad = ['div:contains(t)', ':visible', 'p:first', 'p:eq(0)', '#1', '[data-x=1]', 'svg|rect', "
     "':not(:bogus)', ':has(:bogus)', ':nth-child(+ 2n)', ':nth-child(foo)', 'p:nth-child(2n-)', "
     "'p:nth-child(- 3)', 'p:nth-of-type(2n of p)', ':-webkit-foo', '::foo', 'div/**/p', 'p:not()', "
     "':playing', ':local-link', 'p.', 'p..a', 'p#', '[x=y q]', 'div > > p', '[x=y]]', 'p)', 'p(', '-1p', "
     "'p || a', ':-moz-focusring'];"
     " var good = ['div[id', '[data-x=\\'1\\']', '*|p', '|p', ':is(:contains(x))', ':where(p, :bogus)', "
     "':has(> p)', ':has(+ p, ~ a)', ':nth-child(2n + 1)', ':nth-child(odd of .a)', ':nth-last-child(-n+3)', "
     "':nth-child(n- 1)', 'p:nth-child( 2N+1 )', 'p:nth-child(+3)', '::-webkit-scrollbar', ':before', "
     "'p::before', ':focus-visible', ':popover-open', ':lang(en)', ':dir(ltr)', ':host(.a)', '::slotted(p)', "
     "'::part(x)', ':state(x)', ':scope > p', 'div /**/ p', ':is()', ':-webkit-any(p, a)', '[x~=y i]', "
     "'[ x ]', '[x=\"y]', ':not(p', ':NOT(P)', '::BEFORE', 'div\\\\', '--p', '_p', 'p ~ a + b', "
     "'::highlight(x)', ':horizontal'];"
     " console.log(bad.filter(function (s) { return thrown(s) !== 'SyntaxError'; }).join(' ') + '|' +"
     " good.filter(function (s) { return thrown(s); }).join(' '));",
     "|"},
    {"matches and closest throw on what querySelector throws on; a fallback can catch it", PAGE,
     "var p = document.getElementById('p'); var r = [];"
     " [function () { p.matches(':contains(t)'); }, function () { p.webkitMatchesSelector('p:first'); },"
     " function () { p.closest('div >'); }, function () { document.createDocumentFragment().querySelector(':eq(0)'); }]"
     ".forEach(function (f) { try { f(); r.push('no'); } catch (e) { r.push(e.name); } });"
     " console.log(r.join(), p.matches('div > p:not(:hover)'), p.closest(':is(div, :bogus)').id);",
     "SyntaxError,SyntaxError,SyntaxError,SyntaxError true d"},
};

// Hands every row to the PageCases suite, whose one TEST_P body in page_cases_test.cpp runs the
// script and compares the output, so a new row needs no further code. GoogleTest numbers the
// generated tests by row position; a row inserted in the middle renumbers those after it, and the
// failure message carries the row's name.
INSTANTIATE_TEST_SUITE_P(Members, PageCases, ::testing::ValuesIn(MEMBER_CASES));

// A page whose element `d` carries expandos set from the host side.
class Expandos : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = vm::DocHandle::make(core_html::parse("<html><body><div id=d></div></body></html>"));
    session_.emplace(vm::Session::load_scripts(doc_, {}));
    // Node ids are indexes into the document's arena, and the empty div is the last node parsed,
    // so its id is the size less one. Text inside the div, or a node after it, would take that
    // last index and the tests would act on the wrong node.
    div_ = core_dom::NodeId{doc_.borrow()->size() - 1};
  }
  // Reads through the host's member lookup and not through script, so a test can inspect the
  // returned Value itself, such as its native function pointer.
  Value read(std::string_view name) { return vm::get_member(Value::dom(doc_, div_), name); }
  // Expandos are kept per pair of document id and node id. Node ids repeat between documents, so
  // the document id is what tells two nodes of equal index apart.
  std::uint64_t doc_id() { return doc_.borrow()->doc_id(); }

  vm::DocHandle doc_;
  // Empty until SetUp fills it. Emplacing again loads a new page on the same document, which the
  // reset test relies on.
  std::optional<vm::Session> session_;
  core_dom::NodeId div_;
};

// Which one wins depends on the stored value. A function stored as cloneNode is returned in place
// of the built-in method, while the number 5 stored as tagName is passed over and the read gives
// DIV. The name custom has no built-in, so its 7 comes back, and a name with neither gives
// undefined.
TEST_F(Expandos, CallableExpandoReplacesABuiltInButAPlainValueNeverHidesOne) {
  vm::set_dom_expando(doc_id(), div_, "cloneNode", Value::native(&vm::constant::one));
  vm::set_dom_expando(doc_id(), div_, "tagName", Value::number(5));
  vm::set_dom_expando(doc_id(), div_, "custom", Value::number(7));
  EXPECT_EQ(read("cloneNode").native_fn(), &vm::constant::one);
  EXPECT_EQ(read("tagName").display_string(), "DIV");
  EXPECT_EQ(read("custom").as_number(), 7);
  EXPECT_TRUE(read("nothingHere").is_undefined());
}

// Both documents hold a node at index div_, which the size assertion makes sure of, and each gets
// its own mark. With the node id alone as the key, the second write would replace page with parsed
// and the first read would fail.
TEST_F(Expandos, PageNodeAndParsedDocumentNodeOfTheSameIdKeepSeparateExpandos) {
  auto other = vm::DocHandle::make(core_html::parse("<html><body><div></div></body></html>"));
  ASSERT_GT(other.borrow()->size(), div_.index);
  vm::set_dom_expando(doc_id(), div_, "mark", Value::string("page"));
  vm::set_dom_expando(other.borrow()->doc_id(), div_, "mark", Value::string("parsed"));
  EXPECT_EQ(read("mark").display_string(), "page");
  EXPECT_EQ(vm::get_member(Value::dom(other, div_), "mark").display_string(), "parsed");
  // The document-less forms act on the page document.
  EXPECT_EQ(vm::dom_expando(div_, "mark")->display_string(), "page");
}

// Both documents get a click handler under the same node id, then the event is dispatched on the
// page's node alone. Only the handler stored for the page document may run, and the whole console
// is compared, so an extra line fails the test too.
TEST_F(Expandos, HandlerSlotsOfAParsedDocumentNeverFireOnThePageNode) {
  auto other = vm::DocHandle::make(core_html::parse("<html><body><div></div></body></html>"));
  session_->run_script({"function page(){ console.log('page'); } function parsed(){ console.log('parsed'); }",
                        std::nullopt, vm::RunKind::Page});
  // Dereferences the result of find without a check, so it may be used only for names the script
  // above has declared.
  auto global = [&](std::string_view name) { return session_->vm.globals.find(name)->second; };
  vm::set_event_handler_slot(other.borrow()->doc_id(), div_, "click", global("parsed"));
  vm::set_event_handler_slot(div_, "click", global("page"));
  session_->dispatch_with(div_, "click");
  std::vector<std::string> lines;
  for (const auto& l : vm::console_snapshot()) lines.push_back(l.text);
  EXPECT_EQ(lines, std::vector<std::string>{"page"});
  // A handler slot is also readable as an expando named on plus the event type, and it is still
  // there after the dispatch on the other document's node.
  EXPECT_TRUE(vm::dom_expando(other.borrow()->doc_id(), div_, "onclick"));
  EXPECT_EQ(vm::on_handlers(other.borrow()->doc_id()).size(), 1u);
}

// Detaching unlinks the node but leaves it in the arena under the same id, so the expando's key
// still fits once the node is put back. The parent is read first, while the link to it still
// exists.
TEST_F(Expandos, ExpandoSurvivesDetachAndReinsert) {
  vm::set_dom_expando(doc_id(), div_, "kept", Value::number(1));
  core_dom::NodeId parent = *doc_.borrow()->node(div_).parent;
  doc_.borrow_mut()->detach(div_);
  (void)doc_.borrow_mut()->append_child(parent, div_);
  EXPECT_EQ(read("kept").as_number(), 1);
}

// The id 1073741824 lies far beyond this small arena, yet a read must return a value and not index
// out of range. The fallback depends on the member: nodeType gives 11, the number of a document
// fragment, parentNode gives null, outerHTML the empty string, and an unknown name undefined.
TEST_F(Expandos, AnIdOutsideTheArenaReadsFallbacks) {
  const Value stale = Value::dom(doc_, core_dom::NodeId{1u << 30});
  EXPECT_EQ(vm::get_member(stale, "nodeType").as_number(), 11);
  EXPECT_TRUE(vm::get_member(stale, "parentNode").is_null());
  EXPECT_EQ(vm::get_member(stale, "outerHTML").display_string(), "");
  EXPECT_TRUE(vm::get_member(stale, "nothingHere").is_undefined());
}

// One expando sits on a separately parsed document and one on the page. Both must be gone after a
// page load, so the reset is not limited to the document being loaded.
TEST_F(Expandos, PageLoadResetEmptiesEveryDocumentsExpandos) {
  auto other = vm::DocHandle::make(core_html::parse("<p></p>"));
  vm::set_dom_expando(other.borrow()->doc_id(), core_dom::NodeId{1}, "x", Value::number(1));
  vm::set_dom_expando(doc_id(), div_, "x", Value::number(1));
  // The same document is loaded again, not a fresh one, so a missing expando points to an emptied
  // store. The argument is evaluated first: the new session is loaded before emplace destroys the
  // old one.
  session_.emplace(vm::Session::load_scripts(doc_, {}));
  EXPECT_FALSE(vm::dom_expando(other.borrow()->doc_id(), core_dom::NodeId{1}, "x"));
  EXPECT_FALSE(vm::dom_expando(doc_id(), div_, "x"));
}

// The link resolves against the directory of the page's address: page.html is dropped and rel/x?q
// follows dir/, query included. An empty src stays empty and does not become the page's own
// address.
TEST(HrefReflection, ResolvesAgainstTheDocumentUrl) {
  vm::set_document_url("https://example.org/dir/page.html");
  EXPECT_EQ(run("<a href='rel/x?q'>l</a><img src=''>",
                "var b = document.lastChild.lastChild; console.log(b.firstChild.href, JSON.stringify(b.lastChild.src));"),
            "https://example.org/dir/rel/x?q \"\"");
  // An address that does not parse gives no base, so href falls back to the attribute's text as
  // written.
  vm::set_document_url("not a url");
  EXPECT_EQ(run("<a href='rel/x'>l</a>", "console.log(document.lastChild.lastChild.firstChild.href);"), "rel/x");
  // The document URL is set outside the runs and lasts across them, so this test must not leave
  // its own value behind.
  vm::set_document_url("about:blank");
}

// getNamedItem is called on plain objects, so it has to work from length and indexes alone. A
// length of 1e300 cannot be walked index by index, yet the search for z, which matches nothing,
// must end. Y finds the y at index 7, past the gap from 1 to 6, since case is ignored. An omitted
// argument finds the entry whose name is empty, an explicit undefined does not, and an index that
// holds nothing gives null.
TEST(AttributeNatives, NameSearchOverAHugeLengthEnds) {
  EXPECT_EQ(run("var a = el('b').attributes; var o = {length: 1e300, 0: {name: 'x'}, 7: {name: 'y'}};"
                " console.log(a.getNamedItem.call(o, 'Y').name, a.getNamedItem.call(o, 'z'),"
                " a.getNamedItem.call({length: 1, 0: {name: ''}}, undefined),"
                " JSON.stringify(a.getNamedItem.call({length: 1, 0: {name: ''}}).name), a.getNamedItem.call({length: 1}));"),
            "y null null \"\" null");
}

TEST(TagInterface, TableLookups) {
  const std::pair<const char*, const char*> cases[] = {
      {"div", "HTMLDivElement"},        {"h1", "HTMLHeadingElement"}, {"h6", "HTMLHeadingElement"},
      {"colgroup", "HTMLTableColElement"}, {"col", "HTMLTableColElement"}, {"tbody", "HTMLTableSectionElement"},
      {"blockquote", "HTMLQuoteElement"}, {"q", "HTMLQuoteElement"}, {"a", "HTMLAnchorElement"},
      {"textarea", "HTMLTextAreaElement"},
  };
  // A missing entry becomes an empty string here, so a lost tag shows as a failed comparison that
  // names the tag, and the loop goes on.
  for (const auto& [tag, iface] : cases) EXPECT_EQ(vm::tag_interface(tag).value_or(""), iface) << tag;
  // The lookup is exact: DIV in capitals and div with a trailing space find nothing, so a caller
  // must pass the lower-cased tag name. Tags without an entry give an empty optional and not some
  // default interface name.
  for (const char* none : {"DIV", "div ", "h7", "em", "nav", "section", "main", "svg", "my-el", "base", "menu", "details", ""})
    EXPECT_FALSE(vm::tag_interface(none)) << none;
}

}  // namespace
