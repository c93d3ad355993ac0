// Event objects, listeners and handler slots, abort signals, dialogs and the
// inline handlers of a page, each run as a page script whose console lines are
// compared.
#include "../core/dom_test_util.h"
#include "core_js/dom/events.h"
#include "core_js/builtins/member_access.h"

namespace dom_test {

namespace {

// Element lookup without the query members, and the body element.
const std::string HELPERS =
    "var body = document.lastChild.lastChild;"
    "function $(id) { var st = [document]; while (st.length) { var n = st.pop(); if (n.nodeType === 1 && n.id === id)"
    " return n; var c = n.childNodes; for (var j = c.length - 1; j >= 0; j--) st.push(c[j]); } return null; }";

// A suite of its own keeps this body to the five tables of this file, as each instantiation names
// EventCases.
class EventCases : public ::testing::TestWithParam<PageCase> {};

TEST_P(EventCases, PrintTheExpectedLines) {
  // The helpers and the row's script form one script, so body and $ are plain globals there and a
  // row that declares the same names replaces them. The row's name is added to the failure message
  // because the instantiations pass no name generator and the tests are only numbered.
  EXPECT_EQ(run(GetParam().html, HELPERS + GetParam().script), GetParam().expected) << GetParam().name;
}

// Three nested divs, o around m around i, give a dispatch at i two ancestors below the body,
// enough to tell capture, target and bubbling apart.
const char* const NESTED = "<html><body><div id=o><div id=m><div id=i></div></div></div></body></html>";

// Init values are stored as given, but only a real true takes effect: with bubbles: 1 and
// cancelable: 1 the event neither bubbles nor can be prevented. initEvent does convert, so 0 and
// 'y' become false and true. A plain event has 11 keys, so the detail of a CustomEvent sits at
// index 11 and makes 12. A composed path starts at the target: B and SECTION while detached, and
// once the section is in the body also BODY, HTML, the document and the window, which makes 6.
const PageCase EVENT_CASES[] = {
    {"standard event keys in order", EMPTY_PAGE,
     "var e = new Event(); console.log(JSON.stringify(e.type), Object.keys(e).join(','));",
     "\"\" type,bubbles,cancelable,defaultPrevented,isTrusted,timeStamp,eventPhase,composedPath,preventDefault,"
     "stopPropagation,stopImmediatePropagation"},
    {"init values kept unconverted", EMPTY_PAGE,
     "var e = new Event('x', {bubbles: 1, cancelable: 1}); e.preventDefault();"
     "console.log(e.bubbles, e.cancelable, e.defaultPrevented);"
     "var n = 0; body.addEventListener('x', function () { n++; });"
     "body.firstChild; var d = document.createElement('div'); body.appendChild(d);"
     "d.dispatchEvent(e); console.log('bubbled', n);",
     "1 1 false|bubbled 0"},
    {"extras replace in place or append, __ names skipped", EMPTY_PAGE,
     "var e = new Event('x', {type: 'y', foo: 5, __bar: 1}); var k = Object.keys(e);"
     "console.log(e.type, k[0], k[k.length - 1], '__bar' in e);",
     "y type foo false"},
    {"CustomEvent detail last or in place", EMPTY_PAGE,
     "var a = new CustomEvent('x'); var ka = Object.keys(a); console.log(ka[ka.length - 1], a.detail);"
     "var b = new CustomEvent('x', {detail: 5}); var kb = Object.keys(b); console.log(kb[11], b.detail, kb.length);",
     "detail undefined|detail 5 12"},
    {"createEvent and initEvent", EMPTY_PAGE,
     "var e = document.createEvent('MouseEvents'); console.log(Object.keys(e).join(','));"
     "e.initEvent('go', 0, 'y'); console.log(e.type, e.bubbles, e.cancelable);"
     "e.preventDefault(); console.log(e.defaultPrevented); e.stopPropagation(); console.log('__stopped__' in e);"
     "var f = document.createEvent('x'); f.initEvent(); console.log(f.type);",
     "type,bubbles,cancelable,defaultPrevented,initEvent,preventDefault,stopPropagation|go false true|true|false|"
     "undefined"},
    {"preventDefault needs cancelable true; methods act on this", EMPTY_PAGE,
     "var a = new Event('x', {cancelable: true}); var b = new Event('y');"
     "a.preventDefault.call(b); console.log(a.defaultPrevented, b.defaultPrevented);"
     "a.preventDefault(); console.log(a.defaultPrevented);"
     "a.stopImmediatePropagation(); a.stopImmediatePropagation(); console.log(a.__stopped__, a.__stopped_now__);"
     "console.log(a.stopPropagation.call(5), a.composedPath.call(undefined).length);",
     "false false|true|true true|undefined 0"},
    {"composedPath follows target, detached subtree stops at its root", EMPTY_PAGE,
     "var r = document.createElement('section'); var c = document.createElement('b'); r.appendChild(c);"
     "var e = new Event('x', {target: c}); console.log(e.composedPath().map(function (n) { return n.nodeName; }).join(','));"
     "console.log(new Event('y').composedPath().length);"
     "body.appendChild(r); console.log(e.composedPath().length);",
     "B,SECTION|0|6"},
    // Expected lines as chromium prints them: the path of a connected target
    // ends with the document and the window, also for element.click()'s event,
    // which stops at stopImmediatePropagation too.
    {"a click's path ends at the window and it stops at once", EMPTY_PAGE,
     "var d = document.createElement('div'), b = document.createElement('b'); d.appendChild(b); body.appendChild(d);"
     "function names(p) { return p.map(function (n) { return n === window ? 'window' : n.nodeName; }).join(); }"
     "b.addEventListener('click', function (e) { console.log(names(e.composedPath())); e.stopImmediatePropagation(); });"
     "b.addEventListener('click', function () { console.log('second'); });"
     "document.addEventListener('click', function () { console.log('document'); }); b.click();"
     "b.addEventListener('x', function (e) { console.log(names(e.composedPath())); }); b.dispatchEvent(new Event('x'));",
     "B,DIV,BODY,HTML,#document,window|B,DIV,BODY,HTML,#document,window"},
    {"timeStamp is whole milliseconds", EMPTY_PAGE,
     "var t = new Event('x').timeStamp; console.log(typeof t, t === Math.floor(t));", "number true"},
};
// Without a name generator gtest numbers the rows from 0, as in
// Events/EventCases.PrintTheExpectedLines/0. A row inserted in the middle shifts the numbers after
// it, which matters to a filter that names one of them.
INSTANTIATE_TEST_SUITE_P(Events, EventCases, ::testing::ValuesIn(EVENT_CASES));

// At the target, listeners run in the order they were added, so 'i bubble 2' comes before 'i
// capture 2'. Records are equal when type, function and capture match: adding f twice for bubbling
// and once for capture gives two calls, which takes n from 1 to 3. Setting onclick again moves the
// handler behind h, hence h,g. Each node's list is fixed when dispatch reaches it: 'late', added
// to i while i runs, stays silent, but the listener added to m still runs. A throwing listener is
// reported, stops no other and leaves the result of dispatchEvent true.
const PageCase LISTENER_CASES[] = {
    {"capture, target and bubbling order", NESTED,
     "var log = [];"
     "['o', 'm', 'i'].forEach(function (id) { var n = $(id);"
     "  n.addEventListener('x', function (e) { log.push(id + ' bubble ' + e.eventPhase); });"
     "  n.addEventListener('x', function (e) { log.push(id + ' capture ' + e.eventPhase); }, true); });"
     "body.addEventListener('x', function (e) { log.push('body capture'); }, {capture: 1});"
     "var e = new Event('x', {bubbles: true}); var r = $('i').dispatchEvent(e);"
     "console.log(log.join('|')); console.log(r, e.eventPhase);",
     "body capture|o capture 1|m capture 1|i bubble 2|i capture 2|m bubble 3|o bubble 3|true 0"},
    {"stopPropagation and stopImmediatePropagation", NESTED,
     "var i = $('i'), m = $('m'); var log = [];"
     "i.addEventListener('x', function (e) { log.push('i1'); e.stopImmediatePropagation(); });"
     "i.addEventListener('x', function () { log.push('i2'); });"
     "m.addEventListener('x', function () { log.push('m'); });"
     "i.dispatchEvent(new Event('x', {bubbles: true}));"
     "m.addEventListener('y', function (e) { log.push('my'); e.stopPropagation(); }, true);"
     "i.addEventListener('y', function () { log.push('iy'); });"
     "i.dispatchEvent(new Event('y', {bubbles: true})); console.log(log.join(','));",
     "i1,my"},
    {"once runs one time; duplicates compare capture, not once", NESTED,
     "var i = $('i'); var n = 0; function f() { n++; }"
     "i.addEventListener('x', f, {once: true}); i.addEventListener('x', f);"
     "i.dispatchEvent(new Event('x')); i.dispatchEvent(new Event('x')); console.log(n);"
     "i.addEventListener('y', f); i.addEventListener('y', f); i.addEventListener('y', f, true);"
     "i.dispatchEvent(new Event('y')); console.log(n);",
     "1|3"},
    {"removeEventListener with one argument clears the type", NESTED,
     "var i = $('i'); var n = 0;"
     "i.addEventListener('x', function () { n++; }); i.addEventListener('x', function () { n++; }, true);"
     "i.removeEventListener('x'); i.dispatchEvent(new Event('x')); console.log(n);",
     "0"},
    {"removal matches capture", NESTED,
     "var i = $('i'); var n = 0; function f() { n++; }"
     "i.addEventListener('x', f, {capture: true}); i.removeEventListener('x', f);"
     "i.dispatchEvent(new Event('x')); i.removeEventListener('x', f, {capture: 1});"
     "i.dispatchEvent(new Event('x')); console.log(n);",
     "1"},
    {"third-argument capture table", NESTED,
     "var i = $('i'); var o = $('o'); var out = [];"
     "[['s', ''], ['z', 0], ['nan', NaN], ['nul', null], ['str', 'a'], ['five', 5], ['arr', []],"
     " ['fn', function () {}]].forEach(function (p) {"
     "  o.addEventListener(p[0], function (e) { out.push(p[0] + e.eventPhase); }, p[1]);"
     "  i.dispatchEvent(new Event(p[0], {bubbles: true})); });"
     "console.log(out.join(','));",
     "s3,z3,nan3,nul3,str1,five1,arr1,fn1"},
    {"handleEvent objects and throwing listeners", NESTED,
     "var i = $('i');"
     "var h = {handleEvent: function (e) { console.log('handled', this === h, e.type); }};"
     "i.addEventListener('x', h); i.addEventListener('x', function () { throw new TypeError('bad'); });"
     "i.addEventListener('x', function () { console.log('after'); });"
     "console.log(i.dispatchEvent(new Event('x')));",
     "handled true x|Uncaught TypeError: bad|after|true"},
    {"onclick slots move to the end and drop their listener", NESTED,
     "var i = $('i'); var log = [];"
     "function f() { log.push('f'); } function g() { log.push('g'); } function h() { log.push('h'); }"
     "i.onclick = f; i.addEventListener('click', h); i.onclick = g; i.click(); console.log(log.join(','));"
     "i.onclick = null; log = []; i.click(); console.log(log.join(','), i.onclick);"
     "i.addEventListener('click', f); i.onclick = f; i.addEventListener('click', f); i.onclick = null;"
     "log = []; i.click(); console.log(log.join(','));",
     "h,g|h null|h"},
    {"dispatchEvent result and click default", NESTED,
     "var i = $('i');"
     "i.addEventListener('x', function (e) { e.preventDefault(); });"
     "console.log(i.dispatchEvent(new Event('x', {cancelable: true})), i.dispatchEvent(new Event('x')));"
     "i.addEventListener('click', function (e) { console.log(e.detail, e.bubbles, Object.keys(e).length); e.preventDefault(); });"
     "console.log(i.click());",
     "false true|1 true 14|false"},
    {"listeners added during dispatch wait for the next node", NESTED,
     "var i = $('i'), m = $('m'); var log = [];"
     "i.addEventListener('x', function () { log.push('i'); i.addEventListener('x', function () { log.push('late'); });"
     "  m.addEventListener('x', function () { log.push('m'); }); });"
     "i.dispatchEvent(new Event('x', {bubbles: true})); console.log(log.join(','));",
     "i,m"},
    {"reportError", EMPTY_PAGE,
     "reportError(new TypeError('bad')); reportError(); reportError({message: 'm'}); reportError({message: 'm', name: 'N'});",
     "Uncaught TypeError: bad|Uncaught undefined|Uncaught [object Object]|Uncaught N: m"},
};
// The tables instantiate the same suite, so each needs its own prefix to keep the test names
// distinct.
INSTANTIATE_TEST_SUITE_P(Listeners, EventCases, ::testing::ValuesIn(LISTENER_CASES));

// A signal passed with a duplicate listener is still bound to the existing record, so abort()
// removes that one and n stays 0. The first abort wins: b aborts before a, so the combined signal
// keeps 'B', and a signal that follows the combined one gets 'B' too. any() takes over the reason
// of a signal already aborted, and with an empty list it starts out not aborted. The timeout row
// looks at 10 ms and 30 ms, on both sides of its 20 ms limit, while the two TypeErrors come from
// the script itself and so are printed before either timer.
const PageCase ABORT_CASES[] = {
    {"abort removes bound listeners, reason kept", NESTED,
     "var i = $('i'); var c = new AbortController(); var n = 0; function f() { n++; }"
     "i.addEventListener('x', f, {signal: c.signal}); i.addEventListener('y', f, {signal: c.signal, capture: true});"
     "i.dispatchEvent(new Event('x')); c.abort('why'); i.dispatchEvent(new Event('x')); i.dispatchEvent(new Event('y'));"
     "console.log(n, c.signal.aborted, c.signal.reason);",
     "1 true why"},
    {"a duplicate add still binds, removing the earlier record", NESTED,
     "var i = $('i'); var c = new AbortController(); var n = 0; function f() { n++; }"
     "i.addEventListener('x', f); i.addEventListener('x', f, {signal: c.signal}); c.abort();"
     "i.dispatchEvent(new Event('x')); console.log(n);",
     "0"},
    {"an aborted signal registers nothing", NESTED,
     "var i = $('i'); var n = 0;"
     "i.addEventListener('x', function () { n++; }, {signal: AbortSignal.abort(7)});"
     "i.dispatchEvent(new Event('x')); console.log(n, AbortSignal.abort(7).reason);",
     "0 7"},
    {"signal shape and throwIfAborted", EMPTY_PAGE,
     "var s = new AbortController().signal; console.log(Object.keys(s).join(','));"
     "console.log(s.throwIfAborted()); var t = AbortSignal.timeout(1); console.log(t.aborted);"
     "try { AbortSignal.abort().throwIfAborted(); } catch (e) { console.log(e.name, e.message, e.code); }"
     "try { AbortSignal.abort('r').throwIfAborted(); } catch (e) { console.log(e); }"
     "s.aborted = 1; console.log(s.throwIfAborted(), s instanceof AbortSignal, Object.prototype.toString.call(s));",
     "aborted,reason,onabort,throwIfAborted,addEventListener,removeEventListener|undefined|false|"
     "AbortError signal is aborted without reason 20|r|undefined true [object AbortSignal]"},
    // The abort event reaches "onabort", then each listener once; a removed
    // listener and a second abort change nothing.
    {"abort event calls onabort then the listeners", EMPTY_PAGE,
     "var c = new AbortController(); var s = c.signal; function f(e) { console.log('f', e.type, e.target === s); }"
     "s.onabort = function () { console.log('on'); }; s.addEventListener('abort', f); s.addEventListener('abort', f);"
     "function g() { console.log('g'); } s.addEventListener('abort', g); s.removeEventListener('abort', g);"
     "console.log(s.onabort === f); c.abort('a'); c.abort('b'); setTimeout(function () { console.log(s.reason); }, 0);",
     "false|on|f abort true|a"},
    // abort() fires the events before it returns, those of the signals that
    // follow it too; a throwing listener is reported and the next still runs.
    {"abort events fire before abort() returns", EMPTY_PAGE,
     "var c = new AbortController(); var u = AbortSignal.any([c.signal]);"
     "c.signal.addEventListener('abort', function () { throw new Error('boom'); });"
     "c.signal.addEventListener('abort', function (e) { console.log('listener', e.type, this === c.signal); });"
     "u.onabort = function () { console.log('follower', u.reason); };"
     "console.log('before'); c.abort('R'); console.log('after');",
     "before|Uncaught Error: boom|listener abort true|follower R|after"},
    {"timeout signal aborts with a TimeoutError once its time is over", EMPTY_PAGE,
     "var t = AbortSignal.timeout(20); console.log(t.aborted); setTimeout(function () { console.log(t.aborted); }, 10);"
     "setTimeout(function () { console.log(t.aborted, t.reason.name, t.reason.code, Object.prototype.toString.call(t.reason)); }, 30);"
     "try { AbortSignal.timeout(-1); } catch (e) { console.log(e.name); }"
     "try { AbortSignal.timeout(); } catch (e) { console.log(e.name); }",
     "false|TypeError|TypeError|false|true TimeoutError 23 [object DOMException]"},
    {"any follows the first of its signals to abort", EMPTY_PAGE,
     "var a = new AbortController(), b = new AbortController(); var u = AbortSignal.any([a.signal, b.signal]);"
     "var u2 = AbortSignal.any([u]); b.abort('B'); a.abort('A'); console.log(u.aborted, u.reason, u2.reason);"
     "console.log(AbortSignal.any([AbortSignal.abort('x'), a.signal]).reason, AbortSignal.any([]).aborted);"
     "try { AbortSignal.any([1]); } catch (e) { console.log(e.name); }",
     "true B B|x false|TypeError"},
    // WebIDL's legacy codes of the DOMException names the bindings throw.
    {"DOM exceptions carry their legacy codes", NESTED,
     "function code(f) { try { f(); } catch (e) { console.log(e.name, e.code, Object.prototype.toString.call(e)); } }"
     "code(function () { document.querySelector('[['); });"
     "code(function () { document.createElement('a b'); });"
     "code(function () { $('i').removeChild(document.body); });"
     "code(function () { document.body.appendChild(document); });",
     "SyntaxError 12 [object DOMException]|InvalidCharacterError 5 [object DOMException]|"
     "NotFoundError 8 [object DOMException]|HierarchyRequestError 3 [object DOMException]"},
};
// The timeout row needs run() to wait for pending timers, since its last line is printed by a
// timer of 30 ms. Its margins of 10 ms on each side are real time, so narrowing them would make
// the row depend on the machine's load.
INSTANTIATE_TEST_SUITE_P(Abort, EventCases, ::testing::ValuesIn(ABORT_CASES));

// The dialogs write to the same console as the script. They are arguments of console.log, so they
// run first and their three lines come before 'undefined false null'. prompt() returns null even
// though a default is given, because it answers as cancelled. In the last row the event must
// bubble, as the bare addEventListener puts its listener on the document and not on the target.
const PageCase WINDOW_CASES[] = {
    {"dialogs answer as dismissed", EMPTY_PAGE,
     "console.log(alert('hi'), confirm('ok?'), prompt('name', 'def'));", "[alert] hi|[confirm dismissed] ok?|"
     "[prompt dismissed] name|undefined false null"},
    {"alert without argument", EMPTY_PAGE, "alert();", "[alert] undefined"},
    {"bare addEventListener registers on the document", NESTED,
     "addEventListener('x', function (e) { console.log('doc', e.currentTarget === document); });"
     "$('i').dispatchEvent(new Event('x', {bubbles: true})); console.log(typeof addEventListener);",
     "doc true|function"},
};
INSTANTIATE_TEST_SUITE_P(Window, EventCases, ::testing::ValuesIn(WINDOW_CASES));

// Loading a page compiles the inline handlers found in its markup and marks each such element with
// a number in data-tv-oc. They run as listeners, so d.onclick stays null. Handlers in markup added
// by script are compiled at their first dispatch instead and do fill the slot, so typeof gives
// 'function' afterwards. A marker already written in the markup must not confuse either path: p
// carries "0" itself, yet the button still gets its own "0" and runs. The broken onkeyup leaves
// null in its slot, and typeof null is 'object'.
const PageCase INLINE_CASES[] = {
    {"a pre-set marker moves no handler and blocks no lazy compile",
     "<html><body><p id=p data-tv-oc=\"0\">x</p><button id=b onclick=\"console.log('b', this.nodeName)\">b</button>"
     "</body></html>",
     "$('p').click(); $('b').click(); console.log($('b').outerHTML);"
     "$('p').innerHTML = \"<i data-tv-oc='1' onclick=\\\"console.log('marked lazy')\\\">i</i>\";"
     "$('p').firstChild.click(); console.log(typeof $('p').firstChild.onclick);",
     "b BUTTON|<button id=\"b\" onclick=\"console.log('b', this.nodeName)\" data-tv-oc=\"0\">b</button>|"
     "marked lazy|function"},
    {"handlers in name order, blank ones skipped, load handlers are listeners not slots",
     "<html><body><div id=d onmouseover=\"console.log('over')\" onclick=\"console.log('click', event.type)\" "
     "onfocus=\"  \"></div></body></html>",
     "var d = $('d'); d.click(); d.dispatchEvent(new Event('mouseover'));"
     "d.dispatchEvent(new Event('focus')); console.log(d.onclick, d.outerHTML.indexOf('data-tv-oc=\"0\"') > 0);",
     "click click|over|null true"},
    {"an attribute added by script compiles at its first dispatch", EMPTY_PAGE,
     "body.innerHTML = \"<button onclick=\\\"console.log('late', typeof event, this.nodeName)\\\" onkeyup='('>b</button>\";"
     "var b = body.firstChild; b.click(); console.log(typeof b.onclick);"
     "b.dispatchEvent(new Event('keyup')); console.log(typeof b.onkeyup);",
     "late object BUTTON|function|object"},
    {"an inline handler wired at load keeps later markup of the node uncompiled",
     "<html><body><div id=d onclick=\"console.log('load')\"><i id=i onmouseup=\"console.log('i up')\"></i></div></body></html>",
     "$('i').dispatchEvent(new Event('mouseup')); $('d').click();",
     "i up|load"},
};
// Mind the quoting levels when editing these rows: three backslashes and a quote in the literal
// become an escaped quote in the script, and that becomes a plain quote in the markup that
// innerHTML parses.
INSTANTIATE_TEST_SUITE_P(Inline, EventCases, ::testing::ValuesIn(INLINE_CASES));

}  // namespace

// Each handler has to be compiled on its own. If the three were joined into one piece of source,
// the open parenthesis of a would also stop b from running, and the text of c, which starts by
// closing a function it never opened, could end the code around it and print 'escaped'.
TEST(InlineHandlers, MalformedFirstHandlerLosesOnlyItself) {
  const auto lines = run_page(
      "<html><body><button id=a onclick=\"(\">a</button><button id=b onclick=\"console.log('b ran', this.id)\">"
      "b</button><i id=c onmouseup=\"})();console.log('escaped'\"></i></body></html>",
      HELPERS + "$('a').click(); $('b').click(); $('c').dispatchEvent(new Event('mouseup'));"
      "console.log([$('a'), $('b'), $('c')].map(function (n) { return n.outerHTML.split('data-tv-oc=')[1].charAt(1); }).join(' '));");
  // The checks below index the lines, so a wrong count has to stop the test here. Four lines also
  // show that the click on a and the mouseup on c print nothing more.
  ASSERT_EQ(lines.size(), 4u);
  // Both syntax errors come before the script's output because the handlers of the page are
  // compiled before the script runs. Only the prefix is compared, which leaves the wording of the
  // message free.
  EXPECT_TRUE(lines[0].starts_with("SyntaxError: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("SyntaxError: ")) << lines[1];
  EXPECT_EQ(lines[2], "b ran b");
  // A handler that fails to compile still uses up a number, so b has 1 and not 0. In the script,
  // the part after 'data-tv-oc=' starts with a quote, which is why charAt(1) picks the digit.
  // Without a marker that part would be undefined and the script would throw.
  EXPECT_EQ(lines[3], "0 1 2");
}

// The test has two halves: the page script shows that blur() on another node changes nothing, and
// the call made from C++ afterwards shows that blur() on the focused node clears the focus.
TEST(FocusAndBlur, BlurClearsOnlyTheFocusedNode) {
  std::vector<vm::PageScript> page{{std::nullopt, HELPERS +
      "var a = $('a'), d = $('d'); a.focus(); d.blur(); window.afterFirstBlur = 1; d.focus();"}};
  // The session is kept instead of only the console lines, because the document, the machine and
  // the script's code are needed again after loading.
  vm::Session session = vm::Session::load_scripts(
      vm::DocHandle::make(core_html::parse("<html><body><input id=a><div id=d></div></body></html>")), std::move(page));
  // The borrows are temporaries that end with this statement, so none is still held when blur()
  // runs further down.
  const auto input = vm::dom_find_by_id(*session.doc.borrow(), session.doc.borrow()->root(), "a");
  // The id is dereferenced below, so a failed lookup must end the test here.
  ASSERT_TRUE(input);
  // The div is not focusable: the input keeps the focus through d.blur() and d.focus().
  EXPECT_EQ(session.doc.borrow()->focus(), input);
  const core_js::Value a = core_js::Value::dom(session.doc, *input);
  // The method is looked up on the wrapped node as a script would do it, and the node is passed
  // again as this, since the lookup alone does not bind it. An empty result would mean that the
  // call threw.
  ASSERT_TRUE(session.vm.call(session.chunk.ops, core_js::vm::get_member(a, "blur"), a, {}).has_value());
  EXPECT_FALSE(session.doc.borrow()->focus().has_value());
}

// One dialog line and 2001 logged lines make 2002, two more than the buffer holds. The two oldest,
// the alert and l0, drop out, so l1 comes first. The dialog line is counted like any other.
TEST(Console, DialogLinesAreInfoAndTheBufferKeepsTheNewest2000) {
  const auto lines = run_page(EMPTY_PAGE, "alert('a'); for (var i = 0; i < 2001; i++) console.log('l' + i);");
  // front() and back() need a buffer that is not empty, so this check stops the test on failure.
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front(), "l1");
  EXPECT_EQ(lines.back(), "l2000");
  // A second page starts with an empty buffer; otherwise the snapshot below would still hold lines
  // of the loop.
  const auto first = run_page(EMPTY_PAGE, "confirm('c'); prompt('p');");
  // run_page gives only the texts, so the levels have to be read from the snapshot, which must be
  // taken before another page runs.
  const auto snapshot = vm::console_snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  // Both kinds of dialog are checked, as confirm and prompt print different texts but must share
  // one level.
  EXPECT_EQ(snapshot[0].level, 2);
  EXPECT_EQ(snapshot[1].level, 2);
  EXPECT_EQ(snapshot[1].text, "[prompt dismissed] p");
}

}  // namespace dom_test
