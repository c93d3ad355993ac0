// XMLHttpRequest: its property bag, open/send/setRequestHeader, synchronous
// and asynchronous completion, response headers and the event order.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_js/webio/net.h"
#include "core_js/bridges/net.h"
#include "net_test_util.h"

namespace {

using namespace net_test;

// Adds nothing to HttpSuite and gives these tests their own suite name.
class Xhr : public HttpSuite {};

// Joining the keys makes their order part of the check, including the underscored slots that
// scripts can see. The on-handlers and _async are not among the keys of a fresh object.
TEST_F(Xhr, TwentyOnePropertiesInOrder) {
  vm::Session s = load("console.log(Object.keys(new XMLHttpRequest()).join());", "about:blank");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{
                                 "readyState,status,responseText,_method,_url,open,send,setRequestHeader,statusText,"
                                 "response,responseType,responseURL,withCredentials,timeout,_hdrs,upload,abort,"
                                 "getAllResponseHeaders,getResponseHeader,addEventListener,removeEventListener"}));
}

// Of the values tried for the third argument, just false makes the request synchronous; 0 and
// undefined leave it asynchronous. The method keeps its spelling, and open() without arguments
// falls back to GET and an empty URL.
TEST_F(Xhr, OpenAsyncFlagAndHeaderNames) {
  // Both header spellings land in one lower-cased slot, where the second value replaces the first
  // instead of being joined to it. As with sockets, removing a listener that was never added
  // clears the handler.
  vm::Session s = load(
      "var x = new XMLHttpRequest();"
      "x.open('get', 'u'); var a = x._async; x.open('get', 'u', 0); var b = x._async;"
      "x.open('get', 'u', undefined); var c = x._async; x.open('get', 'u', false);"
      "console.log(a + ' ' + b + ' ' + c + ' ' + x._async + ' ' + x.readyState + ' ' + x._method);"
      "x.setRequestHeader('X-Key', 1); x.setRequestHeader('x-key', 2);"
      "console.log(Object.keys(x).filter(function (k) { return k.indexOf('_hdr_') === 0; }).join() + ' ' + x['_hdr_x-key']);"
      "x.addEventListener('load', 1); x.addEventListener('load', 2); var l = x.onload;"
      "x.removeEventListener('load', 5); console.log(l + ' ' + x.onload);"
      "var y = new XMLHttpRequest(); y.open(); console.log(y._method + '|' + y._url + '|');",
      "about:blank");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"true true true false 1 get", "_hdr_x-key 2", "2 null", "GET||"}));
}

TEST_F(Xhr, AsyncCompletionEventsAndHeaders) {
  // All four handlers log, but error has to stay silent. 'sent 1' shows that send() returned
  // before the request completed.
  vm::Session s = page(
      "var x = new XMLHttpRequest(); x.open('GET', '/repeat');"
      "['readystatechange', 'load', 'error', 'loadend'].forEach(function (t) {"
      "  x['on' + t] = function (e) { console.log(t + ' ' + x.readyState + ' ' + (e.target === x)); }; });"
      "x.send(); console.log('sent ' + x.readyState);");
  const auto lines = pump_until_lines(s, 4);
  // The script sees a single readystatechange, straight at state 4, followed by load and loadend.
  EXPECT_EQ(lines, (std::vector<std::string>{"sent 1", "readystatechange 4 true", "load 4 true", "loadend 4 true"}));
  // Runs in the same session, so x is still the finished request.
  run(s,
      "console.log(x.status + ' ' + x.responseText + ' ' + x.getResponseHeader('x-case') + ' ' + x.getResponseHeader('X-DUP') +"
      "  ' ' + x.getResponseHeader('nope'));"
      "console.log(JSON.stringify(x.getAllResponseHeaders().split('\\r\\n').filter(function (l) { return l.indexOf('X-') === 0; })));"
      "console.log(/\\r\\n$/.test(x.getAllResponseHeaders()));");
  const auto all = console_texts();
  // Four event lines plus the three just logged; the assertion protects the indexing below.
  ASSERT_EQ(all.size(), 7u);
  // For a repeated header getResponseHeader gives the first value, and null for a name that is
  // absent.
  EXPECT_EQ(all[4], "200 r Mixed one null");
  // The full header text keeps both X-Dup lines, in the spelling the server used.
  EXPECT_EQ(all[5], "[\"X-Dup: one\",\"X-Dup: two\",\"X-Case: Mixed\"]");
  EXPECT_EQ(all[6], "true");
}

TEST_F(Xhr, SynchronousRequestsCompleteInSendButEventsWait) {
  // The second request goes to a port where nothing is expected to listen. Its failure must not
  // throw out of send(), or the 'r after' line would never be logged.
  vm::Session s = page(
      "var x = new XMLHttpRequest(); x.open('POST', '/echo', false); x.responseType = 'arraybuffer';"
      "x.onload = function () { console.log('load'); }; x.onerror = function () { console.log('error'); };"
      "x.send('body'); console.log('after ' + x.readyState + ' ' + x.status + ' ' + x.response.byteLength + ' ' +"
      "  (x.responseText.indexOf('POST') === 0));"
      "var r = new XMLHttpRequest(); r.open('GET', 'http://127.0.0.1:1/', false);"
      "r.onload = function () { console.log('r load'); }; r.onerror = function () { console.log('r error ' + r.status); };"
      "r.send(); console.log('r after ' + r.readyState);");
  const auto lines = pump_until_lines(s, 4);
  ASSERT_EQ(lines.size(), 4u);
  // Only the two ends of the line are compared, since the byte length depends on the whole echoed
  // request. The trailing true also shows that responseText stays readable with an arraybuffer
  // response type.
  EXPECT_TRUE(lines[0].starts_with("after 4 200 ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" true"));
  // Both requests are finished before either event runs: 'r after 4' comes ahead of the first
  // request's load.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"r after 4", "load", "r error 0"}));
}

// A page of another origin (localhost) reads the server (127.0.0.1) only where
// the answer allows its origin, whether the request is synchronous or not.
TEST_F(Xhr, CrossOriginReadsNeedCorsSynchronouslyToo) {
  // The page is loaded from the same server under the name localhost, so the two origins differ in
  // their host alone.
  const std::string other = server_->url("http", "");
  vm::Session s = load(
      "function get(tag, path, async) {"
      "  var x = new XMLHttpRequest(); x.open('GET', '" + other + "' + path, async);"
      "  x.onload = function () { console.log(tag + ' load ' + x.status + ' ' + x.responseText); };"
      "  x.onerror = function () { console.log(tag + ' error ' + x.status + ' [' + x.responseText + ']'); };"
      "  x.send(); }"
      "get('sync none', '/o/200/text', false); get('sync cors', '/cors', false);"
      "get('async none', '/o/200/text', true); get('async cors', '/cors', true);",
      server_->url("http", "/page", "localhost"));
  auto lines = pump_until_lines(s, 4);
  std::sort(lines.begin(), lines.end());
  // A refused answer shows status 0 and empty text in both modes, so the script learns nothing of
  // the 200 behind it. Sorting hides the order in which the four requests finish.
  EXPECT_EQ(lines, (std::vector<std::string>{"async cors load 200 shared", "async none error 0 []",
                                             "sync cors load 200 shared", "sync none error 0 []"}));
}

TEST_F(Xhr, ResponseTypeAbortUnparsableUrlAndSendWithoutOpen) {
  // abort() resets readyState to 0 at once, while its event comes later and load never does. The
  // unparsable URL neither throws nor logs an event and leaves state 1. A send() without open()
  // still fetches a document of 31 characters.
  vm::Session s = page(
      "var a = new XMLHttpRequest(); a.open('GET', '/bin'); a.responseType = 'ArrayBuffer';"
      "a.onload = function () { console.log('typed ' + typeof a.response + ' ' + a.readyState); };"
      "a.onabort = function () { console.log('abort ' + a.readyState + ' ' + a.status); }; a.send(); a.abort();"
      "console.log('aborted ' + a.readyState);"
      "var b = new XMLHttpRequest(); b.open('GET', 'http://[bad'); b.send(); console.log('bad ' + b.readyState);"
      "var c = new XMLHttpRequest(); c.onload = function () { console.log('doc ' + c.responseText.length + ' ' + c.status); };"
      "c.send();");
  // The first two lines are logged while the script runs and keep their order; the later two come
  // from events and may swap, so just that part is sorted.
  auto lines = pump_until_lines(s, 4);
  std::sort(lines.begin() + 2, lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"aborted 0", "bad 1", "abort 0 0", "doc 31 200"}));
}

TEST(XhrHeaderLookup, LinesTrimmedCaseInsensitiveFirstWins) {
  // The sample has blanks around a name and its value, a repeated name in another case, a line
  // without a colon and a last line without a line break. The lookup for x-a must give 1, trimmed
  // and from the earlier line.
  const std::string text = "Content-Type: text/plain\r\n X-A :  1 \r\nx-a: 2\r\nbroken\r\nlast:tail";
  EXPECT_EQ(core_js::vm::xhr_header_lookup(text, "CONTENT-type"), "text/plain");
  EXPECT_EQ(core_js::vm::xhr_header_lookup(text, "x-a"), "1");
  EXPECT_EQ(core_js::vm::xhr_header_lookup(text, "last"), "tail");
  // A line without a colon is no header, so its text is not found as a name.
  EXPECT_EQ(core_js::vm::xhr_header_lookup(text, "broken"), std::nullopt);
  EXPECT_EQ(core_js::vm::xhr_header_lookup("", "x"), std::nullopt);
}

}  // namespace
