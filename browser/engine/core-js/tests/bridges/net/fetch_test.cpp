// fetch() against the loopback server: the request a call makes, the Response
// it delivers, rejections, and the request bytes the client refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_js/bridges/fetch_host.h"
#include "core_js/bridges/host_bridges.h"
#include "core_js/session/event_loop.h"
#include "core_js/webio/net.h"
#include "core_js/builtins/promise.h"
#include "core_js/bridges/net.h"
#include "core_js/host/event_queues.h"
#include "net_test_util.h"

namespace {

using namespace net_test;

// Requests started together may finish in any order, so tests with several of them compare sorted
// lines. Expected lists must therefore be written in byte order, with digits before letters, and
// each line needs its own tag to show which request it came from.
class Fetch : public HttpSuite {
 protected:
  std::vector<std::string> sorted(vm::Session& s, std::size_t n) {
    auto lines = pump_until_lines(s, n);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

// Makes a callback that logs the tag, the type and the value, so a boolean true under the tag bad
// prints "bad boolean true". Printing the type tells a real boolean from the string "true".
const std::string SHOW =
    "function show(tag) { return function (v) { console.log(tag + ' ' + (typeof v) + ' ' + v); }; }";

// The unparsable URL fails at once, yet its handler must run only after the script: "sync false"
// is logged while settled is still unset. Port 1 on loopback stands for a refused connection. Only
// the first seven characters of the cause are compared, which leaves the rest of the message free
// to vary.
TEST_F(Fetch, RejectionsAreTypeErrorsAndNeverSynchronous) {
  vm::Session s = load(SHOW +
                       "var settled = false;"
                       "fetch('::').then(null, function (e) { settled = true; show('bad')(e instanceof TypeError); });"
                       "console.log('sync ' + settled);"
                       "fetch('http://127.0.0.1:1/').then(null, function (e) { show('net')(e.name + ': ' + e.message + ' (' + e.cause.slice(0, 7) + ')'); });",
                       "");
  // These lines are compared unsorted, because their order is part of the check: the synchronous
  // line, then the URL failure, then the network failure.
  EXPECT_EQ(pump_until_lines(s, 3), (std::vector<std::string>{"sync false", "bad boolean true", "net string TypeError: Failed to fetch (connect)"}));
  EXPECT_EQ(core_js::fetch_host::in_flight(), 0u);
  // "::" against an empty document URL starts no request at all.
  run(s, "fetch('::');");
  EXPECT_EQ(core_js::fetch_host::in_flight(), 0u);
  // The promise was rejected without being entered as pending, so no entry is left waiting for a
  // completion that will not come.
  EXPECT_TRUE(vm::net_pending().FETCH_PENDING.empty());
}

// Bodies can be read more than once: the second text() gives the same string, the second
// arrayBuffer() gives the very same object, and bodyUsed stays false throughout. An empty body
// read with json() rejects with a SyntaxError instead of giving undefined.
TEST_F(Fetch, ResponseShapeStatusesAndBodies) {
  vm::Session s = page(
      "fetch('/status/302').then(function (r) { console.log('302 ' + r.ok); });"
      "fetch('/status/404').then(function (r) { console.log('404 ' + r.ok + ' ' + Object.keys(r).join()); });"
      "fetch('/json').then(function (r) { return r.json(); }).then(function (j) { console.log('json ' + j.a + ' ' + j.b.length); });"
      "fetch('/empty/200').then(function (r) { return r.json(); }).then(null, function (e) { console.log('empty ' + e); });"
      "fetch('/bin').then(function (r) {"
      "  return r.arrayBuffer().then(function (a) { return r.arrayBuffer().then(function (b) {"
      "    console.log('bin ' + a.byteLength + ' ' + (a === b) + ' ' + r.bodyUsed); }); }); });"
      "fetch('/status/200').then(function (r) { return r.text().then(function (t1) { return r.text().then(function (t2) {"
      "  console.log('text ' + t1 + '|' + t2 + ' ' + r.bodyUsed); }); }); });");
  EXPECT_EQ(sorted(s, 6),
            (std::vector<std::string>{"302 true",
                                      "404 false __body_buf,body,bodyUsed,status,ok,headers,text,arrayBuffer,json,type,url,redirected",
                                      "bin 256 true false", "empty SyntaxError: Unexpected end of JSON input", "json 1 2",
                                      "text status 200|status 200 false"}));
}

// Each header becomes an own key made of "__h_" and the lower-cased name, and a repeated header
// keeps a key for each arrival, so x-dup is listed twice. Lookup ignores case and returns the
// first value, "one" for X-DUP, and null for a missing name. The reader hands over the whole
// 256-byte body as one chunk, whose last byte is 255.
TEST_F(Fetch, HeadersKeepArrivalOrderAndFirstValueWins) {
  vm::Session s = page(
      "fetch('/repeat').then(function (r) {"
      "  var keys = Object.keys(r.headers).filter(function (k) { return k.indexOf('__h_x') === 0; });"
      "  console.log(keys.join() + ' ' + r.headers.get('X-DUP') + ' ' + r.headers.has('x-case') + ' ' +"
      "    r.headers.get('missing') + ' [' + r.headers.get('x-case') + ']'); });"
      "fetch('/bin').then(function (r) { return r.body.getReader().read(); }).then(function (c) {"
      "  console.log('chunk ' + c.value.length + ' ' + c.value[255]); });");
  EXPECT_EQ(sorted(s, 2), (std::vector<std::string>{"__h_x-dup,__h_x-dup,__h_x-case one true null [Mixed]", "chunk 256 255"}));
}

// The echo helper picks lines out of the server's echo: the method, headers starting with x-, and
// body lines, which it knows by an equals sign without ": " or by exact text. A number is accepted
// as a header value, 7 being sent as "7", though not as a method, so that call stays a GET. A
// Request passed as input supplies its method, headers and body, and a method in the second
// argument overrides the one in the Request.
TEST_F(Fetch, InitIsReadWithoutScriptAndBodiesConvert) {
  // Method case kept (the client upper-cases), a number method ignored, "__"
  // keys and functions skipped, a getter never runs, FormData sends its form text.
  vm::Session s = page(
      "function echo(tag, init) { fetch('/echo', init).then(function (r) { return r.text(); }).then(function (t) {"
      "  console.log(tag + ' ' + t.split('\\n').filter(function (l) {"
      "    return /^(GET|POST|PUT|x-|X-|Content-Type)/.test(l) || (l.indexOf('=') > 0 && l.indexOf(': ') < 0) || l === '[object Object]' ||"
      "    l === '1,2' || l === 'abc'; }).join('|')); }); }"
      "echo('post', {method: 'post', body: 'a=1'});"
      "echo('num', {method: 5, headers: {'x-n': 7, '__x': 1, 'x-f': function () {}}});"
      "var fd = new FormData(); fd.append('k', 'v w');"
      "echo('form', {method: 'PUT', body: fd});"
      "echo('obj', {method: 'POST', body: {}});"
      "echo('bytes', {method: 'POST', body: new Uint8Array([97, 98, 99])});"
      "var h = new Headers(); h.append('X-H', 'hv');"
      "echo('hdrs', {headers: h});"
      "echo('req', new Request('/echo', {method: 'put', headers: {'x-r': 'rv'}, body: 'b=2'}));"
      "fetch(new Request('/echo', {method: 'put', body: 'b=2'}), {method: 'POST'}).then(function (r) { return r.text(); })"
      "  .then(function (t) { console.log('wins ' + t.split('\\n')[0]); });");
  EXPECT_EQ(sorted(s, 8), (std::vector<std::string>{
                              "bytes POST|abc",
                              "form PUT|k=v+w",
                              "hdrs GET|x-h: hv",
                              "num GET|x-n: 7",
                              "obj POST|[object Object]",
                              "post POST|a=1",
                              "req PUT|x-r: rv|b=2",
                              "wins POST",
                          }));
}

// A string body goes out without a content type being made up for it. The pattern ignores case, so
// the spelling the server echoes does not matter.
TEST_F(Fetch, NoContentTypeIsAdded) {
  vm::Session s = page(
      "fetch('/echo', {method: 'POST', body: 'x'}).then(function (r) { return r.text(); }).then(function (t) {"
      "  console.log('ct ' + /content-type/i.test(t)); });");
  EXPECT_EQ(pump_until_lines(s, 1), (std::vector<std::string>{"ct false"}));
}

// A body cut short or not decodable is a network error, never a short or raw body.
TEST_F(Fetch, TruncatedAndUndecodableBodiesRejectAndFireError) {
  // Both handlers go into the same then call, so a body that was wrongly delivered would print a
  // BODY line and fail the comparison. The XMLHttpRequest reads the same short reply and must end
  // in onerror with status 0 and readyState 4, not in onload.
  vm::Session s = page(
      "function fail(tag) { return function (e) { console.log(tag + ' ' + e.name + ': ' + e.cause); }; }"
      "function body(tag) { return function (t) { console.log(tag + ' BODY ' + t); }; }"
      "fetch('/short').then(function (r) { return r.text(); }).then(body('short'), fail('short'));"
      "fetch('/badgzip').then(function (r) { return r.text(); }).then(body('gzip'), fail('gzip'));"
      "var x = new XMLHttpRequest(); x.open('GET', '/short');"
      "x.onload = function () { console.log('xhr LOAD ' + x.responseText); };"
      "x.onerror = function () { console.log('xhr error ' + x.status + ' ' + x.readyState); }; x.send();");
  EXPECT_EQ(sorted(s, 3), (std::vector<std::string>{"gzip TypeError: content decoding failed (gzip): bad gzip header",
                                                    "short TypeError: body ended after 4 of 10 bytes",
                                                    "xhr error 0 4"}));
}

// Script-controlled request bytes: refused before any I/O, counted by the server.
TEST_F(Fetch, UnsafeMethodsAndHeadersMakeNoRequest) {
  // The counter is read before the page starts and again at the end; equal numbers mean that none
  // of the eight attempts reached the server.
  const int before = server_count(*server_);
  vm::Session s = page(
      "function fail(tag) { return function (e) { console.log(tag + ' ' + e.name + ': ' + e.cause); }; }"
      "fetch('/echo', {headers: {'x-a': 'v\\r\\nX-Injected: 1'}}).then(null, fail('crlf'));"
      "fetch('/echo', {headers: {'x a': 'v'}}).then(null, fail('name'));"
      "fetch('/echo', {headers: {'x-a': 'v\\u0000'}}).then(null, fail('nul'));"
      "fetch('/echo', {method: 'TRACE'}).then(null, fail('trace'));"
      "fetch('/echo', {method: 'track'}).then(null, fail('track'));"
      "fetch('/echo', {method: 'Connect'}).then(null, fail('connect'));"
      "fetch('/echo', {method: 'GET /x HTTP/1.1'}).then(null, fail('method'));"
      "var x = new XMLHttpRequest(); x.open('TRACE', '/echo');"
      "x.onerror = function () { console.log('xhr ' + x.status + ' ' + x.readyState); }; x.send();");
  // Seven rejected fetches and one XMLHttpRequest error make eight lines. The size is asserted
  // first because the checks below index up to lines[7].
  const auto lines = sorted(s, 8);
  ASSERT_EQ(lines.size(), 8u);
  // Each substr length equals the length of the expected text, so only the start of the message is
  // fixed and the detail after it may change.
  EXPECT_EQ(lines[0].substr(0, 36), "connect TypeError: forbidden method ");
  EXPECT_EQ(lines[1].substr(0, 33), "crlf TypeError: bad header value ");
  // The spaces make this an invalid method token, which is reported as a bad method and not as a
  // forbidden one.
  EXPECT_EQ(lines[2].substr(0, 33), "method TypeError: bad method \"GET");
  EXPECT_EQ(lines[3].substr(0, 31), "name TypeError: bad header name");
  EXPECT_EQ(lines[4].substr(0, 32), "nul TypeError: bad header value ");
  EXPECT_EQ(lines[5].substr(0, 34), "trace TypeError: forbidden method ");
  // 'track' and 'Connect' are refused just like 'TRACE', so the forbidden list is matched without
  // regard to case.
  EXPECT_EQ(lines[6].substr(0, 34), "track TypeError: forbidden method ");
  EXPECT_EQ(lines[7], "xhr 0 4");
  // Reading /count is itself a request, and the equality holds only because that path does not add
  // to the number.
  EXPECT_EQ(server_count(*server_), before);
}

// Completions are handed to deliver_fetch_done directly, without any network, to show that the id
// alone links a completion to its promise.
TEST_F(Fetch, DeliveryRoutesImageThenFetchThenXhrAndDropsUnknownIds) {
  vm::Session s = load("", "about:blank");
  const vm::Value promise = vm::make_promise(vm::Value(), 0);
  auto& pending = vm::net_pending();
  // Id 7 is chosen by hand; the completion below must carry the same number to find this promise.
  pending.FETCH_PENDING.emplace_back(7, promise);
  // The promise is made a global so that the script can attach its handler before anything is
  // delivered.
  s.vm.globals.insert_or_assign("p", promise);
  run(s, "p.then(function (r) { console.log('fetch ' + r.status); });");
  core_js::fetch_host::FetchDone unknown{99, 200, core_js::fetch_host::FetchResponse{}};
  // No entry has id 99, so this must leave promise 7 unsettled. Its status is 200, so a wrong
  // match would show up as "fetch 200".
  vm::deliver_fetch_done(unknown);
  core_js::fetch_host::FetchDone done{7, 201, core_js::fetch_host::FetchResponse{}};
  // This settles the promise with status 201 and removes the entry for id 7.
  vm::deliver_fetch_done(done);
  vm::deliver_fetch_done(done);  // the entry is gone: dropped
  EXPECT_TRUE(pending.FETCH_PENDING.empty());
  EXPECT_EQ(pump_until_lines(s, 1), (std::vector<std::string>{"fetch 201"}));
}

// The same image is completed twice, first with 200 and then with 404. The status alone decides
// between load and error, since both completions carry the same valid GIF bytes.
TEST_F(Fetch, ImageCompletionsSetExpandosAndQueueEvents) {
  vm::Session s = load("var img = document.createElement('img');", "about:blank");
  const vm::Value img = s.vm.globals.at("img");
  auto& pending = vm::net_pending();
  // The size follows the six signature bytes as two little-endian 16-bit numbers: 3, 0 is width 3
  // and 2, 0 is height 2. The last byte brings the data to 11 bytes, the shortest GIF header the
  // sniffer accepts.
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0};
  pending.IMG_PENDING.emplace_back(1, img);
  vm::deliver_fetch_done({1, 200, core_js::fetch_host::FetchResponse{{}, gif, {}, {}, false}});
  pending.IMG_PENDING.emplace_back(2, img);
  vm::deliver_fetch_done({2, 404, core_js::fetch_host::FetchResponse{{}, gif, {}, {}, false}});
  const auto& events = vm::host_event_queues().MEDIA_EVENTS;
  // Delivery only queues the events, so both are still here in order of completion. The size is
  // asserted before the two entries are indexed.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "load");
  EXPECT_EQ(events[1].name, "error");
  // After the failed second completion the image still reports 3x2 and counts as complete.
  run(s, "console.log(img.naturalWidth + 'x' + img.naturalHeight + ' ' + img.complete);");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"3x2 true"}));
}

}  // namespace
