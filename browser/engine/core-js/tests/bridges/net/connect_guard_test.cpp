// The connect check of fetch, XMLHttpRequest (asynchronous and synchronous)
// and WebSocket: address spaces of hosts, pages of public hosts kept off
// loopback and private addresses, and the page's connect-src.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_js/bridges/connect_guard.h"
#include "core_js/dom/script_policy.h"
#include "net_test_util.h"

namespace {

using namespace net_test;
using core_js::vm::AddressSpace;

TEST(ConnectGuardSpaces, HostsByAddressSpace) {
  const struct {
    const char* url;
    AddressSpace space;
  } cases[] = {
      {"http://localhost/", AddressSpace::Loopback},      {"http://a.LOCALHOST./", AddressSpace::Loopback},
      {"http://127.0.0.1/", AddressSpace::Loopback},      {"http://127.9.8.7:9/", AddressSpace::Loopback},
      {"http://0x7f.1/", AddressSpace::Loopback},         {"http://0.0.0.0/", AddressSpace::Loopback},
      {"http://[::1]/", AddressSpace::Loopback},          {"http://[::]/", AddressSpace::Loopback},
      {"http://[::ffff:127.0.0.1]/", AddressSpace::Loopback},
      {"http://10.1.2.3/", AddressSpace::Private},        {"http://172.16.0.1/", AddressSpace::Private},
      {"http://172.31.255.255/", AddressSpace::Private},  {"http://192.168.1.1/", AddressSpace::Private},
      {"http://169.254.169.254/", AddressSpace::Private}, {"http://100.64.0.1/", AddressSpace::Private},
      {"http://[fd00::1]/", AddressSpace::Private},       {"http://[fe80::1]/", AddressSpace::Private},
      {"http://[::ffff:c0a8:101]/", AddressSpace::Private},
      {"http://172.32.0.1/", AddressSpace::Public},       {"http://100.128.0.1/", AddressSpace::Public},
      {"http://8.8.8.8/", AddressSpace::Public},          {"http://[2001:db8::1]/", AddressSpace::Public},
      {"http://localhost.example/", AddressSpace::Public}, {"http://example.test/", AddressSpace::Public},
      {"file:///etc/hosts", AddressSpace::Public},        {"data:,x", AddressSpace::Public},
  };
  for (const auto& c : cases) {
    const auto url = core_url::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(core_js::vm::address_space(*url), c.space) << c.url;
  }
}

// A page may reach its own address space and more public ones; only pages
// served over http(s) are held to it.
TEST(ConnectGuardSpaces, RefusalsByPageAndTarget) {
  const struct {
    const char* page;
    const char* target;
    const char* refusal;  // null: allowed
  } cases[] = {
      {"https://example.test/", "http://127.0.0.1:8/x", "blocked: loopback address"},
      {"https://example.test/", "ws://[::1]/", "blocked: loopback address"},
      {"https://example.test/", "http://192.168.0.1/", "blocked: private address"},
      {"http://10.0.0.2/", "http://localhost:9/", "blocked: loopback address"},
      {"http://10.0.0.2/", "http://192.168.0.1/", nullptr},
      {"http://10.0.0.2/", "https://example.test/", nullptr},
      {"http://localhost:4/", "http://10.0.0.1/", nullptr},
      {"http://127.0.0.1:4/", "http://localhost:5/", nullptr},
      {"https://example.test/", "https://other.test/", nullptr},
      {"file:///tmp/page.html", "http://127.0.0.1/", nullptr},
      {"about:blank", "http://127.0.0.1/", nullptr},
  };
  for (const auto& c : cases) {
    const auto target = core_url::Url::parse(c.target);
    ASSERT_TRUE(target) << c.target;
    const auto refusal = core_js::vm::connect_refusal(*target, c.page);
    if (c.refusal) EXPECT_EQ(refusal, std::string(c.refusal)) << c.page << " -> " << c.target;
    else EXPECT_EQ(refusal, std::nullopt) << c.page << " -> " << c.target;
  }
}

// The script code that tries one URL by fetch, asynchronous XHR and
// synchronous XHR, logging one line for each.
std::string try_all_three(const std::string& tag, const std::string& url) {
  return "fetch('" + url + "').then(function (r) { return r.text(); }).then("
         "  function (t) { console.log('" + tag + " fetch ok ' + t); }, function (e) { console.log('" + tag + " fetch ' + e.name + ': ' + e.cause); });"
         "[true, false].forEach(function (async) {"
         "  var x = new XMLHttpRequest(); x.open('GET', '" + url + "', async);"
         "  var kind = async ? 'async' : 'sync';"
         "  x.onload = function () { console.log('" + tag + " ' + kind + ' load ' + x.status + ' ' + x.responseText); };"
         "  x.onerror = function () { console.log('" + tag + " ' + kind + ' error ' + x.status + ' [' + x.responseText + ']'); };"
         "  x.send(); });";
}

class ConnectGuard : public HttpSuite {
 protected:
  void TearDown() override { core_js::vm::page_script_policy().reset(); }
};

// A page of a public host reaches neither the loopback server nor a private
// address, by any of the three ways; nothing reaches the server.
TEST_F(ConnectGuard, PublicPagesReachNoLoopbackOrPrivateAddress) {
  const int before = server_count(*server_);
  vm::Session s = load(try_all_three("lo", server_->url("http", "/o/200/text")) +
                           try_all_three("lan", "http://192.168.255.254:9/"),
                       "http://example.test/page");
  auto lines = pump_until_lines(s, 6);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"lan async error 0 []", "lan fetch TypeError: blocked: private address",
                                             "lan sync error 0 []", "lo async error 0 []",
                                             "lo fetch TypeError: blocked: loopback address", "lo sync error 0 []"}));
  EXPECT_EQ(server_count(*server_), before);
}

// connect-src 'self' on a page of localhost: its own origin answers, the
// other loopback origin (127.0.0.1) is refused before any request leaves,
// by each way alike (a WebSocket too), and each refusal is named on
// standard error.
TEST_F(ConnectGuard, ConnectSrcRefusesOtherOriginsByEveryWay) {
  core_security::csp::PolicySet policies;
  policies.push(core_security::csp::Policy::parse("default-src 'none'; connect-src 'self'", false));
  core_js::vm::page_script_policy() = std::move(policies);
  const int before = server_count(*server_);
  const std::string other = server_->url("http", "/cors");
  testing::internal::CaptureStderr();
  const std::string socket = server_->url("ws", "/");
  vm::Session s = load(try_all_three("self", "/cors") + try_all_three("other", other) + "var w = new WebSocket('" +
                           socket + "'); w.onerror = function (e) { console.log('other ws ' + e.message); };",
                       server_->url("http", "/page", "localhost"));
  auto lines = pump_until_lines(s, 7);
  const std::string err = testing::internal::GetCapturedStderr();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "other async error 0 []",
                       "other fetch TypeError: blocked by content security policy: connect-src",
                       "other sync error 0 []", "other ws blocked by content security policy: connect-src",
                       "self async load 200 shared", "self fetch ok shared",
                       "self sync load 200 shared"}));
  EXPECT_EQ(server_count(*server_), before + 3);
  const std::string line = "[csp] blocked " + other + "\n";
  EXPECT_EQ(err, line + line + line + "[csp] blocked " + socket + "\n");
}

}  // namespace
