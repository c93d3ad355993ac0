// Mutation observers and the change hooks: strict options, unmerged
// registrations, snapshot old values, queued scripts and the change markers.
#include <gtest/gtest.h>

#include "dom_test_util.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/custom_elements.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/cssom.h"

namespace {

namespace vm = core_js::vm;
using core_js::Value;
using dom_test::run;

// Prints each delivered record as type:target:added:removed:attr:old.
const std::string LOG =
    "function show(recs){ for (var r of recs) console.log([r.type, r.target.nodeName, r.addedNodes.length,"
    " r.removedNodes.length, r.attributeName, 'oldValue' in r ? r.oldValue : '-'].join(':')); }";

// One append of two strings makes one record with two added nodes. The empty field in the expected
// line is attributeName, since join prints null and undefined as nothing. The dash means the
// record has no oldValue property at all, which the key list confirms.
TEST(Records, ChildListRecordsHaveFiveProperties) {
  EXPECT_EQ(run(LOG + "var d = el('div'); var mo = new MutationObserver(function(recs){ show(recs);"
                      " console.log(Object.keys(recs[0]).join()); }); mo.observe(d, {childList: true});"
                      " d.append('a', 'b');"),
            "childList:DIV:2:0::-|type,target,addedNodes,removedNodes,attributeName");
}

// The values 1 and 'yes' are truthy but not true, so the append queues nothing. With an empty
// queue the callback does not run either, which leaves 0 as the only output.
TEST(Records, OptionsCountOnlyWhenExactlyTrue) {
  EXPECT_EQ(run(LOG + "var d = el('div'); var mo = new MutationObserver(show);"
                      " mo.observe(d, {childList: 1, subtree: 'yes'}); d.append('a');"
                      " console.log(mo.takeRecords().length);"),
            "0");
}

TEST(Records, SubtreeObserverSeesDeepChangesAndFragmentChildrenAreTheAddedNodes) {
  EXPECT_EQ(run(LOG + "var d = el('div'), i = el('i'); d.append(i); var mo = new MutationObserver(show);"
                      " mo.observe(d, {childList: true, subtree: true}); var f = document.createDocumentFragment();"
                      " f.append('a', 'b', 'c'); i.append(f); i.replaceWith('z');"),
            "childList:I:3:0::-|childList:DIV:1:1::-");
}

// The second observe call adds a registration and does not replace the first, so one append makes
// two records, delivered together in a single callback.
TEST(Records, ObservingTwiceMakesTwoRecordsInOneCall) {
  EXPECT_EQ(run("var d = el('div'); var mo = new MutationObserver(function(r){ console.log(r.length); });"
                " mo.observe(d, {childList: true}); mo.observe(d, {childList: true}); d.append('a');"),
            "2");
}

// The record for x was queued before a disconnected, so it is still delivered, while y is not
// recorded for a. Taking b's two records empties its queue, and its callback never prints. The
// taken line comes first because callbacks run after the script has ended.
TEST(Records, DisconnectKeepsQueuedRecordsAndTakeRecordsLeavesOthers) {
  EXPECT_EQ(run("var d = el('div'); var a = new MutationObserver(function(r){ console.log('a', r.length); });"
                " var b = new MutationObserver(function(r){ console.log('b', r.length); });"
                " a.observe(d, {childList: true}); b.observe(d, {childList: true}); d.append('x');"
                " a.disconnect(); d.append('y'); console.log('taken', b.takeRecords().length);"),
            "taken 2|a 1");
}

TEST(Records, AttributeFilterImpliesAttributesAndFiltersNothing) {
  // Attribute writes come from the attribute natives; the hook is called
  // directly here as they would.
  auto doc = vm::DocHandle::make(core_html::parse("<div id=d a=1></div>"));
  vm::Session session = vm::Session::load_scripts(doc, {});
  const core_dom::NodeId div{doc.borrow()->size() - 1};
  session.vm.globals.insert_or_assign("target", Value::dom(doc, div));
  // The two observers differ only in the filter. Asking for old values without attributes or a
  // filter records nothing, so mo2 ends with 0 records. Naming a filter switches attribute records
  // on but does not narrow them: the change to b is reported although only a is listed.
  session.run_script({"var log = []; var mo = new MutationObserver(function(){}); var mo2 = new "
                      "MutationObserver(function(){}); mo.observe(target, {attributeFilter: ['a'],"
                      " attributeOldValue: true}); mo2.observe(target, {attributeOldValue: true});",
                      std::nullopt, vm::RunKind::Page});
  // Each write is followed by its own hook call, because the old value is taken from a snapshot of
  // the attributes and not passed in. Two writes before one call would lose the value in between.
  doc.borrow_mut()->set_attribute(div, "b", "2");
  vm::record_attribute(doc, div, "b");
  doc.borrow_mut()->set_attribute(div, "a", "2");
  vm::record_attribute(doc, div, "a");
  doc.borrow_mut()->remove_attribute(div, "a");
  vm::record_attribute(doc, div, "a");
  // The removal before this leaves 2 as the last known value, so adding the attribute again
  // reports an old value of 2 and not null. That is why a 2 is expected twice.
  doc.borrow_mut()->set_attribute(div, "a", "3");
  vm::record_attribute(doc, div, "a");
  session.run_script({"for (var r of mo.takeRecords()) console.log(r.attributeName, r.oldValue);"
                      " console.log(mo2.takeRecords().length);",
                      std::nullopt, vm::RunKind::Page});
  std::vector<std::string> lines;
  for (const auto& l : vm::console_snapshot()) lines.push_back(l.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"b null", "a 1", "a 2", "a 2", "0"}));
}

TEST(Records, ChangeMarkersMovePerChangeAndLayoutRunsOnceOnTheNextRead) {
  auto doc = vm::DocHandle::make(core_html::parse("<div id=d></div>"));
  vm::Session session = vm::Session::load_scripts(doc, {});
  const core_dom::NodeId div{doc.borrow()->size() - 1};
  int layouts = 0;
  vm::set_layout_hook([&] { ++layouts; });
  (void)vm::layout_rect_of(div);
  // The first read has to run layout, which gives the later count a known start.
  ASSERT_EQ(layouts, 1);
  const std::uint64_t before = vm::paint_epoch();
  vm::record_attribute(doc, div, "a");
  vm::record_attribute(doc, div, "b");
  EXPECT_EQ(vm::paint_epoch(), before + 2);
  (void)vm::layout_rect_of(div);
  (void)vm::layout_rect_of(div);
  // Two changes followed by two reads add a single layout, from 1 to 2: the changes only mark the
  // layout as stale, the next read brings it up to date, and the read after that reuses it.
  EXPECT_EQ(layouts, 2);
  // The hook captures a local counter by reference, so it must be cleared before the test returns
  // or a later read would write to a dead variable.
  vm::set_layout_hook({});
}

TEST(Records, InsertedScriptsAreQueuedOnlyByTheirOwnTests) {
  auto doc = vm::DocHandle::make(core_html::parse("<body></body>"));
  vm::Session session = vm::Session::load_scripts(doc, {});
  auto& pending = vm::page_registries().PENDING_SCRIPTS;
  // Builds a script element in the page's arena without linking it into the tree; the tests pass
  // it straight to the hook. An empty type or text leaves that part out, and src adds the
  // attribute with an empty value, so its presence alone is tested.
  auto make_script = [&](std::string_view type, std::string_view text, bool src) {
    auto d = doc.borrow_mut();
    const core_dom::NodeId s = d->create_element("script");
    if (!type.empty()) d->set_attribute(s, "type", type);
    if (src) d->set_attribute(s, "src", "");
    if (!text.empty()) (void)d->append_child(s, d->create_text(text));
    return Value::dom(doc, s);
  };
  // Taken before the first script is made, because make_script adds nodes and the last id would
  // then no longer be the body's.
  const core_dom::NodeId body{doc.borrow()->size() - 1};
  pending.clear();
  vm::record_child_list(doc, body, {make_script("text/plain", "x()", false)}, {});
  vm::record_child_list(doc, body, {make_script("", "  \n ", false)}, {});
  EXPECT_EQ(pending.size(), 0u);
  const Value with_src = make_script("", "", true);
  // The same element is reported twice on purpose. From here four calls carry three different
  // scripts, and three entries are expected.
  vm::record_child_list(doc, body, {with_src}, {});
  vm::record_child_list(doc, body, {with_src}, {});
  vm::record_child_list(doc, body, {make_script("Module", "x()", false)}, {});
  vm::record_child_list(doc, body, {make_script("application/X-JavaScript", "x()", false)}, {});
  EXPECT_EQ(pending.size(), 3u);
  // A parsed document has no browsing context: its scripts never run.
  auto other = vm::DocHandle::make(core_html::parse("<script>x()</script>"));
  core_dom::NodeId script{0};
  for (std::size_t i = 0; i < other.borrow()->size(); ++i)
    if (auto* el = other.borrow()->element(core_dom::NodeId{i}); el && el->tag == "script") script = core_dom::NodeId{i};
  vm::record_child_list(other, other.borrow()->root(), {Value::dom(other, script)}, {});
  EXPECT_EQ(pending.size(), 3u);
  pending.clear();
}

// The hook is told only of the outermost element and has to find the others itself, including x-c,
// which sits below a plain i. The expando marks each as upgraded. Of the order, only the parent's
// first place is checked.
TEST(Records, RemovedUpgradedCustomElementsParentBeforeChild) {
  auto doc = vm::DocHandle::make(core_html::parse("<x-a><x-b></x-b><i><x-c></x-c></i></x-a>"));
  vm::Session session = vm::Session::load_scripts(doc, {});
  std::vector<core_dom::NodeId> ids;
  for (std::size_t i = 0; i < doc.borrow()->size(); ++i)
    if (auto* el = doc.borrow()->element(core_dom::NodeId{i}); el && el->tag.starts_with("x-")) {
      ids.push_back(core_dom::NodeId{i});
      vm::set_dom_expando(core_dom::NodeId{i}, "__ce_upgraded", Value::boolean(true));
    }
  ASSERT_EQ(ids.size(), 3u);
  auto& gone = vm::custom_element_registries().CE_DISCONNECTED;
  gone.clear();
  vm::record_child_list(doc, *doc.borrow()->node(ids[0]).parent, {}, {Value::dom(doc, ids[0])});
  ASSERT_EQ(gone.size(), 3u);
  EXPECT_EQ(gone[0], ids[0]);
  gone.clear();
}

TEST(DomExc, NamesAndCodes) {
  // WebIDL's legacy codes, as node's DOMException gives them.
  const std::pair<const char*, double> cases[] = {
      {"IndexSizeError", 1},     {"HierarchyRequestError", 3}, {"InvalidCharacterError", 5}, {"NotFoundError", 8},
      {"SecurityError", 18},     {"NotFoundErrorX", 0},        {"SyntaxError", 12},          {"NamespaceError", 14},
      {"InvalidStateError", 11}, {"AbortError", 20},           {"TimeoutError", 23},         {"DataCloneError", 25},
      {"ValidationError", 0},    {"EncodingError", 0},         {"syntaxerror", 0}};
  // Names are matched whole and with case: NotFoundErrorX and syntaxerror both get code 0. An
  // unknown name is still kept as the exception's name.
  for (const auto& [name, code] : cases) {
    const Value e = vm::dom_exc(name, "m");
    EXPECT_EQ(vm::get_member(e, "name").display_string(), name);
    EXPECT_EQ(vm::get_member(e, "message").display_string(), "m");
    EXPECT_EQ(vm::get_member(e, "code").as_number(), code) << name;
  }
}

TEST(Records, PageLoadResetEmptiesTheAttributeSnapshot) {
  EXPECT_EQ(run("<p a=1></p>", "var mo = new MutationObserver(function(){});"
                " mo.observe(document, {attributeOldValue: true, subtree: true}); console.log('ok');"),
            "ok");
  // The state of the first page outlives its run, so the snapshot can be inspected here. Without
  // this check the zero after the second page would prove nothing.
  EXPECT_GT(vm::mo_attr_snapshot_size(), 0u);
  EXPECT_EQ(run("console.log('next page');"), "next page");
  EXPECT_EQ(vm::mo_attr_snapshot_size(), 0u);
  EXPECT_EQ(vm::mo_registration_count(), 0u);
}

}  // namespace
