// Redirect chains under the same-origin rules, over three loopback origins:
// the page's (127.0.0.1 on the first server), another name of that server
// (localhost) and a second server. A redirect must never hand the page an
// answer of another origin that did not allow it, nor carry a non-simple
// request to another origin without its preflight.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "bridge_test_util.h"
#include "core_js/bridges/fetch_host.h"
#include "core_net/client.h"

namespace {

namespace fetch_host = core_js::fetch_host;
namespace vm = core_js::vm;
using bridge_test::console_texts;
using bridge_test::load;
using bridge_test::LoopbackServer;
using bridge_test::pump_until_lines;
using bridge_test::wait_until;
using fetch_host::Mode;

// Percent-encodes everything but the unreserved characters: a URL as a query value.
std::string encode(std::string_view text) {
  // Upper-case digits, so that ':' (0x3A) comes out as "%3A" and '/' (0x2F) as "%2F".
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be negative; isalnum is undefined for such values and b >> 4 would index
    // before HEX.
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      // The high four bits come first, then the low four: '&' is 0x26, giving "%26". Escaping it
      // keeps a target's own query from being split into parameters of the redirect.
      out += HEX[b >> 4];
      out += HEX[b & 15];
    }
  }
  return out;
}

// The switch has no default, so a compiler can warn when an enumerator is added; Basic breaks out
// to the return below, which also ends the function for a value outside the enum.
std::string type_name(fetch_host::ResponseType type) {
  switch (type) {
    case fetch_host::ResponseType::Cors: return "cors";
    case fetch_host::ResponseType::Opaque: return "opaque";
    case fetch_host::ResponseType::Basic: break;
  }
  return "basic";
}

// Both servers are static and live as long as the suite, while the bridge's records are cleared
// before each test. The URL helpers build on the ports of these servers, so they work only between
// SetUpTestSuite and TearDownTestSuite.
class CorsRedirects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The constructor blocks until the script has printed its port, so the port is known when this
    // returns.
    first_ = new LoopbackServer("http_server.py");
    second_ = new LoopbackServer("http_server.py");
  }
  static void TearDownTestSuite() {
    // Deleting a server sends it SIGTERM and waits for the process, so none outlives the suite.
    delete first_;
    delete second_;
    first_ = second_ = nullptr;
  }
  void SetUp() override {
    // The port stays 0 when the pipe, the fork or the script's first line failed; the test stops
    // here instead of requesting from a server that is not there.
    ASSERT_GT(first_->port(), 0);
    ASSERT_GT(second_->port(), 0);
    // The new generation comes first, so that requests left running by an earlier test count as
    // stale; then the loop takes out records that are already waiting.
    fetch_host::next_generation();
    while (fetch_host::poll_done()) {
    }
  }
  // The page tests leave no document URL behind for the tests after them.
  void TearDown() override { vm::set_document_url(""); }

  // The page's origin (a), another name of its server (b), the second server (c).
  static std::string a(std::string_view path) { return first_->url("http", path); }
  static std::string b(std::string_view path) { return first_->url("http", path, "localhost"); }
  static std::string c(std::string_view path) { return second_->url("http", path); }
  static std::string me() { return a(""); }
  // A redirect at `from` (an origin's "/redirect") to `to`, with more query.
  static std::string via(const std::string& from, const std::string& to, const std::string& more = "") {
    // `to` is encoded whole, so its own query stays with the target, while `more` is left as it is
    // and belongs to the redirect. With `to` ending in "?acao=echo" and `more` being "&acao=echo",
    // the first governs the final answer and the second the redirect response.
    return from + "?to=" + encode(to) + more;
  }

  // Sends one request on behalf of the page's origin and blocks until its record arrives, for at
  // most the 10 s default of wait_until.
  static fetch_host::FetchDone run(const std::string& url, core_net::RequestInit init, Mode mode) {
    const std::uint64_t id = fetch_host::start(url, std::move(init), me(), mode);
    std::optional<fetch_host::FetchDone> got;
    wait_until([&] {
      // Takes out every waiting record and keeps the one with this id; records of other requests
      // are dropped, so run() must not overlap with a request whose answer is still wanted.
      while (auto done = fetch_host::poll_done())
        if (done->id == id) got = std::move(*done);
      return got.has_value();
    });
    // A timeout becomes a failed record with status 0, so callers always get a FetchDone and see
    // the reason in its error text.
    if (!got) return fetch_host::FetchDone{id, 0, std::unexpected(std::string("no record"))};
    return std::move(*got);
  }

  // The requests both servers saw: "first" or "second", method, Host (without
  // the port), path and query, X-Custom.
  static std::vector<std::string> seen() {
    std::vector<std::string> lines;
    for (const auto& [name, server] : {std::pair{"first ", first_}, std::pair{"second ", second_}}) {
      // The log is read through core_net directly, without a page origin or mode, and with an
      // empty jar for each server, so the bridge's rules and earlier cookies play no part.
      core_net::cookie::CookieJar jar;
      auto log = core_net::request(*core_url::Url::parse(server->url("http", "/log")), {}, jar);
      if (!log) continue;
      std::istringstream in(log->body_text());
      for (std::string line; std::getline(in, line);) lines.push_back(name + line);
    }
    return lines;
  }
  // Every request that carried X-Custom: leak went to the page's origin.
  static void expect_no_leak() {
    for (const std::string& line : seen()) {
      // X-Custom is the last field of a log line, and the leading blank makes the whole field
      // match. Requests that may carry the header abroad use the value "1" and are therefore not
      // caught here.
      if (line.ends_with(" leak")) {
        // The prefix fixes server, method and host at once: a line from the second server, from
        // localhost or with a method other than GET fails.
        EXPECT_TRUE(line.starts_with("first GET 127.0.0.1 ")) << line;
      }
    }
  }

  static LoopbackServer* first_;
  static LoopbackServer* second_;
};
// Static members that are not inline need a definition outside the class; they stay null until
// SetUpTestSuite runs.
LoopbackServer* CorsRedirects::first_ = nullptr;
LoopbackServer* CorsRedirects::second_ = nullptr;

TEST_F(CorsRedirects, EveryHopIsCheckedAndTheOriginIsTaintedAfterTwoOthers) {
  struct Case {
    std::string name;
    std::string url;
    core_net::RequestInit init;
    Mode mode;
    std::string expect;  // "error", or the response type and body
    std::string final;   // the final URL, when it is checked
  };
  const core_net::RequestInit get{};
  // The value is the marker expect_no_leak() looks for, so this init goes into cases where the
  // header must not reach another origin.
  const core_net::RequestInit custom{"GET", {{"X-Custom", "leak"}}, {}};
  const core_net::RequestInit allowed_custom{"GET", {{"X-Custom", "1"}}, {}};
  const std::string mine = me();
  // What an echoing server answers once the Origin has turned to null, in the "type body" form
  // that the loop below puts together.
  const std::string by_null = "cors origin=null custom=-";
  // Needed for the URL with credentials, which is written out by hand because b() has no place for
  // a user and password.
  const std::string b_port = std::to_string(first_->port());
  // An expectation is the response type, a blank and the body, in which the server reports the
  // Origin and X-Custom it got. For "other, then third", the page's origin goes to b; the hop from
  // b to c crosses origins a second time, so c is sent "null", echoes it, and the result is "cors
  // origin=null custom=-".
  const Case cases[] = {
      {"own origin, then another without ACAO", via(a("/redirect"), b("/answer")), get, Mode::Cors, "error", ""},
      {"own origin, then another that allows it", via(a("/redirect"), b("/answer?acao=echo")), get, Mode::Cors,
       "cors origin=" + mine + " custom=-", b("/answer?acao=echo")},
      {"own origin twice", via(a("/redirect"), a("/answer")), get, Mode::Cors, "basic origin=- custom=-", a("/answer")},
      {"other, then third: Origin null", via(b("/redirect"), c("/answer?acao=echo"), "&acao=echo"), get, Mode::Cors,
       by_null, c("/answer?acao=echo")},
      {"other, then third allowing the page origin", via(b("/redirect"), c("/answer?acao=" + encode(mine)), "&acao=echo"),
       get, Mode::Cors, "error", ""},
      {"other, then back to the page origin", via(b("/redirect"), a("/answer?acao=echo"), "&acao=echo"), get,
       Mode::Cors, by_null, a("/answer?acao=echo")},
      {"wildcards all along", via(b("/redirect"), c("/answer?acao=*"), "&acao=*"), get, Mode::Cors, by_null, ""},
      {"a redirect that does not allow the origin", via(b("/redirect"), c("/answer?acao=*")), get, Mode::Cors, "error",
       ""},
      {"credentials in a Location to another origin", via(a("/redirect"), "http://u:p@localhost:" + b_port + "/answer?acao=*"),
       get, Mode::Cors, "error", ""},
      // A header that is not safelisted reaches another origin only after its preflight there.
      {"custom header, no preflight allowed", via(a("/redirect"), b("/answer?acao=echo")), custom, Mode::Cors, "error",
       ""},
      {"custom header, preflight allowed", via(a("/redirect"), b("/answer?acao=echo&preflight=ok")), allowed_custom,
       Mode::Cors, "cors origin=" + mine + " custom=1", ""},
      {"custom header, preflight at the third origin as null",
       via(b("/redirect"), c("/answer?acao=echo&preflight=ok"), "&acao=echo&preflight=ok"), allowed_custom, Mode::Cors,
       "cors origin=null custom=1", ""},
      {"a preflight answered by a redirect", via(b("/redirect"), b("/answer?acao=echo&preflight=ok"), "&acao=echo"),
       core_net::RequestInit{"PUT", {{"X-Custom", "leak"}}, {}}, Mode::Cors, "error", ""},
      // no-cors: safelisted requests only, and another origin's answer is opaque.
      {"no-cors through another origin", via(a("/redirect"), b("/answer")), custom, Mode::NoCors,
       "opaque origin=- custom=-", b("/answer")},
      {"no-cors, back to the page origin", via(b("/redirect"), a("/answer")), get, Mode::NoCors,
       "opaque origin=- custom=-", ""},
      {"no-cors PUT", a("/answer"), core_net::RequestInit{"PUT", {}, {}}, Mode::NoCors, "error", ""},
      {"same-origin mode, own origin", via(a("/redirect"), a("/answer")), get, Mode::SameOrigin,
       "basic origin=- custom=-", ""},
      {"same-origin mode, then another origin", via(a("/redirect"), b("/answer?acao=*&mark=same-origin")), custom,
       Mode::SameOrigin, "error", ""},
  };
  // Inside this loop `c` is the case and hides the helper c() that builds second-server URLs.
  for (const Case& c : cases) {
    const fetch_host::FetchDone done = run(c.url, c.init, c.mode);
    if (c.expect == "error") {
      EXPECT_FALSE(done.result) << c.name;
      continue;
    }
    // The lines below dereference the result, so this one has to stop the test; error() is
    // evaluated only when the check fails, which is when there is an error to read.
    ASSERT_TRUE(done.result) << c.name << ": " << done.result.error();
    const auto& body = done.result->body;
    EXPECT_EQ(type_name(done.result->type) + " " + std::string(body.begin(), body.end()), c.expect) << c.name;
    // Holds for the whole table because each case that expects an answer goes through via(); a
    // direct URL with an expected answer would need a field of its own.
    EXPECT_TRUE(done.result->redirected) << c.name;
    if (!c.final.empty()) {
      EXPECT_EQ(done.result->url, c.final) << c.name;
    }
  }
  // The refused header reached no other origin; same-origin mode sent nothing there.
  expect_no_leak();
  // The mark parameter occurs in one case only, which makes its target recognisable in a log
  // shared with the other cases.
  for (const std::string& line : seen()) EXPECT_FALSE(line.starts_with("first GET localhost /answer?acao=*&mark")) << line;
}

TEST_F(CorsRedirects, ThePageReadsOnlyTheHeadersItsResponseTypeExposes) {
  // Reduces a response to one comparable line, such as "cors: content-length content-type". Names
  // are lowered and sorted, so neither the server's spelling nor the header order matters; a
  // failure comes back as text and shows up in the comparison.
  auto names = [](const std::string& url, Mode mode) {
    const fetch_host::FetchDone done = run(url, {}, mode);
    if (!done.result) return "error: " + done.result.error();
    std::vector<std::string> lower;
    for (const auto& [name, value] : done.result->headers) {
      std::string n = name;
      std::transform(n.begin(), n.end(), n.begin(), [](unsigned char ch) { return std::tolower(ch); });
      lower.push_back(n);
    }
    std::sort(lower.begin(), lower.end());
    std::string out = type_name(done.result->type) + (done.result->redirected ? " redirected" : "") + ":";
    for (const std::string& n : lower) out += " " + n;
    return out;
  };
  const std::string own = names(a("/answer"), Mode::Cors);
  EXPECT_NE(own.find(" x-secret"), std::string::npos) << own;
  // Set-Cookie is withheld even from the page's own origin, where x-secret is readable.
  EXPECT_EQ(own.find("set-cookie"), std::string::npos) << own;
  // The colon right after the type also shows that no redirect was reported.
  EXPECT_TRUE(own.starts_with("basic:")) << own;
  EXPECT_EQ(names(b("/answer?acao=echo"), Mode::Cors), "cors: content-length content-type");
  // Naming a header in the expose list adds x-secret, but Set-Cookie stays hidden although it is
  // listed too.
  EXPECT_EQ(names(b("/answer?acao=echo&expose=" + encode("X-Secret, Set-Cookie")), Mode::Cors),
            "cors: content-length content-type x-secret");
  // The wildcard may expose further headers the server sends, so the two names that matter are
  // searched for instead of comparing the full list.
  const std::string all = names(b("/answer?acao=echo&expose=*"), Mode::Cors);
  EXPECT_NE(all.find(" x-secret"), std::string::npos) << all;
  EXPECT_EQ(all.find("set-cookie"), std::string::npos) << all;
  EXPECT_EQ(names(b("/answer"), Mode::NoCors), "opaque:");
}

// ---------------------------------------------------------------------------
// The same chains as page scripts see them.

TEST_F(CorsRedirects, FetchSeesTypeUrlAndRedirectedAndNothingOfARefusedAnswer) {
  // The final answer lacks the allow header, so this one URL is refused in cors mode, opaque in
  // no-cors mode and refused in same-origin mode.
  const std::string leak = via(a("/redirect"), b("/answer"));
  const std::string allowed = via(a("/redirect"), b("/answer?acao=echo"));
  // U holds the URL expected for a tag; an opaque response must report an empty one. Every fetch
  // logs exactly one line, through show or fail, and fail keeps just the error's name, since the
  // message is not compared. '/answer#part' resolves against the document URL, and its fragment
  // must be gone from r.url.
  vm::Session s = load(
      "var U = {allowed: '" + b("/answer?acao=echo") + "', own: '" + a("/answer") + "', opaque: ''};"
      "function show(tag) { return function (r) { return r.text().then(function (t) {"
      "  console.log(tag + ' ' + r.type + ' ' + r.status + ' ' + r.ok + ' ' + r.redirected + ' ' + (r.url === U[tag]) +"
      "    ' ' + r.headers.get('x-secret') + ' ' + r.headers.get('content-type') + ' [' + t + ']'); }); }; }"
      "function fail(tag) { return function (e) { console.log(tag + ' ' + String(e).split(':')[0]); }; }"
      "fetch('" + leak + "').then(show('leak'), fail('leak'));"
      "fetch('" + allowed + "').then(show('allowed'), fail('allowed'));"
      "fetch('" + leak + "', {mode: 'no-cors'}).then(show('opaque'), fail('opaque'));"
      "fetch('" + leak + "', {mode: 'same-origin'}).then(show('same'), fail('same'));"
      "fetch('" + allowed + "', {headers: {'X-Custom': 'leak'}}).then(show('custom'), fail('custom'));"
      "fetch('/answer#part').then(show('own'), fail('own'));"
      "fetch('/answer', {mode: 'navigate'}).then(show('mode'), fail('mode'));",
      a("/index.html"));
  // Seven fetches give seven lines; they finish in no fixed order, hence the sort.
  auto lines = pump_until_lines(s, 7);
  std::sort(lines.begin(), lines.end());
  // After the tag come type, status, ok, redirected, whether the URL matched, x-secret,
  // content-type and the body. The opaque line shows status 0 and redirected false even though a
  // redirect was followed, so the page learns nothing of it.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "allowed cors 200 true true true null text/plain [origin=" + me() + " custom=-]",
                       "custom TypeError", "leak TypeError", "mode TypeError",
                       "opaque opaque 0 false false true null null []",
                       "own basic 200 true false true s text/plain [origin=- custom=-]", "same TypeError"}));
}

TEST_F(CorsRedirects, XhrAsyncAndSyncGetNothingOfARefusedAnswerAndTheFinalUrlOfAnAllowedOne) {
  const std::string leak = via(a("/redirect"), b("/answer"));
  const std::string allowed = via(a("/redirect"), b("/answer?acao=echo"));
  // The handlers are set before send(), because a synchronous request finishes inside it. Leaving
  // out the fourth argument makes `custom` undefined, so no header is set. A refused synchronous
  // request must also report through onerror and let the script go on to the next call.
  vm::Session s = load(
      "function get(tag, url, async, custom) {"
      "  var x = new XMLHttpRequest(); x.open('GET', url, async);"
      "  if (custom) x.setRequestHeader('X-Custom', 'leak');"
      "  x.onload = function () { console.log(tag + ' load ' + x.status + ' ' + (x.responseURL === '" +
          b("/answer?acao=echo") +
          "') + ' ' + x.getResponseHeader('x-secret') + ' ' + x.getResponseHeader('set-cookie') + ' [' + x.responseText + ']'); };"
          "  x.onerror = function () { console.log(tag + ' error ' + x.status + ' [' + x.responseURL + '] [' + x.responseText +"
          "    '] [' + x.getAllResponseHeaders() + ']'); };"
          "  x.send(); }"
          "get('async leak', '" +
          leak + "', true); get('sync leak', '" + leak + "', false);" + "get('async allowed', '" + allowed +
          "', true); get('sync allowed', '" + allowed + "', false);" + "get('async custom', '" + allowed +
          "', true, true); get('sync custom', '" + allowed + "', false, true);",
      a("/index.html"));
  // One line for each of the six get() calls; sorting removes the difference between synchronous
  // and asynchronous completion.
  auto lines = pump_until_lines(s, 6);
  std::sort(lines.begin(), lines.end());
  const std::string body = "[origin=" + me() + " custom=-]";
  // On an error the status is 0 and the URL, text and headers are empty, the same for both kinds
  // of request. An allowed answer still hides x-secret and set-cookie, which read as null.
  EXPECT_EQ(lines, (std::vector<std::string>{"async allowed load 200 true null null " + body,
                                             "async custom error 0 [] [] []", "async leak error 0 [] [] []",
                                             "sync allowed load 200 true null null " + body,
                                             "sync custom error 0 [] [] []", "sync leak error 0 [] [] []"}));
  // The custom calls send the marker value to the page's own redirect, which is permitted; this
  // checks that it went no further.
  expect_no_leak();
}

}  // namespace
