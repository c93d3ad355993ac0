// WebSocket objects against the loopback echo server: the property bag, send
// before open, close, binary messages both ways, a connection failed for text
// that is not UTF-8, the handshake's Origin and the loopback guard.
#include <gtest/gtest.h>

#include "core_js/bridges/ws_host.h"
#include "net_test_util.h"

namespace {

using namespace net_test;

// Each test loads a page whose script logs to the console, then compares the logged lines with the
// expected ones. Handlers run after the script has returned, so a test either pumps the session
// until a given number of lines is there or settles the sockets.
class Sockets : public ServerSuite<WsScript> {
 protected:
  // Waits for the socket threads to end, so a test that leaves one running fails itself instead of
  // disturbing the next one.
  void TearDown() override {
    EXPECT_TRUE(wait_until([] { return core_js::ws_host::running_threads() == 0; }));
  }
  // The port comes from the running server, which is why the scripts are pieced together from
  // strings instead of being fixed text.
  std::string ws() const { return server_->url("ws", "/"); }
};

// Sixteen names come from Object.keys. The seventeenth property, __wsId__, is found by the in
// operator but stays out of the key list.
TEST_F(Sockets, SeventeenPropertiesConstantsAndListeners) {
  // addEventListener writes the same slot as onmessage, so 2 replaces 1. Removing 3, which was
  // never added, still clears the slot to null. The variable m keeps the value from before the
  // removal.
  vm::Session s = load(
      "var w = new WebSocket('" + ws() + "');"
      "console.log(('__wsId__' in w) + ' ' + typeof w.__wsId__ + ' ' + Object.keys(w).join() + ' ' + w.url + ' ' + w.OPEN + ' ' + WebSocket.OPEN + ' ' + WebSocket.CLOSED);"
      "w.onmessage = 1; w.addEventListener('message', 2); var m = w.onmessage;"
      "w.removeEventListener('message', 3); console.log(m + ' ' + w.onmessage);"
      "w.onclose = function (e) { console.log('closed ' + w.readyState); };"
      "w.onopen = function () { w.close(); console.log('closing ' + w.readyState); };",
      "about:blank");
  // The first two lines are logged while the script runs, the last two by the handlers. close()
  // moves readyState to 2 before it returns, and it is 3 by the time onclose runs.
  EXPECT_EQ(pump_until_lines(s, 4),
            (std::vector<std::string>{"true number url,readyState,bufferedAmount,binaryType,CONNECTING,OPEN,CLOSING,CLOSED,onopen,"
                                      "onmessage,onerror,onclose,send,close,addEventListener,removeEventListener " +
                                          ws() + " 1 1 3",
                                      "2 null", "closing 2", "closed 3"}));
}

// Both sends happen while the socket is still connecting, so they must be held and then delivered
// in order. The object goes out as its string form. For the second socket, a close() during
// connecting does not suppress the open event.
TEST_F(Sockets, SendBeforeOpenWaitsObjectsSendTheirTextAndCloseWhileConnecting) {
  vm::Session s = load(
      "var w = new WebSocket('" + ws() + "'); w.send('early'); w.send({});"
      "w.onmessage = function (e) { console.log('msg ' + e.data); if (e.data !== 'early') w.close(); };"
      "w.onclose = function (e) { console.log('close ' + e.code + ' ' + e.wasClean + ' ' + w.readyState); };"
      "var c = new WebSocket('" + ws() + "'); c.close(4000, 'ignored');"
      "c.onopen = function () { console.log('c open ' + c.readyState); };"
      "c.onclose = function (e) { console.log('c close ' + c.readyState); };",
      "about:blank");
  // Three lines belong to w and two to c.
  auto lines = pump_until_lines(s, 5);
  std::vector<std::string> mine;
  std::vector<std::string> theirs;
  // The sockets run independently, so the order between their lines is not fixed, while the order
  // within one socket is. The space in the prefix matters: "close 1005 ..." from w also starts
  // with a c and must stay in the first list.
  for (const auto& l : lines) (l.starts_with("c ") ? theirs : mine).push_back(l);
  // close() without arguments is reported as 1005, the standard code for a close frame that
  // carried no code, and still counts as clean.
  EXPECT_EQ(mine, (std::vector<std::string>{"msg early", "msg [object Object]", "close 1005 true 3"}));
  EXPECT_EQ(theirs, (std::vector<std::string>{"c open 1", "c close 3"}));
}

// The first three messages come back as array buffers. binaryType is then switched on the open
// socket, and the next message already arrives as a blob, so the setting may change between
// messages.
TEST_F(Sockets, BinaryMessagesBothWaysAsArrayBufferOrBlob) {
  vm::Session s = load(
      "var w = new WebSocket('" + ws() + "'); console.log(w.binaryType); w.binaryType = 'arraybuffer';"
      "w.onopen = function () { w.send(new Uint8Array([1, 2, 255]).buffer);"
      "  w.send(new Uint8Array([9, 8, 7, 6]).subarray(1, 3)); w.send(new Blob(['hi'])); };"
      "var n = 0;"
      "w.onmessage = function (e) {"
      "  if (typeof e.data.byteLength === 'number') console.log('buffer ' + Array.from(new Uint8Array(e.data)).join());"
      "  else console.log('blob ' + e.data.size);"
      "  if (++n === 3) { w.binaryType = 'blob'; w.send('binary'); }"
      "  if (n === 4) w.close(); };",
      "about:blank");
  // subarray(1, 3) of 9,8,7,6 must send just its own window, 8,7, and not the whole underlying
  // buffer. The blob 'hi' returns as its bytes 104,105. The text 'binary' makes the server answer
  // with a three-byte binary message.
  EXPECT_EQ(pump_until_lines(s, 5),
            (std::vector<std::string>{"blob", "buffer 1,2,255", "buffer 8,7", "buffer 104,105", "blob 3"}));
}

// close(code, reason): bad codes and long reasons throw before anything is
// sent; the server sees the script's code and reason, 1000 for a reason alone
// and a close frame without a body for close() (1005 on both sides).
TEST_F(Sockets, CloseSendsTheScriptsCodeAndReason) {
  // run() needs the bare port because each case connects under its own path. ask() later opens a
  // second socket and names that path to learn which code and reason the server saw.
  const std::string port = std::to_string(server_->port());
  // 65536 + 1000 would become the valid 1000 if cut to 16 bits, so the range check has to come
  // before any narrowing. The reason limit counts UTF-8 bytes: 62 two-byte characters make 124
  // bytes and throw, while 61 of them plus 'z' make 123 and pass. The code 1000.4 is sent as 1000.
  vm::Session s = load(
      "function tryClose(w, code, reason) { try { w.close(code, reason); return 'ok'; }"
      "  catch (e) { return e.name + ' ' + e.code; } }"
      "function ask(path) { var q = new WebSocket('" + ws() + "');"
      "  q.onopen = function () { q.send('closed ' + path); };"
      "  q.onmessage = function (e) { console.log(path + ' ' + e.data); q.close(); }; }"
      "function run(path, code, reason) { var w = new WebSocket('ws://127.0.0.1:" + port + "' + path);"
      "  w.onopen = function () {"
      "    if (path === '/a') console.log([999, 1001, 2999, 5000, 65536 + 1000].map(function (c) { return tryClose(w, c); }).join()"
      "      + ' ' + tryClose(w, 4000, 'x'.repeat(124)) + ' ' + tryClose(w, 4000, '\u00e9'.repeat(62)) + ' ' + w.readyState);"
      "    console.log(path + ' ' + tryClose(w, code, reason) + ' ' + w.readyState + ' ' + tryClose(w, 4000) + ' ' + tryClose(w, 1234));"
      "  };"
      "  w.onclose = function (e) { console.log(path + ' close ' + e.code + ' ' + e.wasClean + ' ' + e.reason); ask(path); }; }"
      "run('/a', 4321, '\u00e9'.repeat(61) + 'z'); run('/b'); run('/c', undefined, 'why'); run('/d', 1000.4);",
      "about:blank");
  // Four paths log three lines each, and /a adds the line with its rejected calls, which makes 13.
  // The connections overlap, so the lines are sorted before the comparison.
  auto lines = pump_until_lines(s, 13);
  std::sort(lines.begin(), lines.end());
  // 61 * 2 + 1 = 123 bytes, the longest reason that fits: a control frame holds at most 125 bytes
  // and the code takes two.
  const std::string long_reason = [] {
    std::string r;
    for (int i = 0; i < 61; ++i) r += "\xc3\xa9";
    return r + "z";
  }();
  // A closing socket ignores a second close, but a bad code still throws.
  const std::string bad_code = "InvalidAccessError 15";
  // Expected lines stand in sorted order. For each path they are what the server saw, what onclose
  // reported and what the calls inside onopen returned. A trailing space means that the reason was
  // empty. The last line ends in 1 because the rejected calls left the socket open.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "/a 4321 " + long_reason, "/a close 4321 true " + long_reason, "/a ok 2 ok " + bad_code,
                       "/b 1005 ", "/b close 1005 true ", "/b ok 2 ok " + bad_code,
                       "/c 1000 why", "/c close 1000 true why", "/c ok 2 ok " + bad_code,
                       "/d 1000 ", "/d close 1000 true ", "/d ok 2 ok " + bad_code,
                       "InvalidAccessError 15,InvalidAccessError 15,InvalidAccessError 15,InvalidAccessError 15,"
                       "InvalidAccessError 15 SyntaxError 12 SyntaxError 12 1"}));
}

// The text 'badutf8' makes the server reply with invalid text. The script must never see that
// message, so a MESSAGE line would take the first place and break the comparison.
TEST_F(Sockets, TextThatIsNotUtf8FailsTheConnection) {
  vm::Session s = load(
      "var w = new WebSocket('" + ws() + "'); w.onopen = function () { w.send('badutf8'); };"
      "w.onmessage = function (e) { console.log('MESSAGE ' + e.data); };"
      "w.onerror = function (e) { console.log('error ' + e.message); };"
      "w.onclose = function (e) { console.log('close ' + e.code + ' ' + e.wasClean + ' ' + w.readyState + ' [' + e.reason + ']'); };",
      "about:blank");
  // The error event comes before close. 1006 is the standard code for a connection that ended
  // without a close handshake, hence wasClean is false and the reason empty.
  EXPECT_EQ(pump_until_lines(s, 2), (std::vector<std::string>{"error text message is not UTF-8", "close 1006 false 3 []"}));
}

// A one-shot run (js-page, page-shot run) settles its open sockets: their
// messages and the server's close, with its code and reason, arrive before
// settle_sockets returns, without a pump of the test's own.
TEST_F(Sockets, SettlingWaitsForOpenSocketsAndCarriesTheCloseReason) {
  // The reply to 'one' triggers 'bye see you', on which the server closes with 4001 and the reason
  // 'see you'. Settling therefore has to follow a chain of messages, not just wait for the first.
  vm::Session s = load(
      "var w = new WebSocket('" + ws() + "'); w.onopen = function () { w.send('one'); };"
      "w.onmessage = function (e) { console.log('message ' + e.data); w.send('bye see you'); };"
      "w.onclose = function (e) { console.log('close ' + e.code + ' ' + e.wasClean + ' [' + e.reason + '] ' + w.readyState); };",
      "about:blank");
  s.settle_sockets();
  // console_texts reads what has already been logged, so a line that came late would be missing
  // here.
  EXPECT_EQ(console_texts(), (std::vector<std::string>{"message one", "close 4001 true [see you] 3"}));
  // A closed socket must also leave the host's count of connections.
  EXPECT_EQ(core_js::ws_host::connection_count(), 0u);
}

// A relative URL is not resolved against the page, although the page has an http address. A
// missing argument is read as the text "undefined". The handlers are attached after the
// constructor returns and still fire, so the failure is reported later and not thrown.
TEST_F(Sockets, RelativeAndMissingUrlsFail) {
  vm::Session s = load(
      "function watch(w, tag) { w.onerror = function (e) { console.log(tag + ' ' + e.message); };"
      "  w.onclose = function () { console.log(tag + ' closed ' + w.readyState); }; }"
      "watch(new WebSocket('/socket'), 'rel'); watch(new WebSocket(), 'none');",
      "http://127.0.0.1/");
  // Two sockets fail side by side, so sorting removes the dependence on which one reports first.
  auto lines = pump_until_lines(s, 4);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"none closed 3", "none invalid url: undefined", "rel closed 3",
                                             "rel invalid url: /socket"}));
}

// On 'origin' the server sends back the Origin it received in the handshake.
TEST_F(Sockets, HandshakeCarriesTheDocumentOrigin) {
  vm::Session s = load(
      "var w = new WebSocket('" + ws() + "'); w.onopen = function () { w.send('origin'); };"
      "w.onmessage = function (e) { console.log(e.data); w.close(); };",
      server_->url("http", "/page"));
  // The origin is scheme, host and port, so the page's path must not appear in it.
  EXPECT_EQ(pump_until_lines(s, 1), (std::vector<std::string>{server_->url("http", "")}));
  // A page at about:blank has an opaque origin, which is sent as the text null.
  vm::Session blank = load(
      "var w = new WebSocket('" + ws() + "'); w.onopen = function () { w.send('origin'); };"
      "w.onmessage = function (e) { console.log(e.data); w.close(); };",
      "about:blank");
  EXPECT_EQ(pump_until_lines(blank, 1), (std::vector<std::string>{"null"}));
}

// A page of another host may not reach loopback: error, then close, and the
// server sees no connection.
TEST_F(Sockets, PagesOfOtherHostsCannotOpenLoopbackSockets) {
  // Asks the server for its connection count first, to have a baseline for the comparison at the
  // end.
  vm::Session probe = load(
      "var w = new WebSocket('" + ws() + "'); w.onopen = function () { w.send('count'); };"
      "w.onmessage = function (e) { console.log(e.data); w.close(); };",
      "about:blank");
  // at(0) throws when no line arrived, which fails the test instead of reading past the end.
  const int before = std::stoi(pump_until_lines(probe, 1).at(0));
  const std::string port = std::to_string(server_->port());
  vm::Session s = load(
      "function watch(url) { var w = new WebSocket(url);"
      "  w.onerror = function (e) { console.log('error ' + url + ' ' + e.message + ' ' + w.readyState); };"
      "  w.onopen = function () { console.log('OPENED ' + url); };"
      "  w.onclose = function (e) { console.log('close ' + url + ' ' + e.wasClean + ' ' + w.readyState); }; }"
      "watch('" + ws() + "'); watch('ws://localhost:" + port + "/'); watch('ws://[::1]:" + port + "/');"
      "watch('ws://127.1.2.3:" + port + "/'); watch('wss://LOCALHOST:" + port + "/'); watch('ws://0.0.0.0:" + port + "/');",
      "http://example.test/");
  const auto lines = pump_until_lines(s, 12);
  int errors = 0;
  int closes = 0;
  for (const std::string& l : lines) {
    // The trailing 0 is readyState, so the error fires while the socket still counts as
    // connecting. An OPENED line matches neither pattern and is reported as a failure.
    if (l.starts_with("error ") && l.ends_with(" blocked: loopback address 0")) ++errors;
    else if (l.starts_with("close ") && l.ends_with(" false 3")) ++closes;
    else ADD_FAILURE() << l;
  }
  EXPECT_EQ(errors, 6);
  EXPECT_EQ(closes, 6);
  // A page whose own host is loopback may connect, even though its URL names no port and so
  // differs from the server's.
  vm::Session after = load(
      "var w = new WebSocket('" + ws() + "'); w.onopen = function () { w.send('count'); };"
      "w.onmessage = function (e) { console.log(e.data); w.close(); };",
      "http://127.0.0.1/");
  // The two asking sockets are counted alike, so the difference of one is the second asker itself.
  // A blocked attempt that had reached the server would raise it further.
  EXPECT_EQ(std::stoi(pump_until_lines(after, 1).at(0)), before + 1);
}

}  // namespace
