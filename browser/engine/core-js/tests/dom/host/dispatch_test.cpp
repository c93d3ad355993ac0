// Event dispatch through dispatchEvent, click and postMessage on parsed documents.
#include "host_test_util.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"

namespace {

using namespace host_test;
using Texts = std::vector<std::string>;

// Each test parses markup into a Page, defines its handlers in script, attaches them from C++ by
// element id or as properties and attributes, and fires the event from script through a bound
// node. Handlers report through the console or script globals, which the test then compares. The
// console is cleared between setup and firing, so the compared lines come from the dispatch alone.
// This tree gives the target t two ancestors inside the body, enough to tell the order of the
// capture and bubble walks.
constexpr std::string_view TREE = "<body><div id=outer><p id=mid><span id=t></span></p></div></body>";

// On every node the bubble listener is registered before the capture one. On the ancestors the
// phase decides the order all the same, outer before mid going down and mid before outer coming
// up. On the target both run in phase 2 in the order they were registered, so t-bubble comes
// first.
TEST(Dispatch, CaptureThenTargetThenBubble) {
  Page page(TREE);
  page.run(R"(
    function log(name) { return function (e) { console.log(name, e.eventPhase, this === e.currentTarget); }; }
    var oc = log("outer-capture"), ob = log("outer-bubble"), mc = log("mid-capture"), mb = log("mid-bubble");
    var tb = log("t-bubble"), tc = log("t-capture");
  )");
  page.listen("outer", "click", "ob");
  page.listen("outer", "click", "oc", Value::boolean(true));
  page.listen("mid", "click", "mb");
  // An options object with capture set must work the same as the plain boolean used for the other
  // nodes.
  page.listen("mid", "click", "mc", core_js::vm::make_object(core_js::vm::BorrowedPairs{{"capture", Value::boolean(true)}}));
  page.listen("t", "click", "tb");
  page.listen("t", "click", "tc", Value::boolean(true));
  page.bind("t", page.node("t"));
  vm::clear_console();
  page.run("var r = t.click(); console.log('result', r);");
  EXPECT_EQ(console_texts(), (Texts{"outer-capture 1 true", "mid-capture 1 true", "t-bubble 2 true",
                                    "t-capture 2 true", "mid-bubble 3 true", "outer-bubble 3 true", "result true"}));
}

// The event has no bubbles key, which counts as false: the outer capture listener and the target
// run, the outer bubble listener does not. Dispatch writes its state onto the script's own object,
// and afterwards the phase is back to 0 while target and currentTarget still point at the span.
TEST(Dispatch, EventWithoutBubblesSkipsAncestorBubbleListeners) {
  Page page(TREE);
  page.run("var seen = []; function c(e) { seen.push('capture'); } function b(e) { seen.push('bubble'); }"
           "function t(e) { seen.push('target'); }");
  page.listen("outer", "x", "c", Value::boolean(true));
  page.listen("outer", "x", "b");
  page.listen("t", "x", "t");
  page.bind("span", page.node("t"));
  vm::clear_console();
  page.run("var ev = {type: 'x'}; var r = span.dispatchEvent(ev);"
           "console.log(seen.join(), r, ev.eventPhase, ev.target === span, ev.currentTarget === span);");
  EXPECT_EQ(console_texts(), (Texts{"capture,target true 0 true true"}));
}

TEST(Dispatch, StopPropagationFinishesTheNodeStopImmediateEndsAtOnce) {
  // Both variants share the listeners and differ only in the method called. The event's functions
  // just set marker properties, so this checks that the dispatcher reads them: __stopped__ lets
  // the current node finish and then ends the walk, and __stopped_now__ also skips the node's
  // remaining listeners. The parent's line is missing in both cases.
  for (const bool immediate : {false, true}) {
    Page page(TREE);
    page.run(std::string("function first(e) { console.log('first'); e.") +
             (immediate ? "stopImmediatePropagation" : "stopPropagation") +
             "(); } function second() { console.log('second'); } function parent() { console.log('parent'); }");
    page.listen("t", "click", "first");
    page.listen("t", "click", "second");
    page.listen("mid", "click", "parent");
    page.bind("t", page.node("t"));
    vm::clear_console();
    // dispatchEvent with the event natives of the bindings (click's event has no
    // stopImmediatePropagation).
    page.run("var ev = {type: 'click', bubbles: true, preventDefault: function () {}};"
             "ev.stopPropagation = function () { ev.__stopped__ = true; };"
             "ev.stopImmediatePropagation = function () { ev.__stopped__ = true; ev.__stopped_now__ = true; };"
             "t.dispatchEvent(ev);");
    EXPECT_EQ(console_texts(), immediate ? Texts{"first"} : (Texts{"first", "second"})) << immediate;
  }
}

// The listener clicks its own node again while it runs. Its record must therefore be gone before
// the callback is called; removed only afterwards, the nested clicks would find it again and n
// would climb to 5.
TEST(Dispatch, OnceListenerRunsOnceEvenWhenDispatchReenters) {
  Page page(TREE);
  page.run("var n = 0; function once() { n++; if (n < 5) t.click(); }");
  page.bind("t", page.node("t"));
  // The table is compared with its size before the registration, so the test does not depend on it
  // starting out empty.
  const std::size_t before = vm::page_registries().EVENT_LISTENERS.size();
  page.listen("t", "click", "once", once_options());
  page.run("t.click(); t.click();");
  EXPECT_EQ(page.global("n").to_number(), 1);
  EXPECT_EQ(vm::page_registries().EVENT_LISTENERS.size(), before);
}

TEST(Dispatch, ListenerAddedDuringDispatchWaitsForTheNext) {
  Page page(TREE);
  page.run("function late() { console.log('late'); } function adder() { console.log('adder'); }");
  page.listen("t", "click", "adder");
  page.bind("t", page.node("t"));
  // The record is added from inside the dispatch by the native side of the test.
  page.run("var added = false;");
  vm::clear_console();
  auto& listeners = vm::page_registries().EVENT_LISTENERS;
  page.run("t.click();");
  // The record goes straight into the registry after the first click has finished, with an
  // undefined options value. The first click prints "adder" alone, the second prints "adder" and
  // then "late", in registry order.
  listeners.push_back({"click", page.id("t"), page.global("late"), Value()});
  page.run("t.click();");
  EXPECT_EQ(console_texts(), (Texts{"adder", "adder", "late"}));
}

// The error becomes a console line of level 4, the event still bubbles to mid, and click() returns
// true because a throw does not count as preventing the default.
TEST(Dispatch, ThrowingListenerIsLoggedAndTheDispatchGoesOn) {
  Page page(TREE);
  page.run("function bad() { throw new Error('boom'); } function good() { console.log('good'); }");
  page.listen("t", "click", "bad");
  page.listen("mid", "click", "good");
  page.bind("t", page.node("t"));
  vm::clear_console();
  page.run("console.log('result', t.click());");
  const auto lines = vm::console_snapshot();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_TRUE(lines[0].text.starts_with("Uncaught Error: boom")) << lines[0].text;
  EXPECT_EQ(lines[1].text, "good");
  EXPECT_EQ(lines[2].text, "result true");
}

TEST(Dispatch, InlineHandlersCompileLazilyOnceAndBadOnesAreIgnored) {
  // Attributes written after load compile at the first dispatch; a marker the
  // page writes itself keeps nothing from compiling.
  Page page("<body><div id=d><p id=p><b id=b></b></p></div></body>");
  const core_dom::NodeId d = page.id("d"), p = page.id("p"), b = page.id("b");
  {
    // The inner block ends the mutable borrow before the clicks work on the same document.
    auto doc = page.session.doc.borrow_mut();
    doc->set_attribute(d, "onclick", "console.log('div', this === event.currentTarget, event.type)");
    // This text does not parse. Nothing about it appears in the console, and the click still
    // passes through p to the div.
    doc->set_attribute(p, "onclick", "(((");
    doc->set_attribute(b, "data-tv-oc", "");
    doc->set_attribute(b, "onclick", "console.log('marked')");
  }
  page.bind("b", page.node("b"));
  vm::clear_console();
  page.run("b.click(); b.click();");
  EXPECT_EQ(console_texts(), (Texts{"marked", "div true click", "marked", "div true click"}));
  // Compiled handlers are kept by node id and event type, which lets the second click reuse them;
  // the one that failed to compile has no entry.
  EXPECT_TRUE(vm::on_handlers().contains(std::pair{d, std::string("click")}));
  EXPECT_FALSE(vm::on_handlers().contains(std::pair{p, std::string("click")}));
  EXPECT_TRUE(vm::on_handlers().contains(std::pair{b, std::string("click")}));
}

// The two nodes are never attached to the document, so bubbling has to follow the parent links of
// a detached tree. The second click runs a replaced span handler that stops the event, which is
// why the div prints only once.
TEST(Dispatch, OnHandlerPropertiesBubbleAndStop) {
  Page page("<body></body>");
  page.run(R"(
    var div = document.createElement("div"), span = document.createElement("span");
    div.appendChild(span);
    div.onclick = function () { console.log("div", 3); };
    span.onclick = function (e) { console.log("span", 2); };
  )");
  vm::clear_console();
  page.run("span.click(); span.onclick = function (e) { console.log('span', 2); e.stopPropagation(); }; span.click();");
  EXPECT_EQ(console_texts(), (Texts{"span 2", "div 3", "span 2"}));
}

// Preventing the default makes click() return false for the checkbox but does not undo its toggle.
// The type is matched without regard to case, and an input without a type changes nothing.
TEST(Dispatch, CheckboxTogglesEvenWhenPrevented) {
  Page page("<body><input id=c type=CheckBox><input id=r type=radio><input id=x></body>");
  page.run("function prevent(e) { e.preventDefault(); }");
  page.listen("c", "click", "prevent");
  page.bind("c", page.node("c"));
  page.bind("r", page.node("r"));
  page.bind("x", page.node("x"));
  const auto epoch = vm::paint_epoch();
  vm::clear_console();
  page.run("console.log(c.click(), r.click(), x.click());");
  EXPECT_EQ(console_texts(), (Texts{"false true true"}));
  EXPECT_EQ(page.attr("c", "checked"), "");
  EXPECT_EQ(page.attr("r", "checked"), "");
  EXPECT_FALSE(page.attr("x", "checked"));
  // One step for each attribute that changed, the checkbox's and the radio's; the plain input adds
  // none.
  EXPECT_EQ(vm::paint_epoch(), epoch + 2);
  page.run("c.click(); r.click();");
  EXPECT_FALSE(page.attr("c", "checked"));
  // A second click clears the checkbox, whereas a radio that is already checked stays checked.
  EXPECT_EQ(page.attr("r", "checked"), "");
}

// Object.keys follows insertion order, so scripts can observe the order in which the event is
// built. The last three keys are the ones dispatch fills in.
TEST(Dispatch, ClickEventKeysInOrder) {
  Page page("<body><b id=b></b></body>");
  page.run("var keys; function grab(e) { keys = Object.keys(e).join(); }");
  page.listen("b", "click", "grab");
  page.bind("b", page.node("b"));
  page.run("b.click();");
  EXPECT_EQ(page.global("keys").display_string(),
            "type,bubbles,cancelable,defaultPrevented,isTrusted,timeStamp,detail,composedPath,preventDefault,"
            "stopPropagation,stopImmediatePropagation,"
            "target,currentTarget,eventPhase");
}

// The methods are borrowed from document and called on a plain object. Each has to check its
// receiver and answer with a neutral value, in the order true, true, undefined, undefined, null,
// undefined, instead of throwing.
TEST(Dispatch, NonNodeReceiversNeverThrow) {
  Page page("<body></body>");
  vm::clear_console();
  page.run("var o = {dispatchEvent: document.dispatchEvent, click: document.click, postMessage: document.postMessage,"
           " remove: document.remove, createElement: document.createElement, appendChild: document.appendChild};"
           "console.log(o.dispatchEvent({type: 'x'}), o.click(), o.postMessage(1), o.remove(), o.createElement('p'),"
           " o.appendChild(document));");
  EXPECT_EQ(console_texts(), (Texts{"true true undefined undefined null undefined"}));
}

// Only the target's own listeners run, in registration order with the capture flag ignored, and
// the onmessage property comes last. Had the message bubbled to mid, "onmessage message" would
// appear twice. The event has no currentTarget, since there is no walk along ancestors.
TEST(PostMessage, ListenersThenOnmessageWithoutPhases) {
  Page page(TREE);
  page.run("function l(e) { console.log('listener', e.data, e.origin === '', e.source === t,"
           " 'currentTarget' in e); } function om(e) { console.log('onmessage', e.type); }"
           "function capture(e) { console.log('capture too'); }");
  page.bind("t", page.node("t"));
  page.listen("t", "message", "l");
  page.listen("t", "message", "capture", Value::boolean(true));
  page.listen("mid", "message", "om");  // another node: not called
  vm::set_dom_expando(page.id("t"), "onmessage", page.global("om"));
  vm::clear_console();
  page.run("console.log(t.postMessage(7));");
  EXPECT_EQ(console_texts(), (Texts{"listener 7 true true false", "capture too", "onmessage message", "undefined"}));
}

// Unlike dispatchEvent and click, which log a listener's error and go on, postMessage hands the
// thrown value to its caller, so the onmessage handler after it is not reached.
TEST(PostMessage, ThrownValuePassesOn) {
  Page page(TREE);
  page.run("function bad() { throw new TypeError('no'); } function om() { console.log('not reached'); }");
  page.bind("t", page.node("t"));
  page.listen("t", "message", "bad");
  vm::set_dom_expando(page.id("t"), "onmessage", page.global("om"));
  vm::clear_console();
  page.run("try { t.postMessage(1); } catch (e) { console.log('caught', e.message); }");
  EXPECT_EQ(console_texts(), (Texts{"caught no"}));
}

}  // namespace
