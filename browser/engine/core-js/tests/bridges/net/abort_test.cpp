// Abort signals and time-outs on requests against the loopback server: fetch
// under AbortSignal.timeout, AbortSignal.any and a controller, XMLHttpRequest's
// timeout and abort(), and the TypeError of a failed fetch. Expected lines as
// chromium prints them for the same calls.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_js/bridges/fetch_host.h"
#include "core_js/bridges/net.h"
#include "net_test_util.h"

namespace {

using namespace net_test;

class Abort : public HttpSuite {};

// "tag ok <text>" or "tag rej <name> <code>" (a reason without a name prints itself).
const std::string LOG =
    "function log(tag) { return [function (v) { return (typeof v === 'object' ? v.text() : v).then(function (t) {"
    "  console.log(tag + ' ok ' + t); }); }, function (e) {"
    "  console.log(tag + ' rej ' + (e && e.name ? e.name + ' ' + e.code : e)); }]; }"
    "function go(tag, p) { var l = log(tag); p.then(l[0], l[1]); }";

struct AbortCase {
  const char* name;
  std::string script;
  std::vector<std::string> lines;  // sorted
};

class AbortCases : public Abort, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortCases, PrintsWhatChromiumPrints) {
  const AbortCase& c = GetParam();
  vm::Session s = page(LOG + c.script);
  auto lines = pump_until_lines(s, c.lines.size());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(core_js::fetch_host::in_flight(), 0u);
}

const AbortCase CASES[] = {
    // The server answers after 3 s; the signal's 150 ms end the request first.
    {"timeout signal rejects a slow fetch with TimeoutError",
     "go('t', fetch('/delay/3000', {signal: AbortSignal.timeout(150)}));", {"t rej TimeoutError 23"}},
    // A time limit longer than the answer lets it through; the signal still
    // aborts once its time is over.
    {"timeout signal longer than the answer",
     "var s = AbortSignal.timeout(1500); s.onabort = function () { console.log('s ' + s.reason.name); };"
     "go('t', fetch('/delay/200', {signal: s}));",
     {"s TimeoutError", "t ok slow"}},
    {"any of a controller and a timeout",
     "var c = new AbortController(); go('t', fetch('/delay/3000', {signal: AbortSignal.any([c.signal, AbortSignal.timeout(150)])}));",
     {"t rej TimeoutError 23"}},
    {"controller abort with and without a reason",
     "var a = new AbortController(), b = new AbortController();"
     "go('a', fetch('/delay/3000', {signal: a.signal})); go('b', fetch('/delay/3000', {signal: b.signal}));"
     "setTimeout(function () { a.abort('why'); b.abort(); }, 20);",
     {"a rej why", "b rej AbortError 20"}},
    {"an aborted signal rejects before any request",
     "var p = fetch('/status/200', {signal: AbortSignal.abort(7)}); console.log('in flight ' + (p instanceof Promise)); go('p', p);",
     {"in flight true", "p rej 7"}},
    {"a network failure is a TypeError",
     "fetch('http://127.0.0.1:1/').then(null, function (e) { console.log(e instanceof TypeError, e.message); });",
     {"true Failed to fetch"}},
    {"XMLHttpRequest timeout fires timeout then loadend",
     "var x = new XMLHttpRequest(); x.open('GET', '/delay/3000'); x.timeout = 150;"
     "['readystatechange', 'load', 'error', 'timeout', 'loadend'].forEach(function (t, i) {"
     "  x['on' + t] = function () { console.log(i + ' ' + t + ' ' + x.readyState + ' ' + x.status); }; }); x.send();",
     {"0 readystatechange 4 0", "3 timeout 4 0", "4 loadend 4 0"}},
    {"synchronous XMLHttpRequest throws TimeoutError, open refuses a time-out",
     "var y = new XMLHttpRequest(); y.open('GET', '/delay/3000', false); y.timeout = 150;"
     "try { y.send(); } catch (e) { console.log('send ' + e.name + ' ' + e.code); }"
     "var z = new XMLHttpRequest(); z.timeout = 100;"
     "try { z.open('GET', '/count', false); } catch (e) { console.log('open ' + e.name + ' ' + e.code); }",
     {"open InvalidAccessError 15", "send TimeoutError 23"}},
    {"XMLHttpRequest abort ends the request without load",
     "var w = new XMLHttpRequest(); w.open('GET', '/delay/300');"
     "['load', 'error', 'abort', 'loadend'].forEach(function (t) { w['on' + t] = function () { console.log('w ' + t); }; });"
     "w.send(); w.abort(); console.log('after ' + w.readyState);",
     {"after 0", "w abort", "w loadend"}},
};

INSTANTIATE_TEST_SUITE_P(Requests, AbortCases, ::testing::ValuesIn(CASES),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                           return n;
                         });

}  // namespace
