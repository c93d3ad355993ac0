// A second page load on the same thread starts with none of the first page's
// listeners, handler slots or signal bindings, and documents without a
// browsing context get no compiled inline handlers.
#include "../core/dom_test_util.h"
#include "core_js/dom/events.h"
#include "core_js/dom/script_policy.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"

namespace dom_test {

namespace {

vm::Session load(std::string_view html, const std::string& script) {
  std::vector<vm::PageScript> page{{std::nullopt, script}};
  return vm::Session::load_scripts(vm::DocHandle::make(core_html::parse(html)), std::move(page));
}

std::vector<std::string> console_texts() {
  std::vector<std::string> out;
  for (const auto& line : vm::console_snapshot()) out.push_back(line.text);
  return out;
}

}  // namespace

TEST(PageLoad, SecondPageSeesNoneOfTheFirstPagesListenersOrBindings) {
  // The listeners every page starts with (the font set's own load listener).
  std::size_t every_page = 0;
  {
    vm::Session blank = load("<html><body></body></html>", "");
    every_page = vm::page_registries().EVENT_LISTENERS.size();
  }
  {
    vm::Session first = load("<html><body><button id=b onclick=\"console.log('inline')\">b</button></body></html>",
                             "var body = document.lastChild.lastChild; var b = body.firstChild; var c = new AbortController();"
                             "b.addEventListener('click', function () { console.log('first'); }, {signal: c.signal});"
                             "body.onclick = function () { console.log('slot'); };"
                             "window.__keep = c;");
    EXPECT_FALSE(vm::page_registries().EVENT_LISTENERS.empty());
    EXPECT_EQ(vm::signal_binding_count(), 1u);
    EXPECT_FALSE(vm::on_handlers().empty());
    first.click(vm::dom_find_by_id(*first.doc.borrow(), first.doc.borrow()->root(), "b").value());
    EXPECT_EQ(console_texts(), (std::vector<std::string>{"inline", "first", "slot"}));
  }
  // The same markup again: the node ids repeat, the records must not.
  vm::Session second = load("<html><body><button id=b>b</button></body></html>",
                            "console.log(document.lastChild.lastChild.onclick === null ? 'no slot' : 'slot left');");
  EXPECT_EQ(vm::page_registries().EVENT_LISTENERS.size(), every_page);
  EXPECT_EQ(vm::signal_binding_count(), 0u);
  EXPECT_TRUE(vm::on_handlers().empty());
  second.click(vm::dom_find_by_id(*second.doc.borrow(), second.doc.borrow()->root(), "b").value());
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"no slot"}));
}

TEST(PageLoad, AbortOfAnEarlierPagesControllerRemovesNothingNow) {
  // A controller kept across the load by the host would still abort nothing of
  // the new page: its bindings are gone with the first page.
  vm::Session first = load(EMPTY_PAGE,
                           "var c = new AbortController(); function f() {}"
                           "document.lastChild.lastChild.addEventListener('x', f, {signal: c.signal});");
  const core_js::Value kept = first.vm.globals.find("c")->second;
  vm::Session second = load(EMPTY_PAGE, "document.addEventListener('x', function () { console.log('kept'); });"
                                       "document.addEventListener('x', function f() {});");
  const core_js::Value abort = core_js::vm::get_member(kept, "abort");
  ASSERT_TRUE(second.vm.call(second.chunk.ops, abort, kept, {}).has_value());
  second.dispatch_with(second.doc.borrow()->root(), "x");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"kept"}));
}

TEST(PageLoad, InlineHandlersAtLoadObeyThePagePolicy) {
  core_security::csp::PolicySet set;
  set.push(core_security::csp::Policy::parse("script-src 'self' 'nonce-abc'", false));
  vm::page_script_policy() = std::move(set);
  testing::internal::CaptureStderr();
  const auto lines = run_page("<html><body><b id=b onclick=\"console.log('blocked')\">b</b>"
                              "<i id=i nonce=abc onclick=\"console.log('nonce')\">i</i></body></html>",
                              "var body = document.lastChild.lastChild; body.firstChild.click(); body.lastChild.click();");
  const std::string err = testing::internal::GetCapturedStderr();
  vm::page_script_policy().reset();
  EXPECT_EQ(lines, (std::vector<std::string>{"nonce"}));
  EXPECT_NE(err.find("[csp] blocked inline script"), std::string::npos) << err;
}

TEST(PageLoad, RecordsOfAnotherDocumentDoNotAnswerForPageNodes) {
  // A document made by script shares node ids with the page; its listeners and
  // inline attributes stay its own, and it gets no compiled handlers.
  const auto lines = run_page(
      "<html><body><p id=p>x</p></body></html>",
      "var other = document.implementation.createHTMLDocument('t'); var ob = other.lastChild.lastChild;"
      "ob.innerHTML = \"<b onclick=\\\"console.log('foreign inline')\\\">x</b>\"; var q = ob.firstChild;"
      "q.addEventListener('x', function () { console.log('foreign'); });"
      "var page = document.lastChild.lastChild.firstChild; console.log(q.nodeName, page.nodeName);"
      "page.dispatchEvent(new Event('x')); q.click(); console.log(typeof q.onclick); q.dispatchEvent(new Event('x'));");
  // An unset handler property reads null (typeof "object"), as in Chromium.
  EXPECT_EQ(lines, (std::vector<std::string>{"B P", "object", "foreign"}));
}

}  // namespace dom_test

namespace dom_test {

TEST(BareWindowGlobals, NativesAreBoundToTheDocumentAndExistingNamesStay) {
  const vm::DocHandle doc = vm::DocHandle::make(core_html::parse(EMPTY_PAGE));
  const core_dom::NodeId root = doc.borrow()->root();
  vm::Globals globals;
  globals.insert_or_assign("focus", Value::number(7));
  vm::register_bare_window_globals(globals, doc, root);
  EXPECT_EQ(globals.find("focus")->second, Value::number(7));
  const auto add = globals.find("addEventListener");
  ASSERT_NE(add, globals.end());
  ASSERT_TRUE(add->second.is_object());
  const Value target = core_js::vm::get_member(add->second, "__bound_target__");
  EXPECT_EQ(target.kind(), core_js::value_access::ValueKind::Native);
  const Value self = core_js::vm::get_member(add->second, "__bound_this__");
  ASSERT_EQ(self.kind(), core_js::value_access::ValueKind::Dom);
  EXPECT_EQ(self.node_id(), root);
  // The dispatch intrinsic is bound as well; a name the document does not
  // answer gets no entry.
  ASSERT_NE(globals.find("dispatchEvent"), globals.end());
  for (const auto& [name, value] : globals) EXPECT_FALSE(value.is_undefined()) << name;
}

// Bare names of window values that move (viewport size, scroll offset) read
// them when used, not as they were when the page loaded.
TEST(BareWindowGlobals, ViewportAndScrollNamesReadTheCurrentValues) {
  vm::set_viewport(800, 600);
  vm::Session s = load("<body></body>", "var seen = [];");
  s.resize(500, 400);
  s.scroll(120);
  s.eval_repl("console.log(innerWidth, innerHeight, outerWidth, scrollY, pageYOffset, scrollX, typeof scrollY)");
  const auto lines = console_texts();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "500 400 500 120 120 0 number");
  vm::set_viewport(0, 0);
}

}  // namespace dom_test
