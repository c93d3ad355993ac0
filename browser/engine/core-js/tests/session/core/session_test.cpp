// Page sessions: the load sequence, the script-run procedure and its console
// lines, the registries a load resets and the load listeners.
#include <gtest/gtest.h>

#include "core_js/builtins/boot_globals.h"
#include "core_js/host/storage_host.h"
#include "core_js/host/console.h"
#include "core_js/session/session.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_html/parser.h"
#include "session_test_util.h"

namespace {

using namespace session_test;
namespace vm = core_js::vm;
using vm::PageScript;

// Loads small pages through Session::load_scripts and checks what the load leaves behind: console
// lines, globals, registries, listener calls and live objects. Most tests hand scripts to the
// fixture's load, which parses the markup, and then read the console snapshot or the session's
// globals. The console, storage and listener registries are shared and outlive a session, so tests
// that depend on them clear or replace them. The listener test plants its records through a
// storage backend, because a load empties the registries before its scripts run.
vm::DocHandle parse_doc(std::string_view html) {
  return vm::DocHandle::make(core_html::parse(html));
}

std::vector<std::string> console_texts() {
  std::vector<std::string> texts;
  for (const auto& line : vm::console_snapshot()) texts.push_back(line.text);
  return texts;
}

class LoadScripts : public ::testing::Test {
 protected:
  // The backend goes first among the shared state put back here: a ListenerPlanter left installed
  // would plant its records into the next test's load.
  void TearDown() override {
    core_js::storage_host::set_storage_backend(nullptr);
    vm::page_registries().DOCUMENT_URL.reset();
    vm::clear_console();
  }
  vm::Session load(std::vector<PageScript> scripts, std::string_view html = "<body></body>") {
    return vm::Session::load_scripts(parse_doc(html), std::move(scripts));
  }
};

TEST(UncaughtLine, NameMessageSourceAndStackTail) {
  struct Case {
    Value thrown;
    std::optional<std::string> source;
    std::string expected;
  };
  const Value message = str("x");
  const Value error = vm::make_error("Error", std::span<const Value>(&message, 1));
  // Attached with no frames, the stack still ends in an "at <anonymous>" line, which the first
  // case expects after the source name.
  vm::attach_stack(error, {});
  // This stack has only its heading line, so nothing follows the message in the console line.
  const Value one_line = vm::make_object(vm::BorrowedPairs{{"name", str("E")}, {"message", str("m")},
                                                           {"stack", str("E: m")}});
  // A name that is not a string rules out the "name: message" form, and the line falls back to the
  // object's plain text.
  const Value numeric_name = vm::make_object(vm::BorrowedPairs{{"name", num(1)}, {"message", str("m")}});
  const std::vector<Case> cases = {
      {error, "a.js", "Uncaught Error: x (in a.js)\n    at <anonymous>"},
      {str("boom"), std::nullopt, "Uncaught boom"},
      {num(5), "b.js", "Uncaught 5 (in b.js)"},
      {one_line, std::nullopt, "Uncaught E: m"},
      {numeric_name, std::nullopt, "Uncaught [object Object]"},
  };
  for (const Case& c : cases) EXPECT_EQ(vm::uncaught_line(c.thrown, c.source), c.expected);
}

TEST_F(LoadScripts, ParseErrorsAndThrowsBecomeErrorLinesAndTheNextScriptRuns) {
  vm::Session s = load({{std::nullopt, "var a = ;"},
                        {"b.js", "throw 'boom'"},
                        {std::nullopt, "var ok = 1;"},
                        {"c.js", "throw 'late'"}});
  const auto lines = vm::console_snapshot();
  // Four scripts give three lines: the third one only sets a global, and its value, checked below,
  // shows that it ran after two failures.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text.substr(0, 13), "SyntaxError: ");
  EXPECT_EQ(lines[0].level, 4);
  EXPECT_EQ(lines[1].text, "Uncaught boom (in b.js)");
  EXPECT_EQ(lines[2].text, "Uncaught late (in c.js)");
  EXPECT_TRUE(s.vm.globals.at("ok").is_number());
}

TEST_F(LoadScripts, ASyntaxErrorAddsNoCode) {
  vm::Session empty = load({});
  // With no scripts given, the chunk holds just the code that a load adds by itself, which makes
  // its length the baseline for the failed script.
  const std::size_t preludes = empty.chunk.ops.size();
  EXPECT_GT(preludes, 0u);
  vm::Session bad = load({{std::nullopt, "function ("}});
  EXPECT_EQ(bad.chunk.ops.size(), preludes);
}

TEST_F(LoadScripts, TheWindowNamesAreTheDocument) {
  vm::Session s = load({});
  for (std::string_view name : {"document", "window", "self", "top", "parent", "frames", "globalThis", "this"}) {
    const Value v = s.vm.globals.at(std::string(name));
    EXPECT_EQ(v.kind(), core_js::value_access::ValueKind::Dom) << name;
    // Node 0 is the document node, so these names, window included, are one and the same DOM
    // value.
    EXPECT_EQ(v.node_id(), core_dom::NodeId{0}) << name;
  }
  EXPECT_TRUE(s.vm.globals.at("this").strict_equals(s.vm.globals.at("globalThis")));
  EXPECT_TRUE(s.vm.globals.at("console").is_object());
}

// Scripts of one page share their globals the way ECMAScript's global
// declaration instantiation does: a later `var` keeps an existing value, and a
// property set on window or globalThis reads back as a bare name.
TEST_F(LoadScripts, LaterScriptsSeeEarlierGlobals) {
  vm::Session s = load({{std::nullopt, "var x = 5; var list = [1]; window.y = 3; globalThis.z = 4;"},
                        {std::nullopt,
                         "var x; var list = list || []; var fresh;"
                         "console.log(x, list.length, y, typeof z, typeof fresh, typeof nothing);"}});
  // The bare `var x` keeps 5, and `list || []` finds the earlier one-element array, hence length
  // 1. The last name is never declared, and typeof answers "undefined" for it instead of throwing.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"5 1 3 number undefined undefined"}));
}

TEST_F(LoadScripts, ASecondLoadStartsEmptyWhilePaintEpochGoesOn) {
  vm::Session first = load({{"a.js", "throw 'x'"}});
  EXPECT_EQ(vm::console_snapshot().size(), 1u);
  auto& r = vm::page_registries();
  // The listeners every page starts with (the font set's own load listener).
  const std::size_t every_page = r.EVENT_LISTENERS.size();
  r.SESSION_STORAGE["k"] = "v";
  r.LOCAL_STORAGE["k"] = "v";
  r.EVENT_LISTENERS.push_back({"load", core_dom::NodeId{0}, Value(), Value()});
  vm::event_loop_registries().MACROTASKS.push_back({});
  vm::mark_page_changed();
  // Read after the change is marked, so the check below shows that a load neither resets nor
  // advances the counter.
  const std::uint64_t epoch = vm::paint_epoch();
  // The first session is still alive here, so the emptying checked below comes from the load and
  // not from the end of the earlier session.
  vm::Session second = load({});
  EXPECT_TRUE(vm::console_snapshot().empty());
  EXPECT_TRUE(r.SESSION_STORAGE.empty());
  EXPECT_TRUE(r.LOCAL_STORAGE.empty());
  EXPECT_EQ(r.EVENT_LISTENERS.size(), every_page);
  EXPECT_TRUE(vm::event_loop_registries().MACROTASKS.empty());
  EXPECT_EQ(vm::event_loop_registries().DOM_EPOCH, 0u);
  EXPECT_EQ(vm::paint_epoch(), epoch);
  EXPECT_EQ(r.HISTORY_STACK.size(), 1u);
}

TEST_F(LoadScripts, TwoLoadsGiveDifferentUuidsAndCryptoLeavesMathRandomAlone) {
  std::vector<std::string> uuids;
  for (int i = 0; i < 2; ++i) {
    vm::Session s = load({});
    const Value crypto = s.vm.globals.at("crypto");
    // A copy of the generator's state; both crypto calls below must leave it as it was, or they
    // would shift the numbers a page draws from Math.random.
    const std::uint64_t state = core_js::boot_globals::PRNG();
    uuids.push_back(call_text(own(crypto, "randomUUID"), {}));
    call_text(own(crypto, "getRandomValues"), {Value::array({num(0), num(0), num(0)})});
    EXPECT_EQ(core_js::boot_globals::PRNG(), state);
  }
  EXPECT_NE(uuids[0], uuids[1]);
  ASSERT_EQ(uuids[0].size(), 36u);
  // In a version 4 UUID the character at index 14 is the version digit, and the one at index 19
  // holds the variant, so it is 8, 9, a or b.
  EXPECT_EQ(uuids[0][14], '4');
  EXPECT_NE(std::string("89ab").find(uuids[0][19]), std::string::npos);
}

// Records the calls of the native listeners below.
std::vector<std::string>& calls() {
  // The listener is a plain function without captures, so it records through this static list,
  // which a test must clear before it counts calls.
  static std::vector<std::string> CALLS;
  return CALLS;
}
core_js::value_repr::NativeResult record_event(const Value&, std::span<const Value> args) {
  calls().push_back(member(args[0], "type").display_string() + "@" +
                    std::to_string(member(args[0], "target").node_id().index));
  // Fails on purpose: the test expects an empty console afterwards, so a listener's error must not
  // turn into an "Uncaught" line.
  return std::unexpected(str("listener errors are dropped"));
}

// A backend whose load registers listeners: it runs after the registries were
// emptied and before the page's scripts, as script registration would.
struct ListenerPlanter : core_js::storage_host::StorageBackend {
  explicit ListenerPlanter(std::vector<vm::ListenerRecord> records) : records(std::move(records)) {}
  std::optional<std::string> load(std::string_view, std::string_view kind) override {
    // Acting on one kind plants the records at a single point of the load. Assignment replaces the
    // listeners already there, so the expected calls come from these records alone.
    if (kind == "local") vm::page_registries().EVENT_LISTENERS = records;
    return std::nullopt;
  }
  void store(std::string_view, std::string_view, std::string_view) override {}
  std::vector<vm::ListenerRecord> records;
};

TEST_F(LoadScripts, LoadListenersOnDocumentBodyAndHtmlOnlyDomContentLoadedFirst) {
  auto doc = parse_doc("<html><body><div></div></body></html>");
  core_dom::NodeId html{}, body{}, div{};
  // The records must name nodes before the load starts, so the ids are looked up in the parsed
  // document first; nodes that are not elements give null and are skipped.
  for (std::size_t i = 0; i < doc.borrow()->size(); ++i) {
    const auto* e = doc.borrow()->element(core_dom::NodeId{i});
    if (!e) continue;
    if (e->tag == "html") html = core_dom::NodeId{i};
    if (e->tag == "body") body = core_dom::NodeId{i};
    if (e->tag == "div") div = core_dom::NodeId{i};
  }
  const Value listener = Value::native(&record_event);
  core_js::storage_host::set_storage_backend(std::make_unique<ListenerPlanter>(std::vector<vm::ListenerRecord>{
      {"load", body, listener, Value()},
      {"load", div, listener, Value()},
      {"DOMContentLoaded", core_dom::NodeId{0}, listener, Value()},
      {"load", html, listener, Value()},
      {"click", core_dom::NodeId{0}, listener, Value()},
  }));
  vm::set_document_url("https://a.example/");
  calls().clear();
  vm::Session s = vm::Session::load_scripts(doc, {});
  // DOMContentLoaded was registered third yet runs first. The two load listeners follow with body
  // before html, as registered, while the div's load listener and the click listener stay silent.
  EXPECT_EQ(calls(), (std::vector<std::string>{"DOMContentLoaded@0", "load@" + std::to_string(body.index),
                                               "load@" + std::to_string(html.index)}));
  EXPECT_TRUE(vm::console_snapshot().empty());
}

// The fixture page of a syntax error, a script that throws an Error and a
// logging script.
TEST_F(LoadScripts, FixturePageConsoleLines) {
  SKIP_WITHOUT_SCRIPT_CALLS();
  vm::Session s = load({{std::nullopt, "var = 1;"},
                        {"a.js", "throw Error(\"x\")"},
                        {std::nullopt, "console.log('logged', 1)"}});
  const auto texts = console_texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].substr(0, 13), "SyntaxError: ");
  // A thrown Error carries a stack, so a trace line follows its message; the thrown strings in the
  // earlier test give a single line.
  EXPECT_EQ(texts[1], "Uncaught Error: x (in a.js)\n    at <anonymous>");
  EXPECT_EQ(texts[2], "logged 1");
}

TEST_F(LoadScripts, ScriptLevelStorageAndGlobals) {
  SKIP_WITHOUT_SCRIPT_CALLS();
  vm::Session s = load({{std::nullopt,
                         "console.log(typeof HTMLElement, new AnimationEvent('a') === undefined, "
                         "Node.ELEMENT_NODE, Element.ELEMENT_NODE, parseInt('0x10'), unescape('%u0041'));"
                         "localStorage.setItem('k', 'v'); console.log(localStorage.getItem('k'));"}});
  // As in Chromium: AnimationEvent constructs an event, Element inherits Node's constants.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"function false 1 1 16 A", "v"}));
}

}  // namespace

namespace {

TEST_F(LoadScripts, ALeftSessionLeavesNoReferenceCycles) {
  // A first session makes the thread's one-time tables (built-ins shared by
  // every later session); what a session leaves is counted after it.
  { vm::Session warm = load({{std::nullopt, "var w = 1;"}}); }
  // The baseline is taken after the warm session has ended, so tables made once per thread do not
  // look like a leak.
  const std::uint64_t before = core_js::value_repr::live_tracked_boxes();
  {
    // Each object holds itself, so counting references alone would not free it. The inner block
    // ends the session before the last count, where fewer than 100 extra boxes may remain; keeping
    // the 1000 objects would fail that check.
    vm::Session s = load({{std::nullopt,
                           "var kept = [];"
                           "for (var i = 0; i < 1000; i++) { var o = {}; o.self = o; kept.push(o); }"
                           "function f() { return f; }"}});
    // Proves that the objects are tracked while the page lives; without it, the final check could
    // pass with nothing counted.
    EXPECT_GE(core_js::value_repr::live_tracked_boxes(), before + 1000);
  }
  // The page's objects, arrays, scopes and functions go with the session, even
  // though every object refers to itself and the script's scope to its function.
  EXPECT_LT(core_js::value_repr::live_tracked_boxes(), before + 100);
}

}  // namespace
