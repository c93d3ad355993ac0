// Injected scripts (the queue of script elements a page inserted), extra
// scripts and console evaluation.
#include <cstdio>
#include <cstdlib>

#include "core_js/front/parser.h"
#include "core_js/dom/script_policy.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/standalone.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"
#include "scripting_test_util.h"

namespace {

using namespace scripting_test;

// The skip list is read once per process: set before any test runs.
const bool SKIP_LIST_SET = [] {
  // The value holds stray spaces and a blank piece on purpose, so that it yields just "ads.js" and
  // "tracker" once split and trimmed. The last argument 1 replaces a value inherited from the
  // environment, which would otherwise change what the tests below see.
  setenv("TOLVAR_SKIP_SCRIPT", " ads.js , ,tracker", 1);
  return true;
}();

// Percent-encodes each byte that is not a letter or digit, so the result holds no quote, angle
// bracket or ampersand and can sit unescaped in an HTML attribute or a quoted JavaScript string.
// For example ")(" becomes "data:text/javascript,%29%28".
std::string data_url(std::string_view script) {
  std::string out = "data:text/javascript,";
  // The byte must be unsigned: std::isalnum is undefined for negative values, and a negative one
  // would print as more than two hex digits.
  for (unsigned char c : script) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Both arguments are pasted in as they are. `src` must not contain a double quote, and `extra`
// must bring its own leading space, as in " integrity=...".
std::string script_tag(std::string_view src, std::string_view extra = "") {
  return "<script src=\"" + std::string(src) + "\"" + std::string(extra) + "></script>";
}

// Queues the page's script elements (all of them, in document order) as if the
// page had inserted them.
void queue_all(vm::Session& session) {
  // This only fills the queue, which belongs to the page registries and not to the session object.
  // Nothing runs until the test calls run_injected_scripts() or pump().
  for (core_dom::NodeId node : elements(session.doc, "script"))
    vm::page_registries().PENDING_SCRIPTS.push_back(Value::dom(session.doc, node));
}

// The typeof test lets the first script start from 0 although nobody declared `count`; reading an
// undeclared name directly would throw. The closing semicolon lets tests append more code.
const std::string COUNT = "count = (typeof count === 'number' ? count : 0) + 1;";

// All 100 scripts are queued before the call, so 96 run and the other 4 are dropped without a
// console line. The next test covers the case that does warn: a script queued while the run is
// under way.
TEST(InjectedScripts, RunsAtMost96PerCallAndDropsTheRestSilently) {
  std::string html = "<body>";
  for (int i = 0; i < 100; ++i) html += script_tag(data_url(COUNT));
  vm::Session session = load(html);
  queue_all(session);
  session.run_injected_scripts();
  EXPECT_EQ(repl(session, "count"), "96");
  EXPECT_TRUE(console_texts().empty());
  EXPECT_TRUE(vm::page_registries().PENDING_SCRIPTS.empty());
  // The dropped scripts are not recorded as run, so the registry holds 96 entries and not 100.
  EXPECT_EQ(vm::page_registries().RAN_SCRIPTS.size(), 96u);
}

// The element a script's `insert()` queues, set by the test.
Value& held_script() {
  // A function-local static, because insert_native is a plain function pointer and cannot capture
  // the element from the test.
  static Value HELD;
  return HELD;
}

// Called from page code while the queue is being worked off, so the push lands in a queue that is
// in use. The receiver and the arguments are ignored.
core_js::vm::NativeResult insert_native(const Value&, std::span<const Value>) {
  vm::page_registries().PENDING_SCRIPTS.push_back(held_script());
  return Value();
}

// The page has 97 scripts: 95 that count, a 96th that counts and calls insert(), and a last one
// that sets `late`. The limit is therefore reached exactly when the new script arrives.
TEST(InjectedScripts, AScriptInsertedByThe96thIsDroppedWithAWarning) {
  std::string html = "<body>";
  for (int i = 0; i < 95; ++i) html += script_tag(data_url(COUNT));
  html += script_tag(data_url(COUNT + "insert();"));
  html += script_tag(data_url("late = 1;"));
  vm::Session session = load(html);
  const auto scripts = elements(session.doc, "script");
  // Queues all but the last element, which must reach the queue through insert() alone. Writing
  // the bound as i + 1 < size avoids the unsigned wrap-around that size - 1 would give on an empty
  // list.
  for (std::size_t i = 0; i + 1 < scripts.size(); ++i)
    vm::page_registries().PENDING_SCRIPTS.push_back(Value::dom(session.doc, scripts[i]));
  // Both the held element and the `insert` global have to be in place before the run, since the
  // 96th script uses them during it.
  held_script() = Value::dom(session.doc, scripts.back());
  session.vm.globals.insert_or_assign("insert", Value::native(&insert_native));
  session.run_injected_scripts();
  // The static outlives this test's session, so the reference to its document is dropped here.
  held_script() = Value();
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"engine: stopped after 96 injected scripts"}));
  EXPECT_EQ(vm::console_snapshot().at(0).level, 3);
  EXPECT_EQ(repl(session, "count + ':' + typeof late"), "96:undefined");
  // A later call starts a fresh count.
  vm::page_registries().PENDING_SCRIPTS.push_back(Value::dom(session.doc, scripts.back()));
  // The dropped element was not marked as run, so queueing it again works and `late` gets its
  // value.
  session.run_injected_scripts();
  EXPECT_EQ(repl(session, "late"), "1");
}

// Each script adds 1 to `count` and sets a zero-delay timer that copies `count` into `timers`. The
// final 40 in `timers` needs a timer that ran after the fortieth script, within the same pump()
// call.
TEST(InjectedScripts, PumpRunsTheQueueThenTheTimersOfItsCode) {
  // Enough scripts that the chunk's op list grows and moves while they compile.
  std::string html = "<body>";
  for (int i = 0; i < 40; ++i) html += script_tag(data_url(COUNT + "setTimeout(function () { timers = count; }, 0);"));
  vm::Session session = load(html);
  queue_all(session);
  session.pump();
  EXPECT_EQ(repl(session, "count + ':' + timers"), "40:40");
}

// A script a page inserts arrives before the timers with a delay that it set
// at the same time: a loader's time-out (MathJax gives a file 15 s, then
// reports it as failed to load) must not run first because the script waits
// for the next pass. Expected orders are Chromium's for the same page.
TEST(InjectedScripts, InsertedScriptsRunBeforeDelayedTimers) {
  // Each step appends to `order`, so the joined array shows the sequence. The long timer also
  // checks by the page's own Date.now() that at least 15000 ms passed, which catches a timer that
  // runs early without the clock moving on.
  const std::string insert =
      "var s = document.createElement('script');"
      "s.src = \"" + data_url("order.push('ran')") + "\";"
      "s.onload = function () { order.push('load'); };"
      "document.head.appendChild(s);"
      "var t0 = Date.now();"
      "setTimeout(function () { order.push('late ' + (Date.now() - t0 >= 15000)); }, 15000);"
      "setTimeout(function () { order.push('short'); }, 20);";
  struct Case {
    const char* name;
    std::string page;
    bool pump;  // inserted from a timer that console input set, then a pump; else during the load
  };
  // The three cases differ in where the insertion happens: in a timer set by a load listener,
  // directly in a page script, or in a timer set from the console. All must end in the same order.
  const Case cases[] = {
      {"from a timer of a load listener",
       "var order = []; addEventListener('load', function () { setTimeout(function () {" + insert + "}, 0); });",
       false},
      {"from a script of the page", "var order = [];" + insert, false},
      {"from a timer of console input, then a pump", "var order = [];", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm::Session session = load("<body>", {vm::PageScript{std::nullopt, c.page}});
    if (c.pump) {
      // The answer "0" shows that the zero-delay timer has not run when the expression gets its
      // value; the insertion happens later, when the timer fires.
      EXPECT_EQ(repl(session, "setTimeout(function () {" + insert + "}, 0); order.length"), "0");
      session.pump();
    }
    // The script body comes first, then its load event, and then the timers by delay, 20 ms before
    // 15000 ms.
    EXPECT_EQ(repl(session, "order.join()"), "ran,load,short,late true");
  }
}

TEST(InjectedScripts, SkipListSplitsTrimsAndDropsEmptyPieces) {
  EXPECT_EQ(vm::skip_injected_script::patterns_from(" ads.js , ,tracker"),
            (std::vector<std::string>{"ads.js", "tracker"}));
  EXPECT_TRUE(vm::skip_injected_script::patterns_from("").empty());
  EXPECT_TRUE(vm::skip_injected_script::patterns_from(" , ,").empty());
  // The process-wide list comes from the environment variable set at the top of the file, so it
  // must agree with the direct call on the same text.
  EXPECT_EQ(vm::skip_injected_script::patterns(), (std::vector<std::string>{"ads.js", "tracker"}));
}

// "%2F%2F" decodes to "//", so the added name is a JavaScript comment and the source stays valid
// code while its URL matches the skip list. "mytracker" shows that a pattern matches anywhere in
// the URL. The third source matches no pattern and runs.
TEST(InjectedScripts, SkippedSourcesLogAndRunNothing) {
  const std::string ran = data_url("ran = 1;");
  vm::Session session =
      load("<body>" + script_tag(ran + "%2F%2Fads.js") + script_tag(ran + "%2F%2Fmytracker") + script_tag(ran));
  queue_all(session);
  session.run_injected_scripts();
  const auto lines = console_texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "engine: skipped script " + ran + "%2F%2Fads.js");
  EXPECT_EQ(lines[1], "engine: skipped script " + ran + "%2F%2Fmytracker");
  EXPECT_EQ(repl(session, "ran"), "1");
  // Skipped elements are recorded too: two skipped and one run make 3.
  EXPECT_EQ(vm::page_registries().RAN_SCRIPTS.size(), 3u);
}

// Sets the element's handler property the way a page's `script.onload = f`
// stores it: the expando and the handler slot among the listeners.
void set_handler(vm::Session& session, core_dom::NodeId node, std::string_view name, std::string_view global) {
  // `at` throws when the global is missing, so the page must have defined the function during
  // load(). The slot is keyed by event type, hence substr(2), which turns "onload" into "load".
  const Value fn = session.vm.globals.at(std::string(global));
  vm::set_event_handler_slot(session.doc.borrow()->doc_id(), node, name.substr(2), fn);
}

TEST(InjectedScripts, ErrorsLogByTheInjectedErrorRuleAndLoadStillFires) {
  const std::string src = data_url("throw {code: 5};");
  vm::Session session = load("<body>" + script_tag(src) + script_tag(data_url(")(")) + "<script>inline = 1;</script>",
                             {{std::nullopt, "function loaded(e) { events = (typeof events === 'string' ? events : '') + "
                                             "e.type + ':' + (this === e.target) + ';'; }"}});
  const auto scripts = elements(session.doc, "script");
  // The same function serves both events and writes down the event type, so an unexpected error
  // event would show up in `events` as "error:".
  for (core_dom::NodeId node : scripts) {
    set_handler(session, node, "onload", "loaded");
    set_handler(session, node, "onerror", "loaded");
  }
  // Leaves out lines logged while the page loaded, so the count of 2 covers the injected run
  // alone.
  vm::clear_console();
  queue_all(session);
  session.run_injected_scripts();
  const auto lines = console_texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Uncaught Error { code: 5 } (" + src + ")");
  // The expected message is taken from the parser itself, so a change of its wording does not
  // break this test.
  auto parse_error = core_js::parser::parse_program(")(");
  ASSERT_FALSE(parse_error.has_value());
  EXPECT_EQ(lines[1], "SyntaxError in " + data_url(")(") + ": " + parse_error.error());
  // The inline script ran without a handler call.
  // A fetched script loads even when it does not parse.
  EXPECT_EQ(repl(session, "events + inline"), "load:true;load:true;1");
}

TEST(InjectedScripts, InjectedErrorRuleTable) {
  struct Case {
    std::string_view thrown;
    std::string_view text;
  };
  // An object with other visible fields is listed after its name, or after "Error" if it has none.
  // The listing leaves out `stack` and the "__hidden__" key, stops after six fields and shortens
  // long values. With a name but neither message nor other fields, the object's string form stands
  // in for the message.
  const Case cases[] = {
      {"({code: 5})", "Error { code: 5 }"},
      {"''", "(empty)"},
      {"new TypeError('bad')", "TypeError: bad"},
      {"({name: 'Oops', message: 'm'})", "Oops: m"},
      {"({message: 'plain'})", "plain"},
      {"({name: 'E'})", "E: [object Object]"},
      {"({name: 'AbortError', message: ''})", "AbortError: [object Object]"},
      {"({a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, stack: 's'})", "Error { a: 1, b: 2, c: 3, d: 4, e: 5, f: 6 }"},
      {"({name: 'X', long: 'y'.repeat(70)})", "X { long: yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy }"},
      {"42", "42"},
      {"({__hidden__: 1, shown: 2})", "Error { shown: 2 }"},
  };
  for (const Case& c : cases) {
    // The parentheses around the object literals matter: without them a leading brace would open a
    // block and the completion value would not be the object.
    auto value = vm::compile_and_run(c.thrown);
    ASSERT_TRUE(value.has_value()) << c.thrown;
    EXPECT_EQ(vm::injected_error_text(*value), c.text) << c.thrown;
  }
}

TEST(InjectedScripts, PagePolicyRefusesScriptsOfOtherOriginsAndBadIntegrity) {
  // 'self' in the policy is measured against the document URL, so a.test is allowed and b.test is
  // another origin.
  vm::set_document_url("http://a.test/page.html");
  core_security::csp::PolicySet policy;
  policy.push(core_security::csp::Policy::parse("script-src 'self' data:", false));
  vm::page_script_policy() = std::move(policy);
  const std::string good = data_url("ok = 1;");
  vm::Session session = load("<body>" + script_tag("http://b.test/x.js") +
                                 script_tag(good, " integrity=\"sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"") +
                                 script_tag(good),
                             {{std::nullopt, "function failed(e) { fails = (typeof fails === 'number' ? fails : 0) + 1; }"}});
  // The handlers go on after load(), which defines `failed`, and before the queue runs, so that no
  // error event is missed.
  for (core_dom::NodeId node : elements(session.doc, "script")) set_handler(session, node, "onerror", "failed");
  queue_all(session);
  session.run_injected_scripts();
  // Policy and document URL are shared by the whole process; left set, they would apply to the
  // tests that follow.
  vm::page_script_policy().reset();
  vm::set_document_url("about:blank");
  // Two error events, one for the b.test script and one for the integrity mismatch; the plain
  // data: script is allowed by the policy and sets `ok`.
  EXPECT_EQ(repl(session, "fails + ':' + ok"), "2:1");
}

TEST(ExtraScripts, ParseFailureAndThrowAreLoggedAndNothingDrains) {
  vm::Session session = load("<body>");
  session.run_extra_script(")(");
  // The reaction is queued before the throw, and the throw does not cancel it.
  session.run_extra_script("Promise.resolve().then(function () { later = 1; }); throw 2;");
  EXPECT_EQ(console_texts(),
            (std::vector<std::string>{"engine: extra script failed to parse", "engine: extra script threw 2"}));
  // The reaction waits for the next drain, which console input runs afterwards.
  EXPECT_EQ(repl(session, "typeof later"), "undefined");
  // The previous input read `later` before its own drain ran the reaction, so the value appears
  // one input later.
  EXPECT_EQ(repl(session, "later"), "1");
}

TEST(EvalRepl, CompletionValuesErrorsAndParserMessages) {
  vm::Session session = load("<body>");
  EXPECT_EQ(repl(session, "1+1"), "2");
  EXPECT_EQ(repl(session, "throw 1"), "error: Uncaught 1");
  auto parse_error = core_js::parser::parse_program(")(");
  ASSERT_FALSE(parse_error.has_value());
  EXPECT_EQ(repl(session, ")("), "error: " + parse_error.error());
  EXPECT_EQ(repl(session, "var v = 4; function twice(x) { return x * 2; } twice(v)"), "8");
  // Variables and functions of one input stay for the next: v is 4 and twice(1) is 2, which gives
  // 6.
  EXPECT_EQ(repl(session, "v + twice(1)"), "6");
  EXPECT_EQ(repl(session, "var w = 1;"), "undefined");
  // Failures come back as the answer text and are not logged to the console as well.
  EXPECT_TRUE(console_texts().empty());
}

TEST(EvalRepl, DrainsMicrotasksBeforeAnswering) {
  vm::Session session = load("<body>");
  // The completion value is fixed when the script ends, before the reaction runs, so this input
  // still answers 0.
  EXPECT_EQ(repl(session, "var seen = 0; Promise.resolve().then(function () { seen = 1; }); seen"), "0");
  EXPECT_EQ(repl(session, "seen"), "1");
}

}  // namespace
