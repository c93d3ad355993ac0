// Script requests of a page loaded through the page pipeline (page-shot live)
// against the python3 resource server on loopback, reached by two origins:
// the page on localhost, the other origin on 127.0.0.1. Synchronous and
// asynchronous XMLHttpRequest and fetch read another origin's answer only
// where it allows the page's origin, and the page's connect-src holds for
// all of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "load_fixtures.h"

namespace {

using namespace page_load_test;
using Strings = std::vector<std::string>;

class CrossOrigin : public SiteTest {
 protected:
  std::string page_origin() const { return "http://localhost:" + std::to_string(server.port); }
  // The page's console lines that start with "xo ", sorted (asynchronous
  // answers come in any order).
  Strings console_of(const std::string& url) {
    const std::string out = command_output(std::string(PAGE_SHOT_TOOL) + " live --embedded-fonts --console \"" + url +
                                           "\" 200 " + (dir / "out.png") + " 2>/dev/null");
    Strings lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("xo ")) lines.push_back(line.substr(3));
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

// Each request by synchronous XHR, asynchronous XHR and fetch, logged as
// "xo TAG sync|async|fetch ...".
const char* const REQUESTS =
    "<script>function get(tag, url) {"
    "  [false, true].forEach(function (async) {"
    "    var x = new XMLHttpRequest(), kind = async ? 'async' : 'sync'; x.open('GET', url, async);"
    "    x.onload = function () { console.log('xo', tag, kind, 'load', x.status, x.responseText); };"
    "    x.onerror = function () { console.log('xo', tag, kind, 'error', x.status, '[' + x.responseText + ']'); };"
    "    x.send(); });"
    "  fetch(url).then(function (r) { return r.text(); }).then(function (t) { console.log('xo', tag, 'fetch', t); },"
    "    function (e) { console.log('xo', tag, 'fetch', e + ' / ' + e.cause); }); }";

TEST_F(CrossOrigin, OtherOriginsAreReadOnlyWhereTheyAllowThePageOrigin) {
  ASSERT_TRUE(server.running());
  put("data.txt", "secret");
  put("page.html", std::string(REQUESTS) + "get('same', 'data.txt'); get('plain', '" + file("data.txt") + "');" +
                       "get('allowed', '" + server.base() + "/header/Access-Control-Allow-Origin/*/data.txt');" +
                       "</script>");
  const std::string refused = "cors: " + file("data.txt") + " does not allow origin " + page_origin();
  EXPECT_EQ(console_of(page_origin() + "/files/page.html"),
            (Strings{"allowed async load 200 secret", "allowed fetch secret", "allowed sync load 200 secret",
                     "plain async error 0 []", "plain fetch TypeError: Failed to fetch / " + refused, "plain sync error 0 []",
                     "same async load 200 secret", "same fetch secret", "same sync load 200 secret"}));
}

// A page served with "connect-src 'self'" reaches its own origin only: the
// other origin's answer is refused even where it would allow the page, and
// no request goes there.
TEST_F(CrossOrigin, ConnectSrcOfThePageHoldsForEveryRequest) {
  ASSERT_TRUE(server.running());
  put("own.txt", "own");
  put("shared.txt", "shared");
  put("page.html", std::string(REQUESTS) + "get('self', 'own.txt');" + "get('other', '" + server.base() +
                       "/header/Access-Control-Allow-Origin/*/shared.txt');</script>");
  const std::string csp = "/header/Content-Security-Policy/connect-src%20'self'/";
  EXPECT_EQ(console_of(page_origin() + csp + "page.html"),
            (Strings{"other async error 0 []", "other fetch TypeError: Failed to fetch / blocked by content security policy: connect-src",
                     "other sync error 0 []", "self async load 200 own", "self fetch own", "self sync load 200 own"}));
  EXPECT_EQ(server.stats().count("requests /header/Access-Control-Allow-Origin/*/shared.txt"), 0u);
  EXPECT_EQ(server.stats().at("requests " + csp + "own.txt"), 3);
}

}  // namespace
