// The bridges as page scripts see them: WebSocket events on their object,
// workers (data: and loopback scripts, errors, close, terminate, the bounds),
// structuredClone, MessageChannel ports and the inert BroadcastChannel.
#include <gtest/gtest.h>

#include "bridge_test_util.h"
#include "core_js/bridges/host_bridges.h"
#include "core_js/bridges/message_channel.h"
#include "core_js/session/event_loop.h"
#include "core_js/bridges/worker_host.h"
#include "core_js/bridges/ws_host.h"
#include "core_js/host/event_queues.h"

namespace {

namespace vm = core_js::vm;
namespace worker_host = core_js::worker_host;
namespace ws_host = core_js::ws_host;
using bridge_test::console_texts;
using bridge_test::load;
using bridge_test::LoopbackServer;
using bridge_test::pump_until_lines;
using bridge_test::run;
using bridge_test::wait_until;

// Waits for every bridge thread of the test to end, pumping the page so that
// Closed events are delivered.
void wait_for_threads(vm::Session& session) {
  // Both thread counts must be zero in the same check. The pump sits inside the condition so that
  // each retry handles the events queued since the last one. A time-out is recorded as a failure
  // but does not stop the teardown that called this.
  EXPECT_TRUE(wait_until([&] {
    session.pump();
    return worker_host::running_threads() == 0 && ws_host::running_threads() == 0;
  }));
}

// ---------------------------------------------------------------------------
// Workers

class Workers : public ::testing::Test {
 protected:
  // Runs while session_ still holds the page, because the threads can only be waited for by
  // pumping it. The registry is read after that wait, so objects removed by late events are
  // already gone. A test that stopped before loading a page has no session and skips the wait.
  void TearDown() override {
    if (session_) wait_for_threads(*session_);
    EXPECT_TRUE(vm::host_object_registries().WORKER_OBJECTS.empty());
  }
  // Held by the fixture rather than the test body so that it outlives the body and TearDown can
  // pump it. Calling emplace again replaces the page, but load runs first, while the old Session
  // object still exists.
  std::optional<vm::Session> session_;
};

// The reply to 1 must be the number 2: a message turned into text on the way would give "11", and
// typeof would not print number. The plain script escapes its +, = and braces with percent codes,
// so this also covers the decoding of both data: forms.
TEST_F(Workers, DataWorkerPingPong) {
  // "onmessage=function(e){postMessage(e.data+1)}", plain and base64.
  session_.emplace(load(
      "var w = new Worker('data:text/javascript,onmessage%3Dfunction(e)%7BpostMessage(e.data%2B1)%7D');"
      "w.onmessage = function (e) { console.log('plain ' + e.data + ' ' + typeof e.data); w.terminate(); };"
      "w.postMessage(1);"
      "var b = new Worker('data:text/javascript;base64,b25tZXNzYWdlPWZ1bmN0aW9uKGUpe3Bvc3RNZXNzYWdlKGUuZGF0YSsxKX0=');"
      "b.addEventListener('message', function (e) { console.log('base64 ' + e.data); b.terminate(); });"
      "b.postMessage(1);"));
  // The two workers run independently, so their replies may arrive in either order; sorting makes
  // the comparison stable.
  auto lines = pump_until_lines(*session_, 2);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"base64 2", "plain 2 number"}));
}

TEST_F(Workers, ThreePostsThenCloseAreDeliveredThenTheWorkerIsForgotten) {
  session_.emplace(load(
      "var w = new Worker('data:,postMessage(1);postMessage({a:[2]});postMessage(undefined);close();"
      "postMessage(4)');"
      "w.onmessage = function (e) { console.log(JSON.stringify(e.data)); };"));
  // The third line shows that undefined reaches the page as null, since JSON.stringify(undefined)
  // would not print null. The 4 shows that close() does not stop the running script: what it posts
  // afterwards is still flushed, in order.
  EXPECT_EQ(pump_until_lines(*session_, 4), (std::vector<std::string>{"1", "{\"a\":[2]}", "null", "4"}));
  // Closed follows the flush: the worker is forgotten without a terminate.
  EXPECT_TRUE(wait_until([&] {
    session_->pump();
    return !worker_host::any_alive();
  }));
}

// Each worker fails at a different stage: a data: URL without its comma, a thrown Error object, a
// thrown plain value and a script that does not parse. All of them report through onerror, which
// is attached after the constructor returns, so the error has to arrive as a later event.
TEST_F(Workers, ErrorsOfLoadingParsingAndThrowing) {
  session_.emplace(load(
      "function report(w) { w.onerror = function (e) { console.log(e.message); }; }"
      "report(new Worker('data:text/javascript'));"
      "report(new Worker('data:,throw new TypeError(\"top\")'));"
      "report(new Worker('data:,postMessage(1); throw 5'));"
      "report(new Worker('data:,var = ;'));"));
  auto lines = pump_until_lines(*session_, 4);
  // The indexes below rely on byte order: "5" comes before "Error", which comes before
  // "TypeError". The parser's message must sort after these; one that began with "SyntaxError"
  // would take index 2 and move "TypeError: top" to the end.
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "5");  // messages posted before the throw are lost
  EXPECT_EQ(lines[1], "Error: Worker failed to load data:text/javascript: malformed data url");
  EXPECT_EQ(lines[2], "TypeError: top");
  EXPECT_FALSE(lines[3].empty());  // the parser's message
}

TEST_F(Workers, LoopbackScriptsComeFromTheDocumentsOriginWithA2xxStatus) {
  LoopbackServer server("http_server.py");
  ASSERT_GT(server.port(), 0);
  // The page's address is both the base for relative worker URLs and the origin they are compared
  // with. The third worker uses the same server and port under the name localhost, and the
  // different host alone makes it cross-origin.
  const std::string page = server.url("http", "/page.html");
  session_.emplace(load(
      "var w = new Worker('/worker/ping.js');"
      "w.onmessage = function (e) { console.log('ping ' + e.data); w.terminate(); };"
      "w.postMessage(41);"
      "new Worker('/worker/missing.js').onerror = function (e) { console.log(e.message); };"
      "new Worker('" + server.url("http", "/worker/ping.js", "localhost") + "').onerror = function (e) {"
      "  console.log(e.message.indexOf('is not of the document\\'s origin') > 0 ? 'cross-origin refused' : e.message); };",
      page));
  auto lines = pump_until_lines(*session_, 3);
  std::sort(lines.begin(), lines.end());
  // The 404 message quotes the URL as the script wrote it, not the resolved address. The ping line
  // is 41 + 1, computed in the worker.
  EXPECT_EQ(lines, (std::vector<std::string>{"Error: Worker failed to load /worker/missing.js: HTTP 404",
                                             "cross-origin refused", "ping 42"}));
}

// Worker messages refuse a cycle with a TypeError, whereas structuredClone copies one. The throw
// happens inside postMessage, so its line comes before any reply. If something had been sent for
// the object, its reply would have been logged ahead of "got after".
TEST_F(Workers, ACyclicPostThrowsAndSendsNothing) {
  session_.emplace(load(
      "var w = new Worker('data:,onmessage=function(e){postMessage(\"got \"+e.data)}');"
      "w.onmessage = function (e) { console.log(e.data); w.terminate(); };"
      "var o = {}; o.self = o;"
      "try { w.postMessage(o); } catch (e) { console.log(e.name); }"
      "w.postMessage('after');"));
  EXPECT_EQ(pump_until_lines(*session_, 2), (std::vector<std::string>{"TypeError", "got after"}));
}

// U+2028 and U+2029 count as line ends in JavaScript source, and older rules did not allow them
// raw inside a string literal. Three letters and two separators make length 5, so neither was lost
// or left as a longer escape.
TEST_F(Workers, MessagesWithLineSeparatorsSurviveTheWrapper) {
  session_.emplace(load(
      "var w = new Worker('data:,onmessage=function(e){postMessage(e.data.length)}');"
      "w.onmessage = function (e) { console.log('length ' + e.data); w.terminate(); };"
      "w.postMessage('a\\u2028b\\u2029c');"));
  EXPECT_EQ(pump_until_lines(*session_, 1), (std::vector<std::string>{"length 5"}));
}

// Workers with an empty script stay alive waiting for messages, so the first sixteen fill the
// bound and only the last one is refused. The refusal is not thrown by the constructor: the loop
// still reaches the onerror assignment and hears of it there.
TEST_F(Workers, TheSeventeenthWorkerGetsAnErrorEvent) {
  session_.emplace(load(
      "var all = [];"
      "for (var i = 0; i < 17; i++) { var w = new Worker('data:,'); w.onerror = function (e) { console.log(e.message); };"
      "  all.push(w); }"));
  EXPECT_EQ(pump_until_lines(*session_, 1), (std::vector<std::string>{"too many workers (at most 16)"}));
  // The sixteen idle workers would not end by themselves, and TearDown waits for their threads.
  // The refused one, all[16], needs no terminate.
  run(*session_, "for (var i = 0; i < 16; i++) all[i].terminate();");
}

// Posting to a terminated worker must not throw. The test also separates two measures:
// running_threads() drops to zero when the thread ends, while any_alive() still counts a worker
// that has not been forgotten.
TEST_F(Workers, ATerminatedWorkerStaysKnownUntilTheNextPageLoad) {
  session_.emplace(load("var w = new Worker('data:,'); w.terminate(); w.postMessage(1);"));
  wait_for_threads(*session_);
  EXPECT_TRUE(worker_host::any_alive());  // its Closed found no object, so nothing forgot it
  session_.emplace(load(""));
  EXPECT_FALSE(worker_host::any_alive());
}

TEST_F(Workers, APageLoadTerminatesThePreviousPagesWorkers) {
  session_.emplace(load("var w = new Worker('data:,'); w.onmessage = function () { console.log('old'); };"));
  EXPECT_TRUE(worker_host::any_alive());
  // The check below follows without a pump, so the load itself must drop the old workers rather
  // than leave that to a later Closed event.
  session_.emplace(load("console.log('new page');"));
  EXPECT_FALSE(worker_host::any_alive());
}

// ---------------------------------------------------------------------------
// WebSocket objects

TEST(PageWebSocket, OpenMessageCloseOrderWithCodes) {
  LoopbackServer server("ws_server.py");
  ASSERT_GT(server.port(), 0);
  // log is a global function, so the script run later in this session can use it too. Its handlers
  // read readyState when the event fires, which is how the lines show 1 while open and 3 at close.
  vm::Session session = load(
      "function log(ws, name) { return function (e) { console.log(name + ' ' + ws.readyState +"
      "  (e.type === 'message' ? ' ' + e.data : '') + (e.type === 'close' ? ' ' + e.code + ' ' + e.wasClean : '')); }; }"
      "var a = new WebSocket('" + server.url("ws", "/") + "');"
      "a.onopen = function (e) { log(a, 'open')(e); a.send('hi'); a.send('close-me'); };"
      "a.onmessage = log(a, 'message'); a.onclose = log(a, 'close');"
      "var r = new WebSocket('/socket');"
      "r.onerror = function (e) { console.log('error ' + e.message); }; r.onclose = log(r, 'rclose');");
  auto lines = pump_until_lines(session, 5);
  std::vector<std::string> a_lines;
  std::vector<std::string> r_lines;
  // The two sockets may interleave in any way, but the order within each is fixed. Splitting by
  // prefix keeps that order, where sorting would destroy it.
  for (const std::string& l : lines) (l.starts_with("error") || l.starts_with("rclose") ? r_lines : a_lines).push_back(l);
  EXPECT_EQ(a_lines, (std::vector<std::string>{"open 1", "message 1 hi", "close 3 4001 true"}));
  EXPECT_EQ(r_lines, (std::vector<std::string>{"error invalid url: /socket", "rclose 3 1006 false"}));
  // close() moves readyState to 2 at once, before the peer has answered; 3 is seen only in the
  // close event.
  run(session, "var c = new WebSocket('" + server.url("ws", "/") + "');"
               "c.onopen = function () { c.close(4005); console.log('closing ' + c.readyState); };"
               "c.onclose = log(c, 'close');");
  // The code given to close is sent, and the peer's answering close echoes it.
  const auto all = pump_until_lines(session, 7);
  // The console still holds the five lines of the first part, which is why the wait above asks for
  // seven. This guard keeps begin() + 5 within the vector if lines are missing.
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 5, all.end()),
            (std::vector<std::string>{"closing 2", "close 3 4005 true"}));
  EXPECT_TRUE(vm::host_object_registries().WS_OBJECTS.empty());
  wait_for_threads(session);
}

// ---------------------------------------------------------------------------
// structuredClone, ports and BroadcastChannel

TEST(StructuredClone, CyclesSharingBinaryDataAndRefusals) {
  // A cloned view carries only its own bytes: the four-byte view into a 16-byte buffer gets a
  // buffer of 4, while the buffer cloned directly keeps 16. Two references to one object stay one
  // object in the copy, and a RegExp's lastIndex of 5 restarts at 0.
  vm::Session session = load(
      "var o = {n: 1}; o.me = o; var shared = [1]; o.a = shared; o.b = shared;"
      "var c = structuredClone(o);"
      "console.log([c !== o, c.me === c, c.a === c.b, c.a !== shared, c.n].join());"
      "var buf = new ArrayBuffer(16); var v = new Uint8Array(buf, 4, 4); v[0] = 7;"
      "var cv = structuredClone({v: v, buf: buf, again: buf});"
      "console.log([cv.v.length, cv.v.buffer.byteLength, cv.v[0], cv.buf.byteLength, cv.buf === cv.again].join());"
      "var re = /x/g; re.lastIndex = 5; console.log(structuredClone(re).lastIndex);"
      "function fails(v) { try { structuredClone(v); return 'cloned'; } catch (e) { return e.name + ': ' + e.message; } }"
      "console.log(fails(function () {}));"
      "console.log(fails({deep: [{s: Symbol('x')}]}));"
      "console.log(fails(document));"
      "console.log(fails({get g() { return 1; }}));"
      "console.log(fails([Math.max]));"
      "console.log(typeof structuredClone({m: Math.max}).m);"
      "var d = []; var cur = d; for (var i = 0; i < 5000; i++) { var n = []; cur.push(n); cur = n; }"
      "console.log(fails(d).indexOf('RangeError') === 0);");
  // An accessor property is refused as a function instead of being read. Math.max is refused as an
  // array element but passes as an object property. The last line stands for 5000 nested arrays,
  // which end in a RangeError.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{
                                 "true,true,true,true,1",
                                 "4,4,7,16,true",
                                 "0",
                                 "DataCloneError: function could not be cloned",
                                 "DataCloneError: Symbol could not be cloned",
                                 "DataCloneError: DOM handle could not be cloned",
                                 "DataCloneError: function could not be cloned",
                                 "DataCloneError: function could not be cloned",
                                 "function",
                                 "true",
                             }));
}

TEST(MessagePorts, IdsOrderDeepCopiesCloseAndListeners) {
  vm::Session session = load(
      "var ch = new MessageChannel(), ch2 = new MessageChannel();"
      "var first = ch.port1.__port_id;"
      "console.log([ch.port2.__port_id - first, ch2.port1.__port_id - first, ch2.port2.__port_id - first].join());"
      "var log = function (tag) { return function (e) { console.log(tag + ' ' + JSON.stringify(e.data) +"
      "  ' ' + (e.target === ch.port2)); }; };"
      "ch.port2.onmessage = log('on');"
      "var l = log('listener'); ch.port2.addEventListener('message', l); ch.port2.addEventListener('message', l);"
      "var sent = {k: [1]}; ch.port1.postMessage(sent); sent.k.push(2);"
      "ch.port1.postMessage('second');"
      "try { ch.port1.postMessage(function () {}); } catch (e) { console.log(e.name); }");
  // The DataCloneError is thrown during the script, while messages are delivered after it, so it
  // precedes them. The first message still shows [1] because the copy is made at postMessage,
  // before the push. A listener added twice is called twice per message, after onmessage.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{
                                 "1,2,3",
                                 "DataCloneError",
                                 "on {\"k\":[1]} true",
                                 "listener {\"k\":[1]} true",
                                 "listener {\"k\":[1]} true",
                                 "on \"second\" true",
                                 "listener \"second\" true",
                                 "listener \"second\" true",
                             }));
  vm::clear_console();
  // Removing a listener removes both entries; a closed port neither sends nor receives.
  run(session,
      "ch.port2.removeEventListener('message', l); ch.port1.postMessage(3);"
      "ch2.port2.onmessage = log('ch2'); ch2.port2.close(); ch2.port1.postMessage('dropped');"
      "ch2.port2.postMessage('dropped too');"
      "var copy = structuredClone(ch.port1); copy.postMessage('via copy');");
  // Nothing from ch2 appears, whichever side posted. A cloned port acts as the same end of the
  // channel, so its message reaches ch.port2 like one sent by ch.port1.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"on 3 true", "on \"via copy\" true"}));
}

// The port table holds ports weakly: a channel that script no longer reaches
// goes with its handlers (which refer back to it), while a port kept only by
// its entangled partner still receives.
TEST(MessagePorts, UnreachableChannelsAreReclaimedEntangledPortsKept) {
  vm::Session session = load(
      "(function () { var ch = new MessageChannel(); ch.port1.onmessage = function () { ch.port2.close(); }; })();"
      "var sender = (function () { var ch = new MessageChannel();"
      "  ch.port1.onmessage = function (e) { console.log('got ' + e.data + ' ' + (e.target === ch.port1)); };"
      "  return ch.port2; })();");
  // The first channel's handler refers to its own channel, a cycle that reference counts alone
  // would not free, so the collector has to run before counting.
  core_js::value_repr::collect_cycles();
  std::size_t alive = 0;
  // Entries can outlive their ports because the table is weak, so live ones are counted instead of
  // taking the table's size. The two expected are sender and the partner that only sender keeps.
  for (const auto& entry : core_js::message_channel::ports()) alive += entry.second.alive() ? 1 : 0;
  EXPECT_EQ(alive, 2u);
  vm::clear_console();
  run(session, "sender.postMessage('x');");
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"got x true"}));
}

TEST(BroadcastChannelObjects, AreInert) {
  // In the joined line, the empty first field is postMessage returning undefined. The fourth field
  // is the text "undefined", since join would print a real undefined as nothing.
  vm::Session session = load(
      "var a = new BroadcastChannel('c'), b = new BroadcastChannel('c');"
      "b.onmessage = function () { console.log('delivered'); };"
      "console.log([a.postMessage('x'), a.dispatchEvent({type: 'message'}), new BroadcastChannel(7).name,"
      "  new BroadcastChannel().name, Object.keys(a).join(' ')].join());"
      "setTimeout(function () { console.log('later'); }, 0);");
  // The timer gives a delivery time to happen: "later" is logged with no "delivered" before it,
  // though both channels share a name.
  session.pump();
  EXPECT_EQ(console_texts(), (std::vector<std::string>{
                                 ",false,7,undefined,name onmessage onmessageerror postMessage close "
                                 "addEventListener removeEventListener dispatchEvent",
                                 "later"}));
}

// ---------------------------------------------------------------------------
// fetch from script

TEST(PageFetch, SameOriginCrossOriginAndData) {
  LoopbackServer server("http_server.py");
  ASSERT_GT(server.port(), 0);
  // A 404 still resolves the promise, so its status and body are shown. A cross-origin answer
  // without permission rejects with a TypeError, whereas /cors/allow is readable. The data: URL
  // has its %20 decoded to a space.
  vm::Session session = load(
      "function show(tag) { return function (r) { return r.text().then(function (t) { console.log(tag + ' ' + r.status + ' ' + t); }); }; }"
      "function fail(tag) { return function (e) { console.log(tag + ' ' + e.name); }; }"
      "fetch('/status/404').then(show('same'));"
      "fetch('" + server.url("http", "/cors/none", "localhost") + "').then(show('none'), fail('none'));"
      "fetch('" + server.url("http", "/cors/allow", "localhost") + "').then(show('allow'), fail('allow'));"
      "fetch('data:,x%20y').then(show('data'));",
      server.url("http", "/index.html"));
  auto lines = pump_until_lines(session, 4);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"allow 200 allowed", "data 200 x y", "none TypeError",
                                             "same 404 status 404"}));
  // Checked once all four results are logged, so a request left registered after its promise
  // settled would show here.
  EXPECT_EQ(core_js::fetch_host::in_flight(), 0u);
}

}  // namespace
