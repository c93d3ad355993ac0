// Custom-element reactions: upgrade order over shadow trees, the initial
// attribute reactions, the sweep's queues and its skipping of unchanged pages.
#include <gtest/gtest.h>

#include "loop_test_util.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/custom_elements.h"
#include "core_js/host/event_queues.h"

namespace {

using namespace loop_test;

// The returned function logs its name and its arguments joined by commas, so `logger('changed')`
// called with 'Foo', null and '1' logs "changed(Foo,null,1)". A call without arguments logs empty
// parentheses, which is how the constructors and connected reactions appear below.
const std::string LOGGERS =
    "function logger(name){ return function(){ var a = ''; for (var i = 0; i < arguments.length; i++)"
    " a += (i ? ',' : '') + String(arguments[i]); console.log(name + '(' + a + ')'); }; }";

class CustomElements : public ::testing::Test {
 protected:
  void TearDown() override { restore_real_clock_and_sources(); }
  // Loads the page; `prepare` may change the parsed document first.
  void load_page(std::string_view html, std::string script,
                 const std::function<void(core_dom::Document&)>& prepare = {}) {
    auto doc = vm::DocHandle::make(core_html::parse(html));
    // The document is changed after parsing and before the session exists, so the page scripts
    // already see the prepared tree.
    if (prepare) prepare(*doc.borrow_mut());
    // The logger source is joined to the front of the test's script, so `logger` is defined before
    // the first statement that uses it.
    std::vector<vm::PageScript> scripts{{std::nullopt, LOGGERS + script}};
    session_.emplace(vm::Session::load_scripts(doc, std::move(scripts)));
  }
  // Gives the element the script global `fn` as its member `name` (a node
  // expando, where script-set node members live).
  void give(std::string_view element_id, std::string_view name, std::string_view fn) {
    // The global is read at the moment of the call, so the page has to be loaded and the script
    // that sets `fn` must have run already.
    vm::set_dom_expando(by_id(*session_, element_id), name, global(*session_, fn));
  }
  // The result tells whether the sweep ran any reaction: the tests expect true when something was
  // delivered and false when there was nothing to do.
  bool sweep() { return session_->vm.sweep_custom_element_upgrades(session_->chunk.ops); }
  std::optional<vm::Session> session_;
};

TEST_F(CustomElements, UpgradeOrderIsHostShadowTreeChildrenThenSibling) {
  load_page("<body><x-host id=h><x-child></x-child></x-host><x-sib></x-sib></body>",
            "cHost = logger('host'); cShadow = logger('shadow'); cChild = logger('child'); cSib = logger('sib');",
            [](core_dom::Document& doc) {
              // Finds the element with id "h" by trying every node id. The size is read again on
              // each pass, so nodes added inside the loop would be visited too; they carry no such
              // id and are skipped. A failing ASSERT here leaves only the lambda, not the test.
              for (std::size_t i = 0; i < doc.size(); ++i) {
                const core_dom::NodeId node{i};
                if (auto a = doc.get_attribute(node, "id"); !a || *a != "h") continue;
                const auto shadow = doc.attach_shadow(node);
                ASSERT_TRUE(shadow);
                ASSERT_TRUE(doc.append_child(*shadow, doc.create_element("x-shadow")));
              }
            });
  // The definitions go straight into the registry because `customElements.define` run as a script
  // upgrades matching elements within that run. With all four registered first, a single sweep
  // shows the order of the whole tree.
  auto& defs = vm::custom_element_registries().CUSTOM_ELEMENTS;
  for (auto [name, fn] : std::vector<std::pair<std::string, std::string>>{
           {"x-host", "cHost"}, {"x-shadow", "cShadow"}, {"x-child", "cChild"}, {"x-sib", "cSib"}})
    defs.insert_or_assign(name, global(*session_, fn));
  vm::clear_console();
  EXPECT_TRUE(sweep());
  // The host comes before its shadow tree, the shadow tree before the host's ordinary children,
  // and the next sibling last.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"host()", "shadow()", "child()", "sib()"}));
  // A second sweep of an unchanged page walks nothing and reports nothing.
  vm::clear_console();
  EXPECT_FALSE(sweep());
  EXPECT_TRUE(console_texts().empty());
}

TEST_F(CustomElements, ConnectedThenInitialAttributeReactionsWithTheNameAsWritten) {
  load_page("<body><x-a id=a foo=1 bar=2></x-a></body>",
            "cA = logger('ctor'); cA.observedAttributes = ['Foo', 'baz', 'bar'];"
            "conn = logger('connected'); changed = logger('changed');");
  // The callbacks are attached before the definition because `define` triggers the upgrade, which
  // looks for them right away.
  give("a", "connectedCallback", "conn");
  give("a", "attributeChangedCallback", "changed");
  vm::clear_console();
  run(*session_, "customElements.define('x-a', cA);");
  // The observed name 'Foo' matches the attribute foo, and the callback receives the name as it
  // was written in the list. 'baz' is observed but not present on the element, so it gets no call.
  // The old value is null because these are the first reactions.
  EXPECT_EQ(console_texts(),
            (std::vector<std::string>{"ctor()", "connected()", "changed(Foo,null,1)", "changed(bar,null,2)"}));
  // The upgrade leaves this flag on the element as a node expando, and the sweep uses it to tell
  // upgraded elements from others.
  EXPECT_TRUE(vm::dom_expando(by_id(*session_, "a"), "__ce_upgraded")->truthy());
}

TEST_F(CustomElements, SweepDeliversQueuedAttributeChangesThroughTheObservedFilter) {
  load_page("<body><x-a id=a foo=1></x-a><x-b id=b></x-b><x-a id=late></x-a></body>",
            "cA = function(){}; cA.observedAttributes = ['foo']; cB = function(){};"
            "changedA = logger('a'); changedB = logger('b');");
  give("a", "attributeChangedCallback", "changedA");
  give("b", "attributeChangedCallback", "changedB");
  run(*session_, "customElements.define('x-a', cA); customElements.define('x-b', cB);");
  const Value a = Value::dom(session_->doc, by_id(*session_, "a"));
  const Value b = Value::dom(session_->doc, by_id(*session_, "b"));
  // The attributes are changed directly on the document, and the matching queue entries are pushed
  // by hand below, so the test controls exactly what is queued.
  session_->doc.borrow_mut()->remove_attribute(a.node_id(), "foo");
  session_->doc.borrow_mut()->set_attribute(b.node_id(), "any", "v");
  // The entries carry null for both values, yet the log shows "v" for b. The new value is thus
  // read from the element at delivery, and foo, already removed, reads as null.
  auto& queue = vm::event_loop_registries().CE_ATTR_CHANGED;
  queue.push_back({a, "foo", Value::null(), Value::null()});
  queue.push_back({a, "other", Value::null(), Value::null()});
  queue.push_back({b, "any", Value::null(), Value::null()});
  vm::clear_console();
  EXPECT_TRUE(sweep());
  // For a, 'other' is missing from the observed list and is dropped. The constructor of b has no
  // such list, and its change is delivered without filtering.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"a(foo,null,null)", "b(any,null,v)"}));
  // The dropped entry has left the queue too, so it cannot come back on a later sweep.
  EXPECT_TRUE(queue.empty());
  // An element that is not upgraded gets no reaction.
  vm::dom_expandos()[by_id(*session_, "late")].erase("__ce_upgraded");
  queue.push_back({Value::dom(session_->doc, by_id(*session_, "late")), "foo", Value::null(), Value::null()});
  vm::clear_console();
  EXPECT_FALSE(sweep());
  EXPECT_TRUE(console_texts().empty());
}

TEST_F(CustomElements, ThrowingConstructorStillMarksAndConnects) {
  load_page("<body><x-t id=t></x-t></body>", "cT = function(){ throw new Error('no'); }; conn = logger('connected');");
  give("t", "connectedCallback", "conn");
  vm::clear_console();
  run(*session_, "customElements.define('x-t', cT);");
  // The error thrown by the constructor neither reaches the console nor stops the upgrade: the
  // connected reaction still runs and the flag is still set.
  EXPECT_EQ(console_texts(), std::vector<std::string>{"connected()"});
  EXPECT_TRUE(vm::dom_expando(by_id(*session_, "t"), "__ce_upgraded")->truthy());
  // Upgraded once only.
  vm::event_loop_registries().DOM_EPOCH += 1;
  vm::clear_console();
  // The raised epoch makes the page count as changed, so this sweep cannot be skipped as
  // unchanged. It still finds nothing to do because the element is already marked.
  EXPECT_FALSE(sweep());
  EXPECT_TRUE(console_texts().empty());
}

TEST_F(CustomElements, DisconnectedReactionsRunOnTheNextSweep) {
  load_page("<body><x-d id=d></x-d></body>", "cD = function(){}; gone = logger('disconnected');");
  give("d", "disconnectedCallback", "gone");
  run(*session_, "customElements.define('x-d', cD);");
  // The element stays in the tree and only its id is queued, so the reaction comes from the queue
  // and not from comparing the tree.
  vm::custom_element_registries().CE_DISCONNECTED.push_back(by_id(*session_, "d"));
  vm::clear_console();
  // Delivering a disconnected reaction counts as work even though no element was upgraded.
  EXPECT_TRUE(sweep());
  EXPECT_EQ(console_texts(), std::vector<std::string>{"disconnected()"});
  EXPECT_TRUE(vm::custom_element_registries().CE_DISCONNECTED.empty());
}

TEST_F(CustomElements, NoDocumentMeansNoSweep) {
  load_page("<body><x-a></x-a></body>", "cA = logger('ctor');");
  // Without the `document` global the sweep has no tree to walk, although a definition and a
  // matching element both exist.
  session_->vm.globals.erase("document");
  vm::custom_element_registries().CUSTOM_ELEMENTS.insert_or_assign("x-a", global(*session_, "cA"));
  vm::custom_element_registries().CE_DISCONNECTED.push_back(core_dom::NodeId{3});
  vm::clear_console();
  EXPECT_FALSE(sweep());
  EXPECT_TRUE(console_texts().empty());
  // The queue is emptied even when nothing can be delivered, so stale ids do not pile up for a
  // later page.
  EXPECT_TRUE(vm::custom_element_registries().CE_DISCONNECTED.empty());
}

}  // namespace
