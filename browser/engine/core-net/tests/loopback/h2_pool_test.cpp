// The pool over HTTP/2: nginx-light (TLS and http2) and nghttpd on 127.0.0.1,
// with certificates made by the test. Bodies equal curl's, concurrent requests
// share one connection, and the dial trace names the protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "../../src/net_seams.h"
#include "core_net/client.h"
#include "fixtures.h"
#include "h2_servers.h"

namespace {

using namespace core_net_test;

// Runs a command through the shell and returns its standard output, NUL bytes included. The exit
// status is dropped and a failed popen gives an empty string, so callers must judge by the text.
std::string h2_run_capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The files a server hands out, with their certificates. dir must stay declared first: certs keeps
// a reference to it and root is a path inside it.
struct Site {
  TempDir dir;
  Certificates certs{dir};
  std::string root = dir / "www";
  Site() {
    std::filesystem::create_directories(root);
    std::string page;
    // Comes to 115,890 bytes, more than HTTP/2's default window of 65,535, so the body cannot
    // arrive without window updates unless the client announces a larger window.
    for (int i = 0; i < 3000; ++i) page += "line " + std::to_string(i) + " of a page served over HTTP/2\n";
    std::ofstream(root + "/page.txt") << page;
    std::string binary(300000, '\0');
    // A repeatable pattern of mixed byte values, NUL among them: i = 0 gives 0 and i = 1 gives
    // 187.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(root + "/blob.bin", std::ios::binary) << binary;
    for (int i = 0; i < 100; ++i) std::ofstream(root + "/f" + std::to_string(i) + ".txt") << "file " << i << "\n";
  }
};

// Fetches each path with the net-fetch program and with curl and compares the bytes, then checks
// in the trace that h2 was negotiated. Both run as separate processes, so the connection pool of
// the test process is not touched.
void expect_bodies_equal_curl(const Site& site, const std::string& base) {
  for (const std::string path : {"/page.txt", "/blob.bin", "/f7.txt"}) {
    const std::string url = base + path;
    const std::string ours = h2_run_capture(std::string(NET_FETCH) + " --ca " + site.dir / "ca.pem" + " " + url + " 2>/dev/null");
    const std::string curls = h2_run_capture("curl -s --http2 --cacert " + site.dir / "ca.pem" + " " + url);
    // Two failed fetches would both be empty and compare equal, so curl's answer must have
    // content.
    ASSERT_FALSE(curls.empty()) << url;
    // Compared inside EXPECT_TRUE so that a mismatch prints the sizes and not the whole bodies.
    EXPECT_TRUE(ours == curls) << url << ": " << ours.size() << " bytes against " << curls.size();
  }
  // The order of the redirections matters: stderr goes to the pipe first, then stdout alone is
  // discarded, which leaves just the trace.
  const std::string trace = h2_run_capture("TOLVAR_H2_TRACE=1 " + std::string(NET_FETCH) + " --ca " + site.dir / "ca.pem" +
                                        " " + base + "/f1.txt 2>&1 >/dev/null");
  EXPECT_NE(trace.find("[h2] localhost:" + base.substr(base.rfind(':') + 1) + " negotiated h2\n"), std::string::npos) << trace;
}

TEST(H2Pool, NginxBodiesEqualCurlAndConcurrentRequestsShareOneConnection) {
  Site site;
  ASSERT_TRUE(site.certs.ok);
  NginxH2 nginx(site.dir, site.root, site.certs.cert("good"), site.certs.key("good"));
  ASSERT_TRUE(nginx.running());
  const std::string base = "https://localhost:" + std::to_string(nginx.port);
  expect_bodies_equal_curl(site, base);

  // Needed for requests made in this process; net-fetch got the CA through --ca.
  ASSERT_TRUE(core_net::pool::seams::add_trust_anchor_pem(site.certs.ca_pem()));
  core_net::pool::seams::clear_h2();
  // Drops the lines of the fetches above, so that the count below covers only the warm-up and the
  // threads.
  std::ofstream(nginx.log, std::ios::trunc).flush();
  core_net::cookie::CookieJar warm_jar;
  ASSERT_TRUE(core_net::request(*core_url::Url::parse(base + "/f0.txt"), {}, warm_jar));  // warm-up: dials and pools
  EXPECT_TRUE(core_net::pool::seams::h2_pooled("localhost", nginx.port, true));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 20; ++t) {
    threads.emplace_back([&, t] {
      core_net::cookie::CookieJar jar;
      for (int i = 0; i < 5; ++i) {
        // Gives each request its own file, from f0 to f99 (t = 19, i = 4 gives 99), so an answer
        // delivered to the wrong stream shows up as a wrong body.
        const int n = t * 5 + i;
        auto r = core_net::request(*core_url::Url::parse(base + "/f" + std::to_string(n) + ".txt"), {}, jar);
        if (r && r->status == 200 && r->body_text() == "file " + std::to_string(n) + "\n") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 100);
  // The server saw every request on one HTTP/2 connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::istringstream log(read_file(nginx.log));
  std::set<std::string> connections;
  int lines = 0;
  for (std::string connection, protocol, uri; log >> connection >> protocol >> uri; ++lines) {
    connections.insert(connection);
    EXPECT_EQ(protocol, "HTTP/2.0");
  }
  // The warm-up plus 20 threads of 5 requests each.
  EXPECT_EQ(lines, 101);
  EXPECT_EQ(connections.size(), 1u);
  core_net::pool::seams::clear_h2();

  // net-fetch --parallel: one line per response of the burst, all on the
  // connection the warm-up fetch opened.
  std::ofstream(nginx.log, std::ios::trunc).flush();
  const std::string lines_out = h2_run_capture(std::string(NET_FETCH) + " --ca " + site.dir / "ca.pem" + " --parallel 8 " +
                                            base + "/page.txt");
  // sha256sum prints 64 hex digits before the file name.
  const std::string sum = h2_run_capture("sha256sum " + site.root + "/page.txt").substr(0, 64);
  const std::string size = std::to_string(std::filesystem::file_size(site.root + "/page.txt"));
  std::string expected;
  // All eight lines are the same, so the order in which the responses finish does not matter.
  for (int i = 0; i < 8; ++i) expected += "200 " + size + " " + sum + "\n";
  EXPECT_EQ(lines_out, expected);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::istringstream burst_log(read_file(nginx.log));
  std::set<std::string> burst_connections;
  for (std::string connection, protocol, uri; burst_log >> connection >> protocol >> uri;) burst_connections.insert(connection);
  EXPECT_EQ(burst_connections.size(), 1u);
}

// The inner block ends the server while its connection is still in the pool; port is declared
// outside so that the second request can aim at the same address.
TEST(H2Pool, AfterTheServerEndsThePooledConnectionRequestsRedial) {
  Site site;
  ASSERT_TRUE(site.certs.ok);
  // Each Site makes a new CA, so a test that uses the client in this process has to add its own.
  ASSERT_TRUE(core_net::pool::seams::add_trust_anchor_pem(site.certs.ca_pem()));
  std::string port;
  {
    NginxH2 nginx(site.dir, site.root, site.certs.cert("good"), site.certs.key("good"));
    ASSERT_TRUE(nginx.running());
    port = std::to_string(nginx.port);
    core_net::cookie::CookieJar jar;
    ASSERT_TRUE(core_net::request(*core_url::Url::parse("https://localhost:" + port + "/f1.txt"), {}, jar));
    // Without a pooled connection here, the failure below would show no more than an ordinary
    // refused dial.
    EXPECT_TRUE(core_net::pool::seams::h2_pooled("localhost", nginx.port, true));
  }
  // The server is gone: the pooled connection fails, leaves the pool, and the
  // request fails on the fresh dial.
  core_net::cookie::CookieJar jar;
  auto r = core_net::request(*core_url::Url::parse("https://localhost:" + port + "/f1.txt"), {}, jar);
  ASSERT_FALSE(r);
  // An error from connecting, not from a stream, shows that the request went on to dial again.
  EXPECT_TRUE(r.error().starts_with("connect localhost:" + port)) << r.error();
  EXPECT_FALSE(core_net::pool::seams::h2_pooled("localhost", static_cast<std::uint16_t>(std::stoi(port)), true));
}

// HEAD and a 304 over HTTP/2 through the client: no body, the server's
// Content-Length kept as curl sees it, and the connection stays usable.
TEST(H2Pool, NginxHeadAndNotModifiedAnswersHaveNoBody) {
  Site site;
  ASSERT_TRUE(site.certs.ok);
  ASSERT_TRUE(core_net::pool::seams::add_trust_anchor_pem(site.certs.ca_pem()));
  NginxH2 nginx(site.dir, site.root, site.certs.cert("good"), site.certs.key("good"));
  ASSERT_TRUE(nginx.running());
  const std::string base = "https://localhost:" + std::to_string(nginx.port);
  core_net::cookie::CookieJar jar;
  for (const std::string path : {"/page.txt", "/blob.bin", "/f7.txt"}) {
    // The size on disk is the reference for both the client's and curl's Content-Length.
    const std::string size = std::to_string(std::filesystem::file_size(site.root + path));
    auto head = core_net::request(*core_url::Url::parse(base + path), core_net::RequestInit{"HEAD", {}, std::nullopt, std::nullopt}, jar);
    ASSERT_TRUE(head) << path << ": " << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty()) << path;
    EXPECT_EQ(head->header("content-length").value_or(""), size) << path;
    const std::string curls = h2_run_capture("curl -s -I --http2 --cacert " + site.dir / "ca.pem" + " " + base + path);
    EXPECT_NE(curls.find("content-length: " + size + "\r\n"), std::string::npos) << curls;
    auto etag = head->header("etag");
    ASSERT_TRUE(etag) << path;
    // Sending back the ETag from the HEAD answer makes the request conditional, and the unchanged
    // file yields 304.
    auto unchanged = core_net::request(*core_url::Url::parse(base + path), core_net::RequestInit{"GET", {{"If-None-Match", *etag}}, std::nullopt, std::nullopt}, jar);
    ASSERT_TRUE(unchanged) << path << ": " << unchanged.error();
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_TRUE(unchanged->body.empty());
  }
  // Six answers without a body have passed by now; the GET below then shows that a real body still
  // arrives intact.
  EXPECT_TRUE(core_net::pool::seams::h2_pooled("localhost", nginx.port, true));
  auto whole = core_net::request(*core_url::Url::parse(base + "/f7.txt"), {}, jar);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body_text(), "file 7\n");
  // The pool outlives this test while nginx stops at its end, so the connection is dropped here.
  core_net::pool::seams::clear_h2();
}

// The same comparison against a second HTTP/2 server. It needs no trust anchor or pool cleanup,
// since the fetches run in other processes.
TEST(H2Pool, NghttpdBodiesEqualCurl) {
  Site site;
  ASSERT_TRUE(site.certs.ok);
  Nghttpd server(site.root, site.certs.cert("good"), site.certs.key("good"));
  ASSERT_TRUE(server.running());
  expect_bodies_equal_curl(site, "https://localhost:" + std::to_string(server.port));
}

}  // namespace
