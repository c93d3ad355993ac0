// Form controls as page scripts see them: the Option constructor, the select
// and form natives, validity, the form-control reads, text-control selection
// and number stepping.
#include "forms_helpers.h"

namespace {

using dom_test::PageCase;
using dom_test::PageCases;

// The quirks of this markup carry the expected results. The value ' 12.5 ' keeps its spaces so
// that valueAsNumber has to trim and reset has to give them back. Two inputs share the name q, and
// elements.q must answer with the later one, q2. Input x has an empty name, so f.x finds it by id
// while elements.x is undefined. Select g stands outside the form, so its form is null. The value
// of n holds one four-byte character: five characters but six UTF-16 units. The letter after \x80
// must not be a hex digit, or the escape would swallow it.
const char* const FORM =
    "<html><head></head><body><form id=f action='../go?x' method=POST>"
    "<input id=u name=user value=' 12.5 '><input id=e type=EMAIL name=q><input id=q2 name=q readonly>"
    "<input name='' id=x><fieldset id=fs><select id=s name=s><option value=a>A</option><option id=o2 name=nm>"
    "B</option></select></fieldset><textarea id=t name=t>text</textarea><button id=bt>b</button></form>"
    "<select id=g><optgroup><option>1</option><option>2</option></optgroup></select>"
    "<input id=n value='h\xf0\x9f\x98\x80llo'></body></html>";

// Each input isolates one stepping rule. In s2, 1.5 + 0.5 = 2 is cut to the max 1.8; in s6 an
// empty value counts as 0, and 0 + 1 is raised to the min 5. The text of s4 also counts as 0 and
// gives 1. A step of -2 in s9 is replaced by 1, so 3 becomes 4. In s10, 5 + 1 = 6 is raised to 8
// and then cut to 2, which shows that max is applied after min. The sum in s7 stays
// 0.30000000000000004 because the result is not rounded to the step.
const char* const STEPS =
    "<html><head></head><body><input id=s1 value=1.5 step=0.5><input id=s2 value=1.5 step=0.5 max=1.8>"
    "<input id=s3 value=10 step=2><input id=s4 value=abc><input id=s5><input id=s6 min=5>"
    "<input id=s7 value=0.2 step=0.1><input id=s8 value=1e20><input id=s9 value=3 step=-2>"
    "<input id=s10 value=5 min=8 max=2><input id=s11 value=-0.5 step=0.5><input id=s12 value=' +1 '>"
    "<input id=s13 value=Infinity><input id=s14 value=0 step=1></body></html>";

// The script builds the ids r1 to r8 in a loop, so they must stay consecutive, and a ninth control
// needs a higher loop bound. Missing and empty values fail alike (r1, r2). Select r4 passes
// because its only option has no value attribute and its text 1 serves as the value, while r5
// fails for want of options. The text of r6 is only spaces and a newline, which counts as missing
// for a textarea. Control r8 is just as empty as r1 but is not required, so it passes.
const char* const REQUIRED =
    "<html><head></head><body><input id=r1 required><input id=r2 required value=''><input id=r3 required value=x>"
    "<select id=r4 required><option>1</option></select><select id=r5 required></select>"
    "<textarea id=r6 required> \n </textarea><textarea id=r7 required>a</textarea><input id=r8></body></html>";

const PageCase CASES[] = {
    {"Option builds a plain object with ten properties", FORM,
     PRE "var a = new Option('t'); var b = new Option(); var c = new Option('t', 'v', true);"
         " console.log(Object.keys(a).join(','));"
         " console.log(a.text, a.label, a.value, JSON.stringify(b.text + b.label + b.value), c.value,"
         " c.defaultSelected, c.selected, a.index, a.disabled, a.tagName);",
     "tagName,text,label,value,defaultSelected,selected,disabled,index,addEventListener,removeEventListener|"
     "t t t \"\" v true false 0 false OPTION"},
    {"select reads: value, selectedIndex, options, length, option value, text and label", FORM,
     PRE "var s = $('s'); console.log(s.value, s.selectedIndex, s.options.length, s.length, s.selectedOptions.length);"
         " var o = s.lastChild; console.log(o.value, o.text, o.label, o.selected, s.firstChild.value);",
     "a 0 2 2 0|B B B false a"},
    {"options inside optgroups count; remove(1) takes the second option out of its optgroup", FORM,
     PRE "var g = $('g'); console.log(g.length, g.item(1).value); var mo = new MutationObserver(function () {});"
         " mo.observe(g, {subtree: true, childList: true}); g.remove(1); var r = mo.takeRecords();"
         " console.log(g.length, g.firstChild.childNodes.length, r.length, r[0].target === g, r[0].removedNodes.length);",
     "2 2|1 1 1 true 1"},
    {"remove at or past the option count does nothing; without a number it detaches the select", FORM,
     PRE "var g = $('g'); g.remove(2); g.remove(99); console.log(g.length, g.parentNode !== null);"
         " g.remove(); console.log(g.parentNode, $('g'));",
     "2 true|null null"},
    {"add appends, inserts before a child or a position, and ignores Option objects", FORM,
     PRE "var s = $('s'); var mo = new MutationObserver(function () {}); mo.observe(s, {childList: true});"
         " var c = document.createElement('option'); c.value = 'c'; s.add(c);"
         " var d = document.createElement('option'); d.value = 'd'; s.add(d, s.childNodes[1]);"
         " var e = document.createElement('option'); e.value = 'e'; s.add(e, 0); s.add(new Option('x'));"
         " var f = document.createElement('option'); f.value = 'f'; s.add(f, 99);"
         " var vs = []; for (var i = 0; i < s.length; i++) vs.push(s.item(i).value);"
         " console.log(vs.join(','), mo.takeRecords().length);",
     "e,a,d,B,c,f 4"},
    {"item: NaN, negatives and no argument give the first option, past the end null", FORM,
     PRE "var s = $('s'); console.log(s.item().value, s.item(-1).value, s.item(NaN).value, s.item(1.7).value,"
         " s.item(99));",
     "a a a B null"},
    {"namedItem matches id before name, option by option", FORM,
     PRE "var s = $('s'); console.log(s.namedItem('o2').text, s.namedItem('nm').text, s.namedItem('zz'),"
         " s.namedItem());",
     "B B null null"},
    {"required controls: value, text and options decide validity", REQUIRED,
     PRE "var r = []; for (var k = 1; k <= 8; k++) r.push($('r' + k).checkValidity());"
         " var t = $('r6'); r.push(t.reportValidity(), t.validity.valid, t.validity.valueMissing, t.validity.tooLong,"
         " Object.keys(t.validity).length); r.push($('r3').checkValidity.call({})); console.log(r.join(' '));",
     "false false true true false false true true false false true false 11 true"},
    {"input type is lower-cased, else text; willValidate; validationMessage; files", FORM,
     PRE "console.log($('e').type, $('u').type, $('e').willValidate, $('q2').willValidate, $('bt').willValidate,"
         " JSON.stringify($('u').validationMessage), $('u').files.length, $('u').valueAsDate);",
     "email text true false undefined \"\" 0 null"},
    {"a select's type is select-one, or select-multiple when multiple; a textarea's is textarea", FORM,
     PRE "var s = $('s'); var r = [s.type, $('t').type]; s.setAttribute('multiple', ''); r.push(s.type);"
         " s.removeAttribute('multiple'); r.push(s.type); console.log(r.join(' '));",
     "select-one textarea select-multiple select-one"},
    {"a single-choice select's first option is selected while no option carries selected", FORM,
     PRE "var s = $('s'); var r = [s.options[0].selected, s.options[1].selected, $('g').options[0].selected];"
         " s.options[1].setAttribute('selected', ''); r.push(s.options[0].selected, s.options[1].selected);"
         " s.setAttribute('multiple', ''); s.options[1].removeAttribute('selected'); r.push(s.options[0].selected);"
         " console.log(r.join(' '));",
     "true false true false true false"},
    {"valueAsNumber trims the value and reads a decimal number, else NaN", FORM,
     PRE "var i = $('u'); var r = [i.valueAsNumber]; i.value = '12px'; r.push(i.valueAsNumber); i.value = '-1e3';"
         " r.push(i.valueAsNumber); console.log(r.join(' '), $('e').valueAsNumber);",
     "12.5 NaN -1000 NaN"},
    {"form reads: action as written, method, enctype, target, noValidate, length; method and action writes"
     " set their attributes", FORM,
     PRE "var f = $('f'); console.log(f.action, f.method, f.enctype, JSON.stringify(f.target), f.noValidate, f.length);"
         " f.method = 'GET'; f.action = '/x'; console.log(f.method, at(f, 'method'), f.action);",
     "../go?x post application/x-www-form-urlencoded \"\" false 6|get GET /x"},
    {"elements: the controls with named properties, the later control winning", FORM,
     PRE "var els = $('f').elements; console.log(els.length, els.q.id, els.user.id, els.s.id, els.x, els.t.id);",
     "6 q2 u s undefined t"},
    {"named controls on the form: by name, then id; built-in members first", FORM,
     PRE "var f = $('f'); console.log(f.user.id, f.x.id, f.action, f.__user);",
     "u x ../go?x undefined"},
    {"form is the nearest form ancestor for form-associated elements", FORM,
     PRE "console.log($('s').form.id, $('fs').form.id, $('bt').form.id, $('g').form, $('f').form);",
     "f f f null undefined"},
    {"reset restores saved defaults only", FORM,
     PRE "var f = $('f'); $('u').value = 'a'; $('u').value = 'b'; $('e').value = 'z'; $('s').value = 'B';"
         " f.reset(); console.log(JSON.stringify($('u').value), JSON.stringify($('e').value), $('s').value);",
     "\" 12.5 \" \"\" B"},
    {"setSelectionRange records positions limited to the value, collapsing reversed bounds", FORM,
     PRE "var n = $('n'); var out = [n.selectionStart, n.selectionEnd, n.selectionDirection];"
         " n.setSelectionRange(1, 3); out.push(n.selectionStart, n.selectionEnd, n.selectionDirection);"
         " n.setSelectionRange(4, 2); out.push(n.selectionStart, n.selectionEnd);"
         " n.setSelectionRange(1, 3, 'backward'); out.push(n.selectionDirection);"
         " n.setSelectionRange(1, 3, 'Forward'); out.push(n.selectionDirection);"
         " n.setSelectionRange(2); out.push(n.selectionStart, n.selectionEnd);"
         " n.setSelectionRange(0, 99); out.push(n.selectionEnd); console.log(out.join(' '));",
     "5 5 none 1 3 none 2 2 backward none 0 0 5"},
    {"setRangeText replaces the selection or the given span and puts the caret after it", FORM,
     PRE "var i = document.createElement('input'); i.value = 'hello'; i.setSelectionRange(1, 3);"
         " i.setRangeText('XY'); console.log(i.value, i.selectionStart, i.selectionEnd, i.selectionDirection);"
         " i.value = 'hello'; i.setRangeText('Z', 4, 1); console.log(i.value);"
         " var j = document.createElement('input'); j.value = 'ab'; j.setRangeText('c');"
         " console.log(j.value, j.selectionStart); j.value = 'x'; j.setSelectionRange(0, 1); j.value = '';"
         " j.setRangeText('q'); console.log(j.value, j.selectionEnd);",
     "hXYlo 3 3 none|hZo|abc 3|q 1"},
    {"setRangeText counts characters, not UTF-16 units", FORM,
     PRE "var n = $('n'); n.setRangeText('-', 1, 2); console.log(n.value, n.selectionStart);",
     "h-llo 2"},
    {"stepUp and stepDown by step, count, min and max", STEPS,
     PRE "function st(id, f) { var i = $(id); f(i); return i.value; }"
         " function up(i) { i.stepUp(); } console.log([st('s1', up), st('s2', up),"
         " st('s3', function (i) { i.stepDown(3); }), st('s4', up), st('s5', up), st('s6', up), st('s7', up),"
         " st('s8', up), st('s9', up), st('s10', up), st('s11', function (i) { i.stepDown(); }),"
         " st('s12', function (i) { i.stepUp(NaN); }), st('s13', up), st('s14', function (i) { i.stepUp(0.5); })].join(' '));",
     "2 1.8 4 1 1 5 0.30000000000000004 100000000000000000000 4 2 -1 2 inf 0.5"},
};

// Each row becomes a test of its own, so a failing row does not stop the others. ValuesIn takes
// the length from the array type, so a new row needs no count, but CASES must remain a real array
// or container and not decay to a pointer. No name generator is passed, so GoogleTest names the
// tests by row index: Forms/PageCases is followed by the test name and /0, /1 and so on. A row
// inserted in the middle shifts the numbers of all later ones, which matters to filters that
// select by number.
INSTANTIATE_TEST_SUITE_P(Forms, PageCases, ::testing::ValuesIn(CASES));

}  // namespace
