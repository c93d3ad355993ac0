// remove, removeChild, appendChild (with inserted scripts and the page's
// Content-Security-Policy), createElement and customElements.define.
#include "core_js/dom/script_policy.h"
#include "core_js/builtins/member_access.h"
#include "core_js/dom/custom_elements.h"
#include "core_js/host/page_state.h"
#include "host_test_util.h"

namespace {

using namespace host_test;
using Texts = std::vector<std::string>;

// Installs a policy for one test and removes it afterwards.
struct PolicyScope {
  // The false marks the policy as enforced; ReportOnlyPolicyLetsInlineScriptsRun passes true for a
  // policy that only reports. The policy is reached through a free function and not through the
  // Page, so it holds for whatever page runs while the scope is alive.
  explicit PolicyScope(std::string_view text) {
    core_security::csp::PolicySet set;
    set.push(core_security::csp::Policy::parse(text, false));
    vm::page_script_policy() = std::move(set);
  }
  // Without the reset the policy would still be set when the next test in the process runs its
  // scripts. A destructor does this even when an ASSERT leaves the test early.
  ~PolicyScope() { vm::page_script_policy().reset(); }
};

// Three calls must fail alike: b is no child of a, a is no child of itself, and remove(5) looks
// for a child as removeChild does, where 5 is not even a node. The last line shows that a real
// child is returned itself.
TEST(Tree, RemoveChildOfANonChildThrowsNotFoundError) {
  Page page("<body><div id=a><i id=kid></i></div><p id=b></p></body>");
  page.bind("a", page.node("a"));
  page.bind("b", page.node("b"));
  page.bind("kid", page.node("kid"));
  vm::clear_console();
  page.run(R"JS(
    for (const f of [() => a.removeChild(b), () => a.removeChild(a), () => b.remove(5)]) {
      try { f(); console.log('no throw'); } catch (e) { console.log(e.name, e.code, e.message); }
    }
    console.log(a.removeChild(kid) === kid);
  )JS");
  const std::string nf = "NotFoundError 8 the node to be removed is not a child of this node";
  EXPECT_EQ(console_texts(), (Texts{nf, nf, nf, "true"}));
  auto doc = page.session.doc.borrow();
  EXPECT_TRUE(doc->node(page.id("a")).children.empty());
  EXPECT_FALSE(doc->node(page.id("kid")).parent);
}

// The first remove() detaches kid. The second finds no parent and does nothing, so both give
// undefined and neither throws.
TEST(Tree, RemoveDetachesAndADetachedNodeIsLeftAlone) {
  Page page("<body><div id=a><i id=kid></i></div></body>");
  page.bind("kid", page.node("kid"));
  vm::clear_console();
  page.run("console.log(kid.remove(), kid.remove());");
  EXPECT_EQ(console_texts(), (Texts{"undefined undefined"}));
  EXPECT_TRUE(page.session.doc.borrow()->node(page.id("a")).children.empty());
}

// Insertion runs the script inside appendChild, microtasks included, so "microtask" is printed
// before the "true" that needs the return value. The error thrown by the third script must not
// reach the appending script, which goes on to print "still running".
TEST(Tree, AppendedInlineScriptRunsBeforeAppendChildReturns) {
  Page page("<body id=body></body>");
  page.bind("body", page.node("body"));
  vm::clear_console();
  page.run(R"JS(
    var s = document.createElement("script");
    s.textContent = "console.log('inserted ran'); Promise.resolve().then(function () { console.log('microtask'); });";
    console.log('before');
    console.log(body.appendChild(s) === s);
    console.log('after');
    body.appendChild(document.createElement("script"));
    var bad = document.createElement("script");
    bad.textContent = "throw new Error('dropped')";
    body.appendChild(bad);
    console.log('still running');
  )JS");
  EXPECT_EQ(console_texts(), (Texts{"before", "inserted ran", "microtask", "true", "after", "still running"}));
  // Three scripts are inserted but two are counted: the second has neither text nor src, so there
  // is nothing to run.
  EXPECT_EQ(vm::page_registries().RAN_SCRIPTS.size(), 2u);
}

// With a src the inline text is ignored, and the element itself is put in the pending list for
// later loading.
TEST(Tree, AppendedExternalScriptGoesBackToTheQueue) {
  Page page("<body id=body></body>");
  page.bind("body", page.node("body"));
  page.run(R"JS(
    var s = document.createElement("script");
    s.src = "https://example.test/a.js";
    s.textContent = "console.log('must not run now')";
    body.appendChild(s);
  )JS");
  const auto& pending = vm::page_registries().PENDING_SCRIPTS;
  // An ASSERT, because the next line indexes the list and must not do so when it is empty.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0], page.global("s"));
  // The console is not cleared in this test, so older lines may be in it; the check looks for the
  // one forbidden text instead of comparing the whole list.
  for (const std::string& t : console_texts()) EXPECT_NE(t, "must not run now");
}

// Three pieces of inline code meet a policy with a nonce: a script without the nonce, a script
// whose nonce attribute is abc, and an onclick attribute. A nonce cannot cover a handler
// attribute, so the click prints nothing and "nonce ran" stands alone.
TEST(Tree, InlineScriptsAndHandlersObeyThePagePolicy) {
  Page page("<body id=body><b id=b></b></body>");
  page.bind("body", page.node("body"));
  page.bind("b", page.node("b"));
  const core_dom::NodeId b = page.id("b");
  {
    // The block ends the mutable borrow before the page script starts to change the same document.
    auto doc = page.session.doc.borrow_mut();
    doc->set_attribute(b, "onclick", "console.log('handler')");
    const core_dom::NodeId script = doc->create_element("script");
    doc->set_attribute(script, "nonce", "abc");
    page.bind("allowed", Value::dom(page.session.doc, script));
  }
  PolicyScope policy("script-src 'self' 'nonce-abc'");
  vm::clear_console();
  // Blocked scripts are reported on stderr and not on the page console, so stderr is captured
  // around the run and must be fetched again afterwards.
  testing::internal::CaptureStderr();
  page.run(R"JS(
    var blocked = document.createElement("script");
    blocked.textContent = "console.log('blocked ran')";
    body.appendChild(blocked);
    allowed.textContent = "console.log('nonce ran')";
    body.appendChild(allowed);
    b.click();
  )JS");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console_texts(), (Texts{"nonce ran"}));
  EXPECT_NE(err.find("[csp] blocked inline script"), std::string::npos) << err;
}

TEST(Tree, ReportOnlyPolicyLetsInlineScriptsRun) {
  Page page("<body id=body></body>");
  page.bind("body", page.node("body"));
  core_security::csp::PolicySet set;
  // If enforced, 'none' would block the script; the true makes the policy report-only, so it must
  // run.
  set.push(core_security::csp::Policy::parse("script-src 'none'", true));
  vm::page_script_policy() = std::move(set);
  vm::clear_console();
  page.run("var s = document.createElement('script'); s.textContent = \"console.log('ran')\"; body.appendChild(s);");
  vm::page_script_policy().reset();
  EXPECT_EQ(console_texts(), (Texts{"ran"}));
}

// Inserting a fragment moves its children and leaves the fragment empty. The template is already
// in the body, so the count is 1 + 2 = 3 and the moved elements stand at indexes 1 and 2.
TEST(Tree, FragmentChildrenAreInsertedInOrder) {
  Page page("<body id=body><template id=t><i>1</i><b>2</b></template></body>");
  // A fragment holding two elements, built directly in the document.
  core_dom::NodeId fragment;
  {
    auto doc = page.session.doc.borrow_mut();
    fragment = doc->create_fragment();
    (void)doc->append_child(fragment, doc->create_element("i"));
    (void)doc->append_child(fragment, doc->create_element("b"));
  }
  page.bind("body", page.node("body"));
  page.bind("frag", Value::dom(page.session.doc, fragment));
  page.run("body.appendChild(frag);");
  auto doc = page.session.doc.borrow();
  const auto& children = doc->node(page.id("body")).children;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(doc->element(children[1])->tag, "i");
  EXPECT_EQ(doc->element(children[2])->tag, "b");
  EXPECT_TRUE(doc->node(fragment).children.empty());
}

// Both spellings of the name share the key x-foo, so the later constructor replaces the first
// without an error, and the empty name is not registered. The constructor runs inside
// createElement, before the assignment to el, so el is still undefined there and the line reads
// "second true".
TEST(Tree, DefineLowerCasesReplacesSilentlyAndCreateElementUpgrades) {
  Page page("<body></body>");
  vm::clear_console();
  page.run(R"JS(
    customElements.define("X-Foo", function () { console.log('first'); });
    customElements.define("x-foo", function () { console.log('second', this === el || el === undefined); });
    customElements.define("", function () { console.log('never'); });
    var el;
    el = document.createElement("X-FOO");
    console.log(document.createElement("x-bar") !== null);
  )JS");
  EXPECT_EQ(console_texts(), (Texts{"second true", "true"}));
  EXPECT_EQ(vm::custom_element_registries().CUSTOM_ELEMENTS.size(), 1u);
  EXPECT_TRUE(vm::custom_element_registries().CUSTOM_ELEMENTS.contains("x-foo"));
}

}  // namespace

namespace {

using namespace host_test;

// Headers forEach and a reader's read are intrinsics handed out by their
// objects; here they are run directly.
TEST(WebIo, HeadersForEachWalksACopyAndStopsAtAThrow) {
  // The callback appends a header on each call. A walk over the live list would keep meeting new
  // entries, so the three expected results prove that a copy is walked.
  Page page("<body></body>");
  page.run(R"JS(
    var h = {__hdrs__: [["a", "1"], ["b", "2"], ["c", "3"]]};
    var seen = [];
    function cb(value, name, self) { seen.push(name + "=" + value + (self === h)); h.__hdrs__.push(["late", "x"]); }
    function stop(value, name) { seen.push(name); if (name === "b") throw new Error("stop"); }
  )JS");
  const auto ops = std::span<const core_js::vm::Op>(page.session.chunk.ops);
  const Value cb[] = {page.global("cb")};
  auto r = page.session.vm.run_hof(ops, static_cast<std::uint8_t>(vm::Hof::HeadersForEach), page.global("h"), cb);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->is_undefined());
  page.run("var first = seen.join(); seen = [];");
  EXPECT_EQ(page.global("first").display_string(), "a=1true,b=2true,c=3true");
  const Value stop[] = {page.global("stop")};
  // The list now holds six entries, the three "late" ones included, but the throw at "b" ends the
  // walk and comes back as the error value.
  r = page.session.vm.run_hof(ops, static_cast<std::uint8_t>(vm::Hof::HeadersForEach), page.global("h"), stop);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(vm::get_member(r.error(), "message").display_string(), "stop");
  const Value none[] = {page.global("cb")};
  // A receiver that is a number has no header list; the call must succeed and not fail.
  r = page.session.vm.run_hof(ops, static_cast<std::uint8_t>(vm::Hof::HeadersForEach), Value::number(1), none);
  EXPECT_TRUE(r.has_value());
}

}  // namespace
