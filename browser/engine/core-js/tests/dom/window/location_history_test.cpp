// The location object over the document URL, its URL Standard setters, and the
// session history with its popstate notifications.
#include "window_test_util.h"
#include "core_js/host/page_state.h"

namespace {

using window_test::Case;
using window_test::Cases;

// An empty body, for rows whose result depends on the URL alone.
constexpr const char* PAGE = "<html><head></head><body></body></html>";
// Has a directory, a query and a fragment, so a setter that disturbs a neighbouring part shows up
// in the output. Relative URLs resolve from /dir/, for example "a" to /dir/a. The port is left out
// and therefore reads as an empty string.
constexpr const char* HOST = "https://ex.test/dir/page?q=1#top";

// Empty parts still get their separator, so a run of spaces tells how many are missing: the four
// spaces after "about:" in the first row stand for an empty host, hostname and port. Rows with
// empty parts print through JSON.stringify to make the edges visible. The trailing space lets the
// row's script follow directly.
#define PARTS "function parts(){ return [location.href, location.protocol, location.host, location.hostname," \
  " location.port, location.pathname, location.search, location.hash, location.origin].join(' '); } "

// Each row gives a name, the document URL, the HTML, the script and the expected lines joined with
// "|". Setters encode what would otherwise end their part: search = 'a#b' gives ?a%23b and leaves
// #top alone. An empty value and a lone delimiter differ: search = '' removes the question mark,
// while search = '?' keeps a bare one. Location objects are not identical between reads, but their
// getters follow the document URL, so an object read earlier sees a later hash change.
const Case LOCATION_CASES[] = {
    {"about:blank components", "about:blank", PAGE, PARTS "console.log(JSON.stringify(parts()));",
     "\"about:blank about:    blank   null\""},
    {"an unparsable document URL reads as its text, origin null", "not a url", PAGE,
     PARTS "console.log(JSON.stringify(parts())); location.hash = 'x'; console.log(location.href);",
     "\"not a url        null\"|not a url"},
    {"components of an address with a port", "http://Ex.test:8080/a/../b?x#y", PAGE,
     PARTS "console.log(parts());",
     "http://ex.test:8080/b?x#y http: ex.test:8080 ex.test 8080 /b ?x #y http://ex.test:8080"},
    {"hash: one leading # removed, empty removes the fragment, a lone # leaves it empty", HOST, PAGE,
     "location.hash = 'a'; var x = location.href; location.hash = '#a'; console.log(x === location.href);"
     " location.hash = '##b'; console.log(location.hash); location.hash = '';"
     " console.log(location.href); location.hash = '#'; console.log(location.href, JSON.stringify(location.hash));",
     "true|##b|https://ex.test/dir/page?q=1|https://ex.test/dir/page?q=1# \"\""},
    {"search: a # stays in the query, a space is encoded, empty removes the ?", HOST, PAGE,
     "location.search = 'a#b'; console.log(location.search, location.hash); location.search = '?c d';"
     " console.log(location.href); location.search = ''; console.log(location.href);"
     " location.search = '?'; console.log(location.href);",
     "?a%23b #top|https://ex.test/dir/page?c%20d#top|https://ex.test/dir/page#top|https://ex.test/dir/page?#top"},
    {"pathname: ? and # stay in the path, host and query kept", HOST, PAGE,
     "location.pathname = '/a?b'; console.log(location.pathname, location.search);"
     " location.pathname = 'c#d'; console.log(location.href); location.pathname = '/x/../y/./z';"
     " console.log(location.pathname); location.pathname = ''; console.log(location.pathname, location.host);",
     "/a%3Fb ?q=1|https://ex.test/c%23d?q=1#top|/y/z|/ ex.test"},
    {"pathname of an opaque path stays", "mailto:someone@ex.test", PAGE,
     "location.pathname = '/x'; console.log(location.href);", "mailto:someone@ex.test"},
    {"tabs and newlines are dropped from set values", HOST, PAGE,
     "location.hash = 'a\\tb\\nc'; console.log(location.hash);", "#abc"},
    {"href and the other getters are plain writes, never a navigation", HOST, PAGE,
     "var l = location; l.href = 'https://other.test/'; l.host = 'x'; console.log(document.URL, window.location.host);",
     "https://ex.test/dir/page?q=1#top ex.test"},
    {"toString, assign, replace, reload, ancestorOrigins", HOST, PAGE,
     "console.log(location.toString() === location.href, '' + location === location.href,"
     " location.assign('/x'), location.replace('/y'), location.reload(), location.pathname,"
     " location.ancestorOrigins.length, location.ancestorOrigins.item(0), location.ancestorOrigins.contains('x'));",
     "true true undefined undefined undefined /dir/page 0 null false"},
    {"location objects are new per read and agree", HOST, PAGE,
     "var a = document.location, b = document.location; location.hash = 'z';"
     " console.log(a === b, a.hash, b.hash, window.location.hash);",
     "false #z #z #z"},
    {"location's enumerable keys in order", HOST, PAGE, "console.log(Object.keys(location).join(','));",
     "toString,assign,replace,reload,ancestorOrigins"},
};

// The prefix goes into the test names and keeps this table apart from the other two in this file,
// which use the same fixture.
INSTANTIATE_TEST_SUITE_P(Location, Cases, ::testing::ValuesIn(LOCATION_CASES));

// This one body serves the Location, Hyperlink and History tables, because gtest pairs each TEST_P
// of a fixture with each instantiation of it. A second TEST_P on Cases would run over all three
// tables again.
TEST_P(Cases, PrintsExpectedLines) { window_test::check(GetParam()); }

// The URL parts of <a> and <area>, as chromium gives them.
#define LINK_PARTS "function lp(e){ return ['href', 'origin', 'protocol', 'username', 'password', 'host'," \
  " 'hostname', 'port', 'pathname', 'search', 'hash'].map(function (p) { return JSON.stringify(e[p]); }).join(' '); } "

const Case HYPERLINK_CASES[] = {
    {"every part of an absolute href", HOST, "<a href='http://u:p@Ex.test:8080/p/../q?x=1#h'>l</a>",
     LINK_PARTS "console.log(lp(document.querySelector('a')));",
     "\"http://u:p@ex.test:8080/q?x=1#h\" \"http://ex.test:8080\" \"http:\" \"u\" \"p\" \"ex.test:8080\" "
     "\"ex.test\" \"8080\" \"/q\" \"?x=1\" \"#h\""},
    {"a relative href resolves against the document URL; area too", HOST,
     "<a href='../z/y.html?s'>r</a><map><area href='#f'></map>",
     LINK_PARTS "console.log(lp(document.querySelector('a'))); console.log(lp(document.querySelector('area')));",
     "\"https://ex.test/z/y.html?s\" \"https://ex.test\" \"https:\" \"\" \"\" \"ex.test\" \"ex.test\" \"\" "
     "\"/z/y.html\" \"?s\" \"\"|"
     "\"https://ex.test/dir/page?q=1#f\" \"https://ex.test\" \"https:\" \"\" \"\" \"ex.test\" \"ex.test\" \"\" "
     "\"/dir/page\" \"?q=1\" \"#f\""},
    {"no href or one that does not parse: protocol ':' and empty parts", HOST, "<a id=n>n</a><a id=b href='http://[x'>b</a>",
     LINK_PARTS "console.log(lp(document.getElementById('n'))); console.log(lp(document.getElementById('b')));",
     "\"\" \"\" \":\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"|"
     "\"http://[x\" \"\" \":\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\""},
    {"other elements have none of the parts; a shadow root's host is kept", HOST, "<div></div><p></p>",
     "var d = document.querySelector('div'); console.log(typeof d.hash, typeof d.pathname, typeof d.host);"
     " var r = document.querySelector('p').attachShadow({mode: 'open'}); console.log(r.host.nodeName);",
     "undefined undefined undefined|P"},
    {"setting hash, search and pathname rewrites the href attribute", HOST, "<a href='/a/b?x#y'>l</a>",
     "var a = document.querySelector('a'); a.hash = 'k k'; console.log(a.getAttribute('href'));"
     " a.search = '?y=2'; a.pathname = 'w x'; console.log(a.getAttribute('href'), a.pathname);"
     " a.hash = ''; a.search = ''; console.log(a.href);",
     "https://ex.test/a/b?x#k%20k|https://ex.test/w%20x?y=2#k%20k /w%20x|https://ex.test/w%20x"},
    {"setting a part without an href changes nothing", HOST, "<a>l</a>",
     "var a = document.querySelector('a'); a.hash = 'z'; a.search = 'q'; console.log(a.getAttribute('href'), JSON.stringify(a.hash));",
     "null \"\""},
};

// These rows run through the TEST_P(Cases, ...) body above, so they need none of their own.
INSTANTIATE_TEST_SUITE_P(Hyperlink, Cases, ::testing::ValuesIn(HYPERLINK_CASES));

// A move outside the stack is ignored, not clamped. In the "go truncates" row the entries are
// /dir/page, /1 and /2: go(-1.5) moves by -1 to /1, go(1.9) by 1 to /2, go(-100) and go(100) do
// nothing, and go(-2) reaches the first entry with its null state. A push cuts off what lies
// ahead: after a, b, back and c the stack is page, a, c, so its length is 3 and forward() has no
// target. Another host, scheme or port is refused before anything changes.
const Case HISTORY_CASES[] = {
    {"one entry after a load; moving at the ends does nothing", HOST, PAGE,
     "history.back(); history.forward(); history.go(1); console.log(history.length, history.state,"
     " history.scrollRestoration, location.href);",
     "1 null auto https://ex.test/dir/page?q=1#top"},
    {"pushState with a relative URL keeps the state's identity", HOST, PAGE,
     "var s = {a: 1}; history.pushState(s, '', '/x'); console.log(history.length, history.state === s,"
     " location.pathname, location.search, document.URL);",
     "2 true /x  https://ex.test/x"},
    {"pushState drops the entries ahead", HOST, PAGE,
     "history.pushState(1, '', 'a'); history.pushState(2, '', 'b'); history.back(); history.pushState(3, '', 'c');"
     " history.forward(); console.log(history.length, history.state, location.pathname);",
     "3 3 /dir/c"},
    {"without a URL argument the URL stays", HOST, PAGE,
     "history.pushState(1); history.pushState(2, 't'); history.pushState(3, 't', undefined);"
     " history.pushState(4, 't', null); console.log(history.length, location.href);",
     "5 https://ex.test/dir/page?q=1#top"},
    {"replaceState on the first entry", HOST, PAGE,
     "history.replaceState('s', '', '?r'); console.log(history.length, history.state, location.href);",
     "1 s https://ex.test/dir/page?r"},
    {"go truncates and ignores targets outside", HOST, PAGE,
     "history.pushState(1, '', '/1'); history.pushState(2, '', '/2'); history.go(-1.5); var a = location.pathname;"
     " history.go(1.9); var b = location.pathname; history.go(-100); history.go(100); history.go(-2);"
     " console.log(a, b, location.pathname, history.state);",
     "/1 /2 /dir/page null"},
    {"a push of another origin throws SecurityError with code 18", HOST, PAGE,
     "for (var u of ['https://other.test/', 'http://ex.test/', 'https://ex.test:444/']) {"
     " try { history.pushState(1, '', u); } catch (e) { console.log(e.name, e.code); } }"
     " try { history.replaceState(1, '', '//x.test/'); } catch (e) { console.log(e.name); }"
     " console.log(history.length, location.href);",
     "SecurityError 18|SecurityError 18|SecurityError 18|SecurityError|1 https://ex.test/dir/page?q=1#top"},
    {"history keys in order", HOST, PAGE, "console.log(Object.keys(history).join(','));",
     "scrollRestoration,pushState,replaceState,back,forward,go"},
};

// The third table on the shared fixture, run by the same body as the other two.
INSTANTIATE_TEST_SUITE_P(History, Cases, ::testing::ValuesIn(HISTORY_CASES));

// Registers a script function of the page as a "popstate" listener record, as
// addEventListener does.
void listen(window_test::vm::Session& s, const char* global) {
  // The function has to be a global of the page already, so listen() may be called only after
  // load() has run the script that declares it.
  auto it = s.vm.globals.find(global);
  // Guards the use of it->second below. A failed ASSERT returns from this helper only; the calling
  // test goes on without the listener.
  ASSERT_NE(it, s.vm.globals.end());
  // Appending keeps the order of the calls, which is the order in which the listeners are
  // notified.
  window_test::vm::page_registries().EVENT_LISTENERS.push_back(
      {"popstate", core_dom::NodeId{0}, it->second, window_test::Value(), 0});
}

// back() changes the entry at once, but the listeners run only when the calling script has
// finished, so "after back" is printed before both of them. The steps share one session, so each
// starts at the history position the previous one left.
TEST(Popstate, RunsAfterTheCallerWithOneSharedNotification) {
  // f stores every event, while g compares with seen[0], the very first one. In the first step g
  // prints true because both listeners got the same object. In later steps it prints false because
  // a new event has been made by then and seen[0] still holds the old one.
  auto s = window_test::load(HOST, PAGE,
                             "var seen = []; function f(e){ seen.push(e); console.log('f', e.type, e.state,"
                             " history.state, location.pathname); }"
                             " function g(e){ console.log('g', e === seen[0], Object.keys(e).join()); }");
  // f has to be registered before g, since g reads the array that f fills.
  listen(s, "f");
  listen(s, "g");
  // The two pushes notify no one; only back() does, once for each listener. It moves from 'two' to
  // 'one', so the event's state, history.state and the path all describe the entry that was
  // entered.
  EXPECT_EQ(window_test::run_more(s, "history.pushState('one', '', '/1'); history.pushState('two', '', '/2');"
                                     " history.back(); console.log('after back');"),
            "after back|f popstate one one /1|g true type,state");
  // go() and go(0) re-enter the current entry: one job per listener each.
  EXPECT_EQ(window_test::run_more(s, "history.go(); history.go(0);"),
            "f popstate one one /1|g false type,state|f popstate one one /1|g false type,state");
  // Nothing is queued at the ends.
  EXPECT_EQ(window_test::run_more(s, "history.go(-5); history.back(); history.back();"),
            "f popstate null null /dir/page|g false type,state");
}

// Covers a stack with no entry at all, which the rows above do not reach because a loaded page
// starts with one.
TEST(History, EmptyStackReadsLengthOneAndFirstPushIsTheOnlyEntry) {
  auto s = window_test::load(HOST, PAGE, "");
  // A reference, so the changes below act on the registries that the running page uses.
  auto& r = window_test::vm::page_registries();
  // Removes the entry that the load created.
  r.HISTORY_STACK.clear();
  // Reset along with the stack, so that the index does not refer to an entry that is gone.
  r.HISTORY_INDEX = 0;
  // An empty stack still reports length 1 and a null state. The push then stores the first real
  // entry, so the length is 1 again, and back() has nothing before it: state 1 and /p stay.
  EXPECT_EQ(window_test::run_more(s, "console.log(history.length, history.state); history.pushState(1, '', '/p');"
                                     " history.back(); console.log(history.length, history.state, location.pathname);"),
            "1 null|1 1 /p");
}

// The history and the selection live in registries shared by successive pages, so loading has to
// clear both. The first page fills them so that a leftover would be noticed.
TEST(PageLoad, SecondPageSeesNeitherTheHistoryNorTheSelectionOfTheFirst) {
  {
    // The inner block ends this session before the second page is loaded. Two pushes on top of the
    // initial entry make the length 3.
    auto first = window_test::load(HOST, "<html><body><p>abc</p></body></html>",
                                   "history.pushState(1, '', '/a'); history.pushState(2, '', '/b');"
                                   " getSelection().selectAllChildren(document.body.firstChild);"
                                   " console.log(history.length, getSelection().toString());");
    // Read before the next load, whose output is compared on its own further down.
    EXPECT_EQ(window_test::joined(), "3 abc");
  }
  // Uses different text and another path, so that a value left from the first page cannot pass for
  // one of the second.
  auto second = window_test::load("https://ex.test/second", "<html><body><p>xyz</p></body></html>",
                                  "var s = getSelection(); console.log(history.length, history.state, s.rangeCount,"
                                  " s.type, document.getSelection().toString() === '', location.pathname);");
  // A history left over would give length 3 and state 2, and a selection left over a range count
  // of 1. The line printed by the first page must be missing as well.
  EXPECT_EQ(window_test::joined(), "1 null 0 None true /second");
}

// A navigation is only recorded as a request for the embedder; the session keeps its document.
// That is why all the scripts can run one after another on the same page.
TEST(Location, HrefAssignAndReplaceAskForANavigationAFragmentStaysInPlace) {
  auto s = window_test::load(HOST, PAGE, "");
  auto& r = window_test::vm::page_registries();
  // Targets are stored resolved: '../other?x=1' against /dir/page gives /other?x=1. std::nullopt
  // means that no request was made, which differs from a request with an empty URL.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"location.href = '../other?x=1';", "https://ex.test/other?x=1"},
      {"location.assign('http://b.test/a');", "http://b.test/a"},
      {"location.replace('#not-here');", std::nullopt},  // the fragment alone: in place
      {"location.href = 'http://[bad';", std::nullopt},  // unparsable: nothing
  };
  // The document URL is still HOST when the relative href is resolved, because a request does not
  // change it. The fragment row does change it, and the check after the loop relies on that.
  for (const auto& [script, expected] : cases) {
    r.NAVIGATION_REQUEST.reset();
    window_test::run_more(s, script);
    // The script text serves as the label, since these rows have no name.
    EXPECT_EQ(r.NAVIGATION_REQUEST, expected) << script;
  }
  // Only the fragment differs from HOST: the two requests left the URL alone, replace('#not-here')
  // was applied in place, and the unparsable address after it changed nothing.
  EXPECT_EQ(window_test::run_more(s, "console.log(location.href);"), "https://ex.test/dir/page?q=1#not-here");
}

}  // namespace
