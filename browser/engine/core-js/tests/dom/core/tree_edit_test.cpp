// Node creation and tree editing from script: each case prints what the page
// shows afterwards (markup, counts, records) and the error name and code where
// the edit is refused.
#include <gtest/gtest.h>

#include "dom_test_util.h"

namespace {

using dom_test::PageCases;

using dom_test::run;

// Every case runs in the empty page.
#define E dom_test::EMPTY_PAGE

// Rows have the same four parts as a page case elsewhere: name, page, script, expected output.
// Separate console.log calls are joined by a bar, so "HierarchyRequestError 3|true" is the caught
// error followed by a second call. That row appends 'x' before the refused node and still finds c
// empty, so all arguments must be checked before the first one moves. In the row with four
// fragments, x grows to 1x, 1x2, 01x2 and finally 01X2. Where this is among the arguments of
// before, the insertion point has to be a sibling that is not itself moving.
const dom_test::PageCase TREE_EDIT_CASES[] = {
    {"append converts strings and numbers to text", E,
     "var d = el('div'); d.append('a', 5, el('b')); console.log(d.outerHTML, d.childNodes.length);",
     "<div>a5<b></b></div> 3"},
    {"prepend keeps argument order", E,
     "var d = el('div'); d.append('z'); d.prepend('a', 'b', el('i')); console.log(d.innerHTML);",
     "ab<i></i>z"},
    {"after keeps argument order", E,
     "var d = el('div'); var x = el('x'); d.append(x, 'z'); x.after('a', 'b'); console.log(d.innerHTML);",
     "<x></x>abz"},
    {"before places ahead of this", E,
     "var d = el('div'); var x = el('x'); d.append('z', x); x.before('a', 'b'); console.log(d.innerHTML);",
     "zab<x></x>"},
    {"before with this among the arguments keeps its place", E,
     "var d = el('div'); var x = el('x'); d.append('z', x, 'w'); x.before('a', x); console.log(d.innerHTML);",
     "za<x></x>w"},
    {"after with the next sibling among the arguments", E,
     "var d = el('div'); var x = el('x'), y = el('y'); d.append(x, y); x.after(y, 'a'); console.log(d.innerHTML);",
     "<x></x><y></y>a"},
    {"before on a detached node does nothing", E,
     "var x = el('x'); x.before('a'); console.log(x.parentNode, x.outerHTML);", "null <x></x>"},
    {"replaceWith detaches this last", E,
     "var d = el('div'); var x = el('x'); d.append('a', x, 'b'); x.replaceWith('c', el('y'));"
     " console.log(d.innerHTML, x.parentNode);",
     "ac<y></y>b null"},
    {"replaceWith with no arguments removes this", E,
     "var d = el('div'); var x = el('x'); d.append(x); x.replaceWith(); console.log(d.innerHTML === '');", "true"},
    {"replaceWith with this as an argument keeps it", E,
     "var d = el('div'); var x = el('x'); d.append('a', x); x.replaceWith(x, 'b'); console.log(d.innerHTML);",
     "a<x></x>b"},
    {"fragment children move and leave it empty", E,
     "var d = el('div'); var f = document.createDocumentFragment(); f.append('a', el('b'));"
     " d.append(f); console.log(d.innerHTML, f.childNodes.length, d.childNodes.length);",
     "a<b></b> 0 2"},
    {"fragment given to before, after, prepend and replaceWith", E,
     "var d = el('div'); var x = el('x'); d.append(x);"
     " function frag(s){ var f = document.createDocumentFragment(); f.append(s); return f; }"
     " x.before(frag('1')); x.after(frag('2')); d.prepend(frag('0')); x.replaceWith(frag('X'));"
     " console.log(d.innerHTML, d.childNodes.length);",
     "01X2 4"},
    {"replaceChildren ignores non-nodes and inserts fragment children", E,
     "var d = el('div'); d.append('old'); var f = document.createDocumentFragment(); f.append('a', 'b');"
     " d.replaceChildren(el('i'), 'skip', f, 7); console.log(d.innerHTML, f.childNodes.length);",
     "<i></i>ab 0"},
    {"replaceChildren with no arguments empties", E,
     "var d = el('div'); d.append('a', 'b'); d.replaceChildren(); console.log(d.childNodes.length);", "0"},
    {"insertBefore with null reference appends", E,
     "var d = el('div'); d.append('a'); var r = el('b'); console.log(d.insertBefore(r, null) === r, d.innerHTML);",
     "true a<b></b>"},
    {"insertBefore with a reference", E,
     "var d = el('div'); var a = el('a'); d.append(a); d.insertBefore(tx('x'), a); console.log(d.innerHTML);",
     "x<a></a>"},
    {"insertBefore with a fragment returns it empty", E,
     "var d = el('div'); var f = document.createDocumentFragment(); f.append('a', 'b');"
     " var r = d.insertBefore(f, null); console.log(r === f, r.childNodes.length, d.innerHTML);",
     "true 0 ab"},
    {"insertBefore of a node before itself leaves it", E,
     "var d = el('div'); var a = el('a'); d.append(a, 'z'); d.insertBefore(a, a); console.log(d.innerHTML);",
     "<a></a>z"},
    {"replaceChild returns the old child", E,
     "var d = el('div'); var a = el('a'); d.append('x', a, 'y'); var r = d.replaceChild(el('b'), a);"
     " console.log(r === a, d.innerHTML, a.parentNode);",
     "true x<b></b>y null"},
    {"replaceChild with a foreign old child appends and removes it from its parent", E,
     "var d = el('div'), e = el('e'); var a = el('a'); e.append(a); d.replaceChild(el('b'), a);"
     " console.log(d.innerHTML, e.innerHTML === '');",
     "<b></b> true"},
    {"removeChildOld of a non-child throws NotFoundError", E,
     "var d = el('div'); try { d.__removeChildOld(el('a')); } catch (e) { console.log(e.name, e.code, e.message); }",
     "NotFoundError 8 the node to be removed is not a child of this node"},
    {"removeChildOld of a child", E,
     "var d = el('div'); var a = el('a'); d.append(a); console.log(d.__removeChildOld(a) === a, d.childNodes.length);",
     "true 0"},
    {"append of the node into itself throws before anything moves", E,
     "var d = el('div'); var c = el('c'); d.append(c);"
     " try { c.append('x', d); } catch (e) { console.log(e.name, e.code); } console.log(c.innerHTML === '');",
     "HierarchyRequestError 3|true"},
    {"insertBefore of an ancestor throws", E,
     "var d = el('div'); var c = el('c'); d.append(c);"
     " try { c.insertBefore(d, null); } catch (e) { console.log(e.name, e.code); }",
     "HierarchyRequestError 3"},
    {"replaceChildren with an ancestor keeps the children", E,
     "var d = el('div'); var c = el('c'); d.append(c); c.append('k');"
     " try { c.replaceChildren(d); } catch (e) { console.log(e.name); } console.log(c.innerHTML);",
     "HierarchyRequestError|k"},
    {"inserting the document node throws", E,
     "var d = el('div'); try { d.append(document); } catch (e) { console.log(e.name, e.code); }",
     "HierarchyRequestError 3"},
    {"createElementNS keeps the case of SVG names", E,
     "var s = document.createElementNS('http://www.w3.org/2000/svg', 'linearGradient');"
     " console.log(s.tagName, s.nodeName, s.localName, s.namespaceURI);",
     "linearGradient LINEARGRADIENT lineargradient http://www.w3.org/2000/svg"},
    {"createElementNS with null namespace is HTML", E,
     "var s = document.createElementNS(null, 'Div'); console.log(s.tagName, s.namespaceURI);",
     "DIV http://www.w3.org/1999/xhtml"},
    {"createHTMLDocument stores the title as text", E,
     "var d = document.implementation.createHTMLDocument('a<b>');"
     " console.log(d.nodeType, d.lastChild.firstChild.firstChild.textContent);",
     "9 a<b>"},
    {"createHTMLDocument without argument", E,
     "var d = document.implementation.createHTMLDocument(); console.log(d.lastChild.firstChild.textContent);",
     "undefined"},
    {"a node of another document is copied in", E,
     "var d2 = document.implementation.createHTMLDocument('t'); var p = d2.createElementNS(null, 'p');"
     " p.append('q'); var d = el('div'); d.append(p); console.log(d.innerHTML, p.parentNode === null,"
     " d.firstChild.isSameNode(p));",
     "<p>q</p> true false"},
    {"replaceChildren copies a foreign node and leaves it in place", E,
     "var d2 = document.implementation.createHTMLDocument('t'); var p = d2.createElementNS(null, 'p');"
     " var host = d2.createElementNS(null, 'h'); host.append(p); var d = el('div'); d.replaceChildren(p);"
     " console.log(d.innerHTML, p.parentNode !== null);",
     "<p></p> true"},
    {"adoptNode with one argument copies without children", E,
     "var a = el('a'); a.append('x'); var d = el('d'); d.append(a); var c = document.adoptNode(a);"
     " console.log(c.outerHTML, a.parentNode !== null, c.parentNode);",
     "<a></a> true null"},
    {"importNode deep", E,
     "var a = el('a'); a.append('x'); var c = document.importNode(a, true); console.log(c.outerHTML);",
     "<a>x</a>"},
};

// The prefix TreeEdit keeps these rows apart from other tables run through the same PageCases
// fixture.
INSTANTIATE_TEST_SUITE_P(TreeEdit, PageCases, ::testing::ValuesIn(TREE_EDIT_CASES));

// One row of the element name table: a candidate name and whether the validator must accept it.
struct NameCase {
  // Being a C string, it ends at its first NUL, so a name that contains NUL cannot be written as a
  // row and is checked on its own after the loop.
  const char* name;
  bool valid;
};

// The first character decides which rule applies. After an ASCII letter nearly everything passes
// except white space, NUL, slash and greater-than. After a colon, an underscore or a non-ASCII
// character, only letters, digits, hyphen, dot, colon, underscore and non-ASCII characters may
// follow. A leading digit or hyphen is refused, and so is the empty name.
TEST(ElementNames, FollowTheDomStandardRules) {
  // Compare "a=b", which is valid, with "_a=", which is not: the same equals sign passes after a
  // letter start and fails after an underscore start. The row with \xc3\xa9 is UTF-8 and covers a
  // name that starts with a non-ASCII character.
  const NameCase cases[] = {
      {"", false},       {"div", true},     {"my-el", true},  {"a b", false},   {"a/b", false},  {"a>b", false},
      {"a\tb", false},   {"a<b", true},     {"a=b", true},    {"1a", false},    {"-a", false},   {"_a", true},
      {":a", true},      {"_a b", false},   {"_a.b-c:d", true}, {"\xc3\xa9t\xc3\xa9", true}, {"_a=", false},
      {"svg:rect", true},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed name tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(core_js::vm::valid_element_name(c.name), c.valid) << c.name;
  // The length of 3 has to be given. Built from the pointer alone, the view would stop at the NUL
  // and hold just "a", which is a valid name, and the check would fail for the wrong reason.
  EXPECT_FALSE(core_js::vm::valid_element_name(std::string_view("a\0b", 3)));
}

// Attribute names follow a different rule from element names, so the two validators must not be
// merged. The first character gets no special treatment: "1" and "-" pass here, while "1a" and
// "-a" are refused as elements. The equals sign is the reverse case, refused here but allowed in
// the element name "a=b".
TEST(AttributeNames, RejectSpacesNulSlashEqualsAndGreaterThan) {
  // Less-than and the double quote are accepted, odd as such names look in markup.
  for (std::string_view ok : {"a", "data-x", "1", "-", "a<b", "\"q"})
    EXPECT_TRUE(core_js::vm::valid_attribute_name(ok)) << ok;
  // Apart from the empty name, each of these has one forbidden character between two good letters,
  // so a failure points at that character alone.
  for (std::string_view bad : {"", "a b", "a/b", "a=b", "a>b", "a\nb"})
    EXPECT_FALSE(core_js::vm::valid_attribute_name(bad)) << bad;
  // With the length of 2 the NUL is part of the name. Without it the view would be "a", which the
  // first list expects to be accepted.
  EXPECT_FALSE(core_js::vm::valid_attribute_name(std::string_view("a\0", 2)));
}

// Checks that the name rule is applied when a script creates an element, and that a refusal
// reaches the page as an exception it can catch.
TEST(CreateElementNs, RejectsBadNamesWithInvalidCharacterError) {
  // The try block is inside the loop, so one refused name does not keep the next from being tried,
  // and five names give five entries joined by bars. A name accepted by mistake would print "made"
  // and show up in the comparison. The error code 5 is the legacy DOMException code that goes with
  // InvalidCharacterError.
  EXPECT_EQ(run("for (var n of ['', 'a b', '<x', '1a', 'x>']) {"
                " try { document.createElementNS(null, n); console.log('made', n); }"
                " catch (e) { console.log(e.name, e.code); } }"),
            "InvalidCharacterError 5|InvalidCharacterError 5|InvalidCharacterError 5|InvalidCharacterError 5|"
            "InvalidCharacterError 5");
}

}  // namespace
