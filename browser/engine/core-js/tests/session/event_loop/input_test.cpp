// Input events through the page session: key presses on the focused field,
// clicks with their default actions and focus, resize and scroll clamping,
// propagation and its stopping, lazy inline handlers and listener objects.
#include <gtest/gtest.h>

#include <cmath>

#include "loop_test_util.h"
#include "core_js/host/page_state.h"

namespace {

using namespace loop_test;

// Drives one loaded page through the session's click, key, set_value, resize, scroll and pump
// calls, then checks the console lines left by script listeners together with node attributes,
// focus and the page registries. SetUp builds a new session from PAGE and the logger script.
// listen stores the value a script global has at that moment, so the script defining a handler has
// to run before it is registered. Console lines pile up until cleared, so tests clear them after
// setup and read them after the event.
constexpr const char* PAGE =
    "<body id=body><div id=outer><input id=field value=x><input id=box type=checkbox>"
    "<textarea id=area></textarea><div id=plain></div><button id=b>go</button>"
    "</div></body>";

// Logs "<name>:<type>" and, for key events, the key.
constexpr const char* INPUT_LOGGERS =
    "function logger(name){ return function(e){ console.log(name + ':' + e.type + (e.key ? ':' + e.key : '')); }; }"
    "onField = logger('field'); onOuter = logger('outer'); onBox = logger('box'); onDoc = logger('doc');";

class Input : public ::testing::Test {
 protected:
  void SetUp() override { session_.emplace(load({INPUT_LOGGERS}, PAGE)); }
  void TearDown() override { restore_real_clock_and_sources(); }
  core_dom::NodeId id(std::string_view name) { return by_id(*session_, name); }
  // Copies the text into an owned string while the borrow is held. A missing attribute gives
  // nullopt, which callers tell apart from an empty one.
  std::optional<std::string> attr(std::string_view node, std::string_view name) {
    auto doc = session_->doc.borrow();
    auto a = doc->get_attribute(by_id(*session_, node), name);
    return a ? std::optional<std::string>(std::string(*a)) : std::nullopt;
  }
  void listen_all(std::string_view node, std::string_view fn) {
    for (std::string_view type : {"keydown", "input", "keyup", "change", "click"}) listen(*session_, id(node), type, fn);
  }
  std::optional<vm::Session> session_;
};

TEST_F(Input, KeyPressesEditTheFocusedValue) {
  struct Case {
    std::string start;
    std::string key;
    std::vector<std::string> log;
    std::string value;
  };
  // keydown and keyup come with each key, input only when the text changes: Backspace on an empty
  // value logs none. The accented letter in the third case is two bytes and Backspace removes
  // both, leaving h. Enter keeps the text but adds change after keyup.
  const std::vector<Case> cases = {
      {"x", "a", {"field:keydown:a", "field:input", "field:keyup:a"}, "xa"},
      {"", "Backspace", {"field:keydown:Backspace", "field:keyup:Backspace"}, ""},
      {"h\xC3\xA9", "Backspace", {"field:keydown:Backspace", "field:input", "field:keyup:Backspace"}, "h"},
      {"x", "Tab", {"field:keydown:Tab", "field:keyup:Tab"}, "x"},
      {"x", "Enter", {"field:keydown:Enter", "field:keyup:Enter", "field:change"}, "x"},
      {"x", "\xC3\xA9", {"field:keydown:\xC3\xA9", "field:input", "field:keyup:\xC3\xA9"}, "x\xC3\xA9"},
  };
  listen_all("field", "onField");
  // Key presses go to the focused node, so the click has to come first; the line it logs is
  // dropped by the clear in the loop.
  session_->click(id("field"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " on '" + c.start + "'");
    const core_dom::NodeId field = id("field");
    session_->doc.borrow_mut()->set_attribute(field, "value", c.start);
    vm::clear_console();
    session_->key(c.key);
    EXPECT_EQ(console_texts(), c.log);
    EXPECT_EQ(attr("field", "value"), c.value);
  }
}

TEST_F(Input, PreventDefaultOnKeydownStillEditsTheValue) {
  run(*session_, "stopper = function(e){ e.preventDefault(); };");
  listen(*session_, id("field"), "keydown", "stopper");
  session_->click(id("field"));
  session_->key("q");
  EXPECT_EQ(attr("field", "value"), "xq");
}

TEST_F(Input, CheckboxTogglesBeforeClickAndChangeFollows) {
  run(*session_, "onBoxState = function(e){ console.log(e.type); };");
  listen_all("box", "onBox");
  vm::clear_console();
  session_->click(id("box"));
  // The state is the presence of the attribute: the first click adds it empty, the second removes
  // it.
  EXPECT_EQ(attr("box", "checked"), "");
  session_->click(id("box"));
  EXPECT_EQ(attr("box", "checked"), std::nullopt);
  // The box listens for input as well, yet only click and change arrive, in that order.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"box:click", "box:change", "box:click", "box:change"}));
}

TEST_F(Input, ClickMovesFocusToTheNearestField) {
  listen_all("field", "onField");
  listen(*session_, id("area"), "keydown", "onField");
  // A span placed inside the textarea by script (the parser keeps textarea
  // content as text).
  const core_dom::NodeId area = id("area");
  core_dom::NodeId inner;
  {
    auto doc = session_->doc.borrow_mut();
    inner = doc->create_element("span");
    ASSERT_TRUE(doc->append_child(area, inner));
  }
  session_->click(inner);
  EXPECT_EQ(session_->focused, id("area"));
  // Neither this div nor its ancestors are fields, so focus is cleared and the key below reaches
  // neither keydown listener.
  session_->click(id("plain"));
  EXPECT_EQ(session_->focused, std::nullopt);
  vm::clear_console();
  session_->key("a");
  EXPECT_TRUE(console_texts().empty());
}

TEST_F(Input, EventsBubbleToTheDocumentAndStopAsAsked) {
  run(*session_,
      "stopHere = function(e){ console.log('stop'); e.stopPropagation(); };"
      "stopNow = function(e){ console.log('stopNow'); e.stopImmediatePropagation(); };"
      "second = function(e){ console.log('second'); };");
  const core_dom::NodeId root = session_->doc.borrow()->root();
  // The prefix in the log is the logger's name, not the node: a click on the button prints
  // field:click.
  listen(*session_, id("b"), "click", "onField");
  listen(*session_, id("outer"), "click", "onOuter");
  listen(*session_, root, "click", "onDoc");
  vm::clear_console();
  session_->click(id("b"));
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"field:click", "outer:click", "doc:click"}));
  listen(*session_, id("b"), "click", "stopHere");
  listen(*session_, id("b"), "click", "second");
  vm::clear_console();
  session_->click(id("b"));
  // stopPropagation keeps the event from outer and the document, but the listeners left on the
  // button still run.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"field:click", "stop", "second"}));
  // Drops the earlier listeners, since onField and stopHere would otherwise run before stopNow and
  // add their lines.
  vm::page_registries().EVENT_LISTENERS.clear();
  listen(*session_, id("b"), "click", "stopNow");
  listen(*session_, id("b"), "click", "second");
  listen(*session_, id("outer"), "click", "onOuter");
  vm::clear_console();
  session_->click(id("b"));
  EXPECT_EQ(console_texts(), std::vector<std::string>{"stopNow"});
}

TEST_F(Input, ListenerGetsCurrentTargetAsThisAndObjectsTheirHandleEvent) {
  run(*session_,
      "checkThis = function(e){ console.log(String(this === e.currentTarget) + ' ' + String(e.target === e.currentTarget)); };"
      "obj = { handleEvent: function(e){ console.log(String(this === obj)); } };"
      "inherited = Object.create({ handleEvent: function(){ console.log('never'); } });"
      "afterFailures = function(){ console.log('still runs'); };");
  listen(*session_, id("b"), "click", "checkThis");
  listen(*session_, id("b"), "click", "obj");
  listen(*session_, id("b"), "click", "inherited");
  listen(*session_, id("outer"), "click", "checkThis");
  listen(*session_, id("outer"), "click", "afterFailures");
  vm::clear_console();
  session_->click(id("b"));
  // On the button this, currentTarget and target are one node. At outer, this is still
  // currentTarget but target remains the button, hence true false. The object whose handleEvent
  // sits on its prototype logs nothing, and the listeners after it still run.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"true true", "true", "true false", "still runs"}));
}

TEST_F(Input, LazyInlineHandlersExceptOnElementsWiredAtLoad) {
  // Ids are resolved first because by_id takes its own borrow of the document, while the block
  // below holds a mutable one.
  const core_dom::NodeId plain = id("plain"), b = id("b"), outer = id("outer"), field = id("field");
  {
    auto doc = session_->doc.borrow_mut();
    doc->set_attribute(plain, "onclick", "console.log('inline ' + event.type)");
    doc->set_attribute(b, "onclick", "console.log('wired')");
    doc->set_attribute(b, "data-tv-oc", "");
    // A handler of blanks only: the clicks below bubble through outer and it adds no line.
    doc->set_attribute(outer, "onclick", "  ");
  }
  vm::clear_console();
  session_->click(id("plain"));
  session_->click(id("plain"));
  session_->click(id("b"));
  // Only nodes wired at load are skipped; a marker written later is no such node.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"inline click", "inline click", "wired"}));
  // A body that does not compile is dropped silently.
  session_->doc.borrow_mut()->set_attribute(field, "onclick", "(((");
  vm::clear_console();
  session_->click(field);
  EXPECT_TRUE(console_texts().empty());
}

TEST_F(Input, TimersSetByAListenerHaveRunWhenTheClickReturns) {
  run(*session_,
      "later = function(){ Promise.resolve().then(function(){ console.log('job'); });"
      " setTimeout(function(){ console.log('timer'); }, 0); console.log('listener'); };");
  listen(*session_, id("b"), "click", "later");
  vm::clear_console();
  session_->click(id("b"));
  // No pump is called: the click itself runs the microtask and then the timer before it returns.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"listener", "job", "timer"}));
}

TEST_F(Input, ResizeAndScrollClampToZeroAndDispatchOnTheDocument) {
  run(*session_, "onWin = function(e){ console.log(e.type); };");
  const core_dom::NodeId root = session_->doc.borrow()->root();
  listen(*session_, root, "resize", "onWin");
  listen(*session_, root, "scroll", "onWin");
  vm::clear_console();
  session_->resize(-5, std::nanf(""));
  EXPECT_EQ(vm::page_registries().VIEWPORT, (std::pair<float, float>{0, 0}));
  session_->resize(640, 480);
  EXPECT_EQ(vm::page_registries().VIEWPORT, (std::pair<float, float>{640, 480}));
  session_->scroll(-3);
  EXPECT_EQ(vm::page_registries().SCROLL, (std::pair<float, float>{0, 0}));
  session_->scroll(std::nanf(""));
  EXPECT_EQ(vm::page_registries().SCROLL, (std::pair<float, float>{0, 0}));
  session_->scroll(120);
  EXPECT_EQ(vm::page_registries().SCROLL, (std::pair<float, float>{0, 120}));
  // One event per call: the scrolls to -3 and NaN leave the position at 0 and are logged all the
  // same.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"resize", "resize", "scroll", "scroll", "scroll"}));
}

TEST_F(Input, SetValueDispatchesInputThenChangeAndKeepsFocus) {
  listen_all("field", "onField");
  // Focus is put on another node to show that set_value neither needs nor moves it.
  session_->click(id("area"));
  vm::clear_console();
  session_->set_value(id("field"), "new");
  EXPECT_EQ(attr("field", "value"), "new");
  EXPECT_EQ(session_->focused, id("area"));
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"field:input", "field:change"}));
}

TEST_F(Input, PumpRunsPendingWork) {
  run(*session_, "setTimeout(function(){ console.log('late'); }, 10);");
  // run leaves the timer queued; had it fired already, this clear would drop its line and the
  // check would fail.
  vm::clear_console();
  session_->pump();
  EXPECT_EQ(console_texts(), std::vector<std::string>{"late"});
}

}  // namespace
