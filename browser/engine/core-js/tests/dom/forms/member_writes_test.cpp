// Member writes on DOM node values, one row per member: reflected attributes,
// handler slots, the document title, character data, text content, saved
// defaults, select and radio-group writes, boolean attributes and scroll writes.
#include "forms_helpers.h"

namespace {

using dom_test::PageCase;
using dom_test::PageCases;

// Scripts reach many nodes by position, so added whitespace or children would break them: the
// first child of d is the text x, its last child the element b. Both forms have a radio group
// named g, which shows that checking b clears a but leaves c in the other form checked; RADIO in
// capitals must still count as a radio. The middle option sits in an optgroup and has the value 2
// but the text two, so writing '2' must match by value and give index 1. The head has no title, so
// the title row can watch one being created.
const char* const WRITES_PAGE =
    "<html><head></head><body><div id=d class=k>x<b>y</b></div>"
    "<form id=f1><input type=radio name=g id=a checked><input type=RADIO name=g id=b></form>"
    "<form id=f2><input type=radio name=g id=c checked></form>"
    "<select id=s><option>one</option><optgroup><option value=2>two</option></optgroup><option>3</option>"
    "</select><textarea id=t>orig text</textarea><input id=i value=first></body></html>";



const PageCase MEMBER_WRITE_CASES[] = {
    {"id, className, name, type, href, alt, placeholder and title set their attributes", WRITES_PAGE,
     PRE "var d = $('d'); d.id = 'e'; d.className = 'p q'; d.name = 'n'; d.type = 't'; d.href = 'h';"
         " d.alt = 'a'; d.placeholder = 'ph'; d.title = 'ti';"
         " console.log(at(d, 'id'), at(d, 'class'), at(d, 'name'),"
         " at(d, 'type'), at(d, 'href'), at(d, 'alt'), at(d, 'placeholder'),"
         " at(d, 'title'));",
     "e p q n t h a ph ti"},
    {"members whose reads reflect an attribute write it, so the value reads back", WRITES_PAGE,
     PRE "var d = $('d'); d.hidden = true; d.required = 1; d.multiple = ''; d.label = 'L'; d.method = 'post';"
         " console.log(d.hidden, has(d, 'hidden'), has(d, 'required'), has(d, 'multiple'), has(d, 'label'),"
         " d.label, has(d, 'method')); d.hidden = false; var o = $('s').firstChild; o.label = 'first';"
         " console.log(d.hidden, has(d, 'hidden'), o.label, at(o, 'label'));",
     "true true true false false L false|false false first first"},
    {"rel reads and writes the attribute of links only, so a script-made style sheet link is found", WRITES_PAGE,
     PRE "var l = document.createElement('link'); var a = document.createElement('a'); var d = $('d');"
         " l.rel = 'stylesheet'; l.href = 'x.css'; document.head.appendChild(l); a.rel = 'next'; d.rel = 'x';"
         " console.log(at(l, 'rel'), l.rel, at(a, 'rel'), has(d, 'rel'),"
         " document.querySelectorAll('link[rel=stylesheet]').length);",
     "stylesheet stylesheet next false 1"},
    {"numbers and null are written as their display text", WRITES_PAGE,
     PRE "var d = $('d'); d.id = 12; d.className = null; console.log(at(d, 'id'), at(d, 'class'));",
     "12 null"},
    {"onclick installs a slot; onClick and on stay expandos", WRITES_PAGE,
     PRE "var d = $('d'); var f = function () {}; d.onclick = f; d.onClick = 5; d.on = 6;"
         " console.log(at(d, 'onclick'), d.onClick, d.on, has(d, 'onClick'));",
     "null 5 6 false"},
    {"the document title goes into a new title element of the head, without a record", WRITES_PAGE,
     PRE "var mo = new MutationObserver(function () {}); mo.observe(document, {subtree: true, childList: true});"
         " document.title = 'T1'; document.title = ''; var head = document.lastChild.firstChild;"
         " console.log(head.childNodes.length, head.firstChild.nodeName, head.firstChild.childNodes.length,"
         " JSON.stringify(head.firstChild.firstChild.data), mo.takeRecords().length);",
     "1 TITLE 1 \"\" 0"},
    {"data and nodeValue replace character data; on an element they are expandos", WRITES_PAGE,
     PRE "var t = $('d').firstChild; t.data = 'D'; var b = $('d').lastChild; b.data = 'E'; b.nodeValue = 'F';"
         " var c = document.createComment('c'); c.nodeValue = 'C';"
         " console.log(t.data, c.data, b.data, b.nodeValue, b.textContent);",
     "D C E null y"},
    {"textContent and innerText replace the children; empty text leaves none", WRITES_PAGE,
     PRE "var d = $('d'); d.textContent = 'abc'; console.log(d.childNodes.length, d.innerHTML);"
         " d.innerText = ''; console.log(d.childNodes.length);",
     "1 abc|0"},
    {"textContent on a text node sets its data instead of giving it a child", WRITES_PAGE,
     PRE "var t = $('d').firstChild; t.textContent = 'new'; console.log(t.data, t.childNodes.length);",
     "new 0"},
    {"text on an option replaces its children; on other elements it is an expando", WRITES_PAGE,
     PRE "var o = $('s').firstChild; o.text = 'uno'; $('d').text = 'z';"
         " console.log(o.textContent, o.value, $('d').text, $('d').textContent);",
     "uno uno z xy"},
    {"the first value write saves the default; two writes keep the first default", WRITES_PAGE,
     PRE "var i = $('i'); i.value = 'second'; i.value = 'third';"
         " console.log(i.value, at(i, 'data-tolvar-default-value'), i.defaultValue);",
     "third first first"},
    {"an input without a value attribute saves the empty default", WRITES_PAGE,
     PRE "var i = document.createElement('input'); i.value = 'v';"
         " console.log(JSON.stringify(at(i, 'data-tolvar-default-value')), i.defaultValue === '');",
     "\"\" true"},
    {"a textarea's saved default is its text, so reset gives the text back", WRITES_PAGE,
     PRE "var t = $('t'); console.log(t.value, t.defaultValue); t.value = 'edited'; console.log(t.value, t.defaultValue);"
         " var f = document.createElement('form'); body.appendChild(f); f.appendChild(t); f.reset();"
         " console.log(t.value);",
     "orig text orig text|edited orig text|orig text"},
    {"select value writes select by option value, else clear the selection", WRITES_PAGE,
     PRE "var s = $('s'); console.log(s.value, s.selectedIndex); s.value = '2'; console.log(s.value, s.selectedIndex);"
         " s.value = 'none'; console.log(JSON.stringify(s.value), s.selectedIndex, s.selectedOptions.length);"
         " s.value = '3'; console.log(s.value, s.selectedIndex);",
     "one 0|2 1|\"\" -1 0|3 2"},
    {"selectedIndex writes truncate, clear for negatives and NaN, saturate", WRITES_PAGE,
     PRE "var s = $('s'); s.selectedIndex = 1.9; console.log(s.value, s.selectedIndex);"
         " s.selectedIndex = -1; console.log(JSON.stringify(s.value), s.selectedIndex);"
         " s.selectedIndex = 2; s.selectedIndex = NaN; console.log(s.selectedIndex);"
         " s.selectedIndex = 1e300; console.log(s.selectedIndex); s.selectedIndex = 0; console.log(s.value);",
     "2 1|\"\" -1|-1|-1|one"},
    {"selected on an option takes the select out of the cleared set", WRITES_PAGE,
     PRE "var s = $('s'); s.selectedIndex = -1; s.lastChild.selected = true; console.log(s.selectedIndex, s.value);"
         " s.lastChild.selected = false; console.log(s.selectedIndex);",
     "2 3|0"},
    {"selectedIndex on a non-select is an expando", WRITES_PAGE,
     PRE "var d = $('d'); d.selectedIndex = 3; console.log(d.selectedIndex, has(d, 'selected'));",
     "3 false"},
    {"boolean attributes follow the value's truthiness", WRITES_PAGE,
     PRE "var i = $('i'); i.checked = 0; console.log(has(i, 'checked')); i.checked = 'false';"
         " console.log(at(i, 'checked') === ''); i.readOnly = true; console.log(has(i, 'readonly'),"
         " i.readOnly); i.disabled = 1; i.disabled = ''; console.log(has(i, 'disabled'));",
     "false|true|true true|false"},
    {"checking a radio unchecks only its group in the same form", WRITES_PAGE,
     PRE "$('b').checked = true; console.log($('a').checked, $('b').checked, $('c').checked);"
         " $('a').checked = true; console.log($('a').checked, $('b').checked, $('c').checked);",
     "false true true|true false true"},
    {"radios outside any form form one group under the document; nameless radios stay", WRITES_PAGE,
     PRE "var body = body; function r(name) { var i = document.createElement('input');"
         " i.type = 'radio'; if (name) i.name = name; body.appendChild(i); return i; }"
         " var x = r('h'), y = r('h'), z = r(''), w = r(null), v = r(); x.checked = true; y.checked = true;"
         " v.checked = true; z.checked = true; console.log(x.checked, y.checked, z.checked, v.checked);",
     "false true true true"},
    {"an object written to a text member runs its toString; one that throws gives its display text", WRITES_PAGE,
     PRE "var d = $('d'); d.label = {toString: function () { return 'L'; }};"
         " d.id = {toString: function () { throw new Error('no'); }}; console.log(d.label, typeof d.label, d.id);",
     "L string [object Object]"},
    {"an array is written with its display text; its own toString does not run", WRITES_PAGE,
     PRE "var d = $('d'); var a = [1, 2]; a.toString = function () { return 'X'; }; d.id = a; d.textContent = [3];"
         " console.log(at(d, 'id'), d.textContent);",
     "1,2 3"},
    {"media members keep hidden state on video and audio only", WRITES_PAGE,
     PRE "var v = document.createElement('video'); v.muted = 'yes'; v.volume = '0.5'; v.playbackRate = 2;"
         " v.currentTime = 3; var d = $('d'); d.muted = true; d.volume = 1;"
         " console.log(v.__mt_muted, v.__mt_volume, v.__mt_playbackRate, v.__mt_currentTime, d.muted, d.volume,"
         " d.__mt_muted);",
     "1 0.5 2 3 true 1 undefined"},
    {"unknown names become expandos; a plain value never hides a built-in", WRITES_PAGE,
     PRE "var d = $('d'); d.foo = 7; d.tagName = 5; console.log(d.foo, d.tagName);",
     "7 DIV"},
};

// Both form test files instantiate the same PageCases fixture, and the prefix MemberWrites keeps
// these tests apart from those under Forms; another instantiation needs a prefix of its own. Rows
// depend on getting the page in its initial state, not as an earlier row left it: the first row
// renames d to e, yet the next one looks up d again, and several rows change the selection of s
// and the value of i. A new row should therefore do its own setup in its script and not build on
// the effects of the row above it.
INSTANTIATE_TEST_SUITE_P(MemberWrites, PageCases, ::testing::ValuesIn(MEMBER_WRITE_CASES));

}  // namespace
